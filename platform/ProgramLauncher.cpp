/*
 * Starts programs with posix_spawn from an argument array and collects them with waitpid. For each
 * call, SpawnSettings builds the records that clear the signal mask, reset every signal to its
 * default and, for Session::own, give the child a new session. They also close every inherited
 * descriptor above the standard three, keeping descriptor 3 when a program file is passed. start
 * and startOpenFile both go through spawn, while elevatedCommand and documentCommand only build
 * argument arrays for start to run. Each started process must be collected once, by waitForExit or
 * by the detached thread of collectInBackground.
 */
#include "platform/ProgramLauncher.h"

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// spawn passes this to posix_spawn, so the child gets this process's environment as it is.
extern char** environ;

namespace qln
{
namespace
{
constexpr int rootUserId = 0;
// For example, a process ended by SIGKILL (9) makes waitForExit return 137.
constexpr int exitCodeOfSignal = 128;          // the shells' convention: 128 + signal number
constexpr int firstDescriptorNotInherited = 3; // after standard input, output and error
constexpr int programDescriptor = 3;           // where startOpenFile puts the program's file
// The number in this path must match programDescriptor, or the child would run whatever another
// descriptor holds.
const char* const programByDescriptor = "/proc/self/fd/3";

const char* const pkexecPath = "/usr/bin/pkexec";
const char* const envPath = "/usr/bin/env";
const char* const runuserPath = "/usr/sbin/runuser";
const char* const xdgOpenPath = "/usr/bin/xdg-open";
const char* const displayVariables[] = { "DISPLAY", "XAUTHORITY" };

// Appends "NAME=value" for DISPLAY, then XAUTHORITY, and leaves out a variable whose value is
// empty; for example, DISPLAY ":0" gives "DISPLAY=:0".
void addVariables (juce::StringArray& command, const Elevation::EnvironmentLookup& environment)
{
    for (auto* name : displayVariables)
    {
        const auto value = environment (name);

        if (value.isNotEmpty())
            command.add (juce::String (name) + "=" + value);
    }
}

/** Owns the attribute and file-action records of one posix_spawn call. */
class SpawnSettings
{
public:
    /** With `program` (a descriptor, or -1) made descriptor 3 of the new process and kept open there. */
    explicit SpawnSettings (ProgramLauncher::Session session, int program = -1)
    {
        posix_spawnattr_init (&attributes);
        posix_spawn_file_actions_init (&actions);

        // The signal set is first emptied for the mask, then filled, so that every signal gets its
        // default action in the child.
        sigset_t signals;
        sigemptyset (&signals);
        posix_spawnattr_setsigmask (&attributes, &signals);
        sigfillset (&signals);
        posix_spawnattr_setsigdefault (&attributes, &signals);
        const short sessionFlag = session == ProgramLauncher::Session::own ? POSIX_SPAWN_SETSID : 0;
        posix_spawnattr_setflags (&attributes, (short) (POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | sessionFlag));

        // The copy that dup2 makes is inherited, also when it has the number of the original.
        if (program >= 0)
            posix_spawn_file_actions_adddup2 (&actions, program, programDescriptor);

        // File actions run in order: the dup2 to 3 comes first, then everything from 4 up is
        // closed (from 3 up when there is no program), so a program descriptor above 3 is copied
        // before it would be closed.
        posix_spawn_file_actions_addclosefrom_np (
            &actions, program >= 0 ? programDescriptor + 1 : firstDescriptorNotInherited);
    }

    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
    }

    SpawnSettings (const SpawnSettings&) = delete;
    SpawnSettings& operator= (const SpawnSettings&) = delete;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
};

/** Starts `path` with the arguments `command` (command[0] the name the program is told); the process id,
    or notStarted. */
int spawn (const char* path, const juce::StringArray& command, const SpawnSettings& settings)
{
    // argv points into the strings that texts owns, so texts must outlive the posix_spawn call;
    // the final nullptr ends the array.
    std::vector<std::string> texts;
    for (const auto& argument : command)
        texts.push_back (argument.toStdString());

    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    pid_t processId = 0;

    // posix_spawn reports failure through its return value, not errno, and searches no PATH.
    if (posix_spawn (&processId, path, &settings.actions, &settings.attributes, argv.data(), environ) != 0)
        return ProgramLauncher::notStarted;

    return (int) processId;
}
} // namespace

