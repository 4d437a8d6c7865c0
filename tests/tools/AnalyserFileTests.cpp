#include "tools/analyse/AudioFileSource.h"
#include "tools/analyse/OfflineAnalyser.h"
#include "helpers/TestCompat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

//==============================================================================
/*  Files whose headers promise more audio than they hold, written byte by byte, beside honest
    ones holding the same samples. The samples are 16-bit values, so every format carries them
    exactly and a read can be compared sample for sample.
*/
namespace
{
    constexpr int rate = 48000;

    std::vector<float> makeTone (int numSamples)
    {
        std::vector<float> samples;

        for (int i = 0; i < numSamples; ++i)
            samples.push_back (std::round (16000.0f * std::sin (0.0576f * static_cast<float> (i))) / 32768.0f);

        return samples;
    }

    // The "fmt " chunk of a WAV or RF64 file at 48 kHz: format 1 is integer PCM, 3 is float.
    void writeFormatChunk (juce::MemoryOutputStream& out, short formatTag, short numChannels, short bitsPerSample)
    {
        const auto bytesPerFrame = static_cast<short> (numChannels * bitsPerSample / 8);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (formatTag);
        out.writeShort (numChannels);
        out.writeInt (rate);
        out.writeInt (rate * bytesPerFrame);
        out.writeShort (bytesPerFrame);
        out.writeShort (bitsPerSample);
    }

    juce::MemoryBlock makeWav (const std::vector<float>& samples, juce::uint32 declaredDataBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (static_cast<int> (36 + samples.size() * 4));
        out.write ("WAVE", 4);
        writeFormatChunk (out, 3, 1, 32);
        out.write ("data", 4);
        out.writeInt (static_cast<int> (declaredDataBytes));

        for (const auto sample : samples)
            out.writeFloat (sample);

        return out.getMemoryBlock();
    }

    // 16-bit stereo, both channels the same, optionally ending with half a sample frame.
    juce::MemoryBlock makeStereoWav (const std::vector<float>& samples, juce::uint32 declaredDataBytes, bool halfFrameAtTheEnd)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        writeFormatChunk (out, 1, 2, 16);
        out.write ("data", 4);
        out.writeInt (static_cast<int> (declaredDataBytes));

        for (const auto sample : samples)
        {
            out.writeShort (static_cast<short> (sample * 32768.0f));
            out.writeShort (static_cast<short> (sample * 32768.0f));
        }

        if (halfFrameAtTheEnd)
            out.writeShort (12345);

