/*
 * Times the pitch detector on synthetic frames, then sets up a side by side comparison in which
 * each detector (ostrel on its widest path and on any narrower supported ones, the scalar
 * reference and, when built with aubio, its YIN variants) runs on every frame as its own benchmark
 * named Compare/detector/kind/label. The reporter's ReportRuns keeps the CPU milliseconds of each
 * such run by name. Its Finalize rebuilds the same detector and frame lists to look those names
 * up, then prints per-kind medians, speed ratios against ostrel and the goal lines.
 * registerDetectorComparison must run before the benchmarks, or the reporter has nothing to
 * collect.
 */
#include "benchmarks/DetectorComparison.h"
#include "benchmarks/ScalarDetector.h"
#include "plugin/PitchDetector.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#if OSTREL_HAVE_AUBIO
    #include <aubio/aubio.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace
{
    // Every frame is both generated and analysed at this rate, so a frequency passed in maps
    // straight to a period in samples.
    constexpr double analysisRate = 48000.0;

    // A sum of harmonics with amplitudes 1/k, scaled so the peak stays near 0.5.
    PitchDetector::Frame makeHarmonicFrame (double fundamentalHz, int numHarmonics)
    {
        PitchDetector::Frame frame {};
        const auto twoPi = juce::MathConstants<double>::twoPi;

        for (size_t i = 0; i < frame.size(); ++i)
        {
            auto value = 0.0;

            // Harmonic k adds sin(2π·f·k·i/rate)/k; at the top fundamental of 2000 Hz with 8
            // harmonics the highest one sits at 16 kHz, still below the 24 kHz Nyquist limit.
            for (int k = 1; k <= numHarmonics; ++k)
                value += std::sin (twoPi * fundamentalHz * k * static_cast<double> (i) / analysisRate) / k;

            // ln(n+1) stands in for the harmonic sum 1 + 1/2 + … + 1/n; for one harmonic the scale
            // is 0.5 / ln 2, about 0.72, and for eight it is 0.5 / ln 9, about 0.23.
            frame[i] = static_cast<float> (0.5 * value / std::log (numHarmonics + 1.0));
        }

        return frame;
    }

    PitchDetector::Frame makeNoiseFrame (juce::int64 seed = 1)
    {
        PitchDetector::Frame frame {};
        juce::Random random (seed); // fixed seed: every run times the same frame

        for (auto& sample : frame)
            sample = random.nextFloat() - 0.5f;

        return frame;
    }

    void runDetector (benchmark::State& state, const PitchDetector::Frame& frame)
    {
        for (auto _ : state)
        {
            auto estimate = PitchDetector::detect (frame, analysisRate);
            // Keeps the estimate live so the compiler cannot drop the call as unused.
            benchmark::DoNotOptimize (estimate);
        }

        // One item per iteration is one frame, so the items/s column reads as frames analysed per
        // second.
        state.SetItemsProcessed (state.iterations()); // frames per second
    }

    void BM_DetectSine440 (benchmark::State& state)
    {
        runDetector (state, makeHarmonicFrame (440.0, 1));
    }

    // A low string: the longest periods, many harmonics.
    void BM_DetectHarmonicLowE (benchmark::State& state)
    {
        runDetector (state, makeHarmonicFrame (82.41, 8));
    }

    // No dip ever falls below the threshold, so the search runs to the last lag: the worst case.
    void BM_DetectWhiteNoise (benchmark::State& state)
    {
        runDetector (state, makeNoiseFrame());
    }

    // Below the level gate the detector returns before any difference function.
    void BM_DetectSilence (benchmark::State& state)
    {
        // A value-initialised frame is all zeros.
        runDetector (state, PitchDetector::Frame {});
    }
}

BENCHMARK (BM_DetectSine440)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DetectHarmonicLowE)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DetectWhiteNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DetectSilence)->Unit (benchmark::kMicrosecond);

//==============================================================================
// The side by side comparison: every detector on every frame, each frame its own benchmark, so
// that the summary can take the median over the frames of a kind.
namespace
{
    // Marks the comparison runs so the reporter can tell them from the single-detector benchmarks
    // above.
    constexpr auto comparisonPrefix = "Compare/";

