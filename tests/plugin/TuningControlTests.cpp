/*
 * Tests the editor's tuning button and menu, and the calibration that sets reference A from a
 * played note, driving both as a user and a host would. findItem walks the popup menu by item
 * texts, and choose runs an item's action followed by one timer tick so the caption is refreshed.
 * HostRecorder logs parameter changes and gesture begins and ends as the host sees them.
 * TonePlayer feeds sine audio through processBlock, analyses the frames that are ready and ticks
 * the editor, so calibration cases can check the resulting reference, host events and caption.
 */
#include "helpers/EditorTestHelpers.h"
#include "helpers/ProcessorHelpers.h"
#include "plugin/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace OstrelTestHelpers;
using Access = OstrelTunerEditorTestAccess;

namespace
{
    // Non-ASCII menu and caption texts in this file are written as UTF-8 byte escapes and must be
    // read as UTF-8 to compare correctly.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    /** The menu's item at a path of texts through its submenus, or null. */
    const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const std::vector<juce::String>& path, size_t depth = 0)
    {
        for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        {
            const auto& item = items.getItem();

            if (item.text != path[depth])
                continue;

            if (depth + 1 == path.size())
                return &item;

            return item.subMenu != nullptr ? findItem (*item.subMenu, path, depth + 1) : nullptr;
        }

        return nullptr;
    }

    /** Chooses an item as a click on it would, then lets the face refresh. */
    void choose (EditorFixture& fixture, const std::vector<juce::String>& path)
    {
        // The menu is built afresh from the current parameters; item points into this local copy,
        // so it is used before the function returns.
        const auto menu = Access::tuningMenu (fixture.editor);
        const auto* item = findItem (menu, path);
        // An ASSERT in a void helper only returns from the helper. The failure is still recorded,
        // but the calling test carries on.
        ASSERT_NE (item, nullptr) << path.back();
        ASSERT_TRUE (item->isEnabled) << path.back();
        ASSERT_TRUE (item->action != nullptr) << path.back();
        item->action();
        // One tick so the caption shows the choice before the test reads it.
        fixture.editor.timerCallback();
    }

    /** What a host hears of the parameters: each change, and the gestures around them. */
    struct HostRecorder final : public juce::AudioProcessorListener
    {
        // Registers on construction and unregisters on destruction, so a recorder must not outlive
        // its processor.
        explicit HostRecorder (juce::AudioProcessor& processorToWatch) : processor (processorToWatch) { processor.addListener (this); }
        ~HostRecorder() override { processor.removeListener (this); }

        // Only the parameter's ID is recorded, not its value, so tests compare the order of
        // begins, changes and ends.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { events.push_back ("change " + idOf (index)); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ("begin " + idOf (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ("end " + idOf (index)); }

        std::string idOf (int index) const
        {
            // Gives "?" for a parameter without an ID.
            const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
            return parameter != nullptr ? parameter->paramID.toStdString() : "?";
        }

        juce::AudioProcessor& processor;
        std::vector<std::string> events;
    };

    // Reads the raw value the processor uses rather than the normalised one, so transposition
    // reads 2 for +2.
    float valueOf (EditorFixture& fixture, const OstrelParameters::Parameter& parameter)
    {
        return fixture.processor.parameters.getRawParameterValue (parameter.id)->load();
    }

    juce::String caption (EditorFixture& fixture) { return fixture.text ("tuning-caption"); }
}

//==============================================================================
TEST (TuningControl, TheCaptionIsAButtonThatTheKeyboardAndAssistiveTechnologyReach)
{
    EditorFixture fixture;
    auto& button = Access::tuningButton (fixture.editor);

    EXPECT_EQ (caption (fixture), "CHROMATIC");
    EXPECT_TRUE (button.isAccessible());
    EXPECT_EQ (button.getTitle(), "Tuning");
    EXPECT_EQ (button.getDescription(), "CHROMATIC") << "assistive technology reads what the caption shows";
    EXPECT_TRUE (button.getWantsKeyboardFocus());
    // The label's bounds are relative to the button, so the button's position is added before the
    // containment check.
    EXPECT_TRUE (button.getBounds().contains (fixture.label ("tuning-caption").getBounds() + button.getPosition()));

    auto clicks = 0;
    button.onClick = [&clicks]
    { ++clicks; };

    // Each of the three keys must be consumed and fire onClick once, so clicks reaches 3.
    // keyPressed is virtual, so calling it through Component still reaches the button's override.
    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::spaceKey, juce::KeyPress::downKey })
        EXPECT_TRUE (static_cast<juce::Component&> (button).keyPressed (juce::KeyPress (key)));

    EXPECT_EQ (clicks, 3) << "Return, space and the down arrow open the menu";
    // Any other key must be left for other components.
    EXPECT_FALSE (static_cast<juce::Component&> (button).keyPressed (juce::KeyPress ('x')));
}

