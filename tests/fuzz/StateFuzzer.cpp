// Feeds arbitrary bytes to the processor's state loader, as a host's project file or a state
// file picked by the user could. Any memory error, undefined behaviour, or a parameter left
// outside its legal values afterwards, is a crash.

#include "plugin/PluginProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
    OstrelTunerAudioProcessor& getProcessor()
    {
        // Built once and never torn down: libFuzzer leaves through exit(), after the framework's
        // own statics are gone, so shutting the framework down then would free memory twice.
        static auto* const processor = []
        {
            juce::initialiseJuce_GUI();
            return std::make_unique<OstrelTunerAudioProcessor>().release();
        }();

        return *processor;
    }

    void checkLegal (const OstrelTunerAudioProcessor& processor, const char* when)
    {
        const auto reference = processor.parameters.getRawParameterValue ("referenceA")->load();
        const auto mute = processor.parameters.getRawParameterValue ("mute")->load();

        if (! (std::isfinite (reference) && reference >= 430.0f && reference <= 450.0f) || ! (mute == 0.0f || mute == 1.0f))
        {
            std::fprintf (stderr, "illegal parameters %s: referenceA %g, mute %g\n", when, static_cast<double> (reference),
                          static_cast<double> (mute));
            std::abort();
        }
    }
}

// libFuzzer's entry point, declared first for -Wmissing-prototypes, which JUCE 8 recommends.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return -1;

    auto& processor = getProcessor();
    processor.setStateInformation (data, static_cast<int> (size));
    checkLegal (processor, "after loading");

    // Whatever was loaded must survive its own round trip.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    checkLegal (processor, "after a round trip");

    return 0;
}
