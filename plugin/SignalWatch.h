#pragma once

#include <juce_events/juce_events.h>

#include <csignal>
#include <functional>
#include <iterator>

//==============================================================================
/**
    Hands SIGTERM, SIGINT and SIGHUP to the message thread.

    The handler only records the signal, by writing its number into a pipe: nothing else is
    safe in a signal handler. The message loop watches the pipe and calls onSignal there.
    While a watch exists these signals no longer end the process by themselves.

    The handlers belong to the whole process, so only one watch may exist at a time; it puts
    back the handlers it replaced when it is destroyed.
*/
class SignalWatch final
{
public:
    /** Installs the handlers. onSignal is called on the message thread, with the first signal
        recorded since the last call; several that arrive together make one call.
    */
    explicit SignalWatch (std::function<void (int signalNumber)> onSignal);
    ~SignalWatch();

    /** True when the handlers are in place; false if the pipe could not be made. */
    bool isWatching() const noexcept { return readEnd >= 0; }

    /** Reads what the handler recorded and calls onSignal if it recorded anything. The message
        loop calls this when the pipe has something to read.
    */
    void takeRecordedSignals();

    /** SIGTERM, SIGINT and SIGHUP: a logout or `kill`, Ctrl-C, and a closed terminal. */
    static constexpr int watchedSignals[] = { SIGTERM, SIGINT, SIGHUP };

private:
    //==============================================================================
    std::function<void (int)> onSignal;
    int readEnd = -1;
    int writeEnd = -1;
    struct sigaction replacedActions[std::size (watchedSignals)] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SignalWatch)
};
