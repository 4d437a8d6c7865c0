#include "plugin/SignalWatch.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    // Read by the handler, which may run on any thread at any moment, so it must be lock-free.
    std::atomic<int> pipeForHandler { -1 };
    static_assert (std::atomic<int>::is_always_lock_free);

    void recordSignal (int signalNumber)
    {
        // write() is async-signal-safe. A full pipe already holds a signal for the message
        // thread, so one that cannot be written is not lost.
        const auto savedErrno = errno;
        const auto byte = static_cast<unsigned char> (signalNumber);
        [[maybe_unused]] const auto written = ::write (pipeForHandler.load(), &byte, 1);
        errno = savedErrno;
    }
}

//==============================================================================
SignalWatch::SignalWatch (std::function<void (int)> onSignalToCall)
    : onSignal (std::move (onSignalToCall))
{
    // The handlers are the process's: a second watch would take the first one's signals.
    jassert (pipeForHandler.load() < 0);

    int ends[2];

    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    writeEnd = ends[1];
    pipeForHandler = writeEnd;
    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int)
                                              { takeRecordedSignals(); });

    struct sigaction action {};
    action.sa_handler = recordSignal;
    sigemptyset (&action.sa_mask);

    for (const auto signalNumber : watchedSignals)
        sigaddset (&action.sa_mask, signalNumber);

    // Restarted rather than failed with EINTR: the audio threads' blocking calls (a JACK
    // client's wait for its next cycle, for one) must not notice the signal.
    action.sa_flags = SA_RESTART;

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &action, &replacedActions[i]);
}

SignalWatch::~SignalWatch()
{
    if (! isWatching())
        return;

    // Handlers first, so that none writes to the pipe once it is closed and its number reused.
    pipeForHandler = -1;

    for (size_t i = 0; i < std::size (watchedSignals); ++i)
        sigaction (watchedSignals[i], &replacedActions[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (readEnd);
    ::close (writeEnd);
}

void SignalWatch::takeRecordedSignals()
{
    unsigned char recorded[64];
    auto first = 0;

    for (;;)
    {
        const auto count = ::read (readEnd, recorded, sizeof (recorded));

        if (count <= 0)
            break;

        if (first == 0)
            first = recorded[0];
    }

    if (first != 0 && onSignal != nullptr)
        onSignal (first);
}
