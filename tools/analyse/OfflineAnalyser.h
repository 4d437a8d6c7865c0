#pragma once

#include "plugin/PluginProcessor.h"
#include "tools/analyse/AudioFileSource.h"
#include "tools/common/TuningOptions.h"

#include <functional>

//==============================================================================
/**
    Plays an audio file through the real processor the way a host would, in blocks of 512
    samples, and analyses every frame the processor captures, in order, before the next block
    arrives. Nothing races the analysis thread and no frame is ever dropped, so each reading is
    exactly what the tuner would publish for that frame.

    Mono files use the mono layout and stereo files the stereo one. Files with more channels are
    mixed down to their mean and played through the mono layout, so every channel is heard.
*/
class OfflineAnalyser final
{
public:
    static constexpr int blockSize = 512;

    /** One analysed frame: its place in the file and the reading the tuner would show for it. */
    struct FrameReading
    {
        int frameIndex = 0;
        juce::int64 firstInputSample = 0;
        double startSeconds = 0.0;
        double durationSeconds = 0.0;
        TuningReading reading;
    };

    using FrameCallback = std::function<void (const FrameReading&)>;

    /** How a run ended; the message says what went wrong in words fit for a user. */
    struct Outcome
    {
        enum class Kind
        {
            finished,
            unreadable,   // the file itself let us down
            endedEarly,   // the file holds less audio than its header promised; what it holds was analysed
            internalFault // the processor would not take the file's layout or stop its analysis thread
        };

        Kind kind = Kind::finished;
        juce::String message;
        juce::int64 samplesRead = 0;
    };

    OfflineAnalyser() = default;

    /** Sets "referenceA" as a host would and returns what the parameter then holds, which is the
        value snapped to the parameter's grid.
    */
    float setReferenceA (float hz);

    /** Tunes the processor as the options say, or says why it cannot (a Scala file that does not
        read); then nothing changes.
    */
    juce::String setTuning (const TuningOptions& options) { return options.applyTo (processor); }

    /** What the readings are measured against. */
    Tuning getTuning() const { return processor.getTuning(); }

    /** Analyses the whole file from its start, calling back once per captured frame. A
        trailing part-frame is never analysed, just as the tuner would not analyse it until more
        audio arrived, and nothing past the file's real end is analysed, whatever its header
        promised.
    */
    Outcome run (AudioFileSource& source, const FrameCallback& onFrame);

private:
    OstrelTunerAudioProcessor processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OfflineAnalyser)
};
