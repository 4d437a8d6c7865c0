/*
 * Checks, opens and reads input paths without ever blocking on them, and writes outputs so that
 * only a regular file is ever replaced. Failures come back as text rather than exceptions: an
 * empty string means success, and anything else is a reason ready to print. Reading goes
 * findInputProblem, then openInput, which checks again with fstat whatever it actually opened,
 * then readInput. Writing goes findOutputProblem, then writeOutput, which takes one of three
 * routes: a descriptor the process already holds, writeInPlace for a device or pipe, or
 * writeAtomically through a sibling temporary file that is renamed over the target.
 */
#include "tools/common/ToolFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace
{
    // Turns an errno value into the C library's text for it; callers pass a saved errno wherever a
    // later call could overwrite it.
    juce::String describeError (int error)
    {
        return juce::String (std::strerror (error));
    }

    /** "a FIFO", "a folder" and so on, for what stat found. */
    juce::String describeKind (mode_t mode)
    {
        if (S_ISDIR (mode))
            return "a folder";

        if (S_ISFIFO (mode))
            return "a FIFO";

        if (S_ISCHR (mode))
            return "a character device";

        if (S_ISBLK (mode))
            return "a block device";

        if (S_ISSOCK (mode))
            return "a socket";

        return "something other than a file";
    }

    // A folder gives "it is a folder"; anything else names its kind, so a FIFO gives "it is a
    // FIFO, not a regular file".
    juce::String describeNotRegular (mode_t mode)
    {
        return S_ISDIR (mode) ? juce::String ("it is a folder") : "it is " + describeKind (mode) + ", not a regular file";
    }

    // Picks the largest unit that divides the size exactly: 1048576 gives "1 MiB", 2048 gives "2
    // KiB", and 1536 is not a whole number of KiB, so it gives "1536 bytes".
    juce::String formatSize (size_t bytes)
    {
        if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
            return juce::String (bytes / (1024 * 1024)) + " MiB";

        if (bytes >= 1024 && bytes % 1024 == 0)
            return juce::String (bytes / 1024) + " KiB";

        return juce::String (bytes) + " bytes";
    }

    // Two stat results name the same file when both device and inode match, however the paths were
    // spelled or linked.
    bool isSameFile (const struct stat& a, const struct stat& b) noexcept
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    /** Writes everything, going on after short writes and interruptions. */
    bool writeAll (int descriptor, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
            const auto written = ::write (descriptor, bytes, size);

            // On failure this returns false with errno still as write left it, and callers read it
            // straight afterwards.
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            // After a short write, the pointer moves past the bytes taken and the loop offers the
            // rest.
            bytes += written;
            size -= static_cast<size_t> (written);
        }

        return true;
    }

    /** The descriptor a path names in this process itself ("/dev/stdout", "/dev/fd/3",
        "/proc/self/fd/1"), or -1. Such a path must be written through the descriptor: whatever it
        leads to, a reopened file would not share the shell's offset, and a replaced one would
        leave the shell writing to a file no longer there.
    */
    int findOwnDescriptor (const juce::String& path)
    {
        if (path == "/dev/stdout")
            return STDOUT_FILENO;

        if (path == "/dev/stderr")
            return STDERR_FILENO;

        for (const auto* folder : { "/dev/fd/", "/proc/self/fd/" })
        {
            const auto number = path.fromFirstOccurrenceOf (folder, false, false);

            // The number is limited to six digits so getIntValue cannot overflow: "/dev/fd/3"
            // gives 3, while "/dev/fd/" or "/dev/fd/3a" fall through to -1.
            if (path.startsWith (folder) && number.isNotEmpty() && number.length() <= 6 && number.containsOnly ("0123456789"))
                return number.getIntValue();
        }

        return -1;
    }

    juce::String writeInPlace (const juce::String& path, const void* data, size_t size)
    {
        // There is no O_CREAT, so only an existing path is opened; O_NOCTTY keeps a terminal from
        // becoming the controlling terminal.
        const auto descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_NOCTTY | O_CLOEXEC);

        if (descriptor < 0)
            return "cannot write '" + path + "': " + describeError (errno);

        const auto ok = writeAll (descriptor, data, size);
        // errno is saved before close, which may change it, so a write failure is reported with
        // its own cause.
        const auto error = errno;

        // A close failure replaces the message only when the write itself succeeded.
        if (::close (descriptor) != 0 && ok)
            return "cannot write '" + path + "': " + describeError (errno);

        return ok ? juce::String() : "cannot write '" + path + "': " + describeError (error);
    }

    // The temporary file is created beside the target, so the rename never crosses file systems,
    // and created new (O_EXCL), so it never writes through someone else's file or link.
    juce::String writeAtomically (const juce::String& path, const juce::String& target, const void* data, size_t size)
    {
        // The counter is shared by every call in the process and combined with the pid, so names
        // differ between calls in one run and between processes running at once.
        static std::atomic<unsigned int> counter { 0 };

        // The target is resolved against the working directory, so getSiblingFile puts the
        // temporary file in the target's own folder.
        const auto targetFile = juce::File::getCurrentWorkingDirectory().getChildFile (target);
        struct stat existing {};
        // Only an existing target's mode is needed; a missing target leaves exists false, and the
        // new file keeps the mode open gave it.
        const auto exists = ::stat (targetFile.getFullPathName().toRawUTF8(), &existing) == 0;

        juce::String temporaryPath;
        auto descriptor = -1;

        // Up to 100 names are tried. A name already taken (EEXIST) moves on to the next counter
        // value, and any other error stops at once, leaving errno for the message below.
        for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
        {
            temporaryPath = targetFile.getSiblingFile ("." + targetFile.getFileName() + ".tmp-" + juce::String (::getpid())
                                                       + "-" + juce::String (counter++))
                                .getFullPathName();
            // O_NOFOLLOW refuses to open through a link that already sits under the temporary
            // name.
            descriptor = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

            if (descriptor < 0 && errno != EEXIST)
                break;
        }

        if (descriptor < 0)
            return "cannot write '" + path + "': " + describeError (errno);

        // A file that is replaced keeps its permissions; a new one gets the usual ones.
        auto ok = (! exists || ::fchmod (descriptor, existing.st_mode & 07777) == 0)
               && writeAll (descriptor, data, size)
               && ::fsync (descriptor) == 0;
        // The && chain stops at the first failing step, so errno here belongs to fchmod, write or
        // fsync. fsync comes before the rename so the name never points at data still held only in
        // memory.
        auto error = errno;

        // close can report a deferred write error, so its failure counts, but it never hides an
        // earlier one.
        if (::close (descriptor) != 0 && ok)
        {
            ok = false;
            error = errno;
        }

        // rename swaps the name in one step, so a reader sees either the whole old file or the
        // whole new one.
        if (ok && ::rename (temporaryPath.toRawUTF8(), targetFile.getFullPathName().toRawUTF8()) != 0)
        {
            ok = false;
            error = errno;
        }

        // After a successful rename the temporary name is gone; every failure falls through to
        // unlink it, whether or not any data reached it.
        if (ok)
            return {};

        ::unlink (temporaryPath.toRawUTF8());
        return "cannot write '" + path + "': " + describeError (error);
    }
}

