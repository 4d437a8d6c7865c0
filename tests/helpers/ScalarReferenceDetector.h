/*
 * Turns one frame into a pitch estimate without any shortcuts. detect measures the frame's level
 * and gives up on quiet frames or unusable rates. It fills a difference value for each lag,
 * normalises each value by the running sum, and passes the result to chooseLag. It drops the frame
 * if any lag the choice read overflowed. Otherwise it refines the chosen lag with a parabola
 * through its neighbours.
 */
#pragma once

#include "plugin/PitchDetector.h"

#include <algorithm>
#include <cmath>

/*  The detector in its plain form: every lag from 1 to the maximum, one at a time, then the
    choice over the whole array. The fast detector must give exactly these bits for every frame;
    the benchmarks build this same code at -O2 as the yardstick for its speed.
*/
namespace ScalarReference
{
    using PitchDetector::absoluteThreshold;
    using PitchDetector::acceptanceLimit;
    using PitchDetector::Estimate;
    using PitchDetector::flatnessGuard;
    using PitchDetector::Frame;
    using PitchDetector::highestFrequency;
    using PitchDetector::LagBounds;
    using PitchDetector::LagValues;
    using PitchDetector::levelThreshold;
    using PitchDetector::lowestFrequency;

    // Sums in double over window samples; window plus lag must stay within the frame.
    inline double differenceSum (const Frame& x, int lag, int window)
    {
        double sum = 0.0;

        for (int j = 0; j < window; ++j)
        {
            const auto difference = static_cast<double> (x[static_cast<size_t> (j)] - x[static_cast<size_t> (j + lag)]);
            sum += difference * difference;
        }

        return sum;
    }

    // Takes the first lag under absoluteThreshold and walks downhill to the bottom of that dip.
    // For example, if lag 11 is first under the threshold, n[12] < n[11] and n[13] > n[12], the
    // result is 12.
    inline int chooseLag (const LagValues& n, const LagBounds& bounds)
    {
        for (int lag = bounds.minimumLag; lag < bounds.maximumLag; ++lag)
        {
            if (n[static_cast<size_t> (lag)] < absoluteThreshold)
            {
                auto chosenLag = lag;

                while (chosenLag < bounds.maximumLag && n[static_cast<size_t> (chosenLag + 1)] < n[static_cast<size_t> (chosenLag)])
                    ++chosenLag;

                return chosenLag;
            }
        }

        // With no lag under the threshold, the smallest value over the whole range wins, and the
        // strict < keeps the lowest lag on a tie.
        auto chosenLag = bounds.minimumLag;

        for (int lag = bounds.minimumLag + 1; lag <= bounds.maximumLag; ++lag)
            if (n[static_cast<size_t> (lag)] < n[static_cast<size_t> (chosenLag)])
                chosenLag = lag;

        return chosenLag;
    }

    // The highest lag the choice reads: one past the bottom of a dip, or every lag without one.
    inline int lastLagRead (const LagValues& n, const LagBounds& bounds, int chosenLag)
    {
        // This repeats chooseLag's threshold search, so it reports the same dip case chooseLag
        // took.
        for (int lag = bounds.minimumLag; lag < bounds.maximumLag; ++lag)
            if (n[static_cast<size_t> (lag)] < absoluteThreshold)
                return std::min (chosenLag + 1, bounds.maximumLag);

        return bounds.maximumLag;
    }

    inline Estimate detect (const Frame& x, double sampleRate)
    {
        double sumOfSquares = 0.0;

        for (const auto sample : x)
            sumOfSquares += static_cast<double> (sample) * static_cast<double> (sample);

        const auto level = static_cast<float> (std::sqrt (sumOfSquares * 0.000244140625));
        // A non-finite rate, or one beyond this bound, gives no estimate.
        const auto usableRate = std::isfinite (sampleRate) && std::abs (sampleRate) < 2046.0 * 2000.0;

        if (! std::isfinite (level) || level < levelThreshold || ! usableRate)
            return {};

        const auto bounds = PitchDetector::getLagBounds (sampleRate);
        const auto maximumLag = bounds.maximumLag;

        LagValues d {};
        LagValues n {};

        // Every lag from 1 is filled, even those below minimumLag, because the running sum starts
        // at lag 1.
        for (int lag = 1; lag <= maximumLag; ++lag)
            d[static_cast<size_t> (lag)] = static_cast<float> (differenceSum (x, lag, bounds.window));

        n[0] = 1.0f;
        double runningSum = 0.0;
        auto firstNonFiniteLag = maximumLag + 1;

        for (int lag = 1; lag <= maximumLag; ++lag)
        {
            const auto difference = d[static_cast<size_t> (lag)];
            runningSum += static_cast<double> (difference);

            if (! std::isfinite (difference * static_cast<float> (lag)))
                firstNonFiniteLag = std::min (firstNonFiniteLag, lag);

            // n is d·lag divided by the sum of d up to that lag, and 1 while the sum is zero. For
            // d = 2, 4, 1 at lags 1 to 3, n is 1, 8/6 ≈ 1.33 and 3/7 ≈ 0.43.
            n[static_cast<size_t> (lag)] = runningSum > 0.0
                                             ? static_cast<float> (static_cast<double> (difference * static_cast<float> (lag)) / runningSum)
                                             : 1.0f;
        }

        const auto chosenLag = ScalarReference::chooseLag (n, bounds);

        // Sums that overflowed in the lags the choice read: no pitch, and no confidence.
        if (firstNonFiniteLag <= lastLagRead (n, bounds, chosenLag))
            return {};

        const auto v = n[static_cast<size_t> (chosenLag)];
        const auto confidence = std::clamp (1.0f - v, 0.0f, 1.0f);

        // Interpolation needs a neighbour on each side, so an edge lag or a weak dip keeps its
        // confidence but gives frequency 0.
        if (chosenLag >= maximumLag || chosenLag < 2 || v > acceptanceLimit)
            return { 0.0f, confidence };

        const auto a = n[static_cast<size_t> (chosenLag - 1)];
        const auto c = n[static_cast<size_t> (chosenLag + 1)];
        const auto denominator = (a - (v + v)) + c;
        // Vertex offset of the parabola through a, v and c, skipped when the curve is nearly flat.
        // For a = 0.3, v = 0.1 and c = 0.2, the offset is 0.05/0.3 ≈ 0.167, so at 48 kHz lag 100
        // gives about 479.2 Hz.
        const auto correction = std::abs (denominator) > flatnessGuard ? ((a - c) * 0.5f) / denominator : 0.0f;
        const auto frequency = static_cast<float> (sampleRate) / (static_cast<float> (chosenLag) + std::clamp (correction, -1.0f, 1.0f));

        // A NaN fails both comparisons, so it is dropped along with frequencies out of range, and
        // confidence goes with them.
        if (! (frequency >= lowestFrequency && frequency <= highestFrequency))
            return {};

        return { frequency, confidence };
    }
}
