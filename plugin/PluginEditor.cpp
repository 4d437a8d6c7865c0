/*
 * Drives the tuner's window: a 30 Hz timer polls the processor's detected frequency, confidence,
 * input level and counters, turns them into a reading through a cached tuning, and updates the
 * labels and the segment meter only where something moved. Painting is layered: a ground image and
 * a still-face image (ground plus unlit segments, scale, captions and wordmark) are rendered at
 * the display's physical pixel scale and reused, and only the lit part of the meter is rebuilt
 * over them. The tuning button opens a popup menu whose items change parameters through host
 * gestures, load a Scala scale, or start a timed calibration that holds the caption until it
 * finishes. Menu and file-chooser callbacks hold a SafePointer, so they do nothing once the editor
 * is gone.
 */
#include "plugin/PluginEditor.h"

#include "controls/CornerScrew.h"
#include "plugin/FaceRules.h"
#include "plugin/JuceCompat.h"
#include "plugin/ParameterTable.h"
#include "plugin/PitchDetector.h"
#include "plugin/Wordmark.h"

#include <cmath>
#include <cstring>

namespace
{
    using FaceRules::getSegmentBounds;
    using FaceRules::numSegments;

    // Horizontal centre of a segment, where the pointer triangle is placed.
    float getSegmentCentreX (int index) noexcept { return getSegmentBounds (index).getCentreX(); }

    // A lit segment's glow reaches this far beyond it.
    juce::Rectangle<float> getGlowBounds (int index) noexcept { return getSegmentBounds (index).expanded (7.0f, 5.0f); }

    // Text and left edge of one cents mark under the meter; the row, width and height are shared
    // through getScaleMarkBounds.
    struct ScaleMark
    {
        const char* text;
        float x;
    };

    // Each text is centred in a 40-wide box starting at x, so "0" at 360 centres on 380.
    constexpr ScaleMark scaleMarks[] = { { "-50", 33.0f }, { "-25", 194.0f }, { "0", 360.0f }, { "+25", 526.0f }, { "+50", 687.0f } };

    // The mark boxes are tested against the repaint area before drawing, so a partial repaint only
    // redraws marks it touches.
    juce::Rectangle<float> getScaleMarkBounds (const ScaleMark& mark) noexcept { return { mark.x, 220.0f, 40.0f, 13.0f }; }

    // Caption boxes for FLAT and SHARP, tested against the repaint area in paintScaleAndCaptions.
    const juce::Rectangle<float> flatCaptionBounds (49.0f, 82.0f, 70.0f, 15.0f);
    const juce::Rectangle<float> sharpCaptionBounds (641.0f, 82.0f, 70.0f, 15.0f);

    // Compares the bit patterns rather than using ==, so 0.0f and -0.0f count as different and a
    // NaN matches a NaN with the same bits: a stored input counts as unchanged only when it is
    // exactly the same value.
    bool haveSameBits (float a, float b) noexcept
    {
        juce::uint32 bitsA, bitsB;
        std::memcpy (&bitsA, &a, sizeof (a));
        std::memcpy (&bitsB, &b, sizeof (b));
        return bitsA == bitsB;
    }

    // Labels repaint themselves when their text or colour changes; checking first also spares
    // the temporary string or colour key that setting would build.
    void showText (juce::Label& label, const char* text)
    {
        // Runs every tick while there is no reading, so a label that already shows the text is
        // left alone.
        if (label.getText() != text)
            label.setText (text, juce::dontSendNotification);
    }

    void showTextColour (juce::Label& label, juce::Colour colour)
    {
        // Same reasoning as showText, for the status colour that changes with the cents band.
        if (label.findColour (juce::Label::textColourId) != colour)
            label.setColour (juce::Label::textColourId, colour);
    }

    /** Draws a layer made at the given scale so that it lands pixel for pixel on the display. */
    void drawLayer (juce::Graphics& g, const juce::Image& layer, float scale)
    {
        // At exactly scale 1 the layer already matches logical pixels, so it is drawn without a
        // transform.
        if (haveSameBits (scale, 1.0f))
        {
            g.drawImageAt (layer, 0, 0);
            return;
        }

        // The layer holds physical pixels; scaling by 1/scale maps it back to logical coordinates,
        // so at scale 2 a layer twice the logical size is drawn at half size, one image pixel per
        // device pixel.
        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        g.drawImageAt (layer, 0, 0);
    }
}