        return out.getMemoryBlock();
    }

    juce::MemoryBlock makeRf64 (const std::vector<float>& samples, juce::int64 declaredDataBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVEds64", 8);
        out.writeInt (28);
        out.writeInt64 (declaredDataBytes + 100); // the RIFF size
        out.writeInt64 (declaredDataBytes);
        out.writeInt64 (declaredDataBytes / 4);
        out.writeInt (0);
        writeFormatChunk (out, 3, 1, 32);
        out.write ("data", 4);
        out.writeInt (-1);

        for (const auto sample : samples)
            out.writeFloat (sample);

        return out.getMemoryBlock();
    }

    // 16-bit big-endian mono; the frame count and the sound chunk's size both lie.
    juce::MemoryBlock makeAiff (const std::vector<float>& samples, juce::uint32 declaredFrames)
    {
        const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 };

        juce::MemoryOutputStream out;
        out.write ("FORM", 4);
        out.writeIntBigEndian (static_cast<int> (46 + samples.size() * 2));
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian (1);
        out.writeIntBigEndian (static_cast<int> (declaredFrames));
        out.writeShortBigEndian (16);
        out.write (rate48k, sizeof (rate48k));
        out.write ("SSND", 4);
        out.writeIntBigEndian (static_cast<int> (8 + static_cast<juce::int64> (declaredFrames) * 2));
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);

        for (const auto sample : samples)
            out.writeShortBigEndian (static_cast<short> (sample * 32768.0f));

        return out.getMemoryBlock();
    }

    // Written by JUCE, then its stream information made to promise another number of samples.
    juce::MemoryBlock makeFlac (const std::vector<float>& samples, juce::int64 declaredSamples)
    {
        juce::MemoryBlock flac;

        {
            auto stream = std::make_unique<juce::MemoryOutputStream> (flac, false);
            juce::FlacAudioFormat format;
            const std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 1, 16, {}, 0));

            if (writer == nullptr)
                return {};

            stream.release(); // the writer owns it now
            const float* channels[] = { samples.data() };
            writer->writeFromFloatArrays (channels, 1, static_cast<int> (samples.size()));
        }

        // "fLaC", the block header, then 18 bytes before the 36-bit total at the end of a 64-bit word.
        auto* bytes = static_cast<juce::uint8*> (flac.getData());
        auto word = juce::ByteOrder::bigEndianInt64 (bytes + 18);
        word = (word & ~0xfffffffffULL) | (static_cast<juce::uint64> (declaredSamples) & 0xfffffffffULL);

        for (int i = 0; i < 8; ++i)
            bytes[18 + i] = static_cast<juce::uint8> (word >> (56 - 8 * i));

        return flac;
    }

    struct LengthCase
    {
        std::string name;
        juce::String extension;
        std::function<juce::MemoryBlock (const std::vector<float>&)> make;
        int samplesWritten;
        juce::int64 promised;  // what the header says, in samples
        juce::int64 real;      // the whole samples really in the file
    };

    std::vector<LengthCase> getLengthCases()
    {
        const auto wav = [] (juce::uint32 bytes)
        { return [bytes] (const std::vector<float>& s)
          { return makeWav (s, bytes); }; };

        return {
            { "float WAV, honest", ".wav", wav (4000), 1000, 1000, 1000 },
            { "float WAV promising 480000 bytes", ".wav", wav (480000), 1000, 120000, 1000 },
            { "float WAV promising 0xFFFFFFFF bytes", ".wav", wav (0xffffffffu), 9600, 0x3fffffff, 9600 },
            { "float WAV whose data is all promise", ".wav", wav (400), 0, 100, 0 },
            { "16-bit stereo WAV, honest", ".wav", [] (const std::vector<float>& s)
              { return makeStereoWav (s, 2000, false); }, 500, 500, 500 },
            { "16-bit stereo WAV ending in half a frame", ".wav", [] (const std::vector<float>& s)
              { return makeStereoWav (s, 40000, true); }, 700, 10000, 700 },
            { "RF64, honest", ".wav", [] (const std::vector<float>& s)
              { return makeRf64 (s, 6000); }, 1500, 1500, 1500 },
            { "RF64 promising 2^62 bytes", ".wav", [] (const std::vector<float>& s)
              { return makeRf64 (s, juce::int64 (1) << 62); }, 1500, juce::int64 (1) << 60, 1500 },
            { "AIFF, honest", ".aiff", [] (const std::vector<float>& s)
              { return makeAiff (s, 800); }, 800, 800, 800 },
            { "AIFF promising 480000 frames", ".aiff", [] (const std::vector<float>& s)
              { return makeAiff (s, 480000); }, 800, 480000, 800 },
            { "FLAC, honest", ".flac", [] (const std::vector<float>& s)
              { return makeFlac (s, 20000); }, 20000, 20000, 20000 },
            { "FLAC promising 480000 samples", ".flac", [] (const std::vector<float>& s)
              { return makeFlac (s, 480000); }, 20000, 480000, 20000 },
            { "FLAC promising one sample more", ".flac", [] (const std::vector<float>& s)
              { return makeFlac (s, 20001); }, 20000, 20001, 20000 },
        };
    }

    juce::File writeTemporaryFile (const juce::MemoryBlock& bytes, const juce::String& extension)
    {
        auto file = juce::File::createTempFile (extension);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }
}

