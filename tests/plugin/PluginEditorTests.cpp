/*
 * Exercises the tuner's editor through EditorFixture, which publishes readings and audio blocks,
 * fires the timer and renders the face into images. Layout tests measure where each label's text
 * really lands. They replay the label's own drawing into a RecordingGraphicsContext and union the
 * glyph boxes over a table of every text the label can show, including a widest tuning caption
 * found by search. Refresh tests check the note, frequency, cents, verdict and band colour a
 * reading produces, and audio-watch tests count timer ticks in standalone and hosted wrappers.
 * Meter tests probe rendered pixels at segment centres, and the last test drives the reference
 * knob with hand-built mouse events.
 */
#include "helpers/EditorTestHelpers.h"
#include "helpers/ProcessorHelpers.h"
#include "helpers/RecordingGraphicsContext.h"
#include "plugin/FaceRules.h"
#include "plugin/JuceCompat.h"
#include "plugin/Tuning.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace OstrelTestHelpers;
using Editor = OstrelTunerAudioProcessorEditor;
using OstrelTestHelpers::RecordingGraphicsContext;

namespace
{
    // Looks a band up by name in FaceRules::centsBands. An unknown name records a non-fatal
    // failure and returns a default colour, so the remaining checks still run.
    juce::Colour bandColour (const char* name)
    {
        for (const auto& band : FaceRules::centsBands)
            if (juce::String (band.name) == name)
                return band.getColour();

        ADD_FAILURE() << "no band named " << name;
        return {};
    }

    // The band colours that the verdict and meter checks compare against, fetched once during
    // dynamic initialisation of this namespace.
    const auto green = bandColour ("green");
    const auto yellowGreen = bandColour ("yellow-green");
    const auto amber = bandColour ("amber");
    const auto orange = bandColour ("orange");
    const auto red = bandColour ("red");

    /** With no reading the status is written in the title's accent colour, subdued. */
    void expectSubduedAccent (EditorFixture& fixture, const std::string& label)
    {
        // Alpha is stripped before the colours are compared. The status alpha is then held inside
        // (0.6, 0.9), so the status is dimmer than the title but still readable.
        const auto status = fixture.textColour ("status-label");
        EXPECT_EQ (status.withAlpha (1.0f), fixture.textColour ("title-label").withAlpha (1.0f)) << label;
        EXPECT_LT (status.getFloatAlpha(), 0.9f) << label;
        EXPECT_GT (status.getFloatAlpha(), 0.6f) << label;
    }

    //==============================================================================
    /** Every text a label of the face can show, the widest ones included. */
    struct LabelTexts
    {
        const char* id;
        std::vector<juce::String> texts;
    };

    // Each list holds the extremes the layout must fit, such as the longest cents strings and the
    // sharp note names. An empty string stands for a blank readout and adds no extent.
    const LabelTexts labelTexts[] = {
        { "title-label", { "OSTREL TUNER" } },
        { "note-label", { "--", "A0", "A#0", "C#4", "D#6", "B6", "G#5" } },
        { "frequency-label", { "", "27.50 Hz", "440.00 Hz", "1999.99 Hz" } },
        { "cents-label", { "", "0.0 cents", "-49.9 cents", "+50.0 cents", "-18.8 cents", "+100.0 cents", "-2400.0 cents", "+3300.0 cents" } },
        { "status-label", { "LISTENING", "FINDING PITCH", "NO AUDIO", "FLAT", "IN TUNE", "SHARP" } },
        { "reference-label", { "REFERENCE A" } },
    };

    /** Where the label's text lands in the editor, as drawn. */
    juce::Rectangle<float> getDrawnTextBounds (juce::Label& label)
    {
        // A fresh recording context captures only this label's drawing, done by its own look and
        // feel.
        RecordingGraphicsContext context;
        juce::Graphics g (context);
        label.getLookAndFeel().drawLabel (g, label);

        juce::Rectangle<float> bounds;

        // Only glyph operations that carry a path count, so spaces and any non-glyph drawing add
        // nothing. The first such box seeds the union.
        for (const auto& operation : context.getOperations())
            if (operation.kind == RecordingGraphicsContext::Operation::Kind::drawGlyph && ! operation.path.isEmpty())
                bounds = bounds.isEmpty() ? operation.getDeviceBounds() : bounds.getUnion (operation.getDeviceBounds());

        // The glyph boxes come out in the label's own coordinates. Adding the label's origin
        // within the top-level component moves them into editor space, where the frame and the
        // other items are compared.
        return bounds + label.getTopLevelComponent()->getLocalPoint (&label, juce::Point<float>());
    }

    /** The width of the text at the label's font, unsquashed. */
    float getNaturalWidth (const juce::Label& label, const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        // The line is laid out at the origin with no width limit, so the result is the width the
        // label would need before any horizontal squashing it applies.
        glyphs.addLineOfText (label.getFont(), text, 0.0f, 0.0f);
        // Start 0 and count -1 take every glyph, and true includes whitespace in the box.
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    }

