/*
 * Paints a rotary slider as a shaded disc, a smaller knob, a ring of LED bars lit in proportion to
 * the value, and up and down arrows on the knob. It also provides the slider that paints this way.
 * Every size follows from the ring diameter, with stroke widths scaled from a 140 px drawing and
 * held above fixed floors at small sizes. The slider sets its sweep to the same 270 degree angles
 * the painter falls back on. It installs its member look-and-feel in its constructor and detaches
 * it in its destructor.
 */
#include "controls/LedRingControl.h"

#include <cmath>

namespace TarvikControls
{
    namespace
    {
        // A sweep of 270 degrees clockwise from the lower left, through twelve o'clock.
        constexpr float standardStartAngle = 1.25f * juce::MathConstants<float>::pi;
        constexpr float standardEndAngle = 2.75f * juce::MathConstants<float>::pi;

        constexpr float smallestRingDiameter = 12.0f;
        // Multiplies the alpha of the LEDs, the ring outline, the knob outline and the arrows
        // while the slider is disabled.
        constexpr float disabledDimming = 0.45f;

        // The ring's proportions were drawn at a diameter of 140 px.
        constexpr float nominalDiameter = 140.0f;

        constexpr juce::uint32 discLightArgb = 0xff34312e;
        constexpr juce::uint32 discMiddleArgb = 0xff171615;
        constexpr juce::uint32 discDarkArgb = 0xff090909;
        constexpr juce::uint32 knobLightArgb = 0xff2c2b2a;
        constexpr juce::uint32 knobMiddleArgb = 0xff171717;
        constexpr juce::uint32 knobDarkArgb = 0xff070707;
        constexpr juce::uint32 knobOutlineArgb = 0xff4a4743;
        constexpr juce::uint32 arrowArgb = 0xffb9b5b0;

        // A layout diameter above 0 wins; otherwise the area's shorter side less an 8 px margin is
        // used. Either is capped at that side unless below 12. For example, a 100 by 60 area gives
        // 52; a layout diameter of 80 in that area gives 60; a 15 px square gives 7, which becomes
        // 12.
        float getRingDiameter (LedRingLayout layout, float width, float height) noexcept
        {
            const auto minSide = juce::jmin (width, height);
            const auto candidate = layout.ringDiameter > 0.0f ? layout.ringDiameter : minSide - 8.0f;

            // Below this the LEDs would merge, so a tiny area gets an overflowing ring instead.
            if (candidate < smallestRingDiameter)
                return smallestRingDiameter;

            return juce::jmin (candidate, minSide);
        }

        // The counts are odd, so the middle LED lands at the sweep's midpoint, which is twelve
        // o'clock for the standard angles.
        int getLedCount (float ringDiameter) noexcept
        {
            if (ringDiameter < 40.0f)
                return 25;

            return ringDiameter < 70.0f ? 41 : 61;
        }

        juce::ColourGradient makeDiagonalGradient (juce::Rectangle<float> area, juce::uint32 lightArgb,
                                                   double middleProportion, juce::uint32 middleArgb,
                                                   juce::uint32 darkArgb)
        {
            juce::ColourGradient gradient (juce::Colour (lightArgb), area.getTopLeft(),
                                           juce::Colour (darkArgb), area.getBottomRight(), false);
            gradient.addColour (middleProportion, juce::Colour (middleArgb));
            return gradient;
        }

        // Each arrow is a shaft from a gap off the centre out to its tip, plus two head strokes
        // back from the tip. These are open subpaths, meant only for stroking. With a knob radius
        // of 10: gap 1, tip 4.2 from the centre, head ends 3.112 from the centre and 1.088 to each
        // side.
        juce::Path makeDragArrows (juce::Point<float> centre, float knobRadius)
        {
            const auto gap = 0.1f * knobRadius;
            const auto length = 0.32f * knobRadius;
            const auto headSpread = 0.34f * length;
            const auto headReach = 0.66f * length;

            juce::Path arrows;

            for (const auto direction : { -1.0f, 1.0f })
            {
                const juce::Point<float> tip { centre.x, centre.y + direction * (gap + length) };
                const auto headY = centre.y + direction * (gap + headReach);

                arrows.startNewSubPath (centre.x, centre.y + direction * gap);
                arrows.lineTo (tip);
                arrows.startNewSubPath (tip);
                arrows.lineTo (centre.x - headSpread, headY);
                arrows.startNewSubPath (tip);
                arrows.lineTo (centre.x + headSpread, headY);
            }

            return arrows;
        }
    }

    //==============================================================================
    LedRingLookAndFeel::LedRingLookAndFeel (juce::Colour accent, LedRingLayout ringLayout)
        : accentColour (accent), layout (ringLayout)
    {
    }

    LedRingLookAndFeel::~LedRingLookAndFeel() = default;

