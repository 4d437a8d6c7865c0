/*
 * Tests reading audio whose header promises more than the file holds, and the analyser built on
 * that reader. Helpers write WAV, stereo WAV, RF64, AIFF and FLAC bytes with a chosen declared
 * length. Each length case opens its bytes through AudioFileSource, compares the promised length,
 * reads in blocks of 512 until a short read, and checks every sample and where reading stopped.
 * Later tests run OfflineAnalyser on one tone written by libsndfile in many formats against a
 * 16-bit WAV, and check that a file ending early is reported. When the analyser program's path is
 * defined, the last tests run it as a child process on short and broken files, checking its exit
 * status and its one-line message.
 */
#include "tools/analyse/AudioFileSource.h"
#include "tools/analyse/OfflineAnalyser.h"
#include "helpers/TestCompat.h"

#include <gtest/gtest.h>
#include <sndfile.h>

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
    // The sample rate of every generated file. It is also the length of the A440 tone: 48000
    // samples, one second.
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
        // For example, 1 channel of 32 bits gives 4 bytes a frame, and 2 channels of 16 bits also
        // give 4.
        const auto bytesPerFrame = static_cast<short> (numChannels * bitsPerSample / 8);
        out.write ("fmt ", 4);
        // The chunk body that follows is 16 bytes: 2 + 2 + 4 + 4 + 2 + 2.
        out.writeInt (16);
        out.writeShort (formatTag);
        out.writeShort (numChannels);
        out.writeInt (rate);
        // The byte rate is the rate times the bytes per frame, for example 48000 × 4 = 192000.
        out.writeInt (rate * bytesPerFrame);
        out.writeShort (bytesPerFrame);
        out.writeShort (bitsPerSample);
    }

    juce::MemoryBlock makeWav (const std::vector<float>& samples, juce::uint32 declaredDataBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size is honest: 4 bytes for "WAVE", 24 for the fmt chunk and 8 for the data
        // header give 36, plus 4 bytes a sample. Only the data chunk's size is chosen by the
        // caller.
        out.writeInt (static_cast<int> (36 + samples.size() * 4));
        out.write ("WAVE", 4);
        writeFormatChunk (out, 3, 1, 32);
        out.write ("data", 4);
        // This can differ from the 4 bytes per sample actually written after it. For example,
        // 480000 declared bytes after 1000 samples promises 120000 samples.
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
        // The RIFF size is written as -1, all bits set, unlike makeWav's honest value.
        out.writeInt (-1);
        out.write ("WAVE", 4);
        writeFormatChunk (out, 1, 2, 16);
        out.write ("data", 4);
        out.writeInt (static_cast<int> (declaredDataBytes));

        for (const auto sample : samples)
        {
            // Every tone sample is k / 32768, so multiplying by 32768 gives back the exact 16-bit
            // integer k.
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
        // The 32-bit RIFF size is written as -1; the 64-bit sizes go in the ds64 chunk that
        // follows.
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVEds64", 8);
        // The ds64 body is 28 bytes: three 64-bit values and a 32-bit table count, 8 × 3 + 4.
        out.writeInt (28);
        out.writeInt64 (declaredDataBytes + 100); // the RIFF size
        out.writeInt64 (declaredDataBytes);
        // The sample count is the byte count divided by 4, for 32-bit mono float. 2^62 bytes gives
        // 2^60 samples, the promised length in that case.
        out.writeInt64 (declaredDataBytes / 4);
        out.writeInt (0);
        writeFormatChunk (out, 3, 1, 32);
        out.write ("data", 4);
        // The data chunk's own size is -1 as well, so its length can come only from ds64.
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
        // The FORM size is honest: 4 bytes for "AIFF", 26 for the whole COMM chunk and 16 for the
        // SSND header and its two fields give 46, plus 2 bytes a sample.
        out.writeIntBigEndian (static_cast<int> (46 + samples.size() * 2));
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian (1);
        // The declared frame count, the first of the two lies.
        out.writeIntBigEndian (static_cast<int> (declaredFrames));
        out.writeShortBigEndian (16);
        out.write (rate48k, sizeof (rate48k));
        out.write ("SSND", 4);
        // The second lie: 8 bytes of offset and block size plus 2 per declared frame. The sum is
        // taken in 64 bits before narrowing; for 480000 frames it is 960008.
        out.writeIntBigEndian (static_cast<int> (8 + static_cast<juce::int64> (declaredFrames) * 2));
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);

        for (const auto sample : samples)
            out.writeShortBigEndian (static_cast<short> (sample * 32768.0f));

        return out.getMemoryBlock();
    }

    // Written by libsndfile: the file, in any format it writes, as bytes.
    juce::MemoryBlock writeWithLibsndfile (const std::vector<float>& samples, int format)
    {
        // The temporary file is read back into memory before the TemporaryFile object is destroyed
        // at the end of this function.
        const juce::TemporaryFile temporary;
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = 1;
        info.format = format;

        // If sf_open fails, no samples are written, and the function returns whatever
        // loadFileAsData then finds.
        if (auto* file = sf_open (temporary.getFile().getFullPathName().toRawUTF8(), SFM_WRITE, &info))
        {
            sf_writef_float (file, samples.data(), static_cast<sf_count_t> (samples.size()));
            sf_close (file);
        }

        juce::MemoryBlock bytes;
        temporary.getFile().loadFileAsData (bytes);
        return bytes;
    }

    // Its stream information then made to promise another number of samples.
    juce::MemoryBlock makeFlac (const std::vector<float>& samples, juce::int64 declaredSamples)
    {
        auto flac = writeWithLibsndfile (samples, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

        // 26 bytes is offset 18 plus the 8-byte word rewritten below. Shorter output cannot hold
        // that word, and an empty block is returned.
        if (flac.getSize() < 26)
            return {};

        // "fLaC", the block header, then 18 bytes before the 36-bit total at the end of a 64-bit word.
        auto* bytes = static_cast<juce::uint8*> (flac.getData());
        // In FLAC's stream information, this word holds the 20-bit sample rate, 3 bits of channels
        // and 5 bits of sample size ahead of the 36-bit total.
        auto word = juce::ByteOrder::bigEndianInt64 (bytes + 18);
        // Only the low 36 bits are replaced, so the rate, channel count and sample size survive.
        // For example, 480000 fits well within 36 bits.
        word = (word & ~0xfffffffffULL) | (static_cast<juce::uint64> (declaredSamples) & 0xfffffffffULL);

        // The word is written back most significant byte first, matching the big-endian read
        // above.
        for (int i = 0; i < 8; ++i)
            bytes[18 + i] = static_cast<juce::uint8> (word >> (56 - 8 * i));

        return flac;
    }

    struct LengthCase
    {
        std::string name;
        juce::String extension;
        std::function<juce::MemoryBlock (const std::vector<float>&)> make;
        // The number of tone samples passed to make. With 0, the file holds a header and no audio
        // at all.
        int samplesWritten;
        juce::int64 promised;  // what the header says, in samples
        juce::int64 real;      // the whole samples really in the file
    };

    std::vector<LengthCase> getLengthCases()
    {
        // wav (bytes) returns a maker that writes a float WAV declaring that many data bytes.
        const auto wav = [] (juce::uint32 bytes)
        { return [bytes] (const std::vector<float>& s)
          { return makeWav (s, bytes); }; };

        // Promised lengths follow from the declared bytes. Float mono divides by 4: 480000 gives
        // 120000, 0xFFFFFFFF truncates to 0x3fffffff, and 400 gives 100. Stereo 16-bit also
        // divides by 4: 40000 gives 10000. The honest FLAC case rewrites the true total, 20000,
        // unchanged.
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
        juce::String error;
        // Opening must succeed even when the header lies. error is only used to explain a failed
        // open.
        const auto source = AudioFileSource::open (file, error);

        ASSERT_NE (source, nullptr) << c.name << ": " << error;
        EXPECT_EQ (source->getPromisedLength(), c.promised) << c.name;

        // Blocks of 512 like the analyser's, until a read comes back short.
        constexpr int blockSize = 512;
        const auto numChannels = source->getNumChannels();
        // The buffer is interleaved: numChannels × 512 floats. Only channel 0, at i * numChannels,
        // is compared, and the stereo writer puts the same value in both channels.
        std::vector<float> block (static_cast<size_t> (numChannels * blockSize));
        juce::int64 position = 0;
        auto samplesDiffer = 0;

        // The loop runs while each read fills a whole block, and position grows by every read. For
        // 1000 samples the reads return 512 and then 488, and position ends at 1000. A length that
        // is a multiple of 512 ends with a read of 0.
        for (auto got = blockSize; got == blockSize; position += got)
        {
            got = source->read (block.data(), blockSize);
            ASSERT_GE (got, 0) << c.name;

            for (int i = 0; i < got; ++i)
                if (position + i >= static_cast<juce::int64> (tone.size()) || ! OstrelTestCompat::isExactly (block[static_cast<size_t> (i * numChannels)], tone[static_cast<size_t> (position + i)]))
                    ++samplesDiffer;
        }

        EXPECT_EQ (position, c.real) << c.name;
        EXPECT_EQ (samplesDiffer, 0) << c.name;
        // Reaching the real end of a short file must not leave an error on the source.
        EXPECT_EQ (source->getError(), "") << c.name;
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
        juce::String error;

        if (const auto source = AudioFileSource::open (file, error))
        {
            OfflineAnalyser analyser;
            // The callback runs once for each analysed frame, and the frames are collected in
            // order.
            result.outcome = analyser.run (*source, [&result] (const OfflineAnalyser::FrameReading& frame)
                                           { result.frames.push_back (frame); });
        }
        else
        {
            // A file that cannot be opened becomes an unreadable outcome carrying the open error,
            // so every caller checks the outcome the same way.
            result.outcome = { OfflineAnalyser::Outcome::Kind::unreadable, error };
        }

        file.deleteFile();
        return result;
    }

    // 440 Hz in 16-bit steps, which every lossless format carries exactly.
    std::vector<float> makeA440 (int numSamples)
    {
        std::vector<float> samples;

        for (int i = 0; i < numSamples; ++i)
            samples.push_back (std::round (16000.0f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * static_cast<float> (i) / rate)) / 32768.0f);

        return samples;
    }
}