TEST (TuningControl, TheMenuOffersEveryPartOfTheTuning)
{
    EditorFixture fixture;
    const auto menu = Access::tuningMenu (fixture.editor);

    juce::StringArray top;

    // Separators are skipped, so top lists only named items.
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (! items.getItem().isSeparator)
            top.add (items.getItem().text);

    EXPECT_EQ (top.joinIntoString (" | "), utf8 ("Instrument | Temperament | Root | Transposition | Load Scala scale\xe2\x80\xa6 | "
                                                 "Set A from a played note | Back to chromatic, equal"));

    EXPECT_TRUE (findItem (menu, { "Instrument", "Chromatic" })->isTicked);
    EXPECT_TRUE (findItem (menu, { "Temperament", "Equal" })->isTicked);
    EXPECT_TRUE (findItem (menu, { "Root", "C" })->isTicked);
    EXPECT_TRUE (findItem (menu, { "Transposition", "None" })->isTicked);
    // No scale has been loaded yet, so the Scala entry is shown but disabled.
    EXPECT_FALSE (findItem (menu, { "Temperament", "Scala scale (none loaded)" })->isEnabled);
    EXPECT_FALSE (findItem (menu, { "Back to chromatic, equal" })->isEnabled) << "nothing to go back from";
    EXPECT_NE (findItem (menu, { "Root", utf8 ("F\xe2\x99\xaf") }), nullptr);
    EXPECT_NE (findItem (menu, { "Transposition", utf8 ("B\xe2\x99\xad +2") }), nullptr);
    EXPECT_NE (findItem (menu, { "Transposition", "C -24" }), nullptr);
}

TEST (TuningControl, ChoicesGoThroughTheHostsGestureAndShowInTheCaption)
{
    EditorFixture fixture;
    // Set before the recorder exists, so this change is not recorded, and the last check can show
    // that going back to chromatic leaves it alone.
    setParameter (fixture.processor, OstrelParameters::referenceA.id, 442.0f);
    HostRecorder host (fixture.processor);

    choose (fixture, { "Instrument", "Guitar, drop D" });
    // A menu choice must reach the host as one begin, one change and one end for its parameter.
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin instrument", "change instrument", "end instrument" }));
    EXPECT_EQ (caption (fixture), utf8 ("GUITAR \xc2\xb7 DROP D"));
    EXPECT_EQ (Access::tuningButton (fixture.editor).getDescription(), caption (fixture));

    // The instrument goes back to Chromatic first, so the caption names the temperament and the
    // transposition.
    choose (fixture, { "Instrument", "Chromatic" });
    choose (fixture, { "Temperament", "Werckmeister III" });
    choose (fixture, { "Transposition", utf8 ("B\xe2\x99\xad +2") });
    EXPECT_EQ (caption (fixture), utf8 ("WERCKMEISTER III IN C \xc2\xb7 B\xe2\x99\xad +2"));
    EXPECT_EQ (valueOf (fixture, OstrelParameters::transpose), 2.0f);

    choose (fixture, { "Root", utf8 ("D\xe2\x99\xaf") });
    EXPECT_EQ (caption (fixture), utf8 ("WERCKMEISTER III IN D\xe2\x99\xaf \xc2\xb7 B\xe2\x99\xad +2"));

    // Cleared so that only the reset's events are compared.
    host.events.clear();
    choose (fixture, { "Back to chromatic, equal" });
    EXPECT_EQ (caption (fixture), "CHROMATIC");
    std::vector<std::string> eachInItsGesture;

    // The reset is expected to set four parameters in this order, each in its own gesture: 4 × 3 =
    // 12 events.
    for (const auto* id : { "instrument", "temperament", "temperamentRoot", "transpose" })
        for (const auto* event : { "begin ", "change ", "end " })
            eachInItsGesture.push_back (event + std::string (id));

    EXPECT_EQ (host.events, eachInItsGesture);
    EXPECT_EQ (valueOf (fixture, OstrelParameters::referenceA), 442.0f) << "the reference stays";
}

