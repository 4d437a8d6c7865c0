#include "tools/analyse/ReportFormats.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace
{
    using namespace IntonationReport;

    // printf's formatting, in the C locale the tool never leaves, so columns line up exactly.
    [[gnu::format (printf, 1, 2)]] juce::String printed (const char* format, ...)
    {
        char buffer[512];
        va_list arguments;
        va_start (arguments, format);
        std::vsnprintf (buffer, sizeof (buffer), format, arguments);
        va_end (arguments);
        return juce::String (juce::CharPointer_UTF8 (buffer));
    }

    // Rounds for the machine-readable formats, so that a reading's float noise is not dressed up
    // as precision.
    double rounded (double value, int decimals)
    {
        const auto scale = std::pow (10.0, decimals);
        return std::round (value * scale) / scale + 0.0; // adding zero turns -0 into 0
    }

    juce::String signedCents (float cents)
    {
        // Tiny deviations read as a plain 0.0, without a sign, as on the face.
        const auto shown = std::abs (cents) < 0.05f ? 0.0 : static_cast<double> (cents);
        return printed ("%+.1f", shown).replace ("+0.0", "0.0");
    }

    juce::String percent (double share)
    {
        return juce::String (juce::roundToInt (share * 100.0)) + "%";
    }

    juce::String csvField (const juce::String& text)
    {
        if (! text.containsAnyOf (",\"\r\n"))
            return text;

        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }

    juce::String joinNoteNames (const TakeReport& report, const std::vector<int>& midiNotes, const juce::String& separator)
    {
        juce::StringArray names;

        for (const auto note : midiNotes)
            names.add (report.getNoteName (note));

        return names.joinIntoString (separator);
    }

    const NoteFigures* findFigures (const Summary& summary, int midiNote)
    {
        for (const auto& figures : summary.notes)
            if (figures.midiNote == midiNote)
                return &figures;

        return nullptr;
    }

    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());

        for (const auto& [name, value] : properties)
            object->setProperty (name, value);

        return juce::var (object.get());
    }
}

//==============================================================================
void TakeReport::analyseFrames()
{
    std::vector<TuningReading> readings;
    readings.reserve (frames.size());

    for (const auto& frame : frames)
        readings.push_back (frame.reading);

    events = findNoteEvents (readings, frameSeconds);
    summary = summarise (readings, events);
}

juce::String TakeReport::getNoteName (int midiNote) const
{
    return IntonationReport::getNoteName (midiNote, transposeSemitones);
}

//==============================================================================
juce::String ReportFormats::formatFrameLines (const TakeReport& report)
{
    juce::String text;

    for (const auto& frame : report.frames)
    {
        const auto& reading = frame.reading;

        text << printed ("%d %.6f %.4f %.6f ",
                         frame.frameIndex,
                         frame.startSeconds,
                         static_cast<double> (reading.frequencyHz),
                         static_cast<double> (reading.confidence));

        if (reading.isValid)
            text << printed ("%d %.2f ", reading.midiNote, static_cast<double> (reading.cents)) << report.getNoteName (reading.midiNote) << "\n";
        else
            text << "- - -\n";
    }

    return text;
}

juce::String ReportFormats::formatNotesText (const TakeReport& report)
{
    juce::String text;
    text << report.fileName << ": reference A " << printed ("%.1f", static_cast<double> (report.referenceHz)) << " Hz";

    if (report.transposeSemitones != 0)
        text << printed (", names transposed %+d semitones", report.transposeSemitones);

    text << "\n\n";

    if (report.events.empty())
        return text + "No notes.\n";

    text << "   start s  length s  note    cents  spread  drift c/s  verdict\n";

    for (const auto& event : report.events)
        text << printed ("%9.3f %9.3f  %-5s %8s %7.1f %10s  %s\n",
                         event.startSeconds,
                         event.durationSeconds,
                         report.getNoteName (event.midiNote).toRawUTF8(),
                         signedCents (event.medianCents).toRawUTF8(),
                         rounded (static_cast<double> (event.spreadCents), 1),
                         event.hasDrift ? printed ("%.1f", rounded (static_cast<double> (event.driftCentsPerSecond), 1)).toRawUTF8() : "-",
                         getVerdictText (event.verdict));

    const auto& summary = report.summary;
    text << "\n  note  events    time s    cents  in tune\n";

    for (const auto& figures : summary.notes)
        text << printed ("  %-5s %6d %9.3f %8s %8s\n",
                         report.getNoteName (figures.midiNote).toRawUTF8(),
                         figures.numEvents,
                         figures.seconds,
                         signedCents (figures.medianCents).toRawUTF8(),
                         percent (figures.inTuneShare).toRawUTF8());

    text << "\n"
         << printed ("In tune %s of %.1f s pitched time; median deviation %.1f cents.\n",
                     percent (summary.inTuneShare).toRawUTF8(),
                     summary.pitchedSeconds,
                     static_cast<double> (summary.medianAbsoluteCents));

    juce::StringArray furthest;

    for (const auto note : summary.furthestOff)
        if (const auto* figures = findFigures (summary, note))
            furthest.add (report.getNoteName (note) + " " + signedCents (figures->medianCents));

    return text + "Furthest off: " + furthest.joinIntoString (", ") + "\n";
}

