#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

//==============================================================================
/** Runs a numbered batch of independent jobs in parallel. */
namespace BatchRunner
{
    /** Runs job (i) for every i from 0 to count - 1 on up to numThreads threads, and returns when
        all are done.
    */
    void run (int count, int numThreads, const std::function<void (int)>& job);
}

//==============================================================================
/**
    An output shared by a batch's jobs, which write their reports while they run, so that
    parallel output reads exactly like serial output. Each report is kept (in memory up to a
    limit, then in a temporary file) until every report before it has finished, so the earliest
    unfinished one goes straight out. Errors go to stderr in their report's turn, and a progress
    line on a terminal's stderr is cleared before anything else is written.
*/
class OrderedOutput final
{
public:
    /** Reports kept for their turn move from memory to a temporary file beyond this. */
    static constexpr size_t mostKeptInMemory = 4 * 1024 * 1024;

    /** The opening is written before the first report that prints, the separator before each
        later one; the progress text, given the number of reports finished, is shown on a
        terminal's stderr.
    */
    OrderedOutput (std::FILE* output,
                   int numReports,
                   std::string opening,
                   std::string separator,
                   std::function<std::string (int)> describeProgress = {},
                   size_t mostKept = mostKeptInMemory);

    /** Text of a report, from its job's thread; the report prints even if the text is empty. */
    void write (int index, const std::string& text);

    /** Ends a report, from its job's thread; the error, if any, goes to stderr as a line after
        the report's text.
    */
    void finish (int index, const juce::String& error);

    /** Clears the progress line; returns whether any report printed. */
    bool close();

private:
    struct Report
    {
        bool opened = false, waiting = false, finished = false;
        std::string kept;
        std::unique_ptr<std::FILE, decltype (&std::fclose)> spool { nullptr, std::fclose };
        juce::String error;
    };

    void keep (Report& report, const std::string& text);
    void handOn();
    void showProgress (const std::string& line);

    std::mutex lock;
    std::FILE* const output;
    const std::string opening, separator;
    const std::function<std::string (int)> describeProgress;
    const size_t mostKept;
    std::vector<Report> reports;
    size_t current = 0;
    int numFinished = 0;
    bool anyPrinted = false, progressShown = false;

    JUCE_DECLARE_NON_COPYABLE (OrderedOutput)
};
