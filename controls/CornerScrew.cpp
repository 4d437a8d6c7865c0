/*
 * Paints a small screw head: a disc shaded along its diagonal from a light tone at the upper left
 * to a dark tone at the lower right, then a short horizontal slot across its centre. One free
 * function, keeping no state between calls.
 */
#include "controls/CornerScrew.h"

namespace TarvikBranding
{
    namespace
    {
        constexpr juce::uint32 headLightArgb = 0xff77736d;
        constexpr juce::uint32 headDarkArgb = 0xff1a1918;
        constexpr float headRadius = 4.0f;
        constexpr float shadingReach = 3.0f;
        constexpr float slotHalfLength = 2.0f;
        constexpr float slotThickness = 0.9f;
        constexpr float slotAlpha = 0.58f;
    }

    void drawCornerScrew (juce::Graphics& g, juce::Point<float> centre, juce::Colour slotColour)
    {
        // The gradient's ends sit 3 px from the centre on each axis, inside the 4 px radius, so
        // the rim beyond them takes the end colours flat.
        g.setGradientFill (juce::ColourGradient (juce::Colour (headLightArgb), centre.translated (-shadingReach, -shadingReach),
                                                 juce::Colour (headDarkArgb), centre.translated (shadingReach, shadingReach),
                                                 false));
        g.fillEllipse (centre.x - headRadius, centre.y - headRadius, 2.0f * headRadius, 2.0f * headRadius);

        // Fixed alpha, so the slot reads the same whatever colour a panel passes in.
        g.setColour (slotColour.withAlpha (slotAlpha));
        g.drawLine (centre.x - slotHalfLength, centre.y, centre.x + slotHalfLength, centre.y, slotThickness);
    }
}
