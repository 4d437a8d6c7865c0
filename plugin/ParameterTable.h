#pragma once

/** The parameters as hosts and stored sessions know them. Hosts automate and save them by ID
    and version hint, and a saved state names each by ID with its plain value, so none of these
    may change once released: the processor builds its layout from this table alone.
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

        constexpr float getRange() const noexcept { return maximum - minimum; }
    };

    inline constexpr Parameter referenceA { "referenceA", 1, "Reference A", 430.0f, 450.0f, 0.1f, 440.0f, false, "Hz", 1 };
    inline constexpr Parameter mute { "mute", 1, "Mute", 0.0f, 1.0f, 1.0f, 0.0f, true, "", 0 };

    /** In the order the host lists them. */
    inline constexpr Parameter all[] = { referenceA, mute };
}
