#include "tools/analyse/OfflineAnalyser.h"
#include "tools/analyse/OfflineAccess.h"
#include "plugin/ParameterTable.h"

#include <algorithm>

namespace
{
    using Access = OstrelTunerOfflineAccess;

    constexpr auto referenceParameterId = OstrelParameters::referenceA.id;

    int countReadySlots (const OstrelTunerAudioProcessor& processor)
    {
        auto ready = 0;

        for (int index = 0; index < 2; ++index)
            if (Access::slotState (processor, index) == 1)
                ++ready;

        return ready;
    }

    // The capture state that an unbroken run of samples must leave: every decimated sample so far
    // lies in a completed frame or in the slot now being written.
    bool captureIsUnbroken (const OstrelTunerAudioProcessor& processor, juce::int64 inputSamples, int framesCompleted)
    {
        const auto factor = static_cast<juce::int64> (Access::decimationFactor (processor));
        const auto captured = inputSamples / factor;
        const auto inCompletedFrames = static_cast<juce::int64> (framesCompleted) * OstrelTunerAudioProcessor::analysisFrameSize;

        return Access::writePosition (processor) == captured - inCompletedFrames
            && Access::writeFrameIndex (processor) == framesCompleted % 2
            && Access::decimationCounter (processor) == inputSamples % factor;
    }
}

//==============================================================================
juce::NormalisableRange<float> OfflineAnalyser::getReferenceRange() const
{
    return processor.parameters.getParameterRange (referenceParameterId);
}

float OfflineAnalyser::setReferenceA (float hz)
{
    auto* parameter = processor.parameters.getParameter (referenceParameterId);
    jassert (parameter != nullptr);

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (hz));
    return processor.parameters.getRawParameterValue (referenceParameterId)->load();
}

juce::String OfflineAnalyser::setTuning (const TuningOptions& options)
{
    return options.applyTo (processor);
}

Tuning OfflineAnalyser::getTuning() const
{
    return processor.getTuning();
}

OfflineAnalyser::Outcome OfflineAnalyser::run (AudioFileSource& source, const FrameCallback& onFrame)
{
    const auto& reader = source.getReader();
    const auto sampleRate = reader.sampleRate;
    const auto numFileChannels = static_cast<int> (reader.numChannels);

    if (! (sampleRate > 0.0) || numFileChannels < 1)
        return { Outcome::Kind::unreadable, "it has no audio channels or no sample rate" };

    if (reader.lengthInSamples < 0)
        return { Outcome::Kind::unreadable, "its header gives a negative length" };

    const auto numChannels = numFileChannels == 2 ? 2 : 1;
    const auto channelSet = numChannels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);

    if (! processor.setBusesLayout (layout))
        return { Outcome::Kind::internalFault, "the processor refused the " + channelSet.getDescription() + " layout" };

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // From here on this thread analyses every frame itself, so none can be overtaken.
    if (! Access::stopAnalysisThread (processor))
        return { Outcome::Kind::internalFault, "the analysis thread would not stop" };

    const auto factor = Access::decimationFactor (processor);

    juce::AudioBuffer<float> fileBlock (numFileChannels, blockSize);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    juce::int64 position = 0;
    auto framesCompleted = 0;

    while (position < reader.lengthInSamples)
    {
        const auto wanted = static_cast<int> (std::min (static_cast<juce::int64> (blockSize), reader.lengthInSamples - position));
        const auto numSamples = numFileChannels <= 2 ? source.read (block.getArrayOfWritePointers(), numChannels, position, wanted)
                                                     : source.read (fileBlock.getArrayOfWritePointers(), numFileChannels, position, wanted);

        if (numSamples < 0)
            return { Outcome::Kind::unreadable, "reading failed at sample " + juce::String (position) };

        if (numSamples == 0)
            break;

        if (numFileChannels > 2)
        {
            auto* mono = block.getWritePointer (0);

            for (int i = 0; i < numSamples; ++i)
            {
                auto sum = 0.0f;

                for (int channel = 0; channel < numFileChannels; ++channel)
                    sum += fileBlock.getReadPointer (channel)[i];

                mono[i] = sum / static_cast<float> (numFileChannels);
            }
        }

        // A view of just this block's samples, so a short last block stays short.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, numSamples);
        processor.processBlock (view, midi);
        position += numSamples;

        // A block holds fewer decimated samples than a frame, so at most one frame completes
        // in it, and analysing it now frees its slot long before the other one fills.
        const auto ready = countReadySlots (processor);

        if (ready > 1)
            return { Outcome::Kind::internalFault, "two frames were waiting at once" };

        if (ready == 1)
        {
            Access::analyseReadyFrames (processor);

            FrameReading frame;
            frame.frameIndex = framesCompleted;
            frame.firstInputSample = static_cast<juce::int64> (framesCompleted) * OstrelTunerAudioProcessor::analysisFrameSize * factor;
            frame.startSeconds = static_cast<double> (frame.firstInputSample) / sampleRate;
            frame.durationSeconds = static_cast<double> (OstrelTunerAudioProcessor::analysisFrameSize * factor) / sampleRate;
            frame.reading = processor.getCurrentTuning();
            ++framesCompleted;

            onFrame (frame);
        }

        if (! captureIsUnbroken (processor, position, framesCompleted))
            return { Outcome::Kind::internalFault, "captured samples went missing near sample " + juce::String (position) };

        if (numSamples < wanted)
            break;
    }

    processor.releaseResources();

    if (source.hasEndedEarly())
        return { Outcome::Kind::endedEarly,
                 "ends after " + juce::String (static_cast<double> (source.getRealLength()) / sampleRate, 3) + " s, its header promised "
                     + juce::String (static_cast<double> (reader.lengthInSamples) / sampleRate, 3) + " s" };

    return {};
}
