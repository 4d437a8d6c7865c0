/*
 * Runs the analyser program as a child process on audio that sox or a Python signal script writes,
 * and checks its exit statuses, stdout and stderr text, JSON and CSV reports and PNG pictures.
 * runProgram spawns each command with stdout and stderr sent to run.out and run.err in the suite's
 * temporary folder, polls until the child ends or times out, then reads both files back into a
 * ProgramResult. The AnalyserTool fixture creates that folder once per suite, sets LC_ALL to C,
 * and builds analyse, makeWithSox and soxInfo on top of runProgram. Each test makes its inputs in
 * the shared folder, runs the analyser, and splits the output into lines and whitespace-separated
 * columns. Tests reuse names such as scale.wav, so a later test overwrites an earlier test's file.
 */
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

// Declared so that posix_spawn can hand this process's environment, including the LC_ALL set in
// SetUpTestSuite, to every child.
extern char** environ;

//==============================================================================
/*  The analyser as its users run it: audio files made by sox and by the fixed signal generator
    in, printed readings, reports, pictures and exit statuses out.
*/
namespace
{
    // The number of samples per analysis frame that the frame counts assume, counted after
    // decimation; a trailing part frame is dropped. For example, 2 s at 48 kHz is 96000 samples,
    // and 96000 / 4096 gives 23 frames.
    constexpr int frameSize = 4096;

    // The status stays -1 when the spawn fails or the time-out kills the child. Otherwise it is
    // the exit code, or 128 plus the signal number.
    struct ProgramResult
    {
        int status = -1;
        std::string out, err;
    };

    // Splits on whitespace without keeping quoted text together, so a sox option or analyser
    // argument given through these strings cannot contain a space. Paths are passed as whole
    // strings for that reason.
    std::vector<std::string> splitWords (const std::string& text)
    {
        std::vector<std::string> words;

        for (const auto& word : juce::StringArray::fromTokens (juce::String (text), false))
            words.push_back (word.toStdString());

        return words;
    }

    // Splits on '\n' without stripping '\r'. A final newline adds no empty line: "a\nb\n" gives
    // {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and empty text gives no lines.
    std::vector<std::string> splitLines (const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;

        for (auto end = text.find ('\n'); end != std::string::npos; end = text.find ('\n', start))
        {
            lines.push_back (text.substr (start, end - start));
            start = end + 1;
        }

        if (start < text.size())
            lines.push_back (text.substr (start));

        return lines;
    }

    // The tests use this count as the number of messages. One message that ends in a newline
    // counts 1, and a message without its newline counts 0.
    size_t countNewlines (const std::string& text)
    {
        return static_cast<size_t> (std::count (text.begin(), text.end(), '\n'));
    }

    // Uses regex_search, so a pattern that must cover a whole line has to anchor itself with ^ and
    // $. The expression is compiled again on each call.
    bool matches (const std::string& text, const char* pattern)
    {
        return std::regex_search (text, std::regex (pattern));
    }

    // A text shorter than the prefix compares unequal and gives false. An empty prefix matches
    // every text.
    bool startsWith (const std::string& text, const std::string& prefix)
    {
        return text.compare (0, prefix.size(), prefix) == 0;
    }

    // Reads only the leading number and ignores what follows, so "12.3x" gives 12.3 and text that
    // is not a number gives 0.
    double toNumber (const std::string& text)
    {
        return std::strtod (text.c_str(), nullptr);
    }

    /** Runs a program with its output and errors caught apart, as a shell's > and 2> would. One
        still running after the time-out is killed, and its status is -1.
    */
    ProgramResult runProgram (const std::vector<std::string>& arguments, const juce::File& folder, int timeoutSeconds = 300)
    {
        // Fixed names in the suite's folder. Each run truncates them, so the result has to be read
        // before the next run starts, and this function reads it before it returns.
        const auto outFile = folder.getChildFile ("run.out").getFullPathName().toStdString();
        const auto errFile = folder.getChildFile ("run.err").getFullPathName().toStdString();

        // The file actions open fds 1 and 2 in the child before the program starts. O_TRUNC makes
        // sure no output from an earlier run remains in the files.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen (&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        // The pointers point into the strings of arguments, which outlive the spawn. posix_spawn
        // needs the list to end with nullptr.
        std::vector<char*> argv;

        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));

        argv.push_back (nullptr);

        ProgramResult run;
        pid_t pid = 0;

        // posix_spawn does no PATH search, so argv[0] must be a usable path, which the
        // OSTREL_*_PATH macros supply. A non-zero return skips the wait and leaves the status at
        // -1.
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        {
            int status = 0;
            // A deadline in milliseconds. The default 300 s becomes 300000 ms after the current
            // counter.
            const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutSeconds) * 1000;

            // With WNOHANG, waitpid returns 0 while the child runs and returns the pid once it has
            // ended. The loop polls every 10 ms.
            while (waitpid (pid, &status, WNOHANG) == 0)
            {
                if (juce::Time::getMillisecondCounter() > deadline)
                {
                    // Sends SIGKILL and then waits without WNOHANG, so the child is reaped before
                    // its output files are read. The status is then forced to -1, so a time-out
                    // reads as -1 and not as 128 + 9.
                    kill (pid, SIGKILL);
                    waitpid (pid, &status, 0);
                    status = -1;
                    break;
                }

                juce::Thread::sleep (10);
            }

            // Follows the shell's convention: the exit code for a normal exit, otherwise 128 plus
            // the signal, so a crash with signal 11 reports 139.
            run.status = status == -1 ? -1 : WIFEXITED (status) ? WEXITSTATUS (status)
                                                                : 128 + WTERMSIG (status);
        }

        posix_spawn_file_actions_destroy (&actions);
        // The files are read after the child has ended. For a child killed at the time-out they
        // hold whatever it wrote before then.
        run.out = juce::File (outFile).loadFileAsString().toStdString();
        run.err = juce::File (errFile).loadFileAsString().toStdString();
        return run;
    }

    /** A private folder for one group of cases, removed afterwards. */
    class AnalyserTool : public ::testing::Test
    {
    protected:
        // gtest calls this once before the suite's first test. setenv changes this process's
        // environment, which children inherit through environ.
        static void SetUpTestSuite()
        {
            // The printed numbers must not depend on the machine's locale.
            setenv ("LC_ALL", "C", 1);
            // TemporaryFile provides a unique path that does not yet exist, and createDirectory
            // turns it into the suite's folder.
            work = std::make_unique<juce::TemporaryFile>();
            work->getFile().createDirectory();
        }

        // Removes the folder and everything the tests left in it, after the suite's last test.
        static void TearDownTestSuite()
        {
            work->getFile().deleteRecursively();
            work.reset();
        }

        static juce::File folder() { return work->getFile(); }
        // A name containing '/' reaches into subfolders such as d1/take.wav, which must already
        // exist.
        static std::string path (const std::string& name) { return folder().getChildFile (name).getFullPathName().toStdString(); }

        // Prefixes the analyser's path from the build, and keeps the 300 s time-out unless the
        // caller asks for less.
        static ProgramResult analyse (const std::vector<std::string>& arguments, int timeoutSeconds = 300)
        {
            std::vector<std::string> command { OSTREL_ANALYSER_PATH };
            command.insert (command.end(), arguments.begin(), arguments.end());
            return runProgram (command, folder(), timeoutSeconds);
        }

        /** sox -n FORMAT FILE SIGNAL, each a string of words. */
        static ::testing::AssertionResult makeWithSox (const std::string& format, const std::string& file, const std::string& signal)
        {
            // sox's -n input is a null file, so the signal effects (synth, remix, pad) make all
            // the audio. The format words come before the output path so that they set the written
            // file's rate, channels and bits.
            std::vector<std::string> command { OSTREL_SOX_PATH, "-n" };

            // Joins the format words, the file's full path and the signal words in that order into
            // one argument list.
            for (const auto& words : { splitWords (format), std::vector<std::string> { path (file) }, splitWords (signal) })
                command.insert (command.end(), words.begin(), words.end());

            const auto run = runProgram (command, folder());

            // Returning an AssertionResult lets callers use ASSERT_TRUE and still show sox's own
            // message.
            if (run.status != 0)
                return ::testing::AssertionFailure() << "sox could not make " << file << ": " << run.out << run.err;

            return ::testing::AssertionSuccess();
        }

        // Asks sox --i for one property of a file: -r gives the sample rate and -s the number of
        // samples. If sox fails, the result is empty text, which toNumber reads as 0.
        static std::string soxInfo (const char* option, const std::string& file)
        {
            const auto run = runProgram ({ OSTREL_SOX_PATH, "--i", option, path (file) }, folder());
            return juce::String (run.out).trim().toStdString();
        }

        // One folder shared by every test of the suite. Files one test leaves behind are still
        // there for the tests after it.
        static inline std::unique_ptr<juce::TemporaryFile> work;
    };
}

