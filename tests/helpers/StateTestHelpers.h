#pragma once

#include <juce_core/juce_core.h>

#include <string>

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
}
