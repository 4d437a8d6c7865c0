/*
 * Drives the processor over a whole file as a host would. It sets a bus layout matching the file
 * and prepares the processor for offline analysis, then rewinds the source. It then feeds
 * fixed-size blocks and forwards each frame the processor reports, with its sample position turned
 * into seconds. How the run ended is decided after the loop, by comparing the samples actually
 * read with the header's length and then by the source's error.
 */
#include "tools/analyse/OfflineAnalyser.h"
#include "plugin/ParameterTable.h"

#include <numeric>
#include <vector>

//==============================================================================
float OfflineAnalyser::setReferenceA (float hz)
{
    // The value goes in through the parameter's normalised 0..1 range and is read back from the
    // raw value store, so what is returned is what the processor will actually use.
    auto* parameter = processor.parameters.getParameter (OstrelParameters::referenceA.id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (hz));
    return processor.parameters.getRawParameterValue (OstrelParameters::referenceA.id)->load();
}

OfflineAnalyser::Outcome OfflineAnalyser::run (AudioFileSource& source, const FrameCallback& onFrame)
{
    const auto sampleRate = source.getSampleRate();
    const auto numFileChannels = source.getNumChannels();
    // Only a two-channel file keeps two channels; one channel, or more than two mixed to their
    // mean, goes through the mono layout.
    const auto numChannels = numFileChannels == 2 ? 2 : 1;
    const auto channelSet = numChannels == 2 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();

    if (! processor.setBusesLayout ({ { channelSet }, { channelSet } }))
        return { Outcome::Kind::internalFault, "the processor refused the " + channelSet.getDescription() + " layout" };

    // The layout has to be set before preparing, since preparing fixes the processor to the sample
    // rate and block size for the run.
    if (! processor.prepareForOfflineAnalysis (sampleRate, blockSize))
        return { Outcome::Kind::internalFault, "the analysis thread would not stop" };

    // Reading restarts at sample 0, so every frame's position and time count from the file's
    // start.
    if (! source.rewind())
        return { Outcome::Kind::unreadable, "it cannot be read from its start again" };

    // Holds one block of interleaved frames for files of two or more channels; a mono file reads
    // straight into the block instead.
    std::vector<float> interleaved (static_cast<size_t> (numFileChannels) * blockSize);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    // Counts the samples actually read, which the end of the run compares against the header's
    // promised length.
    juce::int64 position = 0;

    // A block comes back short at the end of the audio, or when decoding failed.
    for (auto numSamples = blockSize; numSamples == blockSize;)
    {
        // Mono is read straight into the block; more channels are unpicked from the frames.
        numSamples = source.read (numFileChannels == 1 ? block.getWritePointer (0) : interleaved.data(), blockSize);

        if (numFileChannels == 2)
            for (int i = 0; i < numSamples; ++i)
            {
                // De-interleaving: file frame i holds left at 2i and right at 2i + 1.
                block.getWritePointer (0)[i] = interleaved[static_cast<size_t> (2 * i)];
                block.getWritePointer (1)[i] = interleaved[static_cast<size_t> (2 * i + 1)];
            }
        else if (numFileChannels > 2) // played as their mean, summed in channel order
            for (int i = 0; i < numSamples; ++i)
                block.getWritePointer (0)[i] = std::accumulate (interleaved.begin() + i * numFileChannels, interleaved.begin() + (i + 1) * numFileChannels, 0.0f) / static_cast<float> (numFileChannels);

        // A view of just this block's samples, so a short last block stays short.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), numChannels, numSamples);
        // Times come from sample counts; e.g. a frame whose first input sample is 44100 in a 44.1
        // kHz file starts at 1.0 s.
        processor.analyseOffline (view, [&] (const OstrelTunerAudioProcessor::OfflineFrame& frame)
                                  { onFrame ({ frame.index,
                                               frame.firstInputSample,
                                               static_cast<double> (frame.firstInputSample) / sampleRate,
                                               static_cast<double> (frame.numInputSamples) / sampleRate,
                                               frame.reading }); });

        position += numSamples;
    }

    // Released before any outcome is returned, so an early or unreadable end still leaves the
    // processor released.
    processor.releaseResources();

    const auto seconds = [sampleRate] (juce::int64 samples)
    { return juce::String (static_cast<double> (samples) / sampleRate, 3) + " s"; };

    // A shortfall against the header is reported first, even when the source also has an error,
    // and it still carries the count of samples that were analysed.
    if (position < source.getPromisedLength())
        return { Outcome::Kind::endedEarly, "ends after " + seconds (position) + ", its header promised " + seconds (source.getPromisedLength()), position };

    if (const auto error = source.getError(); error.isNotEmpty())
        return { Outcome::Kind::unreadable, error + " after " + seconds (position), position };

    // A full read with no error; samplesRead then equals what was played through the processor.
    return { Outcome::Kind::finished, {}, position };
}