//==============================================================================
OstrelTunerAudioProcessorEditor::OstrelTunerAudioProcessorEditor (OstrelTunerAudioProcessor& processorToShow)
    : juce::AudioProcessorEditor (processorToShow),
      tunerProcessor (processorToShow)
{
    // Opaque is true because paintGround fills the whole bounds black before anything else.
    setOpaque (true);
    setSize (FaceRules::editorWidth, FaceRules::editorHeight);

    struct LabelSetup
    {
        juce::Label& label;
        const char* text;
        const char* componentID;
        float fontHeight;
        juce::Colour colour;
        juce::Justification justification;
    };

    // Every label shares the same setup, so the differences live in this table and are applied in
    // one loop.
    const LabelSetup labelSetups[] = {
        { titleLabel, "OSTREL TUNER", "title-label", 21.0f, accentColour, juce::Justification::centred },
        { tuningButton.caption, "CHROMATIC", "tuning-caption", 9.5f, accentColour.withAlpha (0.7f), juce::Justification::centred },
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

        // An entry with no ID keeps the label's existing one.
        if (setup.componentID != nullptr)
            setup.label.setComponentID (setup.componentID);
    }

    referenceSlider.setComponentID ("reference-a-slider");
    referenceSlider.setName ("Reference A frequency");
    // The text box takes its size from the value area FaceRules gives, so it fits the face's
    // layout.
    referenceSlider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, FaceRules::getReferenceValueArea().getWidth(),
                                     FaceRules::getReferenceValueArea().getHeight());
    // Alt-double-click returns the slider to the reference parameter's default.
    referenceSlider.setDoubleClickReturnValue (true, OstrelParameters::referenceA.defaultValue, juce::ModifierKeys::altModifier);

    // The attachment keeps the slider and the referenceA parameter in step both ways for as long
    // as the editor owns it.
    referenceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tunerProcessor.parameters,
                                                                                                  OstrelParameters::referenceA.id,
                                                                                                  referenceSlider);

    // Matches the caption's starting colour in the table, so buttonStateChanged returns the
    // caption to it when the pointer leaves.
    tuningButton.restingColour = accentColour.withAlpha (0.7f);
    tuningButton.onClick = [this]
    { showTuningMenu(); };

    // Only these eight are children; the caption label is a child of the button itself.
    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &tuningButton, &noteLabel, &frequencyLabel,
                                                                 &centsLabel, &statusLabel, &referenceLabel, &referenceSlider })
        addAndMakeVisible (child);

    // The length leaves out the array's last byte, the terminating null when the array holds a
    // string literal.
    wordmark = juce::Drawable::createFromImageData (OstrelWordmark::svg, sizeof (OstrelWordmark::svg) - 1);

    // Parsing can fail and leave the wordmark null; every later use checks for that and the face
    // is drawn without it.
    if (wordmark != nullptr)
        wordmark->replaceColour (juce::Colour (0xffb87333), accentColour);

    // One pass before the timer starts, so the first paint already shows the current reading;
    // after that each tick is a thirtieth of a second, the unit of every tick count below.
    timerCallback();
    startTimerHz (30);
}

OstrelTunerAudioProcessorEditor::~OstrelTunerAudioProcessorEditor() = default;

void OstrelTunerAudioProcessorEditor::configureLabel (juce::Label& label, float fontHeight, juce::Colour colour,
                                                      juce::Justification justification)
{
    // The font height is the only per-label size; justification decides which edge the text hugs
    // in its bounds.
    label.setFont (OstrelCompat::makeDefaultFont (fontHeight));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (justification);
    // Clicks pass through, which lets the tuning caption sit over the whole button without taking
    // its clicks.
    label.setInterceptsMouseClicks (false, false);
}

//==============================================================================
bool OstrelTunerAudioProcessorEditor::MeterState::isLit (int segmentIndex) const noexcept
{
    // No segment is lit without a reading; with one, FaceRules decides from the active index and
    // the in-tune verdict.
    return hasReading && FaceRules::isSegmentLit (segmentIndex, activeIndex, inTune);
}

bool OstrelTunerAudioProcessorEditor::MeterState::operator== (const MeterState& other) const noexcept
{
    // A state with a reading never equals one without.
    if (hasReading != other.hasReading)
        return false;

    // Two empty states compare equal whatever their other fields hold, so leftovers cannot cause a
    // repaint.
    return ! hasReading
        || (activeIndex == other.activeIndex && inTune == other.inTune && pointerColour == other.pointerColour);
}

