// What reading a detection against a tuning costs, once per refresh tick: the nearest target
// in the largest Scala scale allowed, beside the default equal-tempered reading, whose cost
// each case prints a multiple of.

#include "plugin/Tuning.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>

namespace
{
    enum Shape
    {
        defaultReading,
        werckmeister,
        sevenStringGuitar,
        largestScalaScale
    };

    /** A scale of as many notes as a scale may have: uneven steps, so the search cannot guess. */
    ScalaScale makeLargestScale()
    {
        juce::String text = "largest\n" + juce::String (ScalaScale::maximumNotes) + "\n";

        for (int i = 1; i < ScalaScale::maximumNotes; ++i)
            text << juce::String (1200.0 * (i + 0.3 * std::sin (i)) / ScalaScale::maximumNotes, 5) << "\n";

        text << "2/1\n";

        ScalaScale scale;
        scale.parse (text, "largest.scl");
        return scale;
    }

    Tuning makeTuning (Shape shape, const ScalaScale& scale)
    {
        Tuning::Settings settings;

        switch (shape)
        {
            case defaultReading: break;
            case werckmeister: settings.temperament = Tuning::Temperament::werckmeister3; break;
            case sevenStringGuitar: settings.instrument = Tuning::Instrument::guitar7; break;
            case largestScalaScale: settings.temperament = Tuning::Temperament::scala; break;
        }

        return Tuning (settings, &scale);
    }

    /** Detections spread over the detector's band, so no branch learns a single answer. */
    std::array<float, 4096> makeFrequencies()
    {
        std::array<float, 4096> frequencies {};

        for (size_t i = 0; i < frequencies.size(); ++i)
            frequencies[i] = static_cast<float> (27.5 * std::pow (2000.0 / 27.5, static_cast<double> ((i * 2654435761u) % 4096) / 4096.0));

        return frequencies;
    }

    /** CPU seconds per default reading, at best of three: the yardstick. */
    double defaultReadingSeconds()
    {
        const Tuning tuning;
        const auto frequencies = makeFrequencies();
        constexpr int rounds = 200;
        auto best = 1.0e9;

        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto start = std::clock();

            for (int round = 0; round < rounds; ++round)
                for (const auto frequency : frequencies)
                    benchmark::DoNotOptimize (tuning.read (frequency, 1.0f));

            best = std::min (best, static_cast<double> (std::clock() - start) / CLOCKS_PER_SEC / (rounds * frequencies.size()));
        }

        return best;
    }

    void BM_ReadAgainstTuning (benchmark::State& state)
    {
        const auto scale = makeLargestScale();
        const auto tuning = makeTuning (static_cast<Shape> (state.range (0)), scale);
        const auto frequencies = makeFrequencies();
        const auto yardstick = defaultReadingSeconds();
        size_t next = 0;

        for (auto _ : state)
        {
            benchmark::DoNotOptimize (tuning.read (frequencies[next], 1.0f));
            next = (next + 1) % frequencies.size();
        }

        // Per iteration, over the run's CPU time: how many default readings one costs (the
        // library prints an inverted rate with an "s").
        state.counters["times_the_default"] = benchmark::Counter (yardstick, benchmark::Counter::kIsIterationInvariantRate
                                                                                 | benchmark::Counter::kInvert);
    }

    // Only when a setting or the scale changes: what the face pays to take up a new tuning.
    void BM_BuildTuning (benchmark::State& state)
    {
        const auto scale = makeLargestScale();

        for (auto _ : state)
            benchmark::DoNotOptimize (makeTuning (static_cast<Shape> (state.range (0)), scale));
    }
}

BENCHMARK (BM_ReadAgainstTuning)
    ->ArgName ("shape")
    ->Arg (defaultReading)
    ->Arg (werckmeister)
    ->Arg (sevenStringGuitar)
    ->Arg (largestScalaScale);

BENCHMARK (BM_BuildTuning)->ArgName ("shape")->Arg (werckmeister)->Arg (largestScalaScale);