//==============================================================================
TEST (AudioFileSource, ReadsOnlyTheSamplesReallyInTheFile)
{
    for (const auto& c : getLengthCases())
    {
        const auto tone = makeTone (c.samplesWritten);
        const auto file = writeTemporaryFile (c.make (tone), c.extension);
        const auto source = AudioFileSource::open (file);

        ASSERT_NE (source, nullptr) << c.name;
        EXPECT_EQ (source->getReader().lengthInSamples, c.promised) << c.name;

        // Blocks of 512 like the analyser's, until a read comes back short.
        constexpr int blockSize = 512;
        juce::AudioBuffer<float> block (static_cast<int> (source->getReader().numChannels), blockSize);
        juce::int64 position = 0;
        auto samplesDiffer = 0;

        while (position < c.promised)
        {
            const auto wanted = static_cast<int> (std::min (static_cast<juce::int64> (blockSize), c.promised - position));
            const auto got = source->read (block.getArrayOfWritePointers(), block.getNumChannels(), position, wanted);
            ASSERT_GE (got, 0) << c.name;

            for (int i = 0; i < got; ++i)
                if (position + i >= static_cast<juce::int64> (tone.size()) || ! OstrelTestCompat::isExactly (block.getSample (0, i), tone[static_cast<size_t> (position + i)]))
                    ++samplesDiffer;

            position += got;

            if (got < wanted)
                break;
        }

        EXPECT_EQ (position, c.real) << c.name;
        EXPECT_EQ (samplesDiffer, 0) << c.name;
        EXPECT_EQ (source->hasEndedEarly(), c.real < c.promised) << c.name;

        if (c.real < c.promised)
        {
            EXPECT_EQ (source->getRealLength(), c.real) << c.name;
        }

        file.deleteFile();
    }
}

// JUCE's WAV and AIFF readers divide by the frame size and step through a file a buffer of
// whole frames at a time: a header can make that frame empty, or larger than the buffer, so
// that reading it never ends.
TEST (AudioFileSource, RefusesAFrameSizeTheReaderCannotStepThrough)
{
    const auto makeWavWithFrame = [] (short numChannels, short bitsPerSample)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt (36 + 64);
        out.write ("WAVE", 4);
        writeFormatChunk (out, 1, numChannels, bitsPerSample);
        out.write ("data", 4);
        out.writeInt (64);
        out.writeRepeatedByte (0, 64);
        return out.getMemoryBlock();
    };

    const unsigned char sixBitAiff[] = { 'F', 'O', 'R', 'M', 0, 0, 0, 0xae, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 0x12,
                                         0, 1, 0, 7, 'S', 0, 0, 6, 0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0, 'R', 'S', 'N', 'D',
                                         0, 0x0e, 0xa6, 8, 0, 0, 0, 0, 0, 0, 0, 0, '!', '}', 0x0d, 0xa2 };
    // Found by the fuzzer: mono at 64000 bits a sample, 8000 bytes a frame.
    const unsigned char wideSampleAiff[] = { 'F', 'O', 'R', 'M', 0, 0, 0, 0xae, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 0x12,
                                             0, 0x01, 0, 0x07, 'S', 0xfa, 0xfa, 0, 0x40, 0x10, 0x0b, 0, 0, 0, 0, 0, 0, 0, 'S', 'S',
                                             'N', 'D', 0xa6, 0x08, 0, 0, 0xff, 0xff, 0x7b, 0x55, 'F', 0xf8, 0, 0x24, 0xea, 0xd4, 0xd8, 0x29, 0xca, 0x3e,
                                             0x3d, 0x64, 0x3d, 0xbb, 0x36, 0x2b, 0x0d, 0xa2, 0x21, 0x7d, 0x31, 0x62, 0x3b, 0x70, 0x01, 0, 0, 0, 0x3e, 0x78,
                                             0x3a, 0x1c, 'R', 0x2e, 0xe9, 0x1e, 0x1c, 0xc2, 0xc2, 0xc2, 0xc2, 0x09, 0xc6, 'M' };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* extension;
        bool refused;
    };

    const Case cases[] = {
        { "6-bit AIFF, no whole byte a frame", juce::MemoryBlock (sixBitAiff, sizeof (sixBitAiff)), ".aiff", true },
        { "64000-bit AIFF, 8000 bytes a frame", juce::MemoryBlock (wideSampleAiff, sizeof (wideSampleAiff)), ".aiff", true },
        { "WAV of 2000 channels, 8000 bytes a frame", makeWavWithFrame (2000, 32), ".wav", true },
        { "WAV of 64 channels of 32 bits, 256 bytes a frame", makeWavWithFrame (64, 32), ".wav", false },
    };

    for (const auto& c : cases)
    {
        const auto file = writeTemporaryFile (c.bytes, c.extension);
        EXPECT_EQ (AudioFileSource::open (file) == nullptr, c.refused) << c.name;
        file.deleteFile();
    }
}

//==============================================================================
namespace
{
    struct AnalysedFile
    {
        OfflineAnalyser::Outcome outcome;
        std::vector<OfflineAnalyser::FrameReading> frames;
    };

