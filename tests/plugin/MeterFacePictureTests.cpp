/*
 * Renders the editor in a set of named states and compares each full-window picture, pixel for
 * pixel, with a stored PNG fixture. A state's name gives its fixture file, with an `@2x` suffix at
 * double scale. With fixture writing turned on, the pictures are saved as the new fixtures instead
 * of being compared. Any picture that differs is also saved to a differences folder for
 * inspection. A few states are checked again at double scale and on one editor whose scale and
 * wordmark change.
 */
#include "helpers/EditorTestHelpers.h"
#include "helpers/FaceImageHelpers.h"
#include "helpers/ProcessorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace OstrelTestHelpers;

namespace
{
    using FaceState = EditorStep;

    // The names double as fixture file names, so renaming a state needs a new fixture file.
    const FaceState faceStates[] = {
        { "listening", [] (EditorFixture& f)
          { f.show (0.0f, 0.0f, 0.0f); } },
        { "finding-pitch", [] (EditorFixture& f)
          { f.show (0.0f, 0.2f, 0.1f); } },
        { "in-tune", [] (EditorFixture& f)
          { f.show (440.0f); } },
        { "in-tune-plus-3", [] (EditorFixture& f)
          { f.showCents (3.0f); } },
        { "in-tune-minus-1", [] (EditorFixture& f)
          { f.showCents (-1.0f); } },
        { "sharp-green", [] (EditorFixture& f)
          { f.showCents (3.2f); } },
        { "flat-green", [] (EditorFixture& f)
          { f.showCents (-3.8f); } },
        { "sharp-yellow-green", [] (EditorFixture& f)
          { f.show (frequencyForCents (11.0f)); } },
        { "flat-yellow-green", [] (EditorFixture& f)
          { f.show (frequencyForCents (-7.0f)); } },
        { "sharp-amber", [] (EditorFixture& f)
          { f.show (frequencyForCents (25.0f)); } },
        { "flat-amber", [] (EditorFixture& f)
          { f.show (frequencyForCents (-19.0f)); } },
        { "sharp-orange", [] (EditorFixture& f)
          { f.show (frequencyForCents (37.0f)); } },
        { "flat-orange", [] (EditorFixture& f)
          { f.show (frequencyForCents (-41.0f)); } },
        { "sharp-red", [] (EditorFixture& f)
          { f.show (frequencyForCents (45.0f)); } },
        { "flat-red", [] (EditorFixture& f)
          { f.show (frequencyForCents (-47.0f)); } },
        { "pointer-right-end", [] (EditorFixture& f)
          { f.showCents (50.0f); } },
        { "pointer-left-end", [] (EditorFixture& f)
          { f.showCents (-50.0f); } },
        { "beyond-the-left-end", [] (EditorFixture& f)
          { f.showCents (-75.0f); } },
        { "knob-at-430", [] (EditorFixture& f)
          { setParameter (f.processor, "referenceA", 430.0f); f.show (440.0f); } },
        { "knob-at-450", [] (EditorFixture& f)
          { setParameter (f.processor, "referenceA", 450.0f); f.show (0.0f, 0.0f, 0.0f); } },
        { "no-wordmark", [] (EditorFixture& f)
          { OstrelTunerEditorTestAccess::dropWordmark (f.editor); f.show (frequencyForCents (25.0f)); } },
        // A guitar's nearest string a semitone off: the meter at its end, the cents in full.
        { "guitar-f2", [] (EditorFixture& f)
          {
              // This sets the instrument parameter directly before showing the reading that goes
              // with it.
              setParameter (f.processor, "instrument", 1.0f);
              f.show (87.307f);
          } },
        { "werckmeister-b-flat", [] (EditorFixture& f)
          {
              setParameter (f.processor, "temperament", 4.0f);
              setParameter (f.processor, "transpose", 2.0f);
              f.show (0.0f, 0.0f, 0.0f);
          } },
    };

