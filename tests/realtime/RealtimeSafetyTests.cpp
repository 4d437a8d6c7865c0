/*
 * Runs the tuner processor under audio-thread conditions. The first test feeds blocks of random
 * sizes, built in advance, at every rate and channel count. In counting builds it sums the
 * allocations made inside each processBlock call and expects none; other builds rely on the
 * realtime sanitiser instead. The second test keeps re-preparing the processor at changing rates,
 * and sometimes releases it, while blocks flow through, for the thread sanitiser to watch. It then
 * checks that neither of the first two hand-off slots is left in state 2.
 */
#include "helpers/ProcessorHelpers.h"
#include "helpers/ProcessorTestAccess.h"

#if OSTREL_COUNT_ALLOCATIONS
    #include "realtime/RealtimeCallCounter.h"
#endif

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace OstrelTestHelpers;
using Access = OstrelTunerProcessorTestAccess;

namespace
{
    struct Scenario
    {
        double rate;
        int channels;
    };

    // Every pairing of four sample rates with mono and stereo.
    const Scenario scenarios[] = {
        { 44100.0, 1 },
        { 44100.0, 2 },
        { 48000.0, 1 },
        { 48000.0, 2 },
        { 96000.0, 1 },
        { 96000.0, 2 },
        { 192000.0, 1 },
        { 192000.0, 2 },
    };

    /** Audio blocks of varied sizes, made up front so that making them is never measured. */
    std::vector<juce::AudioBuffer<float>> makeBlocks (int channels, double rate, int count, unsigned int seed)
    {
        std::mt19937 generator (seed);
        // The upper bound equals the 2048-sample maximum passed to makePreparedProcessor, so no
        // block is larger than the processor was prepared for.
        std::uniform_int_distribution<int> blockSize (0, 2048);

        std::vector<juce::AudioBuffer<float>> blocks;
        blocks.reserve (static_cast<size_t> (count));
        auto start = 0;

        for (int i = 0; i < count; ++i)
        {
            // Every fiftieth block, starting with the first, is empty, so zero-length calls are
            // exercised too. For example, blocks 0, 50 and 100 have size 0.
            const auto size = i % 50 == 0 ? 0 : blockSize (generator);
            blocks.push_back (makeSineBuffer (channels, size, rate, 0.4f, 196.0, start));
            // start keeps a running sample position across blocks, and each block passes it to
            // makeSineBuffer.
            start += size;
        }

        return blocks;
    }
}

//==============================================================================
TEST (RealtimeSafety, ProcessBlockNeitherAllocatesNorBlocks)
{
    for (const auto& scenario : scenarios)
    {
        auto processor = makePreparedProcessor (scenario.channels, scenario.rate, 2048);
        auto blocks = makeBlocks (scenario.channels, scenario.rate, 1500, 7);
        juce::MidiBuffer midi;

        // Toggle mute halfway so both ends of the output path run.
        const auto halfway = blocks.size() / 2;
        size_t allocations = 0;

        for (size_t i = 0; i < blocks.size(); ++i)
        {
            if (i == halfway)
                setParameter (*processor, "mute", 1.0f);

#if OSTREL_COUNT_ALLOCATIONS
            // A fresh default counter for each block counts every call as made elsewhere. Only
            // processBlock runs while it is alive, so the setParameter call above is never
            // counted.
            const RealtimeCallCounter::ScopedCount count;
            processor->processBlock (blocks[i], midi);
            allocations += count.getCounts().allocations;
#else
            processor->processBlock (blocks[i], midi); // the realtime sanitiser watches this call
#endif
        }

        // Without the counter, allocations stays 0 and this check passes trivially; the sanitiser
        // fails the call itself instead.
        EXPECT_EQ (allocations, 0u) << scenario.rate << " Hz, " << scenario.channels << " channel(s)";
        processor->releaseResources();
    }
}

TEST (RealtimeSafety, AudioAndAnalysisThreadsShareFramesCleanly)
{
    // Many frames through the lock-free hand-off while the rate keeps changing under it; the
    // thread sanitiser build turns any race into a failure.
    auto processor = makePreparedProcessor (2, 48000.0, 2048);
    std::mt19937 generator (11);
    // The minimum here is 1, unlike makeBlocks, so every block carries some audio.
    std::uniform_int_distribution<int> blockSize (1, 2048);
    juce::MidiBuffer midi;

    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0, 22050.0 };

    for (int round = 0; round < 12; ++round)
    {
        // The rate cycles 44100, 48000, 96000, 192000, 22050, so over 12 rounds each rate is used
        // at least twice.
        const auto rate = rates[round % 5];
        processor->prepareToPlay (rate, 2048);

        // Enough audio for several frames at every rate.
        auto start = 0;
        for (int block = 0; block < 120; ++block)
        {
            const auto size = blockSize (generator);
            auto buffer = makeSineBuffer (2, size, rate, 0.4f, 110.0 * (1 + round % 4), start);
            start += size;
            processor->processBlock (buffer, midi);
        }

        // Rounds 2, 5, 8 and 11 release before the next prepare. Preparing again while already
        // prepared and preparing after a release are both exercised.
        if (round % 3 == 2)
            processor->releaseResources();

        (void) processor->getCurrentTuning();
    }

    processor->releaseResources();
    // After the final release, neither slot 0 nor slot 1 may be left in state 2.
    EXPECT_NE (Access::slotState (*processor, 0), 2);
    EXPECT_NE (Access::slotState (*processor, 1), 2);
}
