/*
 * Tests ToolFiles on real files in a fresh temporary folder. For each kind of thing that may
 * already sit at a path, it checks what findOutputProblem says about it and what writeOutput does
 * to it. The checks cover regular files, folders, FIFOs, device nodes, symbolic links, descriptors
 * opened by the process and standard output. It also tests readInput's size limit and its refusal
 * of non-regular inputs. Every case inspects the disk afterwards with lstat, so a path that was
 * replaced rather than written through shows as a changed kind or inode.
 */
#include "tools/common/ToolFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

//==============================================================================
/*  What the tools may read and write: each case makes one kind of thing at a path, and checks
    what is on disk afterwards as well as what was said.
*/
namespace
{
    using ToolFiles::Devices;

    // Gives each test its own empty folder and removes it with everything in it afterwards, so the
    // cases cannot see each other's files.
    class ToolFilesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // createTempFile only picks an unused name. The folder is created on the next line,
            // and the test stops if that fails.
            folder = juce::File::createTempFile ("tool-files");
            ASSERT_TRUE (folder.createDirectory().wasOk());
        }

        void TearDown() override { folder.deleteRecursively(); }

        juce::String pathOf (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

        // lstat does not follow links, so a symbolic link is reported as a link rather than as its
        // target. A failed call is reported but still returns the zeroed struct.
        static struct stat look (const juce::String& path)
        {
            struct stat info {};
            EXPECT_EQ (::lstat (path.toRawUTF8(), &info), 0) << path;
            return info;
        }

        juce::File folder;
    };

    // Four bytes of output. They are enough to recognise when read back, and no PNG decoding is
    // needed.
    const juce::MemoryBlock picture ("PNG!", 4);

    //==============================================================================
    struct OutputCase
    {
        const char* name;
        // May be null when nothing exists at the path beforehand.
        std::function<void (const juce::String& path)> make; // makes what is there beforehand
        Devices devices;
        const char* problem;  // what findOutputProblem says, or empty
        // Runs after the write to check what is then on disk at the path.
        std::function<void (const juce::String& path)> checkAfter;
    };

    void makeFile (const juce::String& path) { ASSERT_TRUE (juce::File (path).replaceWithText ("recording")); }
    void makeFolder (const juce::String& path) { ASSERT_TRUE (juce::File (path).createDirectory().wasOk()); }
    void makeFifo (const juce::String& path) { ASSERT_EQ (::mkfifo (path.toRawUTF8(), 0600), 0); }

    // A node of its own, like /dev/null: replacing it would show without touching the real one.
    void makeNullDevice (const juce::String& path)
    {
        // Asks for a character device with major 1, minor 3. Without root the call fails and the
        // case stops with the streamed hint.
        ASSERT_EQ (::mknod (path.toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)), 0)
            << "making a device node needs root, as the tests run in CI";
    }

    // Compares only the file-type bits of st_mode, so permissions do not matter. A missing path
    // stops this helper at once.
    void expectKind (const juce::String& path, mode_t kind)
    {
        struct stat info {};
        ASSERT_EQ (::lstat (path.toRawUTF8(), &info), 0) << path << " is gone";
        EXPECT_EQ (info.st_mode & S_IFMT, kind) << path;
    }

    void expectText (const juce::String& path, const char* text)
    {
        expectKind (path, S_IFREG);
        EXPECT_EQ (juce::File (path).loadFileAsString(), text);
    }

    TEST_F (ToolFilesTest, OutputsReplaceOnlyRegularFiles)
    {
        // A new name or a regular file is replaced and holds the picture. A folder is refused
        // whatever the device setting. A FIFO or device is refused unless written in place, and is
        // still the same kind afterwards.
        const OutputCase cases[] = {
            { "new name", nullptr, Devices::refused, "", [] (auto& p)
              { expectText (p, "PNG!"); } },
            { "regular file", makeFile, Devices::refused, "", [] (auto& p)
              { expectText (p, "PNG!"); } },
            { "folder", makeFolder, Devices::writtenInPlace, "it is a folder", [] (auto& p)
              { expectKind (p, S_IFDIR); } },
            { "FIFO, devices refused", makeFifo, Devices::refused, "it is a FIFO, not a regular file", [] (auto& p)
              { expectKind (p, S_IFIFO); } },
            { "device, devices refused", makeNullDevice, Devices::refused, "it is a character device, not a regular file", [] (auto& p)
              { expectKind (p, S_IFCHR); } },
            { "device, written in place", makeNullDevice, Devices::writtenInPlace, "", [] (auto& p)
              { expectKind (p, S_IFCHR); } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Each case's own name is its path, so all six cases live side by side in one folder.
            const auto path = pathOf (c.name);

            if (c.make != nullptr)
                c.make (path);

            const auto problem = ToolFiles::findOutputProblem (path, c.devices);
            EXPECT_EQ (problem, c.problem);

            const auto written = ToolFiles::writeOutput (path, picture.getData(), picture.getSize(), c.devices);
            // An empty result means success, so writeOutput must fail exactly when
            // findOutputProblem found a problem.
            EXPECT_EQ (written.isEmpty(), problem.isEmpty()) << written;

            c.checkAfter (path);
        }

        // Nothing but what the cases made: no temporary file is left behind.
        std::vector<std::string> names;

        for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
            names.push_back (entry.path().filename().string());

        // One entry per case, since every case leaves its path behind, even a refused new name
        // such as "new name" once it has been written.
        EXPECT_EQ (names.size(), std::size (cases));

        // A leftover temporary file whose name starts with a dot would fail here.
        for (const auto& name : names)
            EXPECT_NE (name.front(), '.') << name;
    }

    TEST_F (ToolFilesTest, AFifoNamedOnPurposeIsWrittenInPlace)
    {
        const auto path = pathOf ("pipe");
        makeFifo (path);

        // A reader is there first, so the writer's open does not wait.
        const auto reader = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK);
        // A non-blocking open for reading succeeds on a FIFO even though no writer has it open
        // yet.
        ASSERT_GE (reader, 0);

        EXPECT_EQ (ToolFiles::writeOutput (path, picture.getData(), picture.getSize(), Devices::writtenInPlace), "");

        char got[8] {};
        // The buffer is zeroed and larger than the four bytes, so the bytes read end with a
        // terminator for the string comparison.
        EXPECT_EQ (::read (reader, got, sizeof (got)), 4);
        EXPECT_STREQ (got, "PNG!");
        ::close (reader);
        // Writing in place must not have swapped the FIFO for a regular file.
        expectKind (path, S_IFIFO);
    }

    TEST_F (ToolFilesTest, ADescriptorOfOurOwnIsWrittenThroughItself)
    {
        // As "/dev/stdout" is when a shell sends standard output to a file: the shell's file must
        // get the output, in turn with what the process writes to the descriptor afterwards.
        const auto path = pathOf ("redirected");
        // The descriptor plays the role of the shell's redirected output, and its number becomes
        // the name under both /dev/fd and /proc/self/fd.
        const auto descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (descriptor, 0);
        const auto before = look (path);

        for (const auto* name : { "/dev/fd/", "/proc/self/fd/" })
            EXPECT_EQ (ToolFiles::writeOutput (name + juce::String (descriptor), picture.getData(), picture.getSize(), Devices::writtenInPlace), "");

        EXPECT_EQ (::write (descriptor, "\n", 1), 1);
        ::close (descriptor);

        // "PNG!PNG!\n" shows the two writes and the descriptor's own newline in the order they
        // were made.
        expectText (path, "PNG!PNG!\n");
        // An unchanged inode means the file was written through, not replaced by a new one under
        // the same name.
        EXPECT_EQ (look (path).st_ino, before.st_ino);
    }

    TEST_F (ToolFilesTest, ReplacingKeepsLinksAndPermissions)
    {
        const auto target = pathOf ("take.state");
        const auto link = pathOf ("link.state");
        makeFile (target);
        // 0640 differs from the usual default mode, so a replacement made with default permissions
        // would be caught.
        ASSERT_EQ (::chmod (target.toRawUTF8(), 0640), 0);
        ASSERT_EQ (::symlink (target.toRawUTF8(), link.toRawUTF8()), 0);

        // The output is named through the link. The link must survive and its target must take the
        // new contents.
        EXPECT_EQ (ToolFiles::writeOutput (link, picture.getData(), picture.getSize(), Devices::refused), "");

        expectKind (link, S_IFLNK);
        expectText (target, "PNG!");
        // Only the permission bits are compared: the mode the target had before must still hold
        // after replacement.
        EXPECT_EQ (look (target).st_mode & 07777, 0640u);
    }

    TEST_F (ToolFilesTest, OutputsThatWouldLoseSomethingAreRefused)
    {
        const auto input = pathOf ("take.wav");
        makeFile (input);
        const auto sameThroughLink = pathOf ("also-take.wav");
        ASSERT_EQ (::symlink (input.toRawUTF8(), sameThroughLink.toRawUTF8()), 0);
        const auto dangling = pathOf ("dangling.png");
        ASSERT_EQ (::symlink (pathOf ("nowhere").toRawUTF8(), dangling.toRawUTF8()), 0);

        const struct
        {
            juce::String path;
            Devices devices;
            juce::String problem;
        } cases[] = {
            { input, Devices::writtenInPlace, "it is one of the inputs" },
            { sameThroughLink, Devices::refused, "it is one of the inputs" },
            { dangling, Devices::refused, "it is a link to something that does not exist" },
            { pathOf ("missing/plot.png"), Devices::refused, "its folder " + pathOf ("missing") + " does not exist" },
            { "-", Devices::refused, "it is standard output, not a file" },
            { "-", Devices::writtenInPlace, "" },
            { "", Devices::refused, "no file name given" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (ToolFiles::findOutputProblem (c.path, c.devices, { input }), c.problem) << c.path;

        // findOutputProblem only inspects, so the input must still hold its original text.
        expectText (input, "recording");
    }

    //==============================================================================
    TEST_F (ToolFilesTest, InputsMustBeRegularFilesOfBoundedSize)
    {
        makeFile (pathOf ("settings"));
        makeFolder (pathOf ("folder"));
        makeFifo (pathOf ("fifo"));
        // 1025 bytes is one more than the 1024-byte limit passed to readInput below.
        ASSERT_TRUE (folder.getChildFile ("large").replaceWithData (juce::MemoryBlock (1025, true).getData(), 1025));

        const struct
        {
            juce::String path;
            const char* problem;
        } cases[] = {
            { pathOf ("settings"), "" },
            { pathOf ("large"), "it is larger than 1 KiB" },
            { pathOf ("folder"), "it is a folder" },
            { pathOf ("fifo"), "it is a FIFO, not a regular file" },
            { "/dev/zero", "it is a character device, not a regular file" },
            { pathOf ("missing"), "no such file" },
        };

        for (const auto& c : cases)
        {
            // A FIFO with no writer would block a plain open for ever, and /dev/zero never ends.
            juce::MemoryBlock contents;
            EXPECT_EQ (ToolFiles::readInput (c.path, 1024, contents), c.problem) << c.path;
            // On success contents holds the nine bytes of "recording". On any refusal it must be
            // left empty.
            EXPECT_EQ (contents.getSize(), juce::String (c.problem).isEmpty() ? 9u : 0u) << c.path;
        }
    }
}
