/*
 * Loads the built VST3 and LV2 plug-ins through JUCE's own format hosting and checks what a host
 * would see. The scan must find exactly one plug-in with the expected description and parameter
 * defaults, mute must silence the output, saved state must restore into a fresh instance, audio
 * must pass through bit for bit at every block size and rate, and processBlock must neither
 * allocate nor lock. BundleHost scans one format's bundle and creates instances from it.
 * BlockRunner feeds each instance the repeatable stereo signal of TestSignal, in the block sizes
 * BlockPlan lays out, and keeps the input so that firstDifference or firstSound can compare it
 * with the output. The counting test needs one instance to load the module before
 * RealtimeCallCounter can find the module and the processBlock symbol.
 */
#include "helpers/TestCompat.h"
#include "plugin/ParameterTable.h"
#include "realtime/RealtimeCallCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Our plug-ins as the build left them, loaded the way a host loads them: through the framework's
// own VST3 and LV2 hosting, by file and by URI, never by linking our code.

namespace
{
    enum class Format
    {
        vst3,
        lv2
    };

    // Used both in failure messages and, in the format suite, as the test case's name; any value
    // other than vst3 reads as LV2.
    juce::String nameOf (Format format)
    {
        return format == Format::vst3 ? "VST3" : "LV2";
    }

    // OstrelTunerAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
    const std::string processBlockSymbol = "_ZN25OstrelTunerAudioProcessor12processBlockERN4juce11AudioBufferIfEERNS0_10MidiBufferE";

    // Powers of two from 32 to 4096. The rate tests create their instance with 4096 as its block
    // size, so no later prepareToPlay asks for more than the instance was created with.
    const int blockSizes[] = { 32, 64, 128, 256, 512, 1024, 2048, 4096 };

    //==============================================================================
    struct BuiltPlugin
    {
        juce::File module; // the shared object the host opens
        // The path a host is shown: the .vst3 folder for VST3, the folder holding the module for
        // LV2.
        juce::File bundle;
    };

    // Works the bundle out from the module path that the build defines, so the tests run against
    // the build tree rather than an installed copy.
    BuiltPlugin builtPlugin (Format format)
    {
        if (format == Format::vst3)
        {
            // <bundle>.vst3/Contents/<architecture>-linux/<name>.so
            const juce::File module (OSTREL_VST3_MODULE);
            // Three getParentDirectory calls climb from <name>.so past <architecture>-linux and
            // Contents to the .vst3 folder itself.
            return { module, module.getParentDirectory().getParentDirectory().getParentDirectory() };
        }

        // An LV2 module sits directly in its bundle folder, so one step up is the bundle.
        const juce::File module (OSTREL_LV2_MODULE);
        return { module, module.getParentDirectory() };
    }

    /** The framework's hosting of one format, shown only our built bundle. */
    class BundleHost
    {
    public:
        // Scans only in the constructor. If the scan finds nothing, or the URI is not among the
        // plug-ins found, descriptions stays empty and every later createInstance returns null.
        explicit BundleHost (Format formatToHost)
            : format (formatToHost),
              plugin (builtPlugin (formatToHost))
        {
            if (format == Format::vst3)
                pluginFormat = std::make_unique<juce::VST3PluginFormat>();
            else
                pluginFormat = std::make_unique<juce::LV2PluginFormat>();

            // A VST3 plug-in is found by its bundle's path. An LV2 one by its URI, once the folder
            // holding the bundle is read; the framework reads the standard LV2 folders as well, so
            // the test's environment points HOME away from any copy in ~/.lv2.
            if (format == Format::vst3)
                pluginFormat->findAllTypesForFile (descriptions, plugin.bundle.getFullPathName());
            else if (pluginFormat->searchPathsForPlugins (juce::FileSearchPath (plugin.bundle.getParentDirectory().getFullPathName()), false, false)
                         .contains (OSTREL_LV2_URI))
                pluginFormat->findAllTypesForFile (descriptions, OSTREL_LV2_URI);
        }