    // Whether a run ended early through SkipWithError and friends. Google Benchmark 1.8 replaced
    // Run::error_occurred with Run::skipped; overload resolution picks whichever the library has.
    template <typename Run>
    auto wasSkipped (const Run& run, int) -> decltype (static_cast<bool> (run.skipped))
    {
        // Chosen when Run has a skipped member, because the literal 0 is an int and matches this
        // overload exactly.
        return static_cast<bool> (run.skipped);
    }

    // Reached only when the int overload is removed by substitution failure, since 0 must be
    // converted to reach long.
    template <typename Run>
    auto wasSkipped (const Run& run, long) -> decltype (static_cast<bool> (run.error_occurred))
    {
        return static_cast<bool> (run.error_occurred);
    }

    struct FrameKind
    {
        // name matches ComparisonFrame::kind and the middle part of the benchmark name;
        // description is the row label in the summary.
        const char* name;
        const char* description;
    };

    // This order sets the row order of both summary tables.
    constexpr FrameKind frameKinds[] = {
        { "sine", "sines" },
        { "harmonic", "harmonic tones" },
        { "noise", "noise" },
    };

    // Thirteen fundamentals, log-spaced over the tuner's whole range.
    constexpr int numFundamentals = 13;
    constexpr int numNoiseFrames = 5;

    double getFundamental (int index)
    {
        // Index 0 gives 27.5 Hz and index 12 gives 2000 Hz; each step multiplies by (2000 /
        // 27.5)^(1/12), about 1.43, so index 6 lands near 234.5 Hz.
        return 27.5 * std::pow (2000.0 / 27.5, index / static_cast<double> (numFundamentals - 1));
    }

    using DetectFunction = std::function<float (const PitchDetector::Frame&)>;

    // Makes a detector for one frame: whatever it needs is set up once, outside the timing.
    using DetectorFactory = std::function<DetectFunction (const PitchDetector::Frame&)>;

    struct Detector
    {
        // Used in benchmark names and as a column heading; Finalize looks detectors up by this
        // exact string.
        std::string name;
        DetectorFactory create;
    };

    // The frame argument is ignored, as ostrel needs no setup; with widest set, instructionSet is
    // unused and the two-argument detect picks the path itself.
    DetectorFactory makeOstrelFactory (PitchDetector::InstructionSet instructionSet, bool widest)
    {
        return [instructionSet, widest] (const PitchDetector::Frame&) -> DetectFunction
        {
            if (widest) // the public entry point, which picks the path itself
                return [] (const PitchDetector::Frame& frame)
                { return PitchDetector::detect (frame, analysisRate).frequencyHz; };

            return [instructionSet] (const PitchDetector::Frame& frame)
            { return PitchDetector::detect (frame, analysisRate, instructionSet).frequencyHz; };
        };
    }

#if OSTREL_HAVE_AUBIO
    // One of aubio's detectors on whole 4096-sample frames: with the hop equal to the buffer,
    // every call analyses exactly the frame it is given.
    class AubioDetector final
    {
    public:
        // Hop and buffer are both the frame size, and the unit is Hz so the output compares with
        // the other detectors' frequencies.
        explicit AubioDetector (const char* method)
            : pitch (new_aubio_pitch (method, PitchDetector::frameSize, PitchDetector::frameSize, static_cast<uint_t> (analysisRate)), del_aubio_pitch), input (new_fvec (PitchDetector::frameSize), del_fvec), output (new_fvec (1), del_fvec)
        {
            if (pitch != nullptr)
                aubio_pitch_set_unit (pitch.get(), "Hz");
        }

        // detect dereferences all three pointers, so callers check this first.
        bool isValid() const { return pitch != nullptr && input != nullptr && output != nullptr; }

        float detect (const PitchDetector::Frame& frame)
        {
            // The frame is copied into aubio's input vector on each call, so the copy is part of
            // the timed work.
            std::copy (frame.begin(), frame.end(), input->data);
            aubio_pitch_do (pitch.get(), input.get(), output.get());
            // A single value: the pitch in Hz, as set in the constructor.
            return output->data[0];
        }

