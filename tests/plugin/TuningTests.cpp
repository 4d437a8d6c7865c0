/*
 * Tests the Tuning class, which reads a frequency against a chosen temperament, root, reference A,
 * instrument and transposition. Helpers build a Tuning from Settings and derive expected
 * frequencies from published cents tables, rotated to a root and anchored so that A4 sits at the
 * reference. The tests check that every note of each temperament reads zero cents at its table
 * frequency and that A reads zero at any reference. They also check that default settings
 * reproduce the processor's calculateTuning bit for bit, that instrument modes name the nearest
 * string, that transposition changes only names, and that captions and id lookups work.
 */
#include "plugin/PluginProcessor.h"
#include "plugin/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using Temperament = Tuning::Temperament;
using Instrument = Tuning::Instrument;

namespace
{
    // Any argument left out defaults to root 0, A = 440, chromatic and no transposition.
    Tuning makeTuning (Temperament temperament, int root = 0, float referenceA = 440.0f,
                       Instrument instrument = Instrument::chromatic, int transpose = 0)
    {
        Tuning::Settings settings;
        settings.referenceA = referenceA;
        settings.temperament = temperament;
        settings.root = root;
        settings.instrument = instrument;
        settings.transpose = transpose;
        return Tuning (settings);
    }

    /** The equal-tempered frequency of a MIDI note against A = 440 Hz. */
    double equalTempered (int midiNote, double cents = 0.0)
    {
        // The cents offset is folded in as a fraction of a semitone; equalTempered(57) is
        // 440·2^(-1) = 220 Hz, and equalTempered(57, -30.0) uses 56.7.
        return 440.0 * std::exp2 ((midiNote - 69 + cents / 100.0) / 12.0);
    }

    // C++ % keeps the sign of the dividend, so adding 12 and reducing again maps negatives into
    // 0..11: -1 gives 11, and -13 gives 11.
    int wrap12 (int value) { return ((value % 12) + 12) % 12; }

    //==============================================================================
    /** Published cents of each note above the temperament's root, written from the tables of
        J. Murray Barbour, Tuning and Temperament (1951), and of the temperaments' articles in
        the Grove dictionary and on Wikipedia, to three decimals.
    */
    struct PublishedTemperament
    {
        Temperament temperament;
        const char* name;
        // Index 0 is always 0, the root itself.
        double cents[12];
    };

    // Tests below take Werckmeister III as published[4], so inserting or reordering entries
    // changes what that test checks.
    const PublishedTemperament published[] = {
        { Temperament::equal, "equal", { 0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100 } },
        { Temperament::just, "5-limit just", { 0, 111.731, 203.910, 315.641, 386.314, 498.045, 590.224, 701.955, 813.686, 884.359, 1017.596, 1088.269 } },
        { Temperament::pythagorean, "Pythagorean, Db to F#", { 0, 90.225, 203.910, 294.135, 407.820, 498.045, 611.730, 701.955, 792.180, 905.865, 996.090, 1109.775 } },
        { Temperament::meantone, "quarter-comma meantone, Eb to G#", { 0, 76.049, 193.157, 310.265, 386.314, 503.422, 579.471, 696.578, 772.627, 889.735, 1006.843, 1082.892 } },
        { Temperament::werckmeister3, "Werckmeister III", { 0, 90.225, 192.180, 294.135, 390.225, 498.045, 588.270, 696.090, 792.180, 888.270, 996.090, 1092.180 } },
        { Temperament::kirnberger3, "Kirnberger III", { 0, 90.225, 193.157, 294.135, 386.314, 498.045, 590.224, 696.578, 792.180, 889.735, 996.090, 1088.269 } },
        { Temperament::vallotti, "Vallotti", { 0, 94.135, 196.090, 298.045, 392.180, 501.955, 592.180, 698.045, 796.090, 894.135, 1000.000, 1090.225 } },
        { Temperament::young2, "Young II", { 0, 90.225, 196.090, 294.135, 392.180, 498.045, 588.270, 698.045, 792.180, 894.135, 996.090, 1090.225 } },
    };

