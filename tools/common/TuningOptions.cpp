/*
 * Declares the shared tuning options on a CLI11 command line and later turns what was parsed into
 * processor parameters. add registers options that write straight into the struct's fields, so it
 * must run before parsing and applyTo must run after. An empty field means the option was not
 * given and maps to index 0 of its table. A named Scala file is checked with ToolFiles, loaded and
 * handed to the processor, and once that succeeds the temperament is switched to the scala one.
 */
#include "tools/common/TuningOptions.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ToolFiles.h"

#include <vector>

namespace
{
    // Collects each table entry's id through the accessor, in table order, which is the order the
    // help text and membership checks show.
    template <typename Table, typename GetId>
    std::vector<std::string> getIds (const Table& table, GetId getId)
    {
        std::vector<std::string> ids;

        for (const auto& entry : table)
            ids.emplace_back (getId (entry));

        return ids;
    }

    // Joins with ", ": {"a","b","c"} gives "a, b, c", and an empty list gives an empty string.
    std::string joined (const std::vector<std::string>& ids)
    {
        std::string text;

        for (const auto& id : ids)
            text += (text.empty() ? "" : ", ") + id;

        return text;
    }

    void setParameter (OstrelTunerAudioProcessor& processor, const OstrelParameters::Parameter& parameter, int value)
    {
        auto* controlled = processor.parameters.getParameter (parameter.id);
        // The plain value is mapped to the parameter's 0 to 1 range and set with notification, as
        // a host automating it would.
        controlled->setValueNotifyingHost (controlled->convertTo0to1 (static_cast<float> (value)));
    }
}

const char* const TuningOptions::scalaMapping =
    "A 12-note Scala scale is laid on the twelve notes from the root, with A held at the\n"
    "reference, as the temperaments are. A scale of any other size starts on the root's\n"
    "equal-tempered pitch, and each of its notes is named after the equal-tempered note nearest\n"
    "to it.";

void TuningOptions::add (CLI::App& app, bool withTransposition)
{
    const auto temperaments = getIds (TuningNames::temperaments, [] (const auto& names)
                                      { return names.id; });
    const auto instruments = getIds (TuningNames::instruments, [] (const auto& entry)
                                     { return entry.names.id; });
    const auto roots = getIds (TuningNames::rootNames, [] (const char* name)
                               { return name; });

    auto* scalaOption = app.add_option ("--scala", scala, "tune to the Scala scale in FILE.scl (as --temperament scala)")->type_name ("FILE.scl");
    // excludes makes CLI11 reject --temperament given together with --scala, since a scale sets
    // the temperament itself.
    app.add_option ("--temperament", temperament, "tune in this temperament: " + joined (temperaments) + "\n(default equal)")
        ->type_name ("NAME")
        ->check (CLI::IsMember (temperaments))
        ->excludes (scalaOption);
    app.add_option ("--root", root, "the temperament's root: " + joined (roots) + " (default C)")
        ->type_name ("NOTE")
        ->check (CLI::IsMember (roots));
    app.add_option ("--instrument", instrument, "take only this instrument's strings as targets: " + joined (instruments) + "\n(default chromatic)")
        ->type_name ("NAME")
        ->check (CLI::IsMember (instruments));

    if (withTransposition)
        app.add_option ("--transpose", transpose, "name the notes N semitones up (or down, if negative), -24 to +24")
            ->type_name ("N")
            ->transform (CommandLine::wholeNumberFrom (-TuningNames::mostTransposeSemitones, TuningNames::mostTransposeSemitones));
}

juce::String TuningOptions::applyTo (OstrelTunerAudioProcessor& processor) const
{
    auto temperamentIndex = temperament.empty() ? 0 : Tuning::findTemperament (temperament);

    if (! scala.empty())
    {
        const auto path = juce::String::fromUTF8 (scala.c_str());

        // The file is checked before loading, so a folder, FIFO or device is refused without being
        // opened.
        if (const auto problem = ToolFiles::findInputProblem (path); problem.isNotEmpty())
            return "cannot read '" + path + "': " + problem;

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        juce::String error;
        const auto text = ScalaScale::loadText (file, error);

        // setScalaScale runs only if the text loaded, and either step's error is returned as it
        // stands.
        if (error.isEmpty())
            error = processor.setScalaScale (text, file.getFileName());

        if (error.isNotEmpty())
            return error;

        temperamentIndex = static_cast<int> (Tuning::Temperament::scala);
    }

    // Every parameter is set, including transpose, so an option not given puts its parameter at
    // index or value 0.
    setParameter (processor, OstrelParameters::temperament, temperamentIndex);
    setParameter (processor, OstrelParameters::temperamentRoot, root.empty() ? 0 : Tuning::findRoot (root));
    setParameter (processor, OstrelParameters::instrument, instrument.empty() ? 0 : Tuning::findInstrument (instrument));
    setParameter (processor, OstrelParameters::transpose, transpose);
    return {};
}
