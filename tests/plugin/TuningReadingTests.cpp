/*
 * Tests the static calculateTuning conversion from a detected frequency and a reference A into a
 * reading: nearest MIDI note, cents off that note, note name, and the frequency and confidence
 * passed through unchanged. Table-driven cases cover ordinary notes, other references, notes below
 * MIDI 0 whose octave is floored, subnormal inputs, and exact half-semitone ties. Unusable inputs
 * must give an invalid reading that still carries its inputs. The last test goes through a
 * processor instance instead: it publishes a detection with the test-access helper and reads
 * getCurrentTuning before and after the referenceA parameter changes.
 */
#include "helpers/ProcessorHelpers.h"
#include "helpers/ProcessorTestAccess.h"
#include "helpers/TestCompat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Processor = OstrelTunerAudioProcessor;

//==============================================================================
TEST (TuningReading, NamesTheNearestNoteAndItsDeviation)
{
    // One expected reading per input pair; the name follows the pitch class and an octave that
    // starts at -1 for MIDI note 0.
    struct Case
    {
        float frequency;
        float reference;
        int midiNote;
        float cents;
        const char* name;
    };
    // Worked rows: 445 against 450 gives 69 + 12·log2(445/450) ≈ 68.807, so A4 at -19.34 cents;
    // 2000 against 440 gives ≈ 95.213, so B6 at +21.31, while against 430 it gives ≈ 95.611, which
    // rounds up to C7 at -38.89; 7 Hz gives ≈ -2.688, so note -3 at +31.19.
    const Case cases[] = {
        { 440.0f, 440.0f, 69, 0.0f, "A4" },
        { 27.5f, 440.0f, 21, 0.0f, "A0" },
        { 261.63f, 440.0f, 60, 0.03f, "C4" },
        { 466.16f, 440.0f, 70, -0.01f, "A#4" },
        { 445.0f, 450.0f, 69, -19.34f, "A4" },
        { 434.0f, 430.0f, 69, 16.03f, "A4" },
        { 2000.0f, 440.0f, 95, 21.31f, "B6" },
        { 2000.0f, 430.0f, 96, -38.89f, "C7" },
        { 8.0f, 440.0f, 0, -37.63f, "C-1" },
        { 7.0f, 440.0f, -3, 31.19f, "A-2" },
        { 440.0f, 450.0f, 69, -38.91f, "A4" },
    };

    for (const auto& c : cases)
    {
        // The confidence is an arbitrary value that must come back unchanged, checked below.
        const auto reading = Processor::calculateTuning (c.frequency, c.reference, 0.75f);
        const auto label = juce::String (c.frequency) + " Hz against " + juce::String (c.reference);

        EXPECT_TRUE (reading.isValid) << label;
        EXPECT_EQ (reading.midiNote, c.midiNote) << label;
        // Half a hundredth of a cent, so the two-decimal table values can be compared.
        EXPECT_NEAR (reading.cents, c.cents, 0.005f) << label;
        EXPECT_EQ (reading.noteName, c.name) << label;
        // Compared exactly: the reading keeps the input frequency as given.
        EXPECT_EQ (reading.frequencyHz, c.frequency) << label;
        EXPECT_EQ (reading.confidence, 0.75f) << label;
    }
}

TEST (TuningReading, NegativeNotesUseAFlooredOctave)
{
    // Note numbers below 0 come only from frequencies far under the detector's band.
    struct Case
    {
        float semitonesBelowC_1;
        int midiNote;
        const char* name;
    };
    for (const auto& c : { Case { 1.0f, -1, "B-2" }, Case { 12.0f, -12, "C-2" }, Case { 13.0f, -13, "B-3" } })
    {
        // Puts the note number exactly s below MIDI 0; for s = 13 the note is -13, floor(-13 / 12)
        // = -2 gives octave -3, and pitch class 11 gives B-3.
        const auto frequency = 440.0f * std::exp2 ((static_cast<float> (-69) - c.semitonesBelowC_1) / 12.0f);
        const auto reading = Processor::calculateTuning (frequency, 440.0f, 0.0f);

        EXPECT_EQ (reading.midiNote, c.midiNote) << c.name;
        EXPECT_EQ (reading.noteName, c.name) << c.name;
    }
}

