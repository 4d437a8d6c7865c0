#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The few things the tuner uses that older JUCE releases lack, in one place, so the rest of the
// code reads the same on JUCE 7 and on JUCE 8 and later.

#if JUCE_MAJOR_VERSION >= 8

namespace OstrelCompat
{
    using AAXClientExtensions = juce::AAXClientExtensions;
}

    // AudioProcessor::getAAXClientExtensions is virtual from JUCE 8 on, and returns a reference.
    #define OSTREL_OVERRIDE_SINCE_JUCE_8 override

#else

namespace OstrelCompat
{
    /** Stands in for juce::AAXClientExtensions on JUCE 7, which has no such class. Only an AAX
        wrapper would ask for it, and JUCE 7 builds none that does, so these defaults are never
        consulted by the framework there.
    */
    struct AAXClientExtensions
    {
        virtual ~AAXClientExtensions() = default;

        /** The name of the AAX page file, or an empty string for none. */
        virtual juce::String getPageFileName() const { return {}; }

        /** Where to look for the page file; the default empty file means the plug-in's bundle. */
        virtual juce::File getPageFileSearchPath() const { return {}; }
    };
}

    #define OSTREL_OVERRIDE_SINCE_JUCE_8

#endif

namespace OstrelCompat
{
    /** The framework's default typeface, plain, at the given height. */
    inline juce::Font makeDefaultFont (float height)
    {
#if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (height));
#else
        return juce::Font (height);
#endif
    }
}
