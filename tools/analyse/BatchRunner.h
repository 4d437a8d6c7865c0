#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

//==============================================================================
/** Runs a numbered batch of independent jobs in parallel while the calling thread hands their
    results on in the batch's own order, so that parallel output reads exactly like serial output.
*/
namespace BatchRunner
{
    /** Runs job (i) for every i from 0 to count - 1 on up to numThreads threads. On the calling
        thread, calls onFinished (i) in order of i, as soon as job i and every job before it are
        done, and onProgress (numDone) whenever another job finishes. Returns when all are done.
    */
    void run (int count,
              int numThreads,
              const std::function<void (int)>& job,
              const std::function<void (int)>& onFinished,
              const std::function<void (int)>& onProgress);
}

//==============================================================================
/**
    Standard output shared by a batch's jobs, which write their reports while they run. The
    earliest unfinished report goes straight out; the others are kept (in memory up to a limit,
    then in a temporary file) until every report before them has finished, so the reports come out
    whole and in order. Errors go to stderr in their report's turn, and a progress line on a
    terminal's stderr is cleared before anything else is written.
*/
class OrderedOutput final
{
public:
    /** Reports kept for their turn move from memory to a temporary file beyond this. */
    static constexpr size_t mostKeptInMemory = 4 * 1024 * 1024;

    /** The opening is written before the first report that prints, the separator before each
        later one.
    */
    OrderedOutput (std::FILE* output, int numReports, std::string opening, std::string separator, size_t mostKept = mostKeptInMemory);
    ~OrderedOutput();

    /** Text of a report, from its job's thread; the report prints even if the text is empty. */
    void write (int index, const std::string& text);

    /** Ends a report whose job, and every one before it, is done: writes the error about it, if
        any, as a line on stderr, then whatever the next report has written so far.
    */
    void finish (int index, const juce::String& error);

    /** Shows the line on stderr if it is a terminal, in place of the last one. */
    void showProgress (const std::string& line);

    /** Clears the progress line. */
    void clearProgress();

    bool hasPrinted() const;

private:
    struct Report
    {
        bool printed = false;
        std::string kept;
        std::FILE* spool = nullptr;
    };

    void print (Report& report, const std::string& text);
    void keep (Report& report, const std::string& text);
    void printKept (Report& report);
    void clearProgressLine();

    mutable std::mutex lock;
    std::FILE* const output;
    const std::string opening, separator;
    const size_t mostKept;
    std::vector<Report> reports;
    int current = 0;
    bool anyPrinted = false;
    const bool progressOnTerminal;
    bool progressShown = false;

    JUCE_DECLARE_NON_COPYABLE (OrderedOutput)
};
