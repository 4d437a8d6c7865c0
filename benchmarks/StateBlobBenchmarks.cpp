// What loading a hostile state of a few MB costs the processor: it is refused in one pass over
// its bytes. The peer is the framework's reader on a well-formed flat document of the same size,
// the cheapest thing the reader itself could do with that many bytes; each refusal prints how
// many times faster it is.

#include "plugin/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>

namespace
{
    constexpr size_t blobBytes = 4 << 20;

    std::string repeatTo (const std::string& head, const std::string& unit, const std::string& tail)
    {
        std::string text = head;

        while (text.size() + unit.size() + tail.size() < blobBytes)
            text += unit;

        return text + tail;
    }

    juce::MemoryBlock wrap (const std::string& text)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.size()));
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    enum Shape
    {
        deepOpen,
        deepClosed,
        unknownEntityAtTheEnd,
        unendingComment,
        flatAndWellFormed
    };

    juce::MemoryBlock makeBlob (Shape shape)
    {
        const std::string root = "<OSTREL_TUNER_STATE>";
        const std::string end = "</OSTREL_TUNER_STATE>";

        switch (shape)
        {
            case deepOpen: return wrap (repeatTo (root, "<a>", ""));
            case deepClosed: return wrap (repeatTo (root, "<a>", "") + repeatTo ("", "</a>", end));
            case unknownEntityAtTheEnd: return wrap (repeatTo (root, "<PARAM id=\"x\" value=\"1\"/>", "&e;" + end));
            case unendingComment: return wrap (repeatTo (root + "<!--", "<a>", ""));
            case flatAndWellFormed: return wrap (repeatTo (root, "<PARAM id=\"x\" value=\"1\"/>", end));
        }

        return {};
    }

    /** CPU seconds the framework's reader takes over a flat document of the same size, at best
        of three: the peer the refusals are measured against.
    */
    double frameworkReadingSeconds()
    {
        const auto blob = makeBlob (flatAndWellFormed);
        auto best = 1.0e9;

        for (int i = 0; i < 3; ++i)
        {
            const auto start = std::clock();
            benchmark::DoNotOptimize (juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize())));
            best = std::min (best, static_cast<double> (std::clock() - start) / CLOCKS_PER_SEC);
        }

        return best;
    }

    void BM_LoadRefusedState (benchmark::State& state)
    {
        const auto blob = makeBlob (static_cast<Shape> (state.range (0)));
        const auto peerSeconds = frameworkReadingSeconds();
        OstrelTunerAudioProcessor processor;

        for (auto _ : state)
            processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

        state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (blob.getSize()));

        // A rate over the run's CPU time: how many times faster the refusal is than the reading.
        state.counters["times_faster_than_reading"] = benchmark::Counter (peerSeconds * static_cast<double> (state.iterations()),
                                                                          benchmark::Counter::kIsRate);
    }

    // The yardstick: the framework's reader alone on a flat document of the same size.
    void BM_FrameworkReadsFlatDocument (benchmark::State& state)
    {
        const auto blob = makeBlob (flatAndWellFormed);

        for (auto _ : state)
            benchmark::DoNotOptimize (juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize())));

        state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (blob.getSize()));
    }
}

BENCHMARK (BM_LoadRefusedState)
    ->ArgName ("shape")
    ->Arg (deepOpen)
    ->Arg (deepClosed)
    ->Arg (unknownEntityAtTheEnd)
    ->Arg (unendingComment)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (BM_FrameworkReadsFlatDocument)->Unit (benchmark::kMillisecond);