        // Returns null with no failure of its own when the scan found no description or more than
        // one; the caller's ASSERT_NE then stops the test. A creation that fails adds a non-fatal
        // failure naming the format and the framework's error text.
        std::unique_ptr<juce::AudioPluginInstance> createInstance (double sampleRate, int blockSize)
        {
            if (descriptions.size() != 1)
                return {};

            juce::String error;
            auto instance = pluginFormat->createInstanceFromDescription (*descriptions[0], sampleRate, blockSize, error);
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value.
            EXPECT_NE (instance, nullptr) << nameOf (format) << ": " << error;
            return instance;
        }

        const Format format;
        const BuiltPlugin plugin;
        // Filled once by the constructor. The tests count on exactly one entry.
        juce::OwnedArray<juce::PluginDescription> descriptions;

    private:
        // Kept for the host's lifetime, since every instance is created through it; the instances
        // themselves belong to the caller.
        std::unique_ptr<juce::AudioPluginFormat> pluginFormat;
    };

    //==============================================================================
    juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        // Compares the name as the instance reports it, cut to 64 characters, and returns the
        // first match, or null when none matches.
        for (auto* parameter : instance.getParameters())
            if (parameter->getName (64) == name)
                return parameter;

        return nullptr;
    }

    // Returns false when no parameter has the name, so a test can ASSERT on it. The value given
    // must already be normalised to 0..1.
    bool setParameter (juce::AudioPluginInstance& instance, const juce::String& name, float normalisedValue)
    {
        if (auto* parameter = findParameter (instance, name))
        {
            parameter->setValueNotifyingHost (normalisedValue);
            return true;
        }

        return false;
    }

    // Maps a plain value linearly onto 0..1, the form hosts use: with a minimum of 400 and a range
    // of 80, 432 gives (432 − 400) / 80 = 0.4.
    float normalised (const OstrelParameters::Parameter& parameter, float plainValue)
    {
        return (plainValue - parameter.minimum) / parameter.getRange();
    }

    float normalisedReferenceA (float hertz)
    {
        return normalised (OstrelParameters::referenceA, hertz);
    }

    /** White noise on the left and a 440 Hz sine on the right, so that a swap or a copied channel
        shows; the same on every run.
    */
    class TestSignal
    {
    public:
        // position keeps running across fill calls, so successive blocks continue one sine without
        // a phase jump. The generator, seeded with 42, keeps its sequence going in the same way.
        explicit TestSignal (double rateToUse) : rate (rateToUse) {}

        // Writes channels 0 and 1 only; the buffer needs two channels and room for numSamples.
        void fill (juce::AudioBuffer<float>& buffer, int numSamples)
        {
            for (int i = 0; i < numSamples; ++i, ++position)
            {
                buffer.setSample (0, i, noise (generator));
                buffer.setSample (1, i, 0.25f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * static_cast<double> (position) / rate)));
            }
        }

    private:
        double rate;
        juce::int64 position = 0;
        std::mt19937 generator { 42 };
        std::uniform_real_distribution<float> noise { -0.5f, 0.5f };
    };

    // Compares bit patterns rather than values, so 0.0 and −0.0 count as different: pass-through
    // must leave every bit as it was.
    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }

    /** Where the output first differs from the input, or nothing when every sample is the same. */
    std::string firstDifference (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numSamples)
    {
        // Scans channel by channel, so the report names the earliest differing sample of the
        // lowest channel, with channels numbered from 1 and samples from 0. The output needs at
        // least as many channels as the input.
        for (int channel = 0; channel < input.getNumChannels(); ++channel)
            for (int i = 0; i < numSamples; ++i)
                if (! sameBits (input.getSample (channel, i), output.getSample (channel, i)))
                    return "channel " + std::to_string (channel + 1) + ", sample " + std::to_string (i) + ": sent "
                         + std::to_string (input.getSample (channel, i)) + ", got " + std::to_string (output.getSample (channel, i));

        return {};
    }

    /** The first sample that is not silent, or nothing. */
    std::string firstSound (const juce::AudioBuffer<float>& output, int numSamples)
    {
        // Any sample with a nonzero magnitude counts as sound, however small.
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            for (int i = 0; i < numSamples; ++i)
                if (std::abs (output.getSample (channel, i)) > 0.0f)
                    return "channel " + std::to_string (channel + 1) + ", sample " + std::to_string (i) + " is "
                         + std::to_string (output.getSample (channel, i));

        return {};
    }

    /** Blocks of one prepared size, made up front: every fifth is shorter, as hosts send at the
        end of a loop or after a locate. About half a second of audio in all.
    */
    struct BlockPlan
    {
        // At 48000 Hz with 512-sample blocks, 0.5 × 48000 = 24000 and 24000 / 512 = 46 blocks;
        // blocks 4, 9, 14 and so on hold 512 / 3 + 1 = 171 samples. At 4096, 24000 / 4096 = 5,
        // which the floor raises to 8.
        BlockPlan (double rate, int blockSize)
        {
            // The floor of 8 gives even the largest size a few full blocks and at least one short
            // block.
            const auto count = std::max (8, static_cast<int> (0.5 * rate) / blockSize);

            for (int i = 0; i < count; ++i)
                sizes.push_back (i % 5 == 4 ? blockSize / 3 + 1 : blockSize);
        }

        std::vector<int> sizes;
    };

    /** Runs one block through the instance: fills the input, copies it and processes. */
    struct BlockRunner
    {
        // Both buffers are sized for the largest block here, so later blocks only shrink within
        // that storage.
        BlockRunner (double rate, int maximumBlockSize)
            : signal (rate),
              input (2, maximumBlockSize),
              buffer (2, maximumBlockSize)
        {
            // Gives the MIDI buffer 1024 bytes of storage before any block runs.
            midi.ensureSize (1024);
        }

        // process receives a callable that makes only the processBlock call. The caller decides
        // what to wrap around that call alone, as the counting test does, while generating and
        // copying the signal stay outside it.
        template <typename Process>
        void run (juce::AudioPluginInstance& instance, int numSamples, Process&& process)
        {
            // The last argument, avoidReallocating, keeps the storage from the constructor, so a
            // block no larger than the maximum does not reallocate.
            input.setSize (2, numSamples, false, false, true);
            buffer.setSize (2, numSamples, false, false, true);
            signal.fill (input, numSamples);
            // The plug-in processes buffer in place, so input keeps an untouched copy of what was
            // sent for the comparison.
            buffer.makeCopyOf (input, true);
            // No MIDI is sent. Clearing also drops anything the plug-in left in the buffer during
            // the previous block.
            midi.clear();
            process ([&]
                     { instance.processBlock (buffer, midi); });
        }

        // Processes the block with nothing wrapped around the call.
        void run (juce::AudioPluginInstance& instance, int numSamples)
        {
            run (instance, numSamples, [] (auto&& processNow)
                 { processNow(); });
        }

        // Kept across runs, so the signal runs on from one block to the next.
        TestSignal signal;
        juce::AudioBuffer<float> input, buffer;
        juce::MidiBuffer midi;
    };

    // Adds a per-block average only when there are blocks and something was counted: 3 calls over
    // 46 blocks read as " (0.0652174 a block)".
    std::string describe (const RealtimeCallCounter::Counts& counts, size_t blocks)
    {
        std::ostringstream text;
        text << counts.allocations << " allocations, " << counts.frees << " frees, " << counts.locks << " locks";

        if (blocks > 0 && counts.total() > 0)
            text << " (" << static_cast<double> (counts.total()) / static_cast<double> (blocks) << " a block)";

        return text.str();
    }

    //==============================================================================
    struct AudioCase
    {
        Format format;
        double rate;
    };

    // For example, {vst3, 44100} gives "VST3_44100Hz". The name holds only letters, digits and an
    // underscore, as googletest requires of case names.
    std::string caseName (const AudioCase& audioCase)
    {
        return nameOf (audioCase.format).toStdString() + "_" + std::to_string (static_cast<int> (audioCase.rate)) + "Hz";
    }

    // How the test framework names a case in its reports.
    [[maybe_unused]] void PrintTo (Format format, std::ostream* stream) { *stream << nameOf (format); }
    // googletest finds these by argument-dependent lookup, because they share the anonymous
    // namespace with the types they print.
    [[maybe_unused]] void PrintTo (const AudioCase& audioCase, std::ostream* stream) { *stream << caseName (audioCase); }

    // Holds no setup: each test builds its own host and instances.
    class HostedPlugin : public ::testing::TestWithParam<Format>
    {
    };

    class HostedPluginAtRate : public ::testing::TestWithParam<AudioCase>
    {
    };
}

