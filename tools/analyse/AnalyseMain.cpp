#include "tools/analyse/OfflineAnalyser.h"

#include <juce_events/juce_events.h>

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
        exitInternalFault = 3
    };

    constexpr auto usageText =
        "Usage: ostrel-tuner-analyse [--ref HZ] [--bench] FILE\n"
        "\n"
        "Plays an audio file (WAV, AIFF, FLAC or Ogg Vorbis) through Ostrel Tuner's processor and\n"
        "prints the reading the tuner publishes for every analysis frame, one line per frame:\n"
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
        "Options:\n"
        "  --ref HZ   reference A in Hz, 430 to 450, snapped to 0.1 Hz like the plug-in's\n"
        "             parameter (default 440)\n"
        "  --bench    print no readings; instead play the file through repeatedly (at least\n"
        "             three times and for at least a second) and print the median time the\n"
        "             whole analysis took, as frames per second and as a multiple of real time\n"
        "  --help     show this text\n"
        "\n"
        "Exit status: 0 success, 1 unreadable file, 2 bad usage, 3 internal fault.\n";

    struct Options
    {
        bool showHelp = false;
        bool bench = false;
        std::optional<juce::String> reference;
        juce::String file;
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
            else if (argument == "--ref")
            {
                if (i + 1 >= argc)
                {
                    printError ("--ref needs a value in Hz, from 430 to 450");
                    return false;
                }

                options.reference = juce::String (juce::CharPointer_UTF8 (argv[++i]));
            }
            else if (argument.startsWith ("-") && argument.length() > 1)
            {
                printError ("unknown option '" + argument + "' (try --help)");
                return false;
            }
            else if (options.file.isNotEmpty())
            {
                printError ("only one file can be analysed at a time (try --help)");
                return false;
            }
            else
            {
                options.file = argument;
            }
        }

        return true;
    }

    void printFrame (const OfflineAnalyser::FrameReading& frame)
    {
        const auto& reading = frame.reading;

        std::printf ("%d %.6f %.4f %.6f ",
                     frame.frameIndex,
                     frame.startSeconds,
                     static_cast<double> (reading.frequencyHz),
                     static_cast<double> (reading.confidence));

        if (reading.isValid)
            std::printf ("%d %.2f %s\n", reading.midiNote, static_cast<double> (reading.cents), reading.noteName.toRawUTF8());
        else
            std::printf ("- - -\n");
    }

    // Whole passes over the file, each timed from the first block read to the last frame
    // analysed: decoding, the processor's capture and every frame's detection. The median pass
    // is reported, so that one disturbed pass on a busy machine does not skew the figure.
    OfflineAnalyser::Outcome runBenchmark (OfflineAnalyser& analyser, AudioFileSource& source)
    {
        const auto& reader = source.getReader();
        using Clock = std::chrono::steady_clock;

        constexpr int leastPasses = 3;
        constexpr int mostPasses = 1000;
        constexpr double leastSeconds = 1.0;

        std::vector<double> passSeconds;
        auto framesPerPass = 0;
        auto totalSeconds = 0.0;

        while (passSeconds.size() < static_cast<size_t> (leastPasses)
               || (totalSeconds < leastSeconds && passSeconds.size() < static_cast<size_t> (mostPasses)))
        {
            auto frames = 0;
            const auto start = Clock::now();
            const auto outcome = analyser.run (source, [&frames] (const OfflineAnalyser::FrameReading&) { ++frames; });
            const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();

            if (outcome.kind != OfflineAnalyser::Outcome::Kind::finished)
                return outcome;

            framesPerPass = frames;
            passSeconds.push_back (seconds);
            totalSeconds += seconds;
        }

        std::sort (passSeconds.begin(), passSeconds.end());
        const auto middle = passSeconds.size() / 2;
        const auto median = passSeconds.size() % 2 != 0 ? passSeconds[middle] : 0.5 * (passSeconds[middle - 1] + passSeconds[middle]);
        const auto audioSeconds = static_cast<double> (reader.lengthInSamples) / reader.sampleRate;

        std::printf ("%d frames, %.3f s of audio at %.0f Hz, analysed in %.4f ms (median of %d passes)\n",
                     framesPerPass,
                     audioSeconds,
                     reader.sampleRate,
                     median * 1000.0,
                     static_cast<int> (passSeconds.size()));
        std::printf ("%.1f frames per second, %.1fx real time\n", framesPerPass / median, audioSeconds / median);
        return {};
    }

    int runAnalyser (const Options& options)
    {
        OfflineAnalyser analyser;

        if (options.reference.has_value())
        {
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

            analyser.setReferenceA (static_cast<float> (*value));
        }

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.file);

        if (! file.existsAsFile())
        {
            printError ("cannot read '" + options.file + "': " + (file.isDirectory() ? "it is a folder" : "no such file"));
            return exitUnreadableFile;
        }

        const auto source = AudioFileSource::open (file);

        if (source == nullptr)
        {
            printError ("cannot read '" + options.file + "': not a WAV, AIFF, FLAC or Ogg Vorbis file");
            return exitUnreadableFile;
        }

        const auto outcome = options.bench ? runBenchmark (analyser, *source) : analyser.run (*source, printFrame);
        std::fflush (stdout);

        switch (outcome.kind)
        {
            case OfflineAnalyser::Outcome::Kind::finished:
                return exitSuccess;

            case OfflineAnalyser::Outcome::Kind::unreadable:
                printError ("cannot read '" + options.file + "': " + outcome.message);
                return exitUnreadableFile;

            case OfflineAnalyser::Outcome::Kind::endedEarly:
                printError ("'" + options.file + "' " + outcome.message);
                return exitUnreadableFile;

            case OfflineAnalyser::Outcome::Kind::internalFault:
                printError ("internal fault: " + outcome.message);
                return exitInternalFault;
        }

        return exitInternalFault;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fputs (usageText, stderr);
        return exitUsage;
    }

    Options options;

    if (! parseArguments (argc, argv, options))
        return exitUsage;

    if (options.showHelp)
    {
        std::fputs (usageText, stdout);
        return exitSuccess;
    }

    if (options.file.isEmpty())
    {
        printError ("no file given (try --help)");
        return exitUsage;
    }

    // The processor's parameter tree runs a timer, which needs the message machinery; no
    // display is opened.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return runAnalyser (options);
}
