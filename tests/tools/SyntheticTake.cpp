/*
 * Builds tuning readings frame by frame, the way the analyser would have produced them, and wraps
 * them in a TakeReport. note and rest append to readings and return the object, so calls chain in
 * time order. makeReport gives each reading a frame position and duration, then lets the report
 * find its events and summary.
 */
#include "tools/SyntheticTake.h"

#include <cmath>

SyntheticTake& SyntheticTake::note (int midiNote, int numFrames, float startCents, float centsPerFrame)
{
    for (int i = 0; i < numFrames; ++i)
    {
        TuningReading reading;
        reading.isValid = true;
        reading.midiNote = midiNote;
        // Cents grow linearly across the note. For example, startCents -10 with centsPerFrame 0.5
        // gives -10, -9.5, … and -6.5 on the eighth frame.
        reading.cents = startCents + centsPerFrame * static_cast<float> (i);
        reading.confidence = 0.95f;
        // Equal temperament about A4 = 440 Hz: MIDI 69 at 0 cents gives 440. MIDI 60 at -10 cents
        // gives 440·2^(-9.1/12), about 260 Hz.
        reading.frequencyHz = 440.0f * std::pow (2.0f, (static_cast<float> (midiNote - 69) + reading.cents / 100.0f) / 12.0f);
        readings.push_back (reading);
    }

    return *this;
}

SyntheticTake& SyntheticTake::rest (int numFrames)
{
    // Rests are default-constructed readings appended unchanged. A negative numFrames would
    // convert to a huge size_t.
    readings.insert (readings.end(), static_cast<size_t> (numFrames), TuningReading {});
    return *this;
}

TakeReport SyntheticTake::makeReport (const juce::String& fileName) const
{
    TakeReport report;
    report.fileName = fileName;
    report.frameSeconds = frameSeconds;

    for (size_t i = 0; i < readings.size(); ++i)
    {
        OfflineAnalyser::FrameReading frame;
        frame.frameIndex = static_cast<int> (i);
        // Sample positions step by 4096 per frame, matching frameSeconds, so times and sample
        // offsets agree.
        frame.firstInputSample = static_cast<juce::int64> (i) * 4096;
        frame.startSeconds = static_cast<double> (i) * frameSeconds;
        frame.durationSeconds = frameSeconds;
        frame.reading = readings[i];
        report.frames.push_back (frame);
    }

    // Events and summary are derived here from the frames that were just added, so makeReport must
    // come after all note and rest calls.
    report.analyseFrames();
    return report;
}
