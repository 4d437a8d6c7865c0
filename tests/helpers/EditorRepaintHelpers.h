#pragma once

#include "helpers/EditorTestHelpers.h"

#include <functional>

namespace OstrelTestHelpers
{
    /** Collects the areas a component and its children ask to have repainted. */
    struct RepaintRecorder final : public juce::CachedComponentImage
    {
        explicit RepaintRecorder (juce::RectangleList<int>& areasToFill) : areas (areasToFill) {}

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            areas.add ({ 0, 0, FaceRules::editorWidth, FaceRules::editorHeight });
            return false;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.add (area);
            return false;
        }
        void releaseResources() override {}

        juce::RectangleList<int>& areas;
    };

    /** The editor in a stand-in for its window: what a tick asks to repaint is painted, and only
        that, into a picture kept from tick to tick, as a window's back buffer would be.
    */
    struct ShownEditor
    {
        ShownEditor()
        {
            window.setSize (editor().getWidth(), editor().getHeight());
            window.addAndMakeVisible (editor());
            window.setVisible (true);
            window.setCachedComponentImage (new RepaintRecorder (dirtyAreas));
            screen = snapshot();
            dirtyAreas.clear();
        }

        ~ShownEditor()
        {
            window.setCachedComponentImage (nullptr);
        }

        OstrelTunerAudioProcessorEditor& editor() { return fixture.editor; }

        juce::Image snapshot() { return editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f); }

        /** Runs something that may ask for repaints, then paints what it asked for. */
        juce::RectangleList<int> step (const std::function<void (EditorFixture&)>& action)
        {
            dirtyAreas.clear();
            action (fixture);
            paintDirtyAreas();
            return dirtyAreas;
        }

        /** Paints the whole window, as when it is first shown or uncovered. */
        void paintAll()
        {
            juce::Graphics g (screen);
            editor().paintEntireComponent (g, true);
        }

        void paintDirtyAreas()
        {
            if (dirtyAreas.isEmpty())
                return;

            dirtyAreas.consolidate();
            juce::Graphics g (screen);
            g.reduceClipRegion (dirtyAreas);
            editor().paintEntireComponent (g, true);
        }

        EditorFixture fixture;
        juce::Component window;
        juce::RectangleList<int> dirtyAreas;
        juce::Image screen;
    };
}
