/*
 * Checks the LED ring look-and-feel and the knob built on it by painting one drawRotarySlider call
 * two ways: into a recording context, whose operations are sorted by painting order into disc,
 * rim, knob, knob outline, per-LED groups and the arrows last, and into a real image on black,
 * whose pixels show colour, glow and dimming. A RingRequest fixes every input of that call, and
 * paintRing or RenderedRing turns it into a RingDrawing whose part pointers point into its own
 * operation vector, so splitIntoParts must run only after the operations are in place. Angles are
 * measured clockwise from twelve o'clock, the same way the knob's rotary parameters sweep.
 */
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
    constexpr juce::uint32 accentArgb = 0xffb87333;

    // Declared ahead because RingRequest's default angles call it, while its definition builds a
    // TarvikLedRingControl and so comes after the other helpers.
    juce::Slider::RotaryParameters getStandardArc();

    //==============================================================================
    /** One call of drawRotarySlider, by default a 32 px ring in the middle of a 200 px square. */
    struct RingRequest
    {
        // A 32 px ring gets 25 LEDs; the second value, as the layout test shows, places the centre
        // from the area's top (0) to its bottom (1), so 0.5 centres it.
        LedRingLayout layout { 32.0f, 0.5f };
        juce::Rectangle<int> area { 0, 0, 200, 200 };
        // At 0.5 a 25-LED ring lights 12 LEDs: 12.5 rounds to the even neighbour.
        float position = 0.5f;
        bool enabled = true;
        juce::uint32 accent = accentArgb;
        // Each request builds a fresh control to read the standard arc, so the defaults always
        // follow the knob's own parameters.
        float startAngle = getStandardArc().startAngleRadians;
        float endAngle = getStandardArc().endAngleRadians;
    };

    /** What the ring painted, split into its parts in painting order. */
    struct RingDrawing
    {
        // The parts point into the operations, so a drawing can be moved but not copied.
        RingDrawing() = default;
        // Moving a std::vector hands over its buffer, so the part pointers keep pointing at the
        // same operations; a copy would leave them pointing into the source.
        RingDrawing (RingDrawing&&) = default;
        RingDrawing (const RingDrawing&) = delete;

        std::vector<Operation> operations;
        // Null when fewer than five operations were painted; tests ASSERT_NE on disc or arrows
        // before dereferencing any part.
        const Operation* disc = nullptr;
        const Operation* rim = nullptr;
        const Operation* knob = nullptr;
        const Operation* knobOutline = nullptr;
        const Operation* arrows = nullptr;

        // Per LED: its glow strokes then its body when lit, its body alone when unlit.
        std::vector<std::vector<const Operation*>> leds;

        // Gives 3 for each lit LED and 1 for each unlit one, in sweep order, so a whole lighting
        // pattern compares against litThenUnlit in one EXPECT_EQ.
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
        // For the symmetric shapes painted here the centre of the device bounds is the shape's
        // centre.
        return operation.getDeviceBounds().getCentre();
    }

    /** Groups the LEDs by where they sit: an LED's glows and body share its centre, while
        neighbouring LEDs are at least a pixel apart.
    */
    void splitIntoParts (RingDrawing& drawing)
    {
        // A reference, so the stored pointers point into drawing.operations and not into a local
        // copy.
        const auto& operations = drawing.operations;

        // With too few operations every part stays null and leds stays empty, which the tests'
        // null checks turn into a failure instead of a crash.
        if (operations.size() < 5)
            return;

        // The first four operations are the disc, rim, knob and knob outline in that order, and
        // the arrows are painted last.
        drawing.disc = &operations[0];
        drawing.rim = &operations[1];
        drawing.knob = &operations[2];
        drawing.knobOutline = &operations[3];
        drawing.arrows = &operations.back();

        // Everything between the knob outline and the arrows is an LED part.
        for (size_t i = 4; i + 1 < operations.size(); ++i)
        {
            const auto centre = getCentre (operations[i]);

            // A new group starts at the first part and whenever the centre moves more than 0.01
            // px: a lit LED's wide glow, narrow glow and body share one centre and form a group of
            // 3, and the next LED's first part, a pixel or more away, opens the next group.
            if (drawing.leds.empty() || getCentre (*drawing.leds.back().back()).getDistanceFrom (centre) > 0.01f)
                drawing.leds.emplace_back();

            drawing.leds.back().push_back (&operations[i]);
        }
    }

    // A fresh look-and-feel and slider per call, so nothing carries over between requests; the
    // slider only supplies the enabled state.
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

        // The operations are moved into the drawing before the split, and the drawing leaves by
        // move or elision, so the pointers stay valid for the caller.
        RingDrawing drawing;
        drawing.operations = context.getOperations();
        splitIntoParts (drawing);
        return drawing;
    }

    // litThenUnlit (25, 12) gives twelve 3s then thirteen 1s; the lit count is clamped to the LED
    // count, so litThenUnlit (25, 30) gives twenty-five 3s instead of running past the end.
    std::vector<size_t> litThenUnlit (size_t ledCount, size_t litCount)
    {
        std::vector<size_t> counts (ledCount, 1);
        std::fill (counts.begin(), counts.begin() + static_cast<std::ptrdiff_t> (std::min (litCount, ledCount)), 3);
        return counts;
    }

    /** Where the standard sweep starts and ends: the knob's own rotary parameters. */
    juce::Slider::RotaryParameters getStandardArc()
    {
        // The same accent and layout as RingRequest's defaults, so the standard arc is exactly the
        // one the real knob uses.
        const TarvikControls::TarvikLedRingControl control (juce::Colour (accentArgb), { 32.0f, 0.5f });
        return control.getRotaryParameters();
    }

    /** The angle of a point seen from the centre, clockwise from twelve o'clock. */
    float getClockAngle (juce::Point<float> centre, juce::Point<float> point)
    {
        // With y growing downwards, atan2 (dx, -dy) is 0 for a point straight above the centre and
        // pi / 2 for one straight to its right, so the result runs clockwise in -pi..pi.
        return std::atan2 (point.x - centre.x, centre.y - point.y);
    }

    float getAngleBetween (float a, float b)
    {
        // std::remainder wraps the difference into -pi..pi, so angles just either side of six
        // o'clock, such as -pi + 0.01 and pi - 0.01, come out 0.02 apart rather than nearly 2 pi.
        return std::abs (std::remainder (a - b, 2.0f * pi));
    }

    juce::Point<float> pointAt (juce::Point<float> centre, float angle, float distance)
    {
        // The inverse of getClockAngle: angle 0 gives the point distance above the centre, pi the
        // point below it.
        return { centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle) };
    }

    /** The shape's bounds seen from an LED's own frame: centred on it, its radius upright. */
    juce::Rectangle<float> getBoundsAround (const Operation& operation, juce::Point<float> ledCentre, float angle)
    {
        // Moves the LED centre to the origin and turns its radius upright, so in the result height
        // is the length along the radius and width the extent across it.
        const auto toLed = juce::AffineTransform::translation (-ledCentre).rotated (-angle);
        // Bounds of the untransformed path under the device transform then the LED frame, so a
        // rotated bar is measured tightly rather than by its axis-aligned device bounds.
        return RecordingGraphicsContext::getDrawnBounds (operation.path, operation.getDeviceTransform().followedBy (toLed));
    }

    bool covers (const Operation& operation, juce::Point<float> point)
    {
        // Hit-tests the transformed path with a 0.001 px tolerance, the same one the screw tests
        // use.
        return operation.getDevicePath().contains (point, 0.001f);
    }

    void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, float tolerance, const std::string& label)
    {
        EXPECT_NEAR (actual.getX(), expected.getX(), tolerance) << label;
        EXPECT_NEAR (actual.getY(), expected.getY(), tolerance) << label;
        EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance) << label;
        EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance) << label;
    }

    // The 0.001 px slack lets shapes whose edges coincide up to float error still count as nested.
    bool contains (juce::Rectangle<float> outer, juce::Rectangle<float> inner)
    {
        return outer.expanded (1.0e-3f).contains (inner);
    }

    //==============================================================================
    /** A ring painted by the real renderer on black, with the recorded drawing of the same call
        to find its parts by.
    */
    struct RenderedRing
    {
        // The recorded drawing and the image come from the same request, so points found from the
        // recording can be sampled from the image.
        explicit RenderedRing (const RingRequest& request)
            : drawing (paintRing (request)),
              image (juce::Image::RGB, request.area.getRight(), request.area.getBottom(), true)
        {
            // A separate look-and-feel and slider built from the same inputs as paintRing's, so
            // both paintings describe one call.
            TarvikControls::LedRingLookAndFeel lookAndFeel (juce::Colour (request.accent), request.layout);
            juce::Slider slider;
            slider.setEnabled (request.enabled);

            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            lookAndFeel.drawRotarySlider (g, request.area.getX(), request.area.getY(),
                                          request.area.getWidth(), request.area.getHeight(),
                                          request.position, request.startAngle, request.endAngle, slider);
        }

        juce::Colour pixelAt (juce::Point<float> point) const
        {
            // Floor takes the pixel that contains the point, so a point such as an LED centre
            // samples the pixel it falls in.
            return image.getPixelAt (static_cast<int> (std::floor (point.x)), static_cast<int> (std::floor (point.y)));
        }

        float brightnessAt (juce::Point<float> point) const { return pixelAt (point).getBrightness(); }

        // Declared before the image, matching the initialiser order, so the drawing is built
        // first.
        RingDrawing drawing;
        juce::Image image;
    };

    // The slider's text box is the first Label among its children; null when the slider has none.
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
    struct Case
    {
        float diameter;
        float position;
        size_t ledCount;
        size_t lit;
    };
    // LED counts follow the diameter, and the lit count is the position times the count rounded
    // half to even and clamped: 0.52 x 25 = 13, 0.5 x 41 = 20.5 gives 20, 0.5 x 61 = 30.5 gives
    // 30, while -0.25 and 1.25 clamp to 0 and 25.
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
    struct Case
    {
        float diameter;
        size_t ledCount;
    };
    // Below 40 px a ring gets 25 LEDs, from 40 px up to 70 px 41, and from 70 px 61; 12 px is the
    // smallest diameter a ring is drawn at.
    const Case cases[] = { { 12.0f, 25 }, { 39.9f, 25 }, { 40.0f, 41 }, { 69.9f, 41 }, { 70.0f, 61 }, { 140.0f, 61 } };

    for (const auto& c : cases)
    {
        RingRequest request;
        request.layout.ringDiameter = c.diameter;
        // At position 0 no LED is lit, so each LED is one body operation and the grouping cannot
        // be confused by glows.
        request.position = 0.0f;
        const auto drawing = paintRing (request);

        ASSERT_NE (drawing.disc, nullptr) << c.diameter << " px";
        EXPECT_NEAR (drawing.disc->getDeviceBounds().getWidth(), c.diameter, 1.0e-4f) << c.diameter << " px";
        EXPECT_EQ (drawing.leds.size(), c.ledCount) << c.diameter << " px";
    }
}