    /** The union of where each of a label's texts lands. */
    juce::Rectangle<float> getTextExtent (EditorFixture& fixture, const LabelTexts& texts)
    {
        auto& label = fixture.label (texts.id);
        // The shown text is saved so that measuring leaves the label as the test found it.
        const auto shown = label.getText();
        juce::Rectangle<float> extent;

        for (const auto& text : texts.texts)
        {
            // dontSendNotification keeps label listeners from reacting to the trial texts.
            label.setText (text, juce::dontSendNotification);
            const auto drawn = getDrawnTextBounds (label);

            // Texts that draw nothing, such as the empty string, are left out of the union.
            if (! drawn.isEmpty())
                extent = extent.isEmpty() ? drawn : extent.getUnion (drawn);
        }

        label.setText (shown, juce::dontSendNotification);
        return extent;
    }

    /** The widest caption any tuning can have, by the caption's own font: the widest of each
        part, a Scala scale's name of the widest letters included, put together.
    */
    juce::String getWidestCaption()
    {
        // A label that is never shown, used only to carry the font for measuring.
        juce::Label caption;
        caption.setFont (OstrelCompat::makeDefaultFont (9.5f));

        ScalaScale scale;
        // A Scala file whose description line is a long run of W, one of the widest letters, with
        // a single 2/1 degree. This lets the scale's name push the caption to its widest.
        scale.parse ("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW\n1\n2/1\n", "wide.scl");

        Tuning::Settings widest;
        // widen tries count variants of the current settings through change and keeps the one
        // whose caption measures widest. The comparison is strict, so a tie keeps the earlier
        // variant; if nothing measures wider than zero, the settings stay as they were. The search
        // is greedy: each stage starts from the previous stage's winner rather than trying every
        // combination.
        const auto widen = [&] (auto&& change, int count)
        {
            auto best = widest;
            auto bestWidth = 0.0f;

            for (int i = 0; i < count; ++i)
            {
                auto settings = widest;
                change (settings, i);
                const auto width = getNaturalWidth (caption, Tuning (settings, &scale).getCaption());

                if (width > bestWidth)
                {
                    best = settings;
                    bestWidth = width;
                }
            }

            widest = best;
        };

        widen ([] (Tuning::Settings& s, int i)
               { s.instrument = static_cast<Tuning::Instrument> (i); }, TuningNames::numInstruments);
        // Temperament and root are searched together. i % numTemperaments picks the temperament
        // and i / numTemperaments picks the root, so every one of the 12 roots meets every
        // temperament.
        widen ([] (Tuning::Settings& s, int i)
               {
                   s.temperament = static_cast<Tuning::Temperament> (i % TuningNames::numTemperaments);
                   s.root = i / TuningNames::numTemperaments; },
               12 * TuningNames::numTemperaments);
        // i from 0 to twice the limit maps to transposes from -mostTransposeSemitones to
        // +mostTransposeSemitones inclusive.
        widen ([] (Tuning::Settings& s, int i)
               { s.transpose = i - TuningNames::mostTransposeSemitones; },
               2 * TuningNames::mostTransposeSemitones + 1);

        return Tuning (widest, &scale).getCaption();
    }

    /** The texts above, with the tuning caption's, which need the framework's fonts to pick. */
    const std::vector<LabelTexts>& getLabelTexts()
    {
        // A function-local static, so the caption search runs once, on the first call, rather than
        // during static initialisation as labelTexts does.
        static const auto all = []
        {
            std::vector<LabelTexts> texts (std::begin (labelTexts), std::end (labelTexts));
            // The caption texts go through fromUTF8 so that their non-ASCII punctuation is decoded
            // as UTF-8 rather than taken byte by byte.
            texts.push_back ({ "tuning-caption",
                               { "CHROMATIC", getWidestCaption(), juce::String::fromUTF8 ("LISTENING FOR A STEADY NOTE\xe2\x80\xa6"),
                                 juce::String::fromUTF8 ("A WOULD BE 429.9 HZ, OUTSIDE 430\xe2\x80\x93"
                                                         "450 \xc2\xb7 A UNCHANGED"),
                                 juce::String::fromUTF8 ("NO STEADY NOTE HEARD \xc2\xb7 A UNCHANGED") } });
            return texts;
        }();

        return all;
    }

    juce::Rectangle<float> getMeterBounds()
    {
        // Seeds the box with segment 0 and unions the rest, giving a box that holds every meter
        // segment.
        auto meter = FaceRules::getSegmentBounds (0);

        for (int i = 1; i < FaceRules::numSegments; ++i)
            meter = meter.getUnion (FaceRules::getSegmentBounds (i));

        return meter;
    }
}

