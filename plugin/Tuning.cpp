#include "plugin/Tuning.h"
#include "plugin/FaceRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr auto sharp = "\xe2\x99\xaf";
    constexpr auto middleDot = " \xc2\xb7 ";
    constexpr auto ellipsis = "\xe2\x80\xa6";

    // An instrument in B flat writes a note two semitones above the one it sounds: the key is the
    // sounding note of its written C, named as players name their instruments.
    const char* const keyNames[] = { "C", "D\xe2\x99\xad", "D", "E\xe2\x99\xad", "E", "F",
                                     "G\xe2\x99\xad", "G", "A\xe2\x99\xad", "A", "B\xe2\x99\xad", "B" };

    // A Scala scale's own description stands in for the temperament's name, cut to this many
    // characters so that the longest caption still fits the face.
    constexpr int mostDescriptionCharacters = 24;

    // Far enough for any note a finite frequency can name; beyond it a tiny period could make the
    // period count overflow.
    constexpr double mostPeriodsAway = 1.0e6;

    int wrap (int value, int modulus) noexcept
    {
        const auto remainder = value % modulus;
        return remainder < 0 ? remainder + modulus : remainder;
    }

    int floorDivide (int value, int divisor) noexcept
    {
        return (value - wrap (value, divisor)) / divisor;
    }

    double centsOf (double ratio) noexcept { return 1200.0 * std::log2 (ratio); }

    const double pureFifth = centsOf (3.0 / 2.0);
    const double syntonicComma = centsOf (81.0 / 80.0);
    const double pythagoreanComma = centsOf (531441.0 / 524288.0);
    const double schisma = pythagoreanComma - syntonicComma;

    using TwelveNotes = std::array<double, 12>;

    double reduceToOctave (double cents) noexcept
    {
        return cents - 1200.0 * std::floor (cents / 1200.0);
    }

    /** A closed circle of fifths from C, each fifth pure less its share of a comma. Fifth k
        rises from the k-th note of C G D A E B F# C# G# D# A# F to the next.
    */
    TwelveNotes fromCircle (const TwelveNotes& narrowing)
    {
        TwelveNotes pitches {};
        auto cents = 0.0;

        for (int k = 0; k < 11; ++k)
        {
            cents = reduceToOctave (cents + pureFifth - narrowing[static_cast<size_t> (k)]);
            pitches[static_cast<size_t> (wrap (7 * (k + 1), 12))] = cents;
        }

        return pitches;
    }

    /** Twelve equal fifths in a chain from the lowest, the wolf closing the circle. */
    TwelveNotes fromChain (double fifth, int lowestFifthsFromC)
    {
        TwelveNotes pitches {};

        for (int p = lowestFifthsFromC; p < lowestFifthsFromC + 12; ++p)
            pitches[static_cast<size_t> (wrap (7 * p, 12))] = reduceToOctave (p * fifth);

        return pitches;
    }

    TwelveNotes getTemperament (Tuning::Temperament temperament)
    {
        using T = Tuning::Temperament;
        const auto quarterPythagorean = pythagoreanComma / 4.0;
        const auto quarterSyntonic = syntonicComma / 4.0;
        const auto sixthPythagorean = pythagoreanComma / 6.0;

        switch (temperament)
        {
            case T::just:
            {
                const double ratios[] = { 1.0, 16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0, 4.0 / 3.0,
                                          45.0 / 32.0, 3.0 / 2.0, 8.0 / 5.0, 5.0 / 3.0, 9.0 / 5.0, 15.0 / 8.0 };
                TwelveNotes pitches {};
                std::transform (std::begin (ratios), std::end (ratios), pitches.begin(), centsOf);
                return pitches;
            }

            // Db to F#, and Eb to G#: the wolf lies between the chain's ends.
            case T::pythagorean: return fromChain (pureFifth, -5);
            case T::meantone: return fromChain (pureFifth - quarterSyntonic, -3);

            // C-G, G-D, D-A and B-F# narrowed.
            case T::werckmeister3: return fromCircle ({ quarterPythagorean, quarterPythagorean, quarterPythagorean, 0, 0, quarterPythagorean });

            // C-G-D-A-E narrowed, F#-C# by the schisma.
            case T::kirnberger3: return fromCircle ({ quarterSyntonic, quarterSyntonic, quarterSyntonic, quarterSyntonic, 0, 0, schisma });

            // F-C-G-D-A-E-B narrowed; F-C closes the circle, so the walk from C sees the other five.
            case T::vallotti: return fromCircle ({ sixthPythagorean, sixthPythagorean, sixthPythagorean, sixthPythagorean, sixthPythagorean });

            // C-G-D-A-E-B-F# narrowed.
            case T::young2: return fromCircle ({ sixthPythagorean, sixthPythagorean, sixthPythagorean, sixthPythagorean, sixthPythagorean, sixthPythagorean });

            case T::equal:
            case T::scala: break;
        }

        TwelveNotes pitches {};

        for (size_t i = 0; i < pitches.size(); ++i)
            pitches[i] = 100.0 * static_cast<double> (i);

        return pitches;
    }

    bool isPositiveAndFinite (float value) noexcept
    {
        return value > 0.0f && std::isfinite (value);
    }

    // Nearest integer, an exact half going to the even one, whatever the rounding mode.
    int roundHalfToEven (float value) noexcept
    {
        const auto below = std::floor (value);
        const auto fraction = value - below;
        auto rounded = static_cast<int> (below);

        if (fraction > 0.5f || (fraction >= 0.5f && (rounded % 2) != 0))
            ++rounded;

        return rounded;
    }
}

