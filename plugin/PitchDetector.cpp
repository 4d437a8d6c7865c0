#include "plugin/PitchDetector.h"

#include <algorithm>
#include <cmath>

namespace PitchDetector
{
    namespace
    {
        float clampConfidence (float normalisedValue) noexcept
        {
            return std::clamp (1.0f - normalisedValue, 0.0f, 1.0f);
        }

        bool isUsableRate (double sampleRate) noexcept
        {
            // Beyond this the minimum lag alone would outgrow the working arrays.
            return std::isfinite (sampleRate) && std::abs (sampleRate) < static_cast<double> (lagCeiling - 2) * 2000.0;
        }
    }

    LagBounds getLagBounds (double sampleRate) noexcept
    {
        LagBounds bounds;

        if (! isUsableRate (sampleRate))
            return bounds;

        bounds.minimumLag = std::max (2, static_cast<int> (sampleRate / 2000.0));

        // The lower limit is tested before the cap, so a tiny rate still gets a span of two lags.
        const auto longestPeriod = std::ceil (sampleRate / 27.5);
        const auto leastMaximum = bounds.minimumLag + 2;

        if (longestPeriod < static_cast<double> (leastMaximum))
            bounds.maximumLag = leastMaximum;
        else
            bounds.maximumLag = std::min (static_cast<int> (longestPeriod), lagCeiling);

        bounds.window = frameSize - bounds.maximumLag;
        return bounds;
    }

    int chooseLag (const LagValues& n, const LagBounds& bounds) noexcept
    {
        const auto minimumLag = bounds.minimumLag;
        const auto maximumLag = bounds.maximumLag;

        for (int lag = minimumLag; lag < maximumLag; ++lag)
        {
            if (n[static_cast<size_t> (lag)] < absoluteThreshold)
            {
                auto chosenLag = lag;

                while (chosenLag < maximumLag && n[static_cast<size_t> (chosenLag + 1)] < n[static_cast<size_t> (chosenLag)])
                    ++chosenLag;

                return chosenLag;
            }
        }

        auto chosenLag = minimumLag;

        for (int lag = minimumLag + 1; lag <= maximumLag; ++lag)
            if (n[static_cast<size_t> (lag)] < n[static_cast<size_t> (chosenLag)])
                chosenLag = lag;

        return chosenLag;
    }

    Estimate detect (const Frame& x, double sampleRate) noexcept
    {
        double sumOfSquares = 0.0;

        for (const auto sample : x)
            sumOfSquares += static_cast<double> (sample) * static_cast<double> (sample);

        const auto level = static_cast<float> (std::sqrt (sumOfSquares * 0.000244140625));

        // A non-finite level means the input itself was not finite: no pitch to be had from it.
        if (! std::isfinite (level) || level < levelThreshold || ! isUsableRate (sampleRate))
            return {};

        const auto bounds = getLagBounds (sampleRate);
        const auto maximumLag = bounds.maximumLag;
        const auto window = bounds.window;

        LagValues d {};
        LagValues n {};

        // Each lag's sum stays in double and in increasing j: the answer depends on that order.
        for (int lag = 1; lag <= maximumLag; ++lag)
        {
            double sum = 0.0;

            for (int j = 0; j < window; ++j)
            {
                const auto difference = static_cast<double> (x[static_cast<size_t> (j)] - x[static_cast<size_t> (j + lag)]);
                sum += difference * difference;
            }

            d[static_cast<size_t> (lag)] = static_cast<float> (sum);
        }

        n[0] = 1.0f;
        double runningSum = 0.0;

        for (int lag = 1; lag <= maximumLag; ++lag)
        {
            const auto difference = d[static_cast<size_t> (lag)];
            runningSum += static_cast<double> (difference);

            n[static_cast<size_t> (lag)] = runningSum > 0.0
                                               ? static_cast<float> (static_cast<double> (difference * static_cast<float> (lag)) / runningSum)
                                               : 1.0f;
        }

        const auto chosenLag = chooseLag (n, bounds);
        const auto v = n[static_cast<size_t> (chosenLag)];

        if (chosenLag >= maximumLag || chosenLag < 2 || v > acceptanceLimit)
            return { 0.0f, clampConfidence (v) };

        const auto a = n[static_cast<size_t> (chosenLag - 1)];
        const auto b = v;
        const auto c = n[static_cast<size_t> (chosenLag + 1)];
        const auto denominator = (a - (b + b)) + c;
        const auto correction = std::abs (denominator) > flatnessGuard ? ((a - c) * 0.5f) / denominator : 0.0f;

        const auto frequency = static_cast<float> (sampleRate) / (static_cast<float> (chosenLag) + std::clamp (correction, -1.0f, 1.0f));

        // Written so that a NaN, which only absurdly large input can produce, is rejected too.
        if (! (frequency >= lowestFrequency && frequency <= highestFrequency))
            return {};

        return { frequency, clampConfidence (v) };
    }
}