//==============================================================================
TEST_P (HostedPlugin, LoadsTheBuiltBundleAsOurPlugin)
{
    BundleHost host (GetParam());
    const auto name = nameOf (GetParam());

    // Stops here if the scan found nothing or more than one plug-in, because the checks below read
    // the single description.
    ASSERT_EQ (host.descriptions.size(), 1) << name << ": our plug-ins found in " << host.plugin.bundle.getFullPathName();
    const auto& description = *host.descriptions[0];

    EXPECT_EQ (description.name, "Ostrel Tuner") << name;
    EXPECT_EQ (description.manufacturerName, "Tarvik") << name;
    // Where the scan cannot count channels, the instance below must still have two of each.
    const auto describedChannels = GetParam() == Format::vst3 && ! OstrelTestCompat::vst3ScanCountsChannels ? 0 : 2;
    EXPECT_EQ (description.numInputChannels, describedChannels) << name;
    EXPECT_EQ (description.numOutputChannels, describedChannels) << name;
    EXPECT_FALSE (description.isInstrument) << name;

    // The framework identifies an LV2 plug-in by its URI and a VST3 one by its bundle's path.
    if (GetParam() == Format::lv2)
        EXPECT_EQ (description.fileOrIdentifier, OSTREL_LV2_URI) << name << ": the plug-in's URI";
    else
        EXPECT_EQ (juce::File (description.fileOrIdentifier), host.plugin.bundle) << name;

    auto instance = host.createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);

    // The module opened must be the one just built. LV2 hosts take the first bundle they read
    // for a URI, and the framework always reads /usr/lib/lv2, where a package puts its copy.
    EXPECT_TRUE (RealtimeCallCounter::findLoadedModule (host.plugin.module.getFullPathName().toStdString()).has_value())
        << name << ": the host did not open " << host.plugin.module.getFullPathName()
        << (GetParam() == Format::lv2 ? "; is another copy of the plug-in installed in /usr/lib/lv2 or /usr/local/lib/lv2?" : "");

    // Zero latency and two channels each way are checked on the instance itself, even where the
    // scan reported no channel counts.
    EXPECT_EQ (instance->getLatencySamples(), 0) << name;
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2) << name;
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2) << name;

    // Each parameter in the table must exist under its name and hold its default, compared in
    // normalised form to within 1e-4.
    for (const auto& expected : OstrelParameters::all)
    {
        const auto* parameter = findParameter (*instance, expected.name);
        ASSERT_NE (parameter, nullptr) << name << ": no parameter \"" << expected.name << "\"";
        EXPECT_NEAR (parameter->getValue(), normalised (expected, expected.defaultValue), 1.0e-4f) << name << ": " << expected.name;
    }
}

