// ostrel-tuner-face-rules: prints, as JSON, the face's layout and what it shows for a frequency,
// from the very rules the editor draws with, so that checks made on screenshots need no copy of
// them.

#include "plugin/FaceRules.h"
#include "plugin/PluginProcessor.h"
#include "tools/common/CommandLine.h"
#include "tools/common/TuningOptions.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
    constexpr auto programName = "ostrel-tuner-face-rules";

    /** At most four decimals, so the numbers are the same on every release and compiler. */
    juce::var number (double value)
    {
        // Rounds by printing four decimals and parsing the text back; adding 0.0 turns -0.0 into
        // 0.0, so -0.00001 comes out as 0 rather than -0.
        const auto shown = std::strtod (fmt::format ("{:.4f}", value).c_str(), nullptr) + 0.0;
        // Whole values below 1e9 in magnitude become ints, so the JSON shows 2 and not 2.0:
        // 2.00001 gives the int 2, while 12.34567 stays the double 12.3457.
        return std::abs (shown) < 1.0e9 && std::equal_to<double>() (shown, std::floor (shown)) ? juce::var (static_cast<int> (shown)) : juce::var (shown);
    }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // The var takes its own reference to the object, so the object outlives the Ptr going out
        // of scope; a repeated name keeps its last value.
        auto made = juce::DynamicObject::Ptr (new juce::DynamicObject());

        for (const auto& [name, value] : properties)
            made->setProperty (name, value);

        return juce::var (made.get());
    }

    template <typename ValueType>
    juce::var rectangle (juce::Rectangle<ValueType> area)
    {
        // Works for integer and floating-point rectangles alike, with each coordinate passing
        // through number.
        return object ({ { "x", number (static_cast<double> (area.getX())) },
                         { "y", number (static_cast<double> (area.getY())) },
                         { "width", number (static_cast<double> (area.getWidth())) },
                         { "height", number (static_cast<double> (area.getHeight())) } });
    }

    juce::var colour (juce::Colour value)
    {
        // The colour's hex without alpha, lowercased after '#'.
        return "#" + value.toDisplayString (false).toLowerCase();
    }

    juce::var describeLayout()
    {
        juce::Array<juce::var> segments, bands;

        // Each segment with the colour it lights in, so a reader can tell a segment lit in the
        // wrong band from one lit in its own.
        for (int i = 0; i < FaceRules::numSegments; ++i)
        {
            auto segment = rectangle (FaceRules::getSegmentBounds (i));
            // Each segment's colour comes from the band of its own cents offset, taken as a
            // magnitude, so segments at the same distance either side of centre share a colour.
            segment.getDynamicObject()->setProperty ("colour", colour (FaceRules::getCentsBandColour (std::abs (FaceRules::getSegmentCents (i)))));
            segments.add (segment);
        }

        for (const auto& band : FaceRules::centsBands)
            bands.add (object ({ { "upToCents", number (static_cast<double> (band.upToCents)) },
                                 { "colour", colour (band.getColour()) },
                                 { "name", band.name } }));

        // The editor's width and height go into the JSON as plain values, without passing through
        // number.
        return object ({ { "editor", object ({ { "width", FaceRules::editorWidth }, { "height", FaceRules::editorHeight } }) },
                         { "segments", segments },
                         { "verdictArea", rectangle (FaceRules::getVerdictArea()) },
                         { "noteArea", rectangle (FaceRules::getNoteArea()) },
                         { "centsArea", rectangle (FaceRules::getCentsArea()) },
                         { "tuningArea", rectangle (FaceRules::getTuningArea()) },
                         { "referenceKnobArea", rectangle (FaceRules::getReferenceKnobArea()) },
                         { "referenceValueArea", rectangle (FaceRules::getReferenceValueArea()) },
                         { "bands", bands } });
    }

    juce::var describeReading (const TuningReading& reading)
    {
        const auto verdict = FaceRules::getVerdict (reading.cents);
        const auto activeSegment = FaceRules::getActiveSegment (reading.cents);
        juce::Array<juce::var> lit;

        // Only indices are listed, left to right, for the segments isSegmentLit turns on given the
        // active segment and whether the verdict is in tune.
        for (int i = 0; i < FaceRules::numSegments; ++i)
            if (FaceRules::isSegmentLit (i, activeSegment, verdict == FaceRules::Verdict::inTune))
                lit.add (i);

        return object ({ { "note", reading.noteName },
                         { "cents", number (std::round (10.0 * static_cast<double> (FaceRules::getShownCents (reading.cents))) / 10.0) },
                         { "verdict", FaceRules::getVerdictText (verdict) },
                         { "litSegments", lit },
                         { "colour", colour (FaceRules::getCentsBandColour (std::abs (reading.cents))) } });
    }
}