//==============================================================================
namespace
{
    // Every frame of a steady tone must give the same note, within the tolerance of the cents
    // that the exact frequency implies, and the frames must start one decimated frame apart.
    struct ReadingCase
    {
        // The label that SCOPED_TRACE attaches to each failure of this case.
        const char* name;
        const char* file;
        const char* soxFormat;
        const char* soxSignal;
        // Analyser arguments placed before the file. A "--ref X" here is also read back by the
        // test to work out the expected cents.
        const char* options;
        // The expected MIDI number and note name, compared as printed text against columns 4 and
        // 6.
        int midi;
        const char* note;
        // The cents allowed either way of the exact value. It is wider for the lossy Ogg case and
        // for tones off the grid.
        double centsTolerance;
        // The factor the analyser is expected to thin the rate by. It stretches both the frame
        // spacing and the frame count, so a 96 kHz file with factor 2 has frames 8192 input
        // samples apart.
        int decimation;
        // The exact tone in Hz, from which the expected cents are computed.
        double frequency;
    };

    // Every case makes 2 s of tone. "remix 0 0 1" leaves only the third channel sounding, and the
    // E2 case mixes four harmonics at falling weights, so the fundamental has to win over the
    // harmonics.
    const ReadingCase readingCases[] = {
        { "A440 mono 48k", "a440.wav", "-r 48000 -c 1 -b 24", "synth 2 sine 440 vol 0.5", "", 69, "A4", 0.2, 1, 440 },
        { "A440 stereo 96k decimated", "a440-96k.wav", "-r 96000 -c 2 -b 24", "synth 2 sine 440 vol 0.5", "", 69, "A4", 0.2, 2, 440 },
        { "A440 mono 44.1k, 16-bit", "a440-44k.wav", "-r 44100 -c 1 -b 16", "synth 2 sine 440 vol 0.5", "", 69, "A4", 0.2, 1, 440 },
        { "A440 stereo 192k decimated by 4", "a440-192k.wav", "-r 192000 -c 2 -b 24", "synth 2 sine 440 vol 0.5", "", 69, "A4", 0.2, 4, 440 },
        { "A440 on the third of three channels", "a440-3ch.wav", "-r 48000 -c 3 -b 24", "synth 2 sine 440 vol 0.5 remix 0 0 1", "", 69, "A4", 0.2, 1, 440 },
        { "A440 as FLAC", "a440.flac", "-r 48000 -c 1 -b 24", "synth 2 sine 440 vol 0.5", "", 69, "A4", 0.2, 1, 440 },
        { "A440 as lossy Ogg Vorbis", "a440.ogg", "-r 48000 -c 2", "synth 2 sine 440 vol 0.5", "", 69, "A4", 0.5, 1, 440 },
        { "A440 as AIFF", "a440.aiff", "-r 48000 -c 2 -b 16", "synth 2 sine 440 vol 0.5", "", 69, "A4", 0.2, 1, 440 },
        { "A432 against --ref 432", "a432.wav", "-r 48000 -c 1 -b 24", "synth 2 sine 432 vol 0.5", "--ref 432", 69, "A4", 0.2, 1, 432 },
        { "A430 against the lowest reference", "a430.wav", "-r 48000 -c 1 -b 24", "synth 2 sine 430 vol 0.5", "--ref 430", 69, "A4", 0.2, 1, 430 },
        { "A450 against the highest reference", "a450.wav", "-r 48000 -c 1 -b 24", "synth 2 sine 450 vol 0.5", "--ref 450.0", 69, "A4", 0.2, 1, 450 },
        { "445 Hz reads sharp of A4", "s445.wav", "-r 48000 -c 1 -b 24", "synth 2 sine 445 vol 0.5", "", 69, "A4", 0.3, 1, 445 },
        { "436 Hz reads flat of A4", "f436.wav", "-r 48000 -c 1 -b 24", "synth 2 sine 436 vol 0.5", "", 69, "A4", 0.3, 1, 436 },
        { "low E2 with four harmonics", "e2.wav", "-r 48000 -c 1 -b 24",
          "synth 2 sine 82.40689 sine 164.81378 sine 247.22067 sine 329.62756 remix 1v0.4,2v0.2,3v0.13,4v0.1", "", 40, "E2", 0.2, 1, 82.40689 },
        { "C#5 at 48k", "cs5.wav", "-r 48000 -c 1 -b 24", "synth 2 sine 554.3653 vol 0.5", "", 73, "C#5", 0.3, 1, 554.3653 },
    };

