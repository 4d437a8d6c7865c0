/*
 * Drives DeviceReconnect::tick with scripted sequences of device observations and checks the
 * action it returns on each tick. Each case feeds a fresh policy its ticks in order, so the
 * expected answers depend on what earlier ticks showed. A device is remembered the first time it
 * is seen working, and only a remembered setup that later fails is closed and reopened. A choice
 * the user makes ends any retrying of the old setup. Observations come from device(), which marks
 * a device as present and expects blocks only while it is open.
 */
#include "plugin/DeviceReconnect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using Action = DeviceReconnect::Action;
    using Observation = DeviceReconnect::Observation;

    // A second of a 48 kHz device with 512-sample buffers.
    constexpr double expected = 93.75;

    // Sets blocksExpected to 93.75 for an open device and to 0 otherwise. The block counts below
    // are measured against it: 12000 is 128 times the expected figure, and 3 × 94 = 282 is about
    // three times it.
    Observation device (bool open, int blocks, bool reportsError = false)
    {
        Observation observation;
        observation.deviceThere = true;
        observation.deviceOpen = open;
        observation.blocks = blocks;
        observation.deviceReportsError = reportsError;
        observation.blocksExpected = open ? expected : 0.0;
        return observation;
    }

    // 94 blocks against 93.75 expected: a device running at its own rate.
    const auto working = device (true, 94);
    const auto closed = device (false, 0);                  // a JACK client whose server went away
    const auto none = Observation();                        // no device: closed, or none chosen
    const auto spinning = device (true, 12000, true);        // ALSA on a server that went away
    const auto spinningQuietly = device (true, 12000);       // the same, with no error reported
    const auto stoppedWithError = device (true, 0, true);    // a thread that gave up: an unplugged card
    const auto passingError = device (true, 93, true);       // an xrun: the error stays, blocks keep coming
    const auto silent = device (true, 0);                    // a stalled server, with no error
    const auto catchingUp = device (true, 3 * 94);           // a burst after a stall

    // Changes a copy, so the shared constants stay as they are for the other cases.
    Observation chosenByUser (Observation observation)
    {
        observation.userChoseSetup = true;
        return observation;
    }

    // Matching names through EXPECT_STREQ makes a mismatch print readable actions; "?" appears
    // only for a value outside the four listed.
    const char* describe (Action action)
    {
        switch (action)
        {
            case Action::none: return "none";
            case Action::rememberSetup: return "rememberSetup";
            case Action::closeDevice: return "closeDevice";
            case Action::reopenDevice: return "reopenDevice";
        }

        return "?";
    }

    struct Tick
    {
        Observation seen;
        // The action the policy must return for this observation, given the ticks before it.
        Action wanted;
    };

    struct Case
    {
        std::string name;
        std::vector<Tick> ticks;
    };
}

//==============================================================================
TEST (DeviceReconnect, RetriesAFailedDeviceUntilItWorksAndNeverOverTheUsersChoice)
{
    // Each case that starts from a working device gets rememberSetup on its first tick. The case
    // that starts with no device gets none until a device works, because nothing has been
    // remembered that could be reopened.
    const std::vector<Case> cases = {
        { "a working device is kept once, then left alone",
          { { working, Action::rememberSetup }, { working, Action::none }, { catchingUp, Action::none } } },
        { "a JACK server that goes and comes back",
          { { working, Action::rememberSetup },
            { closed, Action::closeDevice },
            { none, Action::reopenDevice },
            { none, Action::reopenDevice },
            { working, Action::none },
            { working, Action::none } } },
        { "ALSA spinning on a server that went away, reopened when it returns",
          { { working, Action::rememberSetup }, { spinning, Action::closeDevice }, { none, Action::reopenDevice }, { working, Action::none } } },
        { "spinning counts even with no error reported",
          { { working, Action::rememberSetup }, { spinningQuietly, Action::closeDevice } } },
        { "a reopened device that spins again is tried again",
          { { working, Action::rememberSetup }, { spinning, Action::closeDevice }, { spinning, Action::reopenDevice }, { working, Action::none } } },
        { "a device that stopped with an error, as an unplugged card does",
          { { working, Action::rememberSetup }, { stoppedWithError, Action::closeDevice }, { none, Action::reopenDevice } } },
        { "an error while blocks keep coming is not a failure",
          { { working, Action::rememberSetup }, { passingError, Action::none }, { working, Action::none } } },
        { "a silent device with no error is left alone",
          { { working, Action::rememberSetup }, { silent, Action::none }, { silent, Action::none } } },
        { "no device at the start is nothing to retry",
          { { none, Action::none }, { none, Action::none }, { working, Action::rememberSetup } } },
        { "the user choosing none while waiting ends the retries",
          { { working, Action::rememberSetup },
            { closed, Action::closeDevice },
            { chosenByUser (none), Action::none },
            { none, Action::none },
            { none, Action::none } } },
        { "the user choosing another device while waiting: it is kept, and the old one never reopened",
          { { working, Action::rememberSetup },
            { closed, Action::closeDevice },
            { chosenByUser (working), Action::rememberSetup },
            { working, Action::none },
            { closed, Action::closeDevice },
            { none, Action::reopenDevice } } },
        { "the user choosing none while a device works",
          { { working, Action::rememberSetup }, { chosenByUser (none), Action::none }, { none, Action::none } } },
        { "a working device that someone closed (a choice that did not open) is not reopened",
          { { working, Action::rememberSetup }, { none, Action::none }, { none, Action::none } } },
        { "the user choosing another working device while one works",
          { { working, Action::rememberSetup }, { chosenByUser (working), Action::rememberSetup }, { working, Action::none } } },
    };

    for (const auto& c : cases)
    {
        // A new policy for each case, so no case inherits what another remembered.
        DeviceReconnect policy;

        for (size_t i = 0; i < c.ticks.size(); ++i)
        {
            // Ticks are fed in order. A failure names the case and the tick, counted from 1, and
            // the test goes on to the remaining ticks.
            const auto action = policy.tick (c.ticks[i].seen);
            EXPECT_STREQ (describe (action), describe (c.ticks[i].wanted)) << c.name << ", tick " << i + 1;
        }
    }
}