    /** Cents of a note above the root below middle C's octave, from a published table rotated
        to the root.
    */
    double publishedCents (const PublishedTemperament& table, int root, int midiNote)
    {
        const auto stepsFromRoot = midiNote - root;
        // Floored division, since stepsFromRoot minus its wrapped class is a multiple of 12: root
        // 2 and note 40 give 38 steps, class 2 and 3 octaves, so cents[2] + 3600; root 9 and note
        // 5 give -4 steps, class 8 and -1 octave.
        const auto octaves = (stepsFromRoot - wrap12 (stepsFromRoot)) / 12;
        return table.cents[wrap12 (stepsFromRoot)] + 1200.0 * octaves;
    }

    /** The frequency a published table gives a note, with A at the reference. */
    double publishedFrequency (const PublishedTemperament& table, int root, int midiNote, double referenceA)
    {
        // Subtracting A4's cents anchors every table at the reference whatever the root: in equal
        // temperament on C, note 57 is 5700 and A4 is 6900, so 440·2^(-1200/1200) = 220 Hz.
        return referenceA * std::exp2 ((publishedCents (table, root, midiNote) - publishedCents (table, root, 69)) / 1200.0);
    }
}

//==============================================================================
TEST (Temperaments, EveryNoteSitsWhereThePublishedTablesPutIt)
{
    for (const auto& table : published)
    {
        // Roots C, D, D#, A and B, so the rotation is tried from a root at A and with classes that
        // wrap past the octave.
        for (const auto root : { 0, 2, 3, 9, 11 })
        {
            const auto tuning = makeTuning (table.temperament, root, 440.0f);

            // Notes 40 to 83, E2 to B5.
            for (int midiNote = 40; midiNote < 84; ++midiNote)
            {
                const auto frequency = publishedFrequency (table, root, midiNote, 440.0);
                // The table frequency is rounded to float; the 0.01-cent tolerance absorbs that.
                const auto reading = tuning.read (static_cast<float> (frequency), 1.0f);
                const auto label = juce::String (table.name) + " on " + TuningNames::rootNames[root] + ", note " + juce::String (midiNote);

                ASSERT_TRUE (reading.isValid) << label;
                EXPECT_EQ (reading.midiNote, midiNote) << label;
                EXPECT_NEAR (reading.cents, 0.0f, 0.01f) << label;

                // A note played off its target reads by how far.
                const auto sharper = tuning.read (static_cast<float> (frequency * std::exp2 (7.0 / 1200.0)), 1.0f);
                EXPECT_EQ (sharper.midiNote, midiNote) << label;
                EXPECT_NEAR (sharper.cents, 7.0f, 0.01f) << label;
            }
        }
    }
}

TEST (Temperaments, AReadsExactlyZeroAtTheReferenceWhateverTheRoot)
{
    for (const auto& table : published)
    {
        // All twelve roots, since rotating a table moves where A falls in it.
        for (int root = 0; root < 12; ++root)
        {
            for (const auto reference : { 430.0f, 432.0f, 440.0f, 446.3f, 450.0f })
            {
                const auto tuning = makeTuning (table.temperament, root, reference);
                const auto label = juce::String (table.name) + " on " + TuningNames::rootNames[root] + " at " + juce::String (reference);

                // A quarter of, one and two times the reference are A2, A4 and A5; the nested
                // conditional picks that octave digit.
                for (const auto octave : { 0.25f, 1.0f, 2.0f })
                {
                    const auto reading = tuning.read (reference * octave, 1.0f);
                    EXPECT_EQ (reading.noteName, juce::String ("A") + juce::String (octave < 0.5f ? 2 : octave < 1.5f ? 4
                                                                                                                      : 5))
                        << label;
                    // Much tighter than the table test: A must land on the reference itself.
                    EXPECT_NEAR (reading.cents, 0.0f, 1.0e-4f) << label;
                }
            }
        }
    }
}

