#include "controls/LedRingControl.h"
#include "helpers/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using OstrelTestHelpers::RecordingGraphicsContext;
using Operation = RecordingGraphicsContext::Operation;
using TarvikControls::LedRingLayout;

namespace
{
    constexpr auto pi = juce::MathConstants<float>::pi;
    constexpr auto standardStart = 1.25f * pi;
    constexpr auto standardEnd = 2.75f * pi;
    constexpr juce::uint32 accentArgb = 0xffb87333;

    //==============================================================================
    /** One call of drawRotarySlider, by default a 32 px ring in the middle of a 200 px square. */
    struct RingRequest
    {
        LedRingLayout layout { 32.0f, 0.5f };
        juce::Rectangle<int> area { 0, 0, 200, 200 };
        float position = 0.5f;
        bool enabled = true;
        juce::uint32 accent = accentArgb;
        float startAngle = standardStart;
        float endAngle = standardEnd;
    };

    /** What the ring painted, split into its parts in painting order. */
    struct RingDrawing
    {
        // The parts point into the operations, so a drawing can be moved but not copied.
        RingDrawing() = default;
        RingDrawing (RingDrawing&&) = default;
        RingDrawing (const RingDrawing&) = delete;

        std::vector<Operation> operations;
        const Operation* disc = nullptr;
        const Operation* rim = nullptr;
        const Operation* knob = nullptr;
        const Operation* knobOutline = nullptr;
        const Operation* arrows = nullptr;

        // Per LED: its glow strokes then its body when lit, its body alone when unlit.
        std::vector<std::vector<const Operation*>> leds;

        std::vector<size_t> getLedOperationCounts() const
        {
            std::vector<size_t> counts;

            for (const auto& led : leds)
                counts.push_back (led.size());

            return counts;
        }
    };

    juce::Point<float> getCentre (const Operation& operation)
    {
        return operation.getDeviceBounds().getCentre();
    }

    /** Groups the LEDs by where they sit: an LED's glows and body share its centre, while
        neighbouring LEDs are at least a pixel apart.
    */
    void splitIntoParts (RingDrawing& drawing)
    {
        const auto& operations = drawing.operations;

        if (operations.size() < 5)
            return;

        drawing.disc = &operations[0];
        drawing.rim = &operations[1];
        drawing.knob = &operations[2];
        drawing.knobOutline = &operations[3];
        drawing.arrows = &operations.back();

        for (size_t i = 4; i + 1 < operations.size(); ++i)
        {
            const auto centre = getCentre (operations[i]);

            if (drawing.leds.empty() || getCentre (*drawing.leds.back().back()).getDistanceFrom (centre) > 0.01f)
                drawing.leds.emplace_back();

            drawing.leds.back().push_back (&operations[i]);
        }
    }

    RingDrawing paintRing (const RingRequest& request)
    {
        TarvikControls::LedRingLookAndFeel lookAndFeel (juce::Colour (request.accent), request.layout);
        juce::Slider slider;
        slider.setEnabled (request.enabled);

        RecordingGraphicsContext context;
        juce::Graphics g (context);
        lookAndFeel.drawRotarySlider (g, request.area.getX(), request.area.getY(),
                                      request.area.getWidth(), request.area.getHeight(),
                                      request.position, request.startAngle, request.endAngle, slider);

        RingDrawing drawing;
        drawing.operations = context.getOperations();
        splitIntoParts (drawing);
        return drawing;
    }

    std::vector<size_t> litThenUnlit (size_t ledCount, size_t litCount)
    {
        std::vector<size_t> counts (ledCount, 1);
        std::fill (counts.begin(), counts.begin() + static_cast<std::ptrdiff_t> (std::min (litCount, ledCount)), 3);
        return counts;
    }

    juce::Point<float> pointAt (juce::Point<float> centre, float angle, float distance)
    {
        return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
    }

