/*
 * Runs numbered jobs on worker threads and prints their reports in index order, however the jobs
 * interleave. BatchRunner::run hands out indices from one shared atomic counter, so the jobs can
 * come in any order. Every OrderedOutput method works under one mutex. A job's write() keeps its
 * text, and its finish() marks the report done, and both then call handOn(). handOn() walks
 * forward from the earliest report not yet handed on and stops at the first unfinished one. A
 * progress line is shown only when stderr is a terminal, and it is cleared before any report text
 * or error is written.
 */
#include "tools/analyse/BatchRunner.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

void BatchRunner::run (int count, int numThreads, const std::function<void (int)>& job)
{
    std::atomic<int> nextJob { 0 };
    std::vector<std::thread> workers;

    // There are never more threads than jobs, and there is always at least one when there are
    // jobs. For example, 3 jobs on 8 threads start 3 workers, and a count of 0 starts none.
    for (int i = 0; i < std::min (std::max (numThreads, 1), count); ++i)
        workers.emplace_back ([&]
                              {
                                  // Each post-increment gives one distinct index to one worker. A
                                  // worker stops once the counter has passed count.
                                  for (auto index = nextJob++; index < count; index = nextJob++)
                                      job (index); });

    for (auto& worker : workers)
        worker.join();
}

//==============================================================================
OrderedOutput::OrderedOutput (std::FILE* outputToUse,
                              int numReports,
                              std::string openingText,
                              std::string separatorText,
                              std::function<std::string (int)> describe,
                              size_t mostKeptBytes)
    : output (outputToUse),
      opening (std::move (openingText)),
      separator (std::move (separatorText)),
      describeProgress (isatty (STDERR_FILENO) != 0 ? std::move (describe) : nullptr),
      mostKept (mostKeptBytes),
      reports (static_cast<size_t> (std::max (numReports, 0)))
{
    // describeProgress is null unless stderr is a terminal, so the first progress line, with 0
    // finished, appears only there.
    if (describeProgress != nullptr)
        showProgress (describeProgress (0));
}

void OrderedOutput::write (int index, const std::string& text)
{
    const std::lock_guard<std::mutex> guard (lock);
    // index must lie in 0 to numReports - 1, because reports is indexed without a check.
    keep (reports[static_cast<size_t> (index)], text);
    handOn();
}

void OrderedOutput::finish (int index, const juce::String& error)
{
    const std::lock_guard<std::mutex> guard (lock);
    reports[static_cast<size_t> (index)].finished = true;
    reports[static_cast<size_t> (index)].error = error;
    handOn();

    // numFinished counts finish calls as they arrive, not reports handed on, so the progress
    // number can run ahead of the printed output.
    if (describeProgress != nullptr)
        showProgress (describeProgress (++numFinished));
}

bool OrderedOutput::close()
{
    const std::lock_guard<std::mutex> guard (lock);
    showProgress ({});
    return anyPrinted;
}

// Hands on, in order, what every report up to the first unfinished one has kept, and the errors
// of the finished ones.
void OrderedOutput::handOn()
{
    // current persists between calls, so each finished report is passed only once and the next
    // call resumes at the report that blocked.
    for (; current < reports.size(); ++current)
    {
        auto& report = reports[current];

        // waiting is set by keep. Clearing it here means text that has already gone out is not
        // written again on a later pass.
        if (std::exchange (report.waiting, false))
        {
            showProgress ({});

            // A report gets its opening or separator only once, even across several writes. The
            // first report to print gets the opening, and every later one gets the separator.
            if (! std::exchange (report.opened, true))
                std::fputs ((std::exchange (anyPrinted, true) ? separator : opening).c_str(), output);

            if (report.spool != nullptr)
            {
                // The spool holds everything the report kept so far, so it is copied out in full
                // in 64 KiB pieces. Closing it sends any later text back to memory.
                std::rewind (report.spool.get());
                std::vector<char> buffer (65536);

                for (size_t got; (got = std::fread (buffer.data(), 1, buffer.size(), report.spool.get())) > 0;)
                    std::fwrite (buffer.data(), 1, got, output);

                report.spool.reset();
            }

            std::fwrite (report.kept.data(), 1, report.kept.size(), output);
            std::fflush (output);
            report.kept.clear();
        }

        // An unfinished report blocks every report after it. Its own later text goes out at once,
        // because its next write calls handOn again.
        if (! report.finished)
            return;

        // The error follows the report's text, in the report's turn, so stderr lines up with the
        // output.
        if (report.error.isNotEmpty())
        {
            showProgress ({});
            std::fprintf (stderr, "%s\n", report.error.toRawUTF8());
        }
    }
}

void OrderedOutput::keep (Report& report, const std::string& text)
{
    report.waiting = true;

    // Past the limit the report moves to a temporary file; without one, memory it is.
    if (report.spool == nullptr && report.kept.size() + text.size() > mostKept)
        report.spool.reset (std::tmpfile());

    report.kept += text;

    if (report.spool != nullptr)
    {
        // Once a spool exists, kept only passes text through it, so the file keeps the report's
        // whole text in order.
        std::fwrite (report.kept.data(), 1, report.kept.size(), report.spool.get());
        report.kept.clear();
    }
}

// An empty line clears the progress line.
void OrderedOutput::showProgress (const std::string& line)
{
    // A carriage return followed by erase-to-end-of-line overwrites the previous progress line.
    // Nothing is written when there is nothing shown and nothing to show.
    if (progressShown || ! line.empty())
        std::fprintf (stderr, "\r\033[K%s", line.c_str());

    std::fflush (stderr);
    progressShown = ! line.empty();
}
