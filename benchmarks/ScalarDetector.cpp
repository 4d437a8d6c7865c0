#include "benchmarks/ScalarDetector.h"
#include "tests/helpers/ScalarReferenceDetector.h"

namespace ScalarDetector
{
    PitchDetector::Estimate detect (const PitchDetector::Frame& samples, double sampleRate) noexcept
    {
        return ScalarReference::detect (samples, sampleRate);
    }
}