    /** What is wrong with one frame line of a steady tone's readings, or nothing. */
    std::string checkReadingLine (const ReadingCase& c, const std::vector<std::string>& columns, int index, double rate, double reference)
    {
        // Columns are frame, start_seconds, frequency_hz, confidence, midi_note, cents and note. A
        // line with any other count is reported alone, since the later checks index the columns.
        if (columns.size() != 7)
            return "line " + std::to_string (index + 1) + " has " + std::to_string (columns.size()) + " columns";

        std::string problems;
        const auto& frame = columns[0];

        // std::stoi throws on a frame column that is not a number, and gtest reports that
        // exception as a failure of the whole test.
        if (std::stoi (frame) != index)
            problems += "line " + std::to_string (index + 1) + " numbers frame " + frame + "\n";

        // For example, frame 3 at 96 kHz with decimation 2 starts at 3 * 4096 * 2 / 96000 = 0.256
        // s. The integer product stays small for 2 s files.
        const auto start = index * frameSize * c.decimation / rate;

        if (std::abs (toNumber (columns[1]) - start) > 1.0e-6)
            problems += "frame " + frame + " starts at " + columns[1] + ", expected " + juce::String (start, 6).toStdString() + "\n";

        // This is the distance in cents from the reference, less 100 per semitone from MIDI 69.
        // For 445 Hz against 440 that is 1200 * log2(1.01136) ≈ +19.56 at MIDI 69, and for 436 Hz
        // it is ≈ -15.81.
        const auto expectedCents = 1200.0 * std::log (c.frequency / reference) / std::log (2.0) - 100.0 * (c.midi - 69);

        // The note and MIDI number are checked first. A wrong note skips the cents check, because
        // those cents would be measured from another note.
        if (columns[4] != std::to_string (c.midi) || columns[6] != c.note)
            problems += "frame " + frame + " reads " + columns[4] + " " + columns[6] + ", expected " + std::to_string (c.midi) + " " + c.note + "\n";
        else if (std::abs (toNumber (columns[5]) - expectedCents) > c.centsTolerance)
            problems += "frame " + frame + " is " + columns[5] + " cents, expected " + juce::String (expectedCents, 2).toStdString() + "\n";

        // The frequency must be printed with exactly four decimals, for example 440.0012.
        if (! matches (columns[2], "^[0-9]+\\.[0-9]{4}$"))
            problems += "frame " + frame + " frequency " + columns[2] + " is not printed with 4 decimals\n";

        // The regex allows a leading 0 or 1 with six decimals, and the numeric test then rejects
        // values above 1 such as 1.000001.
        if (! matches (columns[3], "^[01]\\.[0-9]{6}$") || toNumber (columns[3]) > 1.0)
            problems += "frame " + frame + " confidence " + columns[3] + " is not in 0..1 with 6 decimals\n";

        // Cents take an optional minus sign and exactly two decimals.
        if (! matches (columns[5], "^-?[0-9]+\\.[0-9]{2}$"))
            problems += "frame " + frame + " cents " + columns[5] + " is not printed with 2 decimals\n";

        // Problems from all the checks are joined together, and empty text means the line passed.
        return problems;
    }
}

TEST_F (AnalyserTool, ReadsEveryFrameOfASteadyToneAsItsNote)
{
    for (const auto& c : readingCases)
    {
        SCOPED_TRACE (c.name);

        // A failed case is reported and skipped rather than asserted, so the remaining cases still
        // run.
        if (! makeWithSox (c.soxFormat, c.file, c.soxSignal))
        {
            ADD_FAILURE() << "sox could not make the file";
            continue;
        }

        // The rate and the sample count come from sox's view of the written file, not from the
        // case's format words.
        const auto rate = toNumber (soxInfo ("-r", c.file));
        const auto samples = static_cast<long> (toNumber (soxInfo ("-s", c.file)));

        auto arguments = splitWords (c.options);
        arguments.push_back (path (c.file));
        const auto run = analyse (arguments);

        if (run.status != 0)
        {
            ADD_FAILURE() << "exit status " << run.status << ", stderr: " << run.err;
            continue;
        }

        // A good run must print nothing at all on stderr.
        EXPECT_EQ (run.err, "") << "unexpected stderr";

        // The reference is read from the case's options text. "450.0" gives 450, and options
        // without --ref give 440.
        const auto referenceMatch = juce::String (c.options).fromFirstOccurrenceOf ("--ref ", false, false);
        const auto reference = referenceMatch.isEmpty() ? 440.0 : referenceMatch.getDoubleValue();
        const auto lines = splitLines (run.out);
        std::string problems;

        for (size_t i = 0; i < lines.size(); ++i)
            problems += checkReadingLine (c, splitWords (lines[i]), static_cast<int> (i), rate, reference);

        EXPECT_EQ (problems, "");
        // Integer division drops part frames at each step. For example, 44.1 kHz for 2 s gives
        // 88200 / 1 / 4096 = 21 frames, and 192 kHz with factor 4 gives 384000 / 4 / 4096 = 23.
        EXPECT_EQ (static_cast<long> (lines.size()), samples / c.decimation / frameSize) << "frames";
    }
}

// A reference off the 0.1 Hz grid reads exactly as the grid value the parameter snaps it to.
TEST_F (AnalyserTool, SnapsTheReferenceToTheTenthHertzGrid)
{
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 24", "snap.wav", "synth 1 sine 440 vol 0.5"));

    // With a 0.1 Hz grid, 432.04 rounds down to 432.0 and 432.06 rounds up to 432.1. Stdout and
    // stderr together are compared as the whole reading.
    const auto snapped = analyse ({ "--ref", "432.04", path ("snap.wav") });
    const auto grid = analyse ({ "--ref", "432", path ("snap.wav") });
    const auto next = analyse ({ "--ref", "432.06", path ("snap.wav") });

    EXPECT_EQ (snapped.out + snapped.err, grid.out + grid.err) << "432.04 reads unlike 432.0";
    EXPECT_NE (next.out + next.err, grid.out + grid.err) << "432.06 reads like 432.0, so it was not snapped up to 432.1";
}

// Silence never gives a reading: every column after the confidence is a dash.
TEST_F (AnalyserTool, SilenceHasNoReading)
{
    // With the null input, "trim 0 1" makes one second of digital silence.
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 16", "silence.wav", "trim 0 1"));

    const auto run = analyse ({ path ("silence.wav") });
    ASSERT_EQ (run.status, 0);

    const auto lines = splitLines (run.out);

    for (const auto& line : lines)
    {
        const auto columns = splitWords (line);
        // A silent frame prints frequency 0.0000 along with the dashes.
        EXPECT_TRUE (columns.size() == 7 && columns[2] == "0.0000" && columns[4] == "-" && columns[5] == "-" && columns[6] == "-")
            << "frame line: " << line;
    }

    // 48000 / 4096 gives 11 whole frames.
    EXPECT_EQ (lines.size(), static_cast<size_t> (48000 / frameSize)) << "frames";
}