    /** The shape's bounds seen from an LED's own frame: centred on it, long side upright. */
    juce::Rectangle<float> getBoundsAround (const Operation& operation, juce::Point<float> ledCentre, float angle)
    {
        const auto toLed = juce::AffineTransform::translation (-ledCentre).rotated (-angle);
        return RecordingGraphicsContext::getDrawnBounds (operation.path, operation.getDeviceTransform().followedBy (toLed));
    }

    bool covers (const Operation& operation, juce::Point<float> point)
    {
        return operation.getDevicePath().contains (point, 0.001f);
    }

    void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, float tolerance, const std::string& label)
    {
        EXPECT_NEAR (actual.getX(), expected.getX(), tolerance) << label;
        EXPECT_NEAR (actual.getY(), expected.getY(), tolerance) << label;
        EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance) << label;
        EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance) << label;
    }

    /** Probes a stroked circle along the horizontal, where the path's curves are exact. */
    void expectCircleOutline (const Operation& operation, juce::Point<float> centre, float radius, float thickness,
                              const std::string& label)
    {
        const auto inner = radius - 0.5f * thickness;
        const auto outer = radius + 0.5f * thickness;
        const auto probe = [&] (float distance) { return covers (operation, centre.translated (distance, 0.0f)); };

        EXPECT_FALSE (probe (0.0f)) << label << ": centre";
        EXPECT_FALSE (probe (inner - 0.02f)) << label << ": inside the inner edge";
        EXPECT_TRUE (probe (inner + 0.02f)) << label << ": just outside the inner edge";
        EXPECT_TRUE (probe (outer - 0.02f)) << label << ": just inside the outer edge";
        EXPECT_FALSE (probe (outer + 0.02f)) << label << ": outside the outer edge";
    }

    void expectColour (const Operation& operation, juce::uint32 argb, float alpha, const std::string& label)
    {
        ASSERT_TRUE (operation.isColour()) << label;
        const auto colour = operation.fill.colour;
        EXPECT_EQ (colour.toDisplayString (false), juce::Colour (argb).toDisplayString (false)) << label;
        EXPECT_NEAR (colour.getFloatAlpha(), alpha, 0.6f / 255.0f) << label;
    }

    void expectDiagonalGradient (const Operation& operation, juce::Rectangle<float> area,
                                 const std::vector<std::pair<double, juce::uint32>>& stops, const std::string& label)
    {
        ASSERT_TRUE (operation.isGradient()) << label;
        const auto& gradient = *operation.fill.gradient;

        EXPECT_FALSE (gradient.isRadial) << label;
        EXPECT_NEAR (gradient.point1.x, area.getX(), 1.0e-4f) << label;
        EXPECT_NEAR (gradient.point1.y, area.getY(), 1.0e-4f) << label;
        EXPECT_NEAR (gradient.point2.x, area.getRight(), 1.0e-4f) << label;
        EXPECT_NEAR (gradient.point2.y, area.getBottom(), 1.0e-4f) << label;
        ASSERT_EQ (gradient.getNumColours(), static_cast<int> (stops.size())) << label;

        for (int i = 0; i < gradient.getNumColours(); ++i)
        {
            const auto& [proportion, argb] = stops[static_cast<size_t> (i)];
            EXPECT_NEAR (gradient.getColourPosition (i), proportion, 1.0e-6) << label << ", stop " << i;
            EXPECT_EQ (gradient.getColour (i), juce::Colour (argb)) << label << ", stop " << i;
        }
    }

    juce::Label* findTextBox (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    }
}

//==============================================================================
TEST (LedRingLookAndFeel, LightsLedsClockwiseFromTheStartInProportionToThePosition)
{
    struct Case { float diameter; float position; size_t ledCount; size_t lit; };
    const Case cases[] = {
        { 32.0f, 0.0f, 25, 0 },
        { 32.0f, 0.5f, 25, 12 }, // 12.5 goes to the even neighbour
        { 32.0f, 0.52f, 25, 13 },
        { 32.0f, 1.0f, 25, 25 },
        { 32.0f, -0.25f, 25, 0 },
        { 32.0f, 1.25f, 25, 25 },
        { 50.0f, 0.5f, 41, 20 },
        { 140.0f, 0.5f, 61, 30 },
        { 140.0f, 1.0f, 61, 61 },
    };

    for (const auto& c : cases)
    {
        RingRequest request;
        request.layout.ringDiameter = c.diameter;
        request.position = c.position;
        const auto drawing = paintRing (request);

        // A lit LED paints two glow strokes and its body; an unlit one only its body.
        EXPECT_EQ (drawing.getLedOperationCounts(), litThenUnlit (c.ledCount, c.lit))
            << c.diameter << " px ring at position " << c.position;
    }
}