//==============================================================================
TEST (EditorComposition, IsAFixedFaceWithItsLabelsAndKnob)
{
    EditorFixture fixture;
    auto& editor = fixture.editor;

    // The face has one size; only the display's scale changes how large it looks.
    EXPECT_EQ (editor.getWidth(), FaceRules::editorWidth);
    EXPECT_EQ (editor.getHeight(), FaceRules::editorHeight);
    EXPECT_FALSE (editor.isResizable());
    EXPECT_TRUE (editor.isOpaque());

    struct Case
    {
        const char* id;
        const char* text;
        int justification;
    };
    const Case cases[] = {
        { "title-label", "OSTREL TUNER", juce::Justification::centred },
        { "note-label", "--", juce::Justification::centred },
        { "frequency-label", "", juce::Justification::centredLeft },
        { "cents-label", "", juce::Justification::centredRight },
        { "status-label", "LISTENING", juce::Justification::centred },
        { "reference-label", "REFERENCE A", juce::Justification::centredRight },
    };

    for (const auto& c : cases)
    {
        auto& label = fixture.label (c.id);
        EXPECT_EQ (label.getText(), c.text) << c.id;
        EXPECT_EQ (label.getJustificationType().getFlags(), c.justification) << c.id;
        // Both flags start true, so the check fails unless the call clears them. Each label must
        // let clicks pass through to the face.
        bool interceptsClicks = true, childrenInterceptClicks = true;
        label.getInterceptsMouseClicks (interceptsClicks, childrenInterceptClicks);
        EXPECT_FALSE (interceptsClicks || childrenInterceptClicks) << c.id;
    }

    expectSubduedAccent (fixture, "before the timer has fired");

    auto* knob = dynamic_cast<juce::Slider*> (editor.findChildWithID ("reference-a-slider"));
    // ASSERT ends the test here, because the checks below dereference the knob.
    ASSERT_NE (knob, nullptr);
    EXPECT_EQ (knob->getName(), "Reference A frequency");
    EXPECT_DOUBLE_EQ (knob->getValue(), 440.0);
    EXPECT_DOUBLE_EQ (knob->getMinimum(), 430.0);
    EXPECT_DOUBLE_EQ (knob->getMaximum(), 450.0);

    EXPECT_TRUE (OstrelTunerEditorTestAccess::hasWordmark (editor)) << "the built-in wordmark parses";
}

TEST (EditorComposition, EveryTextFitsItsPlaceInsideTheFrameWithoutOverlapping)
{
    EditorFixture fixture;

    // Inside the frame's 3 px line, drawn 10.5 px in from the edge.
    const auto insideFrame = fixture.editor.getLocalBounds().toFloat().reduced (12.0f);
    // Each measured text extent or control bounds, with a name for the overlap messages.
    std::vector<std::pair<std::string, juce::Rectangle<float>>> placed;

    for (const auto& texts : getLabelTexts())
    {
        auto& label = fixture.label (texts.id);
        // The label's text area: its local bounds less its border.
        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();

        for (const auto& text : texts.texts)
        {
            // A natural width larger than the area would make the label squash the text
            // horizontally. This check forbids that for every listed text.
            EXPECT_LE (getNaturalWidth (label, text), textArea.getWidth()) << texts.id << ": \"" << text << "\" is squashed";
            EXPECT_LE (label.getFont().getHeight(), textArea.getHeight()) << texts.id;
        }

        // The extent over all of a label's texts, not just the one shown, is what must fit inside
        // the frame and clear every other item.
        const auto extent = getTextExtent (fixture, texts);
        EXPECT_TRUE (insideFrame.contains (extent)) << texts.id << " at " << extent.toString();
        placed.emplace_back (texts.id, extent);
    }

    auto* knob = fixture.editor.findChildWithID ("reference-a-slider");
    ASSERT_NE (knob, nullptr);
    EXPECT_TRUE (insideFrame.contains (knob->getBounds().toFloat()));
    placed.emplace_back ("reference knob", knob->getBounds().toFloat());

    // j starts past i, so each pair is tested once and nothing is tested against itself.
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE (placed[i].second.intersects (placed[j].second)) << placed[i].first << " overlaps " << placed[j].first;
}

