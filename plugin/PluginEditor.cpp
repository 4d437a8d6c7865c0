#include "plugin/PluginEditor.h"

#include "controls/CornerScrew.h"
#include "plugin/JuceCompat.h"
#include "plugin/Wordmark.h"

#include <cmath>

namespace
{
    // The meter: 51 segments for -50..+50 cents in steps of 2, across x = 48..712.
    constexpr int numSegments = 51;
    constexpr float segmentPitch = 667.0f / 51.0f;
    constexpr float segmentWidth = segmentPitch - 3.0f;
    constexpr float inTuneLimit = 3.0f;

    float getSegmentX (int index) noexcept { return 48.0f + static_cast<float> (index) * segmentPitch; }
    bool isCentreSegment (int index) noexcept { return index >= 24 && index <= 26; }
    float getSegmentHeight (int index) noexcept { return isCentreSegment (index) ? 112.0f : 98.0f; }
}

//==============================================================================
OstrelTunerAudioProcessorEditor::OstrelTunerAudioProcessorEditor (OstrelTunerAudioProcessor& processorToShow)
    : juce::AudioProcessorEditor (processorToShow),
      tunerProcessor (processorToShow)
{
    setOpaque (true);
    setSize (editorWidth, editorHeight);

    struct LabelSetup
    {
        juce::Label& label;
        const char* text;
        const char* componentID;
        float fontHeight;
        juce::Colour colour;
        juce::Justification justification;
    };

    const LabelSetup labelSetups[] = {
        { titleLabel, "OSTREL TUNER", "title-label", 21.0f, accentColour, juce::Justification::centred },
        { subtitleLabel, "CHROMATIC", nullptr, 9.5f, accentColour.withAlpha (0.7f), juce::Justification::centred },
        { noteLabel, "--", "note-label", 40.0f, textColour, juce::Justification::centred },
        { frequencyLabel, "", "frequency-label", 13.0f, textColour.withAlpha (0.72f), juce::Justification::centredLeft },
        { centsLabel, "", "cents-label", 14.0f, textColour.withAlpha (0.8f), juce::Justification::centredRight },
        { statusLabel, "LISTENING", "status-label", 13.0f, accentColour.withAlpha (0.82f), juce::Justification::centred },
        { referenceLabel, "REFERENCE A", "reference-label", 9.5f, textColour.withAlpha (0.7f), juce::Justification::centredRight },
    };

    for (const auto& setup : labelSetups)
    {
        configureLabel (setup.label, setup.fontHeight, setup.colour, setup.justification);
        setup.label.setText (setup.text, juce::dontSendNotification);

        if (setup.componentID != nullptr)
            setup.label.setComponentID (setup.componentID);
    }

    referenceSlider.setComponentID ("reference-a-slider");
    referenceSlider.setName ("Reference A frequency");
    referenceSlider.setDoubleClickReturnValue (true, 440.0, juce::ModifierKeys::altModifier);

    referenceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tunerProcessor.parameters,
                                                                                                 "referenceA",
                                                                                                 referenceSlider);

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &subtitleLabel, &noteLabel, &frequencyLabel,
                                                                 &centsLabel, &statusLabel, &referenceLabel, &referenceSlider })
        addAndMakeVisible (child);

    wordmark = juce::Drawable::createFromImageData (OstrelWordmark::svg, sizeof (OstrelWordmark::svg) - 1);

    if (wordmark != nullptr)
        wordmark->replaceColour (juce::Colour (0xffb87333), accentColour);

    timerCallback();
    startTimerHz (30);
}

OstrelTunerAudioProcessorEditor::~OstrelTunerAudioProcessorEditor() = default;

void OstrelTunerAudioProcessorEditor::configureLabel (juce::Label& label, float fontHeight, juce::Colour colour,
                                                      juce::Justification justification)
{
    label.setFont (OstrelCompat::makeDefaultFont (fontHeight));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
    label.setInterceptsMouseClicks (false, false);
}

juce::Colour OstrelTunerAudioProcessorEditor::getCentsBandColour (float centsMagnitude) noexcept
{
    if (centsMagnitude <= 4.0f)
        return juce::Colour (0xff54df6a);

    if (centsMagnitude <= 18.0f)
        return juce::Colour (0xffb5dc3c);

    if (centsMagnitude <= 32.0f)
        return juce::Colour (0xffefb43a);

    if (centsMagnitude <= 42.0f)
        return juce::Colour (0xffef792f);

    return juce::Colour (0xffe54236);
}

