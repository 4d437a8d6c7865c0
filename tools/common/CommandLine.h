#pragma once

#include "plugin/ParameterTable.h"

#include <CLI/CLI.hpp>
#include <juce_core/juce_core.h>

#include <optional>
#include <string>

//==============================================================================
/**
    What the command-line tools share about their command lines: the exit statuses, the one way
    a number is written, and how CLI11's outcomes become what a user sees.

    Numbers are plain decimals only, so "0x1b0", "inf", "1e3", "432Hz" or "4.4.0" are refused
    rather than half-understood, and the checks hand CLI11 the number rewritten in full, so its
    own reading (which takes "010" for octal) never sees what the user typed.
*/
namespace CommandLine
{
    /** Every tool's statuses; a tool may add its own above these. */
    enum ExitStatus
    {
        exitSuccess = 0,
        exitFailure = 1,
        exitUsage = 2
    };

    /** A plain decimal (an optional sign, digits, at most one point among them), or nothing. */
    std::optional<double> parseDecimal (const std::string& text);

    /** A check for an option: a plain decimal from least to most, in the unit given (which may be
        empty).
    */
    CLI::Validator decimalFrom (double least, double most, const std::string& unit);

    /** A check for an option: a plain decimal above zero, in the unit given. */
    CLI::Validator positiveDecimal (const std::string& unit);

    /** A check for an option: a whole number, signed only if least is negative. */
    CLI::Validator wholeNumberFrom (int least, int most);

    /** A check for an option: a plain decimal within the parameter's range, or 0 or 1 for a
        toggle.
    */
    CLI::Validator parameterValue (const OstrelParameters::Parameter& parameter);

    /** The parameter's range as its value is written, e.g. "430 to 450 Hz". */
    std::string describeRange (const OstrelParameters::Parameter& parameter);

    /** A tool's command line with --help and --version ("NAME 0.2.0"); a repeated option keeps
        its last value.
    */
    void setUp (CLI::App& app);

    /** Parses the command line. Returns the status to exit with when the tool has nothing more to
        do: help or version on stdout and 0, or a refusal on stderr (one line, or the help when
        there are no arguments at all) and exitUsage.
    */
    std::optional<int> parse (CLI::App& app, int argc, char** argv);

    /** Says "PROGRAM: message" on stderr. */
    void printError (const std::string& program, const juce::String& message);
}
