/*
 * Checks PitchDetector's static entry points against tables of worked cases. getLagBounds turns an
 * analysis rate into a minimum lag, a maximum lag and a window. detect turns a frame and a rate
 * into a frequency and a confidence, and chooseLag picks one lag from a per-lag value array within
 * given bounds. The last test reruns detect over several rates and over every instruction set the
 * machine supports, skipping the others through isSupported. Each expectation streams the case's
 * rate, name or amplitude, so a failure points at its row.
 */
#include "helpers/SignalHelpers.h"
#include "plugin/PitchDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace OstrelTestHelpers;

//==============================================================================
TEST (PitchDetectorLagBounds, FollowTheAnalysisRate)
{
    // One expected set of bounds for a rate. In every row below, window plus maximumLag comes to
    // 4096. minimumLag follows rate / 2000 truncated (48000 gives 24, 22050 gives 11) until the
    // floor of 2 takes over.
    struct Case
    {
        double rate;
        int minimumLag;
        int maximumLag;
        int window;
    };
    const Case cases[] = {
        { 48000.0, 24, 1746, 2350 },
        { 44100.0, 22, 1604, 2492 },
        { 32000.0, 16, 1164, 2932 },
        { 22050.0, 11, 802, 3294 },
        { 8000.0, 4, 291, 3805 },
        { 100.0, 2, 4, 4092 },      // tiny rates still get a span of two lags
        { 0.0, 2, 4, 4092 },
        { 96000.0, 48, 2048, 2048 }, // the ceiling applies after the span rule
    };

    for (const auto& c : cases)
    {
        const auto bounds = PitchDetector::getLagBounds (c.rate);
        EXPECT_EQ (bounds.minimumLag, c.minimumLag) << c.rate << " Hz";
        EXPECT_EQ (bounds.maximumLag, c.maximumLag) << c.rate << " Hz";
        EXPECT_EQ (bounds.window, c.window) << c.rate << " Hz";
    }
}

//==============================================================================
namespace
{
    enum class Expect
    {
        nothing,            // frequency 0, confidence 0
        rejectedWithConfidence, // frequency 0, confidence above 0
        pitch               // frequency near the expected value
    };

    // One row for detect. frequency, tolerance and minimumConfidence are read only for
    // Expect::pitch, and maximumConfidence only for rejectedWithConfidence. The defaults let the
    // nothing rows stop after expect.
    struct DetectorCase
    {
        std::string name;
        PitchDetector::Frame frame;
        double rate;
        Expect expect;
        float frequency = 0.0f;
        float tolerance = 0.0f;
        float minimumConfidence = 0.0f;
        float maximumConfidence = 1.0f;
    };
}

