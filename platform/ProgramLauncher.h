#pragma once

#include "platform/Elevation.h"

#include <juce_core/juce_core.h>

namespace qln
{
/** Starting programs on this platform: posix_spawn with an argument array, never through a shell, so
    no character of a path or argument is ever interpreted. Administrator rights come from pkexec, and
    documents open through xdg-open as the desktop's user, never as root. Any thread. */
class ProgramLauncher
{
public:
    /** What start gives back when nothing was started. */
    static constexpr int notStarted = -1;

    /** Whether a started program stays in this process's session or leads a session of its own, so
        that it neither gets this process's terminal hang-up nor is stopped along with its process group
        (an installer started by a plug-in outlives the host). */
    enum class Session
    {
        shared,
        own
    };

    /** Starts command[0] (an absolute path) with the arguments command[1..] and this process's
        environment, with default signal handling, an empty signal mask and no inherited descriptors
        besides standard input, output and error. Returns the process id, or notStarted (for instance
        when the program does not exist or cannot be run). The program runs on its own; whoever started
        it collects it once with waitForExit (or collectInBackground). */
    static int start (const juce::StringArray& command, Session session = Session::shared);

    /** start for the program file open (read-only) at `descriptor`, so what runs is that very file,
        whatever its name leads to by now; command[0] is only the name the program is told. In the new
        process the file is descriptor 3, left open (a script's interpreter reads the script through it),
        and runs as /proc/self/fd/3. The file must be open for writing nowhere, or the system refuses to
        run it. */
    static int startOpenFile (int descriptor, const juce::StringArray& command, Session session = Session::shared);

    /** Blocks until the process ends and collects it. Returns its exit code, 128 + the signal number
        when a signal ended it, or -1 when it is no child of this process. */
    static int waitForExit (int processId);

    /** The command that runs `program` with `arguments` with administrator rights: pkexec, which clears
        the environment, runs env, which sets the display variables again (DISPLAY and XAUTHORITY, those
        of them that `environment` has) so an elevated window can open, and starts the program. pkexec
        asks for authorisation and ends with 126 or 127 when it is refused or fails. Empty when the
        program's path contains "=", which env would take for a variable. */
    static juce::StringArray elevatedCommand (
        const juce::File& program, const juce::StringArray& arguments, const Elevation::EnvironmentLookup& environment);

    /** The command that opens `document` with the desktop's default program for it: xdg-open with the
        document as its argument. When the process is root (`effectiveUserId` 0) it runs as the user who
        asked for the elevation (`invokingUserId`), through runuser with that user's session variables;
        when there is no such user, or that user is root, the result is empty: a document is never
        opened as root. */
    static juce::StringArray documentCommand (const juce::File& document, int effectiveUserId, int invokingUserId,
        const Elevation::EnvironmentLookup& environment);

    /** Starts `program` with `arguments`; with `elevated` and without administrator rights through
        elevatedCommand. Returns the process id or notStarted. */
    static int startProgram (const juce::File& program, const juce::StringArray& arguments, bool elevated);

    /** Opens a document (documentCommand for this process) without waiting; false when it could not
        be started or would have run as root. */
    static bool openDocument (const juce::File& document);

    /** Collects a started process on a background thread, for callers that do not wait for it. */
    static void collectInBackground (int processId);
};
} // namespace qln
