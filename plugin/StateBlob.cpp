#include "plugin/StateBlob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>

namespace
{
    // The characters the framework's reader takes in a name, as far as ASCII goes. Names in our
    // documents, and in the framework's own settings, never go beyond ASCII.
    bool isNameCharacter (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool isWhitespace (char c) noexcept
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    bool isDigit (char c, bool hexadecimal) noexcept
    {
        return (c >= '0' && c <= '9') || (hexadecimal && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    }

    /** One pass over XML text, tracking what the framework's reader would nest. Anything that
        the reader could take differently from this scan is refused rather than guessed at.
    */
    class XmlScan
    {
    public:
        XmlScan (const char* textToScan, size_t length, int maximumDepthAllowed) noexcept
            : text (textToScan),
              end (static_cast<size_t> (std::find (textToScan, textToScan + length, '\0') - textToScan)),
              maximumDepth (maximumDepthAllowed)
        {
        }

        juce::String findProblem()
        {
            while (position < end)
            {
                const auto c = text[position];

                if (c == '&')
                {
                    if (! skipEntity())
                        return unknownEntity();
                }
                else if (c == '<')
                {
                    const auto problem = scanMarkup();

                    if (problem.isNotEmpty())
                        return problem;
                }
                else
                {
                    ++position;
                }
            }

            return {};
        }

    private:
        bool startsWith (size_t at, const char* prefix) const noexcept
        {
            const auto prefixLength = std::strlen (prefix);
            return at + prefixLength <= end && std::memcmp (text + at, prefix, prefixLength) == 0;
        }

        bool startsWithIgnoringCase (size_t at, const char* prefix) const noexcept
        {
            for (; *prefix != 0; ++prefix, ++at)
                if (at >= end || juce::CharacterFunctions::toLowerCase (static_cast<juce::juce_wchar> (text[at])) != *prefix)
                    return false;

            return true;
        }

        /** Moves past the next terminator after from; false if there is none. */
        bool skipPast (size_t from, const char* terminator) noexcept
        {
            const auto terminatorLength = std::strlen (terminator);
            const auto* found = std::search (text + from, text + end, terminator, terminator + terminatorLength);

            if (found == text + end)
                return false;

            position = static_cast<size_t> (found - text) + terminatorLength;
            return true;
        }

        /** The five predefined entities (in any case, as the reader takes them) and character
            references short enough that the reader reads them to their ';'. Any other entity
            may expand into elements, or end a quoted value where this scan would not.
        */
        bool skipEntity() noexcept
        {
            const auto at = position + 1;

            for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                if (startsWithIgnoringCase (at, name))
                {
                    position = at + std::strlen (name);
                    return true;
                }
            }

            if (at >= end || text[at] != '#')
                return false;

            const auto hexadecimal = at + 1 < end && (text[at + 1] == 'x' || text[at + 1] == 'X');
            const auto firstDigit = at + (hexadecimal ? 2 : 1);
            const size_t mostDigits = hexadecimal ? 6 : 7;
            auto i = firstDigit;

            while (i < end && i - firstDigit < mostDigits && isDigit (text[i], hexadecimal))
                ++i;

            if (i == firstDigit || i >= end || text[i] != ';')
                return false;

            position = i + 1;
            return true;
        }

        juce::String scanMarkup()
        {
            const auto at = position;

            if (startsWith (at, "<!--"))
                return skipPast (at + 4, "-->") ? juce::String() : neverEnds ("a comment");

            if (startsWith (at, "<![CDATA["))
                return skipPast (at + 9, "]]>") ? juce::String() : neverEnds ("a CDATA section");

            if (startsWith (at, "<!"))
                return "its XML has a document type or another declaration, which the tuner never writes";

            if (startsWith (at, "<?"))
            {
                // The reader can loop forever on one inside an element; ours have none there.
                if (seenElement)
                    return "its XML has a processing instruction (<?...?>) after its first element";

                return skipPast (at + 2, "?>") ? juce::String() : neverEnds ("a processing instruction");
            }

            if (startsWith (at, "</"))
            {
                // The reader closes the innermost element at any end tag, whatever its name.
                if (! skipPast (at + 2, ">"))
                    return neverEnds ("an end tag");

                depth = std::max (0, depth - 1);
                return {};
            }

            return scanStartTag();
        }

        /** A start tag: a name, then name="value" or name='value' pairs, then > or />. */
        juce::String scanStartTag()
        {
            auto i = position + 1;

            if (i >= end || ! isNameCharacter (text[i]))
                return unreadableTag();

            while (i < end && isNameCharacter (text[i]))
                ++i;

            for (;;)
            {
                while (i < end && isWhitespace (text[i]))
                    ++i;

                if (i >= end)
                    return neverEnds ("a tag");

                if (text[i] == '>' || (text[i] == '/' && i + 1 < end && text[i + 1] == '>'))
                {
                    const auto opens = text[i] == '>';
                    position = i + (opens ? 1 : 2);
                    seenElement = true;

                    if (depth + 1 > maximumDepth)
                        return "its XML is nested more than " + juce::String (maximumDepth) + " levels deep";

                    if (opens)
                        ++depth;

                    return {};
                }

                if (! isNameCharacter (text[i]))
                    return unreadableTag();

                while (i < end && isNameCharacter (text[i]))
                    ++i;

                while (i < end && isWhitespace (text[i]))
                    ++i;

                if (i >= end || text[i] != '=')
                    return unreadableTag();

                ++i;

                while (i < end && isWhitespace (text[i]))
                    ++i;

                if (i >= end || (text[i] != '"' && text[i] != '\''))
                    return unreadableTag();

                const auto quote = text[i++];

                // A quoted value may hold < and >; only its entities matter.
                while (i < end && text[i] != quote)
                {
                    if (text[i] == '&')
                    {
                        position = i;

                        if (! skipEntity())
                            return unknownEntity();

                        i = position;
                    }
                    else
                    {
                        ++i;
                    }
                }

                if (i >= end)
                    return neverEnds ("a quoted value");

                ++i;
            }
        }

        static juce::String neverEnds (const char* what)
        {
            return "its XML has " + juce::String (what) + " that never ends";
        }

        static juce::String unreadableTag()
        {
            return "its XML has a tag that is not well-formed";
        }

        static juce::String unknownEntity()
        {
            return "its XML uses an entity other than &amp; &lt; &gt; &quot; &apos; and character numbers";
        }

        const char* text;
        size_t end;
        int maximumDepth;
        size_t position = 0;
        int depth = 0;
        bool seenElement = false;
    };

    // The framework's wrapping of an XML state: a tag, the text's length, the text, a zero.
    constexpr juce::uint32 xmlStateTag = 0x21324356;
    constexpr int xmlStateHeaderSize = 8;

    // The characters the framework's Base64 decoder takes; it skips all others.
    constexpr juce::juce_wchar firstBase64Character = '+', lastBase64Character = 'z';

    /** Text quoted for a message, cut short if long: it may be anything. */
    juce::String quoted (const juce::String& text)
    {
        return "\"" + (text.length() > 24 ? text.substring (0, 20) + "..." : text) + "\"";
    }
}

//==============================================================================
bool StateBlob::isValidUtf8 (const void* data, juce::int64 length) noexcept
{
    const auto* text = static_cast<const unsigned char*> (data);
    juce::int64 i = 0;

    while (i < length)
    {
        const auto lead = text[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extraBytes = 0;
        unsigned int lowestSecond = 0x80, highestSecond = 0xbf;

        // clang-format off: the table of well-formed lead bytes reads best in columns
        if (lead >= 0xc2 && lead <= 0xdf)       extraBytes = 1;
        else if (lead == 0xe0)                  { extraBytes = 2; lowestSecond = 0xa0; }
        else if (lead >= 0xe1 && lead <= 0xec)  extraBytes = 2;
        else if (lead == 0xed)                  { extraBytes = 2; highestSecond = 0x9f; }
        else if (lead >= 0xee && lead <= 0xef)  extraBytes = 2;
        else if (lead == 0xf0)                  { extraBytes = 3; lowestSecond = 0x90; }
        else if (lead >= 0xf1 && lead <= 0xf3)  extraBytes = 3;
        else if (lead == 0xf4)                  { extraBytes = 3; highestSecond = 0x8f; }
        else                                    return false;
        // clang-format on

        if (extraBytes > length - i - 1)
            return false;

        if (text[i + 1] < lowestSecond || text[i + 1] > highestSecond)
            return false;

        for (int k = 2; k <= extraBytes; ++k)
            if ((text[i + k] & 0xc0) != 0x80)
                return false;

        i += extraBytes + 1;
    }

    return true;
}

juce::String StateBlob::findXmlProblem (const char* text, size_t length, int maximumDepthAllowed)
{
    return XmlScan (text, length, maximumDepthAllowed).findProblem();
}

juce::String StateBlob::findProblem (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return "it is empty";

    if (sizeInBytes <= xmlStateHeaderSize)
        return "it is too short to be a saved state";

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlStateTag)
        return "it does not start with the mark of a saved state";

    const auto textLength = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (bytes + 4));

