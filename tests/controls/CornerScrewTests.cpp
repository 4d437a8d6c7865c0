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

    void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, const std::string& label)
    {
        EXPECT_NEAR (actual.getX(), expected.getX(), 1.0e-4f) << label;
        EXPECT_NEAR (actual.getY(), expected.getY(), 1.0e-4f) << label;
        EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1.0e-4f) << label;
        EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1.0e-4f) << label;
    }
}

//==============================================================================
TEST (CornerScrew, PaintsAHeadLitFromTheUpperLeft)
{
    for (const auto centre : centres)
    {
        const auto label = describe (centre);
        const auto operations = paintScrew (centre, juce::Colour (0xffb87333));
        ASSERT_EQ (operations.size(), 2u) << label;

        const auto& head = operations[0];
        expectRect (head.getDeviceBounds(), { centre.x - 4.0f, centre.y - 4.0f, 8.0f, 8.0f }, label + ", head");

        // A disc, not a square: the corners of the 8 x 8 square stay clear.
        const auto covers = [&] (float dx, float dy) { return head.getDevicePath().contains (centre.translated (dx, dy), 0.001f); };
        EXPECT_TRUE (covers (3.9f, 0.0f)) << label;
        EXPECT_TRUE (covers (0.0f, -3.9f)) << label;
        EXPECT_TRUE (covers (2.75f, 2.75f)) << label;
        EXPECT_FALSE (covers (2.9f, 2.9f)) << label;
        EXPECT_FALSE (covers (-2.9f, -2.9f)) << label;

        ASSERT_TRUE (head.isGradient()) << label;
        const auto& gradient = *head.fill.gradient;
        EXPECT_FALSE (gradient.isRadial) << label;
        EXPECT_NEAR (gradient.point1.getDistanceFrom (centre.translated (-3.0f, -3.0f)), 0.0f, 1.0e-4f) << label;
        EXPECT_NEAR (gradient.point2.getDistanceFrom (centre.translated (3.0f, 3.0f)), 0.0f, 1.0e-4f) << label;
        ASSERT_EQ (gradient.getNumColours(), 2) << label;
        EXPECT_EQ (gradient.getColour (0), juce::Colour (0xff77736d)) << label;
        EXPECT_EQ (gradient.getColour (1), juce::Colour (0xff1a1918)) << label;
    }
}

TEST (CornerScrew, CutsAHorizontalSlotAtAFixedAlpha)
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
            expectRect (slot.getDeviceBounds(), { centre.x - 2.0f, centre.y - 0.45f, 4.0f, 0.9f }, label + ", slot");

            ASSERT_TRUE (slot.isColour()) << label;
            EXPECT_EQ (slot.fill.colour.toDisplayString (false), slotColour.toDisplayString (false)) << label;
            EXPECT_NEAR (slot.fill.colour.getFloatAlpha(), 0.58f, 0.6f / 255.0f) << label;

            // No state is saved or restored, so the slot's fill is what the caller is left with.
            EXPECT_TRUE (fillLeftBehind == slot.fill) << label;
        }
    }
}
