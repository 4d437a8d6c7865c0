// ostrel-tuner-state: writes and reads the tuner's plug-in state the way the standalone app keeps
// it in its settings file ("filterState", the framework's Base64 form of the state blob), or as
// the raw blob that "Save current state..." writes. The blob always comes from, and goes back
// through, the real processor.

#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "plugin/StateBlob.h"
#include "tools/common/ToolFiles.h"

#include <cstdio>

namespace
{
    void printUsage()
    {
        std::fputs ("usage: ostrel-tuner-state encode [--ref HZ] [--mute 0|1] [--raw FILE|-]\n"
                    "       ostrel-tuner-state decode (--settings-value TEXT | --raw FILE)\n"
                    "\n"
                    "encode  prints the settings-file value of a state with these parameters\n"
                    "        (defaults: 440 Hz, unmuted); --raw also writes the raw state blob,\n"
                    "        and --raw - writes it to standard output instead of the value\n"
                    "decode  loads a state into a fresh processor and prints\n"
                    "        \"referenceA=HZ mute=0|1\"; a state the processor refuses is\n"
                    "        reported with the reason, and the exit status is 1\n",
                    stderr);
    }

    float getValue (const OstrelTunerAudioProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    /** Plain decimal numbers only: digits with at most one point among them. */
    bool isPlainNumber (const juce::String& text)
    {
        return text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789")
            && text.indexOfChar ('.') == text.lastIndexOfChar ('.');
    }

    bool setValue (OstrelTunerAudioProcessor& processor, const char* id, const juce::String& text)
    {
        auto* parameter = processor.parameters.getParameter (id);
        const auto value = text.getFloatValue();

        if (! isPlainNumber (text))
            return false;

        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        return std::abs (getValue (processor, id) - value) < 0.05f;
    }

    int encode (const juce::StringArray& args)
    {
        OstrelTunerAudioProcessor processor;
        juce::String rawPath;

        for (int i = 1; i < args.size(); i += 2)
        {
            if (i + 1 >= args.size())
            {
                printUsage();
                return 2;
            }

            const auto& option = args[i];
            const auto& value = args[i + 1];

            if ((option == "--ref" && ! setValue (processor, OstrelParameters::referenceA.id, value))
                || (option == "--mute" && ! setValue (processor, OstrelParameters::mute.id, value)))
            {
                std::fprintf (stderr, "ostrel-tuner-state: %s %s is not a value the parameter takes\n",
                              option.toRawUTF8(), value.toRawUTF8());
                return 2;
            }

            if (option == "--raw")
            {
                rawPath = value;

                if (const auto problem = ToolFiles::findOutputProblem (rawPath, ToolFiles::Devices::writtenInPlace);
                    problem.isNotEmpty())
                {
                    std::fprintf (stderr, "ostrel-tuner-state: cannot write '%s': %s\n", rawPath.toRawUTF8(),
                                  problem.toRawUTF8());
                    return 2;
                }
            }
            else if (option != "--ref" && option != "--mute")
            {
                printUsage();
                return 2;
            }
        }

        juce::MemoryBlock blob;
        processor.getStateInformation (blob);

        if (rawPath.isNotEmpty())
        {
            const auto problem = ToolFiles::writeOutput (rawPath, blob.getData(), blob.getSize(), ToolFiles::Devices::writtenInPlace);

            if (problem.isNotEmpty())
            {
                std::fprintf (stderr, "ostrel-tuner-state: %s\n", problem.toRawUTF8());
                return 1;
            }
        }

        // Standard output carries the blob alone when it is the blob's target.
        if (rawPath != ToolFiles::standardOutputName)
            std::printf ("%s\n", blob.toBase64Encoding().toRawUTF8());

        return 0;
    }

    int decode (const juce::StringArray& args)
    {
        if (args.size() != 3 || (args[1] != "--settings-value" && args[1] != "--raw"))
        {
            printUsage();
            return 2;
        }

        juce::MemoryBlock blob;

        if (args[1] == "--raw")
        {
            if (const auto problem = ToolFiles::readInput (args[2], StateBlob::maximumBytes, blob); problem.isNotEmpty())
            {
                std::fprintf (stderr, "ostrel-tuner-state: cannot read '%s': %s\n", args[2].toRawUTF8(), problem.toRawUTF8());
                return 1;
            }
        }
        else if (const auto problem = StateBlob::findBase64Problem (args[2]); problem.isNotEmpty())
        {
            std::fprintf (stderr, "ostrel-tuner-state: the state was refused: %s\n", problem.toRawUTF8());
            return 1;
        }
        else
        {
            blob.fromBase64Encoding (args[2]);
        }

        OstrelTunerAudioProcessor processor;
        const auto size = static_cast<int> (blob.getSize()); // at most StateBlob::maximumBytes

        // The same check and reading as the processor's own, so a refusal is never shown as the
        // default state.
        const auto reading = OstrelTunerAudioProcessor::readState (blob.getData(), size);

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
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args[0] == "--help" || args[0] == "-h")
    {
        printUsage();
        return args.isEmpty() ? 2 : 0;
    }

    if (args[0] == "encode")
        return encode (args);

    if (args[0] == "decode")
        return decode (args);

    printUsage();
    return 2;
}
