/*
 * Renders one TakeReport as text, CSV or JSON, holding frames, note events or just the summary.
 * Each Column table pairs a field name with its decimals, a reader that returns a juce::var and a
 * meaning for the help. Text and CSV lines, JSON objects and the help text are all built from
 * these tables, so a field keeps its name and rounding in every format. Writer streams the output:
 * start writes the per-file heading or the JSON opening once, addFrame appends frame lines and
 * hands them to the sink in batches, finish adds events and summary and flushes, and stop closes a
 * JSON frame list. format runs a Writer over the frames already stored and wraps the result in the
 * single-file framing.
 */
#include "tools/analyse/ReportFormats.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
    using namespace IntonationReport;
    using ReportFormats::Content;
    using ReportFormats::Format;
    using Frame = OfflineAnalyser::FrameReading;

    /** One field, read as a JSON value: nothing (no reading), a whole number, a number written to
        its column's decimals, a text, or a list of names.
    */
    template <typename Record>
    struct Column
    {
        const char* name;
        // Only used when the field read is a double; whole numbers, texts and name lists ignore
        // it.
        int decimals; // of a number
        // The reader gets the whole report as well as the record, so fields such as note names can
        // use the report's transposition.
        juce::var (*read) (const TakeReport&, const Record&);
        const char* meaning;
    };

    // An invalid reading turns its field into a void var, which prints as "-" in text and as an
    // empty field in CSV.
    juce::var ifValid (const TuningReading& reading, juce::var field)
    {
        return reading.isValid ? field : juce::var();
    }

    // The names end up in a var array, which toText joins with spaces, e.g. "A4 C#3".
    juce::StringArray getNames (const TakeReport& report, const std::vector<int>& midiNotes)
    {
        juce::StringArray names;

        for (const auto note : midiNotes)
            names.add (report.getNoteName (note));

        return names;
    }

    // clang-format off
    const Column<TakeReport> takeColumns[] = {
        { "file", 0, [] (const TakeReport& take, const TakeReport&) -> juce::var { return take.fileName; }, "the file as it was given" },
        { "reference_hz", 1, [] (const TakeReport& take, const TakeReport&) -> juce::var { return take.referenceHz; }, "reference A in Hz" },
        { "transpose", 0, [] (const TakeReport& take, const TakeReport&) -> juce::var { return take.transposeSemitones; }, "semitones the note names are shifted by" },
        { "frame_seconds", 6, [] (const TakeReport& take, const TakeReport&) -> juce::var { return take.frameSeconds; }, "length of one analysis frame" },
    };

    // The order in each table sets the order of columns in lines, objects and the help.
    const Column<Frame> frameColumns[] = {
        { "frame", 0, [] (const TakeReport&, const Frame& frame) -> juce::var { return frame.frameIndex; }, "frame number, counting from 0" },
        { "start_seconds", 6, [] (const TakeReport&, const Frame& frame) -> juce::var { return frame.startSeconds; }, "time of the frame's first input sample in the file" },
        { "frequency_hz", 4, [] (const TakeReport&, const Frame& frame) -> juce::var { return frame.reading.frequencyHz; }, "detected fundamental, 0 when none was accepted" },
        { "confidence", 6, [] (const TakeReport&, const Frame& frame) -> juce::var { return frame.reading.confidence; }, "0..1" },
        { "midi_note", 0, [] (const TakeReport&, const Frame& frame) { return ifValid (frame.reading, frame.reading.midiNote); }, "nearest note (69 is A4), or - when there is no reading" },
        { "cents", 2, [] (const TakeReport&, const Frame& frame) { return ifValid (frame.reading, frame.reading.cents); }, "offset from that note, positive when sharp, or -" },
        { "note", 0, [] (const TakeReport& take, const Frame& frame) { return ifValid (frame.reading, take.getNoteName (frame.reading.midiNote)); }, "note name with octave, sharps only (\"A4\", \"C#3\"), or -" },
    };

    // Drift is void for events under a second, so it prints as "-" or empty rather than as 0.
    const Column<NoteEvent> eventColumns[] = {
        { "start_seconds", 6, [] (const TakeReport&, const NoteEvent& event) -> juce::var { return event.startSeconds; }, "where the event starts in the file" },
        { "duration_seconds", 6, [] (const TakeReport&, const NoteEvent& event) -> juce::var { return event.durationSeconds; }, "how long it lasts" },
        { "frames", 0, [] (const TakeReport&, const NoteEvent& event) -> juce::var { return event.numFrames; }, "frames it spans" },
        { "midi_note", 0, [] (const TakeReport&, const NoteEvent& event) -> juce::var { return event.midiNote; }, "its note" },
        { "note", 0, [] (const TakeReport& take, const NoteEvent& event) -> juce::var { return take.getNoteName (event.midiNote); }, "its note's name" },
        { "median_cents", 2, [] (const TakeReport&, const NoteEvent& event) -> juce::var { return event.medianCents; }, "the typical offset; the verdict rests on it" },
        { "spread_cents", 2, [] (const TakeReport&, const NoteEvent& event) -> juce::var { return event.spreadCents; }, "interquartile range of the cents" },
        { "drift_cents_per_second", 2, [] (const TakeReport&, const NoteEvent& event) { return event.hasDrift ? juce::var (event.driftCentsPerSecond) : juce::var(); },
          "least-squares slope of the cents; none for events under a second" },
        { "verdict", 0, [] (const TakeReport&, const NoteEvent& event) -> juce::var { return getVerdictText (event.verdict); }, "FLAT below -3 cents, SHARP above +3, IN TUNE between, as on the face" },
    };

    const Column<NoteFigures> noteColumns[] = {
        { "note", 0, [] (const TakeReport& take, const NoteFigures& figures) -> juce::var { return take.getNoteName (figures.midiNote); }, "note and octave" },
        { "midi_note", 0, [] (const TakeReport&, const NoteFigures& figures) -> juce::var { return figures.midiNote; }, "its number" },
        { "events", 0, [] (const TakeReport&, const NoteFigures& figures) -> juce::var { return figures.numEvents; }, "events of the note" },
        { "seconds", 6, [] (const TakeReport&, const NoteFigures& figures) -> juce::var { return figures.seconds; }, "their time" },
        { "median_cents", 2, [] (const TakeReport&, const NoteFigures& figures) -> juce::var { return figures.medianCents; }, "their median offset" },
        { "in_tune_share", 4, [] (const TakeReport&, const NoteFigures& figures) -> juce::var { return figures.inTuneShare; }, "share of their frames in tune, 0..1" },
    };

    // in_tune_share shares its column name with the note table, so in CSV the overall row puts its
    // figure in the same column the note rows use.
    const Column<Summary> overallColumns[] = {
        { "pitched_seconds", 6, [] (const TakeReport&, const Summary& summary) -> juce::var { return summary.pitchedSeconds; }, "time of the summarised events" },
        { "in_tune_share", 4, [] (const TakeReport&, const Summary& summary) -> juce::var { return summary.inTuneShare; }, "share of pitched time in tune, 0..1" },
        { "median_absolute_cents", 2, [] (const TakeReport&, const Summary& summary) -> juce::var { return summary.medianAbsoluteCents; }, "median deviation either way" },
        { "furthest_off", 0, [] (const TakeReport& take, const Summary& summary) -> juce::var { return getNames (take, summary.furthestOff); }, "up to three notes whose median lies furthest off" },
    };
    // clang-format on

    //==============================================================================
    std::string toText (const juce::var& field, int decimals, const char* nothing)
    {
        // The caller picks the marker for a void field: "-" for text, "" for CSV.
        if (field.isVoid())
            return nothing;

        // A float read into a var is held as a double, so float fields land here and get their
        // column's decimals.
        if (field.isDouble())
            return fmt::format ("{:.{}f}", static_cast<double> (field), decimals);

        if (const auto* names = field.getArray())
            return juce::StringArray (*names).joinIntoString (" ").toStdString();

        return field.toString().toStdString();
    }

    // "-0.00" reads as the 0 it is, as in JSON.
    std::string withoutNegativeZero (const std::string& text)
    {
        // Examples: "-0.00" becomes "0.00", "-0.05" stays as it is because 5 is not among "0.",
        // and a lone "-" stays because of the size test.
        return text.size() > 1 && text[0] == '-' && text.find_first_not_of ("0.", 1) == std::string::npos ? text.substr (1) : text;
    }

    std::string csvField (const std::string& text)
    {
        // A field with a comma, quote or line break is wrapped in quotes with inner quotes
        // doubled, e.g. a"b becomes "a""b"; others pass unchanged.
        if (text.find_first_of (",\"\r\n") == std::string::npos)
            return text;

        return "\"" + juce::String::fromUTF8 (text.c_str()).replace ("\"", "\"\"").toStdString() + "\"";
    }

    /** The tables' column names, each once, in order. */
    template <typename... Tables>
    std::vector<std::string> getColumnNames (std::vector<std::string> names, const Tables&... tables)
    {
        // A name already present is skipped. For the summary this gives file, reference_hz,
        // transpose, frame_seconds, the note table's columns, then pitched_seconds,
        // median_absolute_cents and furthest_off, since in_tune_share already came from the note
        // table.
        const auto add = [&names] (const auto& columns)
        {
            for (const auto& column : columns)
                if (std::find (names.begin(), names.end(), column.name) == names.end())
                    names.push_back (column.name);
        };

        (add (tables), ...);
        return names;
    }

    // The columns of a text frame line, and of each output's one CSV table: the file first, so
    // that several files stack. The summary's rows are per note, then one for the whole take,
    // whose note is empty.
    const std::vector<std::string>& getLineColumns (Format format, Content content)
    {
        // Built once on the first call and kept for the program's life. Text frame lines have no
        // file column, while each CSV table starts with it.
        static const auto textFrames = getColumnNames ({}, frameColumns);
        static const auto frames = getColumnNames ({ "file" }, frameColumns);
        static const auto events = getColumnNames ({ "file" }, eventColumns);
        static const auto summary = getColumnNames ({}, takeColumns, noteColumns, overallColumns);

        // Text output only uses line columns for frames; note and summary text is laid out
        // separately, so the format alone picks textFrames.
        return format == Format::text ? textFrames : content == Content::frames ? frames
                                               : content == Content::notes      ? events
                                                                                : summary;
    }

    std::string getCsvHeader (Content content)
    {
        // The header is built from the same names as the lines, so header and rows cannot fall out
        // of step.
        return fmt::format ("{}\n", fmt::join (getLineColumns (Format::csv, content), ","));
    }

    // The very number the other formats show, so a reader gets the same from each; adding zero
    // turns -0 into 0.
    juce::var toJson (const juce::var& field, int decimals)
    {
        // The number is printed at the column's decimals and parsed back, so JSON carries exactly
        // the digits the text shows; e.g. -0.001 at 2 decimals prints "-0.00", parses to -0.0, and
        // adding 0.0 makes it 0.
        return field.isDouble() ? juce::var (std::strtod (toText (field, decimals, "").c_str(), nullptr) + 0.0) : field;
    }

    //==============================================================================
    template <typename Columns, typename Record>
    juce::var toJsonObject (const Columns& columns, const TakeReport& report, const Record& record)
    {
        // Properties are set in table order, so the JSON members come out in the same order as the
        // text columns.
        auto object = juce::DynamicObject::Ptr (new juce::DynamicObject());

        for (const auto& column : columns)
            object->setProperty (column.name, toJson (column.read (report, record), column.decimals));

        return juce::var (object.get());
    }

    std::string toJsonLine (const juce::var& value)
    {
        // Written on one line, so each record or member fills exactly one output line.
        return juce::JSON::toString (value, true).toStdString();
    }

    /** A record as one line: for text and CSV, the take's fields and the record's, each in its
        column; for JSON, an object.
    */
    template <typename Columns, typename Record>
    std::string toLine (Format format, Content content, const TakeReport& report, const Columns& columns, const Record& record)
    {
        // JSON ignores the line layout: each record becomes an object holding only its own table's
        // fields.
        if (format == Format::json)
            return toJsonLine (toJsonObject (columns, report, record));

        const auto& names = getLineColumns (format, content);
        std::vector<std::string> fields (names.size());

        const auto fill = [&] (const auto& table, const auto& from)
        {
            for (const auto& column : table)
                if (const auto index = static_cast<size_t> (std::find (names.begin(), names.end(), column.name) - names.begin()); index < fields.size())
                {
                    const auto text = toText (column.read (report, from), column.decimals, format == Format::csv ? "" : "-");
                    // Only CSV drops negative zeros and quotes fields; text keeps the formatted
                    // value as it is.
                    fields[index] = format == Format::csv ? csvField (withoutNegativeZero (text)) : text;
                }
        };

        // The take's columns go in first and the record's second; for text frame lines none of the
        // take's columns are in the layout.
        fill (takeColumns, report);
        fill (columns, record);
        return fmt::format ("{}\n", fmt::join (fields, format == Format::csv ? "," : " "));
    }

    /** An object's members, one per line, indented so. */
    std::string toJsonMembers (const juce::var& object, const std::string& indent)
    {
        std::vector<std::string> members;

        // Names go through toJsonLine as string vars, so they come out quoted and escaped like any
        // JSON string.
        for (const auto& member : object.getDynamicObject()->getProperties())
            members.push_back (indent + toJsonLine (member.name.toString()) + ": " + toJsonLine (member.value));

        return fmt::format ("{}", fmt::join (members, ",\n"));
    }

    /** A list of records, one per line. */
    template <typename Columns, typename Records>
    std::string toJsonList (const Columns& columns, const TakeReport& report, const Records& records, const std::string& indent)
    {
        std::vector<std::string> lines;

        for (const auto& record : records)
            lines.push_back (indent + "  " + toJsonLine (toJsonObject (columns, report, record)));

        // An empty list stays inline as []; otherwise each record sits on its own line and the
        // closing bracket lines up with the indent given.
        return lines.empty() ? "[]" : fmt::format ("[\n{}\n{}]", fmt::join (lines, ",\n"), indent);
    }

    //==============================================================================
    // Rounds half away from zero, and never to -0, as the aligned text always has.
    double rounded (float value, int decimals)
    {
        // std::round rounds half away from zero, e.g. 1.25 at one decimal scales to 12.5 and comes
        // back as 1.3; -0.04 gives -0.0, which the + 0.0 turns into 0.
        const auto scale = std::pow (10.0, decimals);
        return std::round (static_cast<double> (value) * scale) / scale + 0.0;
    }

    std::string signedCents (float value)
    {
        // Tiny deviations read as a plain 0.0, without a sign, as on the face.
        const auto shown = fmt::format ("{:+.1f}", std::abs (value) < 0.05f ? 0.0 : static_cast<double> (value));
        return shown == "+0.0" ? "0.0" : shown;
    }

    std::string percent (double share)
    {
        // Rounded to a whole percent, e.g. 0.754 becomes "75%".
        return fmt::format ("{}%", juce::roundToInt (share * 100.0));
    }

    std::string formatNotesHeading (const TakeReport& report)
    {
        auto text = fmt::format ("{}: reference A {:.1f} Hz", report.fileName.toStdString(), static_cast<double> (report.referenceHz));

        // The tuning and the transposition are only mentioned when set; a transposition is shown
        // with its sign, e.g. "+2" or "-3".
        if (report.tuning.isNotEmpty())
            text += ", " + report.tuning.toStdString();

        if (report.transposeSemitones != 0)
            text += fmt::format (", names transposed {:+d} semitones", report.transposeSemitones);

        return text + "\n\n";
    }

    std::string formatEventsText (const TakeReport& report)
    {
        // The heading's spacing matches the field widths of the rows below.
        std::string text = "   start s  length s  note    cents  spread  drift c/s  verdict\n";

        for (const auto& event : report.events)
            text += fmt::format ("{:9.3f} {:9.3f}  {:<5} {:>8} {:7.1f} {:>10}  {}\n",
                                 event.startSeconds,
                                 event.durationSeconds,
                                 report.getNoteName (event.midiNote).toStdString(),
                                 signedCents (event.medianCents),
                                 rounded (event.spreadCents, 1),
                                 event.hasDrift ? fmt::format ("{:.1f}", rounded (event.driftCentsPerSecond, 1)) : "-",
                                 getVerdictText (event.verdict));

        return text;
    }

    std::string formatSummaryText (const TakeReport& report)
    {
        const auto& summary = report.summary;
        std::string text = "  note  events    time s    cents  in tune\n";

        for (const auto& figures : summary.notes)
            text += fmt::format ("  {:<5} {:6d} {:9.3f} {:>8} {:>8}\n",
                                 report.getNoteName (figures.midiNote).toStdString(),
                                 figures.numEvents,
                                 figures.seconds,
                                 signedCents (figures.medianCents),
                                 percent (figures.inTuneShare));

        text += fmt::format ("\nIn tune {} of {:.1f} s pitched time; median deviation {:.1f} cents.\nFurthest off: ",
                             percent (summary.inTuneShare),
                             summary.pitchedSeconds,
                             static_cast<double> (summary.medianAbsoluteCents));

        juce::StringArray furthest;

        // Walks furthestOff in its own order, furthest first, and looks up each note's median in
        // the summary's note list.
        for (const auto note : summary.furthestOff)
            for (const auto& figures : summary.notes)
                if (figures.midiNote == note)
                    furthest.add (report.getNoteName (note) + " " + juce::String (signedCents (figures.medianCents)));

        return text + furthest.joinIntoString (", ").toStdString() + "\n";
    }

    std::string formatNotesText (const TakeReport& report, Content content)
    {
        const auto heading = formatNotesHeading (report);

        // With no events, a take gets only its heading and "No notes.", with no tables and no
        // summary lines.
        if (report.events.empty())
            return heading + "No notes.\n";

        if (content == Content::summary)
            return heading + formatSummaryText (report);

        // Notes content shows the events table, a blank line, then the summary, so the summary
        // text appears in both notes and summary content.
        return heading + formatEventsText (report) + "\n" + formatSummaryText (report);
    }

    template <typename Columns>
    std::string describe (const char* title, const Columns& columns)
    {
        auto text = std::string (title) + "\n";

        // Names are padded to 24 characters, so the meanings line up in one column.
        for (const auto& column : columns)
            text += fmt::format ("  {:<24}{}\n", column.name, column.meaning);

        return text;
    }

    // Enough lines to write at once that the writing costs little, few enough to show promptly.
    constexpr size_t batchBytes = 64 * 1024;
}