//==============================================================================
int Tuning::findTemperament (const juce::String& id)
{
    for (int i = 0; i < TuningNames::numTemperaments; ++i)
        if (id == TuningNames::temperaments[i].id)
            return i;

    return -1;
}

int Tuning::findInstrument (const juce::String& id)
{
    for (int i = 0; i < TuningNames::numInstruments; ++i)
        if (id == TuningNames::instruments[i].names.id)
            return i;

    return -1;
}

int Tuning::findRoot (const juce::String& name)
{
    for (int i = 0; i < 12; ++i)
        if (name.equalsIgnoreCase (TuningNames::rootNames[i]))
            return i;

    return -1;
}

bool Tuning::Settings::operator== (const Settings& other) const noexcept
{
    // Bit for bit, so that a reference that moves by the least amount is seen.
    return std::memcmp (&referenceA, &other.referenceA, sizeof (referenceA)) == 0 && temperament == other.temperament
        && root == other.root && instrument == other.instrument && transpose == other.transpose;
}

//==============================================================================
Tuning::Tuning (const Settings& settingsToUse, const ScalaScale* scale)
    : settings (settingsToUse)
{
    settings.root = wrap (settings.root, 12);
    settings.transpose = juce::jlimit (-mostTransposeSemitones, mostTransposeSemitones, settings.transpose);

    // Settings come from numbers a host or a command line gave; none may index past a table.
    if (! juce::isPositiveAndBelow (static_cast<int> (settings.temperament), TuningNames::numTemperaments))
        settings.temperament = Temperament::equal;

    if (! juce::isPositiveAndBelow (static_cast<int> (settings.instrument), TuningNames::numInstruments))
        settings.instrument = Instrument::chromatic;
    prepareScale (settings.temperament == Temperament::scala ? scale : nullptr);
    prepareStrings();
}

void Tuning::prepareScale (const ScalaScale* scale)
{
    hasScale = scale != nullptr && ! scale->isEmpty();
    degreeOfA = wrap (9 - settings.root, 12);

    if (hasScale)
    {
        scaleDescription = scale->getDescription();
        numDegrees = scale->getNumNotes();

        for (int d = 0; d <= numDegrees; ++d)
            degreeCents[static_cast<size_t> (d)] = scale->getCents (d);
    }
    else
    {
        const auto pitches = getTemperament (settings.temperament);
        numDegrees = 12;

        // The temperament's intervals from its root, which now sits on the chosen pitch class.
        for (int d = 0; d < 12; ++d)
            degreeCents[static_cast<size_t> (d)] = pitches[static_cast<size_t> (d)];

        degreeCents[12] = 1200.0;
    }

    // Twelve degrees are the twelve notes from the root, with the whole scale moved so that A
    // sounds at the reference, as tuners calibrated on A do. Any other count starts from the
    // root's equal-tempered pitch and names each target after its nearest equal-tempered note.
    namesFollowDegrees = numDegrees == 12;
    degreeZeroCents = namesFollowDegrees ? -degreeCents[static_cast<size_t> (degreeOfA)]
                                         : 100.0 * static_cast<double> (settings.root - 9);
}