TEST (EditorComposition, PlacesEachReadoutWhereAMusicianLooksForIt)
{
    EditorFixture fixture;
    const auto meter = getMeterBounds();
    // The centre of segment numSegments / 2 marks the meter's middle for the centring checks.
    const auto meterMiddle = FaceRules::getSegmentBounds (FaceRules::numSegments / 2).getCentreX();

    // operator[] would insert an empty rectangle for an unknown id, but every id read below is
    // filled from getLabelTexts.
    std::map<std::string, juce::Rectangle<float>> text;

    for (const auto& texts : getLabelTexts())
        text[texts.id] = getTextExtent (fixture, texts);

    auto* knob = fixture.editor.findChildWithID ("reference-a-slider");
    ASSERT_NE (knob, nullptr);
    const auto knobBounds = knob->getBounds().toFloat();

    // Above the meter: the note at the left, the name in the middle, the reference at the right.
    for (const auto& [name, area] : { std::pair<const char*, juce::Rectangle<float>> { "note-label", text["note-label"] },
                                      { "title-label", text["title-label"] },
                                      { "reference-label", text["reference-label"] },
                                      { "reference knob", knobBounds } })
        EXPECT_LT (area.getBottom(), meter.getY()) << name << " should be above the meter";

    EXPECT_LT (text["note-label"].getRight(), text["title-label"].getX());
    EXPECT_LT (text["title-label"].getRight(), text["reference-label"].getX());
    EXPECT_NEAR (text["title-label"].getCentreX(), meterMiddle, 1.0f) << "the name is centred";
    // The heights compared are those of drawn glyph extents, so the note's glyphs must stand over
    // 1.5 times as tall as the title's.
    EXPECT_GT (text["note-label"].getHeight(), 1.5f * text["title-label"].getHeight()) << "the note is the largest text";

    // The reference label sits just left of its knob, level with it.
    EXPECT_LT (text["reference-label"].getRight(), knobBounds.getX());
    // The gap between label and knob is under 12 px, and the label's vertical centre lies in the
    // knob's upper half.
    EXPECT_GT (text["reference-label"].getRight(), knobBounds.getX() - 12.0f);
    EXPECT_GT (text["reference-label"].getCentreY(), knobBounds.getY());
    EXPECT_LT (text["reference-label"].getCentreY(), knobBounds.getCentreY());

    // Below the meter, left to right: frequency under the flat side, the verdict under the
    // middle, the cents under the sharp side.
    for (const auto* name : { "frequency-label", "status-label", "cents-label" })
        EXPECT_GT (text[name].getY(), meter.getBottom()) << name << " should be below the meter";

    EXPECT_LT (text["frequency-label"].getRight(), text["status-label"].getX());
    EXPECT_LT (text["status-label"].getRight(), text["cents-label"].getX());
    EXPECT_LT (text["frequency-label"].getX(), meter.getX() + 0.1f * meter.getWidth());
    EXPECT_GT (text["cents-label"].getRight(), meter.getRight() - 0.1f * meter.getWidth());
    EXPECT_NEAR (text["status-label"].getCentreX(), meterMiddle, 1.0f) << "the verdict is centred under the meter";

    // The verdict, the note, the cents and the tuning are written where the face-rules tool says.
    auto& tuningButton = *OstrelTestHelpers::EditorFixture::find (fixture.editor, "tuning-button");
    // The integer component bounds must equal what FaceRules gives. The checks after the loop then
    // require the drawn verdict and caption to stay inside those areas.
    const std::pair<juce::Rectangle<int>, juce::Rectangle<int>> areas[] = {
        { fixture.label ("status-label").getBounds(), FaceRules::getVerdictArea() },
        { fixture.label ("note-label").getBounds(), FaceRules::getNoteArea() },
        { fixture.label ("cents-label").getBounds(), FaceRules::getCentsArea() },
        { tuningButton.getBounds(), FaceRules::getTuningArea() },
    };

    for (const auto& [placed, told] : areas)
        EXPECT_EQ (placed, told);

    EXPECT_TRUE (FaceRules::getVerdictArea().toFloat().contains (text["status-label"]));
    EXPECT_TRUE (FaceRules::getTuningArea().toFloat().contains (text["tuning-caption"]));

    // The tuning sits under the title, centred like it.
    EXPECT_GT (text["tuning-caption"].getY(), text["title-label"].getBottom());
    EXPECT_LT (text["tuning-caption"].getBottom(), meter.getY());
    EXPECT_NEAR (text["tuning-caption"].getCentreX(), meterMiddle, 1.0f);
}

TEST (EditorComposition, ProcessorCreatesThisEditor)
{
    OstrelTunerAudioProcessor processor;
    // createEditor returns a raw pointer that the caller owns. The unique_ptr, declared after the
    // processor, deletes the editor before the processor goes.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    EXPECT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
}

//==============================================================================
TEST (EditorRefresh, NoReadingShowsListeningOrFindingPitch)
{
    struct Case
    {
        const char* name;
        float level;
        const char* status;
    };
    // The level rows show that the gate at 0.0025 is inclusive. The float just below it still
    // reads LISTENING, and the gate value itself reads FINDING PITCH.
    const Case cases[] = {
        { "silence", 0.0f, "LISTENING" },
        { "level just below the gate", std::nextafter (0.0025f, 0.0f), "LISTENING" },
        { "level exactly at the gate", 0.0025f, "FINDING PITCH" },
        { "loud but unpitched", 0.3f, "FINDING PITCH" },
    };

    for (const auto& c : cases)
    {
        EditorFixture fixture;
        fixture.show (440.0f); // a reading first, so the tick must really clear it
        fixture.show (0.0f, 0.2f, c.level);

        EXPECT_EQ (fixture.text ("status-label"), c.status) << c.name;
        EXPECT_EQ (fixture.text ("note-label"), "--") << c.name;
        EXPECT_EQ (fixture.text ("frequency-label"), "") << c.name;
        EXPECT_EQ (fixture.text ("cents-label"), "") << c.name;
        expectSubduedAccent (fixture, c.name);
    }
}

