#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

//==============================================================================
/**
    An audio file opened for analysis, which tells the samples really in it from the ones its
    header only promises.

    A header can promise more audio than the file holds, and JUCE's readers then make up
    silence for the rest. Where a format keeps its samples at fixed places in the file (WAV,
    RF64, AIFF), the real length is worked out when the file is opened. Where a decoder reads a
    stream (FLAC), its input is watched: once the decoder asks for bytes past the end of the
    file, the samples it has not yet delivered are made up, and decoding that stretch again one
    sample at a time finds the first of them.
*/
class AudioFileSource final
{
public:
    /** Opens a file, or returns nullptr when none of JUCE's basic formats reads it. */
    static std::unique_ptr<AudioFileSource> open (const juce::File& file);

    ~AudioFileSource();

    /** The reader, for the file's sample rate, channels and the length its header promises. */
    const juce::AudioFormatReader& getReader() const noexcept { return *reader; }

    /** Reads like juce::AudioFormatReader::read and returns how many of the samples read are
        really in the file: those after them are not, and neither is anything later.
    */
    int read (float* const* destChannels, int numDestChannels, juce::int64 startSample, int numSamples);

    /** True once a read has found the file ending before its header's length. */
    bool hasEndedEarly() const noexcept { return realLength >= 0 && realLength < reader->lengthInSamples; }

    /** The number of samples really in the file, or -1 while no read has found the end. */
    juce::int64 getRealLength() const noexcept { return realLength; }

private:
    class DrainWatch;

    explicit AudioFileSource (const juce::File&);

    std::unique_ptr<juce::AudioFormatReader> createWatchedReader (DrainWatch*& newWatch);
    int countSamplesBeforeTheDrain (juce::int64 startSample, int numSamples, int numDestChannels);

    juce::File file;
    juce::AudioFormatManager formats;
    juce::AudioFormat* format = nullptr; // owned by formats
    DrainWatch* watch = nullptr; // owned by the reader
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::int64 realLength = -1;
    bool watchesForDrain = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileSource)
};
