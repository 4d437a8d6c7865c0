/*
 * Tests StateBlob's checks on saved state before the framework's XML reader or base64 decoder sees
 * it. findXmlProblem scans raw text against a depth limit the caller chooses and gives a reason
 * for anything the reader could choke on. findProblem first checks the binary wrapping built by
 * wrapText: mark, length, terminating zero and UTF-8. read returns parsed XML only when the root
 * has the expected tag, and findBase64Problem judges the stated size without decoding. Each test
 * runs a table of named fixtures and expects either an empty string or a reason containing given
 * words.
 */
#include "helpers/StateTestHelpers.h"
#include "plugin/StateBlob.h"

#include <gtest/gtest.h>

using namespace OstrelTestHelpers;

namespace
{
    // Passes a std::string as pointer and length. The default depth is StateBlob's own limit,
    // which the refusal cases expect to be reported as "more than 2 levels".
    juce::String findXmlProblem (const std::string& text, int maximumDepth = StateBlob::maximumDepth)
    {
        return StateBlob::findXmlProblem (text.data(), text.size(), maximumDepth);
    }

    // findProblem takes an int size; every fixture here is far below INT_MAX.
    juce::String findProblem (const juce::MemoryBlock& blob)
    {
        return StateBlob::findProblem (blob.getData(), static_cast<int> (blob.getSize()));
    }

    // A complete document two levels deep: declaration, root and two PARAM children.
    const std::string ourDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OSTREL_TUNER_STATE schemaVersion=\"1\">"
                                    "<PARAM id=\"mute\" value=\"0.0\"/><PARAM id=\"referenceA\" value=\"440.0\"/>"
                                    "</OSTREL_TUNER_STATE>";

    // Wraps content in the expected root, so the content sits one level down.
    std::string inRoot (const std::string& content)
    {
        return "<OSTREL_TUNER_STATE>" + content + "</OSTREL_TUNER_STATE>";
    }
}

//==============================================================================
TEST (StateBlob, ReadsWhatOurDocumentsCanHold)
{
    struct Case
    {
        const char* name;
        std::string text;
    };
    // None of these may be mistaken for nesting or an error: tags inside quotes, comments and
    // CDATA, entities, and text after a zero byte. &#1114111; is 0x10FFFF, the highest Unicode
    // code point, and must still pass. "many siblings" is 20,000 elements, all at depth 2.
    const Case cases[] = {
        { "our own document", ourDocument },
        { "declaration, comments and processing instructions before the root",
          "<?xml version=\"1.0\"?> <!-- by hand --> <?tool x?>" + inRoot ("<PARAM id=\"mute\" value=\"1\"/>") },
        { "quoted values holding < > and />", "<OSTREL_TUNER_STATE note=\"<a><b>/>\" other='<c>'>"
                                              "<PARAM id=\"x\" value=\"a>b<c\"/></OSTREL_TUNER_STATE>" },
        { "a comment holding tags", inRoot ("<!-- " + repeat ("<a>", 100) + " -->") },
        { "a CDATA section holding tags", inRoot ("<![CDATA[" + repeat ("<a>", 100) + "]]>") },
        { "predefined entities and character numbers", inRoot ("&amp;&LT;&gt;&quot;&apos;&#60;&#x3C;&#1114111;") },
        { "many siblings", inRoot (repeat ("<PARAM id=\"a\" value=\"1\"></PARAM><PARAM/>", 10000)) },
        { "attributes without spaces or with spaces around =", "<OSTREL_TUNER_STATE a=\"1\"b = '2'\n/>" },
        { "no element at all: the reader finds nothing", "just some text" },
        { "anything after a zero byte, which the reader never sees", ourDocument + std::string (1, '\0') + repeat ("<a>", 100) },
    };

    // Acceptable means an empty reason.
    for (const auto& c : cases)
        EXPECT_EQ (findXmlProblem (c.text), juce::String()) << c.name;
}