TEST (PitchDetectorWorkedCases, GiveTheExpectedEstimate)
{
    // Worked numbers behind some rows. A sine's RMS is amplitude / √2, so 0.0035 and 0.0036 give
    // about 0.00247 and 0.00255, one on each side of the gate. At 48 kHz the lags run from 24 to
    // 1746. A 25 Hz tone has a period of 1920 samples, beyond the longest lag. A 2500 Hz tone has
    // a period of 19.2 samples, shorter than the shortest lag, which leaves the two-period lag of
    // 38.4 samples, read as about 1250 Hz. B0 at 22.05 kHz has a period of about 714 samples,
    // inside that rate's 802.
    const DetectorCase cases[] = {
        { "silence", makeConstantFrame (0.0f), 48000.0, Expect::nothing },
        { "sine below the level gate", makeSineFrame (440.0, 0.0035f, 48000.0), 48000.0, Expect::nothing },
        { "sine just above the level gate", makeSineFrame (440.0, 0.0036f, 48000.0), 48000.0, Expect::pitch, 440.02f, 0.02f, 0.7f },
        { "constant non-zero frame", makeConstantFrame (0.5f), 48000.0, Expect::nothing },
        { "A4 at half scale", makeSineFrame (440.0, 0.5f, 48000.0), 48000.0, Expect::pitch, 440.02f, 0.02f, 0.999f },
        { "25 Hz, below the range", makeSineFrame (25.0, 0.5f, 48000.0), 48000.0, Expect::rejectedWithConfidence },
        { "2500 Hz found at two periods", makeSineFrame (2500.0, 0.5f, 48000.0), 48000.0, Expect::pitch, 1250.3f, 0.1f, 0.7f },
        { "2000 Hz refined out of the band", makeSineFrame (2000.0, 0.5f, 48000.0), 48000.0, Expect::nothing },
        { "white noise", makeNoiseFrame (0.5f), 48000.0, Expect::rejectedWithConfidence, 0.0f, 0.0f, 0.0f, 0.7f },
        { "A4 at 44.1 kHz", makeSineFrame (440.0, 0.5f, 44100.0), 44100.0, Expect::pitch, 440.0f, 0.1f, 0.99f },
        { "low E string, harmonic", makeHarmonicFrame (82.41, 0.5f, 48000.0), 48000.0, Expect::pitch, 82.41f, 0.05f, 0.9f },
        { "B0 at 22.05 kHz", makeSineFrame (30.87, 0.5f, 22050.0), 22050.0, Expect::pitch, 30.87f, 0.05f, 0.9f },
        { "not a number", makeConstantFrame (std::numeric_limits<float>::quiet_NaN()), 48000.0, Expect::nothing },
        { "infinite samples", makeConstantFrame (std::numeric_limits<float>::infinity()), 48000.0, Expect::nothing },
        { "absurd rate", makeSineFrame (440.0, 0.5f, 48000.0), 1.0e12, Expect::nothing },
        { "rate not a number", makeSineFrame (440.0, 0.5f, 48000.0), std::numeric_limits<double>::quiet_NaN(), Expect::nothing },
    };

    for (const auto& c : cases)
    {
        const auto estimate = PitchDetector::detect (c.frame, c.rate);

        switch (c.expect)
        {
            case Expect::nothing:
                EXPECT_EQ (estimate.frequencyHz, 0.0f) << c.name;
                EXPECT_EQ (estimate.confidence, 0.0f) << c.name;
                break;

            // The detector looked but accepted no pitch. It reports zero frequency with a
            // confidence in (0, maximumConfidence], and white noise is capped at 0.7.
            case Expect::rejectedWithConfidence:
                EXPECT_EQ (estimate.frequencyHz, 0.0f) << c.name;
                EXPECT_GT (estimate.confidence, 0.0f) << c.name;
                EXPECT_LE (estimate.confidence, c.maximumConfidence) << c.name;
                break;

            case Expect::pitch:
                EXPECT_NEAR (estimate.frequencyHz, c.frequency, c.tolerance) << c.name;
                EXPECT_GE (estimate.confidence, c.minimumConfidence) << c.name;
                EXPECT_LE (estimate.confidence, 1.0f) << c.name;
                break;
        }
    }
}

TEST (PitchDetectorWorkedCases, LevelExactlyAtTheGateGoesOn)
{
    // A square wave of amplitude a has an RMS of exactly a, so the gate sees the threshold itself.
    const auto makeSquare = [] (float amplitude)
    {
        PitchDetector::Frame frame {};
        // Integer division makes runs of 50 equal samples that alternate in sign, a period of 100
        // samples.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = (i / 50) % 2 == 0 ? amplitude : -amplitude; // 480 Hz at 48 kHz
        return frame;
    };

    // An amplitude of exactly levelThreshold puts the RMS on the threshold, and the estimate must
    // still come out near 480 Hz, so the gate passes a level equal to it.
    const auto atGate = PitchDetector::detect (makeSquare (PitchDetector::levelThreshold), 48000.0);
    EXPECT_NEAR (atGate.frequencyHz, 480.0f, 1.0f);

    // std::nextafter toward zero gives the largest float below the threshold, so a level one step
    // under the gate must already give both fields zero.
    const auto belowGate = PitchDetector::detect (makeSquare (std::nextafter (PitchDetector::levelThreshold, 0.0f)), 48000.0);
    EXPECT_EQ (belowGate.frequencyHz, 0.0f);
    EXPECT_EQ (belowGate.confidence, 0.0f);
}

//==============================================================================
namespace
{
    PitchDetector::LagValues makeFlatValues (float value)
    {
        PitchDetector::LagValues values;
        values.fill (value);
        return values;
    }
}