//==============================================================================
void OstrelTunerAudioProcessorEditor::timerCallback()
{
    watchForAudio();

    // Without audio the last detection is stale: it would stay on the face for ever.
    lastReading = isAudioMissing() ? TuningReading {} : tunerProcessor.getCurrentTuning();
    showLastReading();
}

void OstrelTunerAudioProcessorEditor::watchForAudio() noexcept
{
    // Only the app owns its audio device. A host may stop calling the processor whenever it
    // likes (a stopped transport, a sleeping track) without anything being wrong.
    if (tunerProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;

    const auto blockCount = tunerProcessor.processedBlockCount.load (std::memory_order_relaxed);

    if (blockCount != lastBlockCount)
    {
        lastBlockCount = blockCount;
        ticksWithoutAudio = 0;
    }
    else if (ticksWithoutAudio < ticksBeforeNoAudio)
    {
        ++ticksWithoutAudio;
    }
}

bool OstrelTunerAudioProcessorEditor::isAudioMissing() const noexcept
{
    return ticksWithoutAudio >= ticksBeforeNoAudio;
}

const char* OstrelTunerAudioProcessorEditor::getNoReadingStatus() const
{
    if (isAudioMissing())
        return "NO AUDIO";

    return tunerProcessor.inputLevel.load() < 0.0025f ? "LISTENING" : "FINDING PITCH";
}

void OstrelTunerAudioProcessorEditor::showLastReading()
{
    if (lastReading.isValid)
    {
        noteLabel.setText (lastReading.noteName, juce::dontSendNotification);
        frequencyLabel.setText (juce::String (lastReading.frequencyHz, 2) + " Hz", juce::dontSendNotification);

        // Tiny deviations read as a plain 0.0, without a sign.
        const auto shownCents = std::abs (lastReading.cents) < 0.05f ? 0.0f : lastReading.cents;
        centsLabel.setText ((shownCents > 0.0f ? "+" : "") + juce::String (shownCents, 1) + " cents",
                            juce::dontSendNotification);

        const auto* verdict = lastReading.cents < -inTuneLimit ? "FLAT"
                            : lastReading.cents > inTuneLimit  ? "SHARP"
                                                               : "IN TUNE";
        statusLabel.setText (verdict, juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, getCentsBandColour (std::abs (lastReading.cents)));
    }
    else
    {
        noteLabel.setText ("--", juce::dontSendNotification);
        frequencyLabel.setText ({}, juce::dontSendNotification);
        centsLabel.setText ({}, juce::dontSendNotification);

        statusLabel.setText (getNoReadingStatus(), juce::dontSendNotification);
        statusLabel.setColour (juce::Label::textColourId, accentColour.withAlpha (0.82f));
    }

    repaint();
}

void OstrelTunerAudioProcessorEditor::resized()
{
    noteLabel.setBounds (69, 24, 108, 48);
    titleLabel.setBounds (205, 24, 350, 28);
    subtitleLabel.setBounds (300, 49, 160, 15);
    referenceLabel.setBounds (568, 28, 78, 18);
    referenceSlider.setBounds (647, 24, 68, 52);
    frequencyLabel.setBounds (52, 237, 178, 18);
    statusLabel.setBounds (296, 236, 168, 20);
    centsLabel.setBounds (530, 237, 178, 18);
}

//==============================================================================
void OstrelTunerAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (juce::Colours::black);
    g.fillRect (bounds);

    g.setColour (accentColour);
    g.drawRoundedRectangle (bounds.reduced (10.5f), 5.0f, 3.0f);

    const juce::Point<float> screwCentres[] = {
        { bounds.getX() + 39.0f, bounds.getY() + 38.0f },
        { bounds.getRight() - 39.0f, bounds.getY() + 38.0f },
        { bounds.getX() + 39.0f, bounds.getBottom() - 36.0f },
        { bounds.getRight() - 39.0f, bounds.getBottom() - 36.0f },
    };

    for (const auto centre : screwCentres)
        TarvikBranding::drawCornerScrew (g, centre, accentColour);

    // Meter panel and the display window set into it.
    const juce::Rectangle<float> panel (32.0f, 78.0f, 696.0f, 184.0f);
    juce::ColourGradient panelGradient (juce::Colour (0xff322b24), 32.0f, 78.0f, juce::Colour (0xff090807), 728.0f, 262.0f, false);
    panelGradient.addColour (0.5, juce::Colour (0xff17130f));
    g.setGradientFill (panelGradient);
    g.fillRoundedRectangle (panel, 7.0f);
    g.setColour (accentColour.withAlpha (0.78f));
    g.drawRoundedRectangle (panel, 7.0f, 1.25f);

    juce::ColourGradient windowGradient (juce::Colour (0xff07100a), 39.0f, 85.0f, juce::Colour (0xff020403), 39.0f, 255.0f, false);
    windowGradient.addColour (0.42, juce::Colour (0xff07130b));
    g.setGradientFill (windowGradient);
    g.fillRoundedRectangle (39.0f, 85.0f, 682.0f, 170.0f, 4.0f);

    g.setColour (juce::Colours::white.withAlpha (0.035f));
    g.drawHorizontalLine (87, 43.0f, 717.0f);

    // Meter state.
    const auto clampedCents = lastReading.isValid ? juce::jlimit (-50.0f, 50.0f, lastReading.cents) : 0.0f;
    const auto activeIndex = juce::roundToInt ((clampedCents + 50.0f) * 50.0f / 100.0f);
    const auto inTune = lastReading.isValid && std::abs (lastReading.cents) <= inTuneLimit;

    for (int i = 0; i < numSegments; ++i)
    {
        const auto height = getSegmentHeight (i);
        const juce::Rectangle<float> segment (getSegmentX (i), 160.0f - height / 2.0f, segmentWidth, height);
        const auto colour = getCentsBandColour (std::abs (static_cast<float> (2 * i - 50)));
        const auto isLit = lastReading.isValid && (i == activeIndex || (isCentreSegment (i) && inTune));

        if (isLit)
        {
            g.setColour (colour.withAlpha (0.12f));
            g.fillRoundedRectangle (segment.expanded (7.0f, 5.0f), 4.0f);
            g.setColour (colour.withAlpha (0.3f));
            g.fillRoundedRectangle (segment.expanded (3.0f, 2.0f), 3.0f);
        }

        g.setColour (colour.withAlpha (isLit ? 1.0f : 0.24f));
        g.fillRoundedRectangle (segment, 2.0f);

        g.setColour (juce::Colours::white.withAlpha (isLit ? 0.3f : 0.055f));
        g.drawRoundedRectangle (segment.reduced (0.6f), 1.5f, 0.8f);
    }

    // Scale and captions.
    g.setFont (OstrelCompat::makeDefaultFont (9.5f));
    g.setColour (textColour.withAlpha (0.46f));

    const std::pair<const char*, float> scaleMarks[] = { { "-50", 33.0f }, { "-25", 194.0f }, { "0", 360.0f }, { "+25", 526.0f }, { "+50", 687.0f } };

    for (const auto& [text, x] : scaleMarks)
        g.drawText (text, juce::Rectangle<float> (x, 220.0f, 40.0f, 13.0f), juce::Justification::centred, true);

    g.setFont (OstrelCompat::makeDefaultFont (8.5f));
    g.setColour (textColour.withAlpha (0.34f));
    g.drawText ("FLAT", juce::Rectangle<float> (49.0f, 82.0f, 70.0f, 15.0f), juce::Justification::centredLeft, true);
    g.drawText ("SHARP", juce::Rectangle<float> (641.0f, 82.0f, 70.0f, 15.0f), juce::Justification::centredRight, true);

    if (lastReading.isValid)
    {
        const auto pointerX = getSegmentX (activeIndex) + segmentWidth / 2.0f;
        juce::Path pointer;
        pointer.addTriangle (pointerX, 95.0f, pointerX - 6.0f, 87.0f, pointerX + 6.0f, 87.0f);
        g.setColour (getCentsBandColour (std::abs (clampedCents)));
        g.fillPath (pointer);
    }

    // The plate cuts the frame's bottom line so the wordmark sits in it.
    if (wordmark != nullptr)
    {
        g.setColour (juce::Colours::black);
        g.fillRect (juce::Rectangle<float> (bounds.getRight() - 162.0f, bounds.getBottom() - 22.0f, 139.0f, 14.0f));
        wordmark->drawWithin (g,
                              juce::Rectangle<float> (bounds.getRight() - 152.0f, bounds.getBottom() - 20.5f, 117.7f, 11.2f),
                              juce::RectanglePlacement::centred,
                              1.0f);
    }
}
