#pragma once

#include "setup/Engine.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace qln::setup
{
/** The value of `option`: the argument right after the first argument equal to it (compared exactly);
    empty when the option is absent or is the last argument. */
juce::String argumentAfter (const juce::StringArray& arguments, const juce::String& option);

/** A command line made of `arguments`: each wrapped in double quotes when it contains a space and
    followed by one space, then `extra`, trimmed at both ends. Nothing else is escaped. */
juce::String joinArguments (const juce::StringArray& arguments, const juce::String& extra);

/** True when one argument equals `option` exactly. */
bool hasArgument (const juce::StringArray& arguments, const juce::String& option);

/** The arguments with a relative `--log` value made absolute against `workingFolder`, so a relaunched
    copy (elevated, or from another folder) writes the log where the caller asked for it. */
juce::StringArray withAbsoluteLog (const juce::StringArray& arguments, const juce::File& workingFolder);

/** The folder `--test-root` names: an existing folder given by its absolute path, in its plain spelling
    (installFolderFromText). Empty when the option is absent or its value names no such folder. */
juce::File testRootOf (const juce::StringArray& arguments);

/** Why the setup refuses to run this command line, or an empty text: a `--test-root` whose value is
    missing, empty, relative, another option or no existing folder would otherwise leave the setup to
    work on the machine's own folders. The setup prints the text with usageText and ends with 1. */
juce::String commandLineProblem (const juce::StringArray& arguments);

/** True when one argument, as the process received its bytes, is text the setup takes: valid UTF-8
    (shortest forms, no surrogates, nothing above U+10FFFF) without control characters (U+0000 to
    U+001F, U+007F to U+009F). Every argument is checked before any becomes a juce::String, which
    takes broken bytes as they come and lets path functions misread them. */
bool isPlainArgument (const char* bytes) noexcept;

/** The setup's usage text (--help). */
extern const char* const usageText;

/** Exit codes with which the elevation tool reports that it refused or could not authorise. */
bool isElevationRefusal (int exitCode) noexcept;

/** The services start-up asks of the system, injected so the decision can be tested without them. */
struct StartServices
{
    std::function<bool()> isElevated;
    std::function<InstalledInfo()> readInstalled;
    /** Copies the program into a fresh private folder that this process makes; the copy, or empty when
        it could not be made. */
    std::function<juce::File (const juce::File& program)> copyToPrivateFolder;
    /** runProgram: starts a program with arguments (elevated or not); with an exit code pointer it
        waits. False when nothing was started. */
    std::function<bool (const juce::File& program, const juce::StringArray& arguments, bool elevate, int* exitCode)>
        runProgram;
    /** Removes the private folder that copyToPrivateFolder made in this run, with its content. It names
        no folder: nothing else, whatever a path or an argument says, can be removed. */
    std::function<void()> removeCopy;
};

/** What the process does after start-up decided. */
struct StartPlan
{
    enum class Action
    {
        snapshot,         // render a page to a PNG file and quit
        quit,             // a relaunched process did the work; end with exitCode
        elevationRefused, // warn (window) or log an ERROR (silent); end with exitCode
        window,           // open the window
        silent            // run one operation without a window
    };

    Action action = Action::window;
    int exitCode = 0;
    InstalledInfo installed; // for window and silent
};

/** The start-up decision, in order: snapshot; without a test root and administrator rights, the
    elevated relaunch, waited for; as the installed copy (`self` in the installed program folder) not
    started with --from-temp, the relaunch of a temporary copy, waited for and then removed by this
    process, which made it (a process started with --from-temp removes nothing: an argument cannot tell
    who made the folder it runs from); then the window or the silent run. A copy that cannot be made or
    started lets this process go on in place. */
StartPlan planStart (
    const juce::StringArray& arguments, const juce::File& self, bool hasTestRoot, const StartServices& services);

/** The message of an elevated start that was refused. */
extern const char* const administratorRightsMessage;

/** Runs the operation `--silent` names with the options of the command line; empty on success, else the
    message. `--appdir` and `--vst3dir` must be absolute paths. */
juce::String runSilentOperation (Engine& engine, const juce::StringArray& arguments, const InstalledInfo& installed);

/** Writes the log of a silent run: "OK" or "ERROR " + message, then the engine's lines, every line ending
    in "\r\n", UTF-8 without byte-order mark, through a hidden temporary file that then replaces `logFile`.
    Returns false, having written nothing, when the file cannot be written. */
bool writeSilentLog (const juce::File& logFile, const juce::String& result, const juce::StringArray& engineLog);

/** The one line on standard error for a log that could not be written (the operation's result and
    exit code stay as they are). */
juce::String logFailureLine (const juce::File& logFile);

/** The one line on standard error, said before the operation runs, for a log that names a folder: the
    log is skipped, the operation runs and its exit code stands. */
juce::String logFolderLine (const juce::File& logFile);
} // namespace qln::setup