TEST (LedRingLookAndFeel, ChoosesTheLedCountFromTheRingDiameter)
{
    struct Case { float diameter; size_t ledCount; };
    const Case cases[] = { { 12.0f, 25 }, { 39.9f, 25 }, { 40.0f, 41 }, { 69.9f, 41 }, { 70.0f, 61 }, { 140.0f, 61 } };

    for (const auto& c : cases)
    {
        RingRequest request;
        request.layout.ringDiameter = c.diameter;
        request.position = 0.0f;
        const auto drawing = paintRing (request);

        ASSERT_NE (drawing.disc, nullptr) << c.diameter << " px";
        EXPECT_NEAR (drawing.disc->getDeviceBounds().getWidth(), c.diameter, 1.0e-4f) << c.diameter << " px";
        EXPECT_EQ (drawing.leds.size(), c.ledCount) << c.diameter << " px";
    }
}

TEST (LedRingLookAndFeel, SizesAndPlacesTheRingInTheRotaryArea)
{
    struct Case { const char* name; LedRingLayout layout; juce::Rectangle<int> area; float diameter; juce::Point<float> centre; };
    const Case cases[] = {
        { "fitted to 100 x 60", { 0.0f, 0.5f }, { 0, 0, 100, 60 }, 52.0f, { 50.0f, 30.0f } },
        { "negative diameter fitted to 100 x 60", { -5.0f, 0.5f }, { 0, 0, 100, 60 }, 52.0f, { 50.0f, 30.0f } },
        { "fitted to 10 x 10, overflowing", { 0.0f, 0.5f }, { 0, 0, 10, 10 }, 12.0f, { 5.0f, 5.0f } },
        { "32 px cut to 20 x 20", { 32.0f, 0.5f }, { 0, 0, 20, 20 }, 20.0f, { 10.0f, 10.0f } },
        { "8 px raised to 12", { 8.0f, 0.5f }, { 0, 0, 100, 100 }, 12.0f, { 50.0f, 50.0f } },
        { "32 px as asked", { 32.0f, 0.5f }, { 0, 0, 100, 60 }, 32.0f, { 50.0f, 30.0f } },
        { "centre at the top", { 32.0f, 0.0f }, { 10, 20, 100, 60 }, 32.0f, { 60.0f, 20.0f } },
        { "centre a quarter down", { 32.0f, 0.25f }, { 10, 20, 100, 60 }, 32.0f, { 60.0f, 35.0f } },
        { "centre at the bottom", { 32.0f, 1.0f }, { 10, 20, 100, 60 }, 32.0f, { 60.0f, 80.0f } },
        { "centre above the area clamped", { 32.0f, -0.5f }, { 10, 20, 100, 60 }, 32.0f, { 60.0f, 20.0f } },
        { "centre below the area clamped", { 32.0f, 2.0f }, { 10, 20, 100, 60 }, 32.0f, { 60.0f, 80.0f } },
    };

    for (const auto& c : cases)
    {
        RingRequest request;
        request.layout = c.layout;
        request.area = c.area;
        const auto drawing = paintRing (request);
        ASSERT_NE (drawing.arrows, nullptr) << c.name;

        expectRect (drawing.disc->getDeviceBounds(),
                    juce::Rectangle<float> (c.diameter, c.diameter).withCentre (c.centre), 1.0e-4f, c.name);
        EXPECT_LT (getCentre (*drawing.knob).getDistanceFrom (c.centre), 1.0e-4f) << c.name;
        EXPECT_LT (getCentre (*drawing.arrows).getDistanceFrom (c.centre), 1.0e-3f) << c.name;
    }
}