// A file shorter than one frame yields no lines at all, and still succeeds.
TEST_F (AnalyserTool, APartFrameFilePrintsNothing)
{
    // 4095 samples is one short of a whole frame.
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 16", "short.wav", "synth 4095s sine 440 vol 0.5"));

    const auto run = analyse ({ path ("short.wav") });
    EXPECT_EQ (run.status, 0);
    EXPECT_EQ (run.out, "");
}

// --bench prints two lines and no readings: the frame count, the audio's length and the median
// pass, then the throughput. Only the arithmetic between them is checked, never the speed.
TEST_F (AnalyserTool, BenchPrintsTheThroughput)
{
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 2 -b 24", "bench.wav", "synth 2 sine 440 vol 0.5"));

    const auto run = analyse ({ "--bench", path ("bench.wav") });
    ASSERT_EQ (run.status, 0) << run.err;
    EXPECT_EQ (run.err, "");

    const auto lines = splitLines (run.out);
    ASSERT_EQ (lines.size(), 2u) << run.out;

    // Allows 0.1% of the expected value plus 0.1. The printed figures are rounded to one decimal
    // and come from a time printed with four decimals.
    const auto near = [] (double a, double b)
    { return std::abs (a - b) <= 0.001 * b + 0.1; };
    // Two seconds at 48 kHz is 96000 samples, which gives 23 frames.
    const auto frames = 96000 / frameSize;
    // In the first line, word 0 is the frame count, word 2 the seconds, word 7 the rate, word 11
    // the milliseconds and word 15 the number of passes. The regex must match before these indices
    // are used.
    const auto first = splitWords (lines[0]);
    const auto second = splitWords (lines[1]);

    ASSERT_TRUE (matches (lines[0], "^[0-9]+ frames, [0-9]+\\.[0-9]{3} s of audio at [0-9]+ Hz, analysed in [0-9]+\\.[0-9]{4} ms \\(median of [0-9]+ passes\\)$"))
        << "first line reads: " << lines[0];
    EXPECT_EQ (first[0], std::to_string (frames));
    EXPECT_TRUE (first[2] == "2.000" && first[7] == "48000") << "audio " << first[2] << " s at " << first[7] << " Hz, expected 2.000 s at 48000 Hz";

    const auto seconds = toNumber (first[11]) / 1000.0;
    EXPECT_GT (seconds, 0.0) << "a pass took no time";
    EXPECT_GE (toNumber (first[15]), 3.0) << "passes";

    // In the second line, word 0 is the frames per second and word 4 is a word such as "12.3x",
    // which toNumber reads as 12.3.
    ASSERT_TRUE (matches (lines[1], "^[0-9]+\\.[0-9] frames per second, [0-9]+\\.[0-9]x real time$")) << "second line reads: " << lines[1];

    // Skips the division when the time read as zero, which EXPECT_GT has already reported.
    if (seconds > 0.0)
    {
        EXPECT_TRUE (near (toNumber (second[0]), frames / seconds)) << second[0] << " frames per second, expected " << frames / seconds;
        EXPECT_TRUE (near (toNumber (second[4]), 2.0 / seconds)) << second[4] << " real time, expected " << 2.0 / seconds;
    }
}

//==============================================================================
namespace
{
    // What must stand on the streams afterwards: exactly one line on stderr and nothing on stdout,
    // one line on stderr whatever stdout holds, the usage on stderr, or the help on stdout.
    enum class Says
    {
        // The stream check for each status: oneLine demands a single stderr line and an empty
        // stdout, and oneError ignores stdout.
        oneLine,
        oneError,
        // The usage must appear on stderr and nothing on stdout.
        usage,
        // The help goes to stdout and must name each option, the columns and the report fields.
        help
    };

    struct ErrorCase
    {
        const char* name;
        int status;
        Says says;
        // The words FILE, TEXT, MISSING, DIR and NOFOLDER are turned into the paths listed in the
        // test's map.
        const char* arguments; // FILE, TEXT, MISSING, DIR and NOFOLDER stand for paths
    };

    // The statuses in this table are 2 for command-line mistakes, 1 for inputs that cannot be
    // read, 4 for a picture that cannot be written, and 0 for --help. Placing "--ref" and
    // "--transpose" last checks an option that has no value after it.
    const ErrorCase errorCases[] = {
        { "no arguments", 2, Says::usage, "" },
        { "missing file", 1, Says::oneLine, "MISSING" },
        { "text file named .wav", 1, Says::oneLine, "TEXT" },
        { "folder instead of a file", 1, Says::oneLine, "DIR" },
        { "reference below range", 2, Says::oneLine, "--ref 429.9 FILE" },
        { "reference above range", 2, Says::oneLine, "--ref 450.1 FILE" },
        { "reference not a number", 2, Says::oneLine, "--ref abc FILE" },
        { "reference with a unit", 2, Says::oneLine, "--ref 432Hz FILE" },
        { "reference infinite", 2, Says::oneLine, "--ref inf FILE" },
        { "reference without a value", 2, Says::oneLine, "FILE --ref" },
        { "unknown option", 2, Says::oneLine, "--frobnicate FILE" },
        { "format unknown", 2, Says::oneLine, "--format xml FILE" },
        { "transpose not whole", 2, Says::oneLine, "--transpose 1.5 FILE" },
        { "transpose too far", 2, Says::oneLine, "--transpose 25 FILE" },
        { "transpose without a value", 2, Says::oneLine, "FILE --transpose" },
        { "no jobs", 2, Says::oneLine, "--jobs 0 FILE" },
        { "jobs not a number", 2, Says::oneLine, "--jobs many FILE" },
        { "picture in a missing folder", 4, Says::oneError, "--plot NOFOLDER FILE" },
        { "options but no file", 2, Says::oneLine, "--ref 440" },
        { "--bench but no file", 2, Says::oneLine, "--bench" },
        { "--bench on a missing file", 1, Says::oneLine, "--bench MISSING" },
        { "--bench on a text file", 1, Says::oneLine, "--bench TEXT" },
        { "help", 0, Says::help, "--help" },
    };

    // True when any line, read by splitLines, begins with the prefix.
    bool hasLineStartingWith (const std::string& text, const std::string& prefix)
    {
        for (const auto& line : splitLines (text))
            if (startsWith (line, prefix))
                return true;

        return false;
    }
}

