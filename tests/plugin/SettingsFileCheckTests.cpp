/*
 * Tests that the settings-file check leaves a usable file in place, and that it renames anything
 * it cannot use beside the original under a time-stamped name. The unusable cases include broken
 * or hostile XML, a FIFO, a link to a device, an oversized file and binary data, and in each the
 * app is still allowed to start. Each case gets its own temporary SettingsFolder and puts its
 * bytes or special file at the settings path. It then runs SettingsFileCheck::check with the fixed
 * time when and compares the folder listing, the kept path and the message with what is expected.
 * A check that could block on a special file runs on a worker thread under a time limit, so a hang
 * ends the run instead of stalling it.
 */
#include "helpers/StateTestHelpers.h"
#include "plugin/SettingsFileCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <sys/stat.h>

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
                                     "  <VALUE name=\"filterState\" val=\""
                                     "175.VMjLgXJ....O+fWarAhckI2bo8la8HRLt.iHfTlai8FYo41Y8HRUTYTK3HxO"
                                     "9.BOOMEURUDSeQUUNUjTeMEUAQUQfL2XnUVagYUYxMWZu4VOhDiH9vCTAIUPMARZ"
                                     "j0iHsUGckIBH1EFa0UVOh.iKvHxK9vCTAIUPMARZj0iHxUlYkIWYtMVYAIBH1EFa"
                                     "0UVOhPCMv3BLh7hO77xSSQkTEwzWTUkSEI0WSQUPTUjO..\"/>\n"
                                     "</PROPERTIES>\n";

    /** A settings folder of its own for each case. */
    struct SettingsFolder
    {
        // The folder path is only named by the member initialiser; the directory itself is made
        // here, so each case starts in an empty folder of its own.
        SettingsFolder()
        {
            folder.createDirectory();
        }

        // Removes the folder and everything the check left in it, kept-aside files included, so no
        // case sees another's leftovers.
        ~SettingsFolder()
        {
            folder.deleteRecursively();
        }

        // Puts exactly the given bytes at the settings path and returns that path. An empty string
        // still leaves an existing file of zero length, which the "empty" case needs.
        juce::File write (const std::string& bytes) const
        {
            // replaceWithData would delete the file for no bytes.
            if (bytes.empty())
                file.create();
            else
                file.replaceWithData (bytes.data(), bytes.size());

            return file;
        }

        // Lists only the entries found directly in the folder, sorted with case counted
        // (sort(false) does not ignore case), so whole listings compare equal with EXPECT_EQ
        // whatever order the directory returns.
        juce::StringArray listFolder() const
        {
            juce::StringArray names;

            for (const auto& entry : folder.findChildFiles (juce::File::findFiles, false))
                names.add (entry.getFileName());

            names.sort (false);
            return names;
        }

        // Each instance gets a different temporary path, so fixtures never share a folder.
        const juce::File folder = juce::File::createTempFile ("settings-check");
        // The path every check is handed; keptName is this file name plus a suffix.
        const juce::File file = folder.getChildFile ("Ostrel Tuner.settings");
    };

    // A fixed time passed to every check, so the kept-aside name is predictable. juce::Time counts
    // months from zero, so the month in keptName reads one higher than the argument here.
    const juce::Time when (2026, 11, 16, 19, 30, 5, 0, false);
    // The one name a kept-aside file is expected to get at that time;
    // NeverOverwritesAnEarlierKeptFile expects a second check at the same time to choose another.
    const juce::String keptName = "Ostrel Tuner.settings.unreadable-2026-12-16-193005";

    /** The check, where a hang fails the test at once instead of stalling the suite. A check
        blocked on a FIFO or reading a device for ever cannot be stopped, so the process ends.
    */
    SettingsFileCheck::Outcome checkWithinSeconds (const juce::File& file, int seconds = 10)
    {
        // The lambda captures file by value, so the worker thread never refers to the caller's
        // object; std::launch::async puts the check on a thread of its own.
        auto pending = std::async (std::launch::async, [file]
                                   { return SettingsFileCheck::check (file, when); });

        // Anything other than ready once the wait is over counts as a hang.
        if (pending.wait_for (std::chrono::seconds (seconds)) != std::future_status::ready)
        {
            std::fprintf (stderr, "FAILED: the check of %s did not return within %d s\n", file.getFullPathName().toRawUTF8(), seconds);
            // _Exit ends the process without running destructors; otherwise the future's
            // destructor would wait on the stuck thread for ever.
            std::_Exit (1);
        }

        // get also rethrows anything the check threw, which fails the test as an exception.
        return pending.get();
    }

    /** The file is kept aside under its new name, and the app starts from defaults, saying why. */
    void expectKeptAside (const SettingsFolder& settings, const SettingsFileCheck::Outcome& outcome,
                          const juce::StringArray& words, const std::string& name)
    {
        // Every unusable file must still let the app start.
        EXPECT_TRUE (outcome.mayStart) << name;
        EXPECT_FALSE (settings.file.exists()) << name << ": the app must start as with no settings file";
        // The folder must then hold exactly one entry, the kept one, so nothing was copied or left
        // behind.
        EXPECT_EQ (settings.listFolder(), juce::StringArray (keptName)) << name;
        EXPECT_EQ (outcome.keptAs, settings.folder.getChildFile (keptName)) << name;
        // The message must give the kept file's full path so the user can find it.
        EXPECT_TRUE (outcome.message.contains (outcome.keptAs.getFullPathName())) << name << ": " << outcome.message;

        // Each given phrase must also appear in the message. An empty list checks only the path.
        for (const auto& word : words)
            EXPECT_TRUE (outcome.message.contains (word)) << name << ": " << outcome.message;
    }
}

