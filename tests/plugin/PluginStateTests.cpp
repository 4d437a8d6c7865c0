/*
 * Checks how the tuner processor saves and restores its parameter state as a wrapped XML blob, and
 * how it treats stored, foreign, damaged and hostile blobs. The helpers read parameters straight
 * from the processor's value tree, build small state documents and pass blobs to
 * setStateInformation. Most tests start from a processor at 432 Hz and muted, so a load that
 * silently does nothing shows up as a wrong value. Saved blobs are checked by parsing the text 8
 * bytes in, and stored fixture files fix the exact bytes that earlier saves wrote. A second helper
 * group builds a processor retuned with a seven-note Scala scale and compares tunings through a
 * one-line description.
 */
#include "helpers/ProcessorHelpers.h"
#include "helpers/StateTestHelpers.h"
#include "helpers/TestCompat.h"
#include "plugin/ParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace OstrelTestHelpers;

namespace
{
    // Returns the raw stored value rather than the normalised 0 to 1 one, so a reference of 432 Hz
    // reads back as 432.
    float referenceA (const OstrelTunerAudioProcessor& processor)
    {
        return processor.parameters.getRawParameterValue (OstrelParameters::referenceA.id)->load();
    }

    // Mute reads back as exactly 0 or 1, which is why the tests compare it with EXPECT_EQ and not
    // with a tolerance.
    float mute (const OstrelTunerAudioProcessor& processor)
    {
        return processor.parameters.getRawParameterValue (OstrelParameters::mute.id)->load();
    }

    // Puts the values in unescaped, so tests can store text such as "nan" or broken UTF-8. Mute
    // comes before referenceA. The default arguments give the tag and schema attribute a current
    // save writes, and an empty rootAttributes leaves the version out.
    std::string makeDocument (const std::string& referenceValue, const std::string& muteValue,
                              const std::string& rootAttributes = " schemaVersion=\"1\"",
                              const std::string& tag = "OSTREL_TUNER_STATE")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + tag + rootAttributes + ">"
             + "<PARAM id=\"mute\" value=\"" + muteValue + "\"/>"
             + "<PARAM id=\"referenceA\" value=\"" + referenceValue + "\"/></" + tag + ">";
    }

    void load (OstrelTunerAudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        // The size is narrowed to int because setStateInformation takes an int; the test blobs are
        // far below that limit.
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    }

    /** A processor moved away from the defaults, so that "unchanged" cannot pass by accident. */
    std::unique_ptr<OstrelTunerAudioProcessor> makeProcessorAt432Muted()
    {
        auto processor = std::make_unique<OstrelTunerAudioProcessor>();
        // 432 Hz and muted both differ from the defaults of 440 Hz and unmuted that a fresh save
        // shows, so a value kept by mistake cannot look correct.
        setParameter (*processor, OstrelParameters::referenceA.id, 432.0f);
        setParameter (*processor, OstrelParameters::mute.id, 1.0f);
        return processor;
    }
}

//==============================================================================
TEST (PluginState, RoundTripsBothParameters)
{
    // The blob goes from a non-default source into a fresh default processor, so each expected
    // value can only have come from the blob.
    auto source = makeProcessorAt432Muted();
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    OstrelTunerAudioProcessor destination;
    load (destination, blob);

    EXPECT_FLOAT_EQ (referenceA (destination), 432.0f);
    EXPECT_EQ (mute (destination), 1.0f);
}

