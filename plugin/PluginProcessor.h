#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/JuceCompat.h"
#include "plugin/StateBlob.h"
#include "plugin/Tuning.h"

#include <array>
#include <atomic>
#include <functional>

// Under clang's RealtimeSanitizer this makes any allocation, lock or system call inside the
// marked function fail loudly; elsewhere it is nothing.
#if defined(__clang__) && defined(__has_cpp_attribute)
    #if __has_cpp_attribute(clang::nonblocking)
        #define OSTREL_NONBLOCKING [[clang::nonblocking]]
    #endif
#endif

#ifndef OSTREL_NONBLOCKING
    #define OSTREL_NONBLOCKING
#endif

//==============================================================================
/**
    The tuner's audio side: passes audio through untouched (or silences it when "mute" is on),
    captures a decimated mono copy into two fixed analysis frames and hands full frames to a
    low-priority analysis thread without locks.
*/
class OstrelTunerAudioProcessor : public juce::AudioProcessor
{
public:
    //==============================================================================
    static constexpr int analysisFrameSize = 4096;

    /** One slot of decimated mono samples on its way from the audio thread to the analysis. */
    struct AnalysisFrame
    {
        std::array<float, analysisFrameSize> samples {};
        std::atomic<int> state { 0 }; // 0 free, 1 ready, 2 being analysed
        double sampleRate = 48000.0;
    };

    /** Polls the frame slots every few milliseconds and analyses whatever is ready. */
    class AnalysisThread final : public juce::Thread
    {
    public:
        explicit AnalysisThread (OstrelTunerAudioProcessor& processorToAnalyse);
        ~AnalysisThread() override = default;

        void run() override;

    private:
        OstrelTunerAudioProcessor& owner;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisThread)
    };

    /** Names the AAX page file; the page file itself is not part of the tuner. */
    struct AAXExtensions final : public OstrelCompat::AAXClientExtensions
    {
        juce::String getPageFileName() const override;
    };

    //==============================================================================
    OstrelTunerAudioProcessor();
    ~OstrelTunerAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) OSTREL_NONBLOCKING override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    OstrelCompat::AAXClientExtensions& getAAXClientExtensions() OSTREL_OVERRIDE_SINCE_JUCE_8;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    /** The reading for a frequency against a reference A in equal temperament; invalid unless
        both are positive, finite and far enough apart to name a note. Safe on any thread.
    */
    static TuningReading calculateTuning (float frequencyHz, float referenceAHz, float confidence);

    /** The latest detection against the current tuning. Not for the audio or analysis thread. */
    TuningReading getCurrentTuning() const;

    /** The tuning the parameters and the loaded Scala scale describe. Not for the audio or
        analysis thread: it may wait for a scale being loaded.
    */
    Tuning getTuning() const;

    /** The parameters' part of the tuning, from their atomic values alone. */
    Tuning::Settings getTuningSettings() const noexcept;

    /** Loads a Scala scale's text into the state, or says why it cannot, naming sourceName and
        the line; then nothing changes. An empty text forgets the scale. Message thread.
    */
    juce::String setScalaScale (const juce::String& text, const juce::String& sourceName);

    /** A copy of the loaded Scala scale, empty when none is. Message thread. */
    ScalaScale getScalaScale() const;

    /** Changes whenever the loaded scale does, so a reader can tell when to fetch it again. */
    juce::uint32 getScalaScaleGeneration() const noexcept { return scalaScaleGeneration.load(); }

    /** Counts processBlock calls, wrapping; only its changes mean anything. Safe on any thread. */
    juce::uint32 getProcessedBlockCount() const noexcept { return processedBlockCount.load (std::memory_order_relaxed); }

    /** A stored state as setStateInformation would take it, or why it would refuse it: the
        document checks, then the tuning's values and scale.
    */
    static StateBlob::Reading readState (const void* data, int sizeInBytes);

    //==============================================================================
    /** One frame of offline analysis: where it lies in the input, and the reading the tuner
        publishes for it.
    */
    struct OfflineFrame
    {
        int index = 0;
        juce::int64 firstInputSample = 0;
        int numInputSamples = 0;
        TuningReading reading;
    };

    /** Prepares for offline analysis of a recording, as prepareToPlay prepares for a host, but
        leaves the analysis thread stopped: analyseOffline then runs every captured frame, in
        order, on the caller's thread, and none is ever dropped. Returns false if the analysis
        thread would not stop. Never while a host plays; the next prepareToPlay ends it.
    */
    bool prepareForOfflineAnalysis (double sampleRate, int maximumExpectedSamplesPerBlock);

    /** Plays a block through processBlock and, as soon as a frame is full, analyses it on this
        thread and passes its reading on, before another sample is captured. Only after
        prepareForOfflineAnalysis, with the input in blocks of at most the size it was given.
    */
    void analyseOffline (juce::AudioBuffer<float>& buffer, const std::function<void (const OfflineFrame&)>& onFrame);

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

private:
    //==============================================================================
    friend class OstrelTunerAudioProcessorEditor;
    friend struct OstrelTunerProcessorTestAccess;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void resetAnalysisState (double sampleRate);
    void collectSample (float monoSample) noexcept;
    void analyseReadyFrames() noexcept;
    void analyseFrame (const AnalysisFrame& frame) noexcept;

    //==============================================================================
    std::array<AnalysisFrame, 2> analysisFrames;
    AnalysisThread analysisThread { *this };

    // Plain capture state: owned by the audio thread while audio runs, and written by
    // resetAnalysisState only while the analysis thread is stopped and no block runs.
    int writeFrameIndex = 0;
    int writePosition = 0;
    int decimationFactor = 1;
    int decimationCounter = 0;
    float decimationSum = 0.0f;
    double analysisSampleRate = 48000.0;

    // Frames analysed since prepareForOfflineAnalysis; offline analysis alone touches it.
    int offlineFramesAnalysed = 0;

    std::atomic<float> detectedFrequency { 0.0f };
    std::atomic<float> detectedConfidence { 0.0f };
    std::atomic<float> inputLevel { 0.0f }; // linear RMS of the last non-empty block

    // Counts analysed frames, wrapping; only its changes mean anything. It lets a reader take
    // each detection once.
    std::atomic<juce::uint32> analysedFrameCount { 0 };

    // Read and written only off the audio and analysis threads; hosts may restore state on a
    // thread of their own while the face reads the tuning.
    ScalaScale scalaScale;
    juce::SpinLock scalaScaleLock;
    std::atomic<juce::uint32> scalaScaleGeneration { 0 };

    // Counts every processBlock call, wrapping; only its changes mean anything. It lets the
    // standalone app's face tell that the audio device has stopped delivering.
    std::atomic<juce::uint32> processedBlockCount { 0 };
    static_assert (std::atomic<juce::uint32>::is_always_lock_free);

    AAXExtensions aaxExtensions;

    static constexpr int threadStopTimeoutMs = 2000;
    static constexpr auto stateType = "OSTREL_TUNER_STATE";

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelTunerAudioProcessor)
};
