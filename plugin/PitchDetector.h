#pragma once

#include <array>

/**
    The tuner's pitch detector: a YIN-style difference-function estimator with a level gate in
    front and two acceptance tests behind. Pure arithmetic on one frame, so it can be tested and
    measured without a processor; every step's precision is deliberate and part of the result.
*/
namespace PitchDetector
{
    constexpr int frameSize = 4096;
    constexpr int lagCeiling = 2048;

    constexpr float levelThreshold = 0.0025f;   // RMS, about -52 dBFS
    constexpr float highestFrequency = 2000.0f;
    constexpr float lowestFrequency = 27.5f;
    constexpr float absoluteThreshold = 0.12f;
    constexpr float acceptanceLimit = 0.3f;
    constexpr float flatnessGuard = 1.0e-9f;

    using Frame = std::array<float, frameSize>;
    using LagValues = std::array<float, lagCeiling + 1>; // indexed by lag

    /** The lags searched at one analysis rate, and the window every lag compares. */
    struct LagBounds
    {
        int minimumLag = 2;
        int maximumLag = 4;
        int window = frameSize - 4;
    };

    /** What one frame yields: frequency 0 means no acceptable pitch. */
    struct Estimate
    {
        float frequencyHz = 0.0f;
        float confidence = 0.0f;
    };

    /** The lag bounds for an analysis rate. Only rates that keep the bounds inside the working
        arrays (finite, below about 4 MHz) are meaningful; detect() rejects the others.
    */
    LagBounds getLagBounds (double sampleRate) noexcept;

    /** Picks the lag from the normalised differences: the first dip below the absolute threshold,
        walked forward to its bottom, or failing that the smallest value (smallest lag on a tie).
    */
    int chooseLag (const LagValues& normalised, const LagBounds& bounds) noexcept;

    /** Estimates the fundamental of one frame taken at the given analysis rate, on the widest
        instruction set this processor has. Allocates nothing: its working arrays live on the
        caller's stack.
    */
    Estimate detect (const Frame& samples, double sampleRate) noexcept;

    //==============================================================================
    /** The instruction sets the difference function has a path for. Every path gives the same
        bits; they differ only in how many lags they sum side by side.
    */
    enum class InstructionSet
    {
        baseline, // SSE2 on x86-64, plain C++ elsewhere: always there
        avx2,     // with FMA
        avx512
    };

    /** True when this processor (and its operating system) can run the given path. */
    bool isSupported (InstructionSet instructionSet) noexcept;

    /** The widest path this processor can run, which detect() uses. */
    InstructionSet getWidestSupportedInstructionSet() noexcept;

    /** A short lower-case name for reports, such as "avx2". */
    const char* getName (InstructionSet instructionSet) noexcept;

    /** detect() on the given path, for the tests and benchmarks that compare them. A path this
        processor cannot run falls back to the baseline.
    */
    Estimate detect (const Frame& samples, double sampleRate, InstructionSet instructionSet) noexcept;
}