TEST (PluginState, SavesTheFrameworksWrappingOfTheTree)
{
    OstrelTunerAudioProcessor processor;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);

    const auto* bytes = static_cast<const char*> (blob.getData());
    // The blob is an 8-byte header, then the UTF-8 text, then a closing zero byte. More than 9
    // bytes means there is at least one byte of text; 100 bytes of text give a 109-byte blob whose
    // length field reads 100.
    ASSERT_GT (blob.getSize(), 9u);
    // The first four bytes, read little-endian, must hold the fixed tag the wrapping begins with.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    // The text starts after the two 4-byte fields, and the trailing zero byte ends the C string
    // that fromUTF8 reads.
    const auto xml = juce::parseXML (juce::String::fromUTF8 (bytes + 8));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "OSTREL_TUNER_STATE");
    EXPECT_EQ (xml->getIntAttribute ("schemaVersion"), 1);
    // One child per entry in the parameter table, so a parameter added to the table must also
    // appear in every save.
    EXPECT_EQ (xml->getNumChildElements(), static_cast<int> (std::size (OstrelParameters::all)));

    // Each child's id must name a table entry, and because the processor is fresh its value must
    // be that entry's default.
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = param->getStringAttribute ("id");
        const auto* known = std::find_if (std::begin (OstrelParameters::all), std::end (OstrelParameters::all),
                                          [&id] (const auto& parameter)
                                          { return id == parameter.id; });
        ASSERT_NE (known, std::end (OstrelParameters::all)) << id;
        EXPECT_DOUBLE_EQ (param->getDoubleAttribute ("value"), known->defaultValue) << id;
    }

    // schemaVersion goes only into the saved copy; the processor's own tree must not gain it.
    EXPECT_FALSE (processor.parameters.state.hasProperty ("schemaVersion")) << "saving must not touch the live tree";
}

// States saved by released versions, kept as they were written: a changed ID, range, default or
// wrapping would lose what users stored, even where the table and the processor still agree.
// They save back as they were, with the parameters added since at their defaults.
TEST (PluginState, StoredStatesLoadAsTheyWereSaved)
{
    // Fixtures are read from the source tree through OSTREL_SOURCE_DIR, not from the build
    // directory.
    const auto fixtures = juce::File (OSTREL_SOURCE_DIR).getChildFile ("tests/fixtures/state");
    const struct
    {
        const char* file;
        float referenceA;
        float mute;
    } cases[] = {
        { "default.blob", 440.0f, 0.0f },
        { "reference-432-muted.blob", 432.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock stored;
        ASSERT_TRUE (fixtures.getChildFile (c.file).loadFileAsData (stored)) << c.file;

        // Each loads into a processor holding the other's values, so "unchanged" cannot pass.
        const auto processor = c.mute > 0.5f ? std::make_unique<OstrelTunerAudioProcessor>() : makeProcessorAt432Muted();
        load (*processor, stored);
        EXPECT_FLOAT_EQ (referenceA (*processor), c.referenceA) << c.file;
        EXPECT_EQ (mute (*processor), c.mute) << c.file;

        // Skips the 8-byte header to reach the stored XML text.
        const auto storedText = juce::String::fromUTF8 (static_cast<const char*> (stored.getData()) + 8);
        // The expected save keeps the stored children in their stored order and adds the four
        // parameters the fixtures predate at 0.0, in this order, just before the closing tag.
        const auto withLaterParameters = storedText.replace ("</OSTREL_TUNER_STATE>",
                                                             "<PARAM id=\"temperament\" value=\"0.0\"/><PARAM id=\"temperamentRoot\" value=\"0.0\"/>"
                                                             "<PARAM id=\"instrument\" value=\"0.0\"/><PARAM id=\"transpose\" value=\"0.0\"/>"
                                                             "</OSTREL_TUNER_STATE>");
        // An unchanged text means the closing tag was not found, and the comparison below would
        // then check the wrong thing.
        ASSERT_NE (withLaterParameters, storedText) << c.file;

        juce::MemoryBlock saved;
        processor->getStateInformation (saved);
        // Compares whole blobs, header and terminator included, and prints the saved text when
        // they differ.
        EXPECT_EQ (saved, wrapText (withLaterParameters.toStdString())) << c.file << " saves back as " << juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8);
    }
}

TEST (PluginState, LoadsAnySchemaVersionAndSavesVersionOne)
{
    // A version above 1 and a missing version must both load, and the save must carry version 1 in
    // both cases.
    for (const auto* attributes : { " schemaVersion=\"7\"", "" })
    {
        OstrelTunerAudioProcessor processor;
        load (processor, wrapText (makeDocument ("445", "1", attributes)));

        EXPECT_FLOAT_EQ (referenceA (processor), 445.0f) << attributes;
        EXPECT_EQ (mute (processor), 1.0f) << attributes;

        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getIntAttribute ("schemaVersion"), 1) << attributes;
    }
}

