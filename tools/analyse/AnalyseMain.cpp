/*
 * Implements the command-line analyser: it plays audio files through the tuner's processor and
 * prints what it read per frame, per note event or as a summary, in text, CSV or JSON, and can
 * draw a plot per file. main parses the options into Options, checks every picture path and the
 * tuning before any audio is read, then hands over to runAnalyser. runAnalyser runs reportOnFile
 * for each file through BatchRunner and gathers the output through OrderedOutput, which emits each
 * file's report in argument order. reportOnFile streams frames into a ReportFormats::Writer, or
 * times passes with runBenchmark, and turns the outcome into an exit status with explain. The
 * process exits with the highest status of any file.
 */
#include "tools/analyse/BatchRunner.h"
#include "tools/analyse/IntonationPlot.h"
#include "tools/analyse/OfflineAnalyser.h"
#include "tools/analyse/ReportFormats.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ToolFiles.h"

#include <fmt/format.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <numeric>
#include <optional>
#include <vector>

namespace
{
    // Used as the CLI11 program name and as the prefix of every error line.
    constexpr auto programName = "ostrel-tuner-analyse";

    // runAnalyser returns the largest status of any file, so the numbering is also the ranking: a
    // picture failure outranks an internal fault, which outranks the usage and unreadable-file
    // codes.
    enum ExitStatus
    {
        exitSuccess = CommandLine::exitSuccess,
        exitUnreadableFile = CommandLine::exitFailure,
        exitUsage = CommandLine::exitUsage,
        exitInternalFault = 3,
        exitUnwritablePicture = 4
    };

    // Upper bound accepted by --jobs.
    constexpr int mostJobs = 256;

    using ReportFormats::Content;
    using ReportFormats::Format;

    constexpr auto description =
        "Plays audio files, in any format listed at the end, through Ostrel Tuner's processor and\n"
        "reports what the tuner read: by default the reading the tuner publishes for every analysis\n"
        "frame.\n";

    // The formats as the system's libsndfile names them, wrapped like the rest of the help.
    std::string describeFormats()
    {
        // The heading's notes on MP3, Vorbis and Opus describe libsndfile's own format names.
        std::string text = "Formats: every one this system's libsndfile reads, as it names them (MP3 is MPEG-1/2\n"
                           "Audio; Ogg Vorbis and Opus are OGG):\n";
        std::string line;

        for (const auto& name : AudioFileSource::getReadableFormats())
        {
            // A name goes on a new line when adding it with its ", " would pass 94 characters: a
            // 90-character line plus a 3-character name gives 95, so the line is flushed first. An
            // empty line always takes the name, so a name longer than 94 still gets a line.
            if (! line.empty() && line.size() + static_cast<size_t> (name.length()) + 2 > 94)
            {
                text += "  " + line + ",\n";
                line.clear();
            }

            line += (line.empty() ? "" : ", ") + name.toStdString();
        }

        // The last line gets no trailing comma. With no readable formats, an indented empty line
        // is written.
        return text + "  " + line + "\n";
    }

    std::string getExplanation()
    {
        // The help footer is assembled from the report and tuning modules' own texts, so the
        // columns and rules it describes stay in step with the writers.
        return "By default, one line per analysis frame:\n\n    " + ReportFormats::getFrameLineHeading() + "\n\n"
             + "Mono and stereo files are played through the matching layout; files with more channels\n"
               "are mixed down to mono first. A part-frame at the end of the file is not analysed.\n"
               "\n"
             + IntonationReport::rules
             + "\n"
               "Tunings: with --temperament, --root, --scala or --instrument every reading (frames, notes,\n"
               "CSV, JSON and the plot) is measured against that tuning, with A held at the reference, and\n"
               "the text report's heading and the plot's title name it. An instrument's targets are its\n"
               "open strings, so the cents can go past 50 either way. "
             + TuningOptions::scalaMapping + "\n"
                                             "\n"
             + ReportFormats::describeColumns()
             + "The --summary table has a row per note and octave, then one for the whole take, whose note\n"
               "is empty. Empty fields (CSV), - (text) and null (JSON) stand for no value.\n"
               "\n"
               "JSON: one object per file (an array of them for several files) with each report's own\n"
               "fields, frames (unless --notes or --summary), events (unless --summary) and summary: the\n"
               "overall fields and notes.\n"
               "\n"
               "Several files give one report each, in order; text frame lines are then headed by\n"
               "\"==> FILE <==\". Reports are written as the frames are read. A file that cannot be read is\n"
               "reported on stderr after whatever of it was read, and the others still go. When stderr is\n"
               "a terminal a progress line is shown there.\n"
               "\n"
               "Exit status: 0 success, 1 a file could not be read, 2 bad usage, 3 internal fault,\n"
               "4 a picture could not be written. With several files the highest status of any file counts.\n"
               "\n"
             + describeFormats();
    }

