#pragma once

#include "plugin/PitchDetector.h"

/** The detector in its plain form, every lag summed one at a time by a scalar loop, built at -O2:
    the yardstick the vectorised, early-stopping detector is measured against. It gives the same
    answers, only slower.
*/
namespace ScalarDetector
{
    PitchDetector::Estimate detect (const PitchDetector::Frame& samples, double sampleRate) noexcept;
}
