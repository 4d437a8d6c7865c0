#include "benchmarks/DetectorComparison.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <unistd.h>

namespace
{
    // The comparison table is console text; asked for JSON or CSV, the library's own reporter
    // runs instead, so the output stays machine-readable.
    bool wantsConsoleOutput (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp (argv[i], "--benchmark_format=", 19) == 0)
                return std::strcmp (argv[i] + 19, "console") == 0;

        return true;
    }
}

// The processor's parameter tree runs a timer, so the processor benchmarks need the framework's
// message machinery; none of it needs a display.
int main (int argc, char** argv)
{
    const auto console = wantsConsoleOutput (argc, argv);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    registerDetectorComparison();

    if (console)
    {
        DetectorComparisonReporter reporter (isatty (STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_Color
                                                                         : benchmark::ConsoleReporter::OO_None);
        benchmark::RunSpecifiedBenchmarks (&reporter);
    }
    else
    {
        benchmark::RunSpecifiedBenchmarks();
    }

    benchmark::Shutdown();
    return 0;
}
