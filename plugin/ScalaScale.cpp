/*
 * Reads Scala scale text into a ScalaScale, and loads a scale file's bytes as text. parse walks
 * the lines in order: it skips '!' comments, takes the first other line as the description and the
 * next as the note count, then reads one pitch per non-blank line. readPitch turns each pitch into
 * cents, and each must rise strictly above the one before, starting from 0 cents at degree 0.
 * Results build up in locals and reach the members only after every check passes, so a failed
 * parse leaves the scale unchanged. loadText refuses oversized or zero-byte-holding files, then
 * decodes UTF-8 or falls back to Latin-1.
 */
#include "plugin/ScalaScale.h"
#include "plugin/StateBlob.h"

#include <cmath>
#include <cstring>

namespace
{
    bool isDigits (const juce::String& text)
    {
        // An empty string is not digits, so an empty count or ratio part fails.
        return text.isNotEmpty() && text.containsOnly ("0123456789");
    }

    juce::String withoutSign (const juce::String& text)
    {
        return text.startsWithChar ('+') || text.startsWithChar ('-') ? text.substring (1) : text;
    }

    juce::String formatCents (double cents)
    {
        // Three decimals with trailing zeros and a bare point removed: 701.955 stays, 1200.000
        // becomes "1200 cents".
        return juce::String (cents, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " cents";
    }

    /** One pitch in cents, or why the text is not one. */
    struct Pitch
    {
        double cents = 0.0;
        juce::String problem;
    };

    Pitch readPitch (const juce::String& token)
    {
        const auto unsignedPart = withoutSign (token);
        const auto notAPitch = "'" + token + "' is not a pitch: write a ratio such as 3/2 or cents such as 701.955";

        // A point makes the token cents; an optional sign and digits on either side are allowed. A
        // second point leaves a '.' in digits, which rejects it.
        if (token.containsChar ('.'))
        {
            const auto point = unsignedPart.indexOfChar ('.');
            const auto digits = unsignedPart.substring (0, point) + unsignedPart.substring (point + 1);

            if (! isDigits (digits) || digits.length() > 30)
                return { 0.0, notAPitch };

            return { token.getDoubleValue(), {} };
        }

        const auto slash = unsignedPart.indexOfChar ('/');
        const auto numeratorText = slash < 0 ? unsignedPart : unsignedPart.substring (0, slash);
        // A whole number is a ratio over 1, so "2" reads as 2/1, which is 1200 cents.
        const auto denominatorText = slash < 0 ? juce::String ("1") : unsignedPart.substring (slash + 1);

        // Long enough for any ratio in the published archive, short enough to stay exact in a double.
        if (! isDigits (numeratorText) || ! isDigits (denominatorText) || numeratorText.length() > 15
            || denominatorText.length() > 15)
            return { 0.0, notAPitch };

        if (denominatorText.containsOnly ("0"))
            return { 0.0, "the ratio " + token + " divides by zero" };

        // The sign is checked on the token, so "+3/2" is accepted while any negative ratio or zero
        // numerator is refused.
        if (token.startsWithChar ('-') || numeratorText.containsOnly ("0"))
            return { 0.0, "the ratio " + token + " is not above zero" };

        // For example 3/2 gives 1200 × log2 1.5 ≈ 701.955 cents.
        return { 1200.0 * std::log2 (numeratorText.getDoubleValue() / denominatorText.getDoubleValue()), {} };
    }

    bool hasControlCharacter (const juce::String& line)
    {
        for (auto c : line)
            if (c < 0x20 && c != '\t')
                return true;

        return false;
    }
}

//==============================================================================
ScalaScale::Parse ScalaScale::parse (const juce::String& textToRead, const juce::String& sourceName)
{
    // The limit is in UTF-8 bytes, the size the text has in a file.
    const auto bytes = textToRead.getNumBytesAsUTF8();

    if (bytes > static_cast<size_t> (maximumBytes))
        return { false, sourceName + ": it is " + juce::String (static_cast<juce::int64> (bytes)) + " bytes, more than the "
                            + juce::String (maximumBytes / 1024) + " KB a scale may have" };

    juce::StringArray lines;
    lines.addTokens (textToRead, "\n", {});

    // A last line ending in a newline leaves no further line.
    if (textToRead.endsWithChar ('\n'))
        lines.remove (lines.size() - 1);

    const auto at = [&sourceName] (int lineIndex, const juce::String& problem)
    { return Parse { false, sourceName + ", line " + juce::String (lineIndex + 1) + ": " + problem }; };

    juce::String newDescription;
    auto haveDescription = false;
    auto count = -1;
    auto countLine = 0;
    std::array<double, maximumNotes + 1> newCents {};
    auto numRead = 0;

    for (int i = 0; i < lines.size(); ++i)
    {
        // Dropping a trailing '\r' reads files with CRLF line ends.
        const auto line = lines[i].trimCharactersAtEnd ("\r");

        if (hasControlCharacter (line))
            return at (i, "it holds a control character");

        // Only a '!' in the very first column marks a comment; the line is not trimmed before this
        // test.
        if (line.startsWithChar ('!'))
            continue;

        // The first non-comment line is the description even when it is blank.
        if (! haveDescription)
        {
            newDescription = line.trim();
            haveDescription = true;
            continue;
        }

        // The token is the first word of the line, ending at a space or tab, so text after a pitch
        // is ignored.
        const auto token = line.trim().upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);

        if (count < 0)
        {
            // A sign is allowed only so that "0" or "-3" reach the clearer check below. Nine
            // characters keep getIntValue within int range.
            if (! isDigits (withoutSign (token)) || token.length() > 9)
                return at (i, "the note count '" + token + "' is not a whole number");

            count = token.getIntValue();
            countLine = i;

            if (count < 1)
                return at (i, "a scale needs at least one note, its period");

            if (count > maximumNotes)
                return at (i, juce::String (count) + " notes are more than the " + juce::String (maximumNotes) + " a scale may have");

            continue;
        }

        // Blank lines are skipped only after the count; a blank line in the count's place fails
        // the check above.
        if (token.isEmpty())
            continue;

        if (numRead == count)
            return at (i, "the scale counts " + juce::String (count) + " notes but lists more");

        const auto pitch = readPitch (token);

        if (pitch.problem.isNotEmpty())
            return at (i, pitch.problem);

        // newCents[numRead] holds the previous pitch, and degree 0 is 0 cents, so the first pitch
        // must be above 0 cents.
        if (! std::isfinite (pitch.cents) || pitch.cents <= newCents[static_cast<size_t> (numRead)])
            return at (i, formatCents (pitch.cents) + " is not above the pitch before it ("
                              + formatCents (newCents[static_cast<size_t> (numRead)]) + ")");

        // Pre-increment puts the n-th pitch at degree n, so degrees 0 to count fill the
        // maximumNotes + 1 slots.
        newCents[static_cast<size_t> (++numRead)] = pitch.cents;
    }