//==============================================================================
TEST (PluginState, UnreadableOrForeignBlobsChangeNothing)
{
    // The checker's own cases are in StateBlobTests; these show the processor acting on a refusal.
    const auto good = makeDocument ("445", "0");

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };
    // Every blob here holds a readable referenceA of 445 or nothing usable, and every one must be
    // refused whole, leaving 432 Hz and mute on. As the case names say, they cover a different
    // first field, a missing header, a length field 100 bytes past the data and an overlong UTF-8
    // sequence inside the value.
    const Case cases[] = {
        { "empty blob", {} },
        { "bytes without the tag", wrapText (good, -1, true, 0x12345678) },
        { "plain XML text", juce::MemoryBlock (good.data(), good.size()) },
        { "foreign root tag", wrapText (makeDocument ("445", "0", "", "OTHER_PLUGIN_STATE")) },
        { "not XML", wrapText ("this is not a state") },
        { "truncated XML", wrapText (good.substr (0, good.size() / 2)) },
        { "length beyond the data", wrapText (good, static_cast<juce::int64> (good.size()) + 100) },
        { "overlong UTF-8", wrapText (makeDocument ("445\xc0\xaf", "0")) },
        // JUCE's reader never returns from this one.
        { "processing instruction followed by text", wrapText ("<OSTREL_TUNER_STATE><?x?>y<PARAM id=\"referenceA\" value=\"445\"/></OSTREL_TUNER_STATE>") },
        // JUCE's reader recurses once per element: these overflow its stack, or take seconds.
        { "30,000 open elements", wrapText ("<OSTREL_TUNER_STATE>" + repeat ("<a>", 30000)) },
        { "20,000 closed elements", wrapText ("<OSTREL_TUNER_STATE><PARAM id=\"referenceA\" value=\"445\"/>"
                                              + repeat ("<a>", 20000) + repeat ("</a>", 20000) + "</OSTREL_TUNER_STATE>") },
        { "a child inside a parameter", wrapText ("<OSTREL_TUNER_STATE><PARAM id=\"referenceA\" value=\"445\"><a/></PARAM></OSTREL_TUNER_STATE>") },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh 432 Hz muted processor, so one case's result cannot carry into
        // the next.
        auto processor = makeProcessorAt432Muted();
        load (*processor, c.blob);

        EXPECT_FLOAT_EQ (referenceA (*processor), 432.0f) << c.name;
        EXPECT_EQ (mute (*processor), 1.0f) << c.name;
    }

    auto processor = makeProcessorAt432Muted();
    // A null pointer with a nonzero size must be refused without reading any byte.
    processor->setStateInformation (nullptr, 100);
    EXPECT_FLOAT_EQ (referenceA (*processor), 432.0f) << "null data";
}

TEST (PluginState, DeclarationsBeforeTheRootStillLoad)
{
    auto processor = makeProcessorAt432Muted();
    // A declaration, a comment and a processing instruction ahead of the root are accepted, unlike
    // the instruction followed by text inside the root that is refused above.
    load (*processor, wrapText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <!-- saved by hand --> <?tool x?>"
                                "<OSTREL_TUNER_STATE><PARAM id=\"referenceA\" value=\"439\"/>"
                                "<PARAM id=\"mute\" value=\"0\"/></OSTREL_TUNER_STATE>"));

    EXPECT_FLOAT_EQ (referenceA (*processor), 439.0f);
    EXPECT_EQ (mute (*processor), 0.0f);
}

TEST (PluginState, ValidUtf8ElsewhereInTheDocumentStillLoads)
{
    auto processor = makeProcessorAt432Muted();
    // Well-formed multi-byte UTF-8 in an unrelated root attribute must not trip the check that
    // refuses the overlong sequence.
    load (*processor, wrapText (makeDocument ("441", "0", " note=\"Stimmung \xc3\xa4 \xe2\x99\xaf \xf0\x9f\x8e\xb8\"")));

    EXPECT_FLOAT_EQ (referenceA (*processor), 441.0f);
    EXPECT_EQ (mute (*processor), 0.0f);
}

