#include "tools/analyse/BatchRunner.h"
#include "tools/analyse/IntonationPlot.h"
#include "tools/analyse/OfflineAnalyser.h"
#include "tools/analyse/ReportFormats.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace
{
    constexpr auto programName = "ostrel-tuner-analyse";

    enum ExitStatus
    {
        exitSuccess = 0,
        exitUnreadableFile = 1,
        exitUsage = 2,
        exitInternalFault = 3,
        exitUnwritablePicture = 4
    };

    constexpr float defaultReferenceHz = 440.0f;
    constexpr int mostTransposeSemitones = 24;
    constexpr int mostJobs = 256;

    constexpr auto usageText =
        "Usage: ostrel-tuner-analyse [OPTIONS] FILE...\n"
        "\n"
        "Plays audio files, in any format listed at the end, through Ostrel Tuner's processor and\n"
        "reports what the tuner read. By default it prints the reading the tuner publishes for every\n"
        "analysis frame, one line per frame:\n"
        "\n"
        "    frame start_seconds frequency_hz confidence midi_note cents note\n"
        "\n"
        "  frame          frame number, counting from 0\n"
        "  start_seconds  time of the frame's first input sample in the file\n"
        "  frequency_hz   detected fundamental, 0 when none was accepted\n"
        "  confidence     0..1\n"
        "  midi_note      nearest note (69 is A4), or - when there is no reading\n"
        "  cents          offset from that note, positive when sharp, or -\n"
        "  note           note name with octave, sharps only (\"A4\", \"C#3\"), or -\n"
        "\n"
        "Mono and stereo files are played through the matching layout; files with more channels\n"
        "are mixed down to mono first. A part-frame at the end of the file is not analysed.\n"
        "\n"
        "Notes: consecutive frames that read the same note make one note event. A frame with no\n"
        "reading ends the event, and so does a frame of another note, except a one-frame blip: a\n"
        "single frame of another note with at least two frames of the event's note on each side\n"
        "stays inside the event and is left out of its figures. The first and last frame of an\n"
        "event mostly straddle an attack, a release or the next note, so an event of five frames or\n"
        "more leaves them out of its figures, and an event of one frame is listed but left out of\n"
        "the summary. For each event:\n"
        "  start, duration      where it lies in the file, in seconds\n"
        "  median cents         the typical offset; the verdict rests on it\n"
        "  spread               interquartile range of the cents\n"
        "  drift                slope of a least-squares line through the cents, in cents per second;\n"
        "                       - (CSV: empty, JSON: null) for events shorter than a second\n"
        "  verdict              FLAT below -3 cents, SHARP above +3, IN TUNE between, as on the face\n"
        "The summary gives per note and octave the events, the time, the median cents and the share\n"
        "of frames in tune; overall, the share of pitched time in tune, the median absolute\n"
        "deviation in cents, and the three notes whose median lies furthest off.\n"
        "\n"
        "Options:\n"
        "  --ref HZ          reference A in Hz, 430 to 450, snapped to 0.1 Hz like the plug-in's\n"
        "                    parameter (default 440)\n"
        "  --notes           print the note events and the summary instead of the frames (with\n"
        "                    --format csv or json: leave the frames out)\n"
        "  --format FORMAT   text (the default), csv or json\n"
        "  --plot FILE.png   also draw each take: time across, cents from -50 to +50 up, a dot per\n"
        "                    frame in the face's colours, the in-tune band shaded and the notes\n"
        "                    named along the top; with several files, each picture is named\n"
        "                    FILE-<audio file's name>.png\n"
        "  --transpose N     write note names N semitones up (or down, if negative) for a\n"
        "                    transposing instrument: +2 for a B-flat clarinet or trumpet, +7 for an\n"
        "                    F horn, +9 for an E-flat alto saxophone. It changes only the names,\n"
        "                    never the cents or the midi_note numbers; -24 to +24\n"
        "  --jobs N          analyse up to N files at once (default: the number of cores); the\n"
        "                    reports still come out in the order the files were given\n"
        "  --bench           print no readings; instead play each file through repeatedly (at\n"
        "                    least three times and for at least a second) and print the median time\n"
        "                    the whole analysis took, as frames per second and as a multiple of real\n"
        "                    time; files are timed one at a time\n"
        "  --help            show this text\n"
        "\n"
        "Several files give one report each, in order; text frame lines are then headed by\n"
        "\"==> FILE <==\". A file that cannot be read is reported on stderr and the others still go.\n"
        "When stderr is a terminal a progress line is shown there.\n"
        "\n"
        "CSV: tables separated by a blank line, each with a header row and the file in the first\n"
        "column:\n"
        "  frames   file,frame,start_seconds,frequency_hz,confidence,midi_note,cents,note\n"
        "  events   file,start_seconds,duration_seconds,frames,midi_note,note,median_cents,\n"
        "           spread_cents,drift_cents_per_second,verdict\n"
        "  notes    file,note,midi_note,events,seconds,median_cents,in_tune_share\n"
        "  overall  file,reference_hz,transpose,pitched_seconds,in_tune_share,\n"
        "           median_absolute_cents,furthest_off (note names separated by spaces)\n"
        "Empty fields (CSV) and null (JSON) stand for a frame with no reading. Shares are 0..1.\n"
        "\n"
        "JSON: one object per file (an array of them for several files) with the fields file,\n"
        "reference_hz, transpose, frame_seconds, frames (as in the CSV), events (as in the CSV,\n"
        "without file) and summary: pitched_seconds, in_tune_share, median_absolute_cents,\n"
        "furthest_off (note names) and notes (as in the CSV, without file).\n"
        "\n"
        "Exit status: 0 success, 1 a file could not be read, 2 bad usage, 3 internal fault,\n"
        "4 a picture could not be written. With several files the highest status of any file counts.\n";

    // The usage, and the formats as the system's libsndfile names them, wrapped like the rest.
    juce::String getUsageText()
    {
        juce::String text (usageText);
        text << "\nFormats: every one this system's libsndfile reads, as it names them (MP3 is MPEG-1/2\n"
                "Audio; Ogg Vorbis and Opus are OGG):\n";
        juce::String line;

        for (const auto& name : AudioFileSource::getReadableFormats())
        {
            if (line.isNotEmpty() && line.length() + name.length() + 2 > 94)
            {
                text << "  " << line << ",\n";
                line.clear();
            }

            line << (line.isEmpty() ? "" : ", ") << name;
        }

        return text + "  " + line + "\n";
    }

    enum class Format
    {
        text,
        csv,
        json
    };

    struct Options
    {
        bool showHelp = false;
        bool bench = false;
        bool notes = false;
        Format format = Format::text;
        std::optional<juce::String> reference;
        std::optional<juce::String> transpose;
        std::optional<juce::String> jobs;
        juce::String plot;
        juce::StringArray files;
    };

    void printError (const juce::String& message)
    {
        std::fprintf (stderr, "%s: %s\n", programName, message.toRawUTF8());
    }

    // Plain decimal only, so "0x1b0", "inf" or "432Hz" are refused rather than half-understood.
    std::optional<double> parseDecimal (const juce::String& text)
    {
        auto body = text;

        if (body.startsWithChar ('+') || body.startsWithChar ('-'))
            body = body.substring (1);

        const auto point = body.indexOfChar ('.');
        const auto digits = point < 0 ? body : body.substring (0, point) + body.substring (point + 1);

        if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
            return std::nullopt;

        return text.getDoubleValue();
    }

    // A whole number from least to most, with an optional sign, or nothing.
    std::optional<int> parseWholeNumber (const juce::String& text, int least, int most)
    {
        const auto digits = text.startsWithChar ('+') || text.startsWithChar ('-') ? text.substring (1) : text;

        if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly ("0123456789"))
            return std::nullopt;

        const auto value = text.getIntValue();

        if (value < least || value > most)
            return std::nullopt;

        return value;
    }

    // Returns false, having said why, when the arguments make no sense.
    bool parseArguments (int argc, char** argv, Options& options)
    {
        for (int i = 1; i < argc; ++i)
        {
            const auto argument = juce::String (juce::CharPointer_UTF8 (argv[i]));

            if (argument == "--help" || argument == "-h")
            {
                options.showHelp = true;
            }
            else if (argument == "--bench")
            {
                options.bench = true;
            }
            else if (argument == "--notes")
            {
                options.notes = true;
            }
            else if (argument == "--ref")
            {
                if (i + 1 >= argc)
                {
                    printError ("--ref needs a value in Hz, from 430 to 450");
                    return false;
                }

                options.reference = juce::String (juce::CharPointer_UTF8 (argv[++i]));
            }
            else if (argument == "--format" || argument == "--transpose" || argument == "--jobs" || argument == "--plot")
            {
                if (i + 1 >= argc)
                {
                    printError (argument + " needs a value (try --help)");
                    return false;
                }

                const auto value = juce::String (juce::CharPointer_UTF8 (argv[++i]));

                if (argument == "--transpose")
                    options.transpose = value;
                else if (argument == "--jobs")
                    options.jobs = value;
                else if (argument == "--plot")
                    options.plot = value;
                else if (value == "text" || value == "csv" || value == "json")
                    options.format = value == "csv" ? Format::csv : value == "json" ? Format::json
                                                                                    : Format::text;
                else
                {
                    printError ("--format must be text, csv or json, not '" + value + "'");
                    return false;
                }
            }
            else if (argument.startsWith ("-") && argument.length() > 1)
            {
                printError ("unknown option '" + argument + "' (try --help)");
                return false;
            }
            else
            {
                options.files.add (argument);
            }
        }

        return true;
    }

    // Whole passes over the file, each timed from the first block read to the last frame
    // analysed: decoding, the processor's capture and every frame's detection. The median pass
    // is reported, so that one disturbed pass on a busy machine does not skew the figure.
    OfflineAnalyser::Outcome runBenchmark (OfflineAnalyser& analyser, AudioFileSource& source)
    {
        using Clock = std::chrono::steady_clock;

        constexpr int leastPasses = 3;
        constexpr int mostPasses = 1000;
        constexpr double leastSeconds = 1.0;

        std::vector<double> passSeconds;
        auto framesPerPass = 0;
        juce::int64 samplesPerPass = 0;
        auto totalSeconds = 0.0;

        while (passSeconds.size() < static_cast<size_t> (leastPasses)
               || (totalSeconds < leastSeconds && passSeconds.size() < static_cast<size_t> (mostPasses)))
        {
            auto frames = 0;
            const auto start = Clock::now();
            const auto outcome = analyser.run (source, [&frames] (const OfflineAnalyser::FrameReading&)
                                               { ++frames; });
            const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();

            if (outcome.kind != OfflineAnalyser::Outcome::Kind::finished)
                return outcome;

            framesPerPass = frames;
            samplesPerPass = outcome.samplesRead;
            passSeconds.push_back (seconds);
            totalSeconds += seconds;
        }

        std::sort (passSeconds.begin(), passSeconds.end());
        const auto middle = passSeconds.size() / 2;
        const auto median = passSeconds.size() % 2 != 0 ? passSeconds[middle] : 0.5 * (passSeconds[middle - 1] + passSeconds[middle]);
        const auto audioSeconds = static_cast<double> (samplesPerPass) / source.getSampleRate();

        std::printf ("%d frames, %.3f s of audio at %.0f Hz, analysed in %.4f ms (median of %d passes)\n",
                     framesPerPass,
                     audioSeconds,
                     source.getSampleRate(),
                     median * 1000.0,
                     static_cast<int> (passSeconds.size()));
        std::printf ("%.1f frames per second, %.1fx real time\n", framesPerPass / median, audioSeconds / median);
        return {};
    }

    /** What holds for every file of the run, checked once before any is opened. */
    struct Settings
    {
        float referenceHz = defaultReferenceHz;
        int transposeSemitones = 0;
        int numJobs = 1;
    };

    // Returns the exit status for bad usage, having said why, or nothing when all is well.
    std::optional<int> checkSettings (const Options& options, Settings& settings)
    {
        if (options.reference.has_value())
        {
            OfflineAnalyser analyser;
            const auto range = analyser.getReferenceRange();
            const auto value = parseDecimal (*options.reference);
            const auto rangeText = juce::String (range.start, 0) + " to " + juce::String (range.end, 0);

            if (! value.has_value())
            {
                printError ("--ref must be a number in Hz, from " + rangeText + ", not '" + *options.reference + "'");
                return exitUsage;
            }

            if (*value < static_cast<double> (range.start) || *value > static_cast<double> (range.end))
            {
                printError ("--ref must be from " + rangeText + " Hz, not " + *options.reference);
                return exitUsage;
            }

            settings.referenceHz = analyser.setReferenceA (static_cast<float> (*value));
        }

        if (options.transpose.has_value())
        {
            const auto value = parseWholeNumber (*options.transpose, -mostTransposeSemitones, mostTransposeSemitones);

            if (! value.has_value())
            {
                printError ("--transpose must be a whole number of semitones from -24 to +24, not '" + *options.transpose + "'");
                return exitUsage;
            }

            settings.transposeSemitones = *value;
        }

        settings.numJobs = juce::SystemStats::getNumCpus();

        if (options.jobs.has_value())
        {
            const auto value = parseWholeNumber (*options.jobs, 1, mostJobs);

            if (! value.has_value() || options.jobs->startsWithChar ('+'))
            {
                printError ("--jobs must be a whole number from 1 to " + juce::String (mostJobs) + ", not '" + *options.jobs + "'");
                return exitUsage;
            }

            settings.numJobs = *value;
        }

        if (options.plot.isNotEmpty() && options.bench)
        {
            printError ("--plot and --bench cannot be used together");
            return exitUsage;
        }

        return std::nullopt;
    }

    juce::File getPictureFile (const Options& options, const juce::String& audioPath)
    {
        const auto plot = juce::File::getCurrentWorkingDirectory().getChildFile (options.plot);

        if (options.files.size() == 1)
            return plot;

        const auto audioName = juce::File::createFileWithoutCheckingPath (audioPath).getFileNameWithoutExtension();
        return plot.getSiblingFile (plot.getFileNameWithoutExtension() + "-" + audioName + plot.getFileExtension());
    }

    /** One file's part of the run: its report text, or what went wrong. */
    struct FileResult
    {
        int status = exitSuccess;
        juce::String output;
        juce::String error;
        juce::var json;
    };

    // Opens the file and plays it through a fresh processor, collecting the frames, or says why
    // it could not.
    int analyseFile (const juce::String& path, const Options& options, const Settings& settings, TakeReport& report, juce::String& error)
    {
        OfflineAnalyser analyser;

        if (options.reference.has_value())
            analyser.setReferenceA (settings.referenceHz);

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);

        if (! file.existsAsFile())
        {
            error = "cannot read '" + path + "': " + (file.isDirectory() ? "it is a folder" : "no such file");
            return exitUnreadableFile;
        }

        const auto source = AudioFileSource::open (file, error);

        if (source == nullptr)
        {
            error = "cannot read '" + path + "': " + error;
            return exitUnreadableFile;
        }

        const auto outcome = options.bench ? runBenchmark (analyser, *source)
                                           : analyser.run (*source, [&report] (const OfflineAnalyser::FrameReading& frame)
                                                           { report.frames.push_back (frame); });

        switch (outcome.kind)
        {
            case OfflineAnalyser::Outcome::Kind::finished:
                return exitSuccess;

            case OfflineAnalyser::Outcome::Kind::unreadable:
                error = "cannot read '" + path + "': " + outcome.message;
                return exitUnreadableFile;

            case OfflineAnalyser::Outcome::Kind::endedEarly:
                error = "'" + path + "' " + outcome.message;
                return exitUnreadableFile;

            case OfflineAnalyser::Outcome::Kind::internalFault:
                error = "internal fault: " + outcome.message;
                return exitInternalFault;
        }

        return exitInternalFault;
    }

    FileResult reportOnFile (const juce::String& path, const Options& options, const Settings& settings)
    {
        TakeReport report;
        report.fileName = path;
        report.referenceHz = settings.referenceHz;
        report.transposeSemitones = settings.transposeSemitones;

        FileResult result;
        result.status = analyseFile (path, options, settings, report, result.error);

        // The frames read before a failure are still printed, as they always were; a report on
        // notes would mislead without the rest of the take.
        if (result.status != exitSuccess)
        {
            if (options.format == Format::text && ! options.notes)
                result.output = ReportFormats::formatFrameLines (report);

            return result;
        }

        report.frameSeconds = report.frames.empty() ? 0.0 : report.frames.front().durationSeconds;
        report.analyseFrames();

        switch (options.format)
        {
            case Format::text: result.output = options.notes ? ReportFormats::formatNotesText (report) : ReportFormats::formatFrameLines (report); break;
            case Format::csv: result.output = ReportFormats::formatCsv (report, ! options.notes); break;
            case Format::json: result.json = ReportFormats::toJson (report, ! options.notes); break;
        }

        if (options.plot.isNotEmpty())
        {
            const auto message = IntonationPlot::writePng (IntonationPlot::render (report), getPictureFile (options, path));

            if (message.isNotEmpty())
            {
                result.status = exitUnwritablePicture;
                result.error = message;
            }
        }

        return result;
    }

    /** Keeps one line on a terminal's stderr up to date, and out of the way of everything else. */
    class ProgressLine
    {
    public:
        explicit ProgressLine (int numFilesToShow)
            : numFiles (numFilesToShow), enabled (isatty (STDERR_FILENO) != 0)
        {
        }

        void show (int numDone)
        {
            if (! enabled)
                return;

            std::fprintf (stderr, "\r\033[Kanalysed %d of %d file%s", numDone, numFiles, numFiles == 1 ? "" : "s");
            std::fflush (stderr);
        }

        /** Clears the line so that other output can be written, then calls the function. */
        template <typename Function>
        void writeAround (Function&& write)
        {
            if (enabled)
            {
                std::fputs ("\r\033[K", stderr);
                std::fflush (stderr);
            }

            write();
            std::fflush (stdout);
            std::fflush (stderr);
        }

        void finish()
        {
            writeAround ([] {});
        }

    private:
        const int numFiles;
        const bool enabled;
    };

    int runAnalyser (const Options& options)
    {
        Settings settings;

        if (const auto usageStatus = checkSettings (options, settings))
            return *usageStatus;

        const auto numFiles = options.files.size();
        const auto several = numFiles > 1;
        int status = exitSuccess;

        if (options.bench)
        {
            for (const auto& path : options.files)
            {
                if (several)
                    std::printf ("==> %s <==\n", path.toRawUTF8());

                TakeReport unused;
                juce::String error;
                const auto fileStatus = analyseFile (path, options, settings, unused, error);
                std::fflush (stdout);

                if (fileStatus != exitSuccess)
                    printError (error);

                status = std::max (status, fileStatus);
            }

            return status;
        }

        std::vector<FileResult> results (static_cast<size_t> (numFiles));
        ProgressLine progress (numFiles);
        auto numPrinted = 0;
        progress.show (0);

        BatchRunner::run (
            numFiles,
            settings.numJobs,
            [&] (int index)
            { results[static_cast<size_t> (index)] = reportOnFile (options.files[index], options, settings); },
            [&] (int index)
            {
                auto& result = results[static_cast<size_t> (index)];

                progress.writeAround ([&]
                                      {
                    if (result.json.isObject())
                    {
                        const auto text = juce::JSON::toString (result.json);

                        if (several)
                            std::printf ("%s%s", numPrinted == 0 ? "[\n" : ",\n", text.toRawUTF8());
                        else
                            std::printf ("%s\n", text.toRawUTF8());

                        ++numPrinted;
                    }
                    else if (result.output.isNotEmpty() || result.status == exitSuccess)
                    {
                        if (numPrinted > 0)
                            std::printf ("\n");

                        if (several && options.format == Format::text && ! options.notes)
                            std::printf ("==> %s <==\n", options.files[index].toRawUTF8());

                        std::fputs (result.output.toRawUTF8(), stdout);
                        ++numPrinted;
                    }

                    std::fflush (stdout);

                    if (result.status != exitSuccess)
                        printError (result.error); });

                status = std::max (status, result.status);
                result = {};
            },
            [&] (int numDone)
            { progress.show (numDone); });

        progress.finish();

        if (several && options.format == Format::json)
            std::printf ("%s]\n", numPrinted == 0 ? "[\n" : "\n");

        return status;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fputs (getUsageText().toRawUTF8(), stderr);
        return exitUsage;
    }

    Options options;

    if (! parseArguments (argc, argv, options))
        return exitUsage;

    if (options.showHelp)
    {
        std::fputs (getUsageText().toRawUTF8(), stdout);
        return exitSuccess;
    }

    if (options.files.isEmpty())
    {
        printError ("no file given (try --help)");
        return exitUsage;
    }

    // The processor's parameter tree runs a timer, which needs the message machinery; no
    // display is opened.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return runAnalyser (options);
}
