/*
 * Forwards the benchmark's scalar yardstick to the shared scalar reference detector, returning its
 * estimate unchanged.
 */
#include "benchmarks/ScalarDetector.h"
#include "helpers/ScalarReferenceDetector.h"

namespace ScalarDetector
{
    PitchDetector::Estimate detect (const PitchDetector::Frame& samples, double sampleRate) noexcept
    {
        return ScalarReference::detect (samples, sampleRate);
    }
}
