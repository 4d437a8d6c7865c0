#pragma once

#include "controls/LedRingControl.h"
#include "plugin/FaceRules.h"
#include "plugin/PluginProcessor.h"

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

    void watchForAudio() noexcept;
    bool isAudioMissing() const noexcept;
    const char* getNoReadingStatus() const;

    //==============================================================================
    OstrelTunerAudioProcessor& tunerProcessor;

    const juce::Colour accentColour { 0xffb87333 };
    const juce::Colour textColour { 0xfff1e6dc };

    juce::Label titleLabel;
    juce::Label subtitleLabel;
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
    const std::atomic<float>* referenceAValue = nullptr;
    float readingFrequency = 0.0f;
    float readingReference = 0.0f;
    float readingConfidence = 0.0f;
    bool hasReadingInputs = false;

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
