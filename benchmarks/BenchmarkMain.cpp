#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

// The processor's parameter tree runs a timer, so the processor benchmarks need the framework's
// message machinery; none of it needs a display.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