TEST_P (HostedPlugin, MuteSilencesTheOutput)
{
    BundleHost host (GetParam());
    auto instance = host.createInstance (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (findParameter (*instance, OstrelParameters::mute.name), nullptr);

    // Prepared once; every step below runs a single 512-sample block.
    instance->prepareToPlay (48000.0, 512);
    BlockRunner runner (48000.0, 512);

    // A host delivers a parameter change with the next block, so each step's first block shows it.
    const struct
    {
        float mute;
        bool silent;
    } steps[] = { { 0.0f, false }, { 1.0f, true }, { 1.0f, true }, { 0.0f, false }, { 1.0f, true } };

    // Off, on, on again, off, on: covers both transitions and a repeated value that must leave the
    // plug-in muted.
    for (size_t step = 0; step < std::size (steps); ++step)
    {
        // The result is not checked here, because the ASSERT above has already found the
        // parameter.
        setParameter (*instance, OstrelParameters::mute.name, steps[step].mute);
        runner.run (*instance, 512);

        // A muted step must give all-zero output; an unmuted step must give the input back bit for
        // bit, not just some sound.
        const auto problem = steps[step].silent ? firstSound (runner.buffer, 512)
                                                : firstDifference (runner.input, runner.buffer, 512);

        EXPECT_EQ (problem, "") << nameOf (GetParam()) << ", step " << step + 1 << " with mute "
                                << steps[step].mute << ": the output should be "
                                << (steps[step].silent ? "silent" : "the input");
    }

    instance->releaseResources();
}

TEST_P (HostedPlugin, StateRoundTripsIntoAFreshInstance)
{
    BundleHost host (GetParam());
    const auto name = nameOf (GetParam());
    // Both instances come from the one scan, so they are the same plug-in with independent state.
    auto original = host.createInstance (48000.0, 256);
    auto fresh = host.createInstance (48000.0, 256);
    ASSERT_NE (original, nullptr);
    ASSERT_NE (fresh, nullptr);

    original->prepareToPlay (48000.0, 256);
    fresh->prepareToPlay (48000.0, 256);
    BlockRunner runner (48000.0, 256);

    // 432 Hz is a value other than the default, so restoring the default instead would show as a
    // failure.
    ASSERT_TRUE (setParameter (*original, OstrelParameters::referenceA.name, normalisedReferenceA (432.0f))) << name;
    ASSERT_TRUE (setParameter (*original, OstrelParameters::mute.name, 1.0f)) << name;

    // The changes reach the plug-in with the blocks that follow them.
    for (int i = 0; i < 4; ++i)
        runner.run (*original, 256);

    juce::MemoryBlock state;
    original->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u) << name << ": the plug-in saved no state";

    // Nothing is returned to report whether the restore worked, so it is judged below by the
    // output and the parameter values.
    fresh->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    // The restored mute shows only once blocks run after the restore.
    for (int i = 0; i < 4; ++i)
        runner.run (*fresh, 256);

    // runner.buffer holds only the last block, which the fresh instance processed.
    EXPECT_EQ (firstSound (runner.buffer, 256), "") << name << ": the restored instance should be muted";

    const struct
    {
        const char* parameter;
        float restoredValue;
    } parameters[] = { { OstrelParameters::referenceA.name, normalisedReferenceA (432.0f) }, { OstrelParameters::mute.name, 1.0f } };

    // A missing parameter is recorded without stopping, so the other parameter is still checked.
    for (const auto& expected : parameters)
        if (const auto* parameter = findParameter (*fresh, expected.parameter))
            EXPECT_NEAR (parameter->getValue(), expected.restoredValue, 1.0e-4f) << name << ": " << expected.parameter << " after the restore";
        else
            ADD_FAILURE() << name << ": no parameter \"" << expected.parameter << "\"";

    original->releaseResources();
    fresh->releaseResources();
}

