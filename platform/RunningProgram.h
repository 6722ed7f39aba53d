#pragma once

#include <juce_core/juce_core.h>

namespace qln
{
/** The running program's own file and the private folders it copies itself into, on this platform.
    Any thread. */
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

    /** A new folder below the temporary folder that only this user can enter (mkdtemp, mode 0700), its
        name starting with `prefix`; a folder of that name never existed before. Empty when none could be
        made. */
    static juce::File makePrivateFolder (const juce::String& prefix);

    /** This platform's absolute path: it starts with "/" and is not "/" itself. Leading and trailing
        white space is not trimmed: callers trim what a user typed. */
    static bool isAbsolutePath (const juce::String& path);
};
} // namespace qln