//==============================================================================
TEST (SettingsFileCheck, LeavesAUsableFileAlone)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // Usable input includes a leading UTF-8 byte order mark and a root that holds no values at
    // all.
    const Case cases[] = {
        { "what the wrapper writes", goodSettings },
        { "with a byte order mark", "\xef\xbb\xbf" + goodSettings },
        { "an empty set of settings", "<PROPERTIES/>" },
    };

    // A usable file must produce no message, keep the start allowed, and stay the only file, under
    // its own name.
    for (const auto& c : cases)
    {
        SettingsFolder settings;
        settings.write (c.bytes);

        const auto outcome = SettingsFileCheck::check (settings.file, when);

        EXPECT_EQ (outcome.message, juce::String()) << c.name;
        EXPECT_TRUE (outcome.mayStart) << c.name;
        EXPECT_EQ (settings.listFolder(), juce::StringArray ("Ostrel Tuner.settings")) << c.name;
    }

    // With no file at all, the check must neither complain nor create one.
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
    // The cases cover depth, truncation (before the first closing VALUE, or inside a tag), zero
    // bytes, a foreign root, UTF-16, nesting hidden in an escaped value, a DOCTYPE, too many
    // values and the compressed binary format. The reason must state the count it found, as in
    // "holds 1001 values".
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
        { "1,001 values", "<PROPERTIES>" + repeat ("<VALUE name=\"k\" val=\"1\"/>", 1001) + "</PROPERTIES>", "holds 1001 values" },
        { "the framework's compressed binary format", std::string ("CPRP\x78\x9c", 6), "binary format" },
    };

    for (const auto& c : cases)
    {
        SettingsFolder settings;
        settings.write (c.bytes);

        const auto outcome = SettingsFileCheck::check (settings.file, when);
        expectKeptAside (settings, outcome, { c.words }, c.name);

        // The kept file must hold the original bytes unchanged, the empty and binary cases
        // included.
        juce::MemoryBlock kept;
        outcome.keptAs.loadFileAsData (kept);
        EXPECT_EQ (kept, juce::MemoryBlock (c.bytes.data(), c.bytes.size())) << c.name << ": bytes must be kept as they were";
    }
}

TEST (SettingsFileCheck, KeepsAsideAStateItsWrapperMustNotDecode)
{
    // Each hostile text becomes the filterState value of an otherwise minimal file. The reason
    // must name that value as well as the words the helper gives for the case.
    for (const auto& c : hostileBase64States())
    {
        SettingsFolder settings;
        settings.write ("<PROPERTIES><VALUE name=\"filterState\" val=\"" + c.text + "\"/></PROPERTIES>");

        expectKeptAside (settings, SettingsFileCheck::check (settings.file, when),
                         { "its value \"filterState\" is unusable", c.words }, c.name);
    }
}

