#pragma once

#include "tools/analyse/IntonationReport.h"
#include "tools/analyse/OfflineAnalyser.h"

#include <vector>

//==============================================================================
/** Everything the analyser says about one file: its frames and what they add up to. */
struct TakeReport
{
    juce::String fileName;            // as the user gave it
    float referenceHz = 440.0f;
    int transposeSemitones = 0;
    double frameSeconds = 0.0;
    std::vector<OfflineAnalyser::FrameReading> frames;
    std::vector<IntonationReport::NoteEvent> events;
    IntonationReport::Summary summary;

    /** Finds the events and the summary from the frames. */
    void analyseFrames();

    /** The note's written name, after any transposition. */
    juce::String getNoteName (int midiNote) const;

    /** The take's length as far as its frames cover it. */
    double getSeconds() const noexcept { return static_cast<double> (frames.size()) * frameSeconds; }
};

/** The report formats; each returns whole lines, ending in a newline. */
namespace ReportFormats
{
    /** The classic output: one line per frame. */
    juce::String formatFrameLines (const TakeReport& report);

    /** Note events and the summary as aligned text. */
    juce::String formatNotesText (const TakeReport& report);

    /** Comma-separated tables (frames, events, per-note figures, overall), each with a header row
        and a first column naming the file, separated by blank lines.
    */
    juce::String formatCsv (const TakeReport& report, bool includeFrames);

    /** The report as a JSON object. */
    juce::var toJson (const TakeReport& report, bool includeFrames);
}
