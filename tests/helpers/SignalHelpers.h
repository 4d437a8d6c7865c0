#pragma once

#include "plugin/PitchDetector.h"

#include <cmath>
#include <random>

namespace OstrelTestHelpers
{
    /** One analysis frame of a sine, sampled exactly as a test case describes it. */
    inline PitchDetector::Frame makeSineFrame (double frequency, float amplitude, double sampleRate)
    {
        PitchDetector::Frame frame {};

        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = amplitude * static_cast<float> (std::sin (2.0 * 3.14159265358979323846 * frequency * static_cast<double> (i) / sampleRate));

        return frame;
    }

    /** A frame with a fundamental and a few weaker harmonics, closer to a plucked string. */
    inline PitchDetector::Frame makeHarmonicFrame (double frequency, float amplitude, double sampleRate)
    {
        PitchDetector::Frame frame {};
        const float weights[] = { 1.0f, 0.5f, 0.33f, 0.25f, 0.2f };

        for (size_t i = 0; i < frame.size(); ++i)
        {
            auto value = 0.0;

            for (size_t h = 0; h < std::size (weights); ++h)
                value += weights[h] * std::sin (2.0 * 3.14159265358979323846 * frequency * static_cast<double> (h + 1) * static_cast<double> (i) / sampleRate);

            frame[i] = amplitude * static_cast<float> (value / 2.28);
        }

        return frame;
    }

    inline PitchDetector::Frame makeConstantFrame (float value)
    {
        PitchDetector::Frame frame;
        frame.fill (value);
        return frame;
    }

    /** Uniform white noise in [-amplitude, amplitude], the same for a given seed on every run. */
    inline PitchDetector::Frame makeNoiseFrame (float amplitude, unsigned int seed = 1)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> distribution (-amplitude, amplitude);

        PitchDetector::Frame frame {};
        for (auto& sample : frame)
            sample = distribution (generator);

        return frame;
    }
}
