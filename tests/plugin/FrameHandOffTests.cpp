/*
 * Exercises the hand-off of captured audio between the audio callback and the analysis side. The
 * audio side mixes each block to mono, averages it down by the decimation factor and fills two
 * frame slots in turn. A slot's state is 0 while free and 1 once full and ready; any other value,
 * such as the 2 the tests set, is treated as claimed and left untouched. The analysis side
 * analyses ready frames and sets them back to 0. The tests check this in several ways: by playing
 * the analysis side by hand, through the real analysis thread, and through offline analysis, where
 * frames are reported in order on the caller's thread.
 */
#include "helpers/ProcessorHelpers.h"
#include "helpers/ProcessorTestAccess.h"
#include "helpers/SignalHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

using Access = OstrelTunerProcessorTestAccess;
using namespace OstrelTestHelpers;

namespace
{
    // Counted in analysis samples, after decimation; one frame takes frameSize times the
    // decimation factor input samples.
    constexpr int frameSize = OstrelTunerAudioProcessor::analysisFrameSize;

    /** A processor whose capture is reset for a rate but whose analysis thread is not running,
        so a test can play the analysis side itself.
    */
    struct CaptureFixture
    {
        // The input and output buses get the same channel set, so the processor sees the requested
        // channel count on both sides.
        explicit CaptureFixture (double rate, int numChannels = 1)
        {
            const auto set = juce::AudioChannelSet::canonicalChannelSet (numChannels);
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            processor.setBusesLayout (layout);
            // This resets the capture state for the rate, which also sets the decimation factor,
            // without starting the analysis thread.
            Access::resetAnalysisState (processor, rate);
        }

        /** Feeds consecutive ramp values (0, 1, 2, ...) on every channel, in blocks of the given sizes. */
        void feedRamp (std::initializer_list<int> blockSizes)
        {
            for (auto size : blockSizes)
                feedRamp (size);
        }

        void feedRamp (int blockSize)
        {
            // Every channel gets the same ramp value, so the mono mix equals the ramp and each
            // captured sample shows exactly which input it came from.
            juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), blockSize);

            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, static_cast<float> (nextValue + i));

            // `nextValue` carries on across calls, so successive blocks form one unbroken ramp.
            nextValue += blockSize;
            process (buffer);
        }

        void process (juce::AudioBuffer<float>& buffer)
        {
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);
        }

        // Reads straight from a slot's frame, whatever that slot's state.
        float sample (int slot, int index) const
        {
            return Access::frame (processor, slot).samples[static_cast<size_t> (index)];
        }

        OstrelTunerAudioProcessor processor;
        int nextValue = 0;
    };
}

//==============================================================================
TEST (CaptureMonoMix, AveragesChannelsAndMeasuresTheLevel)
{
    struct Case
    {
        const char* name;
        int channels;
        float left;
        float right;
        float expectedMono;
        float expectedLevel;
    };
    // In the mono case the right value is ignored, because the buffer has only one channel.
    const Case cases[] = {
        { "mono passes the sample", 1, 0.25f, 0.0f, 0.25f, 0.25f },
        { "opposite stereo channels cancel", 2, 1.0f, -1.0f, 0.0f, 0.0f },
        { "stereo averages", 2, 0.5f, 0.25f, 0.375f, 0.375f },
    };

    for (const auto& c : cases)
    {
        CaptureFixture fixture (48000.0, c.channels);
        juce::AudioBuffer<float> buffer (c.channels, 100);
        buffer.clear();
        for (int i = 0; i < 100; ++i)
        {
            buffer.setSample (0, i, c.left);
            if (c.channels > 1)
                buffer.setSample (1, i, c.right);
        }

        fixture.process (buffer);

        // Checking the first and last sample shows every sample of the block was mixed the same
        // way.
        EXPECT_EQ (fixture.sample (0, 0), c.expectedMono) << c.name;
        EXPECT_EQ (fixture.sample (0, 99), c.expectedMono) << c.name;
        // For a constant input the level equals the magnitude of the mix: 0.5 and 0.25 average to
        // 0.375, while 1 and -1 cancel to 0.
        EXPECT_NEAR (Access::inputLevel (fixture.processor), c.expectedLevel, 1.0e-6f) << c.name;
    }
}

