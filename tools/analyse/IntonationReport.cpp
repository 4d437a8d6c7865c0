/*
 * Groups a take's per-frame tuning readings into note events, then into figures per note and for
 * the whole take. findNoteEvents walks the frames once. It grows each event while frames read its
 * note or a lone blip is bridged, then takes the event's median, interquartile spread and
 * least-squares drift from its figure frames. summarise revisits the same figure frames through
 * forEachFigureFrame, so the summary rests on exactly the frames the events' own figures do. It
 * tallies cents per note in a std::map keyed by MIDI note, which is what puts the notes lowest
 * first. Both are plain functions with no shared state, so they can be called in any order as long
 * as summarise gets the events findNoteEvents made from the same frames.
 */
#include "tools/analyse/IntonationReport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace IntonationReport
{
    // Help text that spells out in words the counts framesAroundBlip (2), framesForTrimming (5)
    // and shortestSummarisedEvent (2) enforce below; the numbers are written into the text, so a
    // change to those constants needs the text changed with it.
    const char* const rules =
        "Notes: consecutive frames that read the same note make one note event. A frame with no\n"
        "reading ends the event, and so does a frame of another note, except a one-frame blip: a\n"
        "single frame of another note with at least two frames of the event's note on each side\n"
        "stays inside the event and is left out of its figures. The first and last frame of an\n"
        "event mostly straddle an attack, a release or the next note, so an event of five frames or\n"
        "more leaves them out of its figures, and an event of one frame is listed but left out of\n"
        "the summary.\n";

    namespace
    {
        // Any index outside the frames reads as no note, so callers can probe neighbours at either
        // edge of the take without their own bounds checks.
        bool readsNote (const std::vector<TuningReading>& frames, int index, int midiNote)
        {
            return index >= 0 && index < static_cast<int> (frames.size())
                && frames[static_cast<size_t> (index)].isValid
                && frames[static_cast<size_t> (index)].midiNote == midiNote;
        }

        // Only called for a frame that does not read the event's note, so a valid frame here is
        // one of another note. Example with framesAroundBlip 2: A A B A A bridges B, while A A B A
        // (too few after) or A A B B A A (the next frame is not A) do not.
        bool isBridgedBlip (const std::vector<TuningReading>& frames, int index, int midiNote)
        {
            // An invalid frame is never bridged, so any gap in the readings always ends the event.
            if (! frames[static_cast<size_t> (index)].isValid)
                return false;

            for (int offset = 1; offset <= framesAroundBlip; ++offset)
                if (! readsNote (frames, index - offset, midiNote) || ! readsNote (frames, index + offset, midiNote))
                    return false;

            return true;
        }

        // Slope of the least-squares line through the points, or zero when the times do not vary.
        float getSlope (const std::vector<double>& times, const std::vector<float>& values)
        {
            // Fewer than two points give no line; two or more points all at the same time are
            // caught by the zero-variance test at the end.
            if (times.size() < 2)
                return 0.0f;

            const auto count = static_cast<double> (times.size());
            const auto meanTime = std::accumulate (times.begin(), times.end(), 0.0) / count;
            const auto meanValue = std::accumulate (values.begin(), values.end(), 0.0) / count;
            auto covariance = 0.0;
            auto variance = 0.0;

            // Sums the products of deviations from both means; e.g. times 0, 1, 2 with cents 0, 2,
            // 4 give a covariance sum of 4 and a variance sum of 2, so a slope of 2 cents per
            // second.
            for (size_t i = 0; i < times.size(); ++i)
            {
                const auto dt = times[i] - meanTime;
                covariance += dt * (static_cast<double> (values[i]) - meanValue);
                variance += dt * dt;
            }

            return variance > 0.0 ? static_cast<float> (covariance / variance) : 0.0f;
        }

        // The value below which the given share of the values lies, interpolating between
        // neighbours; the values need not be sorted. Zero for no values.
        float getQuantile (std::vector<float> values, double share)
        {
            // An empty list gives 0, which is what an event or summary with no figure frames then
            // shows.
            if (values.empty())
                return 0.0f;

            // The values arrive by value, so sorting this copy leaves the caller's vector in its
            // original order.
            std::sort (values.begin(), values.end());

            // Linear interpolation between order statistics; e.g. four sorted values and share 0.5
            // give position 1.5, so the mean of the second and third value. A single value gives
            // position 0 and above clamps to 0, so that value itself.
            const auto position = share * static_cast<double> (values.size() - 1);
            const auto below = static_cast<size_t> (std::floor (position));
            const auto above = std::min (below + 1, values.size() - 1);
            const auto fraction = position - static_cast<double> (below);

            return static_cast<float> (static_cast<double> (values[below]) * (1.0 - fraction) + static_cast<double> (values[above]) * fraction);
        }

        // Calls back with the cents of every frame the event's figures rest on: those that read
        // the event's note, without the ends of a long event.
        template <typename Callback>
        void forEachFigureFrame (const std::vector<TuningReading>& frames, const NoteEvent& event, Callback&& callback)
        {
            // Example: an event of 5 frames starting at frame 10 rests on frames 11 to 13; one of
            // 4 frames keeps all 4. Bridged blips inside the range fail readsNote and are skipped
            // too.
            const auto trim = event.numFrames >= framesForTrimming ? 1 : 0;

            for (int index = event.firstFrame + trim; index < event.firstFrame + event.numFrames - trim; ++index)
                if (readsNote (frames, index, event.midiNote))
                    callback (index, frames[static_cast<size_t> (index)].cents);
        }
    }

    //==============================================================================
    juce::String getNoteName (int midiNote, int transposeSemitones)
    {
        // The shift is applied to the note number before naming, so the MIDI numbers in events and
        // figures stay untransposed.
        return FaceRules::getNoteName (midiNote + transposeSemitones);
    }

    //==============================================================================
    std::vector<NoteEvent> findNoteEvents (const std::vector<TuningReading>& frames, double frameSeconds)
    {
        std::vector<NoteEvent> events;
        const auto numFrames = static_cast<int> (frames.size());
        auto index = 0;

        while (index < numFrames)
        {
            // Invalid frames belong to no event; they only separate events.
            if (! frames[static_cast<size_t> (index)].isValid)
            {
                ++index;
                continue;
            }

            NoteEvent event;
            event.firstFrame = index;
            // The event's note is fixed by its first valid frame, and every later frame is tested
            // against it.
            event.midiNote = frames[static_cast<size_t> (index)].midiNote;

            auto end = index + 1;

            // Extends over frames of the same note and over bridged blips; the first frame that is
            // neither ends the event and is not part of it.
            while (end < numFrames && (readsNote (frames, end, event.midiNote) || isBridgedBlip (frames, end, event.midiNote)))
                ++end;

            // The count spans the bridged blips as well, so the duration below covers them, while
            // the figures leave them out.
            event.numFrames = end - index;
            event.startSeconds = index * frameSeconds;
            event.durationSeconds = event.numFrames * frameSeconds;

            std::vector<double> times;
            std::vector<float> cents;

            forEachFigureFrame (frames, event, [&] (int frame, float value)
                                {
                // Times are frame start times in seconds, so the slope comes out in cents per
                // second.
                times.push_back (frame * frameSeconds);
                cents.push_back (value); });

            // Median and interquartile range both come from the trimmed figure frames, not from
            // every spanned frame.
            event.medianCents = getQuantile (cents, 0.5);
            event.spreadCents = getQuantile (cents, 0.75) - getQuantile (cents, 0.25);
            // The one-second test uses the full event duration, ends and blips included, not just
            // the figure frames.
            event.hasDrift = event.durationSeconds >= shortestDriftSeconds;
            event.driftCentsPerSecond = event.hasDrift ? getSlope (times, cents) : 0.0f;
            event.verdict = getVerdict (event.medianCents);

            events.push_back (event);
            // The next search starts at the frame that broke this event, so a different note
            // begins its own event straight away.
            index = end;
        }

        return events;
    }

    Summary summarise (const std::vector<TuningReading>& frames, const std::vector<NoteEvent>& events)
    {
        // Per note, its figures and the cents they rest on.
        std::map<int, std::pair<NoteFigures, std::vector<float>>> tallies;
        std::vector<float> deviations;
        Summary summary;

        for (const auto& event : events)
        {
            // Single-frame events stay in the event list but add nothing here: no time, no frames,
            // no note entry.
            if (event.numFrames < shortestSummarisedEvent)
                continue;

            // The first event of a note creates its entry through operator[]; later events of that
            // note add to it.
            auto& [figures, cents] = tallies[event.midiNote];
            figures.midiNote = event.midiNote;
            ++figures.numEvents;
            figures.seconds += event.durationSeconds;
            summary.pitchedSeconds += event.durationSeconds;

            // Each figure frame is counted twice: its signed cents in the note's list, for the
            // note's median, and its absolute cents in deviations, whose size is the total number
            // of figure frames used at the end.
            forEachFigureFrame (frames, event, [&cents, &deviations] (int, float value)
                                {
                cents.push_back (value);
                deviations.push_back (std::abs (value)); });
        }

        auto framesInTune = 0;

        for (auto& tally : tallies)
        {
            auto& [figures, cents] = tally.second;
            // In-tune is judged frame by frame with getVerdict, not from the events' medians, so a
            // note can have an off median and still a large in-tune share.
            const auto inTune = std::count_if (cents.begin(), cents.end(), [] (float value)
                                               { return getVerdict (value) == Verdict::inTune; });

            framesInTune += static_cast<int> (inTune);
            figures.medianCents = getQuantile (cents, 0.5);
            figures.inTuneShare = cents.empty() ? 0.0 : static_cast<double> (inTune) / static_cast<double> (cents.size());
            summary.notes.push_back (figures);
        }

        // Frames in tune over all figure frames of all notes; e.g. 30 in tune out of 40 gives
        // 0.75. With no summarised events it is 0, not a division by zero.
        summary.inTuneShare = deviations.empty() ? 0.0 : static_cast<double> (framesInTune) / static_cast<double> (deviations.size());
        summary.medianAbsoluteCents = getQuantile (deviations, 0.5);

        // The sort works on a copy, so summary.notes keeps its lowest-first order.
        auto byDistance = summary.notes;
        // Stable sort on the absolute median. Example: medians +8, -12, +3, -8 give -12 first,
        // then the +8 and -8 notes in their lowest-first order, since ties keep that order.
        std::stable_sort (byDistance.begin(), byDistance.end(), [] (const NoteFigures& a, const NoteFigures& b)
                          { return std::abs (a.medianCents) > std::abs (b.medianCents); });

        // At most three notes; fewer when the take has fewer summarised notes.
        for (size_t i = 0; i < std::min<size_t> (3, byDistance.size()); ++i)
            summary.furthestOff.push_back (byDistance[i].midiNote);

        return summary;
    }
}