// Maps a reading to the meter: the active segment, the in-tune flag and the pointer colour all
// come from the cents through FaceRules.
OstrelTunerAudioProcessorEditor::MeterState OstrelTunerAudioProcessorEditor::getMeterState (const TuningReading& reading) noexcept
{
    MeterState meter;

    // An invalid reading leaves the default state, whose hasReading is false.
    if (reading.isValid)
    {
        meter.hasReading = true;
        meter.activeIndex = FaceRules::getActiveSegment (reading.cents);
        meter.inTune = FaceRules::getVerdict (reading.cents) == FaceRules::Verdict::inTune;
        // The colour band depends only on the size of the deviation, so -12 and +12 cents get the
        // same colour.
        meter.pointerColour = FaceRules::getCentsBandColour (std::abs (reading.cents));
    }

    return meter;
}

juce::Rectangle<int> OstrelTunerAudioProcessorEditor::getLitArea (const MeterState& meter) noexcept
{
    // Starts empty; the union grows by the glow of each lit segment, rounded out to whole pixels.
    juce::Rectangle<int> glow;

    for (int i = 0; i < numSegments; ++i)
        if (meter.isLit (i))
            glow = glow.getUnion (getGlowBounds (i).getSmallestIntegerContainer());

    // Nothing lit gives an empty area, so callers repaint and rebuild nothing.
    if (glow.isEmpty())
        return {};

    // The area takes in the whole of every segment the glow touches, and a column more on each
    // side, which still lies in the gap to the next segment: a shape that ends in, or runs past,
    // a clip's last column is shaded a step differently there.
    auto area = glow;

    for (int i = 0; i < numSegments; ++i)
        if (getSegmentBounds (i).getSmallestIntegerContainer().intersects (glow))
            area = area.getUnion (getSegmentBounds (i).getSmallestIntegerContainer());

    // One column on the left and one on the right, the height unchanged.
    return area.expanded (1, 0);
}

juce::Rectangle<int> OstrelTunerAudioProcessorEditor::getPointerArea (const MeterState& meter) noexcept
{
    // No pointer is drawn without a reading, so its area is empty.
    if (! meter.hasReading)
        return {};

    const auto pointerX = getSegmentCentreX (meter.activeIndex);
    // Bounds of the triangle built in showMeter: base at y 87, apex at 95, six either side, so a
    // centre of 380 gives columns 374 to 386.
    return juce::Rectangle<float> (pointerX - 6.0f, 87.0f, 12.0f, 8.0f).getSmallestIntegerContainer();
}

//==============================================================================
void OstrelTunerAudioProcessorEditor::timerCallback()
{
    // Runs first so isAudioMissing reflects this tick's block count.
    watchForAudio();

    // Without audio the last detection is stale: it would stay on the face for ever.
    const auto audioMissing = isAudioMissing();
    const auto frequency = audioMissing ? 0.0f : tunerProcessor.detectedFrequency.load();
    const auto confidence = audioMissing ? 0.0f : tunerProcessor.detectedConfidence.load();

    // The tuning is fetched again only when a parameter or the scale has moved.
    const auto scaleGeneration = tunerProcessor.getScalaScaleGeneration();
    // Before the first reading there is nothing cached, so the tuning is fetched unconditionally.
    const auto tuningChanged = ! hasReadingInputs || tunerProcessor.getTuningSettings() != tuning.getSettings()
                            || scaleGeneration != tuningScaleGeneration;

    if (tuningChanged)
    {
        tuning = tunerProcessor.getTuning();
        tuningScaleGeneration = scaleGeneration;
        // Shows the new tuning's caption unless a calibration or message holds the button.
        showCaption();
    }

    // The reading is a pure function of these, so it is only worked out again when one moves.
    const auto readingChanged = tuningChanged
                             || ! haveSameBits (frequency, readingFrequency)
                             || ! haveSameBits (confidence, readingConfidence);

    if (readingChanged)
    {
        // Readings are compared by exact bits, so any change to either input recomputes the
        // reading.
        lastReading = tuning.read (frequency, confidence);
        readingFrequency = frequency;
        readingConfidence = confidence;
        hasReadingInputs = true;
    }

    // Without a reading the status still follows the input level and whether audio comes.
    if (readingChanged || ! lastReading.isValid)
        showLastReading();

    // A running calibration takes precedence; otherwise a timed message counts down and, on
    // reaching zero, gives way to the tuning caption. A message shown with zero ticks never counts
    // down and stays until replaced.
    if (calibrationTicksLeft > 0)
        listenForCalibration();
    else if (captionMessageTicksLeft > 0 && --captionMessageTicksLeft == 0)
        showCaption();
}