// Names the cases VST3 and LV2.
INSTANTIATE_TEST_SUITE_P (Formats,
                          HostedPlugin,
                          ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& testInfo)
                          { return nameOf (testInfo.param).toStdString(); });

//==============================================================================
TEST_P (HostedPluginAtRate, PassesAudioThroughUnchangedAtEveryBlockSize)
{
    const auto [format, rate] = GetParam();
    BundleHost host (format);
    // Created with 4096, the largest entry in blockSizes.
    auto instance = host.createInstance (rate, 4096);
    ASSERT_NE (instance, nullptr);

    // One instance is prepared again for each size and released in between, as happens when a
    // host's buffer size changes.
    for (const auto blockSize : blockSizes)
    {
        instance->prepareToPlay (rate, blockSize);
        // A new runner for each size, so each size starts its signal from the beginning.
        BlockRunner runner (rate, blockSize);
        const BlockPlan plan (rate, blockSize);

        for (size_t block = 0; block < plan.sizes.size(); ++block)
        {
            runner.run (*instance, plan.sizes[block]);
            const auto difference = firstDifference (runner.input, runner.buffer, plan.sizes[block]);

            // Reports only the first mismatch for each size, then moves on to the next size, so
            // one fault does not flood the report.
            if (! difference.empty())
            {
                ADD_FAILURE() << caseName (GetParam()) << ", " << blockSize << "-sample blocks, block " << block
                              << " of " << plan.sizes[block] << " samples: the output is not the input at " << difference;
                break;
            }
        }

        instance->releaseResources();
    }
}