juce::String ReportFormats::formatCsv (const TakeReport& report, bool includeFrames)
{
    const auto file = csvField (report.fileName);
    juce::String text;

    if (includeFrames)
    {
        text << "file,frame,start_seconds,frequency_hz,confidence,midi_note,cents,note\n";

        for (const auto& frame : report.frames)
        {
            const auto& reading = frame.reading;
            text << file << printed (",%d,%.6f,%.4f,%.6f,", frame.frameIndex, frame.startSeconds, static_cast<double> (reading.frequencyHz), static_cast<double> (reading.confidence));

            if (reading.isValid)
                text << printed ("%d,%.2f,", reading.midiNote, static_cast<double> (reading.cents)) << report.getNoteName (reading.midiNote) << "\n";
            else
                text << ",,\n";
        }

        text << "\n";
    }

    text << "file,start_seconds,duration_seconds,frames,midi_note,note,median_cents,spread_cents,drift_cents_per_second,verdict\n";

    for (const auto& event : report.events)
        text << file << printed (",%.6f,%.6f,%d,%d,", event.startSeconds, event.durationSeconds, event.numFrames, event.midiNote)
             << report.getNoteName (event.midiNote)
             << printed (",%.2f,%.2f,", rounded (static_cast<double> (event.medianCents), 2), rounded (static_cast<double> (event.spreadCents), 2))
             << (event.hasDrift ? printed ("%.2f", rounded (static_cast<double> (event.driftCentsPerSecond), 2)) : juce::String())
             << "," << getVerdictText (event.verdict) << "\n";

    const auto& summary = report.summary;
    text << "\nfile,note,midi_note,events,seconds,median_cents,in_tune_share\n";

    for (const auto& figures : summary.notes)
        text << file << "," << report.getNoteName (figures.midiNote)
             << printed (",%d,%d,%.6f,%.2f,%.4f\n", figures.midiNote, figures.numEvents, figures.seconds,
                         static_cast<double> (figures.medianCents), figures.inTuneShare);

    text << "\nfile,reference_hz,transpose,pitched_seconds,in_tune_share,median_absolute_cents,furthest_off\n"
         << file << printed (",%.1f,%d,%.6f,%.4f,%.2f,", static_cast<double> (report.referenceHz), report.transposeSemitones, summary.pitchedSeconds, summary.inTuneShare, static_cast<double> (summary.medianAbsoluteCents))
         << joinNoteNames (report, summary.furthestOff, " ") << "\n";

    return text;
}

juce::var ReportFormats::toJson (const TakeReport& report, bool includeFrames)
{
    const auto cents = [] (float value)
    { return juce::var (rounded (static_cast<double> (value), 2)); };
    const auto seconds = [] (double value)
    { return juce::var (rounded (value, 6)); };

    juce::Array<juce::var> frames;

    for (const auto& frame : report.frames)
    {
        const auto& reading = frame.reading;
        frames.add (makeObject ({ { "frame", frame.frameIndex },
                                  { "start_seconds", seconds (frame.startSeconds) },
                                  { "frequency_hz", rounded (static_cast<double> (reading.frequencyHz), 4) },
                                  { "confidence", rounded (static_cast<double> (reading.confidence), 6) },
                                  { "midi_note", reading.isValid ? juce::var (reading.midiNote) : juce::var() },
                                  { "cents", reading.isValid ? cents (reading.cents) : juce::var() },
                                  { "note", reading.isValid ? juce::var (report.getNoteName (reading.midiNote)) : juce::var() } }));
    }

    juce::Array<juce::var> events;

    for (const auto& event : report.events)
        events.add (makeObject ({ { "start_seconds", seconds (event.startSeconds) },
                                  { "duration_seconds", seconds (event.durationSeconds) },
                                  { "frames", event.numFrames },
                                  { "midi_note", event.midiNote },
                                  { "note", report.getNoteName (event.midiNote) },
                                  { "median_cents", cents (event.medianCents) },
                                  { "spread_cents", cents (event.spreadCents) },
                                  { "drift_cents_per_second", event.hasDrift ? cents (event.driftCentsPerSecond) : juce::var() },
                                  { "verdict", getVerdictText (event.verdict) } }));

    const auto& summary = report.summary;
    juce::Array<juce::var> notes;

    for (const auto& figures : summary.notes)
        notes.add (makeObject ({ { "note", report.getNoteName (figures.midiNote) },
                                 { "midi_note", figures.midiNote },
                                 { "events", figures.numEvents },
                                 { "seconds", seconds (figures.seconds) },
                                 { "median_cents", cents (figures.medianCents) },
                                 { "in_tune_share", rounded (figures.inTuneShare, 4) } }));

    juce::Array<juce::var> furthest;

    for (const auto note : summary.furthestOff)
        furthest.add (report.getNoteName (note));

    auto object = makeObject ({ { "file", report.fileName },
                                { "reference_hz", rounded (static_cast<double> (report.referenceHz), 1) },
                                { "transpose", report.transposeSemitones },
                                { "frame_seconds", seconds (report.frameSeconds) } });

    if (includeFrames)
        object.getDynamicObject()->setProperty ("frames", frames);

    object.getDynamicObject()->setProperty ("events", events);
    object.getDynamicObject()->setProperty ("summary", makeObject ({ { "pitched_seconds", seconds (summary.pitchedSeconds) },
                                                                     { "in_tune_share", rounded (summary.inTuneShare, 4) },
                                                                     { "median_absolute_cents", cents (summary.medianAbsoluteCents) },
                                                                     { "furthest_off", furthest },
                                                                     { "notes", notes } }));

    return object;
}