    struct Options
    {
        bool bench = false, notes = false, summary = false;
        std::string format = "text";
        std::optional<float> referenceHz;
        int transposeSemitones = 0;
        TuningOptions tuning;
        // The default job count comes from the CPU count and is not passed through the --jobs
        // transform.
        int numJobs = juce::SystemStats::getNumCpus();
        std::string plot;
        std::vector<std::string> files;

        // Any string other than "csv" or "json" maps to text. The --format check only lets the
        // three names through.
        Format getFormat() const { return format == "csv" ? Format::csv : format == "json" ? Format::json
                                                                                           : Format::text; }
        // --summary takes precedence over --notes. The two flags exclude each other on the command
        // line anyway.
        Content getContent() const { return summary ? Content::summary : notes ? Content::notes
                                                                               : Content::frames; }
        // File names are treated as UTF-8 when converted to juce::String.
        juce::String getFile (int index) const { return juce::String::fromUTF8 (files[static_cast<size_t> (index)].c_str()); }
        int getNumFiles() const { return static_cast<int> (files.size()); }
    };

    void defineOptions (CLI::App& app, Options& options)
    {
        // The transform snaps the value as the plug-in's referenceA parameter does, so the option
        // stays unset unless given.
        app.add_option ("--ref", options.referenceHz, "reference A in Hz, " + CommandLine::describeRange (OstrelParameters::referenceA) + ",\nsnapped to 0.1 Hz like the plug-in's parameter (default 440)")
            ->type_name ("HZ")
            ->transform (CommandLine::parameterValue (OstrelParameters::referenceA));
        app.add_flag ("--notes", options.notes, "print the note events and the summary instead of the frames\n(CSV: the events)");
        // excludes makes CLI11 reject --notes and --summary together.
        app.add_flag ("--summary", options.summary, "print only the summary: per note and overall")->excludes ("--notes");
        app.add_option ("--format", options.format, "text (the default), csv or json")->type_name ("FORMAT")->check (CLI::IsMember ({ "text", "csv", "json" }));
        app.add_option ("--plot", options.plot, "also draw each take: time across, cents from -50 to +50 up, a dot per\n"
                                                "frame in the face's colours, the in-tune band shaded and the notes\n"
                                                "named along the top; with several files, each picture is named\n"
                                                "FILE-<audio file's name>.png")
            ->type_name ("FILE.png");
        options.tuning.add (app, false);
        app.add_option ("--transpose", options.transposeSemitones, "write note names N semitones up (or down, if negative) for a\n"
                                                                   "transposing instrument: +2 for a B-flat clarinet or trumpet, +7 for an\n"
                                                                   "F horn, +9 for an E-flat alto saxophone. It changes only the names,\n"
                                                                   "never the cents or the midi_note numbers; -24 to +24")
            ->type_name ("N")
            ->transform (CommandLine::wholeNumberFrom (-TuningNames::mostTransposeSemitones, TuningNames::mostTransposeSemitones));
        app.add_option ("--jobs", options.numJobs, "analyse up to N files at once (default: the number of cores); the\n"
                                                   "reports still come out in the order the files were given")
            ->type_name ("N")
            ->transform (CommandLine::wholeNumberFrom (1, mostJobs));
        // A benchmark draws no pictures, so --plot and --bench are refused together.
        app.add_flag ("--bench", options.bench, "print no readings; instead play each file through repeatedly (at\n"
                                                "least three times and for at least a second) and print the median time\n"
                                                "the whole analysis took, as frames per second and as a multiple of real\n"
                                                "time; files are timed one at a time")
            ->excludes ("--plot");
        // required means CLI11 rejects a command line with no FILE, so there is always at least
        // one file.
        app.add_option ("FILE", options.files, "audio files")->type_name ("")->required();
        app.footer (getExplanation());
    }