TEST (LedRingLookAndFeel, DrawsEachPartAtItsScaledSize)
{
    struct Case
    {
        float diameter;
        float rimInset, rimThickness, knobRadius, knobOutline;
        float ledWidth, ledLength, ledCornerRadius, wideGlow, narrowGlow;
        float arrowGap, arrowLength, arrowThickness;
    };

    const Case cases[] = {
        { 32.0f, 0.5f, 0.65f, 10.72f, 0.55f, 0.96f, 3.32f, 0.3264f, 1.6f, 1.0f, 1.072f, 3.4304f, 0.8576f },
        { 140.0f, 1.0f, 1.25f, 46.9f, 1.0f, 4.2f, 15.9f, 1.428f, 7.0f, 3.5f, 4.69f, 15.008f, 3.752f },
    };

    const juce::Point<float> centre { 100.0f, 100.0f };

    for (const auto& c : cases)
    {
        const auto name = std::to_string (static_cast<int> (c.diameter)) + " px ring";
        RingRequest request;
        request.layout.ringDiameter = c.diameter;
        request.position = 1.0f;
        const auto drawing = paintRing (request);
        ASSERT_NE (drawing.arrows, nullptr) << name;

        const auto rimRadius = 0.5f * c.diameter - c.rimInset;
        expectCircleOutline (*drawing.rim, centre, rimRadius, c.rimThickness, name + ", rim");
        expectRect (drawing.knob->getDeviceBounds(),
                    juce::Rectangle<float> (2.0f * c.knobRadius, 2.0f * c.knobRadius).withCentre (centre), 1.0e-4f,
                    name + ", knob");
        expectCircleOutline (*drawing.knobOutline, centre, c.knobRadius, c.knobOutline, name + ", knob outline");

        // The first LED sits at the start angle; seen from its own frame it stands upright.
        ASSERT_EQ (drawing.leds.front().size(), 3u) << name;
        const auto ledCentre = getCentre (*drawing.leds.front().back());
        const auto& body = *drawing.leds.front().back();
        const auto upright = juce::Rectangle<float> (c.ledWidth, c.ledLength).withCentre ({});
        expectRect (getBoundsAround (body, ledCentre, standardStart), upright, 1.0e-3f, name + ", LED body");
        expectRect (getBoundsAround (*drawing.leds.front()[0], ledCentre, standardStart),
                    upright.expanded (0.5f * c.wideGlow), 0.01f, name + ", wide glow");
        expectRect (getBoundsAround (*drawing.leds.front()[1], ledCentre, standardStart),
                    upright.expanded (0.5f * c.narrowGlow), 0.01f, name + ", narrow glow");

        // A rounded corner crosses the diagonal about 0.29 of its radius in from the corner.
        const auto toDevice = juce::AffineTransform::rotation (standardStart).translated (ledCentre);
        const auto diagonalProbe = [&] (float fractionOfRadius)
        {
            const auto inset = fractionOfRadius * c.ledCornerRadius;
            return covers (body, upright.getBottomRight().translated (-inset, -inset).transformedBy (toDevice));
        };

        EXPECT_FALSE (diagonalProbe (0.22f)) << name << ": LED corner should be rounded";
        EXPECT_TRUE (diagonalProbe (0.36f)) << name << ": LED corner rounded too far";

        // Two arrows with round caps, apart at the centre.
        const auto halfSpan = 0.34f * c.arrowLength + 0.5f * c.arrowThickness;
        const auto halfHeight = c.arrowGap + c.arrowLength + 0.5f * c.arrowThickness;
        expectRect (drawing.arrows->getDeviceBounds(),
                    juce::Rectangle<float> (2.0f * halfSpan, 2.0f * halfHeight).withCentre (centre), 0.01f,
                    name + ", arrows");
        EXPECT_FALSE (covers (*drawing.arrows, centre)) << name << ": arrows should leave a gap";
        EXPECT_TRUE (covers (*drawing.arrows, centre.translated (0.0f, -c.arrowGap - 0.5f * c.arrowLength))) << name;
        EXPECT_TRUE (covers (*drawing.arrows, centre.translated (0.0f, c.arrowGap + 0.5f * c.arrowLength))) << name;
    }
}