TEST (CaptureMonoMix, FullScaleSineReadsAsItsRms)
{
    CaptureFixture fixture (48000.0, 2);
    // 4800 samples at 48 kHz hold exactly 100 cycles of 1 kHz, so the RMS of a unit sine is
    // 1/sqrt(2), or about 0.7071, with no partial-cycle error.
    auto buffer = makeSineBuffer (2, 4800, 48000.0, 1.0f, 1000.0);
    // Copying channel 0 into channel 1 makes the channels identical, so their average is the sine
    // itself.
    buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    fixture.process (buffer);

    EXPECT_NEAR (Access::inputLevel (fixture.processor), 0.7071f, 0.001f);
}

TEST (CaptureMonoMix, EmptyBlockChangesNothing)
{
    CaptureFixture fixture (96000.0);
    // At 96 kHz the factor is 2, so 4097 inputs give 2048 analysis samples plus one input still
    // held in the decimation sum.
    fixture.feedRamp (4097); // odd: leaves half an analysis sample pending
    const auto level = Access::inputLevel (fixture.processor);
    const auto position = Access::writePosition (fixture.processor);
    const auto counter = Access::decimationCounter (fixture.processor);
    const auto sum = Access::decimationSum (fixture.processor);

    // A block of zero samples; every value saved above must be unchanged afterwards, including the
    // pending decimation sum.
    juce::AudioBuffer<float> empty (1, 0);
    fixture.process (empty);

    EXPECT_EQ (Access::inputLevel (fixture.processor), level);
    EXPECT_EQ (Access::writePosition (fixture.processor), position);
    EXPECT_EQ (Access::decimationCounter (fixture.processor), counter);
    EXPECT_EQ (Access::decimationSum (fixture.processor), sum);
    // Neither slot has filled yet, and the empty block must not complete one.
    EXPECT_EQ (Access::slotState (fixture.processor, 0), 0);
    EXPECT_EQ (Access::slotState (fixture.processor, 1), 0);
}

//==============================================================================
TEST (CaptureFrames, HoldConsecutiveSamplesAcrossBlocksAndDecimation)
{
    struct Case
    {
        double rate;
        int factor;
        std::initializer_list<int> blocks;
    };
    // The block sizes are chosen so that both ramp values of a 96 kHz pair, or all four of a 192
    // kHz group, can fall in different blocks.
    const Case cases[] = {
        { 48000.0, 1, { 1, 511, 7, 2000, 1577, 100 } },
        { 96000.0, 2, { 3, 5, 1, 4095, 2048, 2048, 1 } }, // pairs split across blocks
        { 192000.0, 4, { 513, 5000, 7, 3000, 1 } },
    };

    for (const auto& c : cases)
    {
        CaptureFixture fixture (c.rate);
        // Checks that the rate alone sets the factor: 48 kHz gives 1, 96 kHz gives 2 and 192 kHz
        // gives 4.
        ASSERT_EQ (Access::decimationFactor (fixture.processor), c.factor);

        fixture.feedRamp (c.blocks);
        // Ensures at least 1000 analysis samples were checked, so a short run cannot pass by
        // accident.
        ASSERT_GE (fixture.nextValue, c.factor * 1000);

        // Once slot 0 is ready, capture has moved on to slot 1 and the write position refers to
        // slot 1, so all of slot 0 is checked; otherwise only what has been written.
        const auto written = Access::slotState (fixture.processor, 0) == 1 ? frameSize : Access::writePosition (fixture.processor);

        // Analysis sample k is the float mean of ramp values f*k .. f*k + f - 1.
        for (int k = 0; k < written; ++k)
        {
            auto sum = 0.0f;
            for (int i = 0; i < c.factor; ++i)
                sum += static_cast<float> (c.factor * k + i);

            // Worked example with factor 2 and k = 3: the mean of 6 and 7 is 6.5. The sum is built
            // in float in the same order as the expected value, so exact equality holds.
            ASSERT_EQ (fixture.sample (0, k), sum / static_cast<float> (c.factor)) << c.rate << " Hz, sample " << k;
        }
    }
}

