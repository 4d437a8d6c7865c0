#include "tools/analyse/AudioFileSource.h"

#include <algorithm>

//==============================================================================
/*  Passes a file's bytes through unchanged and notes when the reader asks for bytes that are
    not there: a read that brings nothing back, or the question "is the stream exhausted?"
    answered yes (the FLAC decoder asks it before every read).
*/
class AudioFileSource::DrainWatch final : public juce::InputStream
{
public:
    explicit DrainWatch (std::unique_ptr<juce::InputStream> sourceToWatch)
        : source (std::move (sourceToWatch))
    {
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return source->setPosition (newPosition); }

    bool isExhausted() override
    {
        const auto exhausted = source->isExhausted();
        ranDry = ranDry || exhausted;
        return exhausted;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        const auto bytesRead = source->read (destBuffer, maxBytesToRead);
        ranDry = ranDry || (maxBytesToRead > 0 && bytesRead <= 0);
        return bytesRead;
    }

    bool ranDry = false;

private:
    std::unique_ptr<juce::InputStream> source;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrainWatch)
};

//==============================================================================
namespace
{
    // JUCE maps only the part of the file that really exists, so for a format whose samples sit
    // at fixed places the mapped section ends at the last whole sample frame in the file.
    juce::int64 findLengthByMapping (juce::AudioFormat& format, const juce::File& file)
    {
        const std::unique_ptr<juce::MemoryMappedAudioFormatReader> mapped (format.createMemoryMappedReader (file));

        // JUCE divides by the frame size, worked out like this, to find the mapped section.
        if (mapped == nullptr || mapped->numChannels * mapped->bitsPerSample / 8 == 0 || ! mapped->mapEntireFile())
            return -1;

        return mapped->getMappedSection().getEnd();
    }
}

//==============================================================================
std::unique_ptr<AudioFileSource> AudioFileSource::open (const juce::File& file)
{
    std::unique_ptr<AudioFileSource> source (new AudioFileSource (file));
    source->formats.registerBasicFormats();

    // The formats are tried as juce::AudioFormatManager tries them for a file: those that take
    // its extension, in order.
    for (int i = 0; i < source->formats.getNumKnownFormats() && source->format == nullptr; ++i)
    {
        auto* format = source->formats.getKnownFormat (i);

        if (format->canHandleFile (file))
        {
            source->format = format;
            source->reader = source->createWatchedReader (source->watch);

            if (source->reader == nullptr)
                source->format = nullptr;
        }
    }

    if (source->reader == nullptr)
        return nullptr;

    // JUCE's WAV and AIFF readers divide by the frame size, which a header can make zero, and
    // step through the samples a buffer of whole frames at a time: a frame larger than that
    // buffer (480 * 3 * 4 bytes) never moves the read on, and it never ends.
    const auto& reader = *source->reader;
    constexpr juce::uint64 largestSteppableFrame = 480 * 3 * 4;
    const auto frameBytes = static_cast<juce::uint64> (reader.numChannels) * reader.bitsPerSample / 8;

    if (! source->format->isCompressed() && (frameBytes == 0 || frameBytes > largestSteppableFrame))
        return nullptr;

    const auto mappedLength = findLengthByMapping (*source->format, file);

    if (mappedLength >= 0)
    {
        source->watchesForDrain = false;

        if (mappedLength < source->reader->lengthInSamples)
            source->realLength = mappedLength;
    }

#if JUCE_USE_OGGVORBIS
    // JUCE's Ogg Vorbis reader decodes a whole buffer ahead of what is asked for, so its decoder
    // runs dry before an honest end too. Its length is not a promise anyway: it is measured
    // from the last page really in the file.
    if (dynamic_cast<juce::OggVorbisAudioFormat*> (source->format) != nullptr)
        source->watchesForDrain = false;
#endif

    return source;
}

AudioFileSource::AudioFileSource (const juce::File& fileToRead)
    : file (fileToRead)
{
}

AudioFileSource::~AudioFileSource() = default;

std::unique_ptr<juce::AudioFormatReader> AudioFileSource::createWatchedReader (DrainWatch*& newWatch)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return {};

    auto wrapped = std::make_unique<DrainWatch> (std::move (stream));
    std::unique_ptr<juce::AudioFormatReader> newReader (format->createReaderFor (wrapped.get(), false));

    if (newReader != nullptr)
        newWatch = wrapped.release(); // the reader owns it now

    return newReader;
}

int AudioFileSource::read (float* const* destChannels, int numDestChannels, juce::int64 startSample, int numSamples)
{
    if (realLength >= 0)
        numSamples = static_cast<int> (std::clamp (realLength - startSample, static_cast<juce::int64> (0), static_cast<juce::int64> (numSamples)));

    if (numSamples <= 0)
        return 0;

    watch->ranDry = false;

    if (! reader->read (destChannels, numDestChannels, startSample, numSamples))
        return -1;

    if (! watchesForDrain || ! watch->ranDry)
        return numSamples;

    const auto realSamples = countSamplesBeforeTheDrain (startSample, numSamples, numDestChannels);
    realLength = startSample + realSamples;
    return realSamples;
}

// The decoder ran dry somewhere in this stretch. A fresh reader decodes the file again up to
// its start, then one sample at a time: the first sample whose read runs dry is made up. The
// samples before it are the ones the first read delivered, since decoding is deterministic.
int AudioFileSource::countSamplesBeforeTheDrain (juce::int64 startSample, int numSamples, int numDestChannels)
{
    DrainWatch* freshWatch = nullptr;
    const auto fresh = createWatchedReader (freshWatch);

    if (fresh == nullptr)
        return 0;

    constexpr int chunkSize = 4096;
    juce::AudioBuffer<float> scratch (numDestChannels, chunkSize);

    for (juce::int64 position = 0; position < startSample; position += chunkSize)
        fresh->read (scratch.getArrayOfWritePointers(), numDestChannels, position,
                     static_cast<int> (std::min (static_cast<juce::int64> (chunkSize), startSample - position)));

    for (int i = 0; i < numSamples; ++i)
    {
        freshWatch->ranDry = false;
        fresh->read (scratch.getArrayOfWritePointers(), numDestChannels, startSample + i, 1);

        if (freshWatch->ranDry)
            return i;
    }

    return numSamples;
}