TEST (LedRingLookAndFeel, SpreadsTheLedsOverTheArcAndFallsBackToTheStandardOne)
{
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        const char* name;
        float diameter, startAngle, endAngle;
        float firstDegrees, stepDegrees, ledDistance, ledWidth, ledLength;
    };

    const Case cases[] = {
        { "standard arc, 25 LEDs", 32.0f, standardStart, standardEnd, 225.0f, 11.25f, 13.38f, 0.96f, 3.32f },
        { "standard arc, 61 LEDs", 140.0f, standardStart, standardEnd, 225.0f, 4.5f, 55.85f, 4.2f, 15.9f },
        { "half turn from twelve o'clock", 32.0f, 0.0f, pi, 0.0f, 7.5f, 13.38f, 0.96f, 3.32f },
        { "both angles infinite", 32.0f, infinity, infinity, 225.0f, 11.25f, 13.38f, 0.96f, 3.32f },
        { "both angles not numbers", 32.0f, notANumber, notANumber, 225.0f, 11.25f, 13.38f, 0.96f, 3.32f },
        { "start minus infinity", 32.0f, -infinity, standardEnd, 225.0f, 11.25f, 13.38f, 0.96f, 3.32f },
        { "end not a number", 32.0f, standardStart, notANumber, 225.0f, 11.25f, 13.38f, 0.96f, 3.32f },
        { "start not a number, end at 315 degrees", 32.0f, notANumber, 1.75f * pi, 225.0f, 3.75f, 13.38f, 0.96f, 3.32f },
    };

    const juce::Point<float> centre { 100.0f, 100.0f };

    for (const auto& c : cases)
    {
        RingRequest request;
        request.layout.ringDiameter = c.diameter;
        request.startAngle = c.startAngle;
        request.endAngle = c.endAngle;
        const auto drawing = paintRing (request);
        ASSERT_FALSE (drawing.leds.empty()) << c.name;

        for (size_t i = 0; i < drawing.leds.size(); ++i)
        {
            const auto angle = juce::degreesToRadians (c.firstDegrees + static_cast<float> (i) * c.stepDegrees);
            const auto expectedCentre = pointAt (centre, angle, c.ledDistance);
            const auto& body = *drawing.leds[i].back();
            const auto label = std::string (c.name) + ", LED " + std::to_string (i);

            EXPECT_LT (getCentre (body).getDistanceFrom (expectedCentre), 2.0e-3f) << label;
            expectRect (getBoundsAround (body, expectedCentre, angle),
                        juce::Rectangle<float> (c.ledWidth, c.ledLength).withCentre ({}), 3.0e-3f, label);
        }
    }
}