TEST (LedRingLookAndFeel, SizesAndPlacesTheRingInTheRotaryArea)
{
    struct Case
    {
        const char* name;
        LedRingLayout layout;
        juce::Rectangle<int> area;
        float diameter;
        juce::Point<float> centre;
    };
    // A zero or negative diameter fits the ring to the area's shorter side less 8 px, 60 - 8 = 52
    // for 100 x 60, but never below 12 px, so a 10 x 10 area overflows; an asked diameter is cut
    // to the shorter side and raised to 12. The centre sits at the area's x centre, and its y runs
    // from the area's top (20) to its bottom (80), 20 + 0.25 x 60 = 35 a quarter down, clamped
    // outside 0..1.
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
        // The arrows are built of several shapes, so their centre is allowed a looser 0.001 px.
        EXPECT_LT (getCentre (*drawing.arrows).getDistanceFrom (c.centre), 1.0e-3f) << c.name;
    }
}

TEST (LedRingLookAndFeel, LaysOutKnobLedsAndArrowsInsideEachOther)
{
    // From the smallest ring to one far larger than the face's, all LEDs lit so the glows show.
    for (const auto diameter : { 12.0f, 32.0f, 39.9f, 40.0f, 69.9f, 70.0f, 140.0f })
    {
        const auto name = std::to_string (diameter) + " px ring";
        RingRequest request;
        request.layout.ringDiameter = diameter;
        // Every LED lit, so each paints its glows and the glow nesting below can be checked.
        request.position = 1.0f;
        const auto drawing = paintRing (request);
        ASSERT_NE (drawing.arrows, nullptr) << name;

        const auto centre = getCentre (*drawing.disc);
        const auto discRadius = 0.5f * drawing.disc->getDeviceBounds().getWidth();
        const auto knobRadius = 0.5f * drawing.knob->getDeviceBounds().getWidth();
        const auto knobOutlineRadius = 0.5f * drawing.knobOutline->getDeviceBounds().getWidth();

        // The rim is a thin line just inside the disc's edge.
        const auto rimBounds = drawing.rim->getDeviceBounds();
        EXPECT_LT (getCentre (*drawing.rim).getDistanceFrom (centre), 1.0e-3f) << name;
        EXPECT_TRUE (contains (drawing.disc->getDeviceBounds(), rimBounds)) << name << ": rim outside the disc";
        // Wider than the disc less 4 px, so the rim lies within 2 px of the disc's edge.
        EXPECT_GT (rimBounds.getWidth(), 2.0f * discRadius - 4.0f) << name << ": rim far from the edge";
        // Covered 0.1 px inside its outer edge but not 2 px inside, so the rim is a stroke thinner
        // than 2 px, not a filled disc.
        EXPECT_TRUE (covers (*drawing.rim, centre.translated (0.5f * rimBounds.getWidth() - 0.1f, 0.0f))) << name;
        EXPECT_FALSE (covers (*drawing.rim, centre.translated (0.5f * rimBounds.getWidth() - 2.0f, 0.0f))) << name;

        // The knob and its outline sit in the middle, well inside the disc.
        EXPECT_LT (knobOutlineRadius, 0.75f * discRadius) << name;
        EXPECT_GT (knobRadius, 0.25f * discRadius) << name;
        // Covered at the knob's edge but not at the centre: the outline is a stroked ring round
        // the knob.
        EXPECT_TRUE (covers (*drawing.knobOutline, centre.translated (-knobRadius, 0.0f))) << name;
        EXPECT_FALSE (covers (*drawing.knobOutline, centre)) << name;

        // Each LED a bar along its radius, between the knob and the rim (a ring too small for
        // its LEDs lets them overflow), apart from its neighbours, its glows around it.
        ASSERT_EQ (drawing.getLedOperationCounts(), litThenUnlit (drawing.leds.size(), drawing.leds.size())) << name;
        // The first LED's body distance from the centre, which every other LED must share.
        const auto ledDistance = getCentre (*drawing.leds.front().back()).getDistanceFrom (centre);

        for (size_t i = 0; i < drawing.leds.size(); ++i)
        {
            const auto label = name + ", LED " + std::to_string (i);
            const auto& led = drawing.leds[i];
            const auto ledCentre = getCentre (*led.back());
            const auto angle = getClockAngle (centre, ledCentre);
            const auto body = getBoundsAround (*led.back(), ledCentre, angle);

            EXPECT_NEAR (ledCentre.getDistanceFrom (centre), ledDistance, 2.0e-3f) << label;
            // The body's centre at the origin of its own frame means the group's centre really is
            // the body's.
            EXPECT_LT (body.getCentre().getDistanceFromOrigin(), 2.0e-3f) << label;
            EXPECT_GT (body.getHeight(), 2.0f * body.getWidth()) << label << ": not a radial bar";
            // body.getY() is negative in the LED frame, so this is the bar's inner end, which must
            // clear the knob outline.
            EXPECT_GT (ledDistance + body.getY(), knobOutlineRadius) << label << ": over the knob";

            // Rings under 32 px may push their LEDs over the rim, so only larger ones are held
            // inside it.
            if (diameter >= 32.0f)
            {
                EXPECT_LT (ledDistance + body.getBottom(), discRadius) << label << ": over the rim";
            }

            if (i > 0)
            {
                // The centres are further apart than a bar is wide, so neighbouring bars never
                // touch.
                EXPECT_GT (ledCentre.getDistanceFrom (getCentre (*drawing.leds[i - 1].back())), body.getWidth())
                    << label << ": merges with its neighbour";
            }

            // In a lit group the wide glow comes first, then the narrow one, then the body; each
            // must enclose the next with 0.2 px to spare.
            const auto wideGlow = getBoundsAround (*led[0], ledCentre, angle);
            const auto narrowGlow = getBoundsAround (*led[1], ledCentre, angle);
            EXPECT_TRUE (contains (narrowGlow.reduced (0.2f), body)) << label << ": narrow glow";
            EXPECT_TRUE (contains (wideGlow.reduced (0.2f), narrowGlow)) << label << ": wide glow";
        }

        // Two arrows on the knob, pointing up and down with a gap between them: drag vertically.
        const auto arrows = drawing.arrows->getDeviceBounds();
        // Half the arrows' height, so the points a quarter of it above and below the centre fall
        // inside the arrow shapes.
        const auto halfHeight = 0.5f * arrows.getHeight();
        EXPECT_LT (arrows.getCentre().getDistanceFrom (centre), 1.0e-3f) << name;
        EXPECT_TRUE (contains (drawing.knob->getDeviceBounds(), arrows)) << name;
        EXPECT_GT (arrows.getHeight(), 2.0f * arrows.getWidth()) << name;
        // The arrows leave the centre itself uncovered, so they are two separate shapes with a
        // gap.
        EXPECT_FALSE (covers (*drawing.arrows, centre)) << name << ": arrows should leave a gap";
        EXPECT_TRUE (covers (*drawing.arrows, centre.translated (0.0f, -0.5f * halfHeight))) << name;
        EXPECT_TRUE (covers (*drawing.arrows, centre.translated (0.0f, 0.5f * halfHeight))) << name;
    }
}