    private:
        std::unique_ptr<aubio_pitch_t, decltype (&del_aubio_pitch)> pitch;
        std::unique_ptr<fvec_t, decltype (&del_fvec)> input;
        std::unique_ptr<fvec_t, decltype (&del_fvec)> output;
    };

    DetectorFactory makeAubioFactory (const char* method)
    {
        return [method] (const PitchDetector::Frame&) -> DetectFunction
        {
            // Each frame gets its own aubio object; a shared_ptr lets the returned lambda be
            // copied into std::function, which needs a copyable callable, while AubioDetector's
            // unique_ptr members make it move-only.
            auto aubio = std::make_shared<AubioDetector> (method);

            // An empty function makes registerDetectorComparison skip this detector and frame
            // pair.
            if (! aubio->isValid())
                return {};

            return [aubio] (const PitchDetector::Frame& frame)
            { return aubio->detect (frame); };
        };
    }
#endif

    std::vector<Detector> getDetectors()
    {
        using PitchDetector::InstructionSet;

        const auto widest = PitchDetector::getWidestSupportedInstructionSet();
        std::vector<Detector> detectors;

        // Always first, so it is the first column; the ratio tables and goals look it up as
        // "ostrel".
        detectors.push_back ({ "ostrel", makeOstrelFactory (widest, true) });

        // The narrower paths too, the baseline always, to show what each instruction set buys.
        for (const auto set : { InstructionSet::avx2, InstructionSet::baseline })
            if (set != widest && PitchDetector::isSupported (set))
                detectors.push_back ({ std::string ("ostrel-") + PitchDetector::getName (set), makeOstrelFactory (set, false) });

        // The noise goal in Finalize looks this name up.
        detectors.push_back ({ "scalar-O2", [] (const PitchDetector::Frame&) -> DetectFunction
                               { return [] (const PitchDetector::Frame& frame)
                                 { return ScalarDetector::detect (frame, analysisRate).frequencyHz; }; } });

#if OSTREL_HAVE_AUBIO
        // Finalize's goal lines look up these names; without aubio their medians are negative and
        // those goals print "not measured".
        for (const auto* method : { "yin", "yinfast", "yinfft" })
            detectors.push_back ({ std::string ("aubio-") + method, makeAubioFactory (method) });
#endif

        // Finalize calls this again and relies on getting the same names, which holds on the same
        // machine since CPU support does not change.
        return detectors;
    }

    struct ComparisonFrame
    {
        // kind and label form the last two parts of the benchmark name.
        std::string kind;
        std::string label;
        PitchDetector::Frame frame;
    };

    std::vector<ComparisonFrame> getComparisonFrames()
    {
        std::vector<ComparisonFrame> frames;

        // Each fundamental yields a sine and an eight-harmonic tone that share a label, so 13
        // fundamentals give 26 pitched frames.
        for (int i = 0; i < numFundamentals; ++i)
        {
            const auto fundamental = getFundamental (i);
            char label[32];
            // One decimal place, for example "27.5Hz" or "2000.0Hz"; 32 bytes is ample.
            std::snprintf (label, sizeof (label), "%.1fHz", fundamental);

            frames.push_back ({ "sine", label, makeHarmonicFrame (fundamental, 1) });
            frames.push_back ({ "harmonic", label, makeHarmonicFrame (fundamental, 8) });
        }

        // Labels run "seed1" to "seed5", one per seed.
        for (int seed = 1; seed <= numNoiseFrames; ++seed)
            frames.push_back ({ "noise", "seed" + std::to_string (seed), makeNoiseFrame (seed) });

        return frames;
    }

    std::string getComparisonName (const std::string& detector, const std::string& kind, const std::string& label)
    {
        // For example "Compare/ostrel/harmonic/27.5Hz"; registration, ReportRuns and Finalize must
        // build the same string for the lookups to match.
        return comparisonPrefix + detector + "/" + kind + "/" + label;
    }

