#pragma once

#include <juce_core/juce_core.h>

#include <array>

//==============================================================================
/**
    A scale in the Scala format (.scl): comment lines starting with '!', a description line, the
    number of notes, then one pitch per line, as a ratio ("3/2", or a whole number such as "2")
    or in cents (a number with a '.'); text after a pitch is ignored, and the last pitch is the
    period at which the scale repeats.

    The pitches live in a fixed array, so a scale is copied without touching the heap.
*/
class ScalaScale final
{
public:
    static constexpr int maximumNotes = 256;
    static constexpr int maximumBytes = 65536;

    /** A scale read from text, or why the text is not one: "NAME, line N: ...". */
    struct Parse
    {
        bool ok = false;
        juce::String error;
    };

    ScalaScale() = default;

    /** Reads the text as a scale; on failure the scale is left as it was. sourceName names the
        text in the error, usually the file's name.
    */
    Parse parse (const juce::String& text, const juce::String& sourceName);

    /** Reads a file's bytes as UTF-8 or, failing that, Latin-1, as older Scala files are
        written; refuses a file larger than maximumBytes before reading it.
    */
    static juce::String loadText (const juce::File& file, juce::String& error);

    /** No notes: nothing has been read into it. */
    bool isEmpty() const noexcept { return numNotes == 0; }

    int getNumNotes() const noexcept { return numNotes; }

    /** Degree 0 is 0 cents; degree getNumNotes() is the period. */
    double getCents (int degree) const noexcept { return cents[static_cast<size_t> (degree)]; }
    double getPeriodCents() const noexcept { return cents[static_cast<size_t> (numNotes)]; }

    const juce::String& getDescription() const noexcept { return description; }
    const juce::String& getText() const noexcept { return text; }

private:
    std::array<double, maximumNotes + 1> cents {};
    int numNotes = 0;
    juce::String description;
    juce::String text;
};
