/*
 * Google Test checks of the tuner's audio processor: its identity and single program, which bus
 * layouts it accepts, its two parameters, how it picks a decimation factor, and the life of its
 * analysis thread. Most tests build a processor directly or through makePreparedProcessor, feed
 * sine buffers from makeSineBuffer, and call processBlock. The Access class reaches into private
 * analysis state, so tests can set or read decimation, capture slots and published results without
 * running the analysis thread. The surplus-output test adds a subclass that accepts every layout.
 */
#include "helpers/ProcessorHelpers.h"
#include "helpers/ProcessorTestAccess.h"

#include <gtest/gtest.h>

using Access = OstrelTunerProcessorTestAccess;
using namespace OstrelTestHelpers;

namespace
{
    // Builds a layout with exactly one input bus and one output bus, so each case below varies
    // only the two channel sets.
    juce::AudioProcessor::BusesLayout makeLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        return layout;
    }
}

//==============================================================================
TEST (ProcessorIdentity, DescribesAnAudioEffectWithoutMidi)
{
    OstrelTunerAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Ostrel Tuner");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());

    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    // The AAX page file name is fixed, while the search path is expected to be an empty File.
    const auto& aaxExtensions = processor.getAAXClientExtensions();
    EXPECT_EQ (aaxExtensions.getPageFileName(), "OstrelTunerPages.xml");
    EXPECT_EQ (aaxExtensions.getPageFileSearchPath(), juce::File());
}

TEST (ProcessorIdentity, FactoryMakesTheTuner)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    ASSERT_NE (dynamic_cast<OstrelTunerAudioProcessor*> (processor.get()), nullptr);
}

TEST (ProcessorIdentity, HasOneDefaultProgram)
{
    OstrelTunerAudioProcessor processor;

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    struct Case
    {
        int index;
        const char* name;
    };
    // Only index 0 names a program; indices 1 and -1 are out of range and must give an empty name
    // instead of failing.
    for (const auto& c : { Case { 0, "Default" }, Case { 1, "" }, Case { -1, "" } })
        EXPECT_EQ (processor.getProgramName (c.index), c.name) << "index " << c.index;

    // Both calls are expected to be ignored: selecting program 3 leaves program 0 current, and
    // renaming leaves it called "Default".
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

//==============================================================================
TEST (ProcessorLayout, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        const char* name;
        Set input;
        Set output;
        bool accepted;
    };
    // Only matching mono or matching stereo passes. Two discrete channels are refused even though
    // the count equals stereo, and a disabled set is refused on either side.
    const Case cases[] = {
        { "mono/mono", Set::mono(), Set::mono(), true },
        { "stereo/stereo", Set::stereo(), Set::stereo(), true },
        { "mono/stereo", Set::mono(), Set::stereo(), false },
        { "stereo/mono", Set::stereo(), Set::mono(), false },
        { "disabled/disabled", Set::disabled(), Set::disabled(), false },
        { "disabled/stereo", Set::disabled(), Set::stereo(), false },
        { "LCR/LCR", Set::createLCR(), Set::createLCR(), false },
        { "quadraphonic/quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false },
        { "5.1/5.1", Set::create5point1(), Set::create5point1(), false },
        { "discrete 2/discrete 2", Set::discreteChannels (2), Set::discreteChannels (2), false },
    };

    OstrelTunerAudioProcessor processor;

    for (const auto& c : cases)
        EXPECT_EQ (processor.checkBusesLayoutSupported (makeLayout (c.input, c.output)), c.accepted) << c.name;

    // A layout with no buses at all must be refused rather than treated as zero matching channels.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noBuses)) << "no buses at all";
}

//==============================================================================
TEST (ProcessorParameters, ReferenceAIsALinearHertzRangeOnATenthGrid)
{
    OstrelTunerAudioProcessor processor;
    auto* reference = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter ("referenceA"));
    ASSERT_NE (reference, nullptr);

    // The parameter order is checked: the reference is index 0 and mute is index 1.
    EXPECT_EQ (processor.getParameters().indexOf (reference), 0);
    EXPECT_EQ (reference->getVersionHint(), 1);
    EXPECT_EQ (reference->getName (100), "Reference A");
    EXPECT_EQ (reference->getLabel(), "Hz");
    EXPECT_FLOAT_EQ (reference->get(), 440.0f);
    EXPECT_FLOAT_EQ (reference->range.start, 430.0f);
    EXPECT_FLOAT_EQ (reference->range.end, 450.0f);
    EXPECT_FLOAT_EQ (reference->range.interval, 0.1f);
    EXPECT_FLOAT_EQ (reference->range.skew, 1.0f);
    EXPECT_TRUE (reference->isAutomatable());
    EXPECT_FALSE (reference->isMetaParameter());
    EXPECT_EQ (reference->getCategory(), juce::AudioProcessorParameter::genericParameter);

    // Any normalised value lands on the 0.1 Hz grid.
    for (auto normalised : { 0.0f, 0.123f, 0.5f, 0.777f, 1.0f })
    {
        // Worked example: 0.123 maps linearly to 430 + 0.123 × 20 = 432.46. The check requires a
        // multiple of 0.1, such as 432.5. The 1e-3 tolerance on the value times ten only absorbs
        // float rounding.
        const auto plain = reference->convertFrom0to1 (normalised);
        EXPECT_NEAR (plain * 10.0f, std::round (plain * 10.0f), 1.0e-3f) << "normalised " << normalised;
    }
}

