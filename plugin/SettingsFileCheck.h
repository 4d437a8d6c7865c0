#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    A look at the standalone app's settings file before the framework's wrapper reads it.

    The wrapper reads the file with the framework's XML reader, which a deeply nested file
    crashes, and it rewrites the file on close, which loses whatever it could not read. So a
    file that must not be read, or cannot be, is first moved aside under a new name, bytes
    untouched, and the app then starts as it would with no settings file. A settings folder
    that cannot be written is reported too, since nothing set now would be kept.
*/
namespace SettingsFileCheck
{
    /** How deep the settings may nest. The wrapper writes four levels (PROPERTIES, VALUE,
        DEVICESETUP, MIDIINPUT); the rest is headroom, far below what strains the reader.
    */
    constexpr int maximumDepth = 16;

    /** The largest settings file that is read: the wrapper writes a few KB. */
    constexpr juce::int64 maximumBytes = 1 << 20;

    /** The most values the settings may hold. The wrapper writes about six, and reads each one
        with a search through all those before it: 30,000 in a 1 MB file take 20 s to start.
    */
    constexpr int maximumValues = 1000;

    /** The options the framework's stock standalone app gives its settings file. */
    juce::PropertiesFile::Options makeOptions (const juce::String& applicationName);

    /** Why the wrapper must not read this existing settings file, or cannot: an empty string
        when it can. What the path names is looked at before it is opened, so anything but a
        regular file (a FIFO, a device), or a file larger than maximumBytes, is never read.
    */
    juce::String findProblem (const juce::File& settingsFile);

    struct Outcome
    {
        /** What the user must be told, once; empty when all is well. */
        juce::String message;

        /** Where a file that could not be used was moved to. */
        juce::File keptAs;

        /** False only when such a file could not be moved aside: starting would risk it. */
        bool mayStart = true;
    };

    /** Checks the settings file and its folder, moving the file aside if it must not be read;
        now names the file kept aside. A folder where the file should be is never moved: it is
        reported as settings that cannot be saved.
    */
    Outcome check (const juce::File& settingsFile, juce::Time now);
}
