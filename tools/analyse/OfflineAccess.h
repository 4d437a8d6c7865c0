#pragma once

#include "plugin/PluginProcessor.h"

/** Lets the offline analyser take over the analysis thread's job, so that every captured frame
    is analysed in order and none is ever dropped, without widening the processor's public API.
*/
struct OstrelTunerOfflineAccess
{
    using Processor = OstrelTunerAudioProcessor;

    static bool stopAnalysisThread (Processor& p) { return p.analysisThread.stopThread (Processor::threadStopTimeoutMs); }
    static void analyseReadyFrames (Processor& p) { p.analyseReadyFrames(); }

    static int slotState (const Processor& p, int index) { return p.analysisFrames[static_cast<size_t> (index)].state.load(); }
    static int decimationFactor (const Processor& p) { return p.decimationFactor; }
    static int decimationCounter (const Processor& p) { return p.decimationCounter; }
    static int writeFrameIndex (const Processor& p) { return p.writeFrameIndex; }
    static int writePosition (const Processor& p) { return p.writePosition; }

    static float detectedFrequency (const Processor& p) { return p.detectedFrequency.load(); }
    static float detectedConfidence (const Processor& p) { return p.detectedConfidence.load(); }
};
