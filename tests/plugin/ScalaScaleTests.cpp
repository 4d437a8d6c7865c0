/*
 * Tests how ScalaScale reads Scala scale text and files, and how a Tuning set to the scala
 * temperament reads frequencies against a loaded scale. Fixtures come from the source tree through
 * two steps. loadText returns the text or fills in an error, and parse reports ok plus an error
 * that names the file and line. makeScalaTuning builds settings with the scala temperament, a root
 * and a reference A and gives the Tuning the scale's address. equalTempered supplies 12-tone
 * equal-tempered frequencies to check readings against, and a refused parse must leave the earlier
 * scale untouched.
 */
#include "plugin/ScalaScale.h"
#include "plugin/Tuning.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    juce::File getScalaFixture (const char* name)
    {
        return juce::File (OSTREL_SOURCE_DIR).getChildFile ("tests/fixtures/scala").getChildFile (name);
    }

    ScalaScale loadFixture (const char* name)
    {
        juce::String error;
        const auto text = ScalaScale::loadText (getScalaFixture (name), error);
        // Failures are reported with EXPECT, so the test goes on, and the scale is returned even
        // if reading or parsing failed.
        EXPECT_TRUE (error.isEmpty()) << error;

        ScalaScale scale;
        const auto parse = scale.parse (text, name);
        EXPECT_TRUE (parse.ok) << parse.error;
        return scale;
    }

    Tuning makeScalaTuning (const ScalaScale& scale, int root = 0, float referenceA = 440.0f)
    {
        Tuning::Settings settings;
        settings.temperament = Tuning::Temperament::scala;
        settings.root = root;
        settings.referenceA = referenceA;
        return Tuning (settings, &scale);
    }

    // MIDI 69 is A at 440 Hz and each step is a twelfth of an octave, so note 60 gives about
    // 261.63 Hz.
    double equalTempered (int midiNote) { return 440.0 * std::exp2 ((midiNote - 69) / 12.0); }
}

//==============================================================================
TEST (ScalaScale, ReadsPublishedScalesInCentsAndRatios)
{
    struct Case
    {
        const char* file;
        const char* description;
        int notes;
        int degree;
        double cents; // published, to the decimals the file gives
    };
    // Degree 0 must read 0 cents in every scale. For the 13-note scale, degree 13 is its period, a
    // 3/1 of 1901.955 cents.
    const Case cases[] = {
        { "werck3.scl", "Andreas Werckmeister's temperament III (the most famous one, 1681)", 12, 7, 696.090 },
        { "ji-12.scl", "5-limit just intonation, 12 notes", 12, 9, 884.359 },
        { "19-tet.scl", "19-tone equal temperament", 19, 11, 694.737 },
        { "bohlen-pierce.scl", "Bohlen-Pierce scale, just: 13 steps of the tritave 3/1", 13, 13, 1901.955 },
    };

    for (const auto& c : cases)
    {
        const auto scale = loadFixture (c.file);
        EXPECT_EQ (scale.getDescription(), c.description) << c.file;
        EXPECT_EQ (scale.getNumNotes(), c.notes) << c.file;
        EXPECT_EQ (scale.getCents (0), 0.0) << c.file;
        EXPECT_NEAR (scale.getCents (c.degree), c.cents, 0.001) << c.file;
    }
}