TEST (StateBlob, RefusesXmlTheFrameworksReaderCouldChokeOn)
{
    // Each fixture is made here; "words" is what the reason must say.
    struct Case
    {
        const char* name;
        std::string text;
        const char* words;
    };
    // Each case nests too deep outright, or hides nesting behind something the scanner cannot see
    // through: a DTD entity, an unknown or unterminated entity, a bad attribute, a malformed tag,
    // or a construct left open. Each one must be refused.
    const Case cases[] = {
        { "a third level", inRoot ("<PARAM><a/></PARAM>"), "nested more than 2 levels" },
        { "200,000 open elements", "<OSTREL_TUNER_STATE>" + repeat ("<a>", 200000), "nested more than 2 levels" },
        { "200,000 closed elements", inRoot (repeat ("<a>", 200000) + repeat ("</a>", 200000)), "nested" },
        { "200,000 elements under a foreign root", "<PROPERTIES>" + repeat ("<a>", 200000), "nested" },
        { "nesting after the root was closed", inRoot ("") + repeat ("<a>", 3), "nested" },
        { "a document type, whose entities can hold elements",
          "<!DOCTYPE R [<!ENTITY e \"<a><a><a>\">]>" + inRoot ("&e;"), "declaration" },
        { "an unknown entity, which the reader parses as elements", inRoot ("&" + repeat ("<a>", 10) + ";"), "entity" },
        { "an entity without its ;", inRoot ("&amp"), "entity" },
        { "a character number too long to read to its ;", inRoot ("&#12345678;"), "entity" },
        { "a hexadecimal character number that ends a quoted value early", "<OSTREL_TUNER_STATE a=\"&#x\"><a><a><a>\">", "entity" },
        { "an unquoted value", "<OSTREL_TUNER_STATE a=b>" + repeat ("<a>", 3), "tag" },
        { "a quote without a name", "<OSTREL_TUNER_STATE \">" + repeat ("<a>", 3) + "\">", "tag" },
        { "a comment inside a tag", "<OSTREL_TUNER_STATE <!-- /> -->>", "tag" },
        { "a space after <", inRoot ("< a/>"), "tag" },
        { "a tag name beyond ASCII", inRoot ("<\xc3\xa4/>"), "tag" },
        { "a name without a value", "<OSTREL_TUNER_STATE a>", "tag" },
        { "a processing instruction followed by text", inRoot ("<?x?>y"), "processing instruction" },
        { "a processing instruction after the root", inRoot ("") + "<?x?>", "processing instruction" },
        { "an unfinished comment", inRoot ("<!-- " + repeat ("<a>", 3)), "never ends" },
        { "an unfinished CDATA section", inRoot ("<![CDATA[ x"), "never ends" },
        { "an unfinished declaration", "<?xml version=\"1.0\"", "never ends" },
        { "an unfinished quoted value", "<OSTREL_TUNER_STATE a=\"" + repeat ("<a>", 3), "never ends" },
        { "an unfinished end tag", "<OSTREL_TUNER_STATE></OSTREL_TUNER_STATE", "never ends" },
        { "an unfinished start tag", "<OSTREL_TUNER_STATE", "never ends" },
    };

    for (const auto& c : cases)
    {
        // An empty reason contains none of these non-empty words, so a missed refusal fails here
        // too.
        const auto problem = findXmlProblem (c.text);
        EXPECT_TRUE (problem.contains (c.words)) << c.name << ": \"" << problem << "\"";
    }
}

TEST (StateBlob, DepthLimitIsTheCallers)
{
    // Four elements each inside the one before: allowed at a limit of 4, refused at a limit of 3.
    const auto fourDeep = "<a><b><c><d/></c></b></a>";

    EXPECT_EQ (findXmlProblem (fourDeep, 4), juce::String());
    EXPECT_TRUE (findXmlProblem (fourDeep, 3).contains ("nested more than 3 levels"));
}

//==============================================================================
TEST (StateBlob, RefusesBrokenWrappingAndText)
{
    // Ends with the first two of a three-byte UTF-8 sequence (lead byte 0xE2), so the text stops
    // in the middle of a character.
    const auto multiByteEnd = std::string ("<OSTREL_TUNER_STATE><PARAM id=\"referenceA\" value=\"445\"/>\xe2\x82");
    // The same document each time, with only the referenceA value changed, so any refusal comes
    // from the bytes in that value.
    const auto withValue = [] (const std::string& value)
    {
        return "<OSTREL_TUNER_STATE><PARAM id=\"referenceA\" value=\"" + value + "\"/></OSTREL_TUNER_STATE>";
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
        const char* words;
    };
    // The lengths 2^31 - 1 and 2^32 - 1 are far beyond the few hundred bytes of data and must be
    // refused on length alone. The UTF-8 cases put an overlong form, a surrogate and a stray
    // continuation byte inside an otherwise good value.
    const Case cases[] = {
        { "empty blob", {}, "empty" },
        { "header only", wrapText ("", 0, false), "too short" },
        { "zero length", wrapText (ourDocument, 0), "length" },
        { "bytes without the tag", wrapText (ourDocument, -1, true, 0x12345678), "mark" },
        { "plain XML text", juce::MemoryBlock (ourDocument.data(), ourDocument.size()), "mark" },
        { "length beyond the data", wrapText (ourDocument, static_cast<juce::int64> (ourDocument.size()) + 100), "length" },
        { "length of 2^31 - 1", wrapText (ourDocument, 0x7fffffff), "length" },
        { "length of 2^32 - 1", wrapText (ourDocument, 0xffffffff), "length" },
        { "no terminating zero", wrapText (ourDocument, -1, false), "length" },
        { "text ends inside a UTF-8 sequence", wrapText (multiByteEnd, -1, false), "length" },
        { "a byte other than zero after the text", []
          { auto blob = wrapText ("<OSTREL_TUNER_STATE/>"); static_cast<char*> (blob.getData())[blob.getSize() - 1] = 'x'; return blob; }(), "zero" },
        { "terminated text ends inside a UTF-8 sequence", wrapText (multiByteEnd), "UTF-8" },
        { "overlong UTF-8", wrapText (withValue ("445\xc0\xaf")), "UTF-8" },
        { "UTF-8 surrogate", wrapText (withValue ("445\xed\xa0\x80")), "UTF-8" },
        { "stray continuation byte", wrapText (withValue ("445\x80")), "UTF-8" },
        { "processing instruction followed by text", wrapText (inRoot ("<?x?>y")), "processing instruction" },
        { "processing instruction inside an element", wrapText (inRoot ("<PARAM/><?x?>")), "processing instruction" },
        { "deep nesting", wrapText ("<OSTREL_TUNER_STATE>" + repeat ("<a>", 30000)), "nested" },
    };

    for (const auto& c : cases)
    {
        const auto problem = findProblem (c.blob);
        // Every case must be refused with a reason that contains its words.
        EXPECT_TRUE (problem.isNotEmpty() && problem.contains (c.words)) << c.name << ": \"" << problem << "\"";
    }

    // A null pointer is reported as empty whatever size is passed with it.
    EXPECT_EQ (StateBlob::findProblem (nullptr, 100), "it is empty");
    // The properly wrapped document is the control that must pass.
    EXPECT_EQ (findProblem (wrapText (ourDocument)), juce::String());
}

