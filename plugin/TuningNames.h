#pragma once

#include <array>

/** The temperaments, instruments, roots and transpositions a tuning is made of, by the names
    the command line, hosts and the face know them. The parameter table reads them too, so they
    stand alone, with nothing to link.
*/
namespace TuningNames
{
    struct Names
    {
        const char* id;      // on the command line
        const char* name;    // to a host
        const char* caption; // on the face, UTF-8
    };

    /** In the order of Tuning::Temperament, which stored states keep as numbers. */
    inline constexpr Names temperaments[] = {
        { "equal", "Equal", "EQUAL" },
        { "just", "Just (5-limit)", "JUST" },
        { "pythagorean", "Pythagorean", "PYTHAGOREAN" },
        { "meantone", "Quarter-comma meantone", "MEANTONE" },
        { "werckmeister3", "Werckmeister III", "WERCKMEISTER III" },
        { "kirnberger3", "Kirnberger III", "KIRNBERGER III" },
        { "vallotti", "Vallotti", "VALLOTTI" },
        { "young2", "Young II", "YOUNG II" },
        { "scala", "Scala scale", "SCALA" },
    };

    inline constexpr int maximumStrings = 7;

    struct Instrument
    {
        Names names;
        int numStrings;
        std::array<int, maximumStrings> strings; // MIDI notes, as players list them
    };

    /** In the order of Tuning::Instrument, which stored states keep as numbers. */
    inline constexpr Instrument instruments[] = {
        { { "chromatic", "Chromatic", "CHROMATIC" }, 0, {} },
        { { "guitar", "Guitar", "GUITAR" }, 6, { 40, 45, 50, 55, 59, 64 } },
        { { "guitar-7", "7-string guitar", "7-STRING GUITAR" }, 7, { 35, 40, 45, 50, 55, 59, 64 } },
        { { "guitar-drop-d", "Guitar, drop D", "GUITAR \xc2\xb7 DROP D" }, 6, { 38, 45, 50, 55, 59, 64 } },
        { { "guitar-dadgad", "Guitar, DADGAD", "GUITAR \xc2\xb7 DADGAD" }, 6, { 38, 45, 50, 55, 57, 62 } },
        { { "guitar-open-g", "Guitar, open G", "GUITAR \xc2\xb7 OPEN G" }, 6, { 38, 43, 50, 55, 59, 62 } },
        { { "bass", "Bass", "BASS" }, 4, { 28, 33, 38, 43 } },
        { { "bass-5", "5-string bass", "5-STRING BASS" }, 5, { 23, 28, 33, 38, 43 } },
        { { "violin", "Violin", "VIOLIN" }, 4, { 55, 62, 69, 76 } },
        { { "viola", "Viola", "VIOLA" }, 4, { 48, 55, 62, 69 } },
        { { "cello", "Cello", "CELLO" }, 4, { 36, 43, 50, 57 } },
        { { "double-bass", "Double bass", "DOUBLE BASS" }, 4, { 28, 33, 38, 43 } },
        { { "ukulele", "Ukulele", "UKULELE" }, 4, { 67, 60, 64, 69 } },
        { { "mandolin", "Mandolin", "MANDOLIN" }, 4, { 55, 62, 69, 76 } },
        { { "banjo", "Banjo", "BANJO" }, 5, { 67, 50, 55, 59, 62 } },
    };

    /** Pitch classes from C, as a root is chosen. */
    inline constexpr const char* rootNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

    inline constexpr int numTemperaments = static_cast<int> (std::size (temperaments));
    inline constexpr int numInstruments = static_cast<int> (std::size (instruments));
    inline constexpr int mostTransposeSemitones = 24;
}
