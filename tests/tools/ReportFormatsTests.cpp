/*
 * Tests how ReportFormats::format renders one fixed synthetic take as JSON and as CSV. makeTake
 * builds the take through SyntheticTake, so every test compares the output with a TakeReport whose
 * frames, events and summary are already known. The JSON test parses the text back with juce::JSON
 * and checks each field against the report, including nulls where a value is missing. The other
 * tests check which sections each Content choice leaves out, and that each CSV row keeps the
 * header's number of fields when the file name holds a comma and quotes.
 */
#include "tools/SyntheticTake.h"

#include <gtest/gtest.h>

namespace
{
    using ReportFormats::Content;
    using ReportFormats::Format;

    // Lays out 24 frames: 2 rests, 12 frames of MIDI 69 held at +4.5 cents, 1 rest, 8 frames of
    // MIDI 60 rising from -10 to -6.5 cents by 0.5 per frame, and 1 rest. The file name holds a
    // comma and quotes so that the CSV quoting gets exercised.
    TakeReport makeTake()
    {
        SyntheticTake take;
        take.rest (2).note (69, 12, 4.5f).rest (1).note (60, 8, -10.0f, 0.5f).rest (1);

        auto report = take.makeReport ("takes/scale, \"slow\".wav");
        // A reference other than 440 and a transposition of 2 make both fields show up in the
        // output, so a writer that drops them fails the test.
        report.referenceHz = 442.0f;
        report.transposeSemitones = 2;
        return report;
    }

    // Everything the JSON says must read back as the report it came from, nulls included.
    TEST (ReportFormats, JsonReadsBackAsTheReport)
    {
        const auto report = makeTake();
        const auto text = ReportFormats::format (report, Format::json, Content::frames);

        juce::var parsed;
        // The raw text is streamed on failure, so a malformed document can be read in the test
        // log.
        ASSERT_TRUE (juce::JSON::parse (juce::String (text), parsed).wasOk()) << text;

        EXPECT_EQ (parsed["file"].toString(), report.fileName);
        EXPECT_DOUBLE_EQ (static_cast<double> (parsed["reference_hz"]), 442.0);
        EXPECT_EQ (static_cast<int> (parsed["transpose"]), 2);
        // Times are compared with a tolerance rather than for equality, because the writer only
        // has to keep them to within 1e-6 s.
        EXPECT_NEAR (static_cast<double> (parsed["frame_seconds"]), report.frameSeconds, 1.0e-6);

        const auto* frames = parsed["frames"].getArray();
        ASSERT_NE (frames, nullptr);
        ASSERT_EQ (static_cast<size_t> (frames->size()), report.frames.size());

        for (size_t i = 0; i < report.frames.size(); ++i)
        {
            const auto& frame = frames->getReference (static_cast<int> (i));
            const auto& reading = report.frames[i].reading;
            SCOPED_TRACE ("frame " + std::to_string (i));

            // Frames are numbered from zero in the order they appear in the report.
            EXPECT_EQ (static_cast<int> (frame["frame"]), static_cast<int> (i));
            EXPECT_NEAR (static_cast<double> (frame["start_seconds"]), report.frames[i].startSeconds, 1.0e-6);
            EXPECT_NEAR (static_cast<double> (frame["frequency_hz"]), static_cast<double> (reading.frequencyHz), 1.0e-4);

            if (reading.isValid)
            {
                EXPECT_EQ (static_cast<int> (frame["midi_note"]), reading.midiNote);
                EXPECT_NEAR (static_cast<double> (frame["cents"]), static_cast<double> (reading.cents), 0.005);
                // Frame names are built through the static getNoteName with the transposition of 2
                // passed in, whereas events and notes below use the report's own getNoteName.
                EXPECT_EQ (frame["note"].toString(), IntonationReport::getNoteName (reading.midiNote, 2));
            }
            else
            {
                // The rest frames have no valid reading, so these three keys must be JSON null,
                // which juce::var reads back as void.
                EXPECT_TRUE (frame["midi_note"].isVoid() && frame["cents"].isVoid() && frame["note"].isVoid());
            }
        }

        const auto* events = parsed["events"].getArray();
        ASSERT_NE (events, nullptr);
        ASSERT_EQ (static_cast<size_t> (events->size()), report.events.size());

        for (size_t i = 0; i < report.events.size(); ++i)
        {
            const auto& event = events->getReference (static_cast<int> (i));
            const auto& expected = report.events[i];
            EXPECT_NEAR (static_cast<double> (event["start_seconds"]), expected.startSeconds, 1.0e-6);
            EXPECT_NEAR (static_cast<double> (event["duration_seconds"]), expected.durationSeconds, 1.0e-6);
            EXPECT_EQ (static_cast<int> (event["frames"]), expected.numFrames);
            EXPECT_EQ (static_cast<int> (event["midi_note"]), expected.midiNote);
            EXPECT_EQ (event["note"].toString(), report.getNoteName (expected.midiNote));
            EXPECT_NEAR (static_cast<double> (event["median_cents"]), static_cast<double> (expected.medianCents), 0.005);
            EXPECT_NEAR (static_cast<double> (event["spread_cents"]), static_cast<double> (expected.spreadCents), 0.005);

            // When an event has no drift, the JSON must hold null rather than a zero, so the test
            // checks void here.
            if (expected.hasDrift)
                EXPECT_NEAR (static_cast<double> (event["drift_cents_per_second"]), static_cast<double> (expected.driftCentsPerSecond), 0.005);
            else
                EXPECT_TRUE (event["drift_cents_per_second"].isVoid());

            EXPECT_EQ (event["verdict"].toString(), IntonationReport::getVerdictText (expected.verdict));
        }

        const auto& summary = parsed["summary"];
        EXPECT_NEAR (static_cast<double> (summary["pitched_seconds"]), report.summary.pitchedSeconds, 1.0e-6);
        EXPECT_NEAR (static_cast<double> (summary["in_tune_share"]), report.summary.inTuneShare, 1.0e-4);
        EXPECT_NEAR (static_cast<double> (summary["median_absolute_cents"]), static_cast<double> (report.summary.medianAbsoluteCents), 0.005);

        // Written names: A4 reads B4 and C4 reads D4 for a B-flat instrument.
        const auto* furthest = summary["furthest_off"].getArray();
        ASSERT_NE (furthest, nullptr);
        // Both notes are expected here. The C4 frames sit between -10 and -6.5 cents, further from
        // zero than A4's steady +4.5, and the test expects C4 first.
        ASSERT_EQ (furthest->size(), 2);
        EXPECT_EQ (furthest->getReference (0).toString(), "D4");
        EXPECT_EQ (furthest->getReference (1).toString(), "B4");

        const auto* notes = summary["notes"].getArray();
        ASSERT_NE (notes, nullptr);
        ASSERT_EQ (static_cast<size_t> (notes->size()), report.summary.notes.size());

        for (size_t i = 0; i < report.summary.notes.size(); ++i)
        {
            const auto& note = notes->getReference (static_cast<int> (i));
            const auto& expected = report.summary.notes[i];
            EXPECT_EQ (note["note"].toString(), report.getNoteName (expected.midiNote));
            EXPECT_EQ (static_cast<int> (note["midi_note"]), expected.midiNote);
            EXPECT_EQ (static_cast<int> (note["events"]), expected.numEvents);
            EXPECT_NEAR (static_cast<double> (note["seconds"]), expected.seconds, 1.0e-6);
            EXPECT_NEAR (static_cast<double> (note["median_cents"]), static_cast<double> (expected.medianCents), 0.005);
            EXPECT_NEAR (static_cast<double> (note["in_tune_share"]), expected.inTuneShare, 1.0e-4);
        }
    }

