#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <memory>

//==============================================================================
/**
    An audio file read through libsndfile, in any format the system's libsndfile reads, with the
    length its header promises where the format states one.
*/
class AudioFileSource final
{
public:
    /** Opens a file, or returns nullptr having put in error why it cannot be read. */
    static std::unique_ptr<AudioFileSource> open (const juce::File& file, juce::String& error);

    double getSampleRate() const noexcept { return static_cast<double> (info.samplerate); }
    int getNumChannels() const noexcept { return info.channels; }

    /** The frames the header promises, or -1 where the format's length is only measured or
        estimated (Ogg, MP3) or the header states none.
    */
    juce::int64 getPromisedLength() const noexcept { return promisedLength; }

    /** Goes back to the first frame, returning false if it cannot. */
    bool rewind();

    /** Reads up to numFrames frames, interleaved, from where the last read ended. Returns how
        many it read, which is fewer only at the end of the audio or when decoding failed.
    */
    int read (float* interleaved, int numFrames);

    /** Why decoding failed, in libsndfile's words, or an empty string. */
    juce::String getError() const;

    /** The formats that the system's libsndfile reads, named as it names them. */
    static juce::StringArray getReadableFormats();

private:
    AudioFileSource() = default;

    std::unique_ptr<SNDFILE, decltype (&sf_close)> file { nullptr, sf_close };
    SF_INFO info {};
    juce::int64 promisedLength = -1;
    bool hasRead = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioFileSource)
};