    //==============================================================================
    // Whole passes over the file, each timed from the first block read to the last frame
    // analysed: decoding, the processor's capture and every frame's detection. The median pass
    // is reported, so that one disturbed pass on a busy machine does not skew the figure.
    OfflineAnalyser::Outcome runBenchmark (OfflineAnalyser& analyser, AudioFileSource& source, const ReportFormats::Writer::Sink& print)
    {
        using Clock = std::chrono::steady_clock;

        // At least three passes are always made. More are added until they total a second, up to a
        // thousand.
        constexpr size_t leastPasses = 3;
        constexpr size_t mostPasses = 1000;
        constexpr double leastSeconds = 1.0;

        std::vector<double> passSeconds;
        OfflineAnalyser::Outcome outcome;
        auto frames = 0;

        // For example, passes of 0.1 s stop after ten, when the total reaches 1 s. Passes of 2 s
        // stop after the third.
        while (passSeconds.size() < leastPasses || (std::accumulate (passSeconds.begin(), passSeconds.end(), 0.0) < leastSeconds && passSeconds.size() < mostPasses))
        {
            frames = 0;
            const auto start = Clock::now();
            outcome = analyser.run (source, [&frames] (const OfflineAnalyser::FrameReading&)
                                    { ++frames; });

            // A pass that fails ends the benchmark with that outcome, and nothing is printed.
            if (outcome.kind != OfflineAnalyser::Outcome::Kind::finished)
                return outcome;

            passSeconds.push_back (std::chrono::duration<double> (Clock::now() - start).count());
        }

        std::sort (passSeconds.begin(), passSeconds.end());
        const auto middle = passSeconds.size() / 2;
        // Even counts average the two middle passes: sorted times {1, 2, 3, 9} give 2.5.
        const auto median = passSeconds.size() % 2 != 0 ? passSeconds[middle] : 0.5 * (passSeconds[middle - 1] + passSeconds[middle]);
        // samplesRead and frames come from the last pass. Every finished pass reads the same file.
        const auto audioSeconds = static_cast<double> (outcome.samplesRead) / source.getSampleRate();

        print (fmt::format ("{} frames, {:.3f} s of audio at {:.0f} Hz, analysed in {:.4f} ms (median of {} passes)\n"
                            "{:.1f} frames per second, {:.1f}x real time\n",
                            frames,
                            audioSeconds,
                            source.getSampleRate(),
                            median * 1000.0,
                            passSeconds.size(),
                            frames / median,
                            audioSeconds / median));
        return outcome;
    }

    // What became of the file, as an exit status and in words.
    int explain (const OfflineAnalyser::Outcome& outcome, const juce::String& path, juce::String& error)
    {
        using Kind = OfflineAnalyser::Outcome::Kind;

        // Only a finished outcome leaves error untouched. Each failure fills it with a message
        // that names the file, except an internal fault.
        switch (outcome.kind)
        {
            case Kind::finished:
                return exitSuccess;

            case Kind::unreadable:
                error = "cannot read '" + path + "': " + outcome.message;
                return exitUnreadableFile;

            case Kind::endedEarly:
                error = "'" + path + "' " + outcome.message;
                return exitUnreadableFile;

            case Kind::internalFault:
                error = "internal fault: " + outcome.message;
                return exitInternalFault;
        }

        // Reached only for a kind outside the listed enumerators.
        return exitInternalFault;
    }

