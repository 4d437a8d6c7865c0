#include "tools/analyse/BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

void BatchRunner::run (int count,
                       int numThreads,
                       const std::function<void (int)>& job,
                       const std::function<void (int)>& onFinished,
                       const std::function<void (int)>& onProgress)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> done (static_cast<size_t> (std::max (count, 0)), false);
    std::atomic<int> nextJob { 0 };
    auto numDone = 0;

    const auto work = [&]
    {
        for (auto index = nextJob++; index < count; index = nextJob++)
        {
            job (index);

            const std::lock_guard<std::mutex> lock (mutex);
            done[static_cast<size_t> (index)] = true;
            ++numDone;
            changed.notify_one();
        }
    };

    std::vector<std::thread> workers;

    for (int i = 0; i < std::min (std::max (numThreads, 1), count); ++i)
        workers.emplace_back (work);

    auto numHandedOn = 0;
    auto numReported = 0;

    while (numHandedOn < count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [&]
                      { return numDone > numReported; });
        const auto nowDone = numDone;
        auto ready = numHandedOn;

        while (ready < count && done[static_cast<size_t> (ready)])
            ++ready;

        lock.unlock();

        // The callbacks run without the lock, so the workers never wait on the output.
        numReported = nowDone;
        onProgress (nowDone);

        for (; numHandedOn < ready; ++numHandedOn)
            onFinished (numHandedOn);
    }

    for (auto& worker : workers)
        worker.join();
}