//==============================================================================
void TakeReport::analyseFrames()
{
    // The report functions work on bare readings, so the readings are copied out of the frames in
    // order; event frame numbers are then positions in this vector.
    std::vector<TuningReading> readings (frames.size());
    std::transform (frames.begin(), frames.end(), readings.begin(), [] (const auto& frame)
                    { return frame.reading; });

    events = findNoteEvents (readings, frameSeconds);
    summary = summarise (readings, events);
}

//==============================================================================
ReportFormats::Framing ReportFormats::getFraming (Format format, Content content, bool severalFiles)
{
    // CSV puts its single header in the opening, so files stacked in one output share one table;
    // text separates reports with a blank line.
    switch (format)
    {
        case Format::text: return { "", "\n", "", "" };
        case Format::csv: return { getCsvHeader (content), "", "", "" };
        case Format::json: break;
    }

    // Several JSON reports become the elements of one array, and a run with none still gives an
    // empty array; a lone report is a bare object ending in a newline.
    return severalFiles ? Framing { "[\n", ",\n", "\n]\n", "[\n]\n" } : Framing { "", "", "\n", "" };
}

std::string ReportFormats::getFrameLineHeading()
{
    // The text frame heading is the frame table's names joined with spaces, with no file column.
    return fmt::format ("{}", fmt::join (getLineColumns (Format::text, Content::frames), " "));
}

