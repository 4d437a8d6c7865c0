// Feeds arbitrary bytes to the analyser's file reading, as a damaged or hostile audio file
// could. Any memory error or undefined behaviour, a read that claims more samples than it was
// asked for, or a real length beyond the promised one, is a crash.

#include "tools/analyse/AudioFileSource.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    // Enough to cross many blocks and a decoder's buffers, few enough to keep each run short.
    constexpr juce::int64 mostSamplesRead = 1 << 18;
    constexpr unsigned int mostChannels = 8;
    constexpr int blockSize = 512;

    void fail (const char* what, juce::int64 value)
    {
        std::fprintf (stderr, "%s: %lld\n", what, static_cast<long long> (value));
        std::abort();
    }

    // Formats are chosen by the file's extension, so the bytes are tried under each of them.
    // FLAC is left out: JUCE's FLAC reader indexes libFLAC's channel buffers by the stream's
    // channel count, not the frame's, and reads wild pointers when a frame has fewer channels,
    // which no check of ours can prevent.
    const juce::Array<juce::File>& getScratchFiles()
    {
        static const auto files = []
        {
            juce::Array<juce::File> scratch;

            for (const auto* extension : { ".wav", ".aiff", ".ogg" })
                scratch.add (juce::File::createTempFile (extension));

            return scratch;
        }();

        return files;
    }

    void readToTheEnd (const juce::File& file)
    {
        const auto source = AudioFileSource::open (file);

        if (source == nullptr)
            return;

        const auto& reader = source->getReader();

        if (reader.numChannels < 1 || reader.numChannels > mostChannels)
            return;

        juce::AudioBuffer<float> block (static_cast<int> (reader.numChannels), blockSize);
        const auto end = std::min (reader.lengthInSamples, mostSamplesRead);

        for (juce::int64 position = 0; position < end; position += blockSize)
        {
            const auto wanted = static_cast<int> (std::min (static_cast<juce::int64> (blockSize), end - position));
            const auto got = source->read (block.getArrayOfWritePointers(), block.getNumChannels(), position, wanted);

            if (got > wanted)
                fail ("a read delivered more samples than asked for", got);

            if (got < wanted)
                break;
        }

        if (source->hasEndedEarly() && ! (source->getRealLength() >= 0 && source->getRealLength() < reader.lengthInSamples))
            fail ("the real length is outside the promised one", source->getRealLength());
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16)
        return -1;

    for (const auto& file : getScratchFiles())
    {
        if (! file.replaceWithData (data, size))
            fail ("cannot write a scratch file", 0);

        readToTheEnd (file);
    }

    return 0;
}
