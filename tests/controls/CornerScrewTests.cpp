#include "controls/CornerScrew.h"
#include "helpers/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Operation = OstrelTestHelpers::RecordingGraphicsContext::Operation;

namespace
{
    // Whole, half and quarter pixels, so any snapping to the pixel grid shows.
    const juce::Point<float> centres[] = { { 10.0f, 10.0f }, { 12.25f, 7.5f }, { 750.5f, 300.75f }, { 0.0f, 0.0f } };

    std::string describe (juce::Point<float> centre)
    {
        return "screw at " + centre.toString().toStdString();
    }

    std::vector<Operation> paintScrew (juce::Point<float> centre, juce::Colour slotColour,
                                       juce::FillType* fillLeftBehind = nullptr)
    {
        OstrelTestHelpers::RecordingGraphicsContext context;
        juce::Graphics g (context);
        TarvikBranding::drawCornerScrew (g, centre, slotColour);

        if (fillLeftBehind != nullptr)
            *fillLeftBehind = context.getCurrentFill();

        return context.getOperations();
    }

    //==============================================================================
    // A screw magnified enough to look at: 24 image pixels to a screw pixel, on black.
    constexpr float magnification = 24.0f;
    constexpr int imageSize = 10 * static_cast<int> (magnification);
    const juce::Point<float> magnifiedCentre { 5.0f, 5.0f };

