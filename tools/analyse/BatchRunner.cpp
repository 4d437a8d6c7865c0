#include "tools/analyse/BatchRunner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

void BatchRunner::run (int count,
                       int numThreads,
                       const std::function<void (int)>& job,
                       const std::function<void (int)>& onFinished,
                       const std::function<void (int)>& onProgress)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> done (static_cast<size_t> (std::max (count, 0)), false);
    std::atomic<int> nextJob { 0 };
    auto numDone = 0;

    const auto work = [&]
    {
        for (auto index = nextJob++; index < count; index = nextJob++)
        {
            job (index);

            const std::lock_guard<std::mutex> lock (mutex);
            done[static_cast<size_t> (index)] = true;
            ++numDone;
            changed.notify_one();
        }
    };

    std::vector<std::thread> workers;

    for (int i = 0; i < std::min (std::max (numThreads, 1), count); ++i)
        workers.emplace_back (work);

    auto numHandedOn = 0;
    auto numReported = 0;

    while (numHandedOn < count)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [&]
                      { return numDone > numReported; });
        const auto nowDone = numDone;
        auto ready = numHandedOn;

        while (ready < count && done[static_cast<size_t> (ready)])
            ++ready;

        lock.unlock();

        // The callbacks run without the lock, so the workers never wait on the output.
        numReported = nowDone;
        onProgress (nowDone);

        for (; numHandedOn < ready; ++numHandedOn)
            onFinished (numHandedOn);
    }

    for (auto& worker : workers)
        worker.join();
}

//==============================================================================
namespace
{
    void writeAll (std::FILE* file, const std::string& text)
    {
        std::fwrite (text.data(), 1, text.size(), file);
    }
}

OrderedOutput::OrderedOutput (std::FILE* outputToUse, int numReports, std::string openingText, std::string separatorText, size_t mostKeptBytes)
    : output (outputToUse),
      opening (std::move (openingText)),
      separator (std::move (separatorText)),
      mostKept (mostKeptBytes),
      reports (static_cast<size_t> (std::max (numReports, 0))),
      progressOnTerminal (isatty (STDERR_FILENO) != 0)
{
}

OrderedOutput::~OrderedOutput()
{
    for (auto& report : reports)
        if (report.spool != nullptr)
            std::fclose (report.spool);
}

void OrderedOutput::write (int index, const std::string& text)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto& report = reports[static_cast<size_t> (index)];

    if (index == current)
        print (report, text);
    else
        keep (report, text);
}

void OrderedOutput::finish (int index, const juce::String& error)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (error.isNotEmpty())
    {
        clearProgressLine();
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        std::fflush (stderr);
    }

    current = index + 1;

    if (current < static_cast<int> (reports.size()))
        printKept (reports[static_cast<size_t> (current)]);
}

void OrderedOutput::showProgress (const std::string& line)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (! progressOnTerminal)
        return;

    std::fprintf (stderr, "\r\033[K%s", line.c_str());
    std::fflush (stderr);
    progressShown = true;
}

void OrderedOutput::clearProgress()
{
    const std::lock_guard<std::mutex> guard (lock);
    clearProgressLine();
}

bool OrderedOutput::hasPrinted() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return anyPrinted;
}

void OrderedOutput::print (Report& report, const std::string& text)
{
    clearProgressLine();

    if (! std::exchange (report.printed, true))
        writeAll (output, std::exchange (anyPrinted, true) ? separator : opening);

    writeAll (output, text);
    std::fflush (output);
}

void OrderedOutput::keep (Report& report, const std::string& text)
{
    report.printed = true;

    if (report.spool == nullptr && report.kept.size() + text.size() > mostKept)
    {
        // Without a temporary file, memory it is.
        if ((report.spool = std::tmpfile()) != nullptr)
            writeAll (report.spool, std::exchange (report.kept, {}));
    }

    if (report.spool != nullptr)
        writeAll (report.spool, text);
    else
        report.kept += text;
}

void OrderedOutput::printKept (Report& report)
{
    if (! std::exchange (report.printed, false))
        return;

    std::string text;

    if (report.spool != nullptr)
    {
        std::rewind (report.spool);
        std::vector<char> buffer (65536);
        print (report, {});

        for (size_t got; (got = std::fread (buffer.data(), 1, buffer.size(), report.spool)) > 0;)
            std::fwrite (buffer.data(), 1, got, output);

        std::fclose (std::exchange (report.spool, nullptr));
    }

    print (report, std::exchange (report.kept, {}));
}

void OrderedOutput::clearProgressLine()
{
    if (std::exchange (progressShown, false))
        std::fputs ("\r\033[K", stderr);
}
