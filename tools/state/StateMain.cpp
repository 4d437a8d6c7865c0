// ostrel-tuner-state: writes and reads the tuner's plug-in state the way the standalone app keeps
// it in its settings file ("filterState", the framework's Base64 form of the state blob), or as
// the raw blob that "Save current state..." writes. The blob always comes from, and goes back
// through, the real processor.

#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ToolFiles.h"
#include "tools/common/TuningOptions.h"

#include <cstdio>
#include <optional>

namespace
{
    constexpr auto programName = "ostrel-tuner-state";

    // Filled by both subcommands; raw serves encode's --raw and decode's --raw alike.
    struct Options
    {
        // An empty optional means the option was not given, so that parameter keeps the
        // processor's default.
        std::optional<float> referenceHz, mute;
        TuningOptions tuning;
        std::string raw, settingsValue;
    };

    float getValue (const OstrelTunerAudioProcessor& processor, const char* id)
    {
        // Reads the parameter's plain value from the tree's atomic, not its 0 to 1 form.
        return processor.parameters.getRawParameterValue (id)->load();
    }

    void setValue (OstrelTunerAudioProcessor& processor, const OstrelParameters::Parameter& parameter, std::optional<float> value)
    {
        // An absent value leaves the parameter untouched.
        if (auto* controlled = processor.parameters.getParameter (parameter.id); value.has_value())
            controlled->setValueNotifyingHost (controlled->convertTo0to1 (*value));
    }

    /** The tuning's fields that differ from the default, each as " name=value", so a state
        without a tuning reads exactly as it always did.
    */
    juce::String describeTuning (const OstrelTunerAudioProcessor& processor)
    {
        const auto settings = processor.getTuningSettings();
        const Tuning::Settings defaults;
        juce::String text;

        // Each setting is used as an index into the same tables the options accept, so decode
        // prints names that encode would take back.
        if (settings.temperament != defaults.temperament)
            text << " temperament=" << TuningNames::temperaments[static_cast<size_t> (settings.temperament)].id;

        if (settings.root != defaults.root)
            text << " root=" << TuningNames::rootNames[settings.root];

        if (settings.instrument != defaults.instrument)
            text << " instrument=" << TuningNames::instruments[static_cast<size_t> (settings.instrument)].names.id;

        if (settings.transpose != defaults.transpose)
            text << " transpose=" << settings.transpose;

        // The scale's description is quoted with inner quotes escaped, so a description a"b prints
        // as scala="a\"b".
        if (const auto scale = processor.getScalaScale(); ! scale.isEmpty())
            text << " scala=\"" << scale.getDescription().replace ("\"", "\\\"") << "\"";

        return text;
    }

    int encode (const Options& options)
    {
        const auto rawPath = juce::String::fromUTF8 (options.raw.c_str());

        // Refused before anything is made, so a bad target never costs a processor.
        if (rawPath.isNotEmpty())
        {
            // writtenInPlace lets "-", devices and pipes through; no inputs are passed, since
            // encode reads no file.
            if (const auto problem = ToolFiles::findOutputProblem (rawPath, ToolFiles::Devices::writtenInPlace); problem.isNotEmpty())
            {
                CommandLine::printError (programName, "cannot write '" + rawPath + "': " + problem);
                return CommandLine::exitUsage;
            }
        }

        // The processor starts at its own defaults; only the options given change it, the
        // reference and mute first, then the tuning.
        OstrelTunerAudioProcessor processor;
        setValue (processor, OstrelParameters::referenceA, options.referenceHz);
        setValue (processor, OstrelParameters::mute, options.mute);

        if (const auto problem = options.tuning.applyTo (processor); problem.isNotEmpty())
        {
            CommandLine::printError (programName, problem);
            return CommandLine::exitUsage;
        }

        juce::MemoryBlock blob;
        // The blob comes from the processor's own getStateInformation, as a host would receive it.
        processor.getStateInformation (blob);

        if (rawPath.isNotEmpty())
        {
            // A failed raw write is a runtime failure rather than a usage error, since the target
            // already passed its check.
            if (const auto problem = ToolFiles::writeOutput (rawPath, blob.getData(), blob.getSize(), ToolFiles::Devices::writtenInPlace);
                problem.isNotEmpty())
            {
                CommandLine::printError (programName, problem);
                return CommandLine::exitFailure;
            }
        }

        // Standard output carries the blob alone when it is the blob's target.
        if (rawPath != ToolFiles::standardOutputName)
            std::printf ("%s\n", blob.toBase64Encoding().toRawUTF8());

        return CommandLine::exitSuccess;
    }