TEST (LedRingLookAndFeel, PaintsEachPartInItsColourDimmedWhenDisabled)
{
    struct Case { const char* name; juce::uint32 accent; bool enabled; };
    const Case cases[] = {
        { "enabled", accentArgb, true },
        { "disabled", accentArgb, false },
        { "enabled, accent at alpha 0.25", 0x40b87333, true },
        { "disabled, accent at alpha 0.5", 0x80b87333, false },
        { "enabled, transparent accent", 0x0033aa66, true },
    };

    // 32 px ring in a 100 x 60 area: centred on (50, 30), knob radius 10.72.
    const auto ring = juce::Rectangle<float> (34.0f, 14.0f, 32.0f, 32.0f);
    const auto knob = ring.withSizeKeepingCentre (21.44f, 21.44f);

    for (const auto& c : cases)
    {
        RingRequest request;
        request.area = { 0, 0, 100, 60 };
        request.accent = c.accent;
        request.enabled = c.enabled;
        const auto drawing = paintRing (request);
        ASSERT_EQ (drawing.getLedOperationCounts(), litThenUnlit (25, 12)) << c.name;

        const std::string name = c.name;
        const auto dim = c.enabled ? 1.0f : 0.45f;

        // The disc and the knob body keep their shading either way.
        expectDiagonalGradient (*drawing.disc, ring, { { 0.0, 0xff34312e }, { 0.48, 0xff171615 }, { 1.0, 0xff090909 } },
                                name + ", disc");
        expectDiagonalGradient (*drawing.knob, knob, { { 0.0, 0xff2c2b2a }, { 0.42, 0xff171717 }, { 1.0, 0xff070707 } },
                                name + ", knob");

        expectColour (*drawing.rim, c.accent, 0.3f * dim, name + ", rim");
        expectColour (*drawing.knobOutline, 0xff4a4743, dim, name + ", knob outline");
        expectColour (*drawing.arrows, 0xffb9b5b0, 0.78f * dim, name + ", arrows");

        for (size_t i = 0; i < drawing.leds.size(); ++i)
        {
            const auto& led = drawing.leds[i];
            const auto label = name + ", LED " + std::to_string (i);

            if (led.size() == 3)
            {
                expectColour (*led[0], c.accent, 0.1f * dim, label + " wide glow");
                expectColour (*led[1], c.accent, 0.22f * dim, label + " narrow glow");
                expectColour (*led[2], c.accent, dim, label + " lit");
            }
            else
            {
                expectColour (*led[0], c.accent, 0.28f * dim, label + " unlit");
            }
        }
    }
}

TEST (LedRingLookAndFeel, RendersLitAndUnlitLedsIntoAnImage)
{
    // The real renderer, as a check on the recorded drawing: 30 of 61 LEDs show the full accent.
    TarvikControls::LedRingLookAndFeel lookAndFeel (juce::Colour (accentArgb), { 140.0f, 0.5f });
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 160, 160, true);

    {
        juce::Graphics g (image);
        lookAndFeel.drawRotarySlider (g, 0, 0, 160, 160, 0.5f, standardStart, standardEnd, slider);
    }

    const auto accent = juce::Colour (accentArgb);
    std::string shown;

    for (int i = 0; i < 61; ++i)
    {
        const auto centre = pointAt ({ 80.0f, 80.0f }, juce::degreesToRadians (225.0f + 4.5f * static_cast<float> (i)), 55.85f);
        const auto pixel = image.getPixelAt (static_cast<int> (std::floor (centre.x)), static_cast<int> (std::floor (centre.y)));
        const auto isAccent = pixel.getAlpha() == 255
                           && std::abs (pixel.getRed() - accent.getRed()) <= 3
                           && std::abs (pixel.getGreen() - accent.getGreen()) <= 3
                           && std::abs (pixel.getBlue() - accent.getBlue()) <= 3;
        shown += isAccent ? '*' : '.';
    }

    EXPECT_EQ (shown, std::string (30, '*') + std::string (31, '.'));
}

