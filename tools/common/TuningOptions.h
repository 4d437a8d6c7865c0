#pragma once

#include "plugin/PluginProcessor.h"

#include <CLI/CLI.hpp>

#include <string>

//==============================================================================
/**
    The tuning on a tool's command line: --temperament, --root, --scala and --instrument (and
    --transpose, for the tools that have no names of their own to transpose), by the names the
    tuning model knows, put to a processor as a host would put them.
*/
struct TuningOptions
{
    std::string temperament, root, instrument, scala;
    int transpose = 0;

    /** Adds the options to a command line; transposition only when asked for. */
    void add (CLI::App& app, bool withTransposition);

    /** Reads the Scala file, if one was named, and sets the processor's tuning parameters and
        scale. Returns why it could not (a bad file, naming it and the line), or nothing.
    */
    juce::String applyTo (OstrelTunerAudioProcessor& processor) const;

    /** What the help says about how a scale meets the notes. */
    static const char* const scalaMapping;
};