TEST (CaptureFrames, FrameCompletesMidBlockAndTheRestGoesToTheOtherSlot)
{
    CaptureFixture fixture (44100.0);
    // The frame fills 10 samples before the block ends, and the rest of the block must continue in
    // the next slot with nothing lost.
    fixture.feedRamp (frameSize + 10);

    EXPECT_EQ (Access::slotState (fixture.processor, 0), 1);
    EXPECT_EQ (Access::frame (fixture.processor, 0).sampleRate, 44100.0);
    EXPECT_EQ (fixture.sample (0, frameSize - 1), static_cast<float> (frameSize - 1));

    EXPECT_EQ (Access::slotState (fixture.processor, 1), 0);
    // The write index has moved to slot 1, which stays free until it fills.
    EXPECT_EQ (Access::writeFrameIndex (fixture.processor), 1);
    EXPECT_EQ (Access::writePosition (fixture.processor), 10);
    // Slot 1 starts with the very next ramp value after the last sample of slot 0.
    EXPECT_EQ (fixture.sample (1, 0), static_cast<float> (frameSize));
    EXPECT_EQ (fixture.sample (1, 9), static_cast<float> (frameSize + 9));
}

TEST (CaptureFrames, DropWhileBothSlotsBusyThenResumeAtSampleZero)
{
    // Which slot frees first decides where capture resumes; either way the new frame starts clean.
    struct Case
    {
        const char* name;
        int slotToFree;
        int expectedSlot;
        int expectedPosition;
    };
    const Case cases[] = {
        { "the slot next in turn frees", 0, 0, 50 },
        { "the other slot frees", 1, 1, 50 },
    };

    for (const auto& c : cases)
    {
        CaptureFixture fixture (48000.0);
        // Two full frames make both slots ready, so nothing is left to write into.
        fixture.feedRamp (2 * frameSize);
        ASSERT_EQ (Access::slotState (fixture.processor, 0), 1) << c.name;
        ASSERT_EQ (Access::slotState (fixture.processor, 1), 1) << c.name;

        // With no free slot, the write position stays at zero, while the level is still measured
        // from the input.
        fixture.feedRamp (300); // dropped: nowhere to go
        EXPECT_EQ (Access::writePosition (fixture.processor), 0) << c.name;
        EXPECT_GT (Access::inputLevel (fixture.processor), 0.0f) << "the level still follows the input";

        // Freeing a slot stands in for the analysis side finishing that slot.
        Access::setSlotState (fixture.processor, c.slotToFree, 0);
        // Samples fed while both slots were busy are not kept, so capture resumes with the next
        // ramp value after them.
        const auto firstKept = fixture.nextValue;
        // 20 and 30 samples land in one frame from position 0, so the write position reaches 50.
        fixture.feedRamp ({ 20, 30 });

        EXPECT_EQ (Access::writeFrameIndex (fixture.processor), c.expectedSlot) << c.name;
        EXPECT_EQ (Access::writePosition (fixture.processor), c.expectedPosition) << c.name;

        for (int k = 0; k < c.expectedPosition; ++k)
            ASSERT_EQ (fixture.sample (c.expectedSlot, k), static_cast<float> (firstKept + k)) << c.name << ", sample " << k;
    }
}

//==============================================================================
TEST (FrameAnalysis, OnlyReadyFramesAreAnalysedAndEachOnce)
{
    CaptureFixture fixture (48000.0);
    auto buffer = makeSineBuffer (1, frameSize, 48000.0, 0.5f, 440.0);
    fixture.process (buffer);
    ASSERT_EQ (Access::slotState (fixture.processor, 0), 1);

    // State 2 marks a slot as claimed elsewhere, so analysis must neither read it nor free it.
    Access::setSlotState (fixture.processor, 1, 2); // claimed elsewhere: must be left alone
    // This runs the analysis pass directly on the test's thread, in place of the analysis thread.
    Access::analyseReadyFrames (fixture.processor);

    EXPECT_EQ (Access::slotState (fixture.processor, 0), 0);
    EXPECT_EQ (Access::slotState (fixture.processor, 1), 2);
    EXPECT_NEAR (Access::detectedFrequency (fixture.processor), 440.0f, 0.1f);

    // A second pass finds nothing ready, so a marker result survives it.
    Access::publishDetection (fixture.processor, 123.0f, 0.5f, 0.0f);
    // Slot 0 is already free and slot 1 is still claimed, so this pass finds nothing ready.
    Access::analyseReadyFrames (fixture.processor);
    EXPECT_EQ (Access::detectedFrequency (fixture.processor), 123.0f);
    EXPECT_EQ (Access::slotState (fixture.processor, 1), 2);
}

