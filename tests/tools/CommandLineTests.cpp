#include "tools/common/CommandLine.h"

#include <gtest/gtest.h>

namespace
{
    /** What a number option of each kind holds after parsing the text, or nothing if refused. */
    template <typename ValueType>
    std::optional<ValueType> parseOption (const CLI::Validator& check, const std::string& text)
    {
        CLI::App app;
        ValueType value {};
        app.add_option ("--value", value)->transform (check);

        try
        {
            app.parse (std::vector<std::string> { text, "--value" }); // CLI11 takes them last first
            return value;
        }
        catch (const CLI::ParseError&)
        {
            return std::nullopt;
        }
    }

    // Only plain decimals pass, and they mean what they say: CLI11 alone would read "010" as
    // octal 8 and take "0x1b0" or "inf".
    TEST (CommandLine, NumbersArePlainDecimalsOnly)
    {
        struct Case
        {
            const char* text;
            std::optional<double> decimal; // from -1000 to 1000
            std::optional<int> whole;      // from -24 to 24
        };

        const Case cases[] = {
            { "440", 440.0, std::nullopt },
            { "010", 10.0, 10 },
            { "+2", 2.0, 2 },
            { "-3", -3.0, -3 },
            { "432.04", 432.04, std::nullopt },
            { ".5", 0.5, std::nullopt },
            { "0x1b0", std::nullopt, std::nullopt },
            { "inf", std::nullopt, std::nullopt },
            { "1e3", std::nullopt, std::nullopt },
            { "432Hz", std::nullopt, std::nullopt },
            { "4.4.0", std::nullopt, std::nullopt },
            { ".", std::nullopt, std::nullopt },
            { "", std::nullopt, std::nullopt },
            { "1.5", 1.5, std::nullopt },
            { "25", 25.0, std::nullopt },
        };

        for (const auto& c : cases)
        {
            EXPECT_EQ (parseOption<double> (CommandLine::decimalFrom (-1000.0, 1000.0, ""), c.text), c.decimal) << '"' << c.text << '"';
            EXPECT_EQ (parseOption<int> (CommandLine::wholeNumberFrom (-24, 24), c.text), c.whole) << '"' << c.text << '"';
        }
    }
}
