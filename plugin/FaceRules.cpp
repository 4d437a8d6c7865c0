/*
 * Turns a reading in cents into what the face shows: the verdict, the printed cents, the colour
 * band, the note name and the meter's lit segments, with fixed editor rectangles for each. Every
 * function is pure, reading only its arguments and the header's constants. A reading goes through
 * getActiveSegment and isSegmentLit to choose segments, and getSegmentBounds to place them. The
 * reference knob and value box are both cut from one control rectangle, so they always share its
 * edges.
 */
#include "plugin/FaceRules.h"

#include <cmath>

namespace FaceRules
{
    namespace
    {
        // The segments fill x = 48..715 edge to edge, with a 3 px gap after each.
        constexpr float meterLeft = 48.0f;
        // 667 / 51 is about 13.08 px, so the last segment's pitch ends at 48 + 667 = 715.
        constexpr float segmentPitch = 667.0f / static_cast<float> (numSegments);
        constexpr float segmentGap = 3.0f;
        constexpr float meterMiddle = 160.0f;

        bool isCentreSegment (int index) noexcept { return index >= firstCentreSegment && index <= lastCentreSegment; }
    }

    //==============================================================================
    Verdict getVerdict (float cents) noexcept
    {
        // The limits themselves read in tune: -3.0 is not below -3.0.
        return cents < -inTuneLimit ? Verdict::flat
             : cents > inTuneLimit  ? Verdict::sharp
                                    : Verdict::inTune;
    }

    const char* getVerdictText (Verdict verdict) noexcept
    {
        switch (verdict)
        {
            case Verdict::flat: return "FLAT";
            case Verdict::sharp: return "SHARP";
            case Verdict::inTune: break;
        }

        return "IN TUNE";
    }

    float getShownCents (float cents) noexcept
    {
        // Below 0.05 either way the value would print as 0.0 or -0.0 to a tenth; returning zero
        // keeps the sign off.
        return std::abs (cents) < 0.05f ? 0.0f : cents;
    }

    //==============================================================================
    const CentsBand& getCentsBand (float centsMagnitude) noexcept
    {
        constexpr auto numBands = sizeof (centsBands) / sizeof (centsBands[0]);

        // The last band is never tested, so any larger magnitude, and a NaN, which fails every
        // comparison, falls through to it.
        for (size_t i = 0; i + 1 < numBands; ++i)
            if (centsMagnitude <= centsBands[i].upToCents)
                return centsBands[i];

        return centsBands[numBands - 1];
    }

    juce::Colour getCentsBandColour (float centsMagnitude) noexcept
    {
        return getCentsBand (centsMagnitude).getColour();
    }

    //==============================================================================
    juce::String getNoteName (int midiNote)
    {
        static const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

        // The remainder keeps the dividend's sign, so -1 % 12 is -1; adding 12 makes it 11, a B.
        auto pitchClass = midiNote % 12;
        if (pitchClass < 0)
            pitchClass += 12;

        // Subtracting the pitch class first makes the division exact, so -1 gives (-12) / 12 - 1 =
        // -2, "B-2", and 69 gives 60 / 12 - 1 = 4, "A4".
        const auto octave = (midiNote - pitchClass) / 12 - 1;

        return juce::String (noteNames[pitchClass]) + juce::String (octave);
    }

    //==============================================================================
    float getSegmentCents (int index) noexcept
    {
        // Index 0 gives -50, 25 gives 0 and 50 gives +50.
        return static_cast<float> (2 * index - (numSegments - 1));
    }

    int getActiveSegment (float cents) noexcept
    {
        const auto clampedCents = juce::jlimit (-50.0f, 50.0f, cents);
        // Maps -50..50 cents onto segments 0..50: +10 cents gives 60 * 0.5 = 30.
        return juce::roundToInt ((clampedCents + 50.0f) * 50.0f / 100.0f);
    }

    bool isSegmentLit (int index, int activeSegment, bool inTune) noexcept
    {
        return index == activeSegment || (isCentreSegment (index) && inTune);
    }

    juce::Rectangle<float> getSegmentBounds (int index) noexcept
    {
        // The centre three stand taller, so in tune reads at a glance.
        const auto height = isCentreSegment (index) ? 112.0f : 98.0f;
        const auto x = meterLeft + static_cast<float> (index) * segmentPitch;
        // Centred on y = 160, so a centre segment spans 104 to 216.
        return { x, meterMiddle - height / 2.0f, segmentPitch - segmentGap, height };
    }

    juce::Rectangle<int> getVerdictArea() noexcept
    {
        return { 296, 236, 168, 20 };
    }

    juce::Rectangle<int> getNoteArea() noexcept
    {
        return { 69, 24, 108, 48 };
    }

    juce::Rectangle<int> getCentsArea() noexcept
    {
        return { 530, 237, 178, 18 };
    }

    juce::Rectangle<int> getTuningArea() noexcept
    {
        // Wider than "CHROMATIC" needs, for the longest tuning, and centred under the title.
        return { 190, 49, 380, 15 };
    }

    juce::Rectangle<int> getReferenceControlArea() noexcept
    {
        return { 647, 24, 68, 52 };
    }

    juce::Rectangle<int> getReferenceKnobArea() noexcept
    {
        // The knob is what is left above the value box: 52 - 20 = 32 px tall.
        return getReferenceControlArea().withTrimmedBottom (getReferenceValueArea().getHeight());
    }

    juce::Rectangle<int> getReferenceValueArea() noexcept
    {
        // The framework's own height for a slider's text box.
        auto control = getReferenceControlArea();
        return control.removeFromBottom (20);
    }
}