    AnalysedFile analyse (const juce::MemoryBlock& bytes, const juce::String& extension)
    {
        const auto file = writeTemporaryFile (bytes, extension);
        AnalysedFile result;

        if (const auto source = AudioFileSource::open (file))
        {
            OfflineAnalyser analyser;
            result.outcome = analyser.run (*source, [&result] (const OfflineAnalyser::FrameReading& frame)
                                           { result.frames.push_back (frame); });
        }
        else
        {
            result.outcome = { OfflineAnalyser::Outcome::Kind::unreadable, "no format reads it" };
        }

        file.deleteFile();
        return result;
    }
}

TEST (OfflineAnalyser, AFileThatEndsEarlyIsAnalysedToItsRealEndAndSaysSo)
{
    // 2.5 frames of real tone; the header promises 2.5 s.
    const auto tone = makeTone (10240);
    const auto honest = analyse (makeWav (tone, static_cast<juce::uint32> (tone.size() * 4)), ".wav");
    const auto lying = analyse (makeWav (tone, 480000), ".wav");

    EXPECT_EQ (honest.outcome.kind, OfflineAnalyser::Outcome::Kind::finished);
    ASSERT_EQ (lying.outcome.kind, OfflineAnalyser::Outcome::Kind::endedEarly);
    EXPECT_EQ (lying.outcome.message, "ends after 0.213 s, its header promised 2.500 s");

    ASSERT_EQ (lying.frames.size(), honest.frames.size());
    ASSERT_EQ (honest.frames.size(), 2u);

    for (size_t i = 0; i < honest.frames.size(); ++i)
    {
        EXPECT_EQ (lying.frames[i].reading.frequencyHz, honest.frames[i].reading.frequencyHz) << "frame " << i;
        EXPECT_EQ (lying.frames[i].reading.confidence, honest.frames[i].reading.confidence) << "frame " << i;
    }
}

TEST (OfflineAnalyser, ANegativeLengthIsRefused)
{
    // JUCE reads the AIFF frame count as a signed number, so 0xFFFFFFFF frames become -1.
    const auto result = analyse (makeAiff (makeTone (5000), 0xffffffffu), ".aiff");

    EXPECT_EQ (result.outcome.kind, OfflineAnalyser::Outcome::Kind::unreadable);
    EXPECT_TRUE (result.frames.empty());
}

#ifdef OSTREL_ANALYSER_PATH
//==============================================================================
// The command line as a user runs it: the readings of the real samples, one line on stderr,
// status 1, and an RF64 file promising 2^62 bytes finishes at once.
TEST (AnalyserCommandLine, ReportsAFileThatEndsEarly)
{
    struct Case
    {
        std::string name;
        juce::MemoryBlock bytes;
        juce::String extension;
        juce::String message;
    };

    const auto tone = makeTone (9100);
    const Case cases[] = {
        { "WAV", makeWav (tone, 480000), ".wav", "ends after 0.190 s, its header promised 2.500 s" },
        { "RF64", makeRf64 (tone, juce::int64 (1) << 62), ".wav", "ends after 0.190 s, its header promised " },
        { "FLAC", makeFlac (tone, 96000), ".flac", "ends after 0.190 s, its header promised 2.000 s" },
    };

    for (const auto& c : cases)
    {
        const auto file = writeTemporaryFile (c.bytes, c.extension);
        juce::ChildProcess analyser;
        ASSERT_TRUE (analyser.start (juce::StringArray { OSTREL_ANALYSER_PATH, file.getFullPathName() })) << c.name;

        // Its output fits in the pipe, so it can finish before anything is read.
        if (! analyser.waitForProcessToFinish (60000))
        {
            analyser.kill();
            file.deleteFile();
            FAIL() << c.name << ": still running after a minute";
        }

        const auto output = analyser.readAllProcessOutput();

        EXPECT_EQ (analyser.getExitCode(), 1u) << c.name << ": " << output;
        EXPECT_TRUE (output.contains ("'" + file.getFullPathName() + "' " + c.message)) << c.name << ": " << output;
        EXPECT_EQ (juce::StringArray::fromLines (output.trim()).size(), 3) << c.name << ": two frames and the message\n"
                                                                           << output;
        file.deleteFile();
    }
}
#endif
