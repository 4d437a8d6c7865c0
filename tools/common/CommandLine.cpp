/*
 * Turns command-line text into checked option values for CLI11. Each validator parses a plain
 * decimal or whole number, tests its range, then writes the value back into the option's text, so
 * CLI11 converts the rewritten form. parse runs the app and turns CLI11's help, version and error
 * exceptions into printed text and an exit status. setUp must run before parse so the help and
 * version flags exist and repeated options keep their last value.
 */
#include "tools/common/CommandLine.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{
    bool isDigits (const std::string& text)
    {
        // Empty text fails, so "" or a lone sign is refused.
        return ! text.empty() && text.find_first_not_of ("0123456789") == std::string::npos;
    }

    std::string withoutSign (const std::string& text)
    {
        // Only one leading sign is stripped: "+-5" leaves "-5", which then fails the digit test.
        return ! text.empty() && (text[0] == '+' || text[0] == '-') ? text.substr (1) : text;
    }

    // The check rewrites the number in full, so that CLI11 reads what was checked.
    CLI::Validator checkDecimal (std::function<bool (double)> accepts, const std::string& wanted)
    {
        return CLI::Validator (
            [accepts, wanted] (std::string& text) -> std::string
            {
                const auto value = CommandLine::parseDecimal (text);

                if (! value.has_value() || ! std::isfinite (*value) || ! accepts (*value))
                    return "must be " + wanted + ", not '" + text + "'";

                // fmt writes the shortest form that reads back the same: "010" becomes "10" and
                // "0.50" becomes "0.5", so CLI11 never sees a leading zero it could take for
                // octal.
                text = fmt::format ("{}", *value);
                return {};
            },
            "");
    }

    /** The shortest text that reads back as the value: "430", "0.5". */
    std::string describe (double value)
    {
        return fmt::format ("{}", value);
    }
}

//==============================================================================
std::optional<double> CommandLine::parseDecimal (const std::string& text)
{
    auto digits = withoutSign (text);

    // Only the first point is removed, so "4.40" passes but "4.4.0" keeps a point and fails; ".5"
    // and "5." pass.
    if (const auto point = digits.find ('.'); point != std::string::npos)
        digits.erase (point, 1);

    if (! isDigits (digits))
        return std::nullopt;

    // strtod reads the original text, sign included, whose shape the digit test has already
    // limited.
    return std::strtod (text.c_str(), nullptr);
}

CLI::Validator CommandLine::decimalFrom (double least, double most, const std::string& unit)
{
    return checkDecimal ([least, most] (double value)
                         { return value >= least && value <= most; },
                         "a number from " + describe (least) + " to " + describe (most) + (unit.empty() ? "" : " " + unit));
}

CLI::Validator CommandLine::positiveDecimal (const std::string& unit)
{
    return checkDecimal ([] (double value)
                         { return value > 0.0; },
                         "a number above 0" + (unit.empty() ? "" : " " + unit));
}

CLI::Validator CommandLine::wholeNumberFrom (int least, int most)
{
    // A "+" goes before the upper bound only when signs are accepted, e.g. -12 and 12 give "from
    // -12 to +12".
    const auto range = "a whole number from " + std::to_string (least) + " to " + (least < 0 ? "+" : "") + std::to_string (most);

    return CLI::Validator (
        [least, most, range] (std::string& text) -> std::string
        {
            // When least is not negative, any sign is left in place and fails the digit test.
            const auto digits = least < 0 ? withoutSign (text) : text;
            // Six digits at most keeps atoi within int range; refused text becomes least - 1 so
            // the range test below rejects it.
            const auto value = isDigits (digits) && digits.size() <= 6 ? std::atoi (text.c_str()) : least - 1;

            if (value < least || value > most)
                return "must be " + range + ", not '" + text + "'";

            // The rewrite drops a sign and leading zeros: "+007" becomes "7".
            text = std::to_string (value);
            return {};
        },
        "");
}

CLI::Validator CommandLine::parameterValue (const OstrelParameters::Parameter& parameter)
{
    if (parameter.isToggle)
        return checkDecimal ([] (double value)
                             { return std::equal_to<double>() (value, 0.0) || std::equal_to<double>() (value, 1.0); },
                             "0 or 1");

    return decimalFrom (parameter.minimum, parameter.maximum, parameter.unit);
}

std::string CommandLine::describeRange (const OstrelParameters::Parameter& parameter)
{
    const std::string unit = parameter.unit;
    return describe (parameter.minimum) + " to " + describe (parameter.maximum) + (unit.empty() ? "" : " " + unit);
}

//==============================================================================
void CommandLine::setUp (CLI::App& app)
{
    app.set_help_flag ("-h,--help", "show this text and exit");
    app.set_version_flag ("--version", app.get_name() + " " + OSTREL_VERSION, "show the version and exit");
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
}

std::optional<int> CommandLine::parse (CLI::App& app, int argc, char** argv)
{
    // With no arguments the help goes to stderr with the usage status, not to stdout.
    if (argc < 2)
    {
        std::fputs (app.help().c_str(), stderr);
        return exitUsage;
    }

    try
    {
        app.parse (argc, argv);
        return std::nullopt;
    }
    catch (const CLI::CallForHelp&)
    {
        // The whole tool's help names every subcommand's options too, so that its manual page
        // does; a subcommand's own help stays its own.
        const auto hasSubcommands = ! app.get_subcommands ([] (CLI::App*)
                                                           { return true; })
                                          .empty();
        // The filtered call lists every defined subcommand, the plain call only those named on the
        // line, so the full help shows only when the tool has subcommands and none was given.
        const auto mode = hasSubcommands && app.get_subcommands().empty() ? CLI::AppFormatMode::All : CLI::AppFormatMode::Normal;
        std::fputs (app.help ("", mode).c_str(), stdout);
    }
    catch (const CLI::CallForVersion& version)
    {
        std::printf ("%s\n", version.what());
    }
    catch (const CLI::ParseError& error)
    {
        printError (app.get_name(), juce::String (error.what()) + " (try --help)");
        return exitUsage;
    }

    // Help and version both end here with success.
    return exitSuccess;
}

void CommandLine::printError (const std::string& program, const juce::String& message)
{
    std::fprintf (stderr, "%s: %s\n", program.c_str(), message.toRawUTF8());
}
