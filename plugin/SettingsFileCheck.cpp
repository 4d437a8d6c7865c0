#include "plugin/SettingsFileCheck.h"
#include "plugin/StateBlob.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // The framework's binary settings format, which its reader takes without the XML reader.
    bool isBinarySettings (const juce::MemoryBlock& bytes)
    {
        if (bytes.getSize() < 4)
            return false;

        const auto magic = juce::ByteOrder::littleEndianInt (bytes.getData());
        return magic == juce::ByteOrder::makeInt ('P', 'R', 'O', 'P') || magic == juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');
    }

    bool startsWithUtf16Mark (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const unsigned char*> (bytes.getData());
        return bytes.getSize() >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff));
    }

    /** The values' start tags, counted in the text before any reader sees it. "<VALUE" inside a
        comment counts too: only a hand-made file has one, and it is kept aside all the same.
    */
    int countValueTags (const char* text, size_t size)
    {
        constexpr std::string_view valueTag = "<VALUE";
        const std::string_view all (text, size);
        int count = 0;

        for (auto at = all.find (valueTag); at != std::string_view::npos; at = all.find (valueTag, at + 1))
            ++count;

        return count;
    }

    juce::String describeNotRegular (mode_t mode)
    {
        // clang-format off
        const auto* kind = S_ISFIFO (mode) ? "a FIFO"
                         : S_ISCHR (mode)  ? "a character device"
                         : S_ISBLK (mode)  ? "a block device"
                         : S_ISSOCK (mode) ? "a socket"
                                           : "something other than a file";
        // clang-format on
        return "it is " + juce::String (kind) + ", not a regular file";
    }

    // Plain access(): the framework's own test answers yes to root whatever the modes say.
    bool canWrite (const juce::File& folder)
    {
        auto existing = folder;

        // The framework creates a missing folder on saving, in the nearest one that exists.
        while (! existing.exists() && existing.getParentDirectory() != existing)
            existing = existing.getParentDirectory();

        return existing.isDirectory() && access (existing.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
    }
}

//==============================================================================
juce::PropertiesFile::Options SettingsFileCheck::makeOptions (const juce::String& applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
#endif
    return options;
}

juce::String SettingsFileCheck::findProblem (const juce::File& settingsFile)
{
    // Opening a FIFO blocks, and a device such as /dev/zero never ends, so neither is opened.
    struct stat info {};

    if (::stat (settingsFile.getFullPathName().toRawUTF8(), &info) != 0)
        return "it cannot be looked at (" + juce::String (std::strerror (errno)) + ")";

    if (! S_ISREG (info.st_mode))
        return describeNotRegular (info.st_mode);

    if (info.st_size > maximumBytes)
        return "it is larger than " + juce::String (maximumBytes / (1024 * 1024)) + " MiB, far more than the app writes";

    juce::FileInputStream in (settingsFile);

    if (in.failedToOpen())
        return "it cannot be read (" + in.getStatus().getErrorMessage() + ")";

    juce::MemoryBlock bytes;

    if (static_cast<juce::int64> (in.readIntoMemoryBlock (bytes)) != in.getTotalLength())
        return "it cannot be read to its end";

    if (startsWithUtf16Mark (bytes))
        return "it is written in UTF-16, which the app never writes";

    // The framework's reader inflates a compressed one without limit: 1 MB of it takes gigabytes.
    if (isBinarySettings (bytes))
        return "it is in the framework's binary format, which the app never writes";

    const auto* text = static_cast<const char*> (bytes.getData());
    const auto hasByteOrderMark = bytes.getSize() >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0;
    const auto skipped = hasByteOrderMark ? 3u : 0u;

    if (const auto problem = StateBlob::findXmlProblem (text + skipped, bytes.getSize() - skipped, maximumDepth);
        problem.isNotEmpty())
        return problem.replace ("its XML", "it");

    const auto valueTags = countValueTags (text, bytes.getSize());

    if (valueTags > maximumValues)
        return "it holds " + juce::String (valueTags) + " values, far more than the app writes";

    auto options = makeOptions ({});
    options.doNotSave = true;
    juce::PropertiesFile settings (settingsFile, options);

    if (! settings.isValidFile())
        return "it is not a complete settings file";

    // The wrapper reads values that hold XML with the same reader, and saving parses every value.
    const auto& values = settings.getAllProperties();

    for (int i = 0; i < values.size(); ++i)
    {
        const auto& key = values.getAllKeys()[i];
        const auto& value = values.getAllValues()[i];

        // The plug-in's state, which the wrapper decodes from the framework's Base64 form.
        if (key == "filterState")
        {
            if (const auto problem = StateBlob::findBase64Problem (value); problem.isNotEmpty())
                return "its value \"" + key + "\" is unusable: " + problem;

            continue;
        }

        if (! value.trimStart().startsWithChar ('<'))
            continue;

        const auto problem = StateBlob::findXmlProblem (value.toRawUTF8(), value.getNumBytesAsUTF8(), maximumDepth);

        if (problem.isNotEmpty())
            return "its value \"" + key + "\" is unusable: " + problem.replace ("its XML", "it");
    }

    return {};
}

SettingsFileCheck::Outcome SettingsFileCheck::check (const juce::File& settingsFile, juce::Time now)
{
    Outcome outcome;
    const auto path = settingsFile.getFullPathName();
    const auto folder = settingsFile.getParentDirectory();
    struct stat info {};
    const auto exists = ::stat (path.toRawUTF8(), &info) == 0;
    const auto isFolder = exists && S_ISDIR (info.st_mode);

    if (exists && ! isFolder)
    {
        const auto problem = findProblem (settingsFile);

        if (problem.isNotEmpty())
        {
            const auto asideName = settingsFile.getFileName() + ".unreadable-" + now.formatted ("%Y-%m-%d-%H%M%S");
            const auto aside = folder.getChildFile (asideName).getNonexistentSibling (false);

            // A rename keeps every byte, even of a file nobody may read, and a link or a FIFO
            // stays what it is; the framework's move would fall back to copying, which opens it.
            if (std::rename (path.toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
            {
                outcome.keptAs = aside;
                outcome.message << "Ostrel Tuner could not use its settings file " << path << ": " << problem
                                << ". The file is kept, unchanged, as " << aside.getFullPathName()
                                << ", and the app starts with default settings.";
            }
            else
            {
                outcome.mayStart = false;
                outcome.message << "Ostrel Tuner could not use its settings file " << path << ": " << problem
                                << ", and could not move it aside. The app does not start, so as not to overwrite "
                                << "it: move or mend the file, then start the app again.";
                return outcome;
            }
        }
    }

    const auto cannotSave = isFolder          ? path + " is a folder, not a file"
                          : canWrite (folder) ? juce::String()
                                              : "the folder " + folder.getFullPathName() + " cannot be written";

    if (cannotSave.isNotEmpty())
    {
        outcome.message << (outcome.message.isEmpty() ? "" : "\n\n") << "Ostrel Tuner cannot save its settings: " << cannotSave
                        << ". Changes made now are lost when the app closes.";
    }

    return outcome;
}