//==============================================================================
TEST (Tuning, TheDefaultReadsBitForBitAsTheTunerAlwaysHas)
{
    for (const auto reference : { 430.0f, 440.0f, 441.7f, 450.0f })
    {
        // Only the reference is set; every other setting keeps its default.
        Tuning::Settings settings;
        settings.referenceA = reference;
        const Tuning tuning (settings);

        for (int i = 0; i <= 4000; ++i)
        {
            // 4001 frequencies spaced evenly in log from 20 Hz (i = 0) to 2100 Hz (i = 4000).
            const auto frequency = static_cast<float> (20.0 * std::pow (2100.0 / 20.0, i / 4000.0));
            const auto expected = OstrelTunerAudioProcessor::calculateTuning (frequency, reference, 0.8f);
            const auto reading = tuning.read (frequency, 0.8f);

            ASSERT_EQ (reading.isValid, expected.isValid) << frequency;
            // Compares bit patterns, which is stricter than ==: it fails on -0 against +0 or on
            // any last-bit difference.
            ASSERT_EQ (std::memcmp (&reading.cents, &expected.cents, sizeof (float)), 0) << frequency << " against " << reference;
            ASSERT_EQ (reading.midiNote, expected.midiNote) << frequency;
            ASSERT_EQ (reading.noteName, expected.noteName) << frequency;
        }
    }

    // The root means nothing in equal temperament.
    EXPECT_EQ (makeTuning (Temperament::equal, 7).read (466.0f, 1.0f).cents, OstrelTunerAudioProcessor::calculateTuning (466.0f, 440.0f, 1.0f).cents);
}

