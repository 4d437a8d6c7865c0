#include "helpers/StateTestHelpers.h"
#include "plugin/SettingsFileCheck.h"

#include <gtest/gtest.h>

using namespace OstrelTestHelpers;

namespace
{
    // What the framework's wrapper writes, in the layout it writes it.
    const std::string goodSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                     "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
                                     "  <VALUE name=\"audioSetup\">\n"
                                     "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\">\n"
                                     "      <MIDIINPUT name=\"x\" identifier=\"&lt;y&gt;\"/>\n"
                                     "    </DEVICESETUP>\n"
                                     "  </VALUE>\n"
                                     "  <VALUE name=\"filterState\" val=\"VC2!...\"/>\n"
                                     "</PROPERTIES>\n";

    /** A settings folder of its own for each case. */
    struct SettingsFolder
    {
        SettingsFolder()
        {
            folder.createDirectory();
        }

        ~SettingsFolder()
        {
            folder.deleteRecursively();
        }

        juce::File write (const std::string& bytes) const
        {
            // replaceWithData would delete the file for no bytes.
            if (bytes.empty())
                file.create();
            else
                file.replaceWithData (bytes.data(), bytes.size());

            return file;
        }

        juce::StringArray listFolder() const
        {
            juce::StringArray names;

            for (const auto& entry : folder.findChildFiles (juce::File::findFiles, false))
                names.add (entry.getFileName());

            names.sort (false);
            return names;
        }

        const juce::File folder = juce::File::createTempFile ("settings-check");
        const juce::File file = folder.getChildFile ("Ostrel Tuner.settings");
    };

    const juce::Time when (2026, 11, 16, 19, 30, 5, 0, false);
}

//==============================================================================
TEST (SettingsFileCheck, LeavesAUsableFileAlone)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        { "what the wrapper writes", goodSettings },
        { "with a byte order mark", "\xef\xbb\xbf" + goodSettings },
        { "an empty set of settings", "<PROPERTIES/>" },
    };

    for (const auto& c : cases)
    {
        SettingsFolder settings;
        settings.write (c.bytes);

        const auto outcome = SettingsFileCheck::check (settings.file, when);

        EXPECT_EQ (outcome.message, juce::String()) << c.name;
        EXPECT_TRUE (outcome.mayStart) << c.name;
        EXPECT_EQ (settings.listFolder(), juce::StringArray ("Ostrel Tuner.settings")) << c.name;
    }

    SettingsFolder none;
    const auto outcome = SettingsFileCheck::check (none.file, when);
    EXPECT_EQ (outcome.message, juce::String()) << "no file yet: a first start";
    EXPECT_FALSE (none.file.exists());
}

TEST (SettingsFileCheck, KeepsAFileItCannotUseBesideAndStartsAfresh)
{
    // The fixtures are made here; "words" is what the message must say about each.
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* words;
    };
    const Case cases[] = {
        { "200,000 nested elements", "<PROPERTIES>" + repeat ("<a>", 200000), "nested more than 16 levels" },
        { "cut short", goodSettings.substr (0, goodSettings.find ("</VALUE>")), "not a complete settings file" },
        { "cut inside a tag", goodSettings.substr (0, goodSettings.find ("audioOutputDeviceName")), "a tag that never ends" },
        { "empty", "", "not a complete settings file" },
        { "another program's XML", "<OTHER/>", "not a complete settings file" },
        { "UTF-16", "\xff\xfe<\0P\0", "UTF-16" },
        { "a value holding deeply nested XML in its text",
          "<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + repeat ("&lt;a&gt;", 100000) + "\"/></PROPERTIES>",
          "value \"audioSetup\" is unusable: it is nested more than 16 levels" },
        { "a document type", "<!DOCTYPE p [<!ENTITY e \"<a>\">]><PROPERTIES>&e;</PROPERTIES>", "declaration" },
    };

    for (const auto& c : cases)
    {
        SettingsFolder settings;
        settings.write (c.bytes);

        const auto outcome = SettingsFileCheck::check (settings.file, when);
        const auto keptName = "Ostrel Tuner.settings.unreadable-2026-12-16-193005";

        EXPECT_TRUE (outcome.mayStart) << c.name;
        EXPECT_FALSE (settings.file.exists()) << c.name << ": the app must start as with no settings file";
        EXPECT_EQ (settings.listFolder(), juce::StringArray (keptName)) << c.name;
        EXPECT_EQ (outcome.keptAs, settings.folder.getChildFile (keptName)) << c.name;

        juce::MemoryBlock kept;
        outcome.keptAs.loadFileAsData (kept);
        EXPECT_EQ (kept, juce::MemoryBlock (c.bytes.data(), c.bytes.size())) << c.name << ": bytes must be kept as they were";

        EXPECT_TRUE (outcome.message.contains (c.words)) << c.name << ": " << outcome.message;
        EXPECT_TRUE (outcome.message.contains (outcome.keptAs.getFullPathName())) << c.name << ": " << outcome.message;
    }
}

TEST (SettingsFileCheck, NeverOverwritesAnEarlierKeptFile)
{
    SettingsFolder settings;
    settings.write ("first");
    const auto first = SettingsFileCheck::check (settings.file, when);
    settings.write ("second");
    const auto second = SettingsFileCheck::check (settings.file, when);

    ASSERT_NE (first.keptAs, second.keptAs);
    EXPECT_EQ (first.keptAs.loadFileAsString(), "first");
    EXPECT_EQ (second.keptAs.loadFileAsString(), "second");
}

TEST (SettingsFileCheck, TheFileIsWhereTheStockAppKeepsIt)
{
    EXPECT_EQ (SettingsFileCheck::makeOptions ("Ostrel Tuner").getDefaultFile(),
               juce::File ("~/.config/Ostrel Tuner.settings"));
}
