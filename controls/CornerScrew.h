#pragma once

#include <juce_graphics/juce_graphics.h>

namespace TarvikBranding
{
    /** Paints a screw head of radius 4 px centred on the given point, lit from the upper left,
        with a horizontal slot in the slot colour at a fixed alpha of 0.58. The context's fill is
        left set to that slot colour.
    */
    void drawCornerScrew (juce::Graphics& g, juce::Point<float> centre, juce::Colour slotColour);
}