void OstrelTunerAudioProcessorEditor::watchForAudio() noexcept
{
    // Only the app owns its audio device. A host may stop calling the processor whenever it
    // likes (a stopped transport, a sleeping track) without anything being wrong.
    if (tunerProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;

    // Any change of the counter, in either direction, counts as audio arriving.
    const auto blockCount = tunerProcessor.getProcessedBlockCount();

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
    // True once ticksBeforeNoAudio ticks have passed with no new block.
    return ticksWithoutAudio >= ticksBeforeNoAudio;
}

const char* OstrelTunerAudioProcessorEditor::getNoReadingStatus() const
{
    if (isAudioMissing())
        return "NO AUDIO";

    // Same level gate as the detector: below it the detector finds no pitch, so the status says it
    // is waiting for sound; above it, sound is there but no pitch has been accepted.
    return tunerProcessor.inputLevel.load() < PitchDetector::levelThreshold ? "LISTENING" : "FINDING PITCH";
}

void OstrelTunerAudioProcessorEditor::showLastReading()
{
    // This branch runs only when the reading changed, so the labels are set without checking
    // first.
    if (lastReading.isValid)
    {
        noteLabel.setText (lastReading.noteName, juce::dontSendNotification);
        frequencyLabel.setText (juce::String (lastReading.frequencyHz, 2) + " Hz", juce::dontSendNotification);

        // FaceRules gives the displayed value; only a positive one gets an explicit plus, so 2.5
        // shows as "+2.5 cents" while zero and negatives carry their own sign.
        const auto shownCents = FaceRules::getShownCents (lastReading.cents);
        centsLabel.setText ((shownCents > 0.0f ? "+" : "") + juce::String (shownCents, 1) + " cents",
                            juce::dontSendNotification);

        showText (statusLabel, FaceRules::getVerdictText (FaceRules::getVerdict (lastReading.cents)));
        showTextColour (statusLabel, FaceRules::getCentsBandColour (std::abs (lastReading.cents)));
    }
    else
    {
        // This branch runs every tick while there is no reading, hence the checked setters.
        showText (noteLabel, "--");
        showText (frequencyLabel, "");
        showText (centsLabel, "");

        showText (statusLabel, getNoReadingStatus());
        showTextColour (statusLabel, accentColour.withAlpha (0.82f));
    }

    showMeter (getMeterState (lastReading));
}

void OstrelTunerAudioProcessorEditor::showMeter (const MeterState& meter)
{
    // An unchanged meter needs no repaint and keeps its pointer path.
    if (meter == shownMeter)
        return;

    // Only the segments and pointer that go out or come on need painting again.
    repaint (getLitArea (shownMeter));
    repaint (getPointerArea (shownMeter));
    repaint (getLitArea (meter));
    repaint (getPointerArea (meter));

    shownMeter = meter;
    // Rebuilt from scratch; it stays empty without a reading.
    pointerShape.clear();

    if (meter.hasReading)
    {
        const auto pointerX = getSegmentCentreX (meter.activeIndex);
        // Apex down at y 95, the base six to either side at y 87, inside the area getPointerArea
        // gives.
        pointerShape.addTriangle (pointerX, 95.0f, pointerX - 6.0f, 87.0f, pointerX + 6.0f, 87.0f);
    }
}

//==============================================================================
OstrelTunerAudioProcessorEditor::TuningButton::TuningButton()
    : juce::Button ("Tuning")
{
    // The ID, title, tooltip and focus settings make the button reachable by keyboard and
    // assistive tools.
    setComponentID ("tuning-button");
    setTitle ("Tuning");
    setTooltip ("Instrument, temperament, transposition and reference");
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The caption fills the button and lets clicks through, so the whole area stays clickable.
    addAndMakeVisible (caption);
}

void OstrelTunerAudioProcessorEditor::TuningButton::paintButton (juce::Graphics& g, bool, bool)
{
    // The button itself draws only the focus ring; its caption shows it otherwise.
    if (! showsFocus)
        return;

    g.setColour (restingColour);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 3.0f, 1.0f);
}

void OstrelTunerAudioProcessorEditor::TuningButton::buttonStateChanged()
{
    // Brighter under the pointer, so it shows it can be pressed.
    const auto colour = getState() == buttonNormal ? restingColour : restingColour.withAlpha (1.0f);

    if (caption.findColour (juce::Label::textColourId) != colour)
        caption.setColour (juce::Label::textColourId, colour);
}

