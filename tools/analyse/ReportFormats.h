#pragma once

#include "tools/analyse/IntonationReport.h"
#include "tools/analyse/OfflineAnalyser.h"

#include <functional>
#include <string>
#include <vector>

//==============================================================================
/** Everything the analyser says about one file: its frames and what they add up to. */
struct TakeReport
{
    juce::String fileName;            // as the user gave it
    float referenceHz = 440.0f;
    int transposeSemitones = 0;
    juce::String tuning;              // what the readings were against besides equal temperament, or empty
    double frameSeconds = 0.0;
    std::vector<OfflineAnalyser::FrameReading> frames;
    std::vector<IntonationReport::NoteEvent> events;
    IntonationReport::Summary summary;

    /** Finds the events and the summary from the frames. */
    void analyseFrames();

    /** The note's written name, after any transposition. */
    juce::String getNoteName (int midiNote) const { return IntonationReport::getNoteName (midiNote, transposeSemitones); }

    /** The take's length as far as its frames cover it. */
    double getSeconds() const noexcept { return static_cast<double> (frames.size()) * frameSeconds; }
};

//==============================================================================
/**
    The report's formats. Each record (the take, a frame, a note event, a note's figures, the
    overall summary) has one table of columns, naming each field, saying how it is written and
    where it is read from; text, CSV, JSON and the help's column lists all come from them.
*/
namespace ReportFormats
{
    enum class Format
    {
        text,
        csv,
        json
    };

    /** What a report holds: every frame, the note events (and, in text and JSON, the summary),
        or the summary alone.
    */
    enum class Content
    {
        frames,
        notes,
        summary
    };

    /** The text around the reports of a run: before the first one printed, between two, and
        after the last (given whether any was printed).
    */
    struct Framing
    {
        std::string opening, separator, closing, closingWhenEmpty;
    };

    Framing getFraming (Format format, Content content, bool severalFiles);

    /** The columns and what they mean, for the help. */
    std::string describeColumns();

    /** The frame line's column names, as text frames are written: "frame start_seconds ...". */
    std::string getFrameLineHeading();

    //==============================================================================
    /**
        Writes one take's report as it is made: each frame goes to the sink as soon as it is
        added (in batches of whole lines), so that nothing grows with the take but what the
        events and summary need.
    */
    class Writer final
    {
    public:
        using Sink = std::function<void (const std::string& text)>;

        /** The report gives the file's details as the frames arrive. Of several files, each
            one's text frames are headed "==> FILE <==".
        */
        Writer (const TakeReport& report, Format format, Content content, bool severalFiles, Sink sink);

        /** Writes the frame if the report holds frames. */
        void addFrame (const OfflineAnalyser::FrameReading& frame);

        /** Writes the rest of the report, whose events and summary have been found. */
        void finish();

        /** Ends a report cut short by a failure: the frames written stay, and a JSON object is
            closed. A report with nothing written stays empty.
        */
        void stop();

    private:
        void start();
        std::string endFrameList() const;
        void send (const std::string& end);

        const TakeReport& report;
        const Format format;
        const Content content;
        const bool headed;
        const Sink sink;
        std::string pending;
        bool started = false;
        int numFramesWritten = 0;
    };

    //==============================================================================
    /** A whole report as one text (frames in text, notes, summary, CSV or JSON as a run would
        print it for a single file).
    */
    std::string format (const TakeReport& report, Format format, Content content);
}
