#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    How the command-line tools open what they read and write what they make.

    A path on a command line can name anything: a FIFO that never ends, a device that never runs
    dry, a folder, or the very file being analysed. Inputs are therefore checked without being
    opened first, and opened so that nothing can block; outputs never replace anything but a
    regular file, and replace that atomically, so a failed write leaves the old file whole.
*/
namespace ToolFiles
{
    /** The name that stands for standard output. */
    constexpr auto standardOutputName = "-";

    //==============================================================================
    /** Why a path must not be read as an input, or an empty string when it may: it must name an
        existing regular file (links are followed). Nothing is opened.
    */
    juce::String findInputProblem (const juce::String& path);

    /** An input opened for reading, or why it could not be. */
    struct Input
    {
        int descriptor = -1; // owned by the caller, who must close it
        juce::String problem;
    };

    /** Opens a regular file for reading without ever blocking, whatever replaced it since it was
        checked. The descriptor blocks normally once open.
    */
    Input openInput (const juce::String& path);

    /** Reads a whole regular file of at most maximumBytes, or says why it cannot. */
    juce::String readInput (const juce::String& path, size_t maximumBytes, juce::MemoryBlock& contents);

    //==============================================================================
    enum class Devices
    {
        refused,       // only regular files and new names
        writtenInPlace // a device or a pipe the user named is opened and written, never replaced
    };

    /** Why a path must not be written, or an empty string when it may. Refused: a folder, a path
        that names the same file as one of the inputs, and anything else that is not a regular
        file unless devices are written in place. "-" is standard output, allowed only with
        devices written in place.
    */
    juce::String findOutputProblem (const juce::String& path, Devices devices, const juce::StringArray& inputs = {});

    /** Writes the data to a path that findOutputProblem allows: a regular file or a new name
        through a temporary file beside it that is then renamed over it (the target of a link is
        written, and the link kept), a device or pipe in place, "-" to standard output. Returns
        why it failed, or an empty string.
    */
    juce::String writeOutput (const juce::String& path, const void* data, size_t size, Devices devices);
}