    // Takes a copy so it can sort; callers pass a non-empty vector. For {9, 1, 4, 3}, sorting
    // gives {1, 3, 4, 9}, middle is 2 and the result is (3 + 4) / 2 = 3.5.
    double getMedian (std::vector<double> values)
    {
        std::sort (values.begin(), values.end());
        const auto middle = values.size() / 2;
        return values.size() % 2 != 0 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
    }
}

void registerDetectorComparison()
{
    for (const auto& detector : getDetectors())
    {
        for (const auto& frame : getComparisonFrames())
        {
            // The factory runs here, at registration, so any detector setup stays outside the
            // timed loop.
            auto detect = detector.create (frame.frame);

            if (! detect)
                continue;

            const auto name = getComparisonName (detector.name, frame.kind, frame.label);

            // The lambda captures detect and its own copy of the frame by value, so both outlive
            // this loop's locals.
            benchmark::RegisterBenchmark (name.c_str(),
                                          [detect, samples = frame.frame] (benchmark::State& state)
                                          {
                                              for (auto _ : state)
                                              {
                                                  auto frequency = detect (samples);
                                                  benchmark::DoNotOptimize (frequency);
                                              }

                                              state.SetItemsProcessed (state.iterations());
                                          })
                ->Unit (benchmark::kMillisecond)
                ->MinTime (0.15);
        }
    }
}