std::string ReportFormats::describeColumns()
{
    // Built from the same tables and headers the output uses, so the help always matches what is
    // written.
    return describe ("Frame columns:", frameColumns) + "\n" + describe ("Note event columns (--notes):", eventColumns) + "\n"
         + describe ("Per note and octave (--summary):", noteColumns) + "\n" + describe ("Overall (--summary):", overallColumns) + "\n"
         + describe ("Each report's own:", takeColumns)
         + fmt::format ("\nCSV has one table, the file in its first column:\n  --format csv            {}  --notes --format csv    {}  --summary --format csv  {}",
                        getCsvHeader (Content::frames),
                        getCsvHeader (Content::notes),
                        getCsvHeader (Content::summary));
}

//==============================================================================
ReportFormats::Writer::Writer (const TakeReport& reportToWrite, Format formatToWrite, Content contentToWrite, bool severalFiles, Sink sinkToUse)
    : report (reportToWrite),
      format (formatToWrite),
      content (contentToWrite),
      headed (severalFiles && format == Format::text && content == Content::frames),
      sink (std::move (sinkToUse))
{
}

void ReportFormats::Writer::start()
{
    // Only the first call does anything, so addFrame and finish can each call it without writing
    // the opening twice.
    if (std::exchange (started, true))
        return;

    if (headed)
        pending += "==> " + report.fileName.toStdString() + " <==\n";

    // The take's members open the JSON object; for frames content the "frames" array is opened and
    // left open for addFrame to fill.
    if (format == Format::json)
        pending += "{\n" + toJsonMembers (toJsonObject (takeColumns, report, report), "  ") + (content == Content::frames ? ",\n  \"frames\": [" : "");
}