//==============================================================================
TEST (TarvikLedRingControl, ConfiguresItselfAsADraggedRotaryKnob)
{
    TarvikControls::TarvikLedRingControl control (juce::Colour (accentArgb), { 32.0f, 0.5f });
    const juce::Slider plain (juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);

    const auto marker = control.getProperties()["tarvikLedRing"];
    EXPECT_TRUE (marker.isBool() && static_cast<bool> (marker));
    EXPECT_TRUE (control.getComponentID().isEmpty());

    EXPECT_EQ (control.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (control.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (control.getTextBoxWidth(), plain.getTextBoxWidth());
    EXPECT_EQ (control.getTextBoxHeight(), plain.getTextBoxHeight());

    const auto rotary = control.getRotaryParameters();
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.9269909858703613f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.63938045501709f);
    EXPECT_TRUE (rotary.stopAtEnd);

    EXPECT_EQ (control.getMouseDragSensitivity(), 180);
    EXPECT_FALSE (control.getVelocityBasedMode());
    EXPECT_TRUE (control.isScrollWheelEnabled());
    EXPECT_TRUE (control.isTextBoxEditable());

    EXPECT_EQ (control.findColour (juce::Slider::textBoxTextColourId), juce::Colour (0xffe8e0d8));
    EXPECT_EQ (control.findColour (juce::Slider::textBoxBackgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (control.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);

    auto* lookAndFeel = dynamic_cast<TarvikControls::LedRingLookAndFeel*> (&control.getLookAndFeel());
    EXPECT_NE (lookAndFeel, nullptr);

    auto* textBox = findTextBox (control);
    ASSERT_NE (textBox, nullptr);
    EXPECT_EQ (&textBox->getLookAndFeel(), lookAndFeel);
}

TEST (TarvikLedRingControl, PaintsItsValueAsAnLedRing)
{
    TarvikControls::TarvikLedRingControl control (juce::Colour (accentArgb), { 32.0f, 0.5f });
    control.setRange (0.0, 1.0);
    control.setValue (0.5);
    control.setBounds (0, 0, 120, 140);

    RecordingGraphicsContext context;
    juce::Graphics g (context);
    control.paint (g);

    RingDrawing drawing;
    drawing.operations = context.getOperations();
    splitIntoParts (drawing);

    EXPECT_EQ (drawing.getLedOperationCounts(), litThenUnlit (25, 12));
    ASSERT_NE (drawing.disc, nullptr);
    EXPECT_NEAR (getCentre (*drawing.disc).x, 60.0f, 1.0e-4f);
    EXPECT_NEAR (drawing.disc->getDeviceBounds().getWidth(), 32.0f, 1.0e-4f);
}

TEST (TarvikLedRingControl, LetsGoOfItsLookAndFeelBeforeDestroyingIt)
{
    // A look-and-feel destroyed while in use trips an assertion only in debug builds. The sign
    // in any build is when the text box goes: removing the look-and-feel makes the slider replace
    // its text box at once, while the look-and-feel still exists; without that, the text box only
    // goes with the slider, after the look-and-feel has already been destroyed.
    struct TextBoxWatcher final : public juce::ComponentListener
    {
        void componentBeingDeleted (juce::Component& textBox) override
        {
            deleted = true;
            lookAndFeelStillExisted = ringLookAndFeel != nullptr;

            auto* slider = textBox.getParentComponent();
            stillUsedIt = &textBox.getLookAndFeel() == ringLookAndFeel.get()
                       || (slider != nullptr && &slider->getLookAndFeel() == ringLookAndFeel.get());
        }

        juce::WeakReference<juce::LookAndFeel> ringLookAndFeel;
        bool deleted = false;
        bool lookAndFeelStillExisted = false;
        bool stillUsedIt = true;
    };

    juce::Component panel;
    panel.setBounds (0, 0, 200, 200);
    panel.setVisible (true);

    auto control = std::make_unique<TarvikControls::TarvikLedRingControl> (juce::Colour (accentArgb), LedRingLayout { 32.0f, 0.5f });
    control->setBounds (10, 10, 120, 140);
    panel.addAndMakeVisible (*control);

    auto* textBox = findTextBox (*control);
    ASSERT_NE (textBox, nullptr);

    TextBoxWatcher watcher;
    watcher.ringLookAndFeel = &control->getLookAndFeel();
    ASSERT_EQ (&textBox->getLookAndFeel(), watcher.ringLookAndFeel.get());
    textBox->addComponentListener (&watcher);

    control.reset();

    EXPECT_TRUE (watcher.deleted);
    EXPECT_TRUE (watcher.lookAndFeelStillExisted) << "the look-and-feel was destroyed while the text box still had it";
    EXPECT_FALSE (watcher.stillUsedIt) << "the text box or the slider still used the look-and-feel";
    EXPECT_EQ (watcher.ringLookAndFeel.get(), nullptr);
    EXPECT_EQ (panel.getNumChildComponents(), 0);
}