TEST (LedRingLookAndFeel, SpreadsTheLedsEvenlyOverTheArcAndFallsBackToTheStandardOne)
{
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
    const auto standard = getStandardArc();

    struct Case
    {
        const char* name;
        float diameter, startAngle, endAngle;
    };
    // Infinite or NaN angles are replaced with the standard arc one angle at a time, so a single
    // bad end keeps the other end as given.
    const Case cases[] = {
        { "standard arc, 25 LEDs", 32.0f, standard.startAngleRadians, standard.endAngleRadians },
        { "standard arc, 61 LEDs", 140.0f, standard.startAngleRadians, standard.endAngleRadians },
        { "half turn from twelve o'clock", 32.0f, 0.0f, pi },
        { "both angles infinite", 32.0f, infinity, infinity },
        { "both angles not numbers", 32.0f, notANumber, notANumber },
        { "start minus infinity", 32.0f, -infinity, standard.endAngleRadians },
        { "end not a number", 32.0f, standard.startAngleRadians, notANumber },
        { "start not a number, end at 315 degrees", 32.0f, notANumber, 1.75f * pi },
    };

    for (const auto& c : cases)
    {
        RingRequest request;
        request.layout.ringDiameter = c.diameter;
        request.startAngle = c.startAngle;
        request.endAngle = c.endAngle;
        const auto drawing = paintRing (request);
        ASSERT_GT (drawing.leds.size(), 2u) << c.name;

        // An angle the host cannot mean is the standard one.
        const auto start = std::isfinite (c.startAngle) ? c.startAngle : standard.startAngleRadians;
        const auto end = std::isfinite (c.endAngle) ? c.endAngle : standard.endAngleRadians;
        // LEDs sit at both ends of the arc, so n LEDs make n - 1 steps: a half turn over 25 LEDs
        // steps pi / 24.
        const auto step = (end - start) / static_cast<float> (drawing.leds.size() - 1);
        const auto centre = getCentre (*drawing.disc);

        for (size_t i = 0; i < drawing.leds.size(); ++i)
        {
            const auto angle = getClockAngle (centre, getCentre (*drawing.leds[i].back()));
            // Compared by wrapped distance, so an arc crossing six o'clock still matches within
            // 0.0002 radians.
            EXPECT_LT (getAngleBetween (angle, start + static_cast<float> (i) * step), 2.0e-4f)
                << c.name << ", LED " << i << " at " << juce::radiansToDegrees (angle) << " degrees";
        }
    }
}

