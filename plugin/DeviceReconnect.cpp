#include "plugin/DeviceReconnect.h"

bool DeviceReconnect::hasFailed (const Observation& observation) noexcept
{
    if (! observation.deviceOpen)
        return true;

    if (observation.blocksExpected > 0.0 && observation.blocks > spinningFactor * observation.blocksExpected)
        return true;

    // A passing error (an xrun) leaves blocks coming; a device that stopped with one sends none.
    return observation.blocks == 0 && observation.deviceReportsError;
}

DeviceReconnect::Action DeviceReconnect::tick (const Observation& observation) noexcept
{
    const auto failed = hasFailed (observation);

    // The user's choice replaces whatever was kept, even while waiting. One that did not open
    // (or none) is theirs to try again.
    if (observation.userChoseSetup)
    {
        state = failed ? State::idle : State::running;
        return failed ? Action::none : Action::rememberSetup;
    }

    switch (state)
    {
        case State::idle:
            if (failed)
                return Action::none;

            state = State::running;
            return Action::rememberSetup;

        case State::running:
            if (! observation.deviceThere)
            {
                state = State::idle;
                return Action::none;
            }

            if (! failed)
                return Action::none;

            state = State::waiting;
            return Action::closeDevice;

        case State::waiting:
            if (failed)
                return Action::reopenDevice;

            state = State::running;
            return Action::none;
    }

    return Action::none;
}