TEST (ProcessorParameters, ReferenceATextHasOneDecimalAndTheUnit)
{
    OstrelTunerAudioProcessor processor;
    auto* reference = processor.parameters.getParameter ("referenceA");

    struct Case
    {
        float hz;
        const char* text;
    };
    for (const auto& c : { Case { 440.0f, "440.0 Hz" }, Case { 430.0f, "430.0 Hz" }, Case { 450.0f, "450.0 Hz" },
                           Case { 432.1f, "432.1 Hz" }, Case { 446.0f, "446.0 Hz" } })
    {
        // A maximum length of 2 must still give the full text, so the formatter is expected not to
        // cut its output to that length.
        EXPECT_EQ (reference->getText (reference->convertTo0to1 (c.hz), 2), c.text) << c.hz;
        EXPECT_EQ (reference->getText (reference->convertTo0to1 (c.hz), 1024), c.text) << c.hz;
    }

    EXPECT_EQ (reference->getCurrentValueAsText(), "440.0 Hz");
}

TEST (ProcessorParameters, MuteIsABoolThatStartsOff)
{
    OstrelTunerAudioProcessor processor;
    auto* mute = dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter ("mute"));
    ASSERT_NE (mute, nullptr);

    EXPECT_EQ (processor.getParameters().indexOf (mute), 1);
    EXPECT_EQ (mute->getVersionHint(), 1);
    EXPECT_EQ (mute->getName (100), "Mute");
    EXPECT_EQ (mute->getLabel(), "");
    EXPECT_FALSE (mute->get());
    // The parameter state tree's type name is also pinned here.
    EXPECT_EQ (processor.parameters.state.getType().toString(), "OSTREL_TUNER_STATE");
}

//==============================================================================
TEST (ProcessorDecimation, FactorKeepsTheAnalysisRateAtOrBelow48k)
{
    struct Case
    {
        double deviceRate;
        int factor;
        double analysisRate;
    };
    // The factor doubles until the device rate divided by it is at most 48 kHz. For example,
    // 48000.5 is just over the limit, so it takes factor 2 and gives 24000.25. Zero and negative
    // rates keep factor 1 and pass through unchanged.
    const Case cases[] = {
        { 22050.0, 1, 22050.0 },
        { 44100.0, 1, 44100.0 },
        { 48000.0, 1, 48000.0 },
        { 48000.5, 2, 24000.25 },
        { 88200.0, 2, 44100.0 },
        { 96000.0, 2, 48000.0 },
        { 176400.0, 4, 44100.0 },
        { 192000.0, 4, 48000.0 },
        { 0.0, 1, 0.0 },
        { -44100.0, 1, -44100.0 },
    };

    OstrelTunerAudioProcessor processor;

    for (const auto& c : cases)
    {
        // Sets the rate directly, without prepareToPlay, so no analysis thread is started for
        // these cases.
        Access::resetAnalysisState (processor, c.deviceRate);
        EXPECT_EQ (Access::decimationFactor (processor), c.factor) << c.deviceRate;
        EXPECT_DOUBLE_EQ (Access::analysisSampleRate (processor), c.analysisRate) << c.deviceRate;
    }
}