TEST (TuningReading, UnusableInputsGiveAnInvalidReadingThatKeepsItsInputs)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto largest = std::numeric_limits<float>::max();
    constexpr auto smallest = std::numeric_limits<float>::denorm_min();

    struct Case
    {
        const char* name;
        float frequency;
        float reference;
    };
    // In the last two rows each input alone is finite and positive; only their ratio, infinite in
    // one and zero in the other, is unusable.
    const Case cases[] = {
        { "zero frequency", 0.0f, 440.0f },
        { "negative frequency", -440.0f, 440.0f },
        { "infinite frequency", inf, 440.0f },
        { "frequency not a number", nan, 440.0f },
        { "zero reference", 440.0f, 0.0f },
        { "negative reference", 440.0f, -440.0f },
        { "infinite reference", 440.0f, inf },
        { "reference not a number", 440.0f, nan },
        { "quotient overflows", largest, 1.0e-30f },
        { "quotient underflows", smallest, largest },
    };

    for (const auto& c : cases)
    {
        const auto reading = Processor::calculateTuning (c.frequency, c.reference, 0.4f);

        // Invalid readings carry zero cents, note 0 and an empty name, whatever the input was.
        EXPECT_FALSE (reading.isValid) << c.name;
        EXPECT_EQ (reading.cents, 0.0f) << c.name;
        EXPECT_EQ (reading.midiNote, 0) << c.name;
        EXPECT_TRUE (reading.noteName.isEmpty()) << c.name;
        EXPECT_EQ (reading.confidence, 0.4f) << c.name;

        // NaN never compares equal, so its pass-through is checked with isnan.
        if (std::isnan (c.frequency))
            EXPECT_TRUE (std::isnan (reading.frequencyHz)) << c.name;
        else
            EXPECT_EQ (reading.frequencyHz, c.frequency) << c.name;
    }

    // A default-constructed reading is also invalid, with zero frequency and confidence.
    const TuningReading defaultReading;
    EXPECT_FALSE (defaultReading.isValid);
    EXPECT_EQ (defaultReading.frequencyHz, 0.0f);
    EXPECT_EQ (defaultReading.confidence, 0.0f);
    EXPECT_TRUE (defaultReading.noteName.isEmpty());
}

TEST (TuningReading, PositiveSubnormalInputsStillNameANote)
{
    // Still subnormal: 1000 times the smallest positive float.
    const auto subnormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

    // Equal inputs make the ratio exactly 1, so A4 at the reference.
    const auto same = Processor::calculateTuning (subnormal, subnormal, 0.0f);
    EXPECT_TRUE (same.isValid);
    EXPECT_EQ (same.noteName, "A4");

    // The ratio is about 1.4e-12, some 39 octaves below A4, so the note number lies hundreds below
    // zero yet cents must stay within half a semitone.
    const auto low = Processor::calculateTuning (subnormal, 1.0e-30f, 0.0f);
    EXPECT_TRUE (low.isValid);
    EXPECT_LT (low.midiNote, -100);
    EXPECT_GE (low.cents, -50.0f);
    EXPECT_LE (low.cents, 50.0f);
}

TEST (TuningReading, ExactHalvesGoToTheEvenNote)
{
    // Find frequencies whose single-precision note number lands exactly on a half, whichever
    // way this platform's log2 rounds, and check both directions of the tie.
    struct Case
    {
        float half;
        int evenNote;
        float cents;
    };

    for (const auto& c : { Case { 69.5f, 70, -50.0f }, Case { 70.5f, 70, 50.0f } })
    {
        // Starts from the equal-tempered guess and nudges it until the float note number hits the
        // half exactly.
        auto frequency = 440.0f * std::exp2 ((c.half - 69.0f) / 12.0f);
        auto found = false;

        // One float step at a time, giving up after 1000 steps.
        for (int step = 0; step < 1000 && ! found; ++step)
        {
            const auto exact = 12.0f * std::log2 (frequency / 440.0f) + 69.0f;
            found = OstrelTestCompat::isExactly (exact, c.half);

            if (! found)
                frequency = std::nextafter (frequency, exact < c.half ? 1.0e6f : 0.0f);
        }

        ASSERT_TRUE (found) << "no frequency gives exactly " << c.half;

        const auto reading = Processor::calculateTuning (frequency, 440.0f, 1.0f);
        // Both ties resolve to 70, the even note: 69.5 reads as 70 at -50 cents and 70.5 as 70 at
        // +50, so ties are neither always rounded up nor always away from zero.
        EXPECT_EQ (reading.midiNote, c.evenNote) << c.half;
        EXPECT_EQ (reading.cents, c.cents) << c.half;
    }
}

//==============================================================================
using Access = OstrelTunerProcessorTestAccess;

TEST (CurrentTuning, CombinesTheLatestDetectionWithTheCurrentReference)
{
    Processor processor;
    // Publishes 440 Hz at confidence 0.95; the last argument plays no part in these checks.
    Access::publishDetection (processor, 440.0f, 0.95f, 0.2f);

    auto reading = processor.getCurrentTuning();
    EXPECT_TRUE (reading.isValid);
    EXPECT_EQ (reading.noteName, "A4");
    EXPECT_NEAR (reading.cents, 0.0f, 1.0e-4f);
    EXPECT_EQ (reading.confidence, 0.95f);

    // With A at 450, 440 Hz is 1200·log2(440/450) ≈ -38.9 cents off note 69, the same as the last
    // table row above.
    OstrelTestHelpers::setParameter (processor, "referenceA", 450.0f);
    reading = processor.getCurrentTuning();
    EXPECT_EQ (reading.midiNote, 69);
    EXPECT_NEAR (reading.cents, -38.9f, 0.05f);

    // A zero frequency makes the reading invalid, but the detection's confidence is still
    // reported.
    Access::publishDetection (processor, 0.0f, 0.3f, 0.2f);
    reading = processor.getCurrentTuning();
    EXPECT_FALSE (reading.isValid);
    EXPECT_EQ (reading.confidence, 0.3f);
}
