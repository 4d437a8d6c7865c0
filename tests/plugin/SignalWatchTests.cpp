#include "plugin/SignalWatch.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstring>
#include <vector>

namespace
{
    using Actions = std::array<struct sigaction, std::size (SignalWatch::watchedSignals)>;

    Actions currentActions()
    {
        Actions actions {};

        for (size_t i = 0; i < actions.size(); ++i)
            sigaction (SignalWatch::watchedSignals[i], nullptr, &actions[i]);

        return actions;
    }
}

// raise() runs the handler on this thread before it returns, so whatever the watch does inside
// the handler has happened by then; the rest must wait for the message loop's call.
TEST (SignalWatchTests, TheHandlerOnlyRecordsAndEachSignalIsHandedOverOnce)
{
    const auto before = currentActions();
    std::vector<int> handed;

    {
        SignalWatch watch ([&handed] (int signalNumber)
                           { handed.push_back (signalNumber); });
        ASSERT_TRUE (watch.isWatching());

        for (const auto signalNumber : SignalWatch::watchedSignals)
        {
            SCOPED_TRACE (strsignal (signalNumber));
            handed.clear();

            // Under the default action this would end the test.
            ASSERT_EQ (std::raise (signalNumber), 0);
            EXPECT_TRUE (handed.empty()) << "handed over inside the signal handler";

            watch.takeRecordedSignals();
            EXPECT_EQ (handed, std::vector<int> { signalNumber });

            watch.takeRecordedSignals();
            EXPECT_EQ (handed.size(), 1u) << "handed over again";
        }

        // Signals that come before the message loop looks make one call, naming the first.
        handed.clear();
        ASSERT_EQ (std::raise (SIGHUP), 0);
        ASSERT_EQ (std::raise (SIGTERM), 0);
        watch.takeRecordedSignals();
        watch.takeRecordedSignals();
        EXPECT_EQ (handed, std::vector<int> { SIGHUP });
    }

    const auto after = currentActions();

    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ (after[i].sa_handler, before[i].sa_handler) << "the handler it replaced is not back for "
                                                              << strsignal (SignalWatch::watchedSignals[i]);
}
