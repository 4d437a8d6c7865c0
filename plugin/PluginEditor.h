#pragma once

#include "controls/LedRingControl.h"
#include "plugin/FaceRules.h"
#include "plugin/ParameterTable.h"
#include "plugin/PluginProcessor.h"
#include "plugin/ReferenceCalibration.h"

#include <memory>

//==============================================================================
/**
    The tuner's face: note, frequency, cents and verdict over a painted LED meter, with the
    reference-A knob. A 30 Hz timer pulls the latest reading from the processor and repaints
    only what it changes.
*/
class OstrelTunerAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                              public juce::Timer
{
public:
    explicit OstrelTunerAudioProcessorEditor (OstrelTunerAudioProcessor& processorToShow);
    ~OstrelTunerAudioProcessorEditor() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    friend struct OstrelTunerEditorTestAccess;

    /** The caption under the title, naming the tuning, which opens the tuning menu. Unless the
        pointer is over it or the keyboard brought it focus, it looks exactly like a plain label.
    */
    class TuningButton final : public juce::Button
    {
    public:
        TuningButton();

        void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;
        void buttonStateChanged() override;
        void resized() override;
        bool keyPressed (const juce::KeyPress& key) override;
        void focusGained (FocusChangeType cause) override;
        void focusLost (FocusChangeType cause) override;

        /** Draws the text as the face's labels do. */
        juce::Label caption;
        juce::Colour restingColour;

    private:
        bool showsFocus = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningButton)
    };

    /** What the meter shows of a reading: the lit segments and the pointer. */
    struct MeterState
    {
        bool hasReading = false;
        int activeIndex = 0;
        bool inTune = false;
        juce::Colour pointerColour;

        bool isLit (int segmentIndex) const noexcept;
        bool operator== (const MeterState& other) const noexcept;
        bool operator!= (const MeterState& other) const noexcept { return ! operator== (other); }
    };

    static void configureLabel (juce::Label& label, float fontHeight, juce::Colour colour, juce::Justification justification);
    static MeterState getMeterState (const TuningReading& reading) noexcept;
    static juce::Rectangle<int> getLitArea (const MeterState& meter) noexcept;
    static juce::Rectangle<int> getPointerArea (const MeterState& meter) noexcept;

    void showLastReading();
    void showMeter (const MeterState& meter);

    void updateStillLayers (float scale);
    void paintGround (juce::Graphics& g) const;
    void paintSegment (juce::Graphics& g, int index, bool isLit) const;
    void paintScaleAndCaptions (juce::Graphics& g, juce::Rectangle<int> area) const;
    void paintWordmark (juce::Graphics& g) const;

    juce::PopupMenu createTuningMenu();
    void showTuningMenu();
    void setParameterAsUser (const OstrelParameters::Parameter& parameter, float plainValue);
    void chooseScalaScale();
    void startCalibration();
    void listenForCalibration();
    void finishCalibration();
    void showCaption();
    void showCaptionMessage (const juce::String& message, int ticks);

    void watchForAudio() noexcept;
    bool isAudioMissing() const noexcept;
    const char* getNoReadingStatus() const;

    //==============================================================================
    OstrelTunerAudioProcessor& tunerProcessor;

    const juce::Colour accentColour { 0xffb87333 };
    const juce::Colour textColour { 0xfff1e6dc };

    juce::Label titleLabel;
    TuningButton tuningButton;
    juce::Label noteLabel;
    juce::Label frequencyLabel;
    juce::Label centsLabel;
    juce::Label statusLabel;
    juce::Label referenceLabel;

    // Declared after the colour it is built from, and before the attachment that must go first.
    TarvikControls::TarvikLedRingControl referenceSlider { accentColour, TarvikControls::LedRingLayout { 32.0f, 0.5f } };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> referenceAttachment;

    std::unique_ptr<juce::Drawable> wordmark;
    TuningReading lastReading;

    // What the last reading was worked out from: the same inputs give the same reading.
    Tuning tuning;
    juce::uint32 tuningScaleGeneration = 0;
    float readingFrequency = 0.0f;
    float readingConfidence = 0.0f;
    bool hasReadingInputs = false;

    // "Set A from a played note": listening for a couple of seconds of refresh ticks, taking
    // each analysed frame once; then what came of it shows in the caption for a while.
    static constexpr int calibrationTicks = 60;
    static constexpr int captionMessageTicks = 120;
    ReferenceCalibration calibration;
    int calibrationTicksLeft = 0;
    juce::uint32 lastAnalysedFrameCount = 0;
    int captionMessageTicksLeft = 0;

    std::unique_ptr<juce::FileChooser> scalaChooser;

    MeterState shownMeter;
    juce::Path pointerShape;

    // The parts of the face that never change, drawn once at the display's scale: the ground
    // under the segments, and the whole face with every segment unlit.
    juce::Image groundLayer;
    juce::Image stillFaceLayer;
    float layerScale = 0.0f;
    const juce::Drawable* layerWordmark = nullptr;

    // Refresh ticks since the processor last counted a block; a second's worth means no audio.
    static constexpr int ticksBeforeNoAudio = 30;
    juce::uint32 lastBlockCount = 0;
    int ticksWithoutAudio = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelTunerAudioProcessorEditor)
};