TEST (PluginState, ParametersOnlyEverHoldLegalValues)
{
    // What the framework makes of each stored text; "keeps" means the value from before the load.
    struct Case
    {
        const char* name;
        const char* reference;
        const char* mute;
        float expectedReference;
        float expectedMute;
    };
    // keeps is a marker outside both ranges; the checks below replace it with the pre-load values
    // 432 and 1.
    constexpr float keeps = -1.0f;
    // NaN in either spelling leaves the old values in place. Infinities and overflowing numbers
    // clamp to an end of the range. Below-range numbers, words and empty text all land on the
    // minimum. Values off the grid snap to it: 441.234 becomes 441.2 and a mute of 0.7 becomes 1.
    const Case cases[] = {
        { "not a number", "nan", "nan", keeps, keeps },
        { "capitalised not a number", "NaN", "NaN", keeps, keeps },
        { "infinity clamps to the top", "inf", "inf", OstrelParameters::referenceA.maximum, 1.0f },
        { "overflowing number clamps to the top", "1e999", "1e999", OstrelParameters::referenceA.maximum, 1.0f },
        { "negative infinity clamps to the bottom", "-inf", "-inf", OstrelParameters::referenceA.minimum, 0.0f },
        { "below the range", "-5", "-5", OstrelParameters::referenceA.minimum, 0.0f },
        { "text reads as 0", "abc", "abc", OstrelParameters::referenceA.minimum, 0.0f },
        { "empty reads as 0", "", "", OstrelParameters::referenceA.minimum, 0.0f },
        { "off the grid snaps to it", "441.234", "0.7", 441.2f, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto processor = makeProcessorAt432Muted();
        load (*processor, wrapText (makeDocument (c.reference, c.mute)));

        const auto reference = referenceA (*processor);
        const auto muteValue = mute (*processor);

        // Whatever the stored text, the reference must end up finite and inside the table's range,
        // and mute must be exactly 0 or 1.
        EXPECT_TRUE (std::isfinite (reference) && reference >= OstrelParameters::referenceA.minimum && reference <= OstrelParameters::referenceA.maximum) << c.name << ": " << reference;
        EXPECT_TRUE (OstrelTestCompat::isExactly (muteValue, 0.0f) || OstrelTestCompat::isExactly (muteValue, 1.0f)) << c.name << ": " << muteValue;
        // The 1e-3 tolerance lets 441.2 match the float the parameter actually stores.
        EXPECT_NEAR (reference, OstrelTestCompat::isExactly (c.expectedReference, keeps) ? 432.0f : c.expectedReference, 1.0e-3f) << c.name;
        EXPECT_EQ (muteValue, OstrelTestCompat::isExactly (c.expectedMute, keeps) ? 1.0f : c.expectedMute) << c.name;

        // The normalised value a host sees must be finite as well, not only the raw one.
        const auto* parameter = processor->parameters.getParameter (OstrelParameters::referenceA.id);
        EXPECT_TRUE (std::isfinite (parameter->getValue())) << c.name;
    }
}

TEST (PluginState, NotANumberIsRefusedWhateverTheChildIsCalled)
{
    // The framework finds a parameter's value by the child's "id" alone, not by its tag.
    auto processor = makeProcessorAt432Muted();
    // Neither child is tagged PARAM, yet both are matched by id and their NaN is still refused, so
    // the check must look at every child that has an id.
    load (*processor, wrapText ("<OSTREL_TUNER_STATE><PA8AM id=\"mute\" value=\"nan\"/>"
                                "<OTHER id=\"referenceA\" value=\"nan\"/></OSTREL_TUNER_STATE>"));

    EXPECT_FLOAT_EQ (referenceA (*processor), 432.0f);
    EXPECT_EQ (mute (*processor), 1.0f);
}

TEST (PluginState, MissingParametersTakeTheFrameworksDefault)
{
    auto processor = makeProcessorAt432Muted();
    // A document naming only referenceA sets mute to its default of 0, not to the 1 it held before
    // the load.
    load (*processor, wrapText ("<OSTREL_TUNER_STATE schemaVersion=\"1\"><PARAM id=\"referenceA\" value=\"436\"/></OSTREL_TUNER_STATE>"));

    EXPECT_FLOAT_EQ (referenceA (*processor), 436.0f);
    EXPECT_EQ (mute (*processor), 0.0f);
}

//==============================================================================
TEST (PluginState, SavesTheSameBytesAsEver)
{
    // The exact text a fresh processor saves: children in alphabetical order of id, and each value
    // with one decimal.
    const std::string saved = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <OSTREL_TUNER_STATE schemaVersion=\"1\">"
                              "<PARAM id=\"instrument\" value=\"0.0\"/><PARAM id=\"mute\" value=\"0.0\"/>"
                              "<PARAM id=\"referenceA\" value=\"440.0\"/><PARAM id=\"temperament\" value=\"0.0\"/>"
                              "<PARAM id=\"temperamentRoot\" value=\"0.0\"/><PARAM id=\"transpose\" value=\"0.0\"/>"
                              "</OSTREL_TUNER_STATE>";
    const auto expected = wrapText (saved);

    OstrelTunerAudioProcessor fresh;
    juce::MemoryBlock blob;
    fresh.getStateInformation (blob);
    EXPECT_EQ (blob, expected) << juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8);

    OstrelTunerAudioProcessor reloaded;
    // Loading these bytes and saving again must give them back unchanged, so a load neither
    // reorders nor reformats anything.
    load (reloaded, expected);
    juce::MemoryBlock again;
    reloaded.getStateInformation (again);
    EXPECT_EQ (again, expected) << juce::String::fromUTF8 (static_cast<const char*> (again.getData()) + 8);
}