    // The text and its terminating zero must both lie inside the blob.
    if (textLength <= 0 || textLength > static_cast<juce::int64> (sizeInBytes) - xmlStateHeaderSize - 1)
        return "the length it states (" + juce::String (textLength) + " bytes) does not fit its size ("
             + juce::String (sizeInBytes) + " bytes)";

    const auto* text = bytes + xmlStateHeaderSize;

    if (text[textLength] != 0)
        return "its text is not followed by the zero byte that ends a saved state";

    // The framework's reader can run past the end of text cut inside a multi-byte sequence.
    if (! isValidUtf8 (text, textLength))
        return "its text is not valid UTF-8";

    return findXmlProblem (text, static_cast<size_t> (textLength), maximumDepth);
}

juce::String StateBlob::findBase64Problem (const juce::String& text)
{
    const auto dot = text.indexOfChar ('.');

    if (dot < 0)
        return "it is not the framework's Base64 form: it has no '.' after its size";

    const auto size = text.substring (0, dot);

    if (size.isEmpty() || ! size.containsOnly ("0123456789"))
        return "its size " + quoted (size) + " is not a plain number of bytes";

    // Digits past the limit are never read, so no number of them can overflow.
    juce::int64 bytes = 0;

    for (auto digit = size.getCharPointer(); ! digit.isEmpty() && bytes <= maximumBytes; ++digit)
        bytes = bytes * 10 + (*digit - '0');

    if (bytes > maximumBytes)
        return "its size " + quoted (size) + " is more than the " + juce::String (maximumBytes / (1024 * 1024))
             + " MiB a state may be";

    juce::int64 characters = 0;

    for (auto c = text.getCharPointer() + dot + 1; ! c.isEmpty(); ++c)
        if (*c >= firstBase64Character && *c <= lastBase64Character)
            ++characters;

    const auto holds = characters * 3 / 4;

    if (bytes > holds)
        return "its size (" + juce::String (bytes) + " bytes) is more than its text holds (" + juce::String (holds) + " bytes)";

    return {};
}

StateBlob::Reading StateBlob::read (const void* data, int sizeInBytes, const juce::String& rootTag)
{
    Reading reading;
    reading.problem = findProblem (data, sizeInBytes);

    if (reading.problem.isNotEmpty())
        return reading;

    reading.xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);

    if (reading.xml == nullptr)
        reading.problem = "its text is not well-formed XML";
    else if (! reading.xml->hasTagName (rootTag))
        reading.problem = "it belongs to something else: its root element is <" + reading.xml->getTagName()
                        + ">, not <" + rootTag + ">";

    if (reading.problem.isNotEmpty())
        reading.xml.reset();

    return reading;
}
