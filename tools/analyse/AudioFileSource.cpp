#include "tools/analyse/AudioFileSource.h"
#include "tools/common/ToolFiles.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace
{
    // libsndfile's sentences, made to read as the end of ours.
    juce::String inOurWords (const char* message)
    {
        auto text = juce::String (message).trim();
        text = text.startsWith ("Error : ") ? text.substring (8) : text;
        text = text.endsWithChar ('.') ? text.dropLastCharacters (1) : text;
        return text.substring (0, 1).toLowerCase() + text.substring (1);
    }

    /** The first chunk of an ID as libsndfile found it: its size as the header states it, and
        its first bytes.
    */
    struct Chunk
    {
        bool found = false;
        juce::uint64 size = 0;
        std::array<juce::uint8, 16> start {};
    };

    Chunk findChunk (SNDFILE* file, const char* id)
    {
        SF_CHUNK_INFO info {};
        std::strncpy (info.id, id, sizeof (info.id) - 1);
        info.id_size = static_cast<unsigned> (std::strlen (id));

        Chunk chunk;
        auto* iterator = sf_get_chunk_iterator (file, &info);

        if (iterator == nullptr || sf_get_chunk_size (iterator, &info) != SF_ERR_NO_ERROR)
            return chunk;

        chunk.size = info.datalen;
        info.datalen = static_cast<unsigned> (std::min (chunk.size, static_cast<juce::uint64> (chunk.start.size())));
        info.data = chunk.start.data();
        chunk.found = sf_get_chunk_data (iterator, &info) == SF_ERR_NO_ERROR;
        return chunk;
    }

    // 0 for the encodings whose data size says nothing simple about the number of frames.
    int getBytesPerSample (int format)
    {
        switch (format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
            case SF_FORMAT_ULAW:
            case SF_FORMAT_ALAW: return 1;
            case SF_FORMAT_PCM_16: return 2;
            case SF_FORMAT_PCM_24: return 3;
            case SF_FORMAT_PCM_32:
            case SF_FORMAT_FLOAT: return 4;
            case SF_FORMAT_DOUBLE: return 8;
            default: return 0;
        }
    }

    // libsndfile trims a WAV's, RF64's or AIFF's length to the audio really in the file, so the
    // length its header states is read from the chunk that states it. FLAC's stream information
    // is taken as it is. Ogg's length is measured and MP3's estimated: they promise nothing.
    juce::int64 findPromisedLength (SNDFILE* file, const SF_INFO& info)
    {
        const auto bytesPerFrame = static_cast<juce::uint64> (getBytesPerSample (info.format)) * static_cast<juce::uint64> (info.channels);
        const auto framesIn = [bytesPerFrame] (juce::uint64 bytes)
        {
            return bytesPerFrame == 0 ? -1 : static_cast<juce::int64> (std::min (bytes / bytesPerFrame, static_cast<juce::uint64> (SF_COUNT_MAX)));
        };

        switch (info.format & SF_FORMAT_TYPEMASK)
        {
            case SF_FORMAT_WAV:
            case SF_FORMAT_WAVEX:
            {
                const auto data = findChunk (file, "data");
                return data.found ? framesIn (data.size) : -1;
            }

            case SF_FORMAT_RF64:
            {
                // After the RIFF size, 64 bits each, little-endian.
                const auto ds64 = findChunk (file, "ds64");
                return ds64.found && ds64.size >= 16 ? framesIn (juce::ByteOrder::littleEndianInt64 (ds64.start.data() + 8)) : -1;
            }

            case SF_FORMAT_AIFF:
            {
                // After the number of channels, 32 bits big-endian.
                const auto comm = findChunk (file, "COMM");
                return comm.found && comm.size >= 6 ? static_cast<juce::int64> (juce::ByteOrder::bigEndianInt (comm.start.data() + 2)) : -1;
            }

            case SF_FORMAT_FLAC:
                return info.frames < SF_COUNT_MAX ? info.frames : -1;

            default:
                return -1;
        }
    }
}

//==============================================================================
std::unique_ptr<AudioFileSource> AudioFileSource::open (const juce::File& fileToOpen, juce::String& error)
{
    // A failed open leaves its error in a variable of libsndfile's shared by every thread.
    static std::mutex openingLock;
    const std::lock_guard<std::mutex> lock (openingLock);

    // Opened without ever blocking, whatever the path names; libsndfile then owns the descriptor.
    const auto input = ToolFiles::openInput (fileToOpen.getFullPathName());

    if (input.problem.isNotEmpty())
    {
        error = input.problem;
        return nullptr;
    }

    std::unique_ptr<AudioFileSource> source (new AudioFileSource());
    source->file.reset (sf_open_fd (input.descriptor, SFM_READ, &source->info, SF_TRUE));

    if (source->file == nullptr)
    {
        if (sf_error (nullptr) != SF_ERR_UNRECOGNISED_FORMAT)
        {
            error = inOurWords (sf_strerror (nullptr));
            return nullptr;
        }

        juce::StringArray shortNames;

        for (const auto& name : getReadableFormats())
            shortNames.addIfNotAlreadyThere (name.upToFirstOccurrenceOf (" (", false, false));

        error = "not in a format this system's libsndfile reads (" + shortNames.joinIntoString (", ") + ")";
        return nullptr;
    }

    if (source->info.samplerate <= 0 || source->info.channels < 1)
    {
        error = "it has no audio channels or no sample rate";
        return nullptr;
    }

    source->promisedLength = findPromisedLength (source->file.get(), source->info);
    return source;
}

bool AudioFileSource::rewind()
{
    // A file too broken to seek in can still be read once from its start.
    hasRead = hasRead && sf_seek (file.get(), 0, SEEK_SET) != 0;
    return ! hasRead;
}

int AudioFileSource::read (float* interleaved, int numFrames)
{
    hasRead = true;
    return static_cast<int> (sf_readf_float (file.get(), interleaved, numFrames));
}

juce::String AudioFileSource::getError() const
{
    return sf_error (file.get()) == SF_ERR_NO_ERROR ? juce::String() : inOurWords (sf_strerror (file.get()));
}

juce::StringArray AudioFileSource::getReadableFormats()
{
    auto count = 0;
    sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof (count));

    juce::StringArray names;

    for (int i = 0; i < count; ++i)
    {
        SF_FORMAT_INFO format { i, nullptr, nullptr };

        // Headerless audio is read only when told its layout, which a file name cannot do.
        if (sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &format, sizeof (format)) == 0 && format.format != SF_FORMAT_RAW)
            names.add (format.name);
    }

    return names;
}
