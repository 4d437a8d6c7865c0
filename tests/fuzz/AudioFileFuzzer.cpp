// Feeds arbitrary bytes to the analyser's file reading, as a damaged or hostile audio file
// could, in whatever format libsndfile takes them for. Any memory error or undefined behaviour,
// a refusal without a reason, or a read that claims more frames than it was asked for, is a
// crash; a read that never ends is a time-out.

#include "tools/analyse/AudioFileSource.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    // Enough to cross many blocks and a decoder's buffers, few enough to keep each run short.
    constexpr juce::int64 mostFramesRead = 1 << 18;
    constexpr int blockSize = 512;

    void fail (const char* what, juce::int64 value)
    {
        std::fprintf (stderr, "%s: %lld\n", what, static_cast<long long> (value));
        std::abort();
    }

    const juce::File& getScratchFile()
    {
        static const auto file = juce::File::createTempFile (".wav");
        return file;
    }

    void readToTheEnd (const juce::File& file)
    {
        juce::String error;
        const auto source = AudioFileSource::open (file, error);

        if (source == nullptr)
        {
            if (error.isEmpty())
                fail ("a file was refused without a reason", 0);

            return;
        }

        std::vector<float> block (static_cast<size_t> (source->getNumChannels()) * blockSize);

        // Twice, as the analyser's benchmark reads a file again from its start.
        for (int pass = 0; pass < 2 && source->rewind(); ++pass)
        {
            for (juce::int64 position = 0; position < mostFramesRead;)
            {
                const auto got = source->read (block.data(), blockSize);

                if (got < 0 || got > blockSize)
                    fail ("a read delivered a number of frames outside what was asked for", got);

                position += got;

                if (got < blockSize)
                    break;
            }

            source->getError();
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 16)
        return -1;

    if (! getScratchFile().replaceWithData (data, size))
        fail ("cannot write a scratch file", 0);

    readToTheEnd (getScratchFile());
    return 0;
}
