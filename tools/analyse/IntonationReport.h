#pragma once

#include "plugin/FaceRules.h"
#include "plugin/TuningReading.h"

#include <vector>

//==============================================================================
/**
    Turns the analyser's frame readings into what a player reads after a take: note events,
    figures per note and an overall summary, by the rules below. Plain functions on plain values,
    so that a take can be made up in a test as a vector of readings.
*/
namespace IntonationReport
{
    /** How frames make note events and which frames their figures rest on, as the help says. */
    extern const char* const rules;

    /** Frames of the event's note needed on each side of a blip for the blip to be bridged. */
    constexpr int framesAroundBlip = 2;

    /** Events of at least this many frames leave their first and last frame out of the figures. */
    constexpr int framesForTrimming = 5;

    /** Shorter events are left out of the summary. */
    constexpr int shortestSummarisedEvent = 2;

    /** Shorter events give no drift: over a few frames, vibrato and the attack outweigh it. */
    constexpr double shortestDriftSeconds = 1.0;

    using FaceRules::Verdict;

    struct NoteEvent
    {
        int firstFrame = 0;
        int numFrames = 0;            // frames spanned, bridged blips included
        double startSeconds = 0.0;
        double durationSeconds = 0.0;
        int midiNote = 0;
        float medianCents = 0.0f;
        float spreadCents = 0.0f;     // interquartile range
        bool hasDrift = false;        // long enough for a drift to be measured
        float driftCentsPerSecond = 0.0f;
        Verdict verdict = Verdict::inTune;
    };

    struct NoteFigures
    {
        int midiNote = 0;
        int numEvents = 0;
        double seconds = 0.0;         // the events' total duration
        float medianCents = 0.0f;
        double inTuneShare = 0.0;     // of the events' figure frames, the share within the in-tune rule
    };

    struct Summary
    {
        std::vector<NoteFigures> notes;  // lowest note first
        double pitchedSeconds = 0.0;  // the summarised events' total duration
        double inTuneShare = 0.0;
        float medianAbsoluteCents = 0.0f;
        std::vector<int> furthestOff;    // up to three MIDI notes, furthest from in tune first
    };

    /** Groups frames into note events. Frame i starts at i * frameSeconds. */
    std::vector<NoteEvent> findNoteEvents (const std::vector<TuningReading>& frames, double frameSeconds);

    /** Figures per note and overall, from the same frames as each event's own figures. */
    Summary summarise (const std::vector<TuningReading>& frames, const std::vector<NoteEvent>& events);

    using FaceRules::getVerdict;
    using FaceRules::getVerdictText;

    /** A note's name with its octave, sharps only ("A4", "C#3"), shifted by whole semitones for
        a transposing instrument.
    */
    juce::String getNoteName (int midiNote, int transposeSemitones);
}