//==============================================================================
juce::String ToolFiles::findInputProblem (const juce::String& path)
{
    struct stat info {};

    // stat follows links, so a link is judged by what it leads to; ENOTDIR, from a path that runs
    // through a file as if it were a folder, also counts as missing.
    if (::stat (path.toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? juce::String ("no such file") : "it cannot be looked at (" + describeError (errno) + ")";

    return S_ISREG (info.st_mode) ? juce::String() : describeNotRegular (info.st_mode);
}

ToolFiles::Input ToolFiles::openInput (const juce::String& path)
{
    Input input;
    // Checking first means a folder or missing path never reaches open.
    input.problem = findInputProblem (path);

    if (input.problem.isNotEmpty())
        return input;

    // Not blocking, in case a FIFO took the file's place since the check; whatever was opened is
    // then checked again.
    const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
    {
        input.problem = "it cannot be opened (" + describeError (errno) + ")";
        return input;
    }

    struct stat info {};

    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        input.problem = describeNotRegular (info.st_mode);
        ::close (descriptor);
        return input;
    }

    ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
    // From here the caller owns the descriptor; on every earlier return it is -1.
    input.descriptor = descriptor;
    return input;
}

juce::String ToolFiles::readInput (const juce::String& path, size_t maximumBytes, juce::MemoryBlock& contents)
{
    const auto input = openInput (path);

    if (input.problem.isNotEmpty())
        return input.problem;

    // Read one byte more than allowed: a file that grows while it is read is caught as well.
    contents.setSize (0);
    // One 64 KiB buffer is reused for every read.
    juce::HeapBlock<char> buffer (65536);
    juce::String problem;

    for (;;)
    {
        const auto got = ::read (input.descriptor, buffer.get(), 65536);

        // An interrupted read is simply retried.
        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
        {
            problem = "it cannot be read (" + describeError (errno) + ")";
            break;
        }

        if (got == 0)
            break;

        contents.append (buffer.get(), static_cast<size_t> (got));

        // The limit is checked after each chunk, so a file of exactly maximumBytes passes. With a
        // 1 MiB limit, sixteen full chunks reach 1048576 and the next read returns 0, while one
        // more byte makes 1048577 and the file is refused.
        if (contents.getSize() > maximumBytes)
        {
            problem = "it is larger than " + formatSize (maximumBytes);
            break;
        }
    }

    ::close (input.descriptor);

    // On any failure the caller gets an empty block, never part of a file.
    if (problem.isNotEmpty())
        contents.setSize (0);

    return problem;
}

//==============================================================================
juce::String ToolFiles::findOutputProblem (const juce::String& path, Devices devices, const juce::StringArray& inputs)
{
    if (path.isEmpty())
        return "no file name given";

    // "-" passes only when devices are written in place; otherwise it is refused before any stat.
    if (path == standardOutputName)
        return devices == Devices::writtenInPlace ? juce::String() : "it is standard output, not a file";

    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        struct stat link {};

        // stat failed but lstat succeeded, so the path is a link whose target is missing.
        if (::lstat (path.toRawUTF8(), &link) == 0)
            return "it is a link to something that does not exist";

        if (errno != ENOENT)
            return "it cannot be looked at (" + describeError (errno) + ")";

        // A new name is allowed when its parent folder exists, resolved against the working
        // directory; for "out/x.bin" with no "out" folder, the message names the missing folder.
        const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (path).getParentDirectory();
        return folder.isDirectory() ? juce::String() : "its folder " + folder.getFullPathName() + " does not exist";
    }

    for (const auto& input : inputs)
    {
        struct stat inputInfo {};

        // An input that cannot be stat'd is skipped; matching by device and inode catches the same
        // file reached through a link or another spelling.
        if (::stat (input.toRawUTF8(), &inputInfo) == 0 && isSameFile (info, inputInfo))
            return "it is one of the inputs";
    }

    // A directory is always refused; other non-regular things pass only in writtenInPlace mode.
    if (S_ISREG (info.st_mode) || (devices == Devices::writtenInPlace && ! S_ISDIR (info.st_mode)))
        return {};

    return describeNotRegular (info.st_mode);
}