TEST_F (AnalyserTool, RefusesWhatItCannotDoWithOneLineAndAStatus)
{
    // Makes three inputs: playable audio, a text file with a .wav name, and a folder with a .wav
    // name.
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 16", "good.wav", "synth 0.5 sine 440 vol 0.5"));
    ASSERT_TRUE (folder().getChildFile ("text.wav").replaceWithText ("this is not audio\n"));
    ASSERT_TRUE (folder().getChildFile ("folder.wav").createDirectory());

    // Maps the table's path words to paths in the folder. NOFOLDER points into a folder that is
    // never created.
    const std::map<std::string, std::string> stand = {
        { "FILE", path ("good.wav") },
        { "TEXT", path ("text.wav") },
        { "MISSING", path ("does-not-exist.wav") },
        { "DIR", path ("folder.wav") },
        { "NOFOLDER", path ("no-such-folder/take.png") },
    };

    for (const auto& c : errorCases)
    {
        SCOPED_TRACE (c.name);
        std::vector<std::string> arguments;

        // Words that are not keys of the map, such as options and their values, pass through
        // unchanged.
        for (const auto& word : splitWords (c.arguments))
            arguments.push_back (stand.count (word) != 0 ? stand.at (word) : word);

        const auto run = analyse (arguments);

        // When the status is wrong, the stream checks are skipped, because their expectations
        // belong to the expected status.
        if (run.status != c.status)
        {
            ADD_FAILURE() << "exit status " << run.status << ", expected " << c.status << "; stderr: " << run.err;
            continue;
        }

        switch (c.says)
        {
            case Says::oneLine:
                EXPECT_EQ (countNewlines (run.err), 1u) << "stderr: " << run.err;
                EXPECT_EQ (run.out, "") << "stdout is not empty";
                break;
            case Says::oneError:
                EXPECT_EQ (countNewlines (run.err), 1u) << "stderr: " << run.err;
                break;
            case Says::usage:
                EXPECT_TRUE (hasLineStartingWith (run.err, "Usage:")) << "no usage on stderr: " << run.err;
                EXPECT_EQ (run.out, "") << "stdout is not empty";
                break;
            case Says::help:
                EXPECT_TRUE (hasLineStartingWith (run.out, "Usage:")) << "no usage on stdout";
                // The help must repeat the reading columns' names exactly as one line of text.
                EXPECT_NE (run.out.find ("frame start_seconds frequency_hz confidence midi_note cents note"), std::string::npos) << "the column names are missing";

                for (const auto* option : { "--bench", "--notes", "--format", "--plot", "--transpose", "--jobs" })
                    EXPECT_NE (run.out.find (option), std::string::npos) << option << " is not described";

                // This phrase ties the --transpose help to the rule that transposing leaves the
                // cents alone.
                EXPECT_NE (run.out.find ("changes only the names"), std::string::npos) << "--transpose does not say it leaves the cents alone";
                EXPECT_NE (run.out.find ("drift_cents_per_second"), std::string::npos) << "the field names are missing";
                EXPECT_EQ (run.err, "") << "stderr is not empty";
                break;
        }
    }
}

//==============================================================================
// Two good files around a text file named .wav: the good ones are reported in the order given,
// each exactly as alone, whatever the number of jobs, and the exit status says one failed.
TEST_F (AnalyserTool, ReportsSeveralFilesInOrderAndSaysWhichFailed)
{
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 24", "first.wav", "synth 1 sine 440 vol 0.5"));
    ASSERT_TRUE (makeWithSox ("-r 44100 -c 2 -b 16", "second.wav", "synth 1.5 sine 554.3653 vol 0.5"));
    ASSERT_TRUE (folder().getChildFile ("broken.wav").replaceWithText ("this is not audio\n"));

    // The expected output is each good file's own output, headed "==> path <==" and separated by
    // one blank line. The broken file adds nothing to stdout.
    const auto expected = "==> " + path ("first.wav") + " <==\n" + analyse ({ path ("first.wav") }).out + "\n"
                        + "==> " + path ("second.wav") + " <==\n" + analyse ({ path ("second.wav") }).out;

    // One job and three jobs must both give the same output, in the order the files were given.
    for (const auto* jobs : { "1", "3" })
    {
        SCOPED_TRACE (std::string ("--jobs ") + jobs);
        const auto run = analyse ({ "--jobs", jobs, path ("first.wav"), path ("broken.wav"), path ("second.wav") });

        EXPECT_EQ (run.status, 1);
        EXPECT_EQ (run.out, expected) << "the reports differ from the files' own";
        // The single error line must name the broken file.
        EXPECT_TRUE (countNewlines (run.err) == 1 && run.err.find ("broken.wav") != std::string::npos)
            << "stderr is not one line about broken.wav: " << run.err;
    }

    const auto good = analyse ({ path ("first.wav"), path ("second.wav") });
    EXPECT_EQ (good.status, 0) << "two good files";
    // stderr is redirected to a file here, so no progress text may appear on it.
    EXPECT_EQ (good.err, "") << "two good files: stderr not empty although it is no terminal";
}

namespace
{
    // A scale played through the real processor: C4 10 cents sharp, E4 8 cents flat and G4 in
    // tune, a second each with rests between.
    constexpr auto scaleSignal = "synth 1 sine 263.1412 vol 0.5 pad 0 0.3 : synth 1 sine 328.1081 vol 0.5 pad 0 0.3 : "
                                 "synth 1 sine 391.9954 vol 0.5";
}