TEST (ProcessorDecimation, ResetClearsCaptureStateSlotsAndResults)
{
    OstrelTunerAudioProcessor processor;
    // The state is dirtied first: 5000 samples at 96 kHz move the capture position and decimation
    // counters, slot 1 is marked, and a detection is published. The reset to 44.1 kHz must then
    // zero every one of them.
    Access::resetAnalysisState (processor, 96000.0);

    juce::MidiBuffer midi;
    auto buffer = makeSineBuffer (2, 5000, 96000.0);
    processor.processBlock (buffer, midi);
    Access::setSlotState (processor, 1, 2);
    Access::publishDetection (processor, 440.0f, 0.9f, 0.3f);

    Access::resetAnalysisState (processor, 44100.0);

    EXPECT_EQ (Access::writeFrameIndex (processor), 0);
    EXPECT_EQ (Access::writePosition (processor), 0);
    EXPECT_EQ (Access::decimationCounter (processor), 0);
    EXPECT_EQ (Access::decimationSum (processor), 0.0f);
    EXPECT_EQ (Access::slotState (processor, 0), 0);
    EXPECT_EQ (Access::slotState (processor, 1), 0);
    EXPECT_EQ (Access::detectedFrequency (processor), 0.0f);
    EXPECT_EQ (Access::detectedConfidence (processor), 0.0f);
    EXPECT_EQ (Access::inputLevel (processor), 0.0f);
}

//==============================================================================
class ProcessorPassThrough : public ::testing::TestWithParam<int>
{
};

TEST_P (ProcessorPassThrough, OutputEqualsInputWithMuteOff)
{
    const auto numChannels = GetParam();
    auto processor = makePreparedProcessor (numChannels);
    juce::MidiBuffer midi;

    // Varied block sizes, including an empty one, carry on seamlessly.
    auto start = 0;
    // The start index carries the sine's phase across blocks, so the blocks of 512, 1, 0, 333,
    // 4096 and 64 form one continuous signal. The empty block must not disturb it.
    for (auto blockSize : { 512, 1, 0, 333, 4096, 64 })
    {
        auto buffer = makeSineBuffer (numChannels, blockSize, 48000.0, 0.5f, 440.0, start);
        // The copy is taken before processing, and the comparison below is exact, so any gain or
        // rounding in the unmuted path fails the test.
        const auto expected = buffer;
        processor->processBlock (buffer, midi);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (buffer.getSample (channel, i), expected.getSample (channel, i))
                    << "channel " << channel << " sample " << start + i;

        start += blockSize;
    }

    // The processor must write no MIDI.
    EXPECT_TRUE (midi.isEmpty());
    processor->releaseResources();
}

TEST_P (ProcessorPassThrough, MuteSilencesEveryChannelButAnalysisStillHears)
{
    const auto numChannels = GetParam();
    auto processor = makePreparedProcessor (numChannels);
    setParameter (*processor, "mute", 1.0f);
    juce::MidiBuffer midi;

    for (auto blockSize : { 512, 17, 2048 })
    {
        auto buffer = makeSineBuffer (numChannels, blockSize, 48000.0);
        processor->processBlock (buffer, midi);

        // The magnitude spans all channels, so every channel must be exactly zero for each block
        // size, including the odd size of 17.
        EXPECT_EQ (buffer.getMagnitude (0, blockSize), 0.0f) << "block of " << blockSize;
    }

    // The input level is taken from the signal before muting, so it stays above 0.1 while the
    // output is silent.
    EXPECT_GT (Access::inputLevel (*processor), 0.1f) << "the level meter keeps working while muted";

    setParameter (*processor, "mute", 0.0f);
    auto buffer = makeSineBuffer (numChannels, 256, 48000.0);
    processor->processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.1f) << "unmuting lets audio through again";

    processor->releaseResources();
}

// Names the instances Mono for one channel and Stereo for any other value.
INSTANTIATE_TEST_SUITE_P (MonoAndStereo, ProcessorPassThrough, ::testing::Values (1, 2),
                          [] (const auto& testInfo)
                          { return testInfo.param == 1 ? std::string ("Mono") : std::string ("Stereo"); });

//==============================================================================
namespace
{
    // Hosts may hand us more outputs than inputs even though the layout rule refuses it.
    struct ProcessorAcceptingAnyLayout final : public OstrelTunerAudioProcessor
    {
        // Accepting every layout lets the test set up a mono-in, stereo-out processor that the
        // real layout rule refuses.
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    };
}