TEST (Tuning, UnusableInputsGiveNoReadingInAnyTuning)
{
    // The third tuning has reference 0, which makes every reading invalid, even at 440 Hz as the
    // last check shows.
    const Tuning tunings[] = { makeTuning (Temperament::vallotti, 4), makeTuning (Temperament::equal, 0, 440.0f, Instrument::guitar),
                               makeTuning (Temperament::just, 0, 0.0f) };

    for (const auto& tuning : tunings)
    {
        for (const auto frequency : { 0.0f, -440.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        {
            const auto reading = tuning.read (frequency, 0.5f);
            // The caption labels which tuning failed.
            EXPECT_FALSE (reading.isValid) << tuning.getCaption() << " at " << frequency;
            EXPECT_EQ (reading.confidence, 0.5f);
            EXPECT_TRUE (reading.noteName.isEmpty());
        }
    }

    EXPECT_FALSE (makeTuning (Temperament::just, 0, 0.0f).read (440.0f, 1.0f).isValid) << "no reference";
}

//==============================================================================
TEST (Instruments, NameTheNearestStringAtBetweenAndBeyondTheStrings)
{
    // Cents are measured from the nearest string and may exceed ±50; beyond the outermost strings
    // the outermost string is named.
    struct Case
    {
        Instrument instrument;
        double frequency;
        const char* name;
        float cents;
    };
    // The flat A3 lies at 56.7, 170 cents above G3 (55) and 230 below B3 (59), so it reads G3 at
    // +170.
    const Case cases[] = {
        { Instrument::guitar, equalTempered (40), "E2", 0.0f },
        { Instrument::guitar, equalTempered (41), "E2", 100.0f },       // F2 is still the low E string, a semitone sharp
        { Instrument::guitar, equalTempered (48), "D3", -200.0f },      // C3 lies 300 above A2 and 200 below D3
        { Instrument::guitar, equalTempered (47), "A2", 200.0f },       // B2 lies 200 above A2 and 300 below D3
        { Instrument::guitar, equalTempered (36), "E2", -400.0f },      // below the lowest string
        { Instrument::guitar, equalTempered (69), "E4", 500.0f },       // above the highest
        { Instrument::guitar, equalTempered (57, -30.0), "G3", 170.0f }, // A3 30 cents flat, between G3 and B3
        { Instrument::guitarDropD, equalTempered (40), "D2", 200.0f },
        { Instrument::guitar7, equalTempered (36), "B1", 100.0f },
        { Instrument::bass5, equalTempered (23), "B0", 0.0f },
        { Instrument::violin, equalTempered (69, 12.5), "A4", 12.5f },
        { Instrument::cello, equalTempered (36), "C2", 0.0f },
        { Instrument::ukulele, equalTempered (67), "G4", 0.0f },        // the re-entrant G above C4
        { Instrument::banjo, equalTempered (67, -4.0), "G4", -4.0f },
        { Instrument::guitarDadgad, equalTempered (57), "A3", 0.0f },
        { Instrument::guitarOpenG, equalTempered (43), "G2", 0.0f },
        { Instrument::doubleBass, equalTempered (28, 49.0), "E1", 49.0f },
        { Instrument::mandolin, equalTempered (76), "E5", 0.0f },
        { Instrument::viola, equalTempered (48), "C3", 0.0f },
        { Instrument::bass, equalTempered (43), "G2", 0.0f },
    };

    for (const auto& c : cases)
    {
        // Equal temperament on C at 440, so only the instrument differs between cases.
        const auto tuning = makeTuning (Temperament::equal, 0, 440.0f, c.instrument);
        const auto reading = tuning.read (static_cast<float> (c.frequency), 1.0f);
        // The frequency is shown with two decimals.
        const auto label = tuning.getCaption() + " at " + juce::String (c.frequency, 2) + " Hz";

        ASSERT_TRUE (reading.isValid) << label;
        EXPECT_EQ (reading.noteName, c.name) << label;
        EXPECT_NEAR (reading.cents, c.cents, 0.01f) << label;
    }
}

TEST (Instruments, StringsAreTunedByTheTemperamentAndTheReference)
{
    // Werckmeister III on C puts E 498.045 cents below A, where equal temperament puts it 500 below.
    const auto& werckmeister = published[4];
    // Werckmeister III on C, at a reference of 442.
    const auto tuning = makeTuning (Temperament::werckmeister3, 0, 442.0f, Instrument::guitar);

    // The guitar's open strings, E2 A2 D3 G3 B3 E4.
    for (const auto midiNote : { 40, 45, 50, 55, 59, 64 })
    {
        const auto frequency = publishedFrequency (werckmeister, 0, midiNote, 442.0);
        const auto reading = tuning.read (static_cast<float> (frequency), 1.0f);
        EXPECT_EQ (reading.midiNote, midiNote);
        EXPECT_NEAR (reading.cents, 0.0f, 0.01f) << reading.noteName;
    }

    // In the table, A is 888.270 and E is 390.225 cents above C, so E sits 498.045 below A; equal
    // temperament's E, 500 below, reads 1.955 cents flat.
    const auto lowE = tuning.read (static_cast<float> (equalTempered (40) * 442.0 / 440.0), 1.0f);
    EXPECT_EQ (lowE.noteName, "E2");
    EXPECT_NEAR (lowE.cents, -1.955f, 0.01f) << "an equal-tempered E is flat of Werckmeister's";
}

//==============================================================================
TEST (Transposition, ChangesOnlyTheNames)
{
    struct Case
    {
        int transpose;
        const char* name;
    };
    // 443 Hz is A4 about 11.8 cents sharp; +2 names it B4 and +9 names note 78 as F#5, and ±24
    // move it two octaves.
    const Case cases[] = { { 2, "B4" }, { -3, "F#4" }, { 9, "F#5" }, { 24, "A6" }, { -24, "A2" }, { 0, "A4" } };

    for (const auto temperament : { Temperament::equal, Temperament::meantone })
    {
        for (const auto& c : cases)
        {
            const auto reading = makeTuning (temperament, 0, 440.0f, Instrument::chromatic, c.transpose).read (443.0f, 1.0f);
            const auto untransposed = makeTuning (temperament, 0, 440.0f).read (443.0f, 1.0f);

            EXPECT_EQ (reading.noteName, c.name) << c.transpose;
            EXPECT_EQ (reading.midiNote, 69) << c.transpose;
            // Exact equality: transposing leaves the cents bit for bit the same, in meantone as
            // well as in equal temperament.
            EXPECT_EQ (reading.cents, untransposed.cents) << c.transpose;
        }
    }

    // 82.41 Hz is close to the low E string's E2; a transposition of 12 names it E3.
    const auto guitar = makeTuning (Temperament::equal, 0, 440.0f, Instrument::guitar, 12).read (82.41f, 1.0f);
    EXPECT_EQ (guitar.noteName, "E3") << "a guitar's part is written an octave above its sound";
    // The transposition is clamped: 40 is stored as 24.
    EXPECT_EQ (makeTuning (Temperament::equal, 0, 440.0f, Instrument::chromatic, 40).getSettings().transpose, 24) << "limited";
}

//==============================================================================
TEST (Tuning, TheCaptionShowsWhatDiffersFromTheDefault)
{
    struct Case
    {
        Temperament temperament;
        int root;
        Instrument instrument;
        int transpose;
        const char* caption;
    };
    // The second case shows the root changing nothing in equal temperament's caption; the Scala
    // case still names its root when nothing is loaded.
    const Case cases[] = {
        { Temperament::equal, 0, Instrument::chromatic, 0, "CHROMATIC" },
        { Temperament::equal, 5, Instrument::chromatic, 0, "CHROMATIC" },
        { Temperament::equal, 0, Instrument::guitarDropD, 0, "GUITAR \xc2\xb7 DROP D" },
        { Temperament::werckmeister3, 0, Instrument::chromatic, 2, "WERCKMEISTER III IN C \xc2\xb7 B\xe2\x99\xad +2" },
        { Temperament::meantone, 3, Instrument::chromatic, 0, "MEANTONE IN D\xe2\x99\xaf" },
        { Temperament::equal, 0, Instrument::chromatic, 9, "CHROMATIC \xc2\xb7 E\xe2\x99\xad +9" },
        { Temperament::equal, 0, Instrument::chromatic, -12, "CHROMATIC \xc2\xb7 C -12" },
        { Temperament::young2, 7, Instrument::cello, 7, "CELLO \xc2\xb7 YOUNG II IN G \xc2\xb7 F +7" },
        { Temperament::scala, 0, Instrument::chromatic, 0, "SCALA (NONE LOADED) IN C" },
    };

    for (const auto& c : cases)
    {
        const auto caption = makeTuning (c.temperament, c.root, 440.0f, c.instrument, c.transpose).getCaption();
        // The expected captions are UTF-8 byte sequences, hence fromUTF8.
        EXPECT_EQ (caption, juce::String::fromUTF8 (c.caption)) << caption;
    }
}

TEST (Tuning, NamesAreFoundByTheirIds)
{
    EXPECT_EQ (Tuning::findTemperament ("werckmeister3"), static_cast<int> (Temperament::werckmeister3));
    // Ids must match whole: a prefix of a known id gives -1, like any unknown id.
    EXPECT_EQ (Tuning::findTemperament ("werckmeister"), -1);
    EXPECT_EQ (Tuning::findInstrument ("guitar-drop-d"), static_cast<int> (Instrument::guitarDropD));
    EXPECT_EQ (Tuning::findInstrument ("kazoo"), -1);
    EXPECT_EQ (Tuning::findRoot ("F#"), 6);
    // Root names match regardless of case; "H" is not a recognised root.
    EXPECT_EQ (Tuning::findRoot ("f#"), 6);
    EXPECT_EQ (Tuning::findRoot ("H"), -1);
}
