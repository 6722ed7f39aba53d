#pragma once

#include <juce_core/juce_core.h>

namespace qln
{
/** The running program's own file, on this platform. Any thread. */
class RunningProgram
{
public:
    /** The program file this process runs, as the system names it ("/proc/self/exe" resolved). The
        framework builds its idea of the current executable from the start-up arguments and the working
        folder, which an elevated relaunch changes; the system's record does not. Empty when the link
        cannot be read. */
    static juce::File file();

    /** The running program's image as the system keeps it for the process ("/proc/self/exe" itself):
        opening it opens the very file this process runs, whatever its path names by then (renamed,
        replaced or swapped for a link). */
    static juce::File image();

    /** Why this process cannot read its own program through image(), or an empty text when it can: the
        system's error opening it (no /proc, for instance), or a start through the dynamic loader (run
        as a program with this one's path as its argument), after which the system names the loader's
        file as the running program. */
    static juce::String imageProblem();

    /** This platform's absolute path: it starts with "/" and is not "/" itself. Leading and trailing
        white space is not trimmed: callers trim what a user typed. */
    static bool isAbsolutePath (const juce::String& path);
};
} // namespace qln
