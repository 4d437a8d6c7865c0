#pragma once

#include <juce_core/juce_core.h>

/** What the tuner shows for one detection: the nearest equal-tempered note and how far off it is. */
struct TuningReading
{
    bool isValid = false;
    float frequencyHz = 0.0f;
    float cents = 0.0f;       // -50..+50, positive when sharp
    float confidence = 0.0f;
    int midiNote = 0;         // 69 is the reference A
    juce::String noteName;    // sharps only, with the octave: "A4", "C#3", "C-1"
};