TEST (PluginState, KeepsOnlyOurParametersThroughARoundTrip)
{
    // What the framework would keep and save back from a document carrying foreign matter.
    const auto big = repeat ("x", 100000);
    // Carries a 100,000-character foreign attribute, a foreign element and stray text. It has a
    // referenceA of 436 followed by 100,000 zeros plus an extra attribute, then a second
    // referenceA and mute under another tag. It ends with an unknown id and 1,000 empty PARAM
    // elements.
    const auto document = "<OSTREL_TUNER_STATE schemaVersion=\"1\" foreign=\"" + big + "\">"
                                                                                       "<JUNK data=\""
                        + big + "\"/>text"
                                "<PARAM id=\"referenceA\" value=\"436."
                        + repeat ("0", 100000) + "\" extra=\"" + big + "\"/>"
                                                                       "<PARAM id=\"referenceA\" value=\"449\"/>"
                                                                       "<OTHER id=\"mute\" value=\"1\"/>"
                                                                       "<PARAM id=\"unknown\" value=\"3\"/>"
                        + repeat ("<PARAM/>", 1000) + "</OSTREL_TUNER_STATE>";

    auto processor = makeProcessorAt432Muted();
    load (*processor, wrapText (document));
    EXPECT_FLOAT_EQ (referenceA (*processor), 436.0f) << "the first child with an ID is the one the framework reads";
    EXPECT_EQ (mute (*processor), 1.0f) << "the framework matches by ID, whatever the tag";

    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8));
    ASSERT_NE (xml, nullptr);

    // Under 500 bytes shows that none of the large foreign matter was saved back.
    EXPECT_LT (blob.getSize(), 500u);
    // Only schemaVersion stays on the root, and each child keeps just its id and value.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getIntAttribute ("schemaVersion"), 1);
    ASSERT_EQ (xml->getNumChildElements(), static_cast<int> (std::size (OstrelParameters::all)));

    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2) << child->toString();
    }
}

//==============================================================================
namespace
{
    // Six cents values and a 2/1 period make seven notes. The leading comment line is skipped, and
    // the description line appears upper-cased in the caption.
    const char* const sevenNoteScale = "! pelog-like.scl\nSeven uneven steps\n 7\n 120.0\n 270.0\n 540.0\n 670.0\n 785.0\n 950.0\n 2/1\n";