void OstrelTunerAudioProcessorEditor::TuningButton::resized()
{
    caption.setBounds (getLocalBounds());
}

bool OstrelTunerAudioProcessorEditor::TuningButton::keyPressed (const juce::KeyPress& key)
{
    // Space, return and the down arrow open the menu as a click would; other keys go to the base
    // class.
    if (key.isKeyCode (juce::KeyPress::spaceKey) || key.isKeyCode (juce::KeyPress::returnKey)
        || key.isKeyCode (juce::KeyPress::downKey))
    {
        internalClickCallback (key.getModifiers());
        return true;
    }

    return juce::Button::keyPressed (key);
}

// Tab focus only turns the ring on; any other cause turns it off.
void OstrelTunerAudioProcessorEditor::TuningButton::focusGained (FocusChangeType cause)
{
    // A ring only for focus that came from the keyboard: the window gives its first control
    // focus when it opens, and a click shows well enough where it went.
    showsFocus = cause == focusChangedByTabKey;
    repaint();
}

void OstrelTunerAudioProcessorEditor::TuningButton::focusLost (FocusChangeType)
{
    // Losing focus always removes the ring.
    showsFocus = false;
    repaint();
}

//==============================================================================
void OstrelTunerAudioProcessorEditor::showCaption()
{
    // A calibration prompt or timed message keeps the caption; the timer calls this again once the
    // message expires.
    if (calibrationTicksLeft > 0 || captionMessageTicksLeft > 0)
        return;

    const auto text = tuning.getCaption();
    tuningButton.caption.setText (text, juce::dontSendNotification);
    // The description carries the same text for assistive tools.
    tuningButton.setDescription (text);
}

void OstrelTunerAudioProcessorEditor::showCaptionMessage (const juce::String& message, int ticks)
{
    // Zero ticks means the message has no countdown and stays until something replaces it.
    captionMessageTicksLeft = ticks;
    tuningButton.caption.setText (message, juce::dontSendNotification);
    tuningButton.setDescription (message);
}

// Converts the plain value into the parameter's 0 to 1 range before setting it.
void OstrelTunerAudioProcessorEditor::setParameterAsUser (const OstrelParameters::Parameter& parameter, float plainValue)
{
    // Through the host's gesture, so that it records the change and can undo it.
    auto* hostParameter = tunerProcessor.parameters.getParameter (parameter.id);
    hostParameter->beginChangeGesture();
    hostParameter->setValueNotifyingHost (hostParameter->convertTo0to1 (plainValue));
    hostParameter->endChangeGesture();
}

