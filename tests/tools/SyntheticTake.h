#pragma once

#include "tools/analyse/ReportFormats.h"

#include <vector>

/** Builds a take frame by frame, as the analyser would have read it. */
class SyntheticTake
{
public:
    /** 4096 samples at 48 kHz, the analyser's frame at the most common rate. */
    static constexpr double frameSeconds = 4096.0 / 48000.0;

    /** Frames of one note, the first at startCents, each centsPerFrame above the last. */
    SyntheticTake& note (int midiNote, int numFrames, float startCents, float centsPerFrame = 0.0f);

    /** Frames with no reading. */
    SyntheticTake& rest (int numFrames);

    std::vector<TuningReading> readings;

    /** The take as the analyser's report on a file of that name, events and summary found. */
    TakeReport makeReport (const juce::String& fileName = "take.wav") const;
};