TEST (FrameAnalysis, BothReadyAreAnalysedSlotZeroFirst)
{
    CaptureFixture fixture (48000.0);
    auto low = makeSineBuffer (1, frameSize, 48000.0, 0.5f, 220.0);
    auto high = makeSineBuffer (1, frameSize, 48000.0, 0.5f, 880.0);
    // Each buffer is exactly one frame, so the first fills slot 0 and the second fills slot 1.
    fixture.process (low);  // slot 0
    fixture.process (high); // slot 1

    Access::analyseReadyFrames (fixture.processor);

    EXPECT_EQ (Access::slotState (fixture.processor, 0), 0);
    EXPECT_EQ (Access::slotState (fixture.processor, 1), 0);
    // Both slots are analysed in one pass, so the published result comes from whichever slot goes
    // last; the check expects slot 1.
    EXPECT_NEAR (Access::detectedFrequency (fixture.processor), 880.0f, 0.5f) << "slot 1's result replaces slot 0's";
}

//==============================================================================
namespace
{
    // Bounds a wait for the analysis thread so a fault fails the test instead of hanging it.
    template <typename Condition>
    bool waitUntil (Condition condition, std::chrono::milliseconds limit = std::chrono::seconds (10))
    {
        // Condition returns true once the awaited state is reached; `waitUntil` reports false if
        // the deadline passes first.
        const auto deadline = std::chrono::steady_clock::now() + limit;

        // The condition is evaluated before any sleep, so a state that is already true returns at
        // once.
        while (! condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            // A 1 ms sleep keeps the poll from spinning a core while the analysis thread works.
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }
}

TEST (AnalysisThreadLoop, HearsANoteAndKeepsItAfterRelease)
{
    auto processor = makePreparedProcessor (2, 48000.0, 480);
    juce::MidiBuffer midi;
    auto start = 0;

    // The condition itself feeds one block per poll, so audio keeps arriving until the analysis
    // thread publishes a frequency, for up to the default 10 seconds.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                // Starting each block at `start` keeps the sine's phase continuous
                                // across blocks.
                                auto buffer = makeSineBuffer (2, 480, 48000.0, 0.5f, 440.0, start);
                                buffer.copyFrom (1, 0, buffer, 0, 0, 480);
                                start += 480;
                                processor->processBlock (buffer, midi);
                                return Access::detectedFrequency (*processor) > 0.0f; }));

    // Stopping the thread must leave the last reading readable: 440 Hz is A4, at 0 cents.
    processor->releaseResources();
    const auto reading = processor->getCurrentTuning();
    EXPECT_TRUE (reading.isValid);
    EXPECT_EQ (reading.noteName, "A4");
    EXPECT_NEAR (reading.cents, 0.0f, 0.5f);

    // Preparing again, after the release, must clear the reading and its confidence.
    processor->prepareToPlay (48000.0, 480);
    EXPECT_FALSE (processor->getCurrentTuning().isValid) << "preparing again clears the last detection";
    EXPECT_EQ (processor->getCurrentTuning().confidence, 0.0f);
    processor->releaseResources();
}

TEST (AnalysisThreadLoop, StoppingMidAnalysisFinishesAndFreesTheSlot)
{
    // Noise is the slowest frame to analyse, which widens the window for the stop to land in.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        // Each attempt uses a new processor and a different noise seed, so the stop lands at a
        // different point in the analysis.
        auto processor = makePreparedProcessor (1, 48000.0, frameSize);
        juce::AudioBuffer<float> buffer (1, frameSize);
        const auto noise = makeNoiseFrame (0.5f, static_cast<unsigned int> (attempt + 1));
        buffer.copyFrom (0, 0, noise.data(), frameSize);

        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);

        // Slot 0 leaves state 1 when the analysis thread claims it; the release follows straight
        // away so that it lands during the analysis.
        const auto claimed = waitUntil ([&]
                                        { return Access::slotState (*processor, 0) != 1; });
        // Released before the assert, so a failed wait does not leave the thread running.
        processor->releaseResources();

        ASSERT_TRUE (claimed);
        EXPECT_EQ (Access::slotState (*processor, 0), 0) << "attempt " << attempt;
        EXPECT_EQ (Access::slotState (*processor, 1), 0) << "attempt " << attempt;
        // A positive confidence shows the claimed frame was analysed fully rather than abandoned.
        EXPECT_GT (Access::detectedConfidence (*processor), 0.0f) << "the analysis ran to the end";
    }
}

