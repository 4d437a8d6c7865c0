#pragma once

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    What the face shows for a reading, as plain functions: the verdict, the colour bands, the
    note names and the meter's geometry. The processor, the editor and the tools all read them
    from here, so a face rule has one home.
*/
namespace FaceRules
{
    //==============================================================================
    /** Within this many cents either way, limit included, reads IN TUNE. */
    constexpr float inTuneLimit = 3.0f;

    enum class Verdict
    {
        flat,
        inTune,
        sharp
    };

    Verdict getVerdict (float cents) noexcept;
    const char* getVerdictText (Verdict verdict) noexcept;

    /** The cents as the face prints them, to a tenth: tiny deviations read as a plain 0.0. */
    float getShownCents (float cents) noexcept;

    //==============================================================================
    /** A colour grading deviations up to and including its limit, above the band before it. */
    struct CentsBand
    {
        float upToCents;
        juce::uint32 argb;
        const char* name;

        juce::Colour getColour() const noexcept { return juce::Colour (argb); }
    };

    /** Narrowest first. The last band takes every larger deviation, an instrument's string
        many semitones away included; its limit is only what the face-rules tool prints.
    */
    constexpr CentsBand centsBands[] = {
        { 4.0f, 0xff54df6a, "green" },
        { 18.0f, 0xffb5dc3c, "yellow-green" },
        { 32.0f, 0xffefb43a, "amber" },
        { 42.0f, 0xffef792f, "orange" },
        { 100.0f, 0xffe54236, "red" },
    };

    const CentsBand& getCentsBand (float centsMagnitude) noexcept;
    juce::Colour getCentsBandColour (float centsMagnitude) noexcept;

    //==============================================================================
    /** Sharps only, with the octave: "A4", "C#3", "C-1"; MIDI note 69 is A4. */
    juce::String getNoteName (int midiNote);

    //==============================================================================
    constexpr int editorWidth = 760;
    constexpr int editorHeight = 312;

    /** The meter: one segment for every 2 cents from -50 to +50, left to right. */
    constexpr int numSegments = 51;
    constexpr int firstCentreSegment = 24;
    constexpr int lastCentreSegment = 26;

    /** The cents a segment stands for: -50 for the first, 0 for the middle one. */
    float getSegmentCents (int index) noexcept;

    /** The segment that shows a deviation; beyond the ends, the end segment. */
    int getActiveSegment (float cents) noexcept;

    /** The segment that shows the reading is lit, and the centre three too when it is in tune. */
    bool isSegmentLit (int index, int activeSegment, bool inTune) noexcept;

    /** Where a segment is drawn, in editor coordinates. */
    juce::Rectangle<float> getSegmentBounds (int index) noexcept;

    /** Where the verdict is written, under the middle of the meter. */
    juce::Rectangle<int> getVerdictArea() noexcept;

    /** Where the note is written, top left. */
    juce::Rectangle<int> getNoteArea() noexcept;

    /** Where the cents are written, under the sharp end of the meter. */
    juce::Rectangle<int> getCentsArea() noexcept;

    /** Where the tuning is named, under the title: the control that opens the tuning menu. */
    juce::Rectangle<int> getTuningArea() noexcept;

    /** Where the reference A control sits, top right: its knob over a box that writes its value. */
    juce::Rectangle<int> getReferenceControlArea() noexcept;

    /** The control's knob, which a drag up or down turns. */
    juce::Rectangle<int> getReferenceKnobArea() noexcept;

    /** The control's value box, under the knob. */
    juce::Rectangle<int> getReferenceValueArea() noexcept;
}