TEST (StateBlob, ReadingNamesTheRootItFound)
{
    const auto ours = StateBlob::read (wrapText (ourDocument).getData(), static_cast<int> (wrapText (ourDocument).getSize()),
                                       "OSTREL_TUNER_STATE");
    ASSERT_NE (ours.xml, nullptr);
    EXPECT_EQ (ours.problem, juce::String());

    const auto foreignBlob = wrapText ("<OTHER_PLUGIN/>");
    // A well-formed state with another root must give no XML, and a reason that names both roots
    // in angle brackets.
    const auto foreign = StateBlob::read (foreignBlob.getData(), static_cast<int> (foreignBlob.getSize()), "OSTREL_TUNER_STATE");
    EXPECT_EQ (foreign.xml, nullptr);
    EXPECT_TRUE (foreign.problem.contains ("<OTHER_PLUGIN>") && foreign.problem.contains ("<OSTREL_TUNER_STATE>")) << foreign.problem;

    const auto brokenBlob = wrapText ("<OSTREL_TUNER_STATE><PARAM id=\"mute\"");
    const auto broken = StateBlob::read (brokenBlob.getData(), static_cast<int> (brokenBlob.getSize()), "OSTREL_TUNER_STATE");
    EXPECT_EQ (broken.xml, nullptr);
    // A document cut off inside a tag gives no XML and some reason.
    EXPECT_TRUE (broken.problem.isNotEmpty());

    const auto notXmlBlob = wrapText ("this is not a state");
    const auto notXml = StateBlob::read (notXmlBlob.getData(), static_cast<int> (notXmlBlob.getSize()), "OSTREL_TUNER_STATE");
    // Text that is not XML at all gets exactly this reason.
    EXPECT_EQ (notXml.problem, "its text is not well-formed XML");
}

//==============================================================================
TEST (StateBlob, Base64SizeIsCheckedBeforeDecoding)
{
    // The hostile texts must be refused on what the text states, before any decoding.
    for (const auto& c : hostileBase64States())
    {
        const auto problem = StateBlob::findBase64Problem (c.text);
        EXPECT_TRUE (problem.contains (c.words)) << c.name << ": \"" << problem << "\"";
    }

    // What the framework writes, and the edges of what it can: each decodes to its stated size.
    juce::MemoryBlock largest;
    // A zero-filled block of exactly maximumBytes is the largest that must pass; one byte more,
    // below, must be refused with a reason about the MiB limit.
    largest.setSize (StateBlob::maximumBytes, true);
    // "0." is an empty block and "3.AAAA" three bytes; the tab in "3.AA\tAA" shows that whitespace
    // inside the data is accepted.
    const juce::String good[] = { wrapText (ourDocument).toBase64Encoding(), "0.", "3.AAAA", "3.AA\tAA",
                                  largest.toBase64Encoding() };

    for (const auto& text : good)
    {
        EXPECT_EQ (StateBlob::findBase64Problem (text), juce::String()) << text.substring (0, 40);

        juce::MemoryBlock decoded;
        EXPECT_TRUE (decoded.fromBase64Encoding (text));
        // The number before the dot must equal the decoded size; "3.AAAA", for example, decodes to
        // three bytes.
        EXPECT_EQ (static_cast<juce::int64> (decoded.getSize()), text.upToFirstOccurrenceOf (".", false, false).getLargeIntValue());
    }

    juce::MemoryBlock tooLarge;
    tooLarge.setSize (StateBlob::maximumBytes + 1, true);
    EXPECT_TRUE (StateBlob::findBase64Problem (tooLarge.toBase64Encoding()).contains ("MiB a state may be"));
}