    //==============================================================================
    juce::String getPicturePath (const Options& options, int index)
    {
        // A relative --plot path is taken from the current directory.
        const auto plot = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (options.plot.c_str()));

        // With one file the picture takes the --plot name exactly as given.
        if (options.getNumFiles() == 1)
            return plot.getFullPathName();

        const auto audioName = juce::File::createFileWithoutCheckingPath (options.getFile (index)).getFileNameWithoutExtension();
        // With several files the audio file's name is inserted before the extension: --plot
        // out.png with "a/take.wav" gives out-take.png beside out.png.
        return plot.getSiblingFile (plot.getFileNameWithoutExtension() + "-" + audioName + plot.getFileExtension()).getFullPathName();
    }

    // Why, before anything is analysed, the pictures cannot be drawn: one would replace an input
    // or anything but a regular file, or two would share a name.
    juce::String findPictureProblem (const Options& options)
    {
        juce::StringArray inputs;

        for (int i = 0; i < options.getNumFiles(); ++i)
            inputs.add (options.getFile (i));

        std::map<juce::String, int> pictures;

        // Does nothing when --plot is not given, and returns the empty string.
        for (int i = 0; ! options.plot.empty() && i < options.getNumFiles(); ++i)
        {
            const auto picture = getPicturePath (options, i);

            // Two inputs with the same base name map to one picture, for example "a/take.wav" and
            // "b/take.flac" with out.png. The first index stored under the path names the earlier
            // file.
            if (const auto [drawn, isNew] = pictures.emplace (picture, i); ! isNew)
                return "the pictures of '" + inputs[drawn->second] + "' and '" + inputs[i] + "' would both be " + picture;

            // Pictures must be regular files, and no picture may replace one of the audio inputs.
            if (const auto problem = ToolFiles::findOutputProblem (picture, ToolFiles::Devices::refused, inputs); problem.isNotEmpty())
                return "cannot draw '" + inputs[i] + "' to " + picture + ": " + problem;
        }

        return {};
    }

    // Plays the file through a fresh processor, tuned as the options say. The report is written as
    // the frames arrive; only what the events, the summary or the picture need is kept. A
    // benchmark writes its figures alone.
    int reportOnFile (const Options& options, int index, OrderedOutput& output, juce::String& error)
    {
        // Every piece of text is tagged with this file's index, so OrderedOutput can keep the
        // files in order.
        const auto write = [&output, index] (const std::string& text)
        { output.write (index, text); };

        TakeReport report;
        report.fileName = options.getFile (index);
        report.transposeSemitones = options.transposeSemitones;

        // A benchmark with several files gets a heading per file, since its figures carry no file
        // name.
        if (options.bench && options.getNumFiles() > 1)
            write ("==> " + report.fileName.toStdString() + " <==\n");

        OfflineAnalyser analyser;

        if (options.referenceHz.has_value())
            report.referenceHz = analyser.setReferenceA (*options.referenceHz);

        // A tuning that does not set up is a usage error. main has already tried it once before
        // any file was opened.
        if (error = analyser.setTuning (options.tuning); error.isNotEmpty())
            return CommandLine::exitUsage;

        // The tuning's description is stored in the report for the outputs to name.
        report.tuning = analyser.getTuning().describe();

        // Frames are stored only when something later needs them: events or summary, JSON output,
        // or a picture. Plain text and CSV frame output streams them without keeping them.
        const auto keepFrames = options.getContent() != Content::frames || options.getFormat() == Format::json || ! options.plot.empty();
        ReportFormats::Writer writer (report, options.getFormat(), options.getContent(), options.getNumFiles() > 1, write);
        const auto onFrame = [&] (const OfflineAnalyser::FrameReading& frame)
        {
            // The frame duration is taken from the frames themselves, so it matches the file's
            // sample rate.
            report.frameSeconds = frame.durationSeconds;

            if (keepFrames)
                report.frames.push_back (frame);

            writer.addFrame (frame);
        };

        const auto source = AudioFileSource::open (juce::File::getCurrentWorkingDirectory().getChildFile (report.fileName), error);
        // An unopened file becomes an unreadable outcome carrying open's message, so explain
        // reports it like any other failure.
        const auto outcome = source == nullptr ? OfflineAnalyser::Outcome { OfflineAnalyser::Outcome::Kind::unreadable, error }
                           : options.bench     ? runBenchmark (analyser, *source, write)
                                               : analyser.run (*source, onFrame);

        // A failure or a benchmark stops the writer here without finishing it: no events or
        // summary are written, and no picture is drawn.
        if (const auto status = explain (outcome, report.fileName, error); status != exitSuccess || options.bench)
        {
            writer.stop();
            return status;
        }

        // Events and summary are derived from the kept frames before the writer is finished.
        report.analyseFrames();
        writer.finish();

        if (options.plot.empty())
            return exitSuccess;

        error = IntonationPlot::writePng (IntonationPlot::render (report), getPicturePath (options, index));
        // writePng returns an empty string on success. Anything else gives exit status 4.
        return error.isEmpty() ? exitSuccess : exitUnwritablePicture;
    }

    // Benchmarks time the files one at a time, so that they do not disturb each other, and show
    // no progress.
    int runAnalyser (const Options& options)
    {
        const auto numFiles = options.getNumFiles();
        // A benchmark uses a default Framing, since its text is not a report in any format.
        const auto framing = options.bench ? ReportFormats::Framing() : ReportFormats::getFraming (options.getFormat(), options.getContent(), numFiles > 1);
        std::vector<int> statuses (static_cast<size_t> (numFiles));
        // The progress callback is given the number of finished files. For a benchmark it returns
        // nothing, so no progress line is shown.
        OrderedOutput output (stdout, numFiles, framing.opening, framing.separator, [numFiles, &options] (int numDone)
                              { return options.bench ? "" : fmt::format ("analysed {} of {} file{}", numDone, numFiles, numFiles == 1 ? "" : "s"); });

        // A benchmark runs with one job, so its timings are not disturbed by other files.
        BatchRunner::run (numFiles, options.bench ? 1 : options.numJobs, [&] (int index)
                          {
                              juce::String error;
                              statuses[static_cast<size_t> (index)] = reportOnFile (options, index, output, error);
                              // Each error line gets the program name as a prefix, and empty
                              // errors stay empty. finish is called for every file, whatever its
                              // status.
                              output.finish (index, error.isEmpty() ? error : juce::String (programName) + ": " + error); });

        // close's result selects between the closing text and the one used when nothing was
        // written.
        std::fputs ((output.close() ? framing.closing : framing.closingWhenEmpty).c_str(), stdout);
        // statuses has one entry per file, and there is always at least one file.
        return *std::max_element (statuses.begin(), statuses.end());
    }
}

int main (int argc, char** argv)
{
    Options options;
    CLI::App app { description, programName };
    CommandLine::setUp (app);
    defineOptions (app, options);

    // parse returns a status only when the program should stop now, as after help or a bad option.
    if (const auto status = CommandLine::parse (app, argc, argv))
        return *status;

    // Picture paths are checked before JUCE starts or any audio is read, so no analysis is wasted
    // on a picture that cannot be written.
    if (const auto problem = findPictureProblem (options); problem.isNotEmpty())
    {
        CommandLine::printError (programName, problem);
        return exitUnwritablePicture;
    }

    // The processor's parameter tree runs a timer, which needs the message machinery; no
    // display is opened.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // A Scala file that does not read is refused before any audio is.
    if (const auto problem = OfflineAnalyser().setTuning (options.tuning); problem.isNotEmpty())
    {
        CommandLine::printError (programName, problem);
        return CommandLine::exitUsage;
    }

    return runAnalyser (options);
}
