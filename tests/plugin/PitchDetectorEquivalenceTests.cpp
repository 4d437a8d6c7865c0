#include "helpers/ScalarReferenceDetector.h"
#include "helpers/SignalHelpers.h"
#include "plugin/DifferenceFunction.h"
#include "plugin/PitchDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace OstrelTestHelpers;
namespace DifferenceFunction = PitchDetector::DifferenceFunction;

//==============================================================================
namespace
{
    using PitchDetector::InstructionSet;

    std::vector<InstructionSet> getSupportedInstructionSets()
    {
        std::vector<InstructionSet> sets;

        for (const auto set : { InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512 })
            if (PitchDetector::isSupported (set))
                sets.push_back (set);

        return sets;
    }

    std::uint32_t bitsOf (float value)
    {
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    std::uint64_t bitsOf (double value)
    {
        std::uint64_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    std::string describe (float value)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.9g (%a)", static_cast<double> (value), static_cast<double> (value));
        return text;
    }

    struct FrameCase
    {
        std::string name;
        PitchDetector::Frame frame;
    };

    // A third of an octave apart from the bottom of the range, and its top.
    std::vector<double> getFrequenciesAcrossTheRange()
    {
        std::vector<double> frequencies;

        for (auto frequency = 27.5; frequency < 2000.0; frequency *= std::pow (2.0, 1.0 / 3.0))
            frequencies.push_back (frequency);

        frequencies.push_back (2000.0);
        return frequencies;
    }

    // A sine whose period is given in lags, not Hz, so that its dip lands where we want it.
    PitchDetector::Frame makeSineWithPeriod (double periodInLags, float amplitude)
    {
        return makeSineFrame (1.0, amplitude, periodInLags);
    }

    // Each value held for a run of samples, like a sample-and-hold or a badly resampled file:
    // equal samples give equal differences, and so ties for the choice to break.
    PitchDetector::Frame makeHeldFrame (const PitchDetector::Frame& source, size_t holdLength)
    {
        PitchDetector::Frame frame {};

        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = source[i - i % holdLength];

        return frame;
    }

    PitchDetector::Frame makeQuantisedFrame (const PitchDetector::Frame& source, float step)
    {
        PitchDetector::Frame frame {};

        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = step * std::round (source[i] / step);

        return frame;
    }

    PitchDetector::Frame makeSquareFrame (int halfPeriod, float amplitude)
    {
        PitchDetector::Frame frame {};

        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = (static_cast<int> (i) / halfPeriod) % 2 == 0 ? amplitude : -amplitude;

        return frame;
    }

    std::vector<FrameCase> makeFrameCases (double rate)
    {
        std::vector<FrameCase> cases;
        const auto add = [&cases] (std::string name, const PitchDetector::Frame& frame)
        { cases.push_back ({ std::move (name), frame }); };
        const auto bounds = PitchDetector::getLagBounds (rate);

        // Pitched frames across the range, plus a little off each, since a period that falls
        // between two lags exercises the parabola.
        auto index = 0;

        for (const auto frequency : getFrequenciesAcrossTheRange())
        {
            const auto amplitude = 0.05f + 0.1f * static_cast<float> (index++ % 5);
            add ("sine " + std::to_string (frequency) + " Hz", makeSineFrame (frequency, amplitude, rate));
            add ("sine " + std::to_string (frequency * 1.013) + " Hz", makeSineFrame (frequency * 1.013, 0.5f, rate));
            add ("harmonic tone " + std::to_string (frequency) + " Hz", makeHarmonicFrame (frequency, amplitude, rate));
        }

        // Outside the range: too low (no dip before the maximum lag, or a dip at its very end)
        // and too high (found at two periods or refined out of the band).
        for (const auto frequency : { 20.0, 25.0, 27.0, 2100.0, 2500.0, 3000.0 })
            add ("sine " + std::to_string (frequency) + " Hz, out of range", makeSineFrame (frequency, 0.5f, rate));

        // Dips just before, on and just after the ends of the blocks the lags are computed in,
        // and at the maximum lag, where the walk must stop.
        for (int blockEnd = DifferenceFunction::lagsPerBlock; blockEnd < bounds.maximumLag; blockEnd += 3 * DifferenceFunction::lagsPerBlock)
            for (const auto offset : { -1.0, -0.4, 0.0, 0.3, 1.0, 1.5 })
                add ("sine with a period of " + std::to_string (blockEnd + offset) + " lags", makeSineWithPeriod (blockEnd + offset, 0.5f));

        for (const auto offset : { -2.0, -1.0, -0.5, 0.0, 0.5 })
            add ("sine with a period at the maximum lag " + std::to_string (offset), makeSineWithPeriod (bounds.maximumLag + offset, 0.5f));

        // Noise never dips, so every lag up to the maximum is computed.
        for (unsigned int seed = 1; seed <= 4; ++seed)
            add ("noise, seed " + std::to_string (seed), makeNoiseFrame (0.01f * static_cast<float> (seed * seed), seed));

        // The level gate: either side of it, and a square wave whose level is the gate itself.
        add ("sine below the level gate", makeSineFrame (440.0, 0.0035f, rate));
        add ("sine just above the level gate", makeSineFrame (440.0, 0.0036f, rate));
        add ("square wave at the level gate", makeSquareFrame (50, PitchDetector::levelThreshold));
        add ("square wave a step below the level gate", makeSquareFrame (50, std::nextafter (PitchDetector::levelThreshold, 0.0f)));
        add ("square wave a step above the level gate", makeSquareFrame (50, std::nextafter (PitchDetector::levelThreshold, 1.0f)));
        add ("silence", makeConstantFrame (0.0f));

        // Constant frames: every difference is zero, so the running sum never grows.
        add ("constant 0.5", makeConstantFrame (0.5f));
        add ("constant -0.25", makeConstantFrame (-0.25f));

        // Runs of equal values, exact repetition and equal normalised values.
        add ("square wave, period 40", makeSquareFrame (20, 0.5f));
        add ("square wave, period 300", makeSquareFrame (150, 0.5f));
        add ("sine held in runs of 4", makeHeldFrame (makeSineFrame (220.0, 0.5f, rate), 4));
        add ("noise held in runs of 7", makeHeldFrame (makeNoiseFrame (0.3f, 9), 7));
        add ("sine quantised to 5 levels", makeQuantisedFrame (makeSineFrame (330.0, 0.5f, rate), 0.25f));
        add ("harmonic tone quantised to 8 bits", makeQuantisedFrame (makeHarmonicFrame (110.0, 0.5f, rate), 1.0f / 128.0f));

        // Huge samples, whose differences overflow float: the sums become infinite. A level at
        // float's very maximum, and samples that are not numbers at all.
        add ("alternating huge samples", makeSquareFrame (1, 3.0e38f));
        add ("every sample at float's maximum", makeConstantFrame (std::numeric_limits<float>::max()));

        auto withNaN = makeSineFrame (440.0, 0.5f, rate);
        withNaN[1000] = std::numeric_limits<float>::quiet_NaN();
        add ("sine with one NaN", withNaN);

        auto withInfinity = makeSineFrame (440.0, 0.5f, rate);
        withInfinity[3000] = -std::numeric_limits<float>::infinity();
        add ("sine with one infinite sample", withInfinity);
        return cases;
    }

    constexpr double analysisRates[] = { 8000.0, 11025.0, 12000.0, 16000.0, 22050.0, 24000.0, 32000.0, 37800.0, 44100.0, 47999.0, 48000.0 };
}

//==============================================================================
TEST (PitchDetectorEquivalence, EveryPathGivesTheScalarFormsBits)
{
    const auto sets = getSupportedInstructionSets();

    for (const auto rate : analysisRates)
    {
        for (const auto& c : makeFrameCases (rate))
        {
            const auto expected = ScalarReference::detect (c.frame, rate);

            for (const auto set : sets)
            {
                const auto actual = PitchDetector::detect (c.frame, rate, set);
                const auto where = c.name + " at " + std::to_string (static_cast<int> (rate)) + " Hz on " + PitchDetector::getName (set);

                EXPECT_EQ (bitsOf (actual.frequencyHz), bitsOf (expected.frequencyHz))
                    << where << ": frequency " << describe (actual.frequencyHz) << ", expected " << describe (expected.frequencyHz);
                EXPECT_EQ (bitsOf (actual.confidence), bitsOf (expected.confidence))
                    << where << ": confidence " << describe (actual.confidence) << ", expected " << describe (expected.confidence);
            }

            const auto widest = PitchDetector::detect (c.frame, rate);
            EXPECT_EQ (bitsOf (widest.frequencyHz), bitsOf (expected.frequencyHz)) << c.name << " at " << rate << " Hz on the default path";
            EXPECT_EQ (bitsOf (widest.confidence), bitsOf (expected.confidence)) << c.name << " at " << rate << " Hz on the default path";
        }
    }
}

TEST (PitchDetectorEquivalence, RatesOutsideTheTunersStillAgree)
{
    const auto frame = makeSineFrame (440.0, 0.5f, 48000.0);

    for (const auto rate : { 0.0, 100.0, 4000.0, 96000.0, 192000.0, 4.0e6, 1.0e12, -48000.0 })
    {
        const auto expected = ScalarReference::detect (frame, rate);

        for (const auto set : getSupportedInstructionSets())
        {
            const auto actual = PitchDetector::detect (frame, rate, set);
            EXPECT_EQ (bitsOf (actual.frequencyHz), bitsOf (expected.frequencyHz)) << rate << " Hz on " << PitchDetector::getName (set);
            EXPECT_EQ (bitsOf (actual.confidence), bitsOf (expected.confidence)) << rate << " Hz on " << PitchDetector::getName (set);
        }
    }
}

//==============================================================================
namespace
{
    // Samples spanning many orders of magnitude, so that the sum's roundings depend on the
    // order of its terms: a path that reassociated any lag's sum would show here.
    DifferenceFunction::PaddedFrame makeWideRangeFrame()
    {
        std::mt19937 generator (42);
        std::uniform_real_distribution<float> mantissa (-1.0f, 1.0f);
        std::uniform_int_distribution<int> exponent (-20, 12);

        DifferenceFunction::PaddedFrame samples {};

        for (size_t i = 0; i < PitchDetector::frameSize; ++i)
            samples[i] = std::ldexp (mantissa (generator), exponent (generator));

        return samples;
    }

