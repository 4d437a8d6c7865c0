// ostrel-tuner-state: writes and reads the tuner's plug-in state the way the standalone app keeps
// it in its settings file ("filterState", the framework's Base64 form of the state blob), or as
// the raw blob that "Save current state..." writes. The blob always comes from, and goes back
// through, the real processor.

#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "tools/common/CommandLine.h"

#include <cstdio>
#include <limits>
#include <optional>

namespace
{
    constexpr auto programName = "ostrel-tuner-state";

    struct Options
    {
        std::optional<float> referenceHz, mute;
        std::string raw, settingsValue;
    };

    float getValue (const OstrelTunerAudioProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    void setValue (OstrelTunerAudioProcessor& processor, const OstrelParameters::Parameter& parameter, std::optional<float> value)
    {
        if (auto* controlled = processor.parameters.getParameter (parameter.id); value.has_value())
            controlled->setValueNotifyingHost (controlled->convertTo0to1 (*value));
    }

    int encode (const Options& options)
    {
        OstrelTunerAudioProcessor processor;
        setValue (processor, OstrelParameters::referenceA, options.referenceHz);
        setValue (processor, OstrelParameters::mute, options.mute);

        juce::File rawFile;

        if (! options.raw.empty())
        {
            rawFile = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (options.raw.c_str()));

            // Replacing would delete an empty folder in its place.
            if (rawFile.isDirectory())
            {
                std::fprintf (stderr, "ostrel-tuner-state: %s is a folder, not a file\n",
                              rawFile.getFullPathName().toRawUTF8());
                return CommandLine::exitUsage;
            }
        }

        juce::MemoryBlock blob;
        processor.getStateInformation (blob);

        if (rawFile != juce::File() && ! rawFile.replaceWithData (blob.getData(), blob.getSize()))
        {
            std::fprintf (stderr, "ostrel-tuner-state: cannot write %s\n", rawFile.getFullPathName().toRawUTF8());
            return 1;
        }

        std::printf ("%s\n", blob.toBase64Encoding().toRawUTF8());
        return 0;
    }

    int decode (const Options& options)
    {
        juce::MemoryBlock blob;

        if (! options.raw.empty())
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (options.raw.c_str()));

            if (! file.loadFileAsData (blob))
            {
                std::fprintf (stderr, "ostrel-tuner-state: cannot read %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }
        }
        else if (! blob.fromBase64Encoding (juce::String::fromUTF8 (options.settingsValue.c_str())))
        {
            std::fputs ("ostrel-tuner-state: the settings value is not the framework's Base64 form\n", stderr);
            return 1;
        }

        OstrelTunerAudioProcessor processor;
        const auto size = static_cast<int> (juce::jmin (blob.getSize(), static_cast<size_t> (std::numeric_limits<int>::max())));

        // The same check and reading as the processor's own, so a refusal is never shown as the
        // default state.
        const auto reading = StateBlob::read (blob.getData(), size, processor.parameters.state.getType().toString());

        if (reading.xml == nullptr)
        {
            std::fprintf (stderr, "ostrel-tuner-state: the state was refused: %s\n", reading.problem.toRawUTF8());
            return 1;
        }

        processor.setStateInformation (blob.getData(), size);

        std::printf ("referenceA=%.1f mute=%d\n",
                     static_cast<double> (getValue (processor, OstrelParameters::referenceA.id)),
                     getValue (processor, OstrelParameters::mute.id) >= 0.5f ? 1 : 0);
        return 0;
    }
}

int main (int argc, char* argv[])
{
    CLI::App app { "Writes and reads the tuner's plug-in state the way the standalone app keeps it in its\n"
                   "settings file, or as the raw blob that \"Save current state...\" writes.\n",
                   programName };
    CommandLine::setUp (app);
    app.require_subcommand (1);

    Options options;
    auto* encodeCommand = app.add_subcommand ("encode", "print the settings-file value of a state with these parameters\n"
                                                        "(defaults: 440 Hz, unmuted)");
    encodeCommand->add_option ("--ref", options.referenceHz, "reference A, " + CommandLine::describeRange (OstrelParameters::referenceA))
        ->type_name ("HZ")
        ->transform (CommandLine::parameterValue (OstrelParameters::referenceA));
    encodeCommand->add_option ("--mute", options.mute, "1 to mute, 0 not to")->type_name ("0|1")->transform (CommandLine::parameterValue (OstrelParameters::mute));
    encodeCommand->add_option ("--raw", options.raw, "also write the raw state blob to FILE")->type_name ("FILE");

    auto* decodeCommand = app.add_subcommand ("decode", "load a state into a fresh processor and print \"referenceA=HZ mute=0|1\";\n"
                                                        "a state the processor refuses is reported with the reason, and the\n"
                                                        "exit status is 1");
    decodeCommand->add_option ("--settings-value", options.settingsValue, "the state as the settings file keeps it")->type_name ("TEXT");
    decodeCommand->add_option ("--raw", options.raw, "the raw state blob in FILE")->type_name ("FILE");
    decodeCommand->require_option (1);

    if (const auto status = CommandLine::parse (app, argc, argv))
        return *status;

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return encodeCommand->parsed() ? encode (options) : decode (options);
}
