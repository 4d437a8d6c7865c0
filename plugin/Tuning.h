#pragma once

#include "plugin/ScalaScale.h"
#include "plugin/TuningNames.h"
#include "plugin/TuningReading.h"

#include <array>

//==============================================================================
/**
    What the tuner tunes to: a reference A, a temperament rotated to a root, an instrument whose
    strings are the only targets (or every note), and a transposition of the names.

    Plain data and functions: the editor, the processor and the tools all read through it, so a
    reading means the same everywhere. A tuning is a value, copied without allocating.
*/
class Tuning final
{
public:
    //==============================================================================
    enum class Temperament
    {
        equal,
        just,
        pythagorean,
        meantone,
        werckmeister3,
        kirnberger3,
        vallotti,
        young2,
        scala
    };

    enum class Instrument
    {
        chromatic,
        guitar,
        guitar7,
        guitarDropD,
        guitarDadgad,
        guitarOpenG,
        bass,
        bass5,
        violin,
        viola,
        cello,
        doubleBass,
        ukulele,
        mandolin,
        banjo
    };

    static constexpr int mostTransposeSemitones = TuningNames::mostTransposeSemitones;

    /** The index of a name in a table by its id, or -1. */
    static int findTemperament (const juce::String& id);
    static int findInstrument (const juce::String& id);
    static int findRoot (const juce::String& name);

    //==============================================================================
    struct Settings
    {
        float referenceA = 440.0f;
        Temperament temperament = Temperament::equal;
        int root = 0; // pitch class, 0 is C
        Instrument instrument = Instrument::chromatic;
        int transpose = 0;

        bool operator== (const Settings& other) const noexcept;
        bool operator!= (const Settings& other) const noexcept { return ! operator== (other); }
    };

    /** Equal temperament at A = 440 Hz, every note, no transposition. */
    Tuning() : Tuning (Settings {}) {}

    /** The scale is used only by the scala temperament; without one that reads as equal. */
    explicit Tuning (const Settings& settings, const ScalaScale* scale = nullptr);

    const Settings& getSettings() const noexcept { return settings; }

    //==============================================================================
    /** The nearest target to a frequency and how far off it is, in cents. Past ±50 only for an
        instrument, whose strings may lie far apart. Invalid unless the frequency and the
        reference are positive and finite and far enough apart to name a note.
    */
    TuningReading read (float frequencyHz, float confidence) const;

    /** The reading against equal temperament, every note, no transposition: the tuner's first
        and default reading, computed exactly as it always was.
    */
    static TuningReading readEqual (float frequencyHz, float referenceAHz, float confidence);

    /** The reference A at which a frequency reads 0 cents against its nearest note of the
        temperament, whatever the instrument; 0 when the frequency gives no note.
    */
    double getReferenceFor (double frequencyHz) const;

    /** What differs from the default, in capitals, for the face: "CHROMATIC" when nothing does. */
    juce::String getCaption() const;

    /** What differs from the default, in words for a report: "Werckmeister III on C; Guitar,
        drop D", "Scala scale \"19-tone equal temperament\" on C"; empty when nothing does.
        Transposition is left to the report.
    */
    juce::String describe() const;

    /** The face's name for a transposition: the instrument's key and the semitones, "B♭ +2". */
    static juce::String getTranspositionCaption (int semitones);

private:
    //==============================================================================
    struct Target
    {
        double cents; // from the reference A
        int midiNote;
    };

    bool readsAsEqual() const noexcept;
    Target findNearestInScale (double centsFromA) const noexcept;
    Target getScaleTarget (int degree, double period) const noexcept;
    void prepareScale (const ScalaScale* scale);
    void prepareStrings();

    Settings settings;

    // The scale's degrees in cents above degree 0, then the period; degree 0 of period 0 lies
    // degreeZeroCents from the reference A.
    std::array<double, ScalaScale::maximumNotes + 1> degreeCents {};
    int numDegrees = 12;
    bool namesFollowDegrees = true; // 12 degrees: degree d names pitch class root + d
    int degreeOfA = 9;
    double degreeZeroCents = -900.0;
    juce::String scaleDescription;
    bool hasScale = false;

    int numStrings = 0;
    std::array<Target, TuningNames::maximumStrings> strings {};
};