    TEST (ReportFormats, JsonWithoutFramesHasNoFrameList)
    {
        // With Content::notes the frame list is left out, but the events are still written.
        const auto notes = juce::JSON::parse (juce::String (ReportFormats::format (makeTake(), Format::json, Content::notes)));
        EXPECT_FALSE (notes.hasProperty ("frames"));
        EXPECT_TRUE (notes["events"].isArray());

        // With Content::summary both frames and events are left out, and only the summary with its
        // per-note list remains.
        const auto summary = juce::JSON::parse (juce::String (ReportFormats::format (makeTake(), Format::json, Content::summary)));
        EXPECT_FALSE (summary.hasProperty ("frames") || summary.hasProperty ("events"));
        EXPECT_TRUE (summary["summary"]["notes"].isArray());
    }

    // Each output is one table: a file name with a comma and quotes must stay one field, and every
    // row has as many fields as the header.
    TEST (ReportFormats, CsvIsOneTableThatKeepsItsColumns)
    {
        // Each Content choice gives a table of its own, and all three must keep the same column
        // discipline.
        for (const auto content : { Content::frames, Content::notes, Content::summary })
        {
            const auto csv = ReportFormats::format (makeTake(), Format::csv, content);
            // trimEnd drops the final newline, so fromLines does not produce an empty last row
            // that would fail the column count.
            const auto rows = juce::StringArray::fromLines (juce::String (csv).trimEnd());
            // The header is split with no quote characters, because column names hold no commas.
            const auto columns = juce::StringArray::fromTokens (rows[0], ",", "").size();
            SCOPED_TRACE (csv);

            EXPECT_TRUE (rows[0].startsWith ("file,")) << rows[0];
            EXPECT_GT (rows.size(), 1);

            for (int i = 1; i < rows.size(); ++i)
            {
                // In CSV a quote inside a quoted field is written twice, so the name must arrive
                // as one quoted field with doubled inner quotes.
                EXPECT_TRUE (rows[i].startsWith ("\"takes/scale, \"\"slow\"\".wav\",")) << rows[i];
                // Passing '"' as the quote character keeps the comma inside the quoted file name
                // within one token. A row that splits the name would show one column too many.
                EXPECT_EQ (juce::StringArray::fromTokens (rows[i], ",", "\"").size(), columns) << rows[i];
            }
        }
    }
}
