#pragma once

#include "helpers/ProcessorTestAccess.h"
#include "plugin/PluginEditor.h"

#include <cmath>
#include <functional>
#include <memory>

/** Reaches the editor's private parts that a test must swap or read directly. */
struct OstrelTunerEditorTestAccess
{
    static void dropWordmark (OstrelTunerAudioProcessorEditor& editor) { editor.wordmark.reset(); }
    static bool hasWordmark (const OstrelTunerAudioProcessorEditor& editor) { return editor.wordmark != nullptr; }
    static const TuningReading& lastReading (const OstrelTunerAudioProcessorEditor& editor) { return editor.lastReading; }
    static juce::PopupMenu tuningMenu (OstrelTunerAudioProcessorEditor& editor) { return editor.createTuningMenu(); }
    static juce::Button& tuningButton (OstrelTunerAudioProcessorEditor& editor) { return editor.tuningButton; }

    /** Shows a reading as a timer tick would. For cents no real frequency can produce: single
        precision quantises a reading's cents to steps of about 0.0008, so a boundary such as
        exactly 3.0 only ever reaches the editor this way.
    */
    static void showReading (OstrelTunerAudioProcessorEditor& editor, const TuningReading& reading)
    {
        editor.lastReading = reading;
        editor.showLastReading();
    }
};

namespace OstrelTestHelpers
{
    /** A processor and its editor, driven the way the analysis thread and the timer drive them. */
    struct EditorFixture
    {
        /** The processor is built as the given wrapper's factory builds it, so it believes it
            runs there; by default in no wrapper at all.
        */
        explicit EditorFixture (juce::AudioProcessor::WrapperType wrapperType = juce::AudioProcessor::wrapperType_Undefined)
            : nextProcessorType (wrapperType),
              editor (processor)
        {
            juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        }

        /** A valid reading with exactly these cents, shown as a timer tick would show it. */
        void showCents (float cents)
        {
            TuningReading reading;
            reading.isValid = true;
            reading.frequencyHz = 440.0f;
            reading.cents = cents;
            reading.confidence = 0.9f;
            reading.midiNote = 69;
            reading.noteName = "A4";
            OstrelTunerEditorTestAccess::showReading (editor, reading);
        }

        /** Publishes a detection as the analysis would, then runs one refresh tick. */
        void show (float frequency, float confidence = 0.9f, float level = 0.1f)
        {
            OstrelTunerProcessorTestAccess::publishDetection (processor, frequency, confidence, level);
            editor.timerCallback();
        }

        juce::String text (const juce::String& componentID)
        {
            return label (componentID).getText();
        }

        juce::Colour textColour (const juce::String& componentID)
        {
            return label (componentID).findColour (juce::Label::textColourId);
        }

        juce::Label& label (const juce::String& componentID)
        {
            auto* found = dynamic_cast<juce::Label*> (find (editor, componentID));
            jassert (found != nullptr);
            return *found;
        }

        /** A component of the face by its ID, however deep it sits. */
        static juce::Component* find (juce::Component& parent, const juce::String& componentID)
        {
            for (auto* child : parent.getChildren())
            {
                if (child->getComponentID() == componentID)
                    return child;

                if (auto* found = find (*child, componentID))
                    return found;
            }

            return nullptr;
        }

        juce::Image render()
        {
            return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        }

        /** A silent block through the processor, as an audio device delivers one. */
        void deliverBlock()
        {
            juce::AudioBuffer<float> block (2, 256);
            block.clear();
            juce::MidiBuffer midi;
            processor.processBlock (block, midi);
        }

        // Names the wrapper the next processor is built for; the constructor puts it back.
        struct NextProcessorType
        {
            explicit NextProcessorType (juce::AudioProcessor::WrapperType type)
            {
                juce::AudioProcessor::setTypeOfNextNewPlugin (type);
            }
        };

        NextProcessorType nextProcessorType;
        OstrelTunerAudioProcessor processor;
        OstrelTunerAudioProcessorEditor editor;
    };

    /** Something done to the editor, named for the test output. */
    struct EditorStep
    {
        const char* name;
        std::function<void (EditorFixture&)> action;
    };

    /** The frequency that reads the given cents against A = 440 Hz. */
    inline float frequencyForCents (float cents)
    {
        return static_cast<float> (440.0 * std::pow (2.0, cents / 1200.0));
    }
}
