#pragma once

#include "plugin/PitchDetector.h"

#include <array>

/**
    The pitch detector's difference function, d (lag) = sum over j of (x[j] - x[j + lag])^2,
    summed for a block of consecutive lags at a time.

    Each difference is taken in float, widened, squared and added in double, in increasing j. The
    wider paths put different lags in different lanes and never split one lag's sum, so every
    lane repeats the plain loop's roundings exactly and every path gives the same bits.
*/
namespace PitchDetector::DifferenceFunction
{
    /** Enough lags for the widest path to keep its multiply-adders busy in one pass over j, and
        few enough that the last block, which runs past the lag the choice stops at, wastes little.
    */
    constexpr int lagsPerBlock = 32;

    /** A frame followed by zeros, so that a block reaching past the last lag the detector uses
        still reads inside the array.
    */
    using PaddedFrame = std::array<float, frameSize + lagsPerBlock>;

    using BlockSums = std::array<double, lagsPerBlock>;

    /** Sums d for the lags firstLag to firstLag + lagsPerBlock - 1, each over j = 0 to window - 1.
        Needs firstLag >= 1, window >= 1 and window + firstLag + lagsPerBlock - 1 <= the padded
        size; the instruction set must be one this processor supports.
    */
    void computeBlock (InstructionSet instructionSet,
                       const PaddedFrame& samples,
                       int firstLag,
                       int window,
                       BlockSums& sums) noexcept;
}
