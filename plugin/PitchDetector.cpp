#include "plugin/PitchDetector.h"
#include "plugin/DifferenceFunction.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace PitchDetector
{
    namespace
    {
        // A NaN would pass std::clamp unchanged, so it is caught first.
        float clampConfidence (float normalisedValue) noexcept
        {
            if (std::isnan (normalisedValue))
                return 0.0f;

            return std::clamp (1.0f - normalisedValue, 0.0f, 1.0f);
        }

        bool isUsableRate (double sampleRate) noexcept
        {
            // Beyond this the minimum lag alone would outgrow the working arrays.
            return std::isfinite (sampleRate) && std::abs (sampleRate) < static_cast<double> (lagCeiling - 2) * 2000.0;
        }

        /*  The gate is defined by the level of the sum of squares taken sample by sample, in
            order. Any other order lands within 5e-13 of the exact sum (relative, for 4096
            non-negative terms), so a quick sum in eight interleaved parts settles the gate
            unless it falls within a millionth of a threshold; only then is the ordered sum
            taken. Either way the answer is the ordered sum's.
        */
        bool passesLevelGate (const Frame& x) noexcept
        {
            constexpr auto threshold = static_cast<double> (levelThreshold);
            constexpr auto largest = static_cast<double> (std::numeric_limits<float>::max());
            constexpr auto gateSum = frameSize * threshold * threshold;
            constexpr auto overflowSum = frameSize * largest * largest; // a level past float's range
            constexpr auto margin = 1.0e-6;

            double parts[8] {};

            for (size_t i = 0; i < x.size(); i += std::size (parts))
                for (size_t k = 0; k < std::size (parts); ++k)
                    parts[k] += static_cast<double> (x[i + k]) * static_cast<double> (x[i + k]);

            const auto quickSum = ((parts[0] + parts[1]) + (parts[2] + parts[3])) + ((parts[4] + parts[5]) + (parts[6] + parts[7]));

            if (quickSum < gateSum * (1.0 - margin))
                return false;

            if (quickSum > gateSum * (1.0 + margin) && quickSum < overflowSum * (1.0 - margin))
                return true;

            // Near a threshold, or not finite (a NaN fails both tests above).
            double sumOfSquares = 0.0;

            for (const auto sample : x)
                sumOfSquares += static_cast<double> (sample) * static_cast<double> (sample);

            const auto level = static_cast<float> (std::sqrt (sumOfSquares * 0.000244140625));

            // A non-finite level means the input itself was not finite: no pitch to be had from it.
            return std::isfinite (level) && level >= levelThreshold;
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

    namespace
    {
        // One rule for both callers: valueAt (lag) is asked for each value before it is read, in
        // the order the rule reads them, so a caller may compute the values as they are asked for.
        template <typename ValueAt>
        int chooseLagFrom (ValueAt&& valueAt, const LagBounds& bounds) noexcept
        {
            const auto minimumLag = bounds.minimumLag;
            const auto maximumLag = bounds.maximumLag;

            for (int lag = minimumLag; lag < maximumLag; ++lag)
            {
                if (valueAt (lag) < absoluteThreshold)
                {
                    auto chosenLag = lag;

                    while (chosenLag < maximumLag && valueAt (chosenLag + 1) < valueAt (chosenLag))
                        ++chosenLag;

                    return chosenLag;
                }
            }

            auto chosenLag = minimumLag;

            for (int lag = minimumLag + 1; lag <= maximumLag; ++lag)
                if (valueAt (lag) < valueAt (chosenLag))
                    chosenLag = lag;

            return chosenLag;
        }

        //==============================================================================
        /*  The normalised differences of one frame, computed a block of lags at a time, only
            as far as the lag choice reads. A lag's value needs only the lags before it (through
            the running sum), so the values come out exactly as if every lag had been computed.
            A pitched frame stops soon after its first dip; only a frame without one needs
            every lag up to the maximum.
        */
        class NormalisedDifferences final
        {
        public:
            NormalisedDifferences (const Frame& frame, const LagBounds& boundsToUse, InstructionSet instructionSetToUse) noexcept
                : bounds (boundsToUse), instructionSet (instructionSetToUse)
            {
                std::copy (frame.begin(), frame.end(), samples.begin());
                std::fill (samples.begin() + frameSize, samples.end(), 0.0f);
                values[0] = 1.0f;
            }

            float operator() (int lag) noexcept
            {
                while (computedLag < lag && computedLag < bounds.maximumLag)
                    computeNextBlock();

                highestLagRead = std::max (highestLagRead, lag);
                return values[static_cast<size_t> (lag)];
            }

            /** True when a difference, or a difference times its lag, stopped being finite at or
                below a lag that has been read: then the values read are not to be trusted.
            */
            bool hasOverflowed() const noexcept
            {
                return firstNonFiniteLag <= highestLagRead;
            }

        private:
            void computeNextBlock() noexcept
            {
                const auto firstLag = computedLag + 1;
                const auto lastLag = std::min (firstLag + DifferenceFunction::lagsPerBlock - 1, bounds.maximumLag);

                DifferenceFunction::BlockSums sums;
                DifferenceFunction::computeBlock (instructionSet, samples, firstLag, bounds.window, sums);

                auto weightedAreFinite = true;

                for (int lag = firstLag; lag <= lastLag; ++lag)
                {
                    const auto difference = static_cast<float> (sums[static_cast<size_t> (lag - firstLag)]);
                    const auto weighted = difference * static_cast<float> (lag);
                    runningSum += static_cast<double> (difference);
                    weightedAreFinite = weightedAreFinite && std::isfinite (weighted);

                    values[static_cast<size_t> (lag)] = runningSum > 0.0
                                                          ? static_cast<float> (static_cast<double> (weighted) / runningSum)
                                                          : 1.0f;
                }

                // Rare, so the block is searched again only when it holds such a lag. A sum of
                // finite differences stays finite in double, so the weighted values tell it all.
                if (! weightedAreFinite && firstNonFiniteLag > lastLag)
                    for (int lag = lastLag; lag >= firstLag; --lag)
                        if (! std::isfinite (static_cast<float> (sums[static_cast<size_t> (lag - firstLag)]) * static_cast<float> (lag)))
                            firstNonFiniteLag = lag;

                computedLag = lastLag;
            }

            const LagBounds bounds;
            const InstructionSet instructionSet;
            DifferenceFunction::PaddedFrame samples;
            LagValues values {};
            double runningSum = 0.0;
            int computedLag = 0;
            int highestLagRead = 0;
            int firstNonFiniteLag = lagCeiling + 1;
        };
    }

    int chooseLag (const LagValues& n, const LagBounds& bounds) noexcept
    {
        return chooseLagFrom ([&n] (int lag)
                              { return n[static_cast<size_t> (lag)]; }, bounds);
    }

    Estimate detect (const Frame& x, double sampleRate) noexcept
    {
        return detect (x, sampleRate, getWidestSupportedInstructionSet());
    }

    Estimate detect (const Frame& x, double sampleRate, InstructionSet instructionSet) noexcept
    {
        if (! isUsableRate (sampleRate) || ! passesLevelGate (x))
            return {};

        if (! isSupported (instructionSet))
            instructionSet = InstructionSet::baseline;

        const auto bounds = getLagBounds (sampleRate);
        const auto maximumLag = bounds.maximumLag;

        NormalisedDifferences n (x, bounds, instructionSet);

        const auto chosenLag = chooseLagFrom (n, bounds);
        const auto v = n (chosenLag);

        // Samples so large that the sums overflow give values that mean nothing: no pitch.
        if (n.hasOverflowed())
            return {};

        if (chosenLag >= maximumLag || chosenLag < 2 || v > acceptanceLimit)
            return { 0.0f, clampConfidence (v) };

        // The choice has computed every lag up to chosenLag + 1 already: nothing new is summed here.
        const auto a = n (chosenLag - 1);
        const auto b = v;
        const auto c = n (chosenLag + 1);
        const auto denominator = (a - (b + b)) + c;
        const auto correction = std::abs (denominator) > flatnessGuard ? ((a - c) * 0.5f) / denominator : 0.0f;

        const auto frequency = static_cast<float> (sampleRate) / (static_cast<float> (chosenLag) + std::clamp (correction, -1.0f, 1.0f));

        // Written so that a NaN, which only absurdly large input can produce, is rejected too.
        if (! (frequency >= lowestFrequency && frequency <= highestFrequency))
            return {};

        return { frequency, clampConfidence (v) };
    }
}