    void LedRingLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPosProportional, float rotaryStartAngle,
                                               float rotaryEndAngle, juce::Slider& slider)
    {
        const auto areaX = static_cast<float> (x);
        const auto areaY = static_cast<float> (y);
        const auto areaWidth = static_cast<float> (width);
        const auto areaHeight = static_cast<float> (height);

        const auto diameter = getRingDiameter (layout, areaWidth, areaHeight);
        // The centre's height comes from the layout proportion, clamped to 0..1, so a ring fixed
        // to 0 or 1 overhangs the area's top or bottom edge.
        const juce::Point<float> centre { areaX + 0.5f * areaWidth,
                                          areaY + areaHeight * juce::jlimit (0.0f, 1.0f, layout.centreYProportion) };
        const auto ring = juce::Rectangle<float> (diameter, diameter).withCentre (centre);
        // A 70 px ring gives 0.5, halving every scaled width until its floor takes over.
        const auto scale = diameter / nominalDiameter;
        const auto knobRadius = 0.335f * diameter;

        // The disc and the knob body stay as they are, so a disabled knob still reads as a knob.
        const auto dim = slider.isEnabled() ? 1.0f : disabledDimming;

        g.setGradientFill (makeDiagonalGradient (ring, discLightArgb, 0.48, discMiddleArgb, discDarkArgb));
        g.fillEllipse (ring);

        g.setColour (accentColour.withAlpha (0.3f * dim));
        // Inset by at least half a pixel, so the thin outline stays inside the disc's edge.
        g.drawEllipse (ring.reduced (juce::jmax (scale, 0.5f)), juce::jmax (1.25f * scale, 0.65f));

        const auto knob = juce::Rectangle<float> (2.0f * knobRadius, 2.0f * knobRadius).withCentre (centre);
        g.setGradientFill (makeDiagonalGradient (knob, knobLightArgb, 0.42, knobMiddleArgb, knobDarkArgb));
        g.fillEllipse (knob);
        g.setColour (juce::Colour (knobOutlineArgb).withMultipliedAlpha (dim));
        g.drawEllipse (knob, juce::jmax (scale, 0.55f));

        // Non-finite angles fall back to the standard sweep.
        const auto startAngle = std::isfinite (rotaryStartAngle) ? rotaryStartAngle : standardStartAngle;
        const auto endAngle = std::isfinite (rotaryEndAngle) ? rotaryEndAngle : standardEndAngle;
        const auto span = endAngle - startAngle;

        const auto ledCount = getLedCount (diameter);
        const auto ledWidth = juce::jmax (0.03f * diameter, 0.85f);
        // Fills the band between the knob's edge (0.335 of the diameter) and 0.47 of it, less a
        // small gap. At 140 px the length is 65.8 − 46.9 − 3 = 15.9 and the distance is 55.85, so
        // each bar spans radii 47.9 to 63.8 inside the 70 px ring.
        const auto ledLength = juce::jmax (0.47f * diameter - knobRadius - juce::jmax (3.0f * scale, 1.0f), 2.2f);
        const auto ledDistance = knobRadius + 0.5f * ledLength + 1.0f;

        juce::Path led;
        // Built centred on the origin, so each placement rotates the bar about its own middle
        // before moving it out.
        led.addRoundedRectangle (-0.5f * ledWidth, -0.5f * ledLength, ledWidth, ledLength, 0.34f * ledWidth);

        const auto position = juce::jlimit (0.0f, 1.0f, sliderPosProportional);
        // For 61 LEDs at position 0.25, 15.25 rounds to 15, lighting the first 15 from the start
        // angle. Position 0 lights none and position 1 lights all.
        const auto litCount = juce::jlimit (0, ledCount, juce::roundToInt (static_cast<float> (ledCount) * position));

        const juce::PathStrokeType wideGlow (juce::jmax (7.0f * scale, 1.5f));
        const juce::PathStrokeType narrowGlow (juce::jmax (3.5f * scale, 1.0f));

        for (int i = 0; i < ledCount; ++i)
        {
            // Dividing by ledCount − 1 puts the first LED exactly at the start angle and the last
            // exactly at the end. The count is at least 25, so the divisor is never zero.
            const auto angle = startAngle + (static_cast<float> (i) / static_cast<float> (ledCount - 1)) * span;
            // Angle 0 points to twelve o'clock and grows clockwise in screen coordinates, hence
            // sin for x and minus cos for y.
            const auto placement = juce::AffineTransform::rotation (angle)
                                       .translated (centre.x + ledDistance * std::sin (angle),
                                                    centre.y - ledDistance * std::cos (angle));

            // A lit LED gets two translucent strokes, wide then narrow, under its full-alpha fill,
            // giving a glow. An unlit one is only filled faintly.
            if (i < litCount)
            {
                g.setColour (accentColour.withAlpha (0.1f * dim));
                g.strokePath (led, wideGlow, placement);
                g.setColour (accentColour.withAlpha (0.22f * dim));
                g.strokePath (led, narrowGlow, placement);
                g.setColour (accentColour.withAlpha (dim));
            }
            else
            {
                g.setColour (accentColour.withAlpha (0.28f * dim));
            }

            g.fillPath (led, placement);
        }

        g.setColour (juce::Colour (arrowArgb).withAlpha (0.78f * dim));
        g.strokePath (makeDragArrows (centre, knobRadius),
                      juce::PathStrokeType (juce::jmax (0.08f * knobRadius, 0.55f),
                                            juce::PathStrokeType::curved,
                                            juce::PathStrokeType::rounded));
    }

    //==============================================================================
    TarvikLedRingControl::TarvikLedRingControl (juce::Colour accentColour, LedRingLayout layout)
        : juce::Slider (juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow), ledRingLookAndFeel (accentColour, layout)
    {
        getProperties().set ("tarvikLedRing", true);
        // The same angles the painter falls back on. Stopping at the end keeps a drag from
        // wrapping from maximum to minimum.
        setRotaryParameters (standardStartAngle, standardEndAngle, true);
        // A 180 px drag covers the whole range.
        setMouseDragSensitivity (180);
        setVelocityBasedMode (false);
        setScrollWheelEnabled (true);
        setTextBoxIsEditable (true);
        setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffe8e0d8));
        setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        setLookAndFeel (&ledRingLookAndFeel);
    }

    TarvikLedRingControl::~TarvikLedRingControl()
    {
        // The slider and its text box must let go before the member look-and-feel is destroyed.
        setLookAndFeel (nullptr);
    }
}
