#include "helpers/EditorRepaintHelpers.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
    using OstrelTestHelpers::EditorFixture;
    using OstrelTestHelpers::frequencyForCents;
    using OstrelTestHelpers::ShownEditor;

    // One paint of the whole face with a reading on it, as when the window is first shown or
    // uncovered. The still layers are made on the first paint and reused from then on.
    void BM_FacePaintWhole (benchmark::State& state)
    {
        ShownEditor shown;
        shown.step ([] (EditorFixture& f)
                    { f.show (frequencyForCents (25.0f)); });
        shown.paintAll();

        for (auto _ : state)
            shown.paintAll();
    }

    // The first paint of a new editor, which draws the still layers before copying them: about
    // what every paint of every tick cost when nothing was kept.
    void BM_FacePaintWholeWithoutLayers (benchmark::State& state)
    {
        for (auto _ : state)
        {
            state.PauseTiming();
            auto shown = std::make_unique<ShownEditor>();
            shown->step ([] (EditorFixture& f)
                         { f.show (frequencyForCents (25.0f)); });
            state.ResumeTiming();

            shown->paintAll();

            state.PauseTiming();
            shown.reset();
            state.ResumeTiming();
        }
    }

    // A refresh tick with the same reading as before, and the paint it asks for: none.
    void BM_FaceTickUnchanged (benchmark::State& state)
    {
        ShownEditor shown;
        shown.step ([] (EditorFixture& f)
                    { f.show (frequencyForCents (25.0f)); });

        for (auto _ : state)
            shown.step ([] (EditorFixture& f)
                        { f.editor.timerCallback(); });
    }

    // A refresh tick whose reading moves by one segment, and the paint it asks for: the texts,
    // the segments that change and the pointer.
    void BM_FaceTickChanged (benchmark::State& state)
    {
        ShownEditor shown;
        auto sharp = false;

        for (auto _ : state)
        {
            sharp = ! sharp;
            shown.step ([sharp] (EditorFixture& f)
                        { f.show (frequencyForCents (sharp ? 25.0f : 23.0f)); });
        }
    }
}

BENCHMARK (BM_FacePaintWhole)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FacePaintWholeWithoutLayers)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FaceTickUnchanged)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FaceTickChanged)->Unit (benchmark::kMicrosecond);
