#pragma once

#include "controls/LedRingControl.h"
#include "plugin/PluginProcessor.h"

#include <memory>

//==============================================================================
/**
    The tuner's face: note, frequency, cents and verdict over a painted LED meter, with the
    reference-A knob. A 30 Hz timer pulls the latest reading from the processor and repaints.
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

    //==============================================================================
    /** The colour that grades a deviation of the given magnitude in cents; each band includes
        its upper bound.
    */
    static juce::Colour getCentsBandColour (float centsMagnitude) noexcept;

    static constexpr int editorWidth = 760;
    static constexpr int editorHeight = 312;

private:
    friend struct OstrelTunerEditorTestAccess;

    static void configureLabel (juce::Label& label, float fontHeight, juce::Colour colour, juce::Justification justification);
    void showLastReading();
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

    // Refresh ticks since the processor last counted a block; a second's worth means no audio.
    static constexpr int ticksBeforeNoAudio = 30;
    juce::uint32 lastBlockCount = 0;
    int ticksWithoutAudio = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelTunerAudioProcessorEditor)
};
