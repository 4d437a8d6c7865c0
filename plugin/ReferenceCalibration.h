#pragma once

#include "plugin/Tuning.h"

#include <array>

//==============================================================================
/**
    Takes the reference A from a note played to the tuner: the median of the confident
    detections of one steady note, of any name, heard for a couple of seconds, gives the
    reference at which that note reads 0 cents in the current tuning.

    Plain arithmetic on the detections it is given, one per analysed frame; its storage is
    fixed, so feeding it never allocates.
*/
class ReferenceCalibration final
{
public:
    /** How long to listen. */
    static constexpr double listeningSeconds = 2.0;

    /** The detector accepts a frame at 0.7; a held note reads well above this. */
    static constexpr float leastConfidence = 0.9f;

    /** A steady note: this share of the frames heard confident, and this share of those within
        steadyCents of their median.
    */
    static constexpr float leastConfidentShare = 0.5f;
    static constexpr float leastSteadyShare = 0.8f;
    static constexpr double steadyCents = 10.0;

    /** Enough for two seconds at the highest analysis rate, with room to spare. */
    static constexpr int maximumReadings = 64;

    struct Result
    {
        enum class Kind
        {
            set,          // referenceA is the new reference
            noSteadyNote, // nothing changes
            outOfRange    // referenceA is what it would have been; nothing changes
        };

        Kind kind = Kind::noSteadyNote;
        float referenceA = 0.0f; // rounded to 0.1 Hz
        juce::String message;    // for the face, in capitals
    };

    void start() noexcept;

    /** One detection: 0 Hz when the frame had no pitch. */
    void addReading (float frequencyHz, float confidence) noexcept;

    int getNumFramesHeard() const noexcept { return numFramesHeard; }

    /** What the detections heard since start() give, in this tuning, for a reference allowed
        from lowestReference to highestReference.
    */
    Result finish (const Tuning& tuning, float lowestReference, float highestReference) const;

private:
    std::array<float, maximumReadings> confidentReadings {};
    int numConfident = 0;
    int numFramesHeard = 0;
};