void Tuning::prepareStrings()
{
    const auto& instrument = TuningNames::instruments[static_cast<size_t> (settings.instrument)];
    numStrings = instrument.numStrings;

    for (int i = 0; i < numStrings; ++i)
    {
        const auto midiNote = instrument.strings[static_cast<size_t> (i)];
        auto& target = strings[static_cast<size_t> (i)];

        if (namesFollowDegrees)
        {
            const auto steps = midiNote - 69 + degreeOfA;
            target = getScaleTarget (wrap (steps, 12), static_cast<double> (floorDivide (steps, 12)));
        }
        else
        {
            target = findNearestInScale (100.0 * static_cast<double> (midiNote - 69));
        }

        target.midiNote = midiNote;
    }
}

//==============================================================================
Tuning::Target Tuning::getScaleTarget (int degree, double period) const noexcept
{
    const auto cents = degreeZeroCents + period * degreeCents[static_cast<size_t> (numDegrees)]
                     + degreeCents[static_cast<size_t> (degree)];
    const auto midiNote = namesFollowDegrees ? 69 - degreeOfA + degree + 12 * static_cast<int> (period)
                                             : 69 + static_cast<int> (std::floor (cents / 100.0 + 0.5));
    return { cents, midiNote };
}

Tuning::Target Tuning::findNearestInScale (double centsFromA) const noexcept
{
    const auto periodCents = degreeCents[static_cast<size_t> (numDegrees)];
    const auto above = centsFromA - degreeZeroCents;
    const auto period = std::floor (above / periodCents);
    const auto within = juce::jlimit (0.0, periodCents, above - period * periodCents);

    const auto* first = degreeCents.data();
    auto degree = static_cast<int> (std::upper_bound (first, first + numDegrees, within) - first) - 1;
    degree = juce::jmax (0, degree);

    if (within - degreeCents[static_cast<size_t> (degree)] > degreeCents[static_cast<size_t> (degree + 1)] - within)
        ++degree;

    if (degree == numDegrees)
        return getScaleTarget (0, period + 1.0);

    return getScaleTarget (degree, period);
}

bool Tuning::readsAsEqual() const noexcept
{
    return settings.instrument == Instrument::chromatic
        && (settings.temperament == Temperament::equal || (settings.temperament == Temperament::scala && ! hasScale));
}

//==============================================================================
TuningReading Tuning::readEqual (float frequencyHz, float referenceAHz, float confidence)
{
    TuningReading reading;
    reading.frequencyHz = frequencyHz;
    reading.confidence = confidence;

    if (! isPositiveAndFinite (frequencyHz) || ! isPositiveAndFinite (referenceAHz))
        return reading;

    const auto exact = 12.0f * std::log2 (frequencyHz / referenceAHz) + 69.0f;

    // The quotient can overflow or underflow for extreme but finite inputs; no note then.
    if (! std::isfinite (exact))
        return reading;

    reading.midiNote = roundHalfToEven (exact);
    reading.cents = (exact - static_cast<float> (reading.midiNote)) * 100.0f;

    reading.noteName = FaceRules::getNoteName (reading.midiNote);
    reading.isValid = true;
    return reading;
}

