/*
 * Tests how IntonationReport turns frame readings into note events, sums events up per note and
 * over the whole take, and names notes for transposing instruments. Readings come from
 * SyntheticTake, whose readings vector gains one entry per frame in order, so the index of an
 * event's first reading is its firstFrame. findNoteEvents groups the readings and works out each
 * event's median, spread, drift and verdict. summarise takes those same readings and events, and
 * the expected values are counted in frames and scaled by frameSeconds.
 */
#include "tools/SyntheticTake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
    using namespace IntonationReport;

    constexpr auto frameSeconds = SyntheticTake::frameSeconds;

    //==============================================================================
    // Each letter is a frame of a note, a dot a frame with no reading; every event expected is
    // its note's letter, first frame and length. The blip rule is the only way a frame of
    // another note can sit inside an event.
    struct GroupingCase
    {
        // Names the case in failure messages.
        const char* name;
        // One character per frame, using letters A, B and C or a dot.
        const char* frames;
        // Each expected event as letter, first frame and length in frames.
        std::vector<std::tuple<char, int, int>> events;
    };

    // Every frame is one reading at 0 cents, with A, B and C mapped to MIDI notes 69, 71 and 72;
    // any other letter makes map::at throw.
    std::vector<TuningReading> readingsFromPattern (const char* pattern)
    {
        static const std::map<char, int> notes { { 'A', 69 }, { 'B', 71 }, { 'C', 72 } };
        SyntheticTake take;

        for (auto* c = pattern; *c != 0; ++c)
        {
            if (*c == '.')
                take.rest (1);
            else
                take.note (notes.at (*c), 1, 0.0f);
        }

        return take.readings;
    }

    TEST (NoteEvents, GroupFramesByNoteAndBridgeOnlyLoneBlipsInsideHeldNotes)
    {
        // Taken together, these cases pin down the blip rule: a single frame of another note is
        // bridged only when at least two frames of the same held note lie on each side of it, as
        // in "AABAA" against "ABAAA". Two frames of another note, a different note after the blip,
        // or a trill all produce separate events.
        const GroupingCase cases[] = {
            { "one held note", "AAAAAA", { { 'A', 0, 6 } } },
            { "silence around a note", "..AAA..", { { 'A', 2, 3 } } },
            { "a change of note ends the event", "AAAABBBB", { { 'A', 0, 4 }, { 'B', 4, 4 } } },
            { "a frame with no reading ends the event", "AAA.AAA", { { 'A', 0, 3 }, { 'A', 4, 3 } } },
            { "a one-frame blip inside a held note is bridged", "AAAABAAAA", { { 'A', 0, 9 } } },
            { "blips at the shortest distance from both ends", "AABAA", { { 'A', 0, 5 } } },
            { "two blips, each with room around it", "AABAACAA", { { 'A', 0, 8 } } },
            { "one frame before the blip is too few", "ABAAA", { { 'A', 0, 1 }, { 'B', 1, 1 }, { 'A', 2, 3 } } },
            { "one frame after the blip is too few", "AAABA", { { 'A', 0, 3 }, { 'B', 3, 1 }, { 'A', 4, 1 } } },
            { "two frames of another note are a note", "AAABBAAA", { { 'A', 0, 3 }, { 'B', 3, 2 }, { 'A', 5, 3 } } },
            { "a blip into the next note is a new note", "AAABCCC", { { 'A', 0, 3 }, { 'B', 3, 1 }, { 'C', 4, 3 } } },
            { "a trill is not one note", "ABABAB", { { 'A', 0, 1 }, { 'B', 1, 1 }, { 'A', 2, 1 }, { 'B', 3, 1 }, { 'A', 4, 1 }, { 'B', 5, 1 } } },
            { "no readings at all", "....", {} },
        };

        // at throws if an event's note is not one of the three letters, which fails the test.
        static const std::map<int, char> letters { { 69, 'A' }, { 71, 'B' }, { 72, 'C' } };

        for (const auto& c : cases)
        {
            const auto events = findNoteEvents (readingsFromPattern (c.frames), frameSeconds);
            std::vector<std::tuple<char, int, int>> found;

            for (const auto& event : events)
                found.emplace_back (letters.at (event.midiNote), event.firstFrame, event.numFrames);

            EXPECT_EQ (found, c.events) << c.name << ": " << c.frames;
        }
    }

    //==============================================================================
    // A C major scale, each note held for twelve frames and played off by a known amount with a
    // small symmetric wobble, next to each other or after a rest.
    TEST (NoteEvents, ScaleOfDetunedNotesGivesEachNoteItsMedianAndVerdict)
    {
        struct ScaleNote
        {
            int midiNote;
            float detune;
            int restBefore;
            Verdict verdict;
        };

        // Verdicts come from the median, and the limit is inclusive: ±3.0 cents counts as in tune,
        // while ±3.2 is sharp or flat.
        const ScaleNote scale[] = {
            { 60, -12.0f, 0, Verdict::flat },
            { 62, 7.25f, 0, Verdict::sharp },
            { 64, -2.5f, 1, Verdict::inTune },
            { 65, 3.0f, 0, Verdict::inTune },    // the face's rule includes its limit
            { 67, 3.2f, 0, Verdict::sharp },
            { 69, -3.0f, 2, Verdict::inTune },
            { 71, -3.2f, 0, Verdict::flat },
            { 72, 0.0f, 0, Verdict::inTune },
        };

        constexpr int framesPerNote = 12;
        SyntheticTake take;
        std::vector<int> firstFrames;

        for (const auto& note : scale)
        {
            take.rest (note.restBefore);
            // The number of readings so far is the index of the note's first frame.
            firstFrames.push_back (static_cast<int> (take.readings.size()));

            // Each frame alternates between detune + 0.4 and detune - 0.4, so half the frames sit
            // at each value, the median is the detune itself, and the expected spread is 0.8.
            for (int i = 0; i < framesPerNote; ++i)
                take.note (note.midiNote, 1, note.detune + (i % 2 == 0 ? 0.4f : -0.4f));
        }

        const auto events = findNoteEvents (take.readings, frameSeconds);
        // Rests and changes of note between neighbours split the scale into exactly one event per
        // note.
        ASSERT_EQ (events.size(), std::size (scale));

        for (size_t i = 0; i < events.size(); ++i)
        {
            const auto& event = events[i];
            const auto& note = scale[i];
            SCOPED_TRACE ("note " + std::to_string (note.midiNote));

            EXPECT_EQ (event.midiNote, note.midiNote);
            EXPECT_EQ (event.firstFrame, firstFrames[i]);
            EXPECT_EQ (event.numFrames, framesPerNote);
            EXPECT_NEAR (event.startSeconds, firstFrames[i] * frameSeconds, 1.0e-9);
            EXPECT_NEAR (event.durationSeconds, framesPerNote * frameSeconds, 1.0e-9);
            EXPECT_NEAR (event.medianCents, note.detune, 0.05f);
            EXPECT_NEAR (event.spreadCents, 0.8f, 0.01f);
            // The alternating wobble leaves no steady slope, so anything under 1 cent per second
            // is accepted.
            EXPECT_NEAR (event.driftCentsPerSecond, 0.0f, 1.0f);
            EXPECT_EQ (event.verdict, note.verdict);
        }
    }

    TEST (NoteEvents, LinearlyDriftingNoteGivesItsSlope)
    {
        struct DriftCase
        {
            float startCents;
            float centsPerFrame;
        };

        for (const auto& c : { DriftCase { -20.0f, 1.0f }, DriftCase { 15.0f, -0.75f }, DriftCase { -1.0f, 0.05f } })
        {
            SyntheticTake take;
            // 40 frames start at startCents and change by centsPerFrame each frame, with rests
            // around them so the note stands alone as one event.
            take.rest (3).note (64, 40, c.startCents, c.centsPerFrame).rest (3);

            const auto events = findNoteEvents (take.readings, frameSeconds);
            ASSERT_EQ (events.size(), 1u);

            // A slope given per frame is converted to per second: 1 cent per frame becomes 1 /
            // frameSeconds cents per second.
            const auto expected = static_cast<double> (c.centsPerFrame) / frameSeconds;
            EXPECT_NEAR (events[0].driftCentsPerSecond, expected, std::abs (expected) * 0.1) << c.centsPerFrame << " cents per frame";
            // The median of a straight line lies halfway through it, at frame 19.5 of 0 to 39:
            // with -20 and +1 per frame that is -0.5 cents.
            EXPECT_NEAR (events[0].medianCents, c.startCents + 19.5f * c.centsPerFrame, 0.05f);
        }
    }

    // Under a second, an attack and a little vibrato would pass for a steep drift.
    TEST (NoteEvents, ShortNoteGivesNoDrift)
    {
        // The two lengths check both outcomes of the one-second rule as it applies at this frame
        // length.
        for (const auto numFrames : { 11, 12 })
        {
            SyntheticTake take;
            take.note (64, numFrames, -10.0f, 2.0f);

            const auto events = findNoteEvents (take.readings, frameSeconds);
            ASSERT_EQ (events.size(), 1u);
            const auto longEnough = numFrames * frameSeconds >= 1.0;
            EXPECT_EQ (events[0].hasDrift, longEnough) << numFrames << " frames";
            // When the note is too short, the drift is reported as 0; otherwise it is the 2 cents
            // per frame slope expressed per second.
            EXPECT_NEAR (events[0].driftCentsPerSecond, longEnough ? 2.0 / frameSeconds : 0.0, 0.01) << numFrames << " frames";
        }
    }

    // The blip's own cents, far off, must not pull the held note's figures.
    TEST (NoteEvents, BridgedBlipIsLeftOutOfTheFigures)
    {
        SyntheticTake take;
        // The one frame of note 70 has two or more frames of 69 on each side, so it is bridged:
        // the event counts 17 frames, but its figures use only the sixteen frames at +1.
        take.note (69, 8, 1.0f).note (70, 1, -45.0f).note (69, 8, 1.0f);

        const auto events = findNoteEvents (take.readings, frameSeconds);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].numFrames, 17);
        EXPECT_NEAR (events[0].medianCents, 1.0f, 0.05f);
        EXPECT_NEAR (events[0].spreadCents, 0.0f, 0.01f);
        EXPECT_NEAR (events[0].driftCentsPerSecond, 0.0f, 0.01f);
    }

    // The seams of a held note read whatever the attack or the next note made of them.
    TEST (NoteEvents, EndsOfALongEventAreLeftOutOfItsFigures)
    {
        SyntheticTake take;
        // Both seams count towards the 14 frames, which last long enough to have drift. Left in,
        // their -40 to +45 would give a steep slope and pull the median.
        take.note (69, 1, -40.0f).note (69, 12, 2.0f).note (69, 1, 45.0f);

        const auto events = findNoteEvents (take.readings, frameSeconds);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].numFrames, 14);
        EXPECT_TRUE (events[0].hasDrift);
        EXPECT_NEAR (events[0].medianCents, 2.0f, 0.05f);
        EXPECT_NEAR (events[0].driftCentsPerSecond, 0.0f, 0.01f);
        EXPECT_EQ (events[0].verdict, Verdict::inTune);
    }

    //==============================================================================
    TEST (Summary, FiguresPerNoteAndOverall)
    {
        SyntheticTake take;
        take.note (69, 10, 2.0f)              // A4, in tune
            .rest (1)
            .note (71, 1, -30.0f)             // a seam: listed, not summarised
            .note (72, 10, 12.0f)             // C5, sharp
            .rest (1)
            .note (69, 6, 5.0f)               // A4 again, sharp: 4 figure frames
            .note (67, 12, -6.0f)             // G4, flat
            .note (64, 12, 0.5f);             // E4, in tune

        const auto readings = take.readings;
        const auto events = findNoteEvents (readings, frameSeconds);
        // A4 twice, B4, C5, G4 and E4: the rests and changes of note give six events.
        ASSERT_EQ (events.size(), 6u);

        const auto summary = summarise (readings, events);
        // The one-frame B4 event does not appear, and A4's two events are combined, leaving four
        // notes in ascending MIDI order.
        ASSERT_EQ (summary.notes.size(), 4u);

        struct Expected
        {
            int midiNote;
            int numEvents;
            int numFrames;
            float medianCents;
            double inTuneShare;
        };

        // A4's figure frames: 8 at +2 and 4 at +5.
        const Expected expected[] = {
            { 64, 1, 12, 0.5f, 1.0 },
            { 67, 1, 12, -6.0f, 0.0 },
            { 69, 2, 16, 2.0f, 8.0 / 12.0 },
            { 72, 1, 10, 12.0f, 0.0 },
        };

        for (size_t i = 0; i < summary.notes.size(); ++i)
        {
            const auto& figures = summary.notes[i];
            SCOPED_TRACE ("note " + std::to_string (expected[i].midiNote));
            EXPECT_EQ (figures.midiNote, expected[i].midiNote);
            EXPECT_EQ (figures.numEvents, expected[i].numEvents);
            // Per-note seconds count whole events, so A4's 10 + 6 frames give 16 and not its 12
            // figure frames.
            EXPECT_NEAR (figures.seconds, expected[i].numFrames * frameSeconds, 1.0e-9);
            EXPECT_NEAR (figures.medianCents, expected[i].medianCents, 0.05f);
            EXPECT_NEAR (figures.inTuneShare, expected[i].inTuneShare, 1.0e-9);
        }

        // Figure frames: A4 8 + 4, C5 8, G4 10, E4 10; in tune: A4's 8 and E4's 10.
        EXPECT_NEAR (summary.pitchedSeconds, 50 * frameSeconds, 1.0e-9);
        EXPECT_NEAR (summary.inTuneShare, 18.0 / 40.0, 1.0e-9);
        // Sorted, the 40 absolute values are ten at 0.5, eight at 2, four at 5, ten at 6 and eight
        // at 12, so frames 20 and 21 both read 5.
        EXPECT_NEAR (summary.medianAbsoluteCents, 5.0f, 0.05f);
        // Ordered by how far each median is from zero (12, 6 and 2 cents); E4, at 0.5, is not
        // among them.
        EXPECT_EQ (summary.furthestOff, (std::vector<int> { 72, 67, 69 }));
    }

    TEST (Summary, EmptyTakeHasNoFigures)
    {
        SyntheticTake take;
        take.rest (5);

        // Rests alone give no events, and summarising those must give zeros instead of dividing by
        // zero.
        const auto summary = summarise (take.readings, findNoteEvents (take.readings, frameSeconds));
        EXPECT_TRUE (summary.notes.empty());
        EXPECT_TRUE (summary.furthestOff.empty());
        EXPECT_EQ (summary.pitchedSeconds, 0.0);
        EXPECT_EQ (summary.inTuneShare, 0.0);
    }

    //==============================================================================
    TEST (NoteNames, TransposeShiftsTheWrittenName)
    {
        struct NameCase
        {
            int midiNote;
            int transpose;
            const char* name;
        };

        // The name is that of midiNote + transpose, with 60 as C4 and sharps for black keys: 58 +
        // 2 gives C4, and 2 - 5 = -3 gives A-2.
        const NameCase cases[] = {
            { 69, 0, "A4" },
            { 61, 0, "C#4" },
            { 0, 0, "C-1" },
            { 58, 2, "C4" },     // a B-flat clarinet's written C sounds concert B-flat
            { 65, 7, "C5" },     // an F horn's
            { 63, 9, "C5" },     // an E-flat alto saxophone's
            { 71, 2, "C#5" },
            { 60, -1, "B3" },
            { 2, -5, "A-2" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (getNoteName (c.midiNote, c.transpose), c.name) << c.midiNote << " transposed " << c.transpose;
    }
}