void ReportFormats::Writer::addFrame (const OfflineAnalyser::FrameReading& frame)
{
    if (content != Content::frames)
        return;

    start();
    // Text and CSV lines carry their own newline; JSON frames go on indented lines with a comma
    // before each frame but the first.
    pending += (format != Format::json ? "" : numFramesWritten == 0 ? "\n    "
                                                                    : ",\n    ")
             + toLine (format, content, report, frameColumns, frame);
    ++numFramesWritten;

    // send with an empty end passes on what is pending and clears it, so memory stays bounded on a
    // long take.
    if (pending.size() >= batchBytes)
        send ({});
}

void ReportFormats::Writer::finish()
{
    start();

    // Text frame output is already complete from addFrame; only notes and summary content add
    // their text here.
    if (format == Format::text && content != Content::frames)
        pending += formatNotesText (report, content);

    if (format == Format::csv && content == Content::notes)
        for (const auto& event : report.events)
            pending += toLine (format, content, report, eventColumns, event);

    if (format == Format::csv && content == Content::summary)
    {
        for (const auto& figures : report.summary.notes)
            pending += toLine (format, content, report, noteColumns, figures);

        // The overall row fills the take columns and the overall ones, leaving note, midi_note and
        // the other per-note columns empty.
        pending += toLine (format, content, report, overallColumns, report.summary);
    }

    if (format == Format::json)
    {
        // Frames content closes its frame list first; frames and notes content then get the
        // events, and every JSON report ends with its summary.
        if (content == Content::frames)
            pending += endFrameList();

        if (content != Content::summary)
            pending += ",\n  \"events\": " + toJsonList (eventColumns, report, report.events, "  ");

        pending += ",\n  \"summary\": {\n" + toJsonMembers (toJsonObject (overallColumns, report, report.summary), "    ")
                 + ",\n    \"notes\": " + toJsonList (noteColumns, report, report.summary.notes, "    ") + "\n  }\n}";
    }

    // Whatever is pending goes to the sink at once, however small.
    send ({});
}

