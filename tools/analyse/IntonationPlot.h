#pragma once

#include "tools/analyse/ReportFormats.h"

#include <juce_graphics/juce_graphics.h>

//==============================================================================
/**
    The take as a picture: time across, cents from -50 (bottom) to +50 (top) up, a dot per frame
    in the face's cents colours, the in-tune band shaded, each event's median as a line and the
    note names along the top where events start.

    The width follows the take's length at a fixed scale between a smallest and a largest width;
    a longer take is squeezed into the largest width as an overview.
*/
namespace IntonationPlot
{
    constexpr int imageHeight = 480;
    constexpr int minimumWidth = 800;
    constexpr int maximumWidth = 4000;
    constexpr double pixelsPerSecond = 60.0;

    /** The image width for a take of the given length. */
    int getImageWidth (double seconds) noexcept;

    /** Where the take is drawn in an image of the given width: the left edge is the take's start,
        the right edge its end, the top +50 cents and the bottom -50 cents.
    */
    juce::Rectangle<int> getPlotArea (int imageWidth) noexcept;

    juce::Image render (const TakeReport& report);

    /** Writes the image as a PNG to a new file or over a regular file (atomically), never over
        anything else; returns an error message or an empty string.
    */
    juce::String writePng (const juce::Image& image, const juce::String& path);
}
