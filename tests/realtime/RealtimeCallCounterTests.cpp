/*
 * Checks the call counter before it is trusted with the processor's zero counts. One function
 * makes a known set of heap and lock calls. The first test runs that function under a ScopedCount
 * once for each row of a case table and expects every call in exactly one bucket of the Tally. The
 * second test lets another thread run the same function while the counter is alive, and expects
 * every bucket to stay empty.
 */
#include "realtime/RealtimeCallCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

// The counter is the instrument behind the zero counts of the hosted plug-ins, so it is checked
// first: each call lands in the right place, and another thread's calls in none.

extern "C" void ostrelCounterMakesCalls (std::mutex& mutex);

// Two mallocs, one new, their three frees and one lock. The volatile sink keeps the compiler
// from dropping an allocation that is freed at once.
extern "C" __attribute__ ((noinline)) void ostrelCounterMakesCalls (std::mutex& mutex)
{
    static void* volatile sink = nullptr;

    for (int i = 0; i < 2; ++i)
    {
        sink = std::malloc (64);
        std::free (sink);
    }

    static int* volatile number = nullptr;
    number = new int (1);
    delete number;

    const std::lock_guard<std::mutex> lock (mutex);
}

namespace
{
    using namespace RealtimeCallCounter;

    // Which ranges a case hands to ScopedCount. rangeOf turns each value into a function range and
    // a module range, either real or empty.
    enum class Watched
    {
        functionAndModule,
        moduleOnly,
        nothing
    };

    struct CounterCase
    {
        const char* name;
        Watched watched;
        // A pointer to the Tally bucket where every call of this case must land. The test compares
        // it with each bucket pointer in turn.
        Counts Tally::* where;
    };

    const CounterCase counterCases[] = {
        { "calls inside the watched function", Watched::functionAndModule, &Tally::inFunction },
        { "calls from the watched module, outside the function", Watched::moduleOnly, &Tally::inModule },
        { "calls from code that is not watched", Watched::nothing, &Tally::elsewhere },
    };

    CodeRange rangeOf (Watched watched, bool function)
    {
        // An empty CodeRange has begin == end == 0, so contains is false for every address. With
        // moduleOnly the function range is empty, so calls made inside the function can only count
        // as module calls.
        if (watched == Watched::nothing || (function && watched == Watched::moduleOnly))
            return {};

        // The name needs no mangling because the function is declared extern "C". The lookup reads
        // the test binary's own symbol table.
        const auto range = function ? findFunction ("/proc/self/exe", "ostrelCounterMakesCalls")
                                    : findLoadedModule ("/proc/self/exe");
        EXPECT_TRUE (range.has_value()) << "cannot find " << (function ? "the test function" : "the test binary");
        // If the lookup fails, the EXPECT above has already failed the test. The empty range lets
        // the remaining cases still run.
        return range.value_or (CodeRange {});
    }

    void expectCounts (const Counts& counts, size_t allocations, size_t frees, size_t locks, const std::string& label)
    {
        EXPECT_EQ (counts.allocations, allocations) << label << ": allocations";
        EXPECT_EQ (counts.frees, frees) << label << ": frees";
        EXPECT_EQ (counts.locks, locks) << label << ": locks";
    }
}

TEST (RealtimeCallCounter, AttributesEachCallToWhereItWasMade)
{
    std::mutex mutex;

    for (const auto& counterCase : counterCases)
    {
        const auto function = rangeOf (counterCase.watched, true);
        const auto module = rangeOf (counterCase.watched, false);

        // Both lookups run before the counter exists, so whatever they allocate is never counted.
        ScopedCount count (function, module);
        ostrelCounterMakesCalls (mutex);
        const auto tally = count.getTally();

        for (const auto where : { &Tally::inFunction, &Tally::inModule, &Tally::elsewhere })
        {
            const auto expected = where == counterCase.where;
            // The expected counts are 3 allocations (two mallocs and one new), 3 frees and 1 lock
            // in the case's bucket, and zero everywhere else.
            expectCounts (tally.*where, expected ? 3 : 0, expected ? 3 : 0, expected ? 1 : 0, counterCase.name);
        }
    }
}

TEST (RealtimeCallCounter, IgnoresOtherThreads)
{
    std::mutex mutex;
    // go releases the other thread only after the counter exists. done tells the main thread that
    // the calls were made while the counter was still alive.
    std::atomic<bool> go { false }, done { false };

    std::thread other ([&]
                       {
                           while (! go.load())
                               std::this_thread::yield();

                           ostrelCounterMakesCalls (mutex);
                           done.store (true); });

    Tally tally;
    auto finishedWhileCounting = false;

    {
        // Both ranges are watched, so a wrongly counted call would show up in one of the three
        // buckets. All three are checked below.
        ScopedCount count (rangeOf (Watched::functionAndModule, true), rangeOf (Watched::functionAndModule, false));
        go.store (true);

        // Yielding and reading the clock make no counted call. The bound only stops a hang.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (! done.load() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();

        // This is read inside the scope. If the thread finished only after the counter died, its
        // zero counts would prove nothing, and the ASSERT below catches that.
        finishedWhileCounting = done.load();
        tally = count.getTally();
    }

    // The join comes before the ASSERT, because an ASSERT that fails returns from the test, and a
    // std::thread destroyed while still joinable terminates the program.
    other.join();
    ASSERT_TRUE (finishedWhileCounting) << "the other thread did not make its calls within 30 s";
    expectCounts (tally.inFunction, 0, 0, 0, "another thread's calls, inside the function");
    expectCounts (tally.inModule, 0, 0, 0, "another thread's calls, inside the module");
    expectCounts (tally.elsewhere, 0, 0, 0, "another thread's calls, elsewhere");
}
