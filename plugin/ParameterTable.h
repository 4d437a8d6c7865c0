#pragma once

#include "plugin/TuningNames.h"

/** The parameters as hosts and stored sessions know them. Hosts automate and save them by ID
    and version hint, and a saved state names each by ID with its plain value, so none of these
    may change once released: the processor builds its layout from this table alone. New ones
    go at the end, where hosts that number them find no old one moved.
*/
namespace OstrelParameters
{
    struct Parameter
    {
        const char* id;
        int versionHint;
        const char* name;
        float minimum;
        float maximum;
        float interval;
        float defaultValue;
        bool isToggle;      // on or off, shown and saved as 0 or 1
        const char* unit;   // empty for none
        int decimals;       // in the value's text

        // A choice is saved as its index, from 0; a whole number is saved as itself. Either way
        // a stored value must be a whole number in the range, or the state is refused.
        const char* (*getChoiceName) (int index) = nullptr;
        bool isWholeNumber = false;

        constexpr float getRange() const noexcept { return maximum - minimum; }
        constexpr bool isChoice() const noexcept { return getChoiceName != nullptr; }
    };

    inline const char* getTemperamentName (int index) { return TuningNames::temperaments[index].name; }
    inline const char* getRootName (int index) { return TuningNames::rootNames[index]; }
    inline const char* getInstrumentName (int index) { return TuningNames::instruments[index].names.name; }

    inline constexpr Parameter referenceA { "referenceA", 1, "Reference A", 430.0f, 450.0f, 0.1f, 440.0f, false, "Hz", 1 };
    inline constexpr Parameter mute { "mute", 1, "Mute", 0.0f, 1.0f, 1.0f, 0.0f, true, "", 0 };
    inline constexpr Parameter temperament { "temperament", 2, "Temperament", 0.0f, TuningNames::numTemperaments - 1.0f, 1.0f, 0.0f, false, "", 0, getTemperamentName, true };
    inline constexpr Parameter temperamentRoot { "temperamentRoot", 2, "Temperament root", 0.0f, 11.0f, 1.0f, 0.0f, false, "", 0, getRootName, true };
    inline constexpr Parameter instrument { "instrument", 2, "Instrument", 0.0f, TuningNames::numInstruments - 1.0f, 1.0f, 0.0f, false, "", 0, getInstrumentName, true };
    inline constexpr Parameter transpose { "transpose", 2, "Transposition", -static_cast<float> (TuningNames::mostTransposeSemitones), static_cast<float> (TuningNames::mostTransposeSemitones), 1.0f, 0.0f, false, "semitones", 0, nullptr, true };

    /** In the order the host lists them. */
    inline constexpr Parameter all[] = { referenceA, mute, temperament, temperamentRoot, instrument, transpose };

    /** Where the state keeps the text of a loaded Scala scale: an attribute of its root, so the
        document stays as shallow as the state checks allow.
    */
    inline constexpr auto scalaScaleProperty = "scalaScale";
}