TEST (LedRingLookAndFeel, ShowsLitLedsInTheAccentAndDimsWhatAnswersTheUserWhenDisabled)
{
    // A 140 px ring, large enough to sample; 30 of its 61 LEDs lit.
    RingRequest request;
    // 140 px gives 61 LEDs and at 0.5 lights 30 of them; the 160 px area keeps the whole ring on
    // the image.
    request.layout = { 140.0f, 0.5f };
    request.area = { 0, 0, 160, 160 };
    const RenderedRing enabled (request);
    request.enabled = false;
    const RenderedRing disabled (request);
    request.enabled = true;
    request.position = 0.0f;
    // Nothing lit, so no glow: the baseline for telling glow from the unlit disc.
    const RenderedRing dark (request);

    const auto& drawing = enabled.drawing;
    ASSERT_EQ (drawing.getLedOperationCounts(), litThenUnlit (61, 30));

    const auto centre = getCentre (*drawing.disc);
    const auto knobRadius = 0.5f * drawing.knob->getDeviceBounds().getWidth();
    const auto ledCentre = [&] (size_t index)
    { return getCentre (*drawing.leds[index].back()); };
    const auto ledDistance = ledCentre (0).getDistanceFrom (centre);
    // The body's height in its own frame is its length along the radius.
    const auto ledLength = getBoundsAround (*drawing.leds[0].back(), ledCentre (0), getClockAngle (centre, ledCentre (0))).getHeight();

    // Just beyond an LED's outer end, where only its glow reaches.
    const auto beyondLed = [&] (size_t index)
    {
        // 2 px beyond the bar's outer end, outside the body, where only a lit LED's glow reaches.
        return pointAt (centre, getClockAngle (centre, ledCentre (index)), ledDistance + 0.5f * ledLength + 2.0f);
    };

    const auto accent = juce::Colour (accentArgb);
    const auto isAccentHue = [accent] (juce::Colour pixel)
    {
        // Red over green over blue and a hue within 0.03 of the accent's, however bright or dark
        // the pixel.
        return pixel.getRed() > pixel.getGreen() && pixel.getGreen() > pixel.getBlue()
            && std::abs (pixel.getHue() - accent.getHue()) < 0.03f;
    };

    // The real renderer: the lit LEDs show the full accent, the others only a trace of it.
    std::string shown;

    for (size_t i = 0; i < drawing.leds.size(); ++i)
    {
        const auto pixel = enabled.pixelAt (ledCentre (i));
        // Within 3 per channel of the accent counts as shown in full.
        const auto isAccent = std::abs (pixel.getRed() - accent.getRed()) <= 3
                           && std::abs (pixel.getGreen() - accent.getGreen()) <= 3
                           && std::abs (pixel.getBlue() - accent.getBlue()) <= 3;
        shown += isAccent ? '*' : '.';
    }

    // LEDs 0 to 29 in full accent, the other 31 not.
    EXPECT_EQ (shown, std::string (30, '*') + std::string (31, '.'));

    // LED 10 lies well within the lit run and LED 50 well within the unlit one.
    const auto lit = ledCentre (10), unlit = ledCentre (50);
    const auto discBelow = pointAt (centre, pi, ledDistance); // the gap at six o'clock
    EXPECT_TRUE (isAccentHue (enabled.pixelAt (unlit))) << enabled.pixelAt (unlit).toDisplayString (true);
    // An unlit LED shows under half a lit one's brightness, yet is brighter than the disc beside
    // it, and a lit LED brightens the disc beyond its end over the dark ring.
    EXPECT_LT (enabled.brightnessAt (unlit), 0.5f * enabled.brightnessAt (lit)) << "unlit stands out from lit";
    EXPECT_GT (enabled.brightnessAt (unlit), enabled.brightnessAt (beyondLed (50)) + 0.05f) << "unlit still shows";
    EXPECT_GT (enabled.brightnessAt (beyondLed (10)), dark.brightnessAt (beyondLed (10)) + 0.02f) << "lit LEDs glow";

    struct Part
    {
        const char* name;
        juce::Point<float> point;
    };
    // Each part that answers the user, sampled where only that part paints: a quarter of the knob
    // radius above the centre for the arrows, the knob's edge for its outline, 1 px inside the
    // rim's outer edge for the rim.
    const Part dimmedParts[] = {
        { "lit LED", lit },
        { "unlit LED", unlit },
        { "glow", beyondLed (10) },
        { "arrow", centre.translated (0.0f, -0.25f * knobRadius) },
        { "knob outline", centre.translated (0.0f, knobRadius) },
        { "rim", centre.translated (0.5f * drawing.rim->getDeviceBounds().getWidth() - 1.0f, 0.0f) },
    };

    for (const auto& part : dimmedParts)
    {
        // Below 80% of the enabled brightness but above black, so disabling dims each part instead
        // of hiding it.
        EXPECT_LT (disabled.brightnessAt (part.point), 0.8f * enabled.brightnessAt (part.point)) << part.name;
        EXPECT_GT (disabled.brightnessAt (part.point), 0.0f) << part.name << ": dimmed, not gone";
    }

    EXPECT_TRUE (isAccentHue (disabled.pixelAt (lit))) << "dimmed, still the accent";

    // The disc and the knob body stay as they are, so a disabled knob still reads as a knob.
    for (const auto& part : { Part { "disc", discBelow }, Part { "knob body", centre.translated (-0.5f * knobRadius, 0.0f) } })
        EXPECT_EQ (disabled.pixelAt (part.point), enabled.pixelAt (part.point)) << part.name;

    // Both are shaded as if lit from the upper left: the knob, and the disc beyond the LEDs.
    const auto rimRadius = 0.5f * drawing.rim->getDeviceBounds().getWidth() - 1.5f;

    // Samples halfway into the knob and on the disc beyond the LEDs, at upper left (-pi / 4)
    // against lower right (3 pi / 4), on the unlit ring so no glow interferes.
    for (const auto radius : { 0.5f * knobRadius, 0.5f * (ledDistance + 0.5f * ledLength + rimRadius) })
        EXPECT_GT (dark.brightnessAt (pointAt (centre, -0.25f * pi, radius)),
                   dark.brightnessAt (pointAt (centre, 0.75f * pi, radius)) + 0.02f)
            << "at radius " << radius;
}