// The JSON must validate and name the scale's notes and verdicts.
TEST_F (AnalyserTool, ReportsAScaleAsNotesWithVerdicts)
{
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 24", "scale.wav", scaleSignal));

    const auto run = analyse ({ "--format", "json", path ("scale.wav") });
    ASSERT_EQ (run.status, 0) << run.err;

    folder().getChildFile ("scale.json").replaceWithText (run.out);
    // A separate JSON parser checks the text, so a JSON reader that accepts more than JUCE's
    // parser does cannot hide a fault.
    const auto validation = runProgram ({ OSTREL_PYTHON_PATH, "-m", "json.tool", path ("scale.json") }, folder());
    EXPECT_EQ (validation.status, 0) << "JSON does not validate: " << validation.err;

    const auto report = juce::JSON::parse (juce::String (run.out));
    struct Expected
    {
        const char* note;
        double cents;
        const char* verdict;
    };
    const Expected expected[] = { { "C4", 10.0, "SHARP" }, { "E4", -8.0, "FLAT" }, { "G4", 0.0, "IN TUNE" } };

    std::vector<juce::var> events;
    std::string notes;

    // Only events longer than one frame are kept, so brief readings where a tone starts or stops
    // do not count as notes.
    if (const auto* all = report["events"].getArray())
        for (const auto& event : *all)
            if (static_cast<int> (event["frames"]) > 1)
            {
                events.push_back (event);
                notes += event["note"].toString().toStdString() + " ";
            }

    EXPECT_EQ (notes, "C4 E4 G4 ") << "the events";

    // The loop stops at the shorter list, so a missing event is reported by the notes check and
    // does not index past the end.
    for (size_t i = 0; i < std::min (events.size(), std::size (expected)); ++i)
    {
        const auto& event = events[i];
        // Each kept event must come within 0.3 cents of its detuning and carry its verdict. The
        // example figures are +10 SHARP, -8 FLAT and 0 IN TUNE.
        EXPECT_TRUE (std::abs (static_cast<double> (event["median_cents"]) - expected[i].cents) <= 0.3 && event["verdict"].toString() == expected[i].verdict)
            << expected[i].note << " reads " << static_cast<double> (event["median_cents"]) << " " << event["verdict"].toString() << ", expected " << expected[i].cents << " " << expected[i].verdict;
        EXPECT_NEAR (static_cast<double> (event["duration_seconds"]), 1.0, 0.2) << expected[i].note << " lasts";
    }

    const auto* frames = report["frames"].getArray();
    ASSERT_TRUE (frames != nullptr && ! frames->isEmpty()) << "no frames";
    // No rest follows G4, so the last frame must still read G4.
    EXPECT_EQ (frames->getLast()["note"].toString(), "G4") << "the frames end";

    const auto& summary = report["summary"];
    const auto* furthest = summary["furthest_off"].getArray();
    ASSERT_TRUE (furthest != nullptr && furthest->size() >= 2) << "furthest off";
    // Ordered by distance from pitch, C4 at 10 cents comes before E4 at 8.
    EXPECT_TRUE ((*furthest)[0].toString() == "C4" && (*furthest)[1].toString() == "E4") << "furthest off " << juce::JSON::toString (summary["furthest_off"], true);
    // One of the three notes is in tune, so the share must be within 0.05 of one third.
    EXPECT_NEAR (static_cast<double> (summary["in_tune_share"]), 1.0 / 3.0, 0.05) << "in tune share";
}

// The same take for a B-flat instrument: names a tone up, cents and numbers unchanged.
TEST_F (AnalyserTool, TransposingChangesOnlyTheNames)
{
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 24", "scale.wav", scaleSignal));

    const auto concert = splitLines (analyse ({ path ("scale.wav") }).out);
    // "+2" names each note two semitones up, so C4 is named D4 for a B-flat instrument.
    const auto written = splitLines (analyse ({ "--transpose", "+2", path ("scale.wav") }).out);
    ASSERT_EQ (concert.size(), written.size());

    for (size_t i = 0; i < concert.size(); ++i)
    {
        const auto a = splitWords (concert[i]);
        const auto b = splitWords (written[i]);
        ASSERT_TRUE (a.size() == 7 && b.size() == 7) << "line " << i + 1;

        // Columns 0, 4 and 5 (frame, MIDI number and cents) must be identical. Only the name in
        // column 6 may differ.
        EXPECT_TRUE (a[0] == b[0] && a[4] == b[4] && a[5] == b[5]) << "line " << i + 1 << " changed more than the name: " << concert[i] << " / " << written[i];

        if (a[6] == "C4")
        {
            EXPECT_EQ (b[6], "D4") << "line " << i + 1 << ": C4 for a B-flat instrument";
        }

        if (a[6] == "-")
        {
            EXPECT_EQ (b[6], "-") << "line " << i + 1 << ": a frame with no note got a name";
        }
    }
}

// The same take read in other tunings: every frame's cents move by the tuning's offset for its
// note, the heading names the tuning, and a scale that does not read is refused up front.
TEST_F (AnalyserTool, ReadsAgainstTheTuningAndNamesIt)
{
    // An equal-tempered E4: quarter-comma meantone puts E 3.42 cents below it (386.314 - 889.735
    // cents from A, where equal temperament has -500), Werckmeister III on A a narrowed fifth
    // (696.090 cents) above A, 3.91 cents below it, and on C 1.955 cents above; a guitar's
    // nearest string is E4 itself, and a violin's D4, 200 cents below.
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 24", "e4.wav", "synth 1 sine 329.6276 vol 0.5"));

    struct Case
    {
        std::vector<std::string> options;
        const char* heading;
        const char* note;
        double centsOffset;
    };
    // Each offset is the tuning's note's distance below equal temperament, so the same tone reads
    // that much sharper: an equal-tempered E4 at 0 cents reads +3.423 in meantone on C. The violin
    // case names D4 and reads 200 cents above it.
    const Case cases[] = {
        { { "--temperament", "meantone" }, ": reference A 440.0 Hz, Quarter-comma meantone on C", "E4", 3.423 },
        { { "--temperament", "werckmeister3", "--root", "A" }, ": reference A 440.0 Hz, Werckmeister III on A", "E4", 3.910 },
        { { "--instrument", "guitar" }, ": reference A 440.0 Hz, Guitar", "E4", 0.0 },
        { { "--instrument", "violin" }, ": reference A 440.0 Hz, Violin", "D4", 200.0 },
        { { "--scala", OSTREL_SOURCE_DIR "/tests/fixtures/scala/werck3.scl" },
          ": reference A 440.0 Hz, Scala scale \"Andreas Werckmeister's temperament III (the most famous one, 1681)\" on C",
          "E4",
          -1.955 },
    };

    // The same file read without a tuning gives the baseline cents for every frame.
    const auto equal = splitLines (analyse ({ path ("e4.wav") }).out);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.heading);
        auto arguments = c.options;
        arguments.push_back (path ("e4.wav"));
        const auto tuned = splitLines (analyse (arguments).out);
        ASSERT_EQ (tuned.size(), equal.size());

        for (size_t i = 0; i < equal.size(); ++i)
        {
            const auto a = splitWords (equal[i]);
            const auto b = splitWords (tuned[i]);
            ASSERT_TRUE (a.size() == 7 && b.size() == 7) << "line " << i + 1;
            EXPECT_EQ (b[6], c.note) << "line " << i + 1;
            // The tolerance is 0.011 because cents are printed with two decimals.
            EXPECT_NEAR (toNumber (b[5]), toNumber (a[5]) + c.centsOffset, 0.011) << "line " << i + 1;
        }

        // With --notes, the first line is the file's path followed by a heading that names the
        // reference and the tuning.
        arguments.insert (arguments.begin(), "--notes");
        EXPECT_EQ (splitLines (analyse (arguments).out).front(), path ("e4.wav") + c.heading);
    }

    ASSERT_TRUE (folder().getChildFile ("bad.scl").replaceWithText ("bad\n3\n3/2\n0/1\n2/1\n"));
    const auto refused = analyse ({ "--scala", path ("bad.scl"), path ("e4.wav") });
    EXPECT_EQ (refused.status, 2);
    EXPECT_EQ (refused.out, "");
    EXPECT_EQ (refused.err, "ostrel-tuner-analyse: bad.scl, line 4: the ratio 0/1 is not above zero\n");

    const auto help = analyse ({ "--help" }).out;
    for (const auto* words : { "--temperament", "--root", "--scala", "--instrument", "named after the equal-tempered note nearest" })
        EXPECT_NE (help.find (words), std::string::npos) << words;
}

