#pragma once

#include <juce_core/juce_core.h>

#include <memory>

//==============================================================================
/**
    Checks on a saved state before the framework's XML reader sees it.

    State comes from hosts' projects and from files a user picks, so it is untrusted. The
    framework's reader recurses once per nested element, and it takes some malformed text in
    ways that let nesting hide from a plain count, so everything it could choke on is refused
    here first, in one pass over the bytes. Each refusal says why, in words fit for a user.
*/
namespace StateBlob
{
    /** How deep our documents go: the root and its PARAM children. */
    constexpr int maximumDepth = 2;

    /** The largest state taken from its Base64 form: ours are a few hundred bytes, and with the
        largest Scala scale, written out with every character escaped, under 400 KB. */
    constexpr int maximumBytes = 1 << 20;

    /** Why text must not be decoded with the framework's MemoryBlock::fromBase64Encoding, or an
        empty string when it may.

        That form is "SIZE.TEXT", and the framework allocates SIZE bytes before it reads TEXT, on
        whatever SIZE says: "-1" ends the process. So SIZE must be plain digits, no more than
        maximumBytes, and no more than TEXT can hold (3 bytes for every 4 characters the decoder
        takes).
    */
    juce::String findBase64Problem (const juce::String& text);

    /** Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF, and no
        sequence cut off by the end of the text.
    */
    bool isValidUtf8 (const void* data, juce::int64 length) noexcept;

    /** Why a state blob must not reach the framework's reader, or an empty string when it may:
        its wrapping, its UTF-8 and its XML are checked (see findXmlProblem).
    */
    juce::String findProblem (const void* data, int sizeInBytes);

    /** Why XML text must not reach the framework's reader, or an empty string when it may.

        Refused: elements nested deeper than maximumDepthAllowed, a document type or any other
        declaration (their entities can hide elements), an entity other than the five predefined
        ones and character references, a processing instruction after the first element (the
        reader can loop forever on one), a tag that is not plain well-formed XML, and a comment,
        CDATA section, tag or processing instruction that never ends. Text after a zero byte is
        never read, so it is not looked at. Text with no element at all is safe: the reader
        finds nothing and stops.
    */
    juce::String findXmlProblem (const char* text, size_t length, int maximumDepthAllowed);

    /** The document of a state blob, or why there is none. */
    struct Reading
    {
        std::unique_ptr<juce::XmlElement> xml;
        juce::String problem;
    };

    /** Checks a blob, reads it with the framework's reader and checks that its root element is
        rootTag. Exactly one of the result's two members is set.
    */
    Reading read (const void* data, int sizeInBytes, const juce::String& rootTag);
}
