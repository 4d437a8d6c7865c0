#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace OstrelTestHelpers
{
    /** Wraps text the way the framework does: tag, length, text, zero; lengths can be forged. */
    inline juce::MemoryBlock wrapText (const std::string& text, juce::int64 statedLength = -1, bool terminate = true,
                                       juce::uint32 tag = 0x21324356)
    {
        juce::MemoryOutputStream out;
        out.writeInt (static_cast<int> (tag));
        out.writeInt (static_cast<int> (statedLength < 0 ? static_cast<juce::int64> (text.size()) : statedLength));
        out.write (text.data(), text.size());

        if (terminate)
            out.writeByte (0);

        return out.getMemoryBlock();
    }

    /** text repeated count times: hostile documents are made here, not kept as files. */
    inline std::string repeat (const std::string& text, size_t count)
    {
        std::string result;
        result.reserve (text.size() * count);

        for (size_t i = 0; i < count; ++i)
            result += text;

        return result;
    }

    /** A state in the framework's Base64 form ("SIZE.TEXT") whose SIZE must never reach its
        decoder, and the words its refusal must hold.
    */
    struct HostileBase64State
    {
        const char* name;
        std::string text;
        const char* words;
    };

    /** One of each kind of size the decoder must not be given. */
    inline std::vector<HostileBase64State> hostileBase64States()
    {
        return {
            { "a negative size", "-1.AAAA", "not a plain number" },
            { "2^32 - 1, which the framework reads as -1", "4294967295.AAAA", "MiB a state may be" },
            { "2^31 - 1 with 300 bytes of text", "2147483647." + repeat ("A", 400), "MiB a state may be" },
            { "more digits than any integer holds", repeat ("9", 40) + ".AAAA", "MiB a state may be" },
            { "a size that is not a number", "abc.AAAA", "not a plain number" },
            { "a size with a sign", "+3.AAAA", "not a plain number" },
            { "no size", ".AAAA", "not a plain number" },
            { "no '.' at all", "AAAA", "no '.'" },
            { "more than its text holds", "4.AAAA", "more than its text holds (3 bytes)" },
            { "skipped characters hold nothing", "3.AA\tA", "more than its text holds (2 bytes)" },
        };
    }
}