// The same A4 written by libsndfile in every format that musicians' recordings come in, read
// frame by frame against the same tone in a 16-bit WAV. Lossless formats carry the samples
// exactly. A lossy codec at its default quality adds noise that moves one frame's reading by up
// to 0.3 cents here (Vorbis's first frame); half a cent is a sixth of the in-tune band and a
// tenth of the 5 cents or so that a trained ear tells apart, so no verdict can turn on it.
TEST (AudioFileSource, ReadsEveryFormatAsTheWavReadsIt)
{
    struct Case
    {
        const char* name;
        int format;
        double centsTolerance;
    };

    // Lossless formats must agree with the WAV within 0.01 cents, and the lossy codecs within 0.5.
    const Case cases[] = {
        { "WAVE_EXTENSIBLE", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 0.01 },
        { "RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 0.01 },
        { "W64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 0.01 },
        { "AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0.01 },
        { "AIFC, 32-bit float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.01 },
        { "CAF", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 0.01 },
        { "FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.01 },
        { "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.5 },
        { "Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.5 },
        { "MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.5 },
    };

    const auto tone = makeA440 (rate);
    const auto wav = analyse (writeWithLibsndfile (tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16), ".wav");
    ASSERT_EQ (wav.outcome.kind, OfflineAnalyser::Outcome::Kind::finished) << wav.outcome.message;
    // 48000 / 4096 = 11 in integer division. The expected count means one reading per whole 4096
    // samples, with the leftover 2944 samples giving none.
    ASSERT_EQ (wav.frames.size(), static_cast<size_t> (rate / 4096));

    for (const auto& c : cases)
    {
        // Every format gets the same extension, ".audio", which names none of them.
        const auto read = analyse (writeWithLibsndfile (tone, c.format), ".audio");
        std::string problems;

        // Only the frames both runs have are compared; a difference in frame count is checked
        // separately below.
        for (size_t i = 0; i < std::min (read.frames.size(), wav.frames.size()); ++i)
        {
            const auto& reading = read.frames[i].reading;
            const auto cents = static_cast<double> (reading.cents);
            const auto expected = static_cast<double> (wav.frames[i].reading.cents);

            // A frame is a problem if its reading is invalid, is not note 69, or differs from the
            // WAV's reading by more than the tolerance.
            if (! reading.isValid || reading.midiNote != 69 || std::abs (cents - expected) > c.centsTolerance)
                problems += "frame " + std::to_string (i) + " reads " + std::to_string (reading.midiNote) + " " + std::to_string (cents)
                          + " cents, the WAV " + std::to_string (expected) + "\n";
        }

        EXPECT_EQ (read.outcome.kind, OfflineAnalyser::Outcome::Kind::finished) << c.name << ": " << read.outcome.message;
        EXPECT_EQ (read.frames.size(), wav.frames.size()) << c.name << ": frames";
        EXPECT_EQ (problems, "") << c.name;
    }
}

TEST (OfflineAnalyser, AFileThatEndsEarlyIsAnalysedToItsRealEndAndSaysSo)
{
    // 2.5 frames of real tone; the header promises 2.5 s.
    const auto tone = makeTone (10240);
    // 10240 samples is 2.5 frames of 4096. The honest header declares 10240 × 4 = 40960 bytes.
    const auto honest = analyse (makeWav (tone, static_cast<juce::uint32> (tone.size() * 4)), ".wav");
    // 480000 bytes / 4 = 120000 samples, which is 2.500 s at 48 kHz. The real 10240 samples last
    // 10240 / 48000 = 0.213 s.
    const auto lying = analyse (makeWav (tone, 480000), ".wav");

    EXPECT_EQ (honest.outcome.kind, OfflineAnalyser::Outcome::Kind::finished);
    ASSERT_EQ (lying.outcome.kind, OfflineAnalyser::Outcome::Kind::endedEarly);
    EXPECT_EQ (lying.outcome.message, "ends after 0.213 s, its header promised 2.500 s");

    ASSERT_EQ (lying.frames.size(), honest.frames.size());
    // Both runs yield 2 frames; the trailing half frame gives no reading.
    ASSERT_EQ (honest.frames.size(), 2u);

    for (size_t i = 0; i < honest.frames.size(); ++i)
    {
        // The readings must be exactly equal: a lying header may change the outcome but not what
        // is read.
        EXPECT_EQ (lying.frames[i].reading.frequencyHz, honest.frames[i].reading.frequencyHz) << "frame " << i;
        EXPECT_EQ (lying.frames[i].reading.confidence, honest.frames[i].reading.confidence) << "frame " << i;
    }
}

#ifdef OSTREL_ANALYSER_PATH
//==============================================================================
namespace
{
    struct ProgramRun
    {
        bool finished = false;
        // The process's exit code, meaningful only when finished is true.
        juce::uint32 status = 0;
        juce::String output;
    };

    // Its output fits in the pipe, so it can finish before anything is read.
    ProgramRun runAnalyser (const juce::File& file)
    {
        juce::ChildProcess analyser;
        ProgramRun run;

        if (! analyser.start (juce::StringArray { OSTREL_ANALYSER_PATH, file.getFullPathName() }))
            return run;

        // Waits at most 60 s. A run still going then counts as unfinished, and the process is
        // killed.
        run.finished = analyser.waitForProcessToFinish (60000);

        if (! run.finished)
            analyser.kill();

        run.output = analyser.readAllProcessOutput();
        run.status = analyser.getExitCode();
        return run;
    }
}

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

    // 9100 samples last 9100 / 48000 = 0.1896 s, which prints as 0.190. They make two whole frames
    // of 4096, with 908 samples left over.
    const auto tone = makeTone (9100);
    const Case cases[] = {
        { "WAV", makeWav (tone, 480000), ".wav", "ends after 0.190 s, its header promised 2.500 s" },
        { "RF64", makeRf64 (tone, juce::int64 (1) << 62), ".wav", "ends after 0.190 s, its header promised " },
        { "FLAC", makeFlac (tone, 96000), ".flac", "ends after 0.190 s, its header promised 2.000 s" },
    };

    for (const auto& c : cases)
    {
        const auto file = writeTemporaryFile (c.bytes, c.extension);
        const auto run = runAnalyser (file);
        file.deleteFile();

        ASSERT_TRUE (run.finished) << c.name << ": still running after a minute";
        EXPECT_EQ (run.status, 1u) << c.name << ": " << run.output;
        // The expected line is the file's path in single quotes, then the message. For RF64 only
        // the start of the message is checked.
        EXPECT_TRUE (run.output.contains ("'" + file.getFullPathName() + "' " + c.message)) << c.name << ": " << run.output;
        // Three lines of output: two frame readings and the message.
        EXPECT_EQ (juce::StringArray::fromLines (run.output.trim()).size(), 3) << c.name << ": two frames and the message\n"
                                                                               << run.output;
    }
}

// Damaged and hostile files, each refused or cut short with one line that names it, and never a
// crash or a hang. The seeds of the fuzz run are among them.
TEST (AnalyserCommandLine, NamesEveryBrokenFileAndWhatIsWrongWithIt)
{
    // Files from the fuzz corpus, loaded from the source tree by name.
    const auto seeds = juce::File (OSTREL_SOURCE_DIR).getChildFile ("tests/fuzz/audio-corpus");
    const auto seed = [seeds] (const char* name)
    {
        juce::MemoryBlock bytes;
        seeds.getChildFile (name).loadFileAsData (bytes);
        return bytes;
    };

    // Builds a PCM WAV with the given channel count and sample size and 64 zero bytes of data. Its
    // RIFF size, 36 + 64, is honest.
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

    const auto cutShort = [] (juce::MemoryBlock bytes)
    {
        // Keeps the first 60 percent of the bytes; for example, 10000 bytes become 6000.
        bytes.setSize (bytes.getSize() * 6 / 10);
        return bytes;
    };

    const unsigned char sixBitAiff[] = { 'F', 'O', 'R', 'M', 0, 0, 0, 0xae, 'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M', 0, 0, 0, 0x12,
                                         0, 1, 0, 7, 'S', 0, 0, 6, 0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0, 'R', 'S', 'N', 'D',
                                         0, 0x0e, 0xa6, 8, 0, 0, 0, 0, 0, 0, 0, 0, '!', '}', 0x0d, 0xa2 };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        int status;
        juce::String message; // after "'FILE' " or "cannot read 'FILE': "
    };

    const auto tone = makeA440 (rate);
    // The expected start of the refusal message: the name of the first readable format, cut at its
    // " (", followed by ", ". Only the beginning of the format list is checked.
    const auto unknownFormat = "not in a format this system's libsndfile reads (" + AudioFileSource::getReadableFormats()[0].upToFirstOccurrenceOf (" (", false, false) + ", ";

    const Case cases[] = {
        { "text", juce::MemoryBlock ("this is not audio\n", 18), 1, unknownFormat },
        // Found by fuzzing JUCE's reader, which it crashed: a second stream information block
        // says three channels, and the frame after it has one.
        { "FLAC whose frame has fewer channels than its stream", seed ("stream-info-again-with-three-channels.flac"), 1, "unknown error in flac decoder" },
        { "FLAC cut short", seed ("cut-short.flac"), 1, "ends after 0.000 s, its header promised 0.100 s" },
        { "FLAC promising 480000 samples", seed ("promises-480000-samples.flac"), 1, "ends after 0.100 s, its header promised 60.000 s" },
        { "WAV ending in half a frame", seed ("ends-in-half-a-frame.wav"), 1, "ends after 0.008 s, its header promised 1.250 s" },
        { "WAV promising 480000 bytes", seed ("promises-480000-bytes.wav"), 1, "ends after 0.008 s, its header promised 15.000 s" },
        { "WAV promising 0xFFFFFFFF bytes", seed ("promises-ffffffff-bytes.wav"), 1, "ends after 0.008 s, its header promised 268435.456 s" },
        { "RF64 promising 2^62 bytes", seed ("rf64-promises-2e62-bytes.wav"), 1, "ends after 0.008 s, its header promised 144115188075855.875 s" },
        { "AIFF promising 480000 frames", seed ("promises-480000-frames.aiff"), 1, "ends after 0.008 s, its header promised 60.000 s" },
        { "AIFF promising 0xFFFFFFFF frames", seed ("promises-ffffffff-frames.aiff"), 1, "ends after 0.008 s, its header promised 536870.912 s" },
        { "AIFF whose frame has no size", seed ("frame-size-zero.aiff"), 1, "file contains data in an unimplemented format" },
        { "AIFF of 64000 bits a sample", seed ("wide-sample-frame.aiff"), 1, "file contains data in an unimplemented format" },
        { "AIFF of 6 bits a sample", juce::MemoryBlock (sixBitAiff, sizeof (sixBitAiff)), 1, "file contains data in an unimplemented format" },
        { "WAV of 2000 channels", makeWavWithFrame (2000, 32), 1, "too many channels specified" },
        { "CAF cut short", cutShort (writeWithLibsndfile (tone, SF_FORMAT_CAF | SF_FORMAT_PCM_16)), 1, "supported file format but file is malformed" },
        { "MP3 cut short, whose length is only an estimate", cutShort (writeWithLibsndfile (tone, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III)), 0, "" },
        { "WAV of 64 channels", makeWavWithFrame (64, 32), 0, "" },
    };

    for (const auto& c : cases)
    {
        // Every case is written with a ".wav" extension, whatever its format.
        const auto file = writeTemporaryFile (c.bytes, ".wav");
        const auto run = runAnalyser (file);
        file.deleteFile();

        const auto path = "'" + file.getFullPathName() + "'";
        // The text after the program's name prefix, trimmed. It is empty when the program printed
        // no such line.
        const auto said = run.output.fromFirstOccurrenceOf ("ostrel-tuner-analyse: ", false, false).trim();
        // Messages that begin "ends after" follow the quoted path directly. All others follow
        // "cannot read PATH: ".
        const auto expected = c.message.startsWith ("ends after") ? path + " " + c.message : "cannot read " + path + ": " + c.message;

        ASSERT_TRUE (run.finished) << c.name << ": still running after a minute";
        EXPECT_EQ (run.status, static_cast<juce::uint32> (c.status)) << c.name << ": " << run.output;

        // Cases that exit with status 0 must print no message at all.
        if (c.status == 0)
            EXPECT_EQ (said, "") << c.name;
        else
            EXPECT_TRUE (said.startsWith (expected) && ! said.containsChar ('\n')) << c.name << ": " << said;
    }
}
#endif