TEST_P (HostedPluginAtRate, ProcessBlockNeitherAllocatesNorLocks)
{
    using namespace RealtimeCallCounter;

    const auto [format, rate] = GetParam();
    BundleHost host (format);
    const auto modulePath = host.plugin.module.getFullPathName().toStdString();

    // The first instance loads the module, so that its code can be found before anything is counted.
    auto loader = host.createInstance (rate, 4096);
    ASSERT_NE (loader, nullptr);

    // Both lookups need the module already loaded by the instance above; either returns an empty
    // optional when it finds nothing.
    const auto module = findLoadedModule (modulePath);
    const auto processBlock = findFunction (modulePath, processBlockSymbol);
    ASSERT_TRUE (module.has_value()) << modulePath << " is not loaded";
    ASSERT_TRUE (processBlock.has_value()) << "no " << processBlockSymbol << " in " << modulePath;

    // Constructing a processor allocates; seeing that proves the hooks reach into the plug-in.
    std::unique_ptr<juce::AudioPluginInstance> instance;
    {
        // Counts only while this scope lasts, attributing calls to processBlock, to the rest of
        // the module, or to anything else.
        ScopedCount count (*processBlock, *module);
        instance = host.createInstance (rate, 4096);
        EXPECT_GT (count.getTally().inModule.allocations, 0u)
            << caseName (GetParam()) << ": no allocation was seen inside the plug-in while it was created, "
            << "so the counting hooks do not reach it and its zero counts would prove nothing";
    }

    ASSERT_NE (instance, nullptr);

    for (const auto blockSize : blockSizes)
    {
        instance->prepareToPlay (rate, blockSize);
        BlockRunner runner (rate, blockSize);
        const BlockPlan plan (rate, blockSize);
        // Accumulates over every block of one size, so the check and the report cover all of them.
        Tally tally;

        for (size_t block = 0; block < plan.sizes.size(); ++block)
        {
            // Halfway through, mute, so that both ends of the output path run.
            if (block == plan.sizes.size() / 2)
                setParameter (*instance, OstrelParameters::mute.name, 1.0f);

            // The count covers only the processBlock call, so generating the signal and copying
            // the buffers are never counted.
            runner.run (*instance, plan.sizes[block], [&] (auto&& processNow)
                        {
                            ScopedCount count (*processBlock, *module);
                            processNow();
                            tally += count.getTally(); });
        }

        // Unmuted again, so that each size starts unmuted and mutes halfway through.
        setParameter (*instance, OstrelParameters::mute.name, 0.0f);
        instance->releaseResources();

        const auto blocks = plan.sizes.size();
        const auto label = caseName (GetParam()) + ", " + std::to_string (blockSize) + "-sample blocks";

        // Only the calls made inside processBlock itself must total zero.
        EXPECT_EQ (tally.inFunction.total(), 0u)
            << label << ": our processBlock made " << describe (tally.inFunction, blocks);

        // What the framework's wrappers do per block is theirs to answer for: reported, not judged.
        std::cout << label << ", " << blocks << " blocks: processBlock " << describe (tally.inFunction, blocks)
                  << "; plug-in wrapper " << describe (tally.inModule, blocks)
                  << "; host " << describe (tally.elsewhere, blocks) << std::endl;
    }
}

// Three rates for each format; each case gets its own host and instance.
INSTANTIATE_TEST_SUITE_P (FormatsAndRates,
                          HostedPluginAtRate,
                          ::testing::Values (AudioCase { Format::vst3, 44100.0 },
                                             AudioCase { Format::vst3, 48000.0 },
                                             AudioCase { Format::vst3, 96000.0 },
                                             AudioCase { Format::lv2, 44100.0 },
                                             AudioCase { Format::lv2, 48000.0 },
                                             AudioCase { Format::lv2, 96000.0 }),
                          [] (const auto& testInfo)
                          { return caseName (testInfo.param); });