juce::PopupMenu OstrelTunerAudioProcessorEditor::createTuningMenu()
{
    // Menu items run after the menu closes, possibly after the editor is deleted; the SafePointer
    // then reads null and the item does nothing.
    const juce::Component::SafePointer<OstrelTunerAudioProcessorEditor> editor (this);
    const auto settings = tuning.getSettings();

    // Builds a menu callback that sets one parameter to one plain value as a user change.
    const auto choose = [editor] (const OstrelParameters::Parameter& parameter, int value)
    {
        return [editor, &parameter, value]
        {
            if (editor != nullptr)
                editor->setParameterAsUser (parameter, static_cast<float> (value));
        };
    };

    juce::PopupMenu instruments;

    // The current instrument is ticked; the item's index is the parameter value it sets.
    for (int i = 0; i < TuningNames::numInstruments; ++i)
        instruments.addItem (TuningNames::instruments[i].names.name, true, i == static_cast<int> (settings.instrument),
                             choose (OstrelParameters::instrument, i));

    juce::PopupMenu temperaments;
    // Temperaments below the Scala value are built in; the Scala entry is added separately because
    // it needs a loaded scale.
    const auto scala = static_cast<int> (Tuning::Temperament::scala);

    for (int i = 0; i < scala; ++i)
        temperaments.addItem (TuningNames::temperaments[i].name, true, i == static_cast<int> (settings.temperament),
                              choose (OstrelParameters::temperament, i));

    const auto scale = tunerProcessor.getScalaScale();
    temperaments.addSeparator();
    // Disabled with a placeholder text when no scale is loaded, so the Scala temperament cannot be
    // picked without one.
    temperaments.addItem (scale.isEmpty() ? juce::String ("Scala scale (none loaded)") : "Scala: " + scale.getDescription(),
                          ! scale.isEmpty(), settings.temperament == Tuning::Temperament::scala,
                          choose (OstrelParameters::temperament, scala));

    juce::PopupMenu roots;

    // Twelve roots, with the sharp written as a UTF-8 symbol instead of '#'.
    for (int i = 0; i < 12; ++i)
        roots.addItem (juce::String (TuningNames::rootNames[i]).replace ("#", juce::String::fromUTF8 ("\xe2\x99\xaf")), true,
                       i == settings.root, choose (OstrelParameters::temperamentRoot, i));

    // None first, then the keys that write higher than they sound, then those that write lower:
    // the menu's two columns.
    juce::PopupMenu transpositions;
    transpositions.addItem ("None", true, settings.transpose == 0, choose (OstrelParameters::transpose, 0));

    // Upward keys first, then downward: +1, +2 and so on, then -1, -2 and so on, up to the most
    // semitones allowed.
    for (const auto direction : { 1, -1 })
    {
        for (int step = 1; step <= TuningNames::mostTransposeSemitones; ++step)
        {
            const auto semitones = direction * step;
            transpositions.addItem (Tuning::getTranspositionCaption (semitones), true, semitones == settings.transpose,
                                    choose (OstrelParameters::transpose, semitones));
        }
    }

    juce::PopupMenu menu;
    menu.addSubMenu ("Instrument", instruments);
    menu.addSubMenu ("Temperament", temperaments);
    menu.addSubMenu ("Root", roots);
    menu.addSubMenu ("Transposition", transpositions);
    menu.addSeparator();
    menu.addItem (juce::String::fromUTF8 ("Load Scala scale\xe2\x80\xa6"), [editor]
                  {
                      if (editor != nullptr)
                          editor->chooseScalaScale(); });
    // Disabled while a calibration is running, so one cannot be started over another.
    menu.addItem ("Set A from a played note", calibrationTicksLeft == 0, false, [editor]
                  {
                      if (editor != nullptr)
                          editor->startCalibration(); });

    // A default-constructed Settings gives the defaults; the reference frequency is not part of
    // this comparison.
    const Tuning::Settings defaults;
    const auto isDefault = settings.temperament == defaults.temperament && settings.root == defaults.root
                        && settings.instrument == defaults.instrument && settings.transpose == defaults.transpose;

    // Disabled when already at defaults; otherwise it resets instrument, temperament, root and
    // transposition, each as its own user change.
    menu.addItem ("Back to chromatic, equal", ! isDefault, false, [editor]
                  {
                      if (editor == nullptr)
                          return;

                      for (const auto* parameter : { &OstrelParameters::instrument, &OstrelParameters::temperament,
                                                     &OstrelParameters::temperamentRoot, &OstrelParameters::transpose })
                          editor->setParameterAsUser (*parameter, parameter->defaultValue); });
    return menu;
}

void OstrelTunerAudioProcessorEditor::showTuningMenu()
{
    // The menu is built anew each time, so its ticks and enabled items follow the current
    // settings.
    createTuningMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&tuningButton));
}

void OstrelTunerAudioProcessorEditor::chooseScalaScale()
{
    // Held as a member so the chooser lives until its asynchronous callback has run.
    scalaChooser = std::make_unique<juce::FileChooser> ("Load a Scala scale", juce::File(), "*.scl");
    const juce::Component::SafePointer<OstrelTunerAudioProcessorEditor> editor (this);

    scalaChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                               [editor] (const juce::FileChooser& chooser)
                               {
                                   const auto file = chooser.getResult();

                                   // Cancelling yields an empty File, which ends here, as does a
                                   // closed editor.
                                   if (editor == nullptr || file == juce::File())
                                       return;

                                   juce::String error;
                                   const auto text = ScalaScale::loadText (file, error);

                                   // The processor's error text is empty on success, so one test
                                   // below covers both reading and parsing failures.
                                   if (error.isEmpty())
                                       error = editor->tunerProcessor.setScalaScale (text, file.getFileName());

                                   if (error.isNotEmpty())
                                   {
                                       // A failed load keeps the current temperament and reports
                                       // the message in a warning box.
                                       juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                                         .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                                         .withTitle ("The scale was not loaded")
                                                                         .withMessage (error)
                                                                         .withButton ("OK")
                                                                         .withAssociatedComponent (editor.getComponent()),
                                                                     nullptr);
                                       return;
                                   }

                                   // Only a successful load switches the temperament to the Scala
                                   // scale.
                                   editor->setParameterAsUser (OstrelParameters::temperament, static_cast<float> (Tuning::Temperament::scala));
                               });
}

