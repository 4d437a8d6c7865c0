/*
 * Collects pitch detections between start() and finish() and turns them into a reference A.
 * addReading counts every frame but keeps only confident, finite, positive frequencies in the
 * fixed array. finish demands enough confident frames, takes their median, and demands that most
 * of them lie near it. It then asks the tuning for the reference at which the median reads 0 cents
 * and checks that reference against the allowed range. start() resets both counts, so it comes
 * before each listening run.
 */
#include "plugin/ReferenceCalibration.h"

#include <algorithm>
#include <cmath>

void ReferenceCalibration::start() noexcept
{
    numConfident = 0;
    numFramesHeard = 0;
}

void ReferenceCalibration::addReading (float frequencyHz, float confidence) noexcept
{
    ++numFramesHeard;

    // Once the array holds maximumReadings, further readings are dropped but still counted as
    // heard, so a run far longer than the array can fail the confident-share test.
    if (frequencyHz > 0.0f && std::isfinite (frequencyHz) && confidence >= leastConfidence && numConfident < maximumReadings)
        confidentReadings[static_cast<size_t> (numConfident++)] = frequencyHz;
}

ReferenceCalibration::Result ReferenceCalibration::finish (const Tuning& tuning, float lowestReference, float highestReference) const
{
    Result result;
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    result.message = "NO STEADY NOTE HEARD" + dot + "A UNCHANGED";

    // For example, 40 frames heard with 19 confident gives 19 < 0.5 × 40 = 20, so no note counts
    // as steady.
    if (numConfident < 3 || static_cast<float> (numConfident) < leastConfidentShare * static_cast<float> (numFramesHeard))
        return result;

    auto sorted = confidentReadings;
    const auto end = sorted.begin() + numConfident;
    std::sort (sorted.begin(), end);

    const auto middle = static_cast<size_t> (numConfident / 2);
    // An even count averages the two middle values: 438, 439, 441, 442 gives (439 + 441) / 2 =
    // 440.
    const auto median = numConfident % 2 != 0 ? static_cast<double> (sorted[middle])
                                              : 0.5 * (static_cast<double> (sorted[middle - 1]) + static_cast<double> (sorted[middle]));

    const auto steady = std::count_if (sorted.begin(), end, [median] (float frequency)
                                       { return std::abs (1200.0 * std::log2 (static_cast<double> (frequency) / median)) <= steadyCents; });

    if (static_cast<float> (steady) < leastSteadyShare * static_cast<float> (numConfident))
        return result;

    const auto reference = static_cast<float> (std::round (tuning.getReferenceFor (median) * 10.0) / 10.0);
    const auto text = juce::String (reference, 1) + " HZ";
    result.referenceA = reference;

    // Written as a negation, the test also rejects a NaN reference.
    if (! (reference >= lowestReference && reference <= highestReference))
    {
        result.kind = Result::Kind::outOfRange;
        result.message = "A WOULD BE " + text + ", OUTSIDE " + juce::String (lowestReference, 0) + juce::String::fromUTF8 ("\xe2\x80\x93")
                       + juce::String (highestReference, 0) + dot + "A UNCHANGED";
        return result;
    }

    result.kind = Result::Kind::set;
    result.message = "A SET TO " + text;
    return result;
}