TEST (EditorRefresh, AReadingShowsNoteFrequencyCentsAndVerdict)
{
    EditorFixture fixture;
    fixture.show (440.0f);

    EXPECT_EQ (fixture.text ("note-label"), "A4");
    EXPECT_EQ (fixture.text ("frequency-label"), "440.00 Hz");
    EXPECT_EQ (fixture.text ("cents-label"), "0.0 cents");
    EXPECT_EQ (fixture.text ("status-label"), "IN TUNE");

    fixture.show (82.41f);
    EXPECT_EQ (fixture.text ("note-label"), "E2");
    EXPECT_EQ (fixture.text ("frequency-label"), "82.41 Hz");

    fixture.show (445.0f); // +19.56 cents against 440
    EXPECT_EQ (fixture.text ("cents-label"), "+19.6 cents");
    EXPECT_EQ (fixture.text ("status-label"), "SHARP");
    // 19.6 cents lies past the yellow-green band, which ends at 18, so the verdict takes the amber
    // colour.
    EXPECT_EQ (fixture.textColour ("status-label"), amber);

    // The held 445 Hz against 450 gives 1200 · log2(445 / 450) ≈ −19.34 cents, shown as −19.3 and
    // FLAT. timerCallback is called directly so the editor refreshes without a running timer.
    setParameter (fixture.processor, "referenceA", 450.0f);
    fixture.editor.timerCallback();
    EXPECT_EQ (fixture.text ("cents-label"), "-19.3 cents") << "the reference knob moves the reading at once";
    EXPECT_EQ (fixture.text ("status-label"), "FLAT");
}

TEST (EditorRefresh, CentsTextVerdictAndBandColour)
{
    struct Case
    {
        float cents;
        const char* text;
        const char* verdict;
        juce::Colour colour;
    };
    // Read as rules, the verdict is IN TUNE within ±3.0 inclusive, judged on the unrounded value,
    // so 3.01 prints +3.0 yet reads SHARP. Band edges are inclusive at 4.0, 18.0 and 32.0, and the
    // orange-to-red edge falls between 42.0 and 42.5. The text rounds to one decimal with a sign,
    // except that −0.04 becomes an unsigned 0.0.
    const Case cases[] = {
        { -0.04f, "0.0 cents", "IN TUNE", green },
        { 0.05f, "+0.1 cents", "IN TUNE", green },
        { -3.0f, "-3.0 cents", "IN TUNE", green },
        { 3.0f, "+3.0 cents", "IN TUNE", green },
        { -3.01f, "-3.0 cents", "FLAT", green },
        { 3.01f, "+3.0 cents", "SHARP", green },
        { 3.2f, "+3.2 cents", "SHARP", green },
        { 4.0f, "+4.0 cents", "SHARP", green },
        { 4.01f, "+4.0 cents", "SHARP", yellowGreen },
        { -18.0f, "-18.0 cents", "FLAT", yellowGreen },
        { 18.01f, "+18.0 cents", "SHARP", amber },
        { 32.0f, "+32.0 cents", "SHARP", amber },
        { -32.01f, "-32.0 cents", "FLAT", orange },
        { 42.0f, "+42.0 cents", "SHARP", orange },
        { 42.5f, "+42.5 cents", "SHARP", red },
        { -12.5f, "-12.5 cents", "FLAT", yellowGreen },
    };

    for (const auto& c : cases)
    {
        // A fresh fixture for each case keeps earlier readings out of the band check.
        EditorFixture fixture;
        fixture.showCents (c.cents);

        EXPECT_EQ (fixture.text ("cents-label"), c.text) << c.cents;
        EXPECT_EQ (fixture.text ("status-label"), c.verdict) << c.cents;
        EXPECT_EQ (fixture.textColour ("status-label"), c.colour) << c.cents;
    }
}

