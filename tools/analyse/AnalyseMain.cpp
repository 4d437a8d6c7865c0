#include "tools/analyse/OfflineAnalyser.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <optional>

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
        "Usage: ostrel-tuner-analyse [--ref HZ] FILE\n"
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
        "  --help     show this text\n"
        "\n"
        "Exit status: 0 success, 1 unreadable file, 2 bad usage, 3 internal fault.\n";

    struct Options
    {
        bool showHelp = false;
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

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
        {
            printError ("cannot read '" + options.file + "': not a WAV, AIFF, FLAC or Ogg Vorbis file");
            return exitUnreadableFile;
        }

        const auto outcome = analyser.run (*reader, printFrame);
        std::fflush (stdout);

        switch (outcome.kind)
        {
            case OfflineAnalyser::Outcome::Kind::finished:
                return exitSuccess;

            case OfflineAnalyser::Outcome::Kind::unreadable:
                printError ("cannot read '" + options.file + "': " + outcome.message);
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