    /** A processor tuned away from every default, with a scale loaded. */
    std::unique_ptr<OstrelTunerAudioProcessor> makeRetunedProcessor()
    {
        auto processor = makeProcessorAt432Muted();
        // An empty returned string means the scale was accepted; any other text is the reason it
        // was refused.
        EXPECT_TRUE (processor->setScalaScale (sevenNoteScale, "pelog-like.scl").isEmpty());
        // Selecting the scala temperament makes the loaded scale take effect, and root 2 appears
        // as D in the caption.
        setParameter (*processor, OstrelParameters::temperament.id, static_cast<float> (Tuning::Temperament::scala));
        setParameter (*processor, OstrelParameters::temperamentRoot.id, 2.0f);
        setParameter (*processor, OstrelParameters::instrument.id, static_cast<float> (Tuning::Instrument::cello));
        setParameter (*processor, OstrelParameters::transpose.id, -3.0f);
        return processor;
    }

    juce::String describeTuning (const OstrelTunerAudioProcessor& processor)
    {
        const auto tuning = processor.getTuning();
        // A fixed 441 Hz reading puts the note name and its cents, to three decimals, into the
        // string, so a change to any setting that moves that reading makes two descriptions
        // differ.
        const auto reading = tuning.read (441.0f, 1.0f);
        return tuning.getCaption() + " at " + juce::String (tuning.getSettings().referenceA) + " Hz reads 441 Hz as "
             + reading.noteName + " " + juce::String (reading.cents, 3);
    }

    juce::String getScaleText (const OstrelTunerAudioProcessor& processor)
    {
        // The scale text is stored as a property of the state tree, and a save writes it as the
        // root's scalaScale attribute.
        return processor.parameters.state.getProperty (OstrelParameters::scalaScaleProperty).toString();
    }
}

TEST (PluginState, RoundTripsTheTuningWithItsScalaScale)
{
    const auto source = makeRetunedProcessor();
    juce::MemoryBlock blob;
    source->getStateInformation (blob);

    OstrelTunerAudioProcessor destination;
    load (destination, blob);

    EXPECT_EQ (describeTuning (destination), describeTuning (*source));
    EXPECT_EQ (getScaleText (destination), sevenNoteScale);
    EXPECT_EQ (destination.getTuning().getCaption(), juce::String::fromUTF8 ("CELLO \xc2\xb7 SEVEN UNEVEN STEPS IN D \xc2\xb7 E\xe2\x99\xad -3"));

    // A state without a scale forgets the one loaded.
    OstrelTunerAudioProcessor fresh;
    juce::MemoryBlock plain;
    fresh.getStateInformation (plain);
    // Loading into the same destination checks that a missing property removes the scale, not just
    // leaves the old one in place.
    load (destination, plain);
    EXPECT_TRUE (getScaleText (destination).isEmpty());
    EXPECT_EQ (destination.getTuning().getCaption(), "CHROMATIC");
}

// A state of the release that brought the tuning, kept as it was written.
TEST (PluginState, AStoredTuningLoadsAsItWasSaved)
{
    juce::MemoryBlock stored;
    ASSERT_TRUE (juce::File (OSTREL_SOURCE_DIR).getChildFile ("tests/fixtures/state/retuned-cello-scala.blob").loadFileAsData (stored));

    OstrelTunerAudioProcessor processor;
    load (processor, stored);
    // The fixture must read exactly like a processor retuned by hand today.
    EXPECT_EQ (describeTuning (processor), describeTuning (*makeRetunedProcessor()));
    EXPECT_EQ (mute (processor), 1.0f);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Saving the loaded fixture, and saving a freshly retuned processor, must both reproduce the
    // stored bytes.
    EXPECT_EQ (saved, stored) << juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8);

    juce::MemoryBlock savedFresh;
    makeRetunedProcessor()->getStateInformation (savedFresh);
    EXPECT_EQ (savedFresh, stored) << "a processor tuned by hand saves the same bytes";
}

