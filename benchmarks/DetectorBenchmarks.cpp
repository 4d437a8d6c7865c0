#include "plugin/PitchDetector.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    constexpr double analysisRate = 48000.0;

    // A sum of harmonics with amplitudes 1/k, scaled so the peak stays near 0.5.
    PitchDetector::Frame makeHarmonicFrame (double fundamentalHz, int numHarmonics)
    {
        PitchDetector::Frame frame {};
        const auto twoPi = juce::MathConstants<double>::twoPi;

        for (size_t i = 0; i < frame.size(); ++i)
        {
            auto value = 0.0;

            for (int k = 1; k <= numHarmonics; ++k)
                value += std::sin (twoPi * fundamentalHz * k * static_cast<double> (i) / analysisRate) / k;

            frame[i] = static_cast<float> (0.5 * value / std::log (numHarmonics + 1.0));
        }

        return frame;
    }

    PitchDetector::Frame makeNoiseFrame()
    {
        PitchDetector::Frame frame {};
        juce::Random random (1); // fixed seed: every run times the same frame

        for (auto& sample : frame)
            sample = random.nextFloat() - 0.5f;

        return frame;
    }

    void runDetector (benchmark::State& state, const PitchDetector::Frame& frame)
    {
        for (auto _ : state)
        {
            auto estimate = PitchDetector::detect (frame, analysisRate);
            benchmark::DoNotOptimize (estimate);
        }

        state.SetItemsProcessed (state.iterations()); // frames per second
    }

    void BM_DetectSine440 (benchmark::State& state)
    {
        runDetector (state, makeHarmonicFrame (440.0, 1));
    }

    // A low string: the longest periods, many harmonics.
    void BM_DetectHarmonicLowE (benchmark::State& state)
    {
        runDetector (state, makeHarmonicFrame (82.41, 8));
    }

    // No dip ever falls below the threshold, so the search runs to the last lag: the worst case.
    void BM_DetectWhiteNoise (benchmark::State& state)
    {
        runDetector (state, makeNoiseFrame());
    }

    // Below the level gate the detector returns before any difference function.
    void BM_DetectSilence (benchmark::State& state)
    {
        runDetector (state, PitchDetector::Frame {});
    }
}

BENCHMARK (BM_DetectSine440)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DetectHarmonicLowE)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DetectWhiteNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DetectSilence)->Unit (benchmark::kMicrosecond);