// The notes, the table formats for several files, and a picture per file.
TEST_F (AnalyserTool, WritesNotesTablesAndPictures)
{
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 24", "scale.wav", scaleSignal));
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 24", "first.wav", "synth 1 sine 440 vol 0.5"));

    const auto notes = analyse ({ "--notes", path ("scale.wav") }).out;
    auto hasC4 = false;

    // The C4 line must start at 0.000, last 1.something seconds, read +10.x cents and end with
    // SHARP.
    for (const auto& line : splitLines (notes))
        hasC4 = hasC4 || matches (line, "^ +0\\.000 +1\\.[0-9]+  C4 +\\+10\\.[0-9] .*SHARP$");

    EXPECT_TRUE (hasC4) << "--notes has no C4 line: " << notes;
    EXPECT_TRUE (hasLineStartingWith (notes, "Furthest off: C4 +10")) << "--notes has no furthest-off line";

    const auto csv = analyse ({ "--format", "csv", path ("scale.wav"), path ("first.wav") }).out;
    auto headers = 0;
    std::set<std::string> files;

    for (const auto& line : splitLines (csv))
    {
        // Only one row may begin "file,", so two inputs form one table with a single heading row.
        headers += startsWith (line, "file,") ? 1 : 0;
        // The first field of each row is collected, which leaves the heading's "file" and the two
        // input paths.
        files.insert (line.substr (0, line.find (',')));
    }

    EXPECT_EQ (headers, 1) << "CSV of two files is not one table";
    EXPECT_EQ (files, (std::set<std::string> { "file", path ("scale.wav"), path ("first.wav") })) << "the rows' files";

    // With JSON and --notes, two inputs give an array of two reports, each holding events and no
    // frames.
    const auto json = juce::JSON::parse (juce::String (analyse ({ "--format", "json", "--notes", path ("scale.wav"), path ("first.wav") }).out));
    const auto* reports = json.getArray();
    ASSERT_TRUE (reports != nullptr && reports->size() == 2) << "JSON of two files is not a list of two reports";

    for (const auto& report : *reports)
        EXPECT_TRUE (report["events"].size() > 0 && ! report.hasProperty ("frames")) << juce::JSON::toString (report, true);

    // Pictures: one for one file, one per file for several, each a PNG of the documented height.
    const auto one = analyse ({ "--plot", path ("take.png"), path ("scale.wav") });
    EXPECT_EQ (one.status, 0) << one.err;
    const auto several = analyse ({ "--notes", "--plot", path ("many.png"), path ("scale.wav"), path ("first.wav") });
    EXPECT_EQ (several.status, 0) << "several: " << several.err;

    for (const auto* picture : { "take.png", "many-scale.png", "many-first.png" })
    {
        juce::MemoryBlock bytes;
        folder().getChildFile (picture).loadFileAsData (bytes);
        const auto* data = static_cast<const unsigned char*> (bytes.getData());
        // Every PNG begins with these eight signature bytes, followed by the IHDR chunk, whose
        // big-endian width and height sit at bytes 16 and 20.
        const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

        ASSERT_TRUE (bytes.getSize() >= 24 && std::memcmp (data, signature, sizeof (signature)) == 0) << picture << ": not a PNG";
        EXPECT_GE (juce::ByteOrder::bigEndianInt (data + 16), 800u) << picture << ": width";
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (data + 20), 480u) << picture << ": height";
    }
}

// Parallel jobs that each draw a picture once corrupted the heap inside JUCE's font caches.
TEST_F (AnalyserTool, DrawsPicturesOfManyFilesInParallel)
{
    // Eight one-second tones drawn with four jobs at once, so several pictures are drawn on
    // separate threads at the same time.
    std::vector<std::string> arguments { "--jobs", "4", "--plot", path ("batch.png") };

    for (const auto* hz : { "220", "247", "262", "294", "330", "349", "392", "440" })
    {
        const auto name = std::string ("tone") + hz + ".wav";
        ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 16", name, std::string ("synth 1 sine ") + hz + " vol 0.5"));
        arguments.push_back (path (name));
    }

    // The batch runs three times because a fault that depends on thread timing need not show on
    // every run.
    for (int run = 0; run < 3; ++run)
    {
        const auto result = analyse (arguments);
        ASSERT_EQ (result.status, 0) << "run " << run << ": " << result.err;
    }

    // The last input, tone440.wav, must have its picture under the batch name.
    EXPECT_TRUE (folder().getChildFile ("batch-tone440.png").existsAsFile());
}

//==============================================================================
namespace
{
    /** What a path is now: "file", "folder", "FIFO", "device" or "nothing". */
    std::string describeWhatIsAt (const std::string& path)
    {
        // lstat does not follow links, so a symbolic link is reported as "other".
        struct stat info {};

        if (lstat (path.c_str(), &info) != 0)
            return "nothing";

        return S_ISREG (info.st_mode) ? "file" : S_ISDIR (info.st_mode) ? "folder"
                                           : S_ISFIFO (info.st_mode)    ? "FIFO"
                                           : S_ISCHR (info.st_mode)     ? "device"
                                                                        : "other";
    }

    struct PictureTargetCase
    {
        const char* name;
        // The picture path given with --plot, inside the folder.
        const char* target;    // the --plot path
        // Empty means nothing is made beforehand and nothing may exist afterwards.
        const char* make;      // what is there beforehand: "file", "folder", "FIFO" or "device"
        std::string message;   // part of the one line on stderr
        // Input names inside the folder. The duplicate case uses two files with the same base
        // name.
        std::vector<std::string> inputs;
    };
}