TEST (TuningControl, AChangeFromTheHostShowsAtTheNextTick)
{
    EditorFixture fixture;
    // Set from outside the editor, as a host would; the editor sees it only on its next tick.
    setParameter (fixture.processor, OstrelParameters::instrument.id, static_cast<float> (Tuning::Instrument::cello));
    fixture.show (440.0f);

    EXPECT_EQ (caption (fixture), "CELLO");
    EXPECT_EQ (fixture.text ("note-label"), "A3");
    // A 440 Hz tone read against A3 is one octave, or 1200 cents, sharp.
    EXPECT_EQ (fixture.text ("cents-label"), "+1200.0 cents");

    // setScalaScale returns an empty string when it accepts the scale.
    EXPECT_TRUE (fixture.processor.setScalaScale ("Seven steps\n7\n100.\n300.\n500.\n700.\n800.\n1000.\n2/1\n", "seven.scl").isEmpty());
    setParameter (fixture.processor, OstrelParameters::temperament.id, static_cast<float> (Tuning::Temperament::scala));
    // This one tick must pick up both the loaded scale and the temperament change.
    fixture.editor.timerCallback();
    EXPECT_EQ (caption (fixture), utf8 ("CELLO \xc2\xb7 SEVEN STEPS IN C"));
    EXPECT_TRUE (findItem (Access::tuningMenu (fixture.editor), { "Temperament", "Scala: Seven steps" })->isTicked);
}

//==============================================================================
namespace
{
    /** Plays a tone into the processor for a number of refresh ticks, analysing each frame as
        the analysis thread would, and refreshing the face after each tick's audio.
    */
    struct TonePlayer
    {
        static constexpr double sampleRate = 48000.0;
        static constexpr int samplesPerTick = 1600; // 30 ticks a second

        // Phase advances each sample by the frequency at that moment, so changes of frequency
        // glide without jumps. samplesPlayed carries time across calls, so a second play continues
        // where the first ended.
        void play (EditorFixture& fixture, int ticks, const std::function<double (double seconds)>& frequencyAt, float amplitude = 0.3f)
        {
            juce::AudioBuffer<float> block (2, samplesPerTick);
            juce::MidiBuffer midi;

            for (int tick = 0; tick < ticks; ++tick)
            {
                for (int i = 0; i < samplesPerTick; ++i)
                {
                    phase += juce::MathConstants<double>::twoPi * frequencyAt (static_cast<double> (samplesPlayed++) / sampleRate) / sampleRate;
                    const auto sample = amplitude * static_cast<float> (std::sin (phase));
                    block.setSample (0, i, sample);
                    block.setSample (1, i, sample);
                }

                // Both channels carry the same sample.
                fixture.processor.processBlock (block, midi);
                // Analysis runs here on the test thread, so everything analysed from this block is
                // available to the tick that follows.
                OstrelTunerProcessorTestAccess::analyseReadyFrames (fixture.processor);
                fixture.editor.timerCallback();
            }
        }

        double phase = 0.0;
        juce::int64 samplesPlayed = 0;
    };

    // 60 ticks at 30 a second is two seconds of audio.
    constexpr int twoSecondsOfTicks = 60;
}