int main (int argc, char* argv[])
{
    CLI::App app { "Prints, as JSON, the face's layout or what it shows for a frequency, from the very rules\n"
                   "the editor draws with.",
                   programName };
    CommandLine::setUp (app);

    auto layout = false;
    double frequency = 0.0;
    double reference = OstrelParameters::referenceA.defaultValue;

    auto* layoutFlag = app.add_flag ("--layout", layout, "the editor's size, the meter's segments left to right with the\n"
                                                         "colour each lights in, the areas of the verdict, the note, the cents,\n"
                                                         "the tuning control and the reference A knob and its value in editor\n"
                                                         "coordinates, and the colour bands");
    auto* readingOption = app.add_option ("--reading", frequency, "the note, cents, verdict, lit segments (0 to 50 from the left)\n"
                                                                  "and verdict colour the face shows for a steady FREQUENCY in Hz")
                              ->type_name ("FREQUENCY")
                              ->transform (CommandLine::positiveDecimal ("Hz"))
                              ->excludes (layoutFlag);
    // needs makes --reference an error unless --reading is also given.
    app.add_option ("--reference", reference, "the reference A for --reading, " + CommandLine::describeRange (OstrelParameters::referenceA) + " (default 440)")
        ->type_name ("HZ")
        ->transform (CommandLine::parameterValue (OstrelParameters::referenceA))
        ->needs (readingOption);

    TuningOptions tuning;
    tuning.add (app, true);

    // The tuning options, just added together with --transpose, likewise need --reading; CLI11's
    // get_option throws for a name that was never added, so this list must match what add
    // registers.
    for (const auto* name : { "--temperament", "--root", "--scala", "--instrument", "--transpose" })
        app.get_option (name)->needs (readingOption);

    // A status from parse ends the program with that code; otherwise the fields above are filled.
    if (const auto status = CommandLine::parse (app, argc, argv))
        return *status;

    // --layout needs no processor, so it prints before the JUCE machinery is started.
    if (layout)
    {
        std::printf ("%s\n", juce::JSON::toString (describeLayout(), true).toRawUTF8());
        return CommandLine::exitSuccess;
    }

    // Neither mode was given: count() is zero when --reading did not appear.
    if (readingOption->count() == 0)
    {
        CommandLine::printError (programName, "give --layout or --reading FREQUENCY (try --help)");
        return CommandLine::exitUsage;
    }

    // The processor's parameter tree runs a timer, which needs the message machinery.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    OstrelTunerAudioProcessor processor;

    // A bad Scala file stops here with a usage status, before any reading is made.
    if (const auto problem = tuning.applyTo (processor); problem.isNotEmpty())
    {
        CommandLine::printError (programName, problem);
        return CommandLine::exitUsage;
    }

    // Against the reference as given, which the option has checked against the knob's range.
    auto settings = processor.getTuningSettings();
    settings.referenceA = static_cast<float> (reference);
    // The scale is copied into a local that outlives the Tuning built on the next line, which
    // takes its address.
    const auto scale = processor.getScalaScale();
    const auto reading = Tuning (settings, &scale).read (static_cast<float> (frequency), 1.0f);

    // A frequency the tuning gives no reading for is reported as a usage error instead of printing
    // JSON.
    if (! reading.isValid)
    {
        CommandLine::printError (programName, fmt::format ("{} Hz gives no reading", frequency));
        return CommandLine::exitUsage;
    }

    std::printf ("%s\n", juce::JSON::toString (describeReading (reading), true).toRawUTF8());
    return CommandLine::exitSuccess;
}