    int decode (const Options& options)
    {
        juce::MemoryBlock blob;

        // decode's require_option(1) means exactly one of --raw and --settings-value is set, so an
        // empty raw means the settings value is used.
        if (! options.raw.empty())
        {
            const auto rawPath = juce::String::fromUTF8 (options.raw.c_str());

            // The limit is the one the state format sets, so an oversized file is refused before
            // the processor sees it.
            if (const auto problem = ToolFiles::readInput (rawPath, static_cast<size_t> (StateBlob::maximumBytes), blob); problem.isNotEmpty())
            {
                CommandLine::printError (programName, "cannot read '" + rawPath + "': " + problem);
                return CommandLine::exitFailure;
            }
        }
        else
        {
            const auto value = juce::String::fromUTF8 (options.settingsValue.c_str());

            // The text is checked before decoding, so the result of fromBase64Encoding below is
            // not needed to catch a bad value.
            if (const auto problem = StateBlob::findBase64Problem (value); problem.isNotEmpty())
            {
                CommandLine::printError (programName, "the state was refused: " + problem);
                return CommandLine::exitFailure;
            }

            blob.fromBase64Encoding (value);
        }

        OstrelTunerAudioProcessor processor;
        const auto size = static_cast<int> (blob.getSize()); // at most StateBlob::maximumBytes

        // The same check and reading as the processor's own, so a refusal is never shown as the
        // default state.
        const auto reading = OstrelTunerAudioProcessor::readState (blob.getData(), size);

        // A null xml means the state was refused, and the reason comes with it.
        if (reading.xml == nullptr)
        {
            CommandLine::printError (programName, "the state was refused: " + reading.problem);
            return CommandLine::exitFailure;
        }

        // Only a blob that readState accepted is loaded, and the parameters then hold the decoded
        // values.
        processor.setStateInformation (blob.getData(), size);

        // Mute counts as on from 0.5 upward, and the tuning part is empty or starts with a space,
        // so a default state prints just "referenceA=440.0 mute=0".
        std::printf ("referenceA=%.1f mute=%d%s\n",
                     static_cast<double> (getValue (processor, OstrelParameters::referenceA.id)),
                     getValue (processor, OstrelParameters::mute.id) >= 0.5f ? 1 : 0,
                     describeTuning (processor).toRawUTF8());
        return CommandLine::exitSuccess;
    }
}

int main (int argc, char* argv[])
{
    CLI::App app { "Writes and reads the tuner's plug-in state the way the standalone app keeps it in its\n"
                   "settings file, or as the raw blob that \"Save current state...\" writes.\n",
                   programName };
    CommandLine::setUp (app);
    // Exactly one subcommand must be given, so the dispatch at the end sees either encode or
    // decode.
    app.require_subcommand (1);

    Options options;
    auto* encodeCommand = app.add_subcommand ("encode", "print the settings-file value of a state with these parameters\n"
                                                        "(defaults: 440 Hz, unmuted)");
    encodeCommand->add_option ("--ref", options.referenceHz, "reference A, " + CommandLine::describeRange (OstrelParameters::referenceA))
        ->type_name ("HZ")
        ->transform (CommandLine::parameterValue (OstrelParameters::referenceA));
    encodeCommand->add_option ("--mute", options.mute, "1 to mute, 0 not to")->type_name ("0|1")->transform (CommandLine::parameterValue (OstrelParameters::mute));
    options.tuning.add (*encodeCommand, true);
    encodeCommand->add_option ("--raw", options.raw, "also write the raw state blob to FILE; a device or pipe is written in\n"
                                                     "place, and - writes the blob to standard output instead of the value")
        ->type_name ("FILE|-");

    auto* decodeCommand = app.add_subcommand ("decode", "load a state into a fresh processor and print \"referenceA=HZ mute=0|1\",\n"
                                                        "then each part of the tuning that is not the default: temperament=NAME\n"
                                                        "root=NOTE instrument=NAME transpose=N scala=\"DESCRIPTION\"; a state the\n"
                                                        "processor refuses is reported with the reason, and the exit status is 1");
    decodeCommand->add_option ("--settings-value", options.settingsValue, "the state as the settings file keeps it")->type_name ("TEXT");
    decodeCommand->add_option ("--raw", options.raw, "the raw state blob in FILE (a regular file of at most 1 MiB)")->type_name ("FILE");
    // Exactly one of decode's two options must appear.
    decodeCommand->require_option (1);

    if (const auto status = CommandLine::parse (app, argc, argv))
        return *status;

    // Started before either subcommand, since both build a processor whose parameter tree needs
    // the message machinery.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return encodeCommand->parsed() ? encode (options) : decode (options);
}