TEST (SettingsFileCheck, LooksAtWhatThePathNamesBeforeOpeningIt)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* words;
    };
    // Each case makes a different kind of entry at the settings path; the first two could block a
    // reader that simply opened them.
    const Case cases[] = {
        { "a FIFO, which blocks whoever opens it",
          [] (const juce::File& file)
          { ASSERT_EQ (mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0); },
          "it is a FIFO, not a regular file" },
        { "a link to /dev/zero, which never ends",
          [] (const juce::File& file)
          { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (file, false)); },
          "it is a character device, not a regular file" },
        { "good settings padded past 1 MiB",
          [] (const juce::File& file)
          {
              // 1 << 20 newlines is 1,048,576 bytes of padding. The XML stays well formed, so size
              // alone is the reason it is refused.
              const auto padded = goodSettings.substr (0, goodSettings.find ("</PROPERTIES>")) + std::string (1 << 20, '\n') + "</PROPERTIES>\n";
              ASSERT_TRUE (file.replaceWithData (padded.data(), padded.size()));
          },
          "it is larger than 1 MiB" },
    };

    for (const auto& c : cases)
    {
        SettingsFolder settings;
        c.make (settings.file);
        // lstat records the entry itself, not what a link points to, so the mode compared after
        // the check shows that the link or FIFO was renamed rather than opened and copied.
        struct stat made {};
        ASSERT_EQ (lstat (settings.file.getFullPathName().toRawUTF8(), &made), 0) << c.name;

        // Run under the time limit because opening the FIFO or reading /dev/zero could block for
        // ever.
        const auto outcome = checkWithinSeconds (settings.file);
        expectKeptAside (settings, outcome, { c.words }, c.name);

        // What was there is kept as it was: a link stays a link, a FIFO a FIFO.
        struct stat kept {};
        EXPECT_EQ (lstat (outcome.keptAs.getFullPathName().toRawUTF8(), &kept), 0) << c.name;
        // Equal st_mode means the kept entry has the same file type and permission bits as the one
        // that was made.
        EXPECT_EQ (kept.st_mode, made.st_mode) << c.name;
    }
}

TEST (SettingsFileCheck, AFolderInTheFilesPlaceIsReportedAndLeftAlone)
{
    SettingsFolder settings;
    // create also makes the missing parent, so the settings path becomes a folder with a file
    // inside.
    ASSERT_TRUE (settings.file.getChildFile ("inside").create());

    const auto outcome = checkWithinSeconds (settings.file);

    EXPECT_TRUE (outcome.mayStart);
    // A folder is reported but not moved aside, so there is no kept path.
    EXPECT_EQ (outcome.keptAs, juce::File());
    EXPECT_TRUE (outcome.message.contains ("cannot save its settings") && outcome.message.contains ("is a folder"))
        << outcome.message;
    // The folder's contents must survive the check.
    EXPECT_TRUE (settings.file.getChildFile ("inside").existsAsFile());
}

TEST (SettingsFileCheck, NeverOverwritesAnEarlierKeptFile)
{
    SettingsFolder settings;
    settings.write ("first");
    // Both checks use the same time, so the second must choose a different kept name instead of
    // replacing the first.
    const auto first = SettingsFileCheck::check (settings.file, when);
    settings.write ("second");
    const auto second = SettingsFileCheck::check (settings.file, when);

    ASSERT_NE (first.keptAs, second.keptAs);
    EXPECT_EQ (first.keptAs.loadFileAsString(), "first");
    EXPECT_EQ (second.keptAs.loadFileAsString(), "second");
}

TEST (SettingsFileCheck, TheFileIsWhereTheStockAppKeepsIt)
{
    // The options from makeOptions must resolve to a .settings file named after the app under
    // ~/.config.
    EXPECT_EQ (SettingsFileCheck::makeOptions ("Ostrel Tuner").getDefaultFile(),
               juce::File ("~/.config/Ostrel Tuner.settings"));
}