TEST (ScalaScale, ATwelveNoteScaleTunesLikeTheTemperamentItWrites)
{
    // Werckmeister III's published cents from C, and the just ratios', with A held at the reference.
    struct Case
    {
        const char* file;
        double cents[12];
    };
    // Cents above C for both 12-note tables. The scala tuning must read each note at 0 cents when
    // A sits at 442 Hz.
    const Case cases[] = {
        { "werck3.scl", { 0, 90.225, 192.180, 294.135, 390.225, 498.045, 588.270, 696.090, 792.180, 888.270, 996.090, 1092.180 } },
        { "ji-12.scl", { 0, 111.731, 203.910, 315.641, 386.314, 498.045, 590.224, 701.955, 813.686, 884.359, 1017.596, 1088.269 } },
    };

    for (const auto& c : cases)
    {
        const auto scale = loadFixture (c.file);

        // Root 0 and root 7 show that the table is rotated to start on the root rather than always
        // on C.
        for (const auto root : { 0, 7 })
        {
            const auto tuning = makeScalaTuning (scale, root, 442.0f);

            // Cents of a note above the root in the octave below, from the table rotated to the root.
            const auto centsOf = [&c, root] (int midiNote)
            {
                // For root 7 and note 60, steps is 53, degree 5 and four whole octaves, giving
                // cents[5] + 4800; note 69 gives cents[2] + 6000. The double modulo keeps degree
                // within 0 to 11 even for negative steps.
                const auto steps = midiNote - root;
                const auto degree = (steps % 12 + 12) % 12;
                return c.cents[degree] + 1200.0 * ((steps - degree) / 12);
            };

            for (int midiNote = 60; midiNote < 72; ++midiNote)
            {
                // Subtracting note 69's cents pins A4 at 442 Hz, whatever the table puts at A.
                const auto frequency = 442.0 * std::exp2 ((centsOf (midiNote) - centsOf (69)) / 1200.0);
                const auto reading = tuning.read (static_cast<float> (frequency), 1.0f);

                EXPECT_EQ (reading.midiNote, midiNote) << c.file << " on " << root;
                // The 0.01-cent tolerance absorbs rounding the frequency to float.
                EXPECT_NEAR (reading.cents, 0.0f, 0.01f) << c.file << " on " << root << ", note " << midiNote;
            }
        }
    }
}

TEST (ScalaScale, OtherSizesStartOnTheRootAndNameTheNearestEqualTemperedNote)
{
    const auto nineteen = loadFixture ("19-tet.scl");
    const auto bohlenPierce = loadFixture ("bohlen-pierce.scl");

    struct Case
    {
        const ScalaScale& scale;
        int root;
        double frequency;
        const char* name;
        float cents;
    };
    // One 19-tone step is 1200/19, about 63.158 cents. Half a step, 31.579 cents, less 0.1 stays
    // on degree 0 and reads +31.479 from C. Plus 0.1 goes to degree 1 and reads 31.679 - 63.158 =
    // -31.479, named C# because 63 cents is nearer C# than D. A 27/25 ratio of about 133 cents is
    // named C#4, and 3/1 above C4, 1901.955 cents, is named G5.
    const Case cases[] = {
        { nineteen, 0, equalTempered (60), "C4", 0.0f },                                     // degree 0 on the root's pitch
        { nineteen, 0, equalTempered (60) * std::exp2 (1.0 / 19.0), "C#4", 0.0f },           // 63 cents: nearer C# than C
        { nineteen, 0, equalTempered (60) * std::exp2 (3.0 / 19.0), "D4", 0.0f },            // 189 cents
        { nineteen, 0, equalTempered (60) * std::exp2 (1.0 / 38.0 - 0.1 / 1200.0), "C4", 31.479f }, // just short of half a step
        { nineteen, 0, equalTempered (60) * std::exp2 (1.0 / 38.0 + 0.1 / 1200.0), "C#4", -31.479f }, // just past it
        { nineteen, 9, 440.0, "A4", 0.0f },
        { bohlenPierce, 0, equalTempered (60) * 3.0, "G5", 0.0f },                         // the period is a tritave, not an octave
        { bohlenPierce, 0, equalTempered (60) * 27.0 / 25.0, "C#4", 0.0f },
    };

    for (const auto& c : cases)
    {
        // The cents are measured from the nearest scale degree, and the name is the equal-tempered
        // note nearest to that degree.
        const auto reading = makeScalaTuning (c.scale, c.root).read (static_cast<float> (c.frequency), 1.0f);
        EXPECT_EQ (reading.noteName, c.name) << c.scale.getDescription() << " at " << c.frequency;
        EXPECT_NEAR (reading.cents, c.cents, 0.01f) << c.scale.getDescription() << " at " << c.frequency;
    }
}