    // A 2x display renders the same face from the same drawing at twice the pixels.
    const char* const doubleScaleStates[] = { "listening", "in-tune", "sharp-red", "flat-amber", "knob-at-450", "werckmeister-b-flat" };

    // A linear search by name; an unknown name asserts in debug builds and falls back to the first
    // state.
    const FaceState& findState (const char* name)
    {
        for (const auto& state : faceStates)
            if (juce::String (name) == state.name)
                return state;

        jassertfalse;
        return faceStates[0];
    }

    juce::String getFixtureName (const FaceState& state, float scale)
    {
        return juce::String (state.name) + (juce::roundToInt (scale) == 1 ? "" : "@" + juce::String (juce::roundToInt (scale)) + "x") + ".png";
    }

    /** Compares one picture of the whole window with its fixture, or writes the fixture. */
    void checkAgainstFixture (const juce::Image& picture, const juce::String& fixtureName)
    {
        const auto file = getFaceFixtureFolder().getChildFile (fixtureName);

        // In writing mode, the picture becomes the fixture and nothing is compared.
        if (isWritingFaceFixtures())
        {
            ASSERT_TRUE (savePng (picture, file)) << file.getFullPathName();
            return;
        }

        const auto expected = loadPng (file);
        // A missing fixture fails here, so a new state needs its PNG written first.
        ASSERT_TRUE (expected.isValid()) << "no fixture " << file.getFullPathName()
                                         << " (OSTREL_WRITE_FACE_FIXTURES=1 writes it)";

        const auto difference = compareImages (picture, expected);

        // Only a differing picture is saved, under the fixture's own name, so it can be compared
        // with the stored one side by side.
        if (! difference.isIdentical())
            savePng (picture, juce::File::getCurrentWorkingDirectory().getChildFile ("face-differences").getChildFile (fixtureName));

        EXPECT_TRUE (difference.isIdentical()) << fixtureName << ": " << difference.describe();
    }
}

//==============================================================================
TEST (FacePictures, EveryStateLooksAsDesigned)
{
    for (const auto& state : faceStates)
    {
        // A fresh editor per state, so nothing drawn for one state carries into the next.
        EditorFixture fixture;
        state.action (fixture);
        // The snapshot covers the editor's whole local bounds and includes its children, at scale
        // 1.
        checkAgainstFixture (fixture.editor.createComponentSnapshot (fixture.editor.getLocalBounds(), true, 1.0f),
                             getFixtureName (state, 1.0f));
    }
}

TEST (FacePictures, ADoubleScaleDisplayLooksAsDesigned)
{
    // Each listed name must exist in `faceStates`, or `findState` asserts.
    for (const auto* name : doubleScaleStates)
    {
        const auto& state = findState (name);
        EditorFixture fixture;
        state.action (fixture);
        checkAgainstFixture (fixture.editor.createComponentSnapshot (fixture.editor.getLocalBounds(), true, 2.0f),
                             getFixtureName (state, 2.0f));
    }
}

TEST (FacePictures, TheStillPartsAreRedrawnWhenTheScaleOrTheWordmarkChanges)
{
    // Unlike the other tests, one editor is kept throughout, so any still parts drawn for one
    // scale or wordmark must be redrawn for the next.
    EditorFixture fixture;
    findState ("listening").action (fixture);
    auto& editor = fixture.editor;

    // One editor moved between displays of different scales, then losing its wordmark.
    for (const auto scale : { 1.0f, 2.0f, 1.0f })
        checkAgainstFixture (editor.createComponentSnapshot (editor.getLocalBounds(), true, scale),
                             getFixtureName (findState ("listening"), scale));

    // The `no-wordmark` action also shows a new reading on the same editor, and the result must
    // match the fixture from a fresh editor.
    findState ("no-wordmark").action (fixture);
    checkAgainstFixture (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f),
                         getFixtureName (findState ("no-wordmark"), 1.0f));
}