//==============================================================================
// Offline analysis, as the analyser drives it: whatever the blocks, every frame is analysed on
// the caller's thread, in order and where it lies in the input. Each frame holds a sine a
// semitone above the last, so a frame dropped, repeated or read late shows as a wrong note.
TEST (OfflineAnalysis, AnalysesEveryFrameInOrderWhateverTheBlocks)
{
    struct Case
    {
        const char* name;
        double rate;
        int decimation;
        std::vector<int> blocks;
    };

    const Case cases[] = {
        { "48 kHz in blocks of 512", 48000.0, 1, std::vector<int> (48, 512) },
        { "48 kHz in one block of five and a half frames", 48000.0, 1, { 22528 } },
        { "96 kHz in blocks that end between decimated samples", 96000.0, 2, { 4097, 9000, 20001, 7, 12000 } },
    };

    for (const auto& c : cases)
    {
        OstrelTunerAudioProcessor processor;
        // Prepares for the largest block, so every block in the case fits.
        const auto blockSize = *std::max_element (c.blocks.begin(), c.blocks.end());
        // Offline preparation must succeed and must not start the analysis thread; frames are
        // analysed inside `analyseOffline` instead.
        ASSERT_TRUE (processor.prepareForOfflineAnalysis (c.rate, blockSize)) << c.name;
        EXPECT_FALSE (Access::analysisThread (processor).isThreadRunning()) << c.name;

        const auto inputSamplesPerFrame = frameSize * c.decimation;
        std::vector<OstrelTunerAudioProcessor::OfflineFrame> frames;
        auto start = 0;

        for (const auto size : c.blocks)
        {
            juce::AudioBuffer<float> block (2, size);

            for (int i = 0; i < size; ++i)
            {
                // The frame number is the sample index divided by the input samples per frame;
                // each frame raises the pitch by one semitone from 220 Hz.
                const auto frequency = 220.0 * std::pow (2.0, ((start + i) / inputSamplesPerFrame) / 12.0);
                const auto phase = juce::MathConstants<double>::twoPi * frequency * (start + i) / c.rate;
                block.setSample (0, i, 0.5f * static_cast<float> (std::sin (phase)));
                block.setSample (1, i, block.getSample (0, i));
            }

            // The callback copies every frame reported during this block; `start` tracks the input
            // position across blocks.
            processor.analyseOffline (block, [&frames] (const OstrelTunerAudioProcessor::OfflineFrame& frame)
                                      { frames.push_back (frame); });
            start += size;
        }

        // Integer division: a trailing partial frame is not reported.
        ASSERT_EQ (frames.size(), static_cast<size_t> (start / inputSamplesPerFrame)) << c.name;

        for (size_t i = 0; i < frames.size(); ++i)
        {
            const auto& frame = frames[i];
            EXPECT_EQ (frame.index, static_cast<int> (i)) << c.name;
            EXPECT_EQ (frame.firstInputSample, static_cast<juce::int64> (i) * inputSamplesPerFrame) << c.name;
            EXPECT_EQ (frame.numInputSamples, inputSamplesPerFrame) << c.name;
            // 220 Hz is MIDI note 57, so frame i must read note 57 + i; a skipped or repeated
            // frame shifts every later note.
            EXPECT_EQ (frame.reading.midiNote, 57 + static_cast<int> (i)) << c.name << ", frame " << i;
        }

        // After a normal `prepareToPlay`, the analysis thread runs again and offline mode no
        // longer applies.
        processor.prepareToPlay (c.rate, blockSize);
        EXPECT_TRUE (Access::analysisThread (processor).isThreadRunning()) << c.name << ": a host's prepareToPlay ends it";
        processor.releaseResources();
    }
}