TEST (PluginState, HostileTuningValuesAreRefusedWithAReason)
{
    struct Case
    {
        const char* name;
        std::string document;
        const char* reason;
    };

    // Builds a state with a valid referenceA of 445 plus one parameter holding the given text, so
    // only that parameter can cause the refusal.
    const auto withParam = [] (const std::string& id, const std::string& value)
    {
        return "<OSTREL_TUNER_STATE schemaVersion=\"1\"><PARAM id=\"referenceA\" value=\"445\"/>"
               "<PARAM id=\""
             + id + "\" value=\"" + value + "\"/></OSTREL_TUNER_STATE>";
    };

    const auto withScale = [] (const std::string& text)
    {
        return "<OSTREL_TUNER_STATE schemaVersion=\"1\" scalaScale=\"" + text + "\"><PARAM id=\"referenceA\" value=\"445\"/></OSTREL_TUNER_STATE>";
    };

    // The reasons give the accepted ranges: temperament 0 to 8, root 0 to 11, instrument 0 to 14,
    // transpose -24 to 24 and at most 256 scale notes. A whole number outside its range is shown
    // bare, and text that is not a whole number is shown in quotes.
    const Case cases[] = {
        { "a temperament's name for its number", withParam ("temperament", "werckmeister3"), "its temperament is \"werckmeister3\", not a whole number from 0 to 8" },
        { "a temperament past the last", withParam ("temperament", "9"), "its temperament is 9, outside 0 to 8" },
        { "a negative root", withParam ("temperamentRoot", "-1"), "its temperamentRoot is -1, outside 0 to 11" },
        { "an instrument between two", withParam ("instrument", "2.5"), "its instrument is \"2.5\", not a whole number from 0 to 14" },
        { "an instrument not a number", withParam ("instrument", "nan"), "its instrument is \"nan\", not a whole number" },
        { "a transposition too far", withParam ("transpose", "25.0"), "its transpose is 25.0, outside -24 to 24" },
        { "a transposition of ten million", withParam ("transpose", "10000000"), "its transpose is \"10000000\", not a whole number" },
        { "a scale that does not parse", withScale ("x&#10;2&#10;3/2&#10;1/2&#10;"), "its Scala scale, line 4: -1200 cents is not above the pitch before it" },
        { "a scale with too many notes", withScale ("x&#10;300&#10;"), "its Scala scale, line 2: 300 notes are more than the 256" },
    };

    for (const auto& c : cases)
    {
        const auto blob = wrapText (c.document);
        // readState judges the blob without a processor. A refusal gives a null xml and a problem
        // text starting with the expected reason.
        const auto reading = OstrelTunerAudioProcessor::readState (blob.getData(), static_cast<int> (blob.getSize()));
        EXPECT_EQ (reading.xml, nullptr) << c.name;
        EXPECT_TRUE (reading.problem.startsWith (c.reason)) << c.name << ": " << reading.problem;

        // Loading the same blob into a retuned processor must leave the tuning, the scale text and
        // the 432 Hz reference unchanged, so the valid 445 in the refused document is not applied
        // either.
        auto processor = makeRetunedProcessor();
        const auto before = describeTuning (*processor);
        load (*processor, blob);
        EXPECT_EQ (describeTuning (*processor), before) << c.name << ": a refused state changes nothing";
        EXPECT_EQ (getScaleText (*processor), sevenNoteScale) << c.name;
        EXPECT_FLOAT_EQ (referenceA (*processor), 432.0f) << c.name;
    }

    // The first child with the ID is the one the framework reads, so a later one is not judged.
    const auto laterJunk = wrapText ("<OSTREL_TUNER_STATE><PARAM id=\"temperament\" value=\"4.0\"/><PARAM id=\"temperament\" value=\"x\"/></OSTREL_TUNER_STATE>");
    EXPECT_TRUE (OstrelTunerAudioProcessor::readState (laterJunk.getData(), static_cast<int> (laterJunk.getSize())).problem.isEmpty());
}