TEST (ProcessorSurplusOutputs, ChannelsWithoutAnInputComeOutSilent)
{
    ProcessorAcceptingAnyLayout processor;
    ASSERT_TRUE (processor.setBusesLayout (makeLayout (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
    ASSERT_EQ (processor.getTotalNumInputChannels(), 1);
    ASSERT_EQ (processor.getTotalNumOutputChannels(), 2);
    processor.prepareToPlay (48000.0, 256);

    auto buffer = makeSineBuffer (2, 256, 48000.0);
    const auto input = buffer;
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    // Channel 1 arrives holding the sine but has no input channel behind it, so it must come out
    // zeroed. Channel 0 must pass through unchanged.
    EXPECT_EQ (buffer.getMagnitude (1, 0, 256), 0.0f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << "sample " << i;

    processor.releaseResources();
}

//==============================================================================
TEST (ProcessorLifecycle, PrepareAndReleaseInAnyOrderNeverHang)
{
    // Each step: a positive rate prepares, 0 releases. None may block or crash.
    const std::vector<std::vector<double>> sequences = {
        { 0.0 },
        { 0.0, 0.0 },
        { 48000.0, 48000.0, 48000.0 },
        { 44100.0, 96000.0, 0.0, 192000.0 },
        { 48000.0, 0.0, 0.0, 48000.0 },
        { 22050.0, 0.0, 88200.0, 88200.0, 0.0 },
    };

    // Each sequence gets a fresh processor, so one run's thread state cannot leak into the next.
    for (const auto& sequence : sequences)
    {
        auto processor = std::make_unique<OstrelTunerAudioProcessor>();
        juce::MidiBuffer midi;

        for (auto rate : sequence)
        {
            if (rate > 0.0)
            {
                processor->prepareToPlay (rate, 512);
                // Preparing again while the thread already runs, as in the 48000 sequence, must
                // leave it running rather than stopping it.
                EXPECT_TRUE (Access::analysisThread (*processor).isThreadRunning());

                auto buffer = makeSineBuffer (2, 512, rate);
                processor->processBlock (buffer, midi);
            }
            else
            {
                processor->releaseResources();
                // A release with nothing prepared, as in the sequence that starts at 0, must also
                // leave no thread running.
                EXPECT_FALSE (Access::analysisThread (*processor).isThreadRunning());
            }
        }

        processor.reset(); // the destructor stops a running thread too
    }
}

TEST (ProcessorLifecycle, AnalysisThreadIsNamedAndIdleUntilPrepared)
{
    OstrelTunerAudioProcessor processor;
    auto& thread = Access::analysisThread (processor);

    // The descriptive name is longer than the limit on operating-system thread names, so the OS
    // name is tested separately below.
    EXPECT_EQ (thread.getThreadName(), "Ostrel Tuner pitch analysis");
    EXPECT_FALSE (thread.isThreadRunning());
}

TEST (ProcessorLifecycle, AnalysisThreadHasAnOperatingSystemNameThatFits)
{
    // Linux keeps at most 15 characters of a thread's name; a longer one is refused and the
    // thread goes on showing the process name in top -H and perf.
    const auto findThreadNamed = [] (const juce::String& name)
    {
        // Every thread of this process has a directory under /proc/self/task, whose comm file
        // holds the name the kernel keeps for that thread.
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            if (task.getChildFile ("comm").loadFileAsString().trim() == name)
                return true;

        return false;
    };

    OstrelTunerAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    auto named = false;

    // The name is polled up to 200 times with a 10 ms sleep, about two seconds, because it need
    // not be visible the moment prepareToPlay returns.
    for (int attempt = 0; attempt < 200 && ! named; ++attempt)
    {
        // "Ostrel analysis" is exactly 15 characters, so it fits the limit.
        named = findThreadNamed ("Ostrel analysis");

        if (! named)
            juce::Thread::sleep (10);
    }

    EXPECT_TRUE (named);
    // Giving the thread its short OS name leaves the descriptive name that JUCE reports unchanged.
    EXPECT_EQ (Access::analysisThread (processor).getThreadName(), "Ostrel Tuner pitch analysis");
    processor.releaseResources();
}
