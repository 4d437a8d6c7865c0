#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TarvikControls
{
    //==============================================================================
    /** Where the LED ring sits inside a rotary slider's area, and how large it is. */
    struct LedRingLayout
    {
        /** Diameter of the outer ring in pixels; 0 or less fits the ring to the area. */
        float ringDiameter = 0.0f;

        /** Height of the ring centre as a proportion (0..1) of the area's height, from its top. */
        float centreYProportion = 0.5f;
    };

    //==============================================================================
    /**
        Paints a rotary slider as a dark knob inside a ring of LED bars that light up clockwise
        with the value, in an accent colour. Every other widget keeps LookAndFeel_V4's look.
    */
    class LedRingLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        /** Creates a look-and-feel that paints with this accent colour and ring layout. */
        LedRingLookAndFeel (juce::Colour accentColour, LedRingLayout layout);
        ~LedRingLookAndFeel() override;

        //==============================================================================
        void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                               float sliderPosProportional, float rotaryStartAngle,
                               float rotaryEndAngle, juce::Slider&) override;

    private:
        //==============================================================================
        const juce::Colour accentColour;
        const LedRingLayout layout;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedRingLookAndFeel)
    };

    //==============================================================================
    /**
        A rotary knob dragged up and down, shown by an LED ring. It installs its own
        LedRingLookAndFeel and removes it again before destroying it, so an owner only has to
        size it and attach it to a value.
    */
    class TarvikLedRingControl final : public juce::Slider
    {
    public:
        /** Creates the knob with its LEDs in the accent colour, laid out as given. */
        TarvikLedRingControl (juce::Colour accentColour, LedRingLayout layout);
        ~TarvikLedRingControl() override;

    private:
        //==============================================================================
        LedRingLookAndFeel ledRingLookAndFeel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvikLedRingControl)
    };
}