TEST (PitchDetectorLagChoice, DipsWalksAndFallbacks)
{
    const PitchDetector::LagBounds bounds { 4, 20, 4076 };

    struct Case
    {
        const char* name;
        std::vector<std::pair<int, float>> values; // on a flat ground of 0.5
        int chosenLag;
    };

    // Read together, the rows place the dip threshold at 0.12: 0.1 counts as a dip and 0.12 does
    // not. A dip is followed downhill while each next lag is strictly lower, so 6, 7, 8 descend to
    // 8, and an equal 0.05 at lag 8 stops the walk at 7. With no dip, the smallest value in [4,
    // 20] wins, and a tie goes to the smaller lag; in the threshold row that is 0.12 at lag 6. A
    // dip only at lag 20 is missed by the scan but still wins the fallback.
    const Case cases[] = {
        { "first dip below the threshold", { { 6, 0.1f }, { 12, 0.01f } }, 6 },
        { "walk down to the bottom of the dip", { { 6, 0.1f }, { 7, 0.08f }, { 8, 0.02f }, { 9, 0.05f } }, 8 },
        { "a run of equal values stops the walk at its first lag", { { 6, 0.1f }, { 7, 0.05f }, { 8, 0.05f }, { 9, 0.01f } }, 7 },
        { "the walk stops at the maximum lag", { { 18, 0.1f }, { 19, 0.05f }, { 20, 0.01f } }, 20 },
        { "a value exactly at the threshold is no dip", { { 6, 0.12f }, { 9, 0.2f } }, 6 },
        { "lags below the minimum are never chosen", { { 2, 0.0f }, { 3, 0.0f }, { 10, 0.3f } }, 10 },
        { "fallback takes the smallest value", { { 9, 0.4f }, { 14, 0.2f } }, 14 },
        { "fallback tie goes to the smaller lag", { { 10, 0.2f }, { 15, 0.2f } }, 10 },
        { "fallback reaches the maximum lag, the dip scan does not", { { 20, 0.05f } }, 20 },
        { "flat values fall back to the minimum lag", {}, 4 },
    };

    for (const auto& c : cases)
    {
        // A fresh flat array for each case, so one row's overrides never leak into the next.
        auto values = makeFlatValues (0.5f);
        for (const auto& [lag, value] : c.values)
            values[static_cast<size_t> (lag)] = value;

        EXPECT_EQ (PitchDetector::chooseLag (values, bounds), c.chosenLag) << c.name;
    }
}

//==============================================================================
TEST (PitchDetectorWorkedCases, SumsThatOverflowGiveNoPitchAndNoConfidence)
{
    using PitchDetector::InstructionSet;

    // From weighted sums past float's range (1e17) through sums (1e19) and differences (3e38)
    // past it to infinite samples, which the level gate already refuses. At 1e15 everything
    // stays finite and the tone reads as it does at half scale.
    struct Case
    {
        float amplitude;
        bool overflows;
    };
    const Case cases[] = { { 1.0e15f, false }, { 1.0e17f, true }, { 1.0e19f, true }, { 1.0e30f, true }, { 3.0e38f, true }, { std::numeric_limits<float>::max(), true }, { std::numeric_limits<float>::infinity(), true } };

    for (const auto rate : { 8000.0, 22050.0, 44100.0, 48000.0 })
    {
        for (const auto& c : cases)
        {
            for (const auto set : { InstructionSet::baseline, InstructionSet::avx2, InstructionSet::avx512 })
            {
                // Instruction sets this CPU cannot run are skipped, so the test still passes on
                // machines without them.
                if (! PitchDetector::isSupported (set))
                    continue;

                const auto estimate = PitchDetector::detect (makeSineFrame (440.0, c.amplitude, rate), rate, set);
                const auto where = std::to_string (c.amplitude) + " at " + std::to_string (static_cast<int> (rate)) + " Hz on " + PitchDetector::getName (set);

                if (c.overflows)
                {
                    EXPECT_EQ (estimate.frequencyHz, 0.0f) << where;
                    EXPECT_EQ (estimate.confidence, 0.0f) << where;
                }
                else
                {
                    // The reference uses the same rate and instruction set. The check is therefore
                    // that scaling the tone by 2e15 changes nothing, not that the instruction sets
                    // agree with each other.
                    const auto atHalfScale = PitchDetector::detect (makeSineFrame (440.0, 0.5f, rate), rate, set);
                    EXPECT_NEAR (estimate.frequencyHz, atHalfScale.frequencyHz, 0.01f) << where;
                    EXPECT_GT (estimate.confidence, 0.99f) << where;
                }
            }
        }
    }
}