//==============================================================================
TEST (ScalaScale, BadScalesAreRefusedNamingTheFileAndTheLine)
{
    // Lists exactly count cents values, 1.0 up to count.0, all rising, so only the note limit can
    // reject the text.
    const auto tooMany = [] (int count)
    {
        juce::String text = "too many\n" + juce::String (count) + "\n";

        for (int i = 1; i <= count; ++i)
            text << juce::String (i) << ".0\n";

        return text;
    };

    struct Case
    {
        const char* name;
        juce::String text;
        const char* error;
    };
    // Each error starts with the name given to parse, then the faulty line counted from 1 with
    // comment lines included. The 64 KB case is 10 bytes of scale plus 6554 ten-byte comment
    // lines, 65550 bytes in all.
    const Case cases[] = {
        { "fewer pitches than counted", "! x.scl\nshort\n 3\n 100.0\n 200.0\n", "bad.scl, line 3: the scale counts 3 notes but lists only 2" },
        { "more pitches than counted", "more\n2\n100.0\n2/1\n3/1\n", "bad.scl, line 5: the scale counts 2 notes but lists more" },
        { "zero ratio", "zero\n2\n0/1\n2/1\n", "bad.scl, line 3: the ratio 0/1 is not above zero" },
        { "negative ratio", "negative\n2\n-3/2\n2/1\n", "bad.scl, line 3: the ratio -3/2 is not above zero" },
        { "ratio dividing by zero", "divide\n2\n3/0\n2/1\n", "bad.scl, line 3: the ratio 3/0 divides by zero" },
        { "word for a pitch", "word\n2\nfifth\n2/1\n", "bad.scl, line 3: 'fifth' is not a pitch" },
        { "comma for a point", "comma\n2\n701,955\n2/1\n", "bad.scl, line 3: '701,955' is not a pitch" },
        { "ratio with a point", "ratio\n2\n3/2.0\n2/1\n", "bad.scl, line 3: '3/2.0' is not a pitch" },
        { "falling pitch", "falling\n3\n200.0\n150.0\n2/1\n", "bad.scl, line 4: 150 cents is not above the pitch before it (200 cents)" },
        { "repeated pitch", "same\n3\n3/2\n701.955\n2/1\n", "bad.scl, line 4: 701.955 cents is not above the pitch before it (701.955 cents)" },
        { "first pitch at the unison", "unison\n2\n0.0\n2/1\n", "bad.scl, line 3: 0 cents is not above the pitch before it (0 cents)" },
        { "more notes than allowed", tooMany (257), "bad.scl, line 2: 257 notes are more than the 256 a scale may have" },
        { "no notes", "none\n0\n", "bad.scl, line 2: a scale needs at least one note, its period" },
        { "count not a number", "words\ntwelve\n", "bad.scl, line 2: the note count 'twelve' is not a whole number" },
        { "no count", "! only a comment\njust a description\n", "bad.scl: it has no note count" },
        { "control character", "bell\x07\n1\n2/1\n", "bad.scl, line 1: it holds a control character" },
        { "larger than 64 KB", "big\n1\n2/1\n" + juce::String::repeatedString ("! padding\n", 6554), "bad.scl: it is 65550 bytes, more than the 64 KB a scale may have" },
    };

    for (const auto& c : cases)
    {
        // Parsing each bad text into an already loaded 12-note scale shows that a refusal leaves
        // the earlier scale in place.
        auto scale = loadFixture ("ji-12.scl");
        const auto parse = scale.parse (c.text, "bad.scl");

        EXPECT_FALSE (parse.ok) << c.name;
        EXPECT_TRUE (parse.error.startsWith (c.error)) << c.name << ": " << parse.error;
        EXPECT_EQ (scale.getNumNotes(), 12) << c.name << ": a refused text leaves the scale as it was";
        EXPECT_EQ (scale.getDescription(), "5-limit just intonation, 12 notes") << c.name;
    }
}