void OstrelTunerAudioProcessorEditor::startCalibration()
{
    // The frame count is taken now, so frames analysed before the start are not added.
    calibration.start();
    calibrationTicksLeft = calibrationTicks;
    lastAnalysedFrameCount = tunerProcessor.analysedFrameCount.load();
    // Zero ticks: the prompt stays until finishCalibration replaces it.
    showCaptionMessage (juce::String::fromUTF8 ("LISTENING FOR A STEADY NOTE\xe2\x80\xa6"), 0);
}

void OstrelTunerAudioProcessorEditor::listenForCalibration()
{
    // Each analysed frame once, whatever the refresh rate.
    const auto frameCount = tunerProcessor.analysedFrameCount.load();

    // Each analysed frame is added once; if several arrive between ticks only the latest values
    // are seen.
    if (frameCount != lastAnalysedFrameCount)
    {
        lastAnalysedFrameCount = frameCount;
        calibration.addReading (tunerProcessor.detectedFrequency.load(), tunerProcessor.detectedConfidence.load());
    }

    // Runs only while ticks remain, so the count reaches zero exactly once and then finishes.
    if (--calibrationTicksLeft == 0)
        finishCalibration();
}

void OstrelTunerAudioProcessorEditor::finishCalibration()
{
    const auto range = tunerProcessor.parameters.getParameterRange (OstrelParameters::referenceA.id);
    // The parameter's own range bounds the result, so a set value always fits the parameter.
    const auto result = calibration.finish (tuning, range.start, range.end);

    if (result.kind == ReferenceCalibration::Result::Kind::set)
        setParameterAsUser (OstrelParameters::referenceA, result.referenceA);

    // The result message stays for captionMessageTicks; with calibration over, showCaption
    // restores the tuning caption afterwards.
    showCaptionMessage (result.message, captionMessageTicks);
}

void OstrelTunerAudioProcessorEditor::resized()
{
    // Fixed positions; the editor's size is set once in the constructor.
    noteLabel.setBounds (FaceRules::getNoteArea());
    titleLabel.setBounds (205, 24, 350, 28);
    tuningButton.setBounds (FaceRules::getTuningArea());
    referenceLabel.setBounds (568, 28, 78, 18);
    referenceSlider.setBounds (FaceRules::getReferenceControlArea());
    frequencyLabel.setBounds (52, 237, 178, 18);
    statusLabel.setBounds (FaceRules::getVerdictArea());
    centsLabel.setBounds (FaceRules::getCentsArea());
}

//==============================================================================
void OstrelTunerAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Physical pixels per logical pixel, such as 2 on a high-density display.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    updateStillLayers (scale);
    drawLayer (g, stillFaceLayer, scale);

    // Without a reading the still face is the whole picture apart from the pointer, which is also
    // absent.
    if (! shownMeter.hasReading)
        return;

    // The lit segments glow over their neighbours, so that part of the meter is built up again
    // from the ground in the original order.
    const auto litArea = getLitArea (shownMeter);

    // A repaint that misses the lit area, such as a label change, skips the rebuild.
    if (g.clipRegionIntersects (litArea))
    {
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (litArea);
        // The ground wipes the still face's unlit segments inside the clip before the segments are
        // redrawn.
        drawLayer (g, groundLayer, scale);

        for (int i = 0; i < numSegments; ++i)
            if (getSegmentBounds (i).getSmallestIntegerContainer().intersects (litArea))
                paintSegment (g, i, shownMeter.isLit (i));

        // Marks and captions under the glow were wiped with the ground and go back on top of it.
        paintScaleAndCaptions (g, litArea);
    }

    // Drawn last, outside the saved clip, so it lies over everything.
    g.setColour (shownMeter.pointerColour);
    g.fillPath (pointerShape);
}

void OstrelTunerAudioProcessorEditor::updateStillLayers (float scale)
{
    // Layer size in physical pixels: a width of 100 at scale 1.5 gives 150.
    const auto width = juce::roundToInt (scale * static_cast<float> (getWidth()));
    const auto height = juce::roundToInt (scale * static_cast<float> (getHeight()));

    // Rebuilt only when the scale, the size or the wordmark changes.
    if (stillFaceLayer.isValid() && haveSameBits (scale, layerScale) && width == stillFaceLayer.getWidth()
        && height == stillFaceLayer.getHeight() && layerWordmark == wordmark.get())
        return;

    // A zero size, as before layout, keeps the old layers.
    if (width <= 0 || height <= 0)
        return;

    layerScale = scale;
    layerWordmark = wordmark.get();
    // RGB suffices because the face is opaque; the image starts cleared.
    groundLayer = juce::Image (juce::Image::RGB, width, height, true);

    {
        // The scope ends this Graphics before the copy below is taken.
        juce::Graphics g (groundLayer);
        g.addTransform (juce::AffineTransform::scale (scale));
        paintGround (g);
    }

    // The still face starts as the ground and gains the parts that change only with the tuning
    // state.
    stillFaceLayer = groundLayer.createCopy();

    juce::Graphics g (stillFaceLayer);
    g.addTransform (juce::AffineTransform::scale (scale));

    for (int i = 0; i < numSegments; ++i)
        paintSegment (g, i, false);

    // The whole bounds, so every mark and caption is drawn.
    paintScaleAndCaptions (g, getLocalBounds());
    paintWordmark (g);
}