//==============================================================================
// The face refreshes 30 times a second, so 30 ticks are a second.
TEST (EditorAudioWatch, TheAppSaysNoAudioASecondAfterTheBlocksStopAndRecoversWithThem)
{
    struct Case
    {
        const char* name;
        float frequency;
        float level;
        const char* status;
        const char* note;
    };
    const Case cases[] = {
        { "silence", 0.0f, 0.0f, "LISTENING", "--" },
        { "unpitched sound", 0.0f, 0.3f, "FINDING PITCH", "--" },
        { "an A4 in tune", 440.0f, 0.1f, "IN TUNE", "A4" }, // left behind when the device goes
    };

    for (const auto& c : cases)
    {
        // The standalone wrapper, whose editor counts ticks without blocks against the audio
        // watch.
        EditorFixture fixture (juce::AudioProcessor::wrapperType_Standalone);

        // One timer tick, optionally preceded by an audio block. The detection is republished on
        // every tick, so only block delivery differs between the phases.
        const auto tick = [&] (bool blockArrived)
        {
            if (blockArrived)
                fixture.deliverBlock();

            // The analysis keeps its last values whether blocks come or not.
            OstrelTunerProcessorTestAccess::publishDetection (fixture.processor, c.frequency, 0.9f, c.level);
            fixture.editor.timerCallback();
        };

        // 60 ticks with blocks, two seconds, settle the display on the case's reading.
        for (int i = 0; i < 60; ++i)
            tick (true);

        EXPECT_EQ (fixture.text ("status-label"), c.status) << c.name << ": blocks arriving";

        // 29 ticks without blocks, just under a second, must leave the reading untouched. The 30th
        // tick, below, turns it to NO AUDIO.
        for (int i = 0; i < 29; ++i)
            tick (false);

        EXPECT_EQ (fixture.text ("status-label"), c.status) << c.name << ": just under a second without blocks";
        EXPECT_EQ (fixture.text ("note-label"), c.note) << c.name << ": just under a second without blocks";

        tick (false);

        EXPECT_EQ (fixture.text ("status-label"), "NO AUDIO") << c.name << ": a second without blocks";
        expectSubduedAccent (fixture, c.name);
        EXPECT_EQ (fixture.text ("note-label"), "--") << c.name;
        EXPECT_EQ (fixture.text ("frequency-label"), "") << c.name;
        EXPECT_EQ (fixture.text ("cents-label"), "") << c.name;
        EXPECT_FALSE (OstrelTunerEditorTestAccess::lastReading (fixture.editor).isValid) << c.name << ": the meter goes dark";

        // 300 more ticks, ten seconds, check that the state holds rather than toggling.
        for (int i = 0; i < 300; ++i)
            tick (false);

        EXPECT_EQ (fixture.text ("status-label"), "NO AUDIO") << c.name << ": ten seconds without blocks";

        // A single block restores the reading on the same tick.
        tick (true);

        EXPECT_EQ (fixture.text ("status-label"), c.status) << c.name << ": the first block back";
        EXPECT_EQ (fixture.text ("note-label"), c.note) << c.name << ": the first block back";
    }
}

