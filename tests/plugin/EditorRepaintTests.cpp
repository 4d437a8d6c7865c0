/*
 * Drives the editor through a fixed list of readings, calling its timer callback directly, and
 * checks the area each step asks to repaint. `ShownEditor::step` runs one action and returns that
 * area as a rectangle list. The tests use it to check four things: a tick with nothing new asks
 * for no paint; painting only the asked-for areas rebuilds the whole face; a small meter move
 * stays inside the meter; and steady or changing ticks keep their allocation counts within fixed
 * limits.
 */
#include "helpers/EditorRepaintHelpers.h"
#include "helpers/FaceImageHelpers.h"
#include "helpers/ProcessorHelpers.h"
#include "realtime/RealtimeCallCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace OstrelTestHelpers;

namespace
{
    // Calls the timer callback directly, so a test decides exactly when the editor refreshes
    // instead of waiting on a real timer.
    void tick (EditorFixture& f) { f.editor.timerCallback(); }

    // The order matters for the whole-face test, which walks one editor through every step in
    // turn, so each step's repaint is measured against the step before it.
    const EditorStep steps[] = {
        { "finding pitch", [] (EditorFixture& f)
          { f.show (0.0f, 0.2f, 0.1f); } },
        { "listening", [] (EditorFixture& f)
          { f.show (0.0f, 0.0f, 0.0f); } },
        { "in tune", [] (EditorFixture& f)
          { f.show (440.0f); } },
        { "sharp, yellow-green", [] (EditorFixture& f)
          { f.show (frequencyForCents (9.0f)); } },
        { "one segment on", [] (EditorFixture& f)
          { f.show (frequencyForCents (11.0f)); } },
        { "pointer turns amber", [] (EditorFixture& f)
          { f.showCents (18.5f); } },
        { "flat, red", [] (EditorFixture& f)
          { f.show (frequencyForCents (-44.0f)); } },
        { "left end", [] (EditorFixture& f)
          { f.showCents (-50.0f); } },
        { "right end", [] (EditorFixture& f)
          { f.showCents (50.0f); } },
        { "centre again, in tune at +3", [] (EditorFixture& f)
          { f.showCents (3.0f); } },
        { "reference moved by the knob", [] (EditorFixture& f)
          { setParameter (f.processor, "referenceA", 432.0f); tick (f); } },
        { "knob at its top", [] (EditorFixture& f)
          { setParameter (f.processor, "referenceA", 450.0f); tick (f); } },
        { "reading lost", [] (EditorFixture& f)
          { f.show (0.0f, 0.2f, 0.1f); } },
        { "silence", [] (EditorFixture& f)
          { f.show (0.0f, 0.0f, 0.0f); } },
    };
}

//==============================================================================
TEST (EditorRepaint, AnUnchangedTickAsksForNoPaintAtAll)
{
    // Each state gets a fresh editor, so a repaint left over from an earlier state cannot hide in
    // these ticks.
    for (const auto& state : steps)
    {
        ShownEditor shown;
        shown.step (state.action);

        // Three ticks, not one, so a repaint that arrives one tick late is caught too.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE (shown.step (tick).isEmpty()) << state.name << ", tick " << i;
    }
}

TEST (EditorRepaint, PaintingOnlyWhatATickAsksForGivesTheWholeFace)
{
    ShownEditor shown;
    const auto editorArea = shown.editor().getLocalBounds();

    for (const auto& step : steps)
    {
        const auto areas = shown.step (step.action);

        // A step that invalidated the whole editor would pass the image check trivially, so a full
        // repaint is ruled out first.
        EXPECT_FALSE (areas.containsRectangle (editorArea)) << step.name << " repainted the whole face";

        // The screen built from the requested areas alone must match a full snapshot pixel for
        // pixel; anything changed but not asked for shows as a difference.
        const auto difference = compareImages (shown.screen, shown.snapshot());
        EXPECT_TRUE (difference.isIdentical()) << step.name << ": " << difference.describe();
    }
}

TEST (EditorRepaint, TheMeterRepaintsOnlyTheSegmentsAndPointerThatChange)
{
    ShownEditor shown;
    shown.step ([] (EditorFixture& f)
                { f.showCents (-22.0f); });

    // From segment 14 to 15 the cents text changes with it; the frame, the scale and the other
    // segments stay as they are.
    const auto areas = shown.step ([] (EditorFixture& f)
                                   { f.showCents (-20.0f); });
    const auto centsText = shown.fixture.label ("cents-label").getBounds();
    // The cents label changes along with the segment, so its bounds are removed before the rest is
    // checked against the meter's box.
    juce::RectangleList<int> meterAreas (areas);
    meterAreas.subtract (centsText);
    const auto bounds = meterAreas.getBounds();

    EXPECT_FALSE (meterAreas.isEmpty());
    // The remaining repaint must lie inside this fixed pixel box, leaving the frame, the scale and
    // the other segments unpainted.
    EXPECT_GE (bounds.getX(), 210);
    EXPECT_LE (bounds.getRight(), 275);
    EXPECT_GE (bounds.getY(), 85);
    EXPECT_LE (bounds.getBottom(), 225);
}

//==============================================================================
TEST (EditorRepaint, ASteadyTickAllocatesNothing)
{
    for (const auto& state : steps)
    {
        ShownEditor shown;
        shown.step (state.action);
        // One tick after the state settles any first-tick work, so only the steady ticks are
        // counted below.
        shown.step (tick);

        const RealtimeCallCounter::ScopedCount count;

        for (int i = 0; i < 100; ++i)
            shown.step (tick);

        EXPECT_EQ (count.getCounts().allocations, 0u) << state.name;
    }
}

TEST (EditorRepaint, AChangingReadingAllocatesABoundedAmountPerTick)
{
    ShownEditor shown;
    shown.step ([] (EditorFixture& f)
                { f.show (frequencyForCents (-30.0f)); });
    // The second reading differs from the first, so the loop starts from a reading that is already
    // changing.
    shown.step ([] (EditorFixture& f)
                { f.show (frequencyForCents (30.0f)); });

    // Each tick a new reading, with new texts, a segment going out and another coming on. The
    // refresh itself only formats the two number texts; painting is the framework's text layout
    // and shape filling for the labels and the few segments that change.
    size_t refreshing = 0, painting = 0;

    for (int i = 0; i < 100; ++i)
    {
        // Clearing the areas before each reading means the paint below counts only this tick's
        // areas.
        shown.dirtyAreas.clear();

        {
            const RealtimeCallCounter::ScopedCount count;
            // Alternating -30 and +30 cents makes every tick a new reading.
            shown.fixture.show (frequencyForCents (i % 2 == 0 ? -30.0f : 30.0f));
            refreshing += count.getCounts().allocations;
        }

        const RealtimeCallCounter::ScopedCount count;
        shown.paintDirtyAreas();
        painting += count.getCounts().allocations;
    }

    // About 260 a paint on JUCE 7 and 345 on JUCE 8, whose text layout goes through HarfBuzz.
    EXPECT_LE (refreshing, 100u * 10u);
    // The limits are per-tick budgets multiplied by the 100 ticks: 10 allocations per refresh and
    // 400 per paint.
    EXPECT_LE (painting, 100u * 400u);
}