void OstrelTunerAudioProcessorEditor::paintGround (juce::Graphics& g) const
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

    // Four screws, 39 in from each side, 38 from the top and 36 from the bottom.
    for (const auto centre : screwCentres)
        TarvikBranding::drawCornerScrew (g, centre, accentColour);

    // Meter panel and the display window set into it.
    const juce::Rectangle<float> panel (32.0f, 78.0f, 696.0f, 184.0f);
    // A diagonal gradient from the panel's top-left to bottom-right corner.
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
    // A faint line along the window's top edge.
    g.drawHorizontalLine (87, 43.0f, 717.0f);
}

void OstrelTunerAudioProcessorEditor::paintSegment (juce::Graphics& g, int index, bool isLit) const
{
    const auto segment = getSegmentBounds (index);
    // The colour comes from the segment's own cents band, lit or not; only its alphas change.
    const auto colour = FaceRules::getCentsBandColour (std::abs (FaceRules::getSegmentCents (index)));

    if (isLit)
    {
        // The outer glow fills getGlowBounds, the same rectangle getLitArea uses, so the repaint
        // area covers it.
        g.setColour (colour.withAlpha (0.12f));
        g.fillRoundedRectangle (getGlowBounds (index), 4.0f);
        g.setColour (colour.withAlpha (0.3f));
        g.fillRoundedRectangle (segment.expanded (3.0f, 2.0f), 3.0f);
    }

    g.setColour (colour.withAlpha (isLit ? 1.0f : 0.24f));
    g.fillRoundedRectangle (segment, 2.0f);

    g.setColour (juce::Colours::white.withAlpha (isLit ? 0.3f : 0.055f));
    g.drawRoundedRectangle (segment.reduced (0.6f), 1.5f, 0.8f);
}

void OstrelTunerAudioProcessorEditor::paintScaleAndCaptions (juce::Graphics& g, juce::Rectangle<int> area) const
{
    // Rounds outward like the lit area, so a box that reaches into it by part of a pixel still
    // counts.
    const auto touches = [area] (juce::Rectangle<float> bounds)
    { return bounds.getSmallestIntegerContainer().intersects (area); };

    g.setFont (OstrelCompat::makeDefaultFont (9.5f));
    g.setColour (textColour.withAlpha (0.46f));

    for (const auto& mark : scaleMarks)
        if (touches (getScaleMarkBounds (mark)))
            g.drawText (mark.text, getScaleMarkBounds (mark), juce::Justification::centred, true);

    // Either caption touching draws both; the clip keeps the other from painting outside the area.
    if (! touches (flatCaptionBounds) && ! touches (sharpCaptionBounds))
        return;

    g.setFont (OstrelCompat::makeDefaultFont (8.5f));
    g.setColour (textColour.withAlpha (0.34f));
    g.drawText ("FLAT", flatCaptionBounds, juce::Justification::centredLeft, true);
    g.drawText ("SHARP", sharpCaptionBounds, juce::Justification::centredRight, true);
}

void OstrelTunerAudioProcessorEditor::paintWordmark (juce::Graphics& g) const
{
    // The plate cuts the frame's bottom line so the wordmark sits in it.
    if (wordmark == nullptr)
        return;

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colours::black);
    // A black plate breaks the frame line where the wordmark sits.
    g.fillRect (juce::Rectangle<float> (bounds.getRight() - 162.0f, bounds.getBottom() - 22.0f, 139.0f, 14.0f));
    // Centred in its box with full opacity.
    wordmark->drawWithin (g,
                          juce::Rectangle<float> (bounds.getRight() - 152.0f, bounds.getBottom() - 20.5f, 117.7f, 11.2f),
                          juce::RectanglePlacement::centred,
                          1.0f);
}
