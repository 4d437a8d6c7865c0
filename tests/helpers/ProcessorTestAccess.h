/*
 * Opens the processor's private capture counters, analysis frames and published detection atomics
 * to tests. Readers return plain copies of the counters. The atomics are read and written with
 * load and store, as the threads themselves use them. Writers let a test put a frame slot in any
 * state, publish a detection as a finished analysis would, and run the reset and frame analysis
 * steps directly.
 */
#pragma once

#include "plugin/PluginProcessor.h"

/** Reaches the processor's private capture and analysis state, so tests can check what the
    audio and analysis threads leave behind without exposing it to the rest of the product.
*/
struct OstrelTunerProcessorTestAccess
{
    using Processor = OstrelTunerAudioProcessor;

    static int decimationFactor (const Processor& p) { return p.decimationFactor; }
    static double analysisSampleRate (const Processor& p) { return p.analysisSampleRate; }
    static int writeFrameIndex (const Processor& p) { return p.writeFrameIndex; }
    static int writePosition (const Processor& p) { return p.writePosition; }
    static int decimationCounter (const Processor& p) { return p.decimationCounter; }
    static float decimationSum (const Processor& p) { return p.decimationSum; }

    /* The index is cast to size_t without a range check, so it must lie within the frame array. */
    static const Processor::AnalysisFrame& frame (const Processor& p, int index)
    {
        return p.analysisFrames[static_cast<size_t> (index)];
    }

    /* This overload gives write access, so a test can fill a frame or change its state. */
    static Processor::AnalysisFrame& frame (Processor& p, int index)
    {
        return p.analysisFrames[static_cast<size_t> (index)];
    }

    static int slotState (const Processor& p, int index) { return frame (p, index).state.load(); }
    /* Forces a slot into any state the capture and analysis would hand it between them. */
    static void setSlotState (Processor& p, int index, int state) { frame (p, index).state.store (state); }

    static float detectedFrequency (const Processor& p) { return p.detectedFrequency.load(); }
    static float detectedConfidence (const Processor& p) { return p.detectedConfidence.load(); }
    static float inputLevel (const Processor& p) { return p.inputLevel.load(); }

    /* Stores the three values the editor's refresh reads, in place of a finished analysis;
       EditorFixture::show follows this with one timer tick. */
    static void publishDetection (Processor& p, float frequency, float confidence, float level)
    {
        p.detectedFrequency.store (frequency);
        p.detectedConfidence.store (confidence);
        p.inputLevel.store (level);
    }

    /* These call the reset and frame analysis directly, so a test can step the analysis itself. */
    static void resetAnalysisState (Processor& p, double sampleRate) { p.resetAnalysisState (sampleRate); }
    static void analyseReadyFrames (Processor& p) { p.analyseReadyFrames(); }
    /* Returned so a test can inspect or control the analysis thread. */
    static juce::Thread& analysisThread (Processor& p) { return p.analysisThread; }
};
