/*
 * Builds processors and test signals for processor tests. makePreparedProcessor returns a
 * processor whose input and output share one layout and whose rate and block size are already
 * prepared. setParameter moves a parameter through the same path a host change takes.
 * makeSineBuffer fills each channel with a sine of its own frequency, and its start sample lets
 * successive buffers join into one continuous signal.
 */
#pragma once

#include "plugin/PluginProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <memory>

namespace OstrelTestHelpers
{
    /** A processor set to the given channel count (1 or 2 on both sides) and prepared to play. */
    inline std::unique_ptr<OstrelTunerAudioProcessor> makePreparedProcessor (int numChannels,
                                                                             double sampleRate = 48000.0,
                                                                             int blockSize = 512)
    {
        auto processor = std::make_unique<OstrelTunerAudioProcessor>();
        /* canonicalChannelSet gives mono for 1 and stereo for 2, and the same set is used on both
           sides. */
        const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        /* The layout and the rate are set before prepareToPlay, so preparation sees the final
           channel count, rate and block size. */
        processor->setBusesLayout (layout);
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        return processor;
    }

    inline void setParameter (OstrelTunerAudioProcessor& processor, const juce::String& id, float plainValue)
    {
        /* The id must name a parameter in the processor's tree, because the result is used without
           a check. */
        auto* parameter = processor.parameters.getParameter (id);
        /* convertTo0to1 maps the plain value into the normalised range that setValueNotifyingHost
           takes, so listeners hear the change as they would from a host. */
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** A sine per channel, each channel with its own frequency so a channel mix-up shows. */
    inline juce::AudioBuffer<float> makeSineBuffer (int numChannels, int numSamples, double sampleRate,
                                                    float amplitude = 0.5f, double baseFrequency = 440.0,
                                                    int startSample = 0)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            /* Channel 0 gets the base frequency and each further channel a quarter more: with 440
               Hz, channel 1 gets 550 Hz. */
            const auto frequency = baseFrequency * (1.0 + 0.25 * channel);

            /* The phase counts from startSample, so a buffer made with startSample 512 continues
               exactly where a 512-sample buffer from 0 ended. */
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i,
                                  amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * (startSample + i) / sampleRate)));
        }

        return buffer;
    }
}