TEST (Calibration, SetsAFromASteadyNoteOfAnyNameInTheCurrentTuning)
{
    // Werckmeister III on C puts E 498.045 cents below A.
    const auto werckmeisterE4At441 = 441.0 * std::exp2 (-498.045 / 1200.0);

    struct Case
    {
        const char* name;
        std::vector<juce::String> temperament;
        double frequency;
        float referenceA;
    };
    // 436 × 2^(7/12) is about 653.3 Hz, an E above A, and 438.6 × 2^(-1/12) about 414.0 Hz. In
    // each case the expected A is the reference that puts the played note in tune.
    const Case cases[] = {
        { "an A played at 442", { "Temperament", "Equal" }, 442.0, 442.0f },
        { "an E played in a tuning at 436", { "Temperament", "Equal" }, 436.0 * std::exp2 (7.0 / 12.0), 436.0f },
        { "a Werckmeister E played at 441", { "Temperament", "Werckmeister III" }, werckmeisterE4At441, 441.0f },
        { "a G# with a tremble", { "Temperament", "Equal" }, 438.6 * std::exp2 (-1.0 / 12.0), 438.6f },
    };

    for (const auto& c : cases)
    {
        EditorFixture fixture;
        // The temperament is chosen before the recorder exists, so only the calibration's events
        // are recorded.
        choose (fixture, c.temperament);
        HostRecorder host (fixture.processor);
        TonePlayer player;

        choose (fixture, { "Set A from a played note" });
        EXPECT_EQ (caption (fixture), utf8 ("LISTENING FOR A STEADY NOTE\xe2\x80\xa6")) << c.name;

        // Only the case named with "tremble" gets a 0.1% vibrato at 5 Hz, about 1.7 cents each
        // way, which must still count as steady.
        const auto tremble = juce::String (c.name).contains ("tremble") ? 0.001 : 0.0;
        player.play (fixture, twoSecondsOfTicks, [&c, tremble] (double t)
                     { return c.frequency * (1.0 + tremble * std::sin (juce::MathConstants<double>::twoPi * 5.0 * t)); });

        // EXPECT_FLOAT_EQ allows only a few units in the last place, so A must be set to the
        // case's value as a float.
        EXPECT_FLOAT_EQ (valueOf (fixture, OstrelParameters::referenceA), c.referenceA) << c.name;
        EXPECT_EQ (host.events, (std::vector<std::string> { "begin referenceA", "change referenceA", "end referenceA" })) << c.name;
        // The caption gives the new A with one decimal, for example "A SET TO 442.0 HZ".
        EXPECT_EQ (caption (fixture), "A SET TO " + juce::String (c.referenceA, 1) + " HZ") << c.name;

        // One more tick so the reading uses the new reference; the note must then be within 0.2
        // cents of in tune.
        fixture.editor.timerCallback();
        EXPECT_NEAR (OstrelTunerEditorTestAccess::lastReading (fixture.editor).cents, 0.0f, 0.2f) << c.name << ": the note now reads in tune";

        // 120 more ticks, four seconds of the same note, after which the confirmation is expected
        // to be gone.
        player.play (fixture, 120, [&c] (double)
                     { return c.frequency; });
        EXPECT_NE (caption (fixture), "A SET TO " + juce::String (c.referenceA, 1) + " HZ") << c.name << ": the message goes after a while";
    }
}

TEST (Calibration, ChangesNothingWithoutASteadyNoteInRange)
{
    struct Case
    {
        const char* name;
        std::function<double (double)> frequencyAt;
        float amplitude;
        const char* caption;
    };
    // Silence has zero amplitude, and the wavering note swings 40 cents each way three times a
    // second. The changing note jumps from 440 to 493.88 Hz at one second. The last two would put
    // A at 452.3 and 429.0 Hz, outside the 430–450 range that the message names.
    const Case cases[] = {
        { "silence", [] (double)
          { return 440.0; },
          0.0f, "NO STEADY NOTE HEARD \xc2\xb7 A UNCHANGED" },
        { "a wavering note", [] (double t)
          { return 440.0 * std::exp2 (40.0 / 1200.0 * std::sin (juce::MathConstants<double>::twoPi * 3.0 * t)); },
          0.3f, "NO STEADY NOTE HEARD \xc2\xb7 A UNCHANGED" },
        { "a note that changes halfway", [] (double t)
          { return t < 1.0 ? 440.0 : 493.88; },
          0.3f, "NO STEADY NOTE HEARD \xc2\xb7 A UNCHANGED" },
        { "an A too sharp for the knob", [] (double)
          { return 452.3; },
          0.3f, "A WOULD BE 452.3 HZ, OUTSIDE 430\xe2\x80\x93"
                "450 \xc2\xb7 A UNCHANGED" },
        { "a C too flat for the knob", [] (double)
          { return 429.0 * std::exp2 (-9.0 / 12.0); },
          0.3f, "A WOULD BE 429.0 HZ, OUTSIDE 430\xe2\x80\x93"
                "450 \xc2\xb7 A UNCHANGED" },
    };

    for (const auto& c : cases)
    {
        EditorFixture fixture;
        HostRecorder host (fixture.processor);
        TonePlayer player;

        choose (fixture, { "Set A from a played note" });
        // While it is listening, the item is disabled, so a second calibration cannot start.
        EXPECT_FALSE (findItem (Access::tuningMenu (fixture.editor), { "Set A from a played note" })->isEnabled) << "once at a time";

        player.play (fixture, twoSecondsOfTicks, c.frequencyAt, c.amplitude);

        EXPECT_EQ (caption (fixture), utf8 (c.caption)) << c.name;
        // A must still read 440, the value it had before listening began.
        EXPECT_FLOAT_EQ (valueOf (fixture, OstrelParameters::referenceA), 440.0f) << c.name;
        // No gesture and no change may reach the host.
        EXPECT_TRUE (host.events.empty()) << c.name;
    }
}
