/*
 * Checks and reads the setup's command line, decides at start-up whether this process renders a
 * snapshot, relaunches itself or does the work, and runs and logs a silent operation. planStart
 * takes its system calls through StartServices and returns a StartPlan. For the silent action,
 * runSilentOperation maps the options onto Engine calls and returns an empty text or a message,
 * which writeSilentLog turns into the log's first line. Options are found by exact match, and only
 * their first occurrence counts.
 */
#include "setup/CommandLine.h"

#include "platform/RunningProgram.h"
#include "setup/ArchiveDirectory.h"
#include "setup/FolderPath.h"

#include <cstring>

namespace qln::setup
{
namespace
{
constexpr int logBufferBytes = 16384;
constexpr int elevationDismissed = 126, elevationNotAuthorised = 127; // pkexec's own exit codes
} // namespace

const char* const usageText = "Usage: \"norvo Quillon Setup\" [options]\n"
                              "Without options the setup opens its window.\n"
                              "\n"
                              "  --silent OPERATION  run install, repair, move, reset or uninstall without a window\n"
                              "  --appdir FOLDER     with --silent: the program folder\n"
                              "  --vst3dir FOLDER    with --silent: the VST3 folder\n"
                              "  --no-standalone     with --silent: do not install the standalone program\n"
                              "  --desktop           with --silent: create the desktop shortcut\n"
                              "  --user-data         with --silent uninstall: also remove the presets and settings\n"
                              "  --log FILE          with --silent: write a log (first line OK or ERROR)\n"
                              "  --uninstall         open the window on the uninstall page\n"
                              "  --snapshot FILE     render a page (--page NAME, --scale NUMBER) into a PNG file\n"
                              "  --test-root FOLDER  work below this existing folder (an absolute path) instead of\n"
                              "                      the machine\n"
                              "  --help              show this text\n"
                              "\n"
                              "Every argument is UTF-8 text without control characters.\n"
                              "Exit code: 0 on success, 1 when the operation failed or the command line was refused.\n";

const char* const administratorRightsMessage = "Administrator rights are needed to install norvo Quillon.";

juce::String argumentAfter (const juce::StringArray& arguments, const juce::String& option)
{
    // The value is taken as it stands, even when it is another option: "--log --silent" gives
    // "--silent".
    const auto index = arguments.indexOf (option);
    return index >= 0 && index + 1 < arguments.size() ? arguments[index + 1] : juce::String();
}

juce::String joinArguments (const juce::StringArray& arguments, const juce::String& extra)
{
    juce::String line;

    // For example, ["--appdir", "/a b"] with extra "--from-temp" gives: --appdir "/a b"
    // --from-temp; the trim drops the last space when extra is empty.
    for (const auto& argument : arguments)
        line << (argument.containsChar (' ') ? quoted (argument) : argument) << ' ';

    return (line + extra).trim();
}

bool hasArgument (const juce::StringArray& arguments, const juce::String& option)
{
    return arguments.contains (option);
}

juce::StringArray withAbsoluteLog (const juce::StringArray& arguments, const juce::File& workingFolder)
{
    auto result = arguments;
    const auto index = arguments.indexOf ("--log");

    // Only the first --log is changed, and an empty or absolute value is left alone: "out.txt" run
    // in /home/u becomes /home/u/out.txt.
    if (index >= 0 && index + 1 < arguments.size() && arguments[index + 1].isNotEmpty()
        && ! RunningProgram::isAbsolutePath (arguments[index + 1]))
        result.set (index + 1, workingFolder.getChildFile (arguments[index + 1]).getFullPathName());

    return result;
}

juce::File testRootOf (const juce::StringArray& arguments)
{
    const auto text = argumentAfter (arguments, "--test-root");

    if (! RunningProgram::isAbsolutePath (text))
        return {};

    const auto folder = installFolderFromText (text);
    // A path that names a file or nothing yields the empty file, which commandLineProblem reads as
    // a refusal.
    return folder.isDirectory() ? folder : juce::File();
}

juce::String commandLineProblem (const juce::StringArray& arguments)
{
    // Without --test-root there is nothing to refuse; the empty file only counts when the option
    // was given.
    if (hasArgument (arguments, "--test-root") && testRootOf (arguments) == juce::File())
        return "--test-root needs an existing folder given by its absolute path, not '"
               + argumentAfter (arguments, "--test-root") + "'.";

    return {};
}

bool isPlainArgument (const char* bytes) noexcept
{
    // The rule the archive's entry names follow: UTF-8 in its shortest forms, no control character.
    return isSoundEntryName (bytes, std::strlen (bytes));
}

bool isElevationRefusal (int exitCode) noexcept
{
    return exitCode == elevationDismissed || exitCode == elevationNotAuthorised;
}

StartPlan planStart (
    const juce::StringArray& arguments, const juce::File& self, bool hasTestRoot, const StartServices& services)
{
    StartPlan plan;
    const auto silent = hasArgument (arguments, "--silent");

    // Checked before elevation, so rendering a page never asks for administrator rights.
    if (hasArgument (arguments, "--snapshot"))
    {
        plan.action = StartPlan::Action::snapshot;
        return plan;
    }

    // A test root never elevates; otherwise the same arguments run again elevated, and this
    // process waits for them.
    if (! hasTestRoot && ! services.isElevated())
    {
        int exitCode = 0;

        if (! services.runProgram (self, arguments, true, &exitCode) || isElevationRefusal (exitCode))
        {
            plan.action = StartPlan::Action::elevationRefused;
            // A refused elevation ends a silent run with 1; a window run ends with 0 after its
            // warning.
            plan.exitCode = silent ? 1 : 0;
            return plan;
        }

        plan.action = StartPlan::Action::quit;
        // The elevated process did the work, so its exit code is passed on in either mode.
        plan.exitCode = exitCode;
        return plan;
    }

    plan.installed = services.readInstalled();
    const auto fromTemp = hasArgument (arguments, "--from-temp");

    // The copy is started with --from-temp, so it skips this branch and never copies itself again.
    if (plan.installed.found && self.getParentDirectory() == plan.installed.appDir && ! fromTemp)
    {
        const auto copy = services.copyToPrivateFolder (self);

        // An empty file means no copy was made; this process then goes on in place.
        if (copy != juce::File())
        {
            auto copyArguments = arguments;
            copyArguments.add ("--from-temp");

            // The result and the log come from the copy, so it is waited for (a window copy too) and its
            // exit code passed on in silent mode; then nothing runs from the copy any more, and the process
            // that made its folder removes it.
            int exitCode = 0;
            const auto started = services.runProgram (copy, copyArguments, false, &exitCode);
            // Removed whether or not the copy started, since this process made its folder.
            services.removeCopy();

            if (started)
            {
                plan.action = StartPlan::Action::quit;
                plan.exitCode = silent ? exitCode : 0;
                return plan;
            }
        }
    }

    plan.action = silent ? StartPlan::Action::silent : StartPlan::Action::window;
    return plan;
}

juce::String runSilentOperation (Engine& engine, const juce::StringArray& arguments, const InstalledInfo& installed)
{
    // The installed record's options, or the defaults, are the base that the flags below override.
    auto options = installed.found ? installedOptions (installed) : engine.defaultOptions();

    const auto appDir = argumentAfter (arguments, "--appdir");
    const auto vst3Dir = argumentAfter (arguments, "--vst3dir");

    // A relative folder would land wherever the process happens to run (an elevated one elsewhere again);
    // "//" or "/tmp/.." would make the root the folder. Each is stored in its plain spelling.
    const auto takeFolder = [] (const juce::String& text, juce::File& folder)
    {
        if (text.isNotEmpty())
            folder = installFolderFromText (text);

        // False only when a folder was given and installFolderFromText rejected it; an empty text
        // keeps the base folder.
        return text.isEmpty() || folder != juce::File();
    };

    // Either rejected folder stops the run before any operation starts.
    if (! takeFolder (appDir, options.appDir) || ! takeFolder (vst3Dir, options.vst3Dir))
        return incompleteFoldersMessage;

    if (hasArgument (arguments, "--no-standalone"))
        options.standalone = false;

    if (hasArgument (arguments, "--desktop"))
        options.desktop = true;

    const auto operation = argumentAfter (arguments, "--silent");

    // Repair runs the same install with the same options.
    if (operation == "install" || operation == "repair")
        return engine.install (options, installed, {});

    if (operation == "move")
        return engine.move (installed, options, {});

    if (operation == "reset")
        return engine.reset (true, true);

    if (operation == "uninstall")
        return engine.uninstall (installed, hasArgument (arguments, "--user-data"), {});

    // A --silent given last or with an empty value gives "unknown operation ''".
    return "unknown operation '" + operation + "'";
}

bool writeSilentLog (const juce::File& logFile, const juce::String& result, const juce::StringArray& engineLog)
{
    // For an empty result and engine lines "a" and "b" the text is "OK\na\nb\n"; a message m
    // starts it with "ERROR m" instead.
    const auto text =
        (result.isEmpty() ? juce::String ("OK\n") : "ERROR " + result + "\n") + engineLog.joinIntoString ("\n") + "\n";

    // The stream lives in its own scope so the file is closed before it replaces the target; on an
    // early return the temporary file is deleted with its object and the target stays untouched.
    juce::TemporaryFile temporary (logFile, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile(), logBufferBytes);

        if (! stream.openedOk())
            return false;

        stream.writeText (text, false, false, "\r\n");
        stream.flush();

        // A failed write or flush, such as on a full disk, reports false here.
        if (stream.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::String logFailureLine (const juce::File& logFile)
{
    return "Could not write the log file " + logFile.getFullPathName() + ".\n";
}

juce::String logFolderLine (const juce::File& logFile)
{
    return "--log names a folder: " + logFile.getFullPathName() + ". The log is skipped; give the path of a file.\n";
}
} // namespace qln::setup