TEST (LedRingLookAndFeel, TakesOnlyTheAccentsHueNotItsAlpha)
{
    // Each part sets its own strength, so a panel's translucent accent still lights the ring.
    const auto accent = juce::Colour (accentArgb);

    // Both states, since the disabled ring dims its parts from the same accent.
    for (const auto enabled : { true, false })
    {
        RingRequest request;
        request.area = { 0, 0, 100, 60 };
        request.enabled = enabled;
        const RenderedRing opaque (request);

        for (const auto alpha : { 0.0f, 0.25f, 0.5f })
        {
            // The same accent at alpha 0, 0.25 and 0.5, which must paint pixel for pixel the same
            // as the opaque accent.
            request.accent = accent.withAlpha (alpha).getARGB();
            const RenderedRing translucent (request);
            auto differing = 0;

            for (int y = 0; y < opaque.image.getHeight(); ++y)
                for (int x = 0; x < opaque.image.getWidth(); ++x)
                    differing += opaque.image.getPixelAt (x, y) != translucent.image.getPixelAt (x, y) ? 1 : 0;

            EXPECT_EQ (differing, 0) << "accent at alpha " << alpha << (enabled ? ", enabled" : ", disabled");
        }
    }
}

//==============================================================================
TEST (TarvikLedRingControl, ConfiguresItselfAsADraggedRotaryKnob)
{
    TarvikControls::TarvikLedRingControl control (juce::Colour (accentArgb), { 32.0f, 0.5f });
    // A plain slider with the same style and text box position supplies the default text box size
    // to compare with.
    const juce::Slider plain (juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);

    // The knob marks itself with a boolean property and leaves its component ID unset.
    const auto marker = control.getProperties()["tarvikLedRing"];
    EXPECT_TRUE (marker.isBool() && static_cast<bool> (marker));
    EXPECT_TRUE (control.getComponentID().isEmpty());

    EXPECT_EQ (control.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (control.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (control.getTextBoxWidth(), plain.getTextBoxWidth());
    EXPECT_EQ (control.getTextBoxHeight(), plain.getTextBoxHeight());

    // A sweep of three quarters of a turn, clockwise from the lower left through twelve
    // o'clock to the lower right, which stops at its ends.
    const auto rotary = control.getRotaryParameters();
    // The same unit-circle convention as pointAt: angle 0 is straight up, angles grow clockwise.
    const auto clockPosition = [] (float angle)
    { return juce::Point<float> (std::sin (angle), -std::cos (angle)); };
    const auto start = clockPosition (rotary.startAngleRadians);
    const auto middle = clockPosition (0.5f * (rotary.startAngleRadians + rotary.endAngleRadians));
    const auto end = clockPosition (rotary.endAngleRadians);
    // A sweep of 1.5 pi, its halfway point straight up and its ends mirrored across the vertical.
    EXPECT_NEAR (rotary.endAngleRadians - rotary.startAngleRadians, 1.5f * pi, 1.0e-5f);
    EXPECT_TRUE (start.x < 0.0f && start.y > 0.0f) << "starts at the lower left";
    EXPECT_NEAR (middle.x, 0.0f, 1.0e-5f) << "halfway at twelve o'clock";
    EXPECT_LT (middle.y, 0.0f) << "halfway at twelve o'clock";
    EXPECT_NEAR (end.x, -start.x, 1.0e-5f) << "ends opposite the start, at the lower right";
    EXPECT_NEAR (end.y, start.y, 1.0e-5f) << "ends opposite the start, at the lower right";
    EXPECT_TRUE (rotary.stopAtEnd);

    // A vertical drag of 180 px covers the whole range, with no velocity mode.
    EXPECT_EQ (control.getMouseDragSensitivity(), 180);
    EXPECT_FALSE (control.getVelocityBasedMode());
    EXPECT_TRUE (control.isScrollWheelEnabled());
    EXPECT_TRUE (control.isTextBoxEditable());

    // The value reads light on the dark face, with no box drawn round it.
    const auto textColour = control.findColour (juce::Slider::textBoxTextColourId);
    EXPECT_TRUE (textColour.isOpaque());
    EXPECT_GT (textColour.getBrightness(), 0.8f);
    EXPECT_TRUE (control.findColour (juce::Slider::textBoxBackgroundColourId).isTransparent());
    EXPECT_TRUE (control.findColour (juce::Slider::textBoxOutlineColourId).isTransparent());

    // The knob uses its own LedRingLookAndFeel, and its text box takes the same one, so both must
    // outlive neither.
    auto* lookAndFeel = dynamic_cast<TarvikControls::LedRingLookAndFeel*> (&control.getLookAndFeel());
    EXPECT_NE (lookAndFeel, nullptr);

    auto* textBox = findTextBox (control);
    ASSERT_NE (textBox, nullptr);
    EXPECT_EQ (&textBox->getLookAndFeel(), lookAndFeel);
}

TEST (TarvikLedRingControl, PaintsItsValueAsAnLedRing)
{
    TarvikControls::TarvikLedRingControl control (juce::Colour (accentArgb), { 32.0f, 0.5f });
    // A 0..1 range makes the value the ring's position: 0.5 of 25 LEDs lights 12.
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
    // The ring is centred in the 120 px width, at x = 60, and keeps its asked 32 px.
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
        // Runs as the text box starts being deleted, the moment that shows whether the
        // look-and-feel was let go first.
        void componentBeingDeleted (juce::Component& textBox) override
        {
            deleted = true;
            // A WeakReference goes null once its LookAndFeel is destroyed, so a non-null one here
            // means it still exists.
            lookAndFeelStillExisted = ringLookAndFeel != nullptr;

            auto* slider = textBox.getParentComponent();
            stillUsedIt = &textBox.getLookAndFeel() == ringLookAndFeel.get()
                       || (slider != nullptr && &slider->getLookAndFeel() == ringLookAndFeel.get());
        }

        juce::WeakReference<juce::LookAndFeel> ringLookAndFeel;
        bool deleted = false;
        bool lookAndFeelStillExisted = false;
        // Starts true, so it stays failing unless the callback runs and finds neither the text box
        // nor the slider on the ring's look-and-feel.
        bool stillUsedIt = true;
    };

    // A visible parent, so the knob is on screen and its destruction detaches it from a real
    // hierarchy.
    juce::Component panel;
    panel.setBounds (0, 0, 200, 200);
    panel.setVisible (true);

    auto control = std::make_unique<TarvikControls::TarvikLedRingControl> (juce::Colour (accentArgb), LedRingLayout { 32.0f, 0.5f });
    control->setBounds (10, 10, 120, 140);
    panel.addAndMakeVisible (*control);

    auto* textBox = findTextBox (*control);
    ASSERT_NE (textBox, nullptr);

    TextBoxWatcher watcher;
    // Taken before the reset, while the look-and-feel still exists; it must go null once the knob
    // is gone.
    watcher.ringLookAndFeel = &control->getLookAndFeel();
    ASSERT_EQ (&textBox->getLookAndFeel(), watcher.ringLookAndFeel.get());
    textBox->addComponentListener (&watcher);

    // Destroying the knob must release its look-and-feel, replace the text box while the
    // look-and-feel exists, and then destroy the look-and-feel.
    control.reset();

    EXPECT_TRUE (watcher.deleted);
    EXPECT_TRUE (watcher.lookAndFeelStillExisted) << "the look-and-feel was destroyed while the text box still had it";
    EXPECT_FALSE (watcher.stillUsedIt) << "the text box or the slider still used the look-and-feel";
    // The look-and-feel is gone with the knob, and the panel no longer holds it as a child.
    EXPECT_EQ (watcher.ringLookAndFeel.get(), nullptr);
    EXPECT_EQ (panel.getNumChildComponents(), 0);
}