int ProgramLauncher::start (const juce::StringArray& command, Session session)
{
    // Only an absolute path is accepted, because a bare name would be taken relative to the
    // current folder.
    if (command.isEmpty() || ! command[0].startsWithChar ('/'))
        return notStarted;

    return spawn (command[0].toStdString().c_str(), command, SpawnSettings (session));
}

int ProgramLauncher::startOpenFile (int descriptor, const juce::StringArray& command, Session session)
{
    if (descriptor < 0 || command.isEmpty())
        return notStarted;

    return spawn (programByDescriptor, command, SpawnSettings (session, descriptor));
}

int ProgramLauncher::waitForExit (int processId)
{
    if (processId <= 0)
        return -1;

    int status = 0;

    // An interrupted wait is retried; any other error, such as a process already collected, gives
    // -1.
    while (::waitpid ((pid_t) processId, &status, 0) < 0)
        if (errno != EINTR)
            return -1;

    if (WIFEXITED (status))
        return WEXITSTATUS (status);

    return WIFSIGNALED (status) ? exitCodeOfSignal + WTERMSIG (status) : -1;
}

juce::StringArray ProgramLauncher::elevatedCommand (
    const juce::File& program, const juce::StringArray& arguments, const Elevation::EnvironmentLookup& environment)
{
    const auto path = program.getFullPathName();

    // An empty result reaches start as an empty command, which it refuses with notStarted.
    if (path.isEmpty() || path.containsChar ('='))
        return {};

    juce::StringArray command { pkexecPath, envPath };
    addVariables (command, environment);
    command.add (path);
    command.addArray (arguments);
    return command;
}

juce::StringArray ProgramLauncher::documentCommand (const juce::File& document, int effectiveUserId, int invokingUserId,
    const Elevation::EnvironmentLookup& environment)
{
    if (effectiveUserId != rootUserId)
        return { xdgOpenPath, document.getFullPathName() };

    // When the invoking user is root or has no name, the command is empty, so start returns
    // notStarted.
    const auto userName = invokingUserId == rootUserId ? juce::String() : Elevation::userNameOf (invokingUserId);

    if (userName.isEmpty())
        return {};

    // pkexec left only the display variables; the desktop session of the user is found through its
    // runtime folder, as the session itself would set it.
    const auto runtimeFolder = "/run/user/" + juce::String (invokingUserId);
    // "--" ends runuser's options, so env and the words after it are not taken as runuser's own.
    juce::StringArray command { runuserPath, "-u", userName, "--", envPath };
    addVariables (command, environment);
    command.add ("XDG_RUNTIME_DIR=" + runtimeFolder);
    command.add ("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtimeFolder + "/bus");
    command.add (xdgOpenPath);
    command.add (document.getFullPathName());
    return command;
}

int ProgramLauncher::startProgram (const juce::File& program, const juce::StringArray& arguments, bool elevated)
{
    // A process that already has administrator rights starts the program directly, without pkexec.
    if (elevated && ! Elevation::isElevated())
        return start (elevatedCommand (program, arguments, Elevation::processEnvironment));

    juce::StringArray command { program.getFullPathName() };
    command.addArray (arguments);
    return start (command);
}

bool ProgramLauncher::openDocument (const juce::File& document)
{
    const auto processId = start (
        documentCommand (document, (int) ::geteuid(), Elevation::invokingUserId(), Elevation::processEnvironment));

    if (processId == notStarted)
        return false;

    // Without collection, the ended child would stay a zombie for as long as this process runs.
    collectInBackground (processId);
    return true;
}

void ProgramLauncher::collectInBackground (int processId)
{
    // The detached thread holds only the process id, so it may outlive the caller.
    std::thread ([processId] { waitForExit (processId); }).detach();
}
} // namespace qln