//==============================================================================
void DetectorComparisonReporter::ReportRuns (const std::vector<Run>& runs)
{
    // The base class prints the usual rows first; this override only adds collection.
    ConsoleReporter::ReportRuns (runs);

    for (const auto& run : runs)
    {
        const auto& name = run.run_name.function_name;

        // Aggregate rows, runs that ended early and non-comparison benchmarks are skipped; rfind
        // at 0 is a starts-with test. Adjusted CPU time is in the run's unit: 250 µs ÷ 1,000,000 ×
        // 1000 = 0.25 ms. With repetitions, a later run overwrites an earlier one of the same
        // name.
        if (run.run_type != Run::RT_Iteration || wasSkipped (run, 0) || name.rfind (comparisonPrefix, 0) != 0)
            continue;

        // CPU time, not wall time: on a shared machine it is the better measure of the work done.
        millisecondsPerFrame[name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier (run.time_unit) * 1000.0;
    }
}

void DetectorComparisonReporter::Finalize()
{
    ConsoleReporter::Finalize();

    // Nothing to summarise when a filter left out every comparison run or all of them were
    // skipped.
    if (millisecondsPerFrame.empty())
        return;

    // Only the factories are built here, not the detectors, so no aubio object is created.
    const auto detectors = getDetectors();
    const auto frames = getComparisonFrames();

    // The median over the frames of a kind, or a negative value when no frame of it ran.
    const auto medianOf = [this, &frames] (const std::string& detector, const std::string& kind)
    {
        std::vector<double> times;

        for (const auto& frame : frames)
        {
            if (frame.kind != kind)
                continue;

            // Frames that were filtered out or skipped are missing from the map and simply left
            // out of the median.
            const auto found = millisecondsPerFrame.find (getComparisonName (detector, kind, frame.label));

            if (found != millisecondsPerFrame.end())
                times.push_back (found->second);
        }

        return times.empty() ? -1.0 : getMedian (times);
    };

    // The reporter's own stream, so the tables follow the console rows.
    auto& out = GetOutputStream();
    char line[256];

    const auto print = [&out] (const char* text)
    { out << text; };

    print ("\nPitch detectors side by side: median CPU time per 4096-sample frame at 48 kHz, in ms\n");
    // Names the widest instruction set, the path the "ostrel" column took.
    std::snprintf (line, sizeof (line), "(%d sines and %d harmonic tones from 27.5 to 2000 Hz, %d noise frames; ostrel runs on %s)\n\n",
                   numFundamentals, numFundamentals, numNoiseFrames, PitchDetector::getName (PitchDetector::getWidestSupportedInstructionSet()));
    print (line);

    // A blank 16-character cell lines the header up with the row labels; each column is 15 wide.
    std::snprintf (line, sizeof (line), "%-16s", "");
    print (line);

    for (const auto& detector : detectors)
    {
        std::snprintf (line, sizeof (line), "%15s", detector.name.c_str());
        print (line);
    }

    print ("\n");

    for (const auto& kind : frameKinds)
    {
        std::snprintf (line, sizeof (line), "%-16s", kind.description);
        print (line);

        for (const auto& detector : detectors)
        {
            const auto median = medianOf (detector.name, kind.name);

            // "-" marks a detector with no run of this kind.
            if (median < 0.0)
                std::snprintf (line, sizeof (line), "%15s", "-");
            else
                std::snprintf (line, sizeof (line), "%15.4f", median);

            print (line);
        }

        print ("\n");
    }

    // How many times faster ostrel is than each other detector, kind by kind.
    print ("\nHow many times faster ostrel is (the other's median over ostrel's):\n\n");
    std::snprintf (line, sizeof (line), "%-16s", "");
    print (line);

    for (const auto& detector : detectors)
    {
        if (detector.name == "ostrel")
            continue;

        std::snprintf (line, sizeof (line), "%15s", detector.name.c_str());
        print (line);
    }

    print ("\n");

    for (const auto& kind : frameKinds)
    {
        const auto ours = medianOf ("ostrel", kind.name);
        std::snprintf (line, sizeof (line), "%-16s", kind.description);
        print (line);

        for (const auto& detector : detectors)
        {
            if (detector.name == "ostrel")
                continue;

            const auto theirs = medianOf (detector.name, kind.name);

            // Above 1 means ostrel is faster; theirs 3.0 ms over ours 0.5 ms prints "6.0x", with
            // 14 digits plus the x keeping the 15-wide column.
            if (ours > 0.0 && theirs > 0.0)
                std::snprintf (line, sizeof (line), "%14.1fx", theirs / ours);
            else
                std::snprintf (line, sizeof (line), "%15s", "-");

            print (line);
        }

        print ("\n");
    }

    // The goals: pitched frames faster than aubio's fastest detector; noise at least ten times
    // faster than the scalar form and faster than aubio's direct YIN.
    print ("\n");

    const auto report = [&] (const char* goal, double ratio, bool met)
    {
        // ratio gives -1 when either side has no data, so the met flag is not shown then.
        if (ratio <= 0.0)
            std::snprintf (line, sizeof (line), "  %-62s not measured\n", goal);
        else
            std::snprintf (line, sizeof (line), "  %-62s %6.1fx  %s\n", goal, ratio, met ? "met" : "NOT MET");

        print (line);
    };

    const auto ratio = [&medianOf] (const std::string& theirs, const std::string& kind)
    {
        const auto ours = medianOf ("ostrel", kind);
        const auto other = medianOf (theirs, kind);
        return ours > 0.0 && other > 0.0 ? other / ours : -1.0;
    };

    // The smaller ratio is the one against the faster aubio detector: 4.0x over yinfast and 2.5x
    // over yinfft gives 2.5, so ostrel must beat both. A missing detector gives -1 and "not
    // measured".
    const auto fastestAubio = [&ratio] (const std::string& kind)
    { return std::min (ratio ("aubio-yinfast", kind), ratio ("aubio-yinfft", kind)); };

    print ("Goals:\n");
    const auto sines = fastestAubio ("sine");
    const auto tones = fastestAubio ("harmonic");
    const auto scalar = ratio ("scalar-O2", "noise");
    const auto yin = ratio ("aubio-yin", "noise");

    // Pitched goals need a ratio strictly above 1; the scalar noise goal needs 10 or more.
    report ("sines: faster than aubio's fastest (yinfast, yinfft)", sines, sines > 1.0);
    report ("harmonic tones: faster than aubio's fastest (yinfast, yinfft)", tones, tones > 1.0);
    report ("noise: at least 10x faster than the scalar form at -O2", scalar, scalar >= 10.0);
    report ("noise: faster than aubio's direct YIN", yin, yin > 1.0);
}
