#include "benchmarks/ScalarDetector.h"

#include <algorithm>
#include <cmath>

namespace ScalarDetector
{
    using namespace PitchDetector;

    Estimate detect (const Frame& x, double sampleRate) noexcept
    {
        double sumOfSquares = 0.0;

        for (const auto sample : x)
            sumOfSquares += static_cast<double> (sample) * static_cast<double> (sample);

        const auto level = static_cast<float> (std::sqrt (sumOfSquares * 0.000244140625));
        const auto usableRate = std::isfinite (sampleRate) && std::abs (sampleRate) < static_cast<double> (lagCeiling - 2) * 2000.0;

        if (! std::isfinite (level) || level < levelThreshold || ! usableRate)
            return {};

        const auto bounds = getLagBounds (sampleRate);
        const auto maximumLag = bounds.maximumLag;
        const auto window = bounds.window;

        LagValues d {};
        LagValues n {};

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
        const auto confidence = std::clamp (1.0f - v, 0.0f, 1.0f);

        if (chosenLag >= maximumLag || chosenLag < 2 || v > acceptanceLimit)
            return { 0.0f, confidence };

        const auto a = n[static_cast<size_t> (chosenLag - 1)];
        const auto c = n[static_cast<size_t> (chosenLag + 1)];
        const auto denominator = (a - (v + v)) + c;
        const auto correction = std::abs (denominator) > flatnessGuard ? ((a - c) * 0.5f) / denominator : 0.0f;
        const auto frequency = static_cast<float> (sampleRate) / (static_cast<float> (chosenLag) + std::clamp (correction, -1.0f, 1.0f));

        if (! (frequency >= lowestFrequency && frequency <= highestFrequency))
            return {};

        return { frequency, confidence };
    }
}