    juce::Image renderScrew (juce::Colour slotColour)
    {
        juce::Image image (juce::Image::RGB, imageSize, imageSize, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.addTransform (juce::AffineTransform::scale (magnification));
        TarvikBranding::drawCornerScrew (g, magnifiedCentre, slotColour);
        return image;
    }

    /** A point given in screw pixels from the centre, in the magnified image. */
    juce::Colour pixelAt (const juce::Image& image, float dx, float dy)
    {
        const auto point = magnifiedCentre.translated (dx, dy) * magnification;
        return image.getPixelAt (juce::roundToInt (point.x), juce::roundToInt (point.y));
    }

    /** The mean brightness of the head's pixels on one side of the diagonal through its centre,
        away from the slot.
    */
    float getMeanBrightness (const juce::Image& image, bool upperLeft)
    {
        auto total = 0.0f;
        auto count = 0;

        for (auto dy = -3.5f; dy <= 3.5f; dy += 0.25f)
            for (auto dx = -3.5f; dx <= 3.5f; dx += 0.25f)
                if (dx * dx + dy * dy < 12.0f && std::abs (dy) > 1.0f && ((dx + dy < 0.0f) == upperLeft))
                {
                    total += pixelAt (image, dx, dy).getBrightness();
                    ++count;
                }

        return total / static_cast<float> (count);
    }

    bool isSlotColoured (juce::Colour pixel)
    {
        // The test's slot colour is pure blue, which the grey head never shows.
        return pixel.getBlue() > pixel.getRed() + 40 && pixel.getBlue() > pixel.getGreen() + 40;
    }
}

//==============================================================================
TEST (CornerScrew, IsARoundHeadOfRadiusFourCentredOnThePoint)
{
    for (const auto centre : centres)
    {
        const auto label = describe (centre);
        const auto operations = paintScrew (centre, juce::Colour (0xffb87333));
        ASSERT_EQ (operations.size(), 2u) << label;

        const auto& head = operations[0];
        EXPECT_LT (head.getDeviceBounds().getCentre().getDistanceFrom (centre), 1.0e-4f) << label;

        // A disc, not a square: the corners of the 8 x 8 square stay clear.
        const auto covers = [&] (float dx, float dy)
        { return head.getDevicePath().contains (centre.translated (dx, dy), 0.001f); };
        EXPECT_TRUE (covers (3.9f, 0.0f)) << label;
        EXPECT_TRUE (covers (-3.9f, 0.0f)) << label;
        EXPECT_TRUE (covers (0.0f, -3.9f)) << label;
        EXPECT_TRUE (covers (0.0f, 3.9f)) << label;
        EXPECT_FALSE (covers (4.1f, 0.0f)) << label;
        EXPECT_FALSE (covers (0.0f, -4.1f)) << label;
        EXPECT_TRUE (covers (2.75f, 2.75f)) << label;
        EXPECT_FALSE (covers (2.9f, 2.9f)) << label;
        EXPECT_FALSE (covers (-2.9f, -2.9f)) << label;

        // The slot sits across the middle of the head.
        EXPECT_LT (operations[1].getDeviceBounds().getCentre().getDistanceFrom (centre), 1.0e-4f) << label;
    }
}

TEST (CornerScrew, IsLitFromTheUpperLeft)
{
    const auto image = renderScrew (juce::Colours::blue);
    const auto upperLeft = getMeanBrightness (image, true);
    const auto lowerRight = getMeanBrightness (image, false);

    EXPECT_GT (upperLeft, lowerRight + 0.1f) << "upper left " << upperLeft << ", lower right " << lowerRight;

    // Both the left and the top are lit, not just one diagonal half.
    EXPECT_GT (pixelAt (image, -2.5f, -1.5f).getBrightness(), pixelAt (image, 2.5f, -1.5f).getBrightness()) << "left over right";
    EXPECT_GT (pixelAt (image, -1.5f, -2.5f).getBrightness(), pixelAt (image, -1.5f, 2.5f).getBrightness()) << "top over bottom";
}

TEST (CornerScrew, CutsAHorizontalSlotAcrossTheMiddle)
{
    const auto image = renderScrew (juce::Colours::blue);

    // Along the horizontal through the centre the slot shows for two pixels either way; along
    // the vertical only in its thickness.
    for (const auto offset : { -1.75f, -1.0f, 0.0f, 1.0f, 1.75f })
    {
        EXPECT_TRUE (isSlotColoured (pixelAt (image, offset, 0.0f))) << "horizontal, " << offset;

        if (std::abs (offset) > 0.5f)
        {
            EXPECT_FALSE (isSlotColoured (pixelAt (image, 0.0f, offset))) << "vertical, " << offset;
        }
    }

    EXPECT_FALSE (isSlotColoured (pixelAt (image, 2.5f, 0.0f))) << "the slot stops short of the rim";
    EXPECT_FALSE (isSlotColoured (pixelAt (image, -2.5f, 0.0f))) << "the slot stops short of the rim";
}

TEST (CornerScrew, CutsTheSlotInItsColourAtAFixedAlpha)
{
    const juce::uint32 slotColours[] = { 0xffb87333, 0x80b87333, 0x0033aa66 };

    for (const auto centre : centres)
    {
        for (const auto argb : slotColours)
        {
            const auto slotColour = juce::Colour (argb);
            const auto label = describe (centre) + ", slot colour " + slotColour.toDisplayString (true).toStdString();

            juce::FillType fillLeftBehind;
            const auto operations = paintScrew (centre, slotColour, &fillLeftBehind);
            ASSERT_EQ (operations.size(), 2u) << label;

            const auto& slot = operations[1];
            ASSERT_TRUE (slot.isColour()) << label;
            EXPECT_EQ (slot.fill.colour.toDisplayString (false), slotColour.toDisplayString (false)) << label;
            EXPECT_NEAR (slot.fill.colour.getFloatAlpha(), 0.58f, 0.6f / 255.0f) << label;

            // No state is saved or restored, so the slot's fill is what the caller is left with.
            EXPECT_TRUE (fillLeftBehind == slot.fill) << label;
        }
    }

    // Whatever alpha the panel passes in, the slot looks the same.
    EXPECT_EQ (pixelAt (renderScrew (juce::Colour (0xffb87333)), 0.0f, 0.0f),
               pixelAt (renderScrew (juce::Colour (0x20b87333)), 0.0f, 0.0f));
}
