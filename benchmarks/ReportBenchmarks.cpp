// The analyser's output path: frames of silence written as a report at two take lengths, so that
// the time per frame shows whether it stays flat as the take grows. The yardstick is the old
// path, every line gathered into one juce::String per file before it is printed, whose time per
// frame grows with the take; each row prints how many times faster the report is.

#include "tools/analyse/ReportFormats.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
    using ReportFormats::Content;
    using ReportFormats::Format;

    constexpr double frameSeconds = 4096.0 / 48000.0;

    int countFrames (int minutes)
    {
        return static_cast<int> (minutes * 60.0 / frameSeconds);
    }

    OfflineAnalyser::FrameReading makeFrame (int index)
    {
        OfflineAnalyser::FrameReading frame;
        frame.frameIndex = index;
        frame.startSeconds = index * frameSeconds;
        frame.durationSeconds = frameSeconds;
        return frame;
    }

    /** CPU seconds the old path took over the frames: a line each, added to one string. */
    double gatherInOneString (int numFrames)
    {
        const auto start = std::clock();
        juce::String text;

        for (int i = 0; i < numFrames; ++i)
        {
            const auto frame = makeFrame (i);
            text << juce::String (frame.frameIndex) << " " << juce::String (frame.startSeconds, 6) << " 0.0000 0.000000 - - -\n";
        }

        benchmark::DoNotOptimize (text.length());
        return static_cast<double> (std::clock() - start) / CLOCKS_PER_SEC;
    }

    void BM_WriteFrames (benchmark::State& state)
    {
        const auto format = static_cast<Format> (state.range (0));
        const auto numFrames = countFrames (static_cast<int> (state.range (1)));
        const auto oldSeconds = gatherInOneString (numFrames);

        TakeReport report;
        report.fileName = "silence.wav";
        report.frameSeconds = frameSeconds;
        size_t bytes = 0;

        for (auto _ : state)
        {
            ReportFormats::Writer writer (report, format, Content::frames, false, [&bytes] (const std::string& text)
                                          { bytes += text.size(); });

            for (int i = 0; i < numFrames; ++i)
                writer.addFrame (makeFrame (i));

            writer.finish();
        }

        benchmark::DoNotOptimize (bytes);
        state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * numFrames);
        // Over the run's CPU time: the time per frame, and how many times faster than the old
        // path this is.
        state.counters["seconds_per_frame"] = benchmark::Counter (numFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        state.counters["times_faster_than_one_string"] = benchmark::Counter (oldSeconds, benchmark::Counter::kIsIterationInvariantRate);
    }
}

// Text, CSV and JSON frames for a take of 5 and of 20 minutes at 48 kHz.
BENCHMARK (BM_WriteFrames)
    ->ArgNames ({ "format", "minutes" })
    ->ArgsProduct ({ { static_cast<int> (Format::text), static_cast<int> (Format::csv), static_cast<int> (Format::json) }, { 5, 20 } })
    ->Unit (benchmark::kMillisecond);
