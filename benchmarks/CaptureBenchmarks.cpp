#include "plugin/PluginProcessor.h"
#include "helpers/ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    using Access = OstrelTunerProcessorTestAccess;

    constexpr int blockSize = 512;

    bool setLayout (OstrelTunerAudioProcessor& processor, int numChannels)
    {
        const auto set = numChannels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return processor.setBusesLayout (layout);
    }

    // The cost of processBlock per input sample (one sample per channel counts as one item).
    // The analysis thread is stopped and each completed frame's slot is freed straight away, so
    // every sample takes the full path into a frame instead of being dropped once both slots fill.
    void BM_Capture (benchmark::State& state)
    {
        const auto sampleRate = static_cast<double> (state.range (0));
        const auto numChannels = static_cast<int> (state.range (1));

        OstrelTunerAudioProcessor processor;

        if (! setLayout (processor, numChannels))
        {
            state.SkipWithError ("layout refused");
            return;
        }

        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        Access::analysisThread (processor).stopThread (2000);

        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        const auto phaseStep = juce::MathConstants<double>::twoPi * 440.0 / sampleRate;

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, static_cast<float> (0.5 * std::sin (phaseStep * i)));

        juce::MidiBuffer midi;
        juce::int64 framesCompleted = 0;

        for (auto _ : state)
        {
            processor.processBlock (buffer, midi);

            for (int index = 0; index < 2; ++index)
            {
                if (Access::slotState (processor, index) != 0)
                {
                    Access::setSlotState (processor, index, 0);
                    ++framesCompleted;
                }
            }

            benchmark::ClobberMemory();
        }

        // Had any sample been dropped, fewer frames would have completed than were fed.
        const auto samplesFed = static_cast<juce::int64> (state.iterations()) * blockSize;
        const auto expectedFrames = samplesFed / Access::decimationFactor (processor) / OstrelTunerAudioProcessor::analysisFrameSize;

        if (framesCompleted != expectedFrames)
            state.SkipWithError ("the capture dropped samples, so the figure would flatter it");

        state.SetItemsProcessed (samplesFed);
        processor.releaseResources();
    }

    void BM_ProcessorConstruction (benchmark::State& state)
    {
        for (auto _ : state)
        {
            OstrelTunerAudioProcessor processor;
            benchmark::DoNotOptimize (&processor);
        }
    }

    // Includes stopping and restarting the analysis thread.
    void BM_PrepareToPlay (benchmark::State& state)
    {
        OstrelTunerAudioProcessor processor;

        for (auto _ : state)
            processor.prepareToPlay (48000.0, blockSize);

        processor.releaseResources();
    }
}

BENCHMARK (BM_Capture)
    ->ArgNames ({ "rate", "channels" })
    ->Args ({ 48000, 2 })
    ->Args ({ 96000, 2 })
    ->Args ({ 48000, 1 })
    ->Args ({ 192000, 2 });

BENCHMARK (BM_ProcessorConstruction)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PrepareToPlay)->Unit (benchmark::kMicrosecond);
