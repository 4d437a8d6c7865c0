#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

/** Registers the comparison: every detector on every frame of the comparison set, each its own
    benchmark. Call before running the benchmarks.
*/
void registerDetectorComparison();

/**
    The console reporter, which also keeps the time per frame of every detector in the side by
    side comparison and, once all have run, prints each detector's median over the frames of
    each kind, with the ratios between them.
*/
class DetectorComparisonReporter final : public benchmark::ConsoleReporter
{
public:
    using benchmark::ConsoleReporter::ConsoleReporter;

    void ReportRuns (const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::map<std::string, double> millisecondsPerFrame; // by benchmark name
};
