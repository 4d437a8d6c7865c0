// ostrel-tuner-face-rules: prints, as JSON, the face's layout and what it shows for a frequency,
// from the very rules the editor draws with, so that checks made on screenshots need no copy of
// them.

#include "plugin/FaceRules.h"
#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdio>

namespace
{
    void printUsage()
    {
        std::fputs ("usage: ostrel-tuner-face-rules --layout\n"
                    "       ostrel-tuner-face-rules --reading FREQUENCY [--reference HZ]\n"
                    "\n"
                    "--layout   the editor's size, the meter's segments left to right with the\n"
                    "           colour each lights in, the areas of the verdict, the note, the\n"
                    "           cents and the tuning control in editor coordinates, and the\n"
                    "           colour bands\n"
                    "--reading  the note, cents, verdict, lit segments (0 to 50 from the left)\n"
                    "           and verdict colour the face shows for a steady FREQUENCY in Hz,\n"
                    "           against a reference A of HZ (440 unless given)\n",
                    stderr);
    }

    /** Up to four decimals, without trailing zeros: the same text on every release. */
    juce::String formatNumber (double value)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%.4f", value);
        auto result = juce::String (text).trimCharactersAtEnd ("0");
        return result.endsWithChar ('.') ? result.dropLastCharacters (1) : result;
    }

    template <typename ValueType>
    juce::String formatRectangle (juce::Rectangle<ValueType> area)
    {
        return "{\"x\":" + formatNumber (static_cast<double> (area.getX()))
             + ",\"y\":" + formatNumber (static_cast<double> (area.getY()))
             + ",\"width\":" + formatNumber (static_cast<double> (area.getWidth()))
             + ",\"height\":" + formatNumber (static_cast<double> (area.getHeight())) + "}";
    }

    juce::String formatColour (juce::Colour colour)
    {
        return "\"#" + colour.toDisplayString (false).toLowerCase() + "\"";
    }

    juce::String joined (const juce::StringArray& items)
    {
        return "[" + items.joinIntoString (",") + "]";
    }

    juce::String describeLayout()
    {
        juce::StringArray segments, bands;

        // Each segment with the colour it lights in, so a reader can tell a segment lit in the
        // wrong band from one lit in its own.
        for (int i = 0; i < FaceRules::numSegments; ++i)
        {
            const auto box = formatRectangle (FaceRules::getSegmentBounds (i));
            const auto colour = FaceRules::getCentsBandColour (std::abs (FaceRules::getSegmentCents (i)));
            segments.add (box.dropLastCharacters (1) + ",\"colour\":" + formatColour (colour) + "}");
        }

        for (const auto& band : FaceRules::centsBands)
            bands.add ("{\"upToCents\":" + formatNumber (static_cast<double> (band.upToCents))
                       + ",\"colour\":" + formatColour (band.getColour())
                       + ",\"name\":\"" + band.name + "\"}");

        return "{\"editor\":{\"width\":" + juce::String (FaceRules::editorWidth)
             + ",\"height\":" + juce::String (FaceRules::editorHeight) + "}"
             + ",\"segments\":" + joined (segments)
             + ",\"verdictArea\":" + formatRectangle (FaceRules::getVerdictArea())
             + ",\"noteArea\":" + formatRectangle (FaceRules::getNoteArea())
             + ",\"centsArea\":" + formatRectangle (FaceRules::getCentsArea())
             + ",\"tuningArea\":" + formatRectangle (FaceRules::getTuningArea())
             + ",\"bands\":" + joined (bands) + "}";
    }

    juce::String describeReading (const TuningReading& reading)
    {
        const auto verdict = FaceRules::getVerdict (reading.cents);
        const auto activeSegment = FaceRules::getActiveSegment (reading.cents);
        juce::StringArray lit;

        for (int i = 0; i < FaceRules::numSegments; ++i)
            if (FaceRules::isSegmentLit (i, activeSegment, verdict == FaceRules::Verdict::inTune))
                lit.add (juce::String (i));

        return "{\"note\":\"" + reading.noteName + "\""
             + ",\"cents\":" + juce::String (FaceRules::getShownCents (reading.cents), 1)
             + ",\"verdict\":\"" + FaceRules::getVerdictText (verdict) + "\""
             + ",\"litSegments\":" + joined (lit)
             + ",\"colour\":" + formatColour (FaceRules::getCentsBandColour (std::abs (reading.cents))) + "}";
    }

    /** Plain decimal numbers only: digits with at most one point among them. */
    bool parsePlainNumber (const juce::String& text, float& value)
    {
        if (! text.containsOnly ("0123456789.") || ! text.containsAnyOf ("0123456789")
            || text.indexOfChar ('.') != text.lastIndexOfChar ('.'))
            return false;

        value = text.getFloatValue();
        return std::isfinite (value);
    }

    int fail (const juce::String& message)
    {
        std::fprintf (stderr, "ostrel-tuner-face-rules: %s\n", message.toRawUTF8());
        return 2;
    }

    int printReading (const juce::StringArray& args)
    {
        if (args.size() != 2 && ! (args.size() == 4 && args[2] == "--reference"))
        {
            printUsage();
            return 2;
        }

        auto frequency = 0.0f;

        if (! parsePlainNumber (args[1], frequency) || frequency <= 0.0f)
            return fail (args[1] + " is not a frequency in Hz");

        // The reference the knob allows, as the processor declares it.
        const OstrelTunerAudioProcessor processor;
        const auto referenceRange = processor.parameters.getParameterRange ("referenceA");
        auto reference = processor.parameters.getRawParameterValue ("referenceA")->load();

        if (args.size() == 4
            && (! parsePlainNumber (args[3], reference) || reference < referenceRange.start || reference > referenceRange.end))
            return fail (args[3] + " is not a reference A the knob allows (" + juce::String (referenceRange.start)
                         + " to " + juce::String (referenceRange.end) + " Hz)");

        const auto reading = OstrelTunerAudioProcessor::calculateTuning (frequency, reference, 1.0f);

        if (! reading.isValid)
            return fail (args[1] + " Hz gives no reading");

        std::printf ("%s\n", describeReading (reading).toRawUTF8());
        return 0;
    }
}

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
    {
        printUsage();
        return 0;
    }

    if (args.size() == 1 && args[0] == "--layout")
    {
        std::printf ("%s\n", describeLayout().toRawUTF8());
        return 0;
    }

    if (! args.isEmpty() && args[0] == "--reading")
        return printReading (args);

    printUsage();
    return 2;
}
