#pragma once

//==============================================================================
/**
    Decides, once a second, what the standalone app does about its audio device: nothing while
    it works; close it once it has failed, so that no thread spins on it; then try to open the
    same setup again each second until it works. A setup the user chooses is taken as it is,
    and a failed one, or none, is never retried over their choice.

    A device has failed when it says it is closed (a JACK server that went away), when it
    delivers blocks far faster than its rate and buffer size allow (ALSA's thread on a PCM whose
    server went away, which returns at once, again and again), or when it has stopped with an
    error. A device that is merely silent, with no error, is left alone.
*/
class DeviceReconnect final
{
public:
    /** What the app sees at a tick. */
    struct Observation
    {
        /** The user chose a setup (a device, another device, or none) since the last tick. */
        bool userChoseSetup = false;

        /** The device manager has a device. A failing device stays there until it is closed, so
            one that vanished while working was closed by the user (a choice in the settings that
            did not open) or by the app, never by a failure.
        */
        bool deviceThere = false;

        /** A device is there, and says it is open. */
        bool deviceOpen = false;

        /** The device reports an error, or says it is not playing. */
        bool deviceReportsError = false;

        /** Blocks processed since the last tick. */
        int blocks = 0;

        /** Blocks the device's rate and buffer size give in the time since the last tick. */
        double blocksExpected = 0.0;
    };

    enum class Action
    {
        none,
        rememberSetup, // the device works: keep its setup as the one to reopen
        closeDevice,   // it has failed: close it, keeping the setup
        reopenDevice   // it is still gone: try the kept setup again
    };

    Action tick (const Observation& observation) noexcept;

    /** How many times faster than real time a device may deliver before it counts as spinning.
        A device catching up after a stall delivers a buffer's worth at most, far below this.
    */
    static constexpr double spinningFactor = 4.0;

private:
    enum class State
    {
        idle,    // nothing to keep: no device yet, or the user chose none
        running, // a device works, and its setup is kept
        waiting  // the kept setup's device failed, and is tried each tick
    };

    static bool hasFailed (const Observation& observation) noexcept;

    State state = State::idle;
};