    double forwardSum (const DifferenceFunction::PaddedFrame& x, int lag, int window)
    {
        double sum = 0.0;

        for (int j = 0; j < window; ++j)
        {
            const auto difference = static_cast<double> (x[static_cast<size_t> (j)] - x[static_cast<size_t> (j + lag)]);
            sum += difference * difference;
        }

        return sum;
    }

    double backwardSum (const DifferenceFunction::PaddedFrame& x, int lag, int window)
    {
        double sum = 0.0;

        for (int j = window - 1; j >= 0; --j)
        {
            const auto difference = static_cast<double> (x[static_cast<size_t> (j)] - x[static_cast<size_t> (j + lag)]);
            sum += difference * difference;
        }

        return sum;
    }
}

TEST (PitchDetectorDifferenceFunction, EveryLaneSumsItsLagInOrder)
{
    const auto samples = makeWideRangeFrame();
    constexpr auto paddedSize = static_cast<int> (std::tuple_size_v<DifferenceFunction::PaddedFrame>);
    constexpr auto lagsPerBlock = DifferenceFunction::lagsPerBlock;

    struct Case
    {
        int firstLag;
        int window;
    };
    const Case cases[] = {
        { 1, 1 },
        { 1, 2350 },        // 48 kHz: the first block
        { 33, 2350 },       // 48 kHz: the second block
        { 1729, 2350 },     // 48 kHz: the last block, reaching past the maximum lag into the padding
        { 2048, paddedSize - 2048 - lagsPerBlock + 1 }, // the furthest any read may go
        { 3, 4093 },
        { 17, 3805 },       // 8 kHz
        { 100, 7 },
    };

    auto orderMattered = false;

    for (const auto& c : cases)
    {
        for (const auto set : getSupportedInstructionSets())
        {
            DifferenceFunction::BlockSums sums {};
            DifferenceFunction::computeBlock (set, samples, c.firstLag, c.window, sums);

            for (int i = 0; i < lagsPerBlock; ++i)
            {
                const auto lag = c.firstLag + i;
                const auto expected = forwardSum (samples, lag, c.window);

                EXPECT_EQ (bitsOf (sums[static_cast<size_t> (i)]), bitsOf (expected))
                    << "lag " << lag << " over a window of " << c.window << " on " << PitchDetector::getName (set)
                    << ": " << sums[static_cast<size_t> (i)] << ", expected " << expected;

                orderMattered = orderMattered || bitsOf (backwardSum (samples, lag, c.window)) != bitsOf (expected);
            }
        }
    }

    EXPECT_TRUE (orderMattered) << "the frame must make the order of a sum visible, or the cases above prove nothing";
}

TEST (PitchDetectorInstructionSets, TheBaselineIsAlwaysThereAndTheWidestIsSupported)
{
    EXPECT_TRUE (PitchDetector::isSupported (InstructionSet::baseline));

    const auto widest = PitchDetector::getWidestSupportedInstructionSet();
    EXPECT_TRUE (PitchDetector::isSupported (widest)) << PitchDetector::getName (widest);

    // A wider path is never passed over for a narrower one.
    for (const auto set : getSupportedInstructionSets())
        EXPECT_LE (static_cast<int> (set), static_cast<int> (widest)) << PitchDetector::getName (set);
}