// A picture must never replace an input or anything but a regular file, nor two pictures share a
// name: each is refused before anything is analysed, and what was there is left as it was.
TEST_F (AnalyserTool, RefusesPictureTargetsThatWouldLoseSomething)
{
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 16", "take.wav", "synth 0.5 sine 440 vol 0.5"));
    // Copies in d1 and d2 share the base name take.wav, so both per-file pictures would be named
    // p-take.png.
    ASSERT_TRUE (folder().getChildFile ("d1").createDirectory() && folder().getChildFile ("d2").createDirectory());
    ASSERT_TRUE (folder().getChildFile ("take.wav").copyFileTo (folder().getChildFile ("d1/take.wav")));
    ASSERT_TRUE (folder().getChildFile ("take.wav").copyFileTo (folder().getChildFile ("d2/take.wav")));
    const auto recording = folder().getChildFile ("take.wav").loadFileAsString();

    const PictureTargetCase cases[] = {
        { "an input", "take.wav", "file", "it is one of the inputs", { "take.wav" } },
        { "a folder", "pictures", "folder", "it is a folder", { "take.wav" } },
        { "a FIFO", "picture.fifo", "FIFO", "it is a FIFO", { "take.wav" } },
        { "a device node", "picture.device", "device", "it is a character device", { "take.wav" } },
        { "two pictures of one name", "p.png", "", "'" + path ("d1/take.wav") + "' and '" + path ("d2/take.wav") + "'", { "d1/take.wav", "d2/take.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto target = path (c.target);
        const std::string made = c.make;

        // Whatever is made here must still be the same kind of thing after the run.
        if (made == "folder")
            ASSERT_TRUE (juce::File (target).createDirectory());
        else if (made == "FIFO")
            ASSERT_EQ (mkfifo (target.c_str(), 0600), 0);
        else if (made == "device" && mknod (target.c_str(), S_IFCHR | 0600, makedev (1, 3)) != 0)
        {
            std::cout << "skipped: making a device node needs root\n";
            continue;
        }

        std::vector<std::string> arguments { "--plot", target };

        for (const auto& input : c.inputs)
            arguments.push_back (path (input));

        // A 60 s limit, since a refusal has to come before any analysis.
        const auto run = analyse (arguments, 60);

        EXPECT_EQ (run.status, 4) << run.err;
        EXPECT_EQ (run.out, "") << "something was analysed";
        EXPECT_TRUE (countNewlines (run.err) == 1 && run.err.find (c.message) != std::string::npos) << run.err;
        // The target must be left as it was, and in the duplicate case nothing may have been
        // written there.
        EXPECT_EQ (describeWhatIsAt (target), made.empty() ? "nothing" : made);
        EXPECT_EQ (describeWhatIsAt (path ("p-take.png")), "nothing");
    }

    EXPECT_EQ (folder().getChildFile ("take.wav").loadFileAsString(), recording) << "the recording changed";
    // The folder made for the folder case must still be empty.
    EXPECT_EQ (folder().getChildFile ("pictures").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// What is not a regular file is refused at once, however long it would last, and the files
// after it are still analysed.
TEST_F (AnalyserTool, GoesOnPastInputsThatAreNotFiles)
{
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 16", "before.wav", "synth 0.5 sine 440 vol 0.5"));
    ASSERT_TRUE (makeWithSox ("-r 48000 -c 1 -b 16", "after.wav", "synth 0.5 sine 330 vol 0.5"));
    // Reading a FIFO with no writer would block, and the link to /dev/zero would never end.
    ASSERT_EQ (mkfifo (path ("fifo.wav").c_str(), 0600), 0);
    ASSERT_EQ (symlink ("/dev/zero", path ("endless.wav").c_str()), 0);

    // 64 GiB of nothing that is not audio, as a sparse file.
    ASSERT_TRUE (juce::File (path ("huge.wav")).create());
    // 64 << 30 is 68719476736 bytes, made as a sparse file with no audio header.
    ASSERT_EQ (truncate (path ("huge.wav").c_str(), off_t (64) << 30), 0);

    const auto expected = analyse ({ path ("before.wav"), path ("after.wav") });
    // The 60 s limit turns any hang on these inputs into a status of -1.
    const auto run = analyse ({ path ("before.wav"), path ("fifo.wav"), path ("endless.wav"), path ("huge.wav"), path ("after.wav") }, 60);

    ASSERT_NE (run.status, -1) << "still running after a minute";
    EXPECT_EQ (run.status, 1);
    // stdout must equal a run of the two good files alone.
    EXPECT_EQ (run.out, expected.out);

    // There is one error line per bad input, in the order given. The link to /dev/zero is reported
    // as the character device it leads to.
    const auto errors = splitLines (run.err);
    ASSERT_EQ (errors.size(), 3u) << run.err;
    EXPECT_NE (errors[0].find ("fifo.wav': it is a FIFO, not a regular file"), std::string::npos) << errors[0];
    EXPECT_NE (errors[1].find ("endless.wav': it is a character device, not a regular file"), std::string::npos) << errors[1];
    EXPECT_NE (errors[2].find ("huge.wav'"), std::string::npos) << errors[2];
}

//==============================================================================
// The printed frequency and confidence of fixed signals, to the last digit, against answers
// recorded once on Debian 12 (GCC 12, JUCE 7): the same on every supported release and compiler.
// OSTREL_RECORD_READINGS=1 records the current answers instead.
TEST_F (AnalyserTool, GivesTheSameReadingsEverywhere)
{
    const auto fixtures = juce::File (OSTREL_SOURCE_DIR).getChildFile ("tests/fixtures/analyser");
    // The Python script writes its signals into the folder and prints their file names on stdout,
    // one per line.
    const auto made = runProgram ({ OSTREL_PYTHON_PATH, fixtures.getChildFile ("make_test_signals.py").getFullPathName().toStdString(),
                                    folder().getFullPathName().toStdString() },
                                  folder());
    ASSERT_EQ (made.status, 0) << made.err;

    std::string readings;

    for (const auto& file : splitLines (made.out))
        for (const auto& line : splitLines (analyse ({ path (file) }).out))
        {
            const auto columns = splitWords (line);
            // Only frame, frequency and confidence are kept. at() throws on a shorter line, which
            // gtest reports as a failure.
            readings += file + " " + columns.at (0) + " " + columns.at (2) + " " + columns.at (3) + "\n";
        }

    const auto expectedFile = fixtures.getChildFile ("expected_readings.txt");

    // When the variable is set, the current readings overwrite the recorded file and the test is
    // skipped rather than compared.
    if (std::getenv ("OSTREL_RECORD_READINGS") != nullptr)
    {
        ASSERT_TRUE (expectedFile.replaceWithText (readings));
        GTEST_SKIP() << "recorded " << countNewlines (readings) << " readings to " << expectedFile.getFullPathName();
    }

    const auto expected = splitLines (expectedFile.loadFileAsString().toStdString());
    const auto actual = splitLines (readings);
    std::string differences;
    auto shown = 0;

    // Lines are compared one by one, and a missing line shows as "(none)". At most 20 differences
    // are listed, in a -/+ form.
    for (size_t i = 0; i < std::max (expected.size(), actual.size()) && shown < 20; ++i)
    {
        const auto want = i < expected.size() ? expected[i] : "(none)";
        const auto got = i < actual.size() ? actual[i] : "(none)";

        if (want != got)
        {
            differences += "-" + want + "\n+" + got + "\n";
            ++shown;
        }
    }

    EXPECT_EQ (differences, "") << "the analyser's readings differ from " << expectedFile.getFullPathName();
}