TEST (EditorAudioWatch, TheAppWithNoAudioDeviceSaysNoAudio)
{
    // No block is ever delivered, so the second is counted from construction: 20 ticks are not
    // enough and 30 are.
    EditorFixture fixture (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (fixture.text ("status-label"), "LISTENING") << "at first";

    for (int i = 0; i < 20; ++i)
        fixture.editor.timerCallback();

    EXPECT_EQ (fixture.text ("status-label"), "LISTENING") << "two thirds of a second in";

    for (int i = 0; i < 10; ++i)
        fixture.editor.timerCallback();

    EXPECT_EQ (fixture.text ("status-label"), "NO AUDIO") << "a second in";
    expectSubduedAccent (fixture, "no audio device");
}

TEST (EditorAudioWatch, InsideAHostTheHostDecidesWhenBlocksCome)
{
    // Undefined is treated here like the plugin formats. After one block, none of these wrappers
    // may report NO AUDIO.
    const juce::AudioProcessor::WrapperType hosted[] = {
        juce::AudioProcessor::wrapperType_Undefined,
        juce::AudioProcessor::wrapperType_VST3,
        juce::AudioProcessor::wrapperType_LV2,
    };

    for (const auto wrapperType : hosted)
    {
        EditorFixture fixture (wrapperType);
        // One block, then 300 readings with no further block, and the reading must survive.
        fixture.deliverBlock();

        for (int i = 0; i < 300; ++i)
            fixture.show (440.0f); // a transport stopped on a held note

        EXPECT_EQ (fixture.text ("status-label"), "IN TUNE") << juce::AudioProcessor::getWrapperTypeDescription (wrapperType);
        EXPECT_EQ (fixture.text ("note-label"), "A4") << juce::AudioProcessor::getWrapperTypeDescription (wrapperType);
    }
}

//==============================================================================
namespace
{
    // Rounds the segment's centre to a whole pixel for image probes.
    juce::Point<int> segmentCentre (int index)
    {
        return FaceRules::getSegmentBounds (index).getCentre().roundToInt();
    }

    juce::Colour segmentColour (int index)
    {
        // The colour a lit segment should have: the band for its cents offset, taken by magnitude
        // so both sides of the meter share the same bands.
        return FaceRules::getCentsBandColour (std::abs (FaceRules::getSegmentCents (index)));
    }

    // Per-channel RGB distance within tolerance. Alpha is not compared.
    bool isNear (juce::Colour a, juce::Colour b, int tolerance = 6)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    /** The segments whose centre pixel shows their colour at full strength. */
    std::vector<int> findLitSegments (const juce::Image& image)
    {
        std::vector<int> lit;

        for (int i = 0; i < FaceRules::numSegments; ++i)
        {
            const auto centre = segmentCentre (i);
            // A segment counts as lit only when its centre pixel is within 6 of its band colour on
            // every channel.
            if (isNear (image.getPixelAt (centre.x, centre.y), segmentColour (i)))
                lit.push_back (i);
        }

        return lit;
    }

    /** Where the pointer's body shows, probing just under the window's top edge. */
    std::vector<int> findPointerSegments (const juce::Image& image)
    {
        std::vector<int> found;

        for (int i = 0; i < FaceRules::numSegments; ++i)
        {
            const auto centre = segmentCentre (i);
            // Row 90 is a fixed probe row. Brightness above 0.3 in a segment's column there counts
            // as the pointer.
            if (image.getPixelAt (centre.x, 90).getBrightness() > 0.3f)
                found.push_back (i);
        }

        return found;
    }
}

TEST (MeterFace, LightsTheSegmentsOfTheReading)
{
    struct Case
    {
        const char* name;
        float cents;
        bool valid;
        std::vector<int> lit;
        int pointer;
        juce::Colour pointerColour;
    };
    // In-tune readings light the three middle segments 24 to 26 together, while the pointer sits
    // on the reading's own segment. Beyond ±3 cents only the reading's own segment is lit, so +3.2
    // lights 27 alone, still green.
    const Case cases[] = {
        { "in tune at 0", 0.0f, true, { 24, 25, 26 }, 25, green },
        { "+1 rounds to 26, still in tune", 1.0f, true, { 24, 25, 26 }, 26, green },
        { "-1 rounds to 24, still in tune", -1.0f, true, { 24, 25, 26 }, 24, green },
        { "+3.0 is in tune", 3.0f, true, { 24, 25, 26 }, 26, green },
        { "+3.2 lights only 27, green pointer", 3.2f, true, { 27 }, 27, green },
        { "+5 gives 28", 5.0f, true, { 28 }, 28, yellowGreen },
        { "-5 gives 22", -5.0f, true, { 22 }, 22, yellowGreen },
        { "+50 lights the last", 50.0f, true, { 50 }, 50, red },
        { "-50 lights the first", -50.0f, true, { 0 }, 0, red },
        { "no reading lights nothing", 0.0f, false, {}, -1, {} },
    };

    for (const auto& c : cases)
    {
        EditorFixture fixture;

        // Valid rows go through showCents. A zero frequency through show gives the invalid
        // reading.
        if (c.valid)
            fixture.showCents (c.cents);
        else
            fixture.show (0.0f);

        const auto image = fixture.render();
        EXPECT_EQ (findLitSegments (image), c.lit) << c.name;

        if (c.pointer < 0)
        {
            EXPECT_TRUE (findPointerSegments (image).empty()) << c.name;
        }
        else
        {
            EXPECT_EQ (findPointerSegments (image), std::vector<int> { c.pointer }) << c.name;
            const auto centre = segmentCentre (c.pointer);
            // Row 89, one above the probe row, is checked against the pointer colour with a looser
            // tolerance of 10. The message prints the actual pixel.
            EXPECT_TRUE (isNear (image.getPixelAt (centre.x, 89), c.pointerColour, 10))
                << c.name << ": pointer is " << image.getPixelAt (centre.x, 89).toDisplayString (true);
        }
    }
}

TEST (MeterFace, AStringFarOffPutsTheMeterAtItsEndAndTheCentsInFull)
{
    struct Case
    {
        float frequency;
        const char* note;
        const char* cents;
        const char* verdict;
        int segment;
    };
    // F2 at 87.307 Hz is 1200 · log2(87.307 / 82.407) ≈ +100 cents from E2, and the meter stops at
    // segment 50. C2 at −400 cents stops at segment 0, while the cents label prints the whole
    // offset in both cases. The +10 row lands inside the meter, at segment 30.
    const Case cases[] = {
        { 87.307f, "E2", "+100.0 cents", "SHARP", 50 }, // F2 on the low E string
        { 65.406f, "E2", "-400.0 cents", "FLAT", 0 },   // C2, below every string
        { 82.885f, "E2", "+10.0 cents", "SHARP", 30 },
    };

    for (const auto& c : cases)
    {
        EditorFixture fixture;
        setParameter (fixture.processor, "instrument", 1.0f); // guitar
        fixture.show (c.frequency);

        EXPECT_EQ (fixture.text ("note-label"), c.note) << c.cents;
        EXPECT_EQ (fixture.text ("cents-label"), c.cents) << c.cents;
        EXPECT_EQ (fixture.text ("status-label"), c.verdict) << c.cents;
        EXPECT_EQ (findLitSegments (fixture.render()), std::vector<int> { c.segment }) << c.cents;
    }
}

TEST (MeterFace, WordmarkPlateCutsTheFrameOnlyWhenThereIsAWordmark)
{
    EditorFixture fixture;
    const auto accent = fixture.textColour ("title-label"); // the frame is drawn in it too
    // Both renders come from the same fixture, so the only difference between the images is the
    // wordmark's drawing.
    const auto withWordmark = fixture.render();
    OstrelTunerEditorTestAccess::dropWordmark (fixture.editor);
    const auto withoutWordmark = fixture.render();

    // The wordmark changes one patch of the face.
    juce::Rectangle<int> patch;

    // The bounding box of every pixel that differs; the first differing pixel seeds it.
    for (int y = 0; y < withWordmark.getHeight(); ++y)
        for (int x = 0; x < withWordmark.getWidth(); ++x)
            if (withWordmark.getPixelAt (x, y) != withoutWordmark.getPixelAt (x, y))
                patch = patch.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : patch.getUnion ({ x, y, 1, 1 });

    ASSERT_FALSE (patch.isEmpty());
    // The patch must lie right of centre and below the verdict area.
    EXPECT_GT (patch.getX(), FaceRules::editorWidth / 2) << "at the right, " << patch.toString();
    EXPECT_GT (patch.getY(), FaceRules::getVerdictArea().getBottom()) << "below the readouts, " << patch.toString();

    // Without the wordmark the frame's bottom line runs whole through the patch.
    const auto isFrameRow = [&] (int y)
    {
        // A row is a frame row when every pixel across the patch, in the image without the
        // wordmark, is within 12 of the accent colour.
        for (int x = patch.getX(); x < patch.getRight(); ++x)
            if (! isNear (withoutWordmark.getPixelAt (x, y), accent, 12))
                return false;

        return true;
    };

    // Searches upward from the patch's bottom row for the first full frame row. Failing to find
    // one means the frame has a gap even without the wordmark.
    auto frameRow = patch.getBottom() - 1;

    while (frameRow >= patch.getY() && ! isFrameRow (frameRow))
        --frameRow;

    ASSERT_GE (frameRow, patch.getY()) << "without a wordmark the frame stays whole";

    // With it, a plate cuts the line, and the letters show in the accent on the plate.
    EXPECT_TRUE (isNear (withWordmark.getPixelAt (patch.getX() + 1, frameRow), juce::Colours::black, 12)) << "the plate hides the frame";

    // Counts the pixels inside the patch that are within 40 of the accent. More than 100 shows the
    // letters are drawn in the accent on the plate.
    auto accentPixels = 0;

    for (int y = patch.getY(); y < patch.getBottom(); ++y)
        for (int x = patch.getX(); x < patch.getRight(); ++x)
            accentPixels += isNear (withWordmark.getPixelAt (x, y), accent, 40) ? 1 : 0;

    EXPECT_GT (accentPixels, 100);
}

//==============================================================================
TEST (ReferenceKnob, DoubleClickOrAltClickReturnsTo440)
{
    struct Case
    {
        const char* name;
        bool doubleClick;
    };

    for (const auto& c : { Case { "double-click", true }, Case { "alt-click", false } })
    {
        EditorFixture fixture;
        // 432 is set first so that a reset to 440 is visible. The ASSERT below confirms the knob
        // picked the value up before the click.
        setParameter (fixture.processor, "referenceA", 432.0f);
        auto* knob = dynamic_cast<juce::Slider*> (fixture.editor.findChildWithID ("reference-a-slider"));
        ASSERT_NE (knob, nullptr);
        ASSERT_NEAR (knob->getValue(), 432.0, 1.0e-4) << c.name;

        const auto centre = knob->getLocalBounds().getCentre().toFloat();
        // The alt-click is a left-button press with the alt modifier added. The double-click
        // carries only the left button.
        const auto mods = c.doubleClick ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                        : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
        const auto now = juce::Time::getCurrentTime();
        // The event is built by hand at the knob's centre, with the knob as both event and
        // originating component. Its click count is 2 for the double-click and 1 otherwise.
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), centre, mods,
                                      juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                      knob, knob, now, centre, now, c.doubleClick ? 2 : 1, false);

        // The handlers are called directly rather than through the desktop, so no window has to be
        // shown.
        if (c.doubleClick)
            knob->mouseDoubleClick (event);
        else
            knob->mouseDown (event);

        // The check reads the processor's parameter rather than the slider, so it shows the reset
        // reached the processor's state.
        EXPECT_FLOAT_EQ (fixture.processor.parameters.getRawParameterValue ("referenceA")->load(), 440.0f) << c.name;
    }
}