    if (count < 0)
        return { false, sourceName + ": it has no note count" };

    // The shortfall is reported at the count's line, since no line is missing in particular.
    if (numRead < count)
        return at (countLine, "the scale counts " + juce::String (count) + " notes but lists only " + juce::String (numRead));

    // All checks have passed, so the members change together here.
    cents = newCents;
    numNotes = count;
    description = newDescription;
    text = textToRead;
    return { true, {} };
}

juce::String ScalaScale::loadText (const juce::File& file, juce::String& error)
{
    // The size is checked before any byte is read. A missing file then fails the existence test
    // below.
    const auto size = file.getSize();

    if (size > maximumBytes)
    {
        error = file.getFileName() + ": it is " + juce::String (size) + " bytes, more than the " + juce::String (maximumBytes / 1024)
              + " KB a scale may have";
        return {};
    }

    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
    {
        error = file.getFileName() + ": it cannot be read";
        return {};
    }

    const auto* data = static_cast<const char*> (bytes.getData());

    // A string would end at a zero byte and silently drop what follows.
    if (std::memchr (data, 0, bytes.getSize()) != nullptr)
    {
        error = file.getFileName() + ": it holds a zero byte, so it is not a text file";
        return {};
    }

    // Otherwise each byte becomes the character of the same code point, as Latin-1 text; for
    // example byte 0xE9 becomes é.
    if (StateBlob::isValidUtf8 (data, static_cast<juce::int64> (bytes.getSize())))
        return juce::String::fromUTF8 (data, static_cast<int> (bytes.getSize()));

    juce::String latin1;

    for (size_t i = 0; i < bytes.getSize(); ++i)
        latin1 += juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<unsigned char> (data[i])));

    return latin1;
}