TEST (ScalaScale, AcceptsWhatThePublishedFormatAllows)
{
    struct Case
    {
        const char* name;
        const char* text;
        int notes;
        double period;
    };
    // The last pitch is the period, so the single 1201.5-cent note gives a period of 1201.5 rather
    // than 1200.
    const Case cases[] = {
        { "blank description", "\n1\n2/1\n", 1, 1200.0 },
        { "whole number for a ratio", "octave\n1\n2\n", 1, 1200.0 },
        { "text after pitches and comments anywhere", "x\n! c\n2 notes\n! c\n3/2 fifth\n2/1\toctave\n\n", 2, 1200.0 },
        { "cents without a fraction", "x\n2\n700.\n1200.\n", 2, 1200.0 },
        { "carriage returns", "x\r\n1\r\n1200.0\r\n", 1, 1200.0 },
        { "blank lines among the pitches", "x\n2\n\n3/2\n\n2/1\n\n", 2, 1200.0 },
        { "stretched octave", "x\n1\n1201.5\n", 1, 1201.5 },
    };

    for (const auto& c : cases)
    {
        ScalaScale scale;
        const auto parse = scale.parse (c.text, "good.scl");
        ASSERT_TRUE (parse.ok) << c.name << ": " << parse.error;
        EXPECT_EQ (scale.getNumNotes(), c.notes) << c.name;
        EXPECT_NEAR (scale.getPeriodCents(), c.period, 1.0e-9) << c.name;
    }
}

TEST (ScalaScale, FilesAreReadAsUtf8OrLatin1AndNeverPastTheirLimit)
{
    // createTempFile only picks an unused name; the directory is created from it here and removed
    // at the end.
    const auto folder = juce::File::createTempFile ("scala");
    ASSERT_TRUE (folder.createDirectory());

    const auto latin1 = folder.getChildFile ("latin1.scl");
    // These bytes are not valid UTF-8, so loadText must read them as Latin-1 and return the same
    // words in UTF-8.
    const char latin1Text[] = "Gamme temp\xe9r\xe9"
                              "e\n1\n2/1\n";
    // Subtracting 1 from sizeof leaves out the array's terminating zero, which would otherwise be
    // refused as a zero byte.
    ASSERT_TRUE (latin1.replaceWithData (latin1Text, sizeof (latin1Text) - 1));

    juce::String error;
    auto text = ScalaScale::loadText (latin1, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_TRUE (text.startsWith (juce::String::fromUTF8 ("Gamme temp\xc3\xa9r\xc3\xa9"
                                                          "e")))
        << text;

    const auto big = folder.getChildFile ("big.scl");
    // maximumBytes plus one, 65537 bytes, is the smallest size refused.
    ASSERT_TRUE (big.replaceWithText (juce::String::repeatedString ("!", ScalaScale::maximumBytes + 1)));
    EXPECT_TRUE (ScalaScale::loadText (big, error).isEmpty());
    EXPECT_EQ (error, "big.scl: it is 65537 bytes, more than the 64 KB a scale may have");

    const auto binary = folder.getChildFile ("binary.scl");
    // Nine bytes, the second of them zero.
    ASSERT_TRUE (binary.replaceWithData ("x\0\n1\n2/1\n", 9));
    EXPECT_TRUE (ScalaScale::loadText (binary, error).isEmpty());
    EXPECT_EQ (error, "binary.scl: it holds a zero byte, so it is not a text file");

    // Each failing call must replace the error with its own message, since the same string is
    // reused across calls.
    EXPECT_TRUE (ScalaScale::loadText (folder.getChildFile ("missing.scl"), error).isEmpty());
    EXPECT_EQ (error, "missing.scl: it cannot be read");

    folder.deleteRecursively();
}