TuningReading Tuning::read (float frequencyHz, float confidence) const
{
    if (readsAsEqual())
    {
        auto reading = readEqual (frequencyHz, settings.referenceA, confidence);

        if (reading.isValid && settings.transpose != 0)
            reading.noteName = FaceRules::getNoteName (reading.midiNote + settings.transpose);

        return reading;
    }

    TuningReading reading;
    reading.frequencyHz = frequencyHz;
    reading.confidence = confidence;

    if (! isPositiveAndFinite (frequencyHz) || ! isPositiveAndFinite (settings.referenceA))
        return reading;

    const auto cents = centsOf (static_cast<double> (frequencyHz) / static_cast<double> (settings.referenceA));

    if (! std::isfinite (cents)
        || std::abs (cents - degreeZeroCents) > mostPeriodsAway * degreeCents[static_cast<size_t> (numDegrees)])
        return reading;

    Target target {};

    if (numStrings == 0)
    {
        target = findNearestInScale (cents);
    }
    else
    {
        target = strings[0];

        for (int i = 1; i < numStrings; ++i)
            if (std::abs (cents - strings[static_cast<size_t> (i)].cents) < std::abs (cents - target.cents))
                target = strings[static_cast<size_t> (i)];
    }

    reading.midiNote = target.midiNote;
    reading.cents = static_cast<float> (cents - target.cents);
    reading.noteName = FaceRules::getNoteName (target.midiNote + settings.transpose);
    reading.isValid = true;
    return reading;
}

double Tuning::getReferenceFor (double frequencyHz) const
{
    const auto reference = static_cast<double> (settings.referenceA);

    if (! (frequencyHz > 0.0) || ! std::isfinite (frequencyHz) || ! (reference > 0.0) || ! std::isfinite (reference))
        return 0.0;

    const auto cents = centsOf (frequencyHz / reference);

    if (std::abs (cents - degreeZeroCents) > mostPeriodsAway * degreeCents[static_cast<size_t> (numDegrees)])
        return 0.0;

    // Every target moves with the reference, so the note's own offset from A carries over.
    return frequencyHz / std::exp2 (findNearestInScale (cents).cents / 1200.0);
}

//==============================================================================
juce::String Tuning::getTranspositionCaption (int semitones)
{
    return juce::String::fromUTF8 (keyNames[wrap (-semitones, 12)]) + " " + (semitones > 0 ? "+" : "") + juce::String (semitones);
}

juce::String Tuning::describe() const
{
    juce::StringArray parts;

    if (settings.temperament != Temperament::equal)
    {
        const auto name = settings.temperament == Temperament::scala && hasScale
                            ? "Scala scale \"" + scaleDescription.trim() + "\""
                            : juce::String (TuningNames::temperaments[static_cast<size_t> (settings.temperament)].name);
        parts.add (name + " on " + TuningNames::rootNames[settings.root]);
    }

    if (settings.instrument != Instrument::chromatic)
        parts.add (TuningNames::instruments[static_cast<size_t> (settings.instrument)].names.name);

    return parts.joinIntoString ("; ");
}

juce::String Tuning::getCaption() const
{
    juce::StringArray parts;

    if (settings.instrument != Instrument::chromatic)
        parts.add (juce::String::fromUTF8 (TuningNames::instruments[static_cast<size_t> (settings.instrument)].names.caption));

    if (settings.temperament != Temperament::equal)
    {
        juce::String name = TuningNames::temperaments[static_cast<size_t> (settings.temperament)].caption;

        if (settings.temperament == Temperament::scala)
        {
            const auto description = scaleDescription.trim().toUpperCase();

            if (! hasScale)
                name = "SCALA (NONE LOADED)";
            else if (description.length() > mostDescriptionCharacters)
                name = description.substring (0, mostDescriptionCharacters - 1).trimEnd() + juce::String::fromUTF8 (ellipsis);
            else if (description.isNotEmpty())
                name = description;
        }

        const juce::String root (TuningNames::rootNames[settings.root]);
        parts.add (name + " IN " + root.replace ("#", juce::String::fromUTF8 (sharp)));
    }

    if (parts.isEmpty())
        parts.add (TuningNames::instruments[0].names.caption);

    if (settings.transpose != 0)
        parts.add (getTranspositionCaption (settings.transpose));

    return parts.joinIntoString (juce::String::fromUTF8 (middleDot));
}