juce::String ToolFiles::writeOutput (const juce::String& path, const void* data, size_t size, Devices devices)
{
    if (const auto problem = findOutputProblem (path, devices); problem.isNotEmpty())
        return "cannot write '" + path + "': " + problem;

    // Standard output and the process's own descriptors are written directly, with no open, rename
    // or close.
    if (const auto descriptor = path == standardOutputName ? STDOUT_FILENO : findOwnDescriptor (path); descriptor >= 0)
    {
        // Flushing first keeps anything already printed through stdio ahead of this data on a
        // shared standard output.
        std::fflush (stdout);
        const auto ok = writeAll (descriptor, data, size);
        const auto name = path == standardOutputName ? juce::String ("standard output") : "'" + path + "'";
        return ok ? juce::String() : "cannot write " + name + ": " + describeError (errno);
    }

    struct stat info {};

    // A path that does not exist yet is created through a temporary file beside it.
    if (::stat (path.toRawUTF8(), &info) != 0)
        return writeAtomically (path, path, data, size);

    // Reaching here with a non-regular file means findOutputProblem allowed devices in place.
    if (! S_ISREG (info.st_mode))
        return writeInPlace (path, data, size);

    // Through a link, the file it names is replaced and the link kept.
    const std::unique_ptr<char, decltype (&std::free)> resolved (::realpath (path.toRawUTF8(), nullptr), &std::free);

    // realpath returns null with errno set when it cannot resolve the path.
    if (resolved == nullptr)
        return "cannot write '" + path + "': " + describeError (errno);

    // The path as given is kept for messages, while the resolved one is renamed over, so a link
    // stays a link.
    return writeAtomically (path, juce::String::fromUTF8 (resolved.get()), data, size);
}