void ReportFormats::Writer::stop()
{
    // Nothing is written when the report never started. A started JSON report gets its frame list
    // and object closed, without events or summary.
    if (started)
        send (format == Format::json ? endFrameList() + "\n}" : "");
}

std::string ReportFormats::Writer::endFrameList() const
{
    // With no frames the list closes right after its bracket, giving "frames": []; otherwise the
    // bracket goes on its own indented line.
    return numFramesWritten == 0 ? "]" : "\n  ]";
}

void ReportFormats::Writer::send (const std::string& end)
{
    // The end text is passed on along with what is pending, so closing text reaches the sink in
    // the same call.
    sink (pending + end);
    pending.clear();
}

//==============================================================================
std::string ReportFormats::format (const TakeReport& report, Format format, Content content)
{
    // Formats one report as a complete document, using the framing for a lone file.
    const auto framing = getFraming (format, content, false);
    std::string text;
    // The sink appends everything the Writer sends, including batches flushed while frames are
    // added.
    Writer writer (report, format, content, false, [&text] (const std::string& more)
                   { text += more; });

    for (const auto& frame : report.frames)
        writer.addFrame (frame);

    writer.finish();
    // The framing wraps the Writer's text: for CSV the opening is the header line, for a lone JSON
    // report the closing is its final newline.
    return framing.opening + text + framing.closing;
}
