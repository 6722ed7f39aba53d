#include "setup/Engine.h"

#include "PayloadArchive.h"
#include "platform/DesktopEntry.h"
#include "platform/FileTimes.h"
#include "setup/Payload.h"
#include "setup/SetupApp.h"
#include "support/FileModes.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include <climits>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>

#include <pwd.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace qln::setup
{
namespace
{
const juce::File builtSetup (QLN_SETUP_PROGRAM);
const juce::File bareSetup (QLN_BARE_SETUP_PROGRAM);
const juce::File builtBundle (QLN_VST3_BUNDLE);
const juce::File builtStandalone (QLN_STANDALONE_PROGRAM);

struct Run
{
    int exitCode = -1;
    juce::String output;
};

constexpr int runTimeoutMs = 30000;

/** Runs `program` with `arguments` and waits for it. */
Run run (const juce::File& program, const juce::StringArray& arguments = {})
{
    juce::ChildProcess process;
    Run result;
    juce::StringArray command { program.getFullPathName() };
    command.addArray (arguments);

    if (! process.start (command))
        return result;

    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (runTimeoutMs))
        result.exitCode = (int) process.getExitCode();
    return result;
}

/** Runs a command given as the bytes the process receives (no juce::String on the way), with the
    variables of `added` ("NAME=value") set, and returns its exit code (128 + the signal when a signal
    ended it) and what it wrote to standard output and error. */
Run runBytes (const std::vector<std::string>& command, const std::vector<std::string>& added = {})
{
    Run result;
    int ends[2] = { -1, -1 };

    if (::pipe (ends) != 0)
        return result;

    std::vector<std::string> environment;
    for (auto** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string entry (*variable);
        const auto isReplaced = std::any_of (added.begin(), added.end(),
            [&entry] (const std::string& a)
            { return entry.compare (0, a.find ('=') + 1, a, 0, a.find ('=') + 1) == 0; });
        if (! isReplaced)
            environment.push_back (entry);
    }
    environment.insert (environment.end(), added.begin(), added.end());

    const auto pointers = [] (const std::vector<std::string>& texts)
    {
        std::vector<char*> list;
        for (const auto& text : texts)
            list.push_back (const_cast<char*> (text.c_str()));
        list.push_back (nullptr);
        return list;
    };
    auto arguments = pointers (command);
    auto variables = pointers (environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, ends[1], 2);
    posix_spawn_file_actions_addclose (&actions, ends[0]);
    posix_spawn_file_actions_addclose (&actions, ends[1]);
    pid_t child = 0;
    const auto spawned = ::posix_spawn (&child, arguments[0], &actions, nullptr, arguments.data(), variables.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (ends[1]);

    std::string output;
    char buffer[4096];
    for (ssize_t count; spawned == 0 && (count = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
        output.append (buffer, (size_t) count);
    ::close (ends[0]);

    int status = 0;
    if (spawned != 0 || ::waitpid (child, &status, 0) != child)
        return result;

    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    result.output = juce::String::fromUTF8 (output.data(), (int) output.size());
    return result;
}

/** The bytes of a file as they are, line ends included. */
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

/** Name -> uncompressed size of every entry of the archive that `program` carries. */
std::map<juce::String, juce::int64> payloadEntries (const juce::File& program)
{
    std::map<juce::String, juce::int64> entries;
    const Payload payload (program);
    juce::MemoryInputStream bytes (payload.getData(), payload.getSize(), false);
    juce::ZipFile archive (bytes);

    for (int i = 0; i < archive.getNumEntries(); ++i)
        entries[archive.getEntry (i)->filename] = archive.getEntry (i)->uncompressedSize;

    return entries;
}

/** The private folders of temporary setup copies in the temporary folder. */
juce::StringArray temporaryCopyFolders()
{
    juce::StringArray names;
    for (const auto& folder : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .findChildFiles (juce::File::findDirectories, false, "norvo-quillon-setup-*"))
        names.add (folder.getFileName());
    return names;
}

/** A test payload in the form the built one has. */
std::vector<test::ArchiveEntry> testPayload()
{
    return { { "VST3/", "" }, { "VST3/norvo Quillon.vst3/", "" }, { "VST3/norvo Quillon.vst3/Contents/", "" },
        { "VST3/norvo Quillon.vst3/Contents/x86_64-linux/", "" },
        { "VST3/norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so", "the module" }, { "App/", "" },
        { "App/EULA.txt", "terms" }, { "App/norvo Quillon", "the standalone program" } };
}

/** The linked setup program carrying the test payload, as an executable below the test root. */
juce::File testSetupProgram (const test::TestRoot& root)
{
    juce::MemoryBlock bare;
    bareSetup.loadFileAsData (bare);
    const auto program = test::writeSetupProgram (
        root.folder.getChildFile ("download/norvo Quillon Setup"), bare, test::makeArchive (testPayload()));
    program.setExecutePermission (true);
    return program;
}

/** The file's permission bits (and the special bits above them). */
unsigned modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) (info.st_mode & 07777) : 0u;
}

uid_t ownerOf (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_uid : (uid_t) -1;
}

/** Gives `file` (and everything below it) to the user `user`, as if that user had made it. */
void giveTo (const juce::File& file, const passwd& user) { test::giveTo (file, user.pw_uid, user.pw_gid); }

/** The first line of a log file. */
juce::String firstLineOf (const juce::File& log) { return juce::StringArray::fromLines (log.loadFileAsString())[0]; }

bool sameBytes (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock bytesA, bytesB;
    return a.loadFileAsData (bytesA) && b.loadFileAsData (bytesB) && bytesA == bytesB;
}
} // namespace

TEST (SetupProgram, CarriesTheBuiltModuleAndProgramWithTheLicencesAndTheManual)
{
    const auto entries = payloadEntries (builtSetup);
    ASSERT_FALSE (entries.empty());

    const auto module = Engine::pluginModuleFile (builtBundle.getParentDirectory());
    const std::map<juce::String, juce::File> built = {
        { "VST3/norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so", module },
        { "VST3/norvo Quillon.vst3/Contents/Resources/moduleinfo.json",
            builtBundle.getChildFile ("Contents/Resources/moduleinfo.json") },
        { "VST3/norvo Quillon.vst3/desktop.ini", builtBundle.getChildFile ("desktop.ini") },
        { "VST3/norvo Quillon.vst3/Plugin.ico", builtBundle.getChildFile ("Plugin.ico") },
        { "App/norvo Quillon", builtStandalone },
    };

    for (const auto& [name, file] : built)
    {
        ASSERT_EQ (entries.count (name), 1u) << name;
        EXPECT_EQ (entries.at (name), file.getSize()) << name;
    }

    for (const auto* name :
        { "VST3/", "App/", "App/EULA.txt", "App/licenses/JUCE copyright.txt", "App/licenses/VST3 SDK licence.txt",
            "App/licenses/Jost OFL.txt", "App/Manual/norvo Quillon - User Manual.pdf", "App/norvo Quillon.png" })
        EXPECT_EQ (entries.count (name), 1u) << name;

    for (const auto& [name, size] : entries)
        EXPECT_TRUE (name.startsWith ("VST3/norvo Quillon.vst3/") || name.startsWith ("App/") || name == "VST3/")
            << name;
}

// The whole road: the build's archive, appended by the build, read by the engine from the setup's file.
TEST (SetupProgram, InstallsTheBuiltFilesAsTheyWereBuilt)
{
    test::TestRoot root;
    Engine engine (root.folder, builtSetup);
    const auto options = engine.defaultOptions();

    ASSERT_EQ (engine.install (options, engine.readInstalled(), {}), "");

    const auto module = Engine::pluginModuleFile (options.vst3Dir);
    const auto program = Engine::standaloneFile (options.appDir);
    EXPECT_TRUE (sameBytes (module, Engine::pluginModuleFile (builtBundle.getParentDirectory())));
    EXPECT_TRUE (sameBytes (program, builtStandalone));
    EXPECT_TRUE (sameBytes (Engine::setupFile (options.appDir), builtSetup));
    EXPECT_EQ (modeOf (program) & 0111, 0111u);
    EXPECT_EQ (modeOf (Engine::setupFile (options.appDir)) & 0111, 0111u);
    EXPECT_EQ (modeOf (module) & 07000, 0u);

    // The menu entries are plain readable files that name the product's picture, drawn at build time.
    const auto icon = options.appDir.getChildFile ("norvo Quillon.png");
    const auto picture = juce::ImageFileFormat::loadFrom (icon);
    EXPECT_EQ (picture.getWidth(), 256);
    EXPECT_EQ (picture.getHeight(), 256);
    EXPECT_TRUE (juce::PNGImageFormat().canUnderstand (*icon.createInputStream()));

    for (const auto* name : { "norvo Quillon", "norvo Quillon Manual", "norvo Quillon Setup" })
    {
        const auto entryFile = Engine::shortcutFile (engine.startMenuDir(), name);
        const auto entry = DesktopEntry::read (entryFile);
        ASSERT_TRUE (entry.has_value()) << name;
        EXPECT_EQ (entry->icon, icon) << name;
        EXPECT_EQ (modeOf (entryFile), 0644u) << name;
    }

    // The archive keeps times in 2-second steps.
    EXPECT_LT (std::abs (FileTimes::modificationMs (program) - FileTimes::modificationMs (builtStandalone)), 2000);

    ASSERT_EQ (engine.install (options, engine.readInstalled(), {}), "");
    EXPECT_TRUE (engine.log.strings.getLast().endsWith (
        " 0 files written, "
        + juce::String (engine.readInstalled().appFiles.size() + engine.readInstalled().vst3Files.size() - 1)
        + " unchanged"))
        << engine.log.strings.getLast();
}

// The built program with a payload of the test's own: the silent install's exit code, log bytes and files.
TEST (SetupProgram, ASilentInstallWritesTheFilesAndItsLog)
{
    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto log = root.folder.getChildFile ("logs/setup.log");
    log.getParentDirectory().createDirectory();

    const auto result = run (program,
        { "--test-root", root.folder.getFullPathName(), "--silent", "install", "--log", log.getFullPathName() });

    ASSERT_EQ (result.exitCode, 0) << bytesOf (log);
    test::TestRoot other; // the same install in this process gives the engine's lines to expect
    Engine engine (other.folder, program);
    ASSERT_EQ (engine.install (engine.defaultOptions(), engine.readInstalled(), {}), "");
    EXPECT_EQ (bytesOf (log), "OK\r\n" + engine.log.joinIntoString ("\r\n").toStdString() + "\r\n");
    EXPECT_EQ (engine.log.size(), 1);

    Engine installed (root.folder);
    const auto options = installed.defaultOptions();
    EXPECT_TRUE (installed.readInstalled().found);
    EXPECT_EQ (Engine::standaloneFile (options.appDir).loadFileAsString(), "the standalone program");
    EXPECT_TRUE (sameBytes (Engine::setupFile (options.appDir), program));

    // Without a payload the same run fails with the engine's message.
    const auto bareCopy = root.folder.getChildFile ("bare/norvo Quillon Setup");
    bareCopy.getParentDirectory().createDirectory();
    ASSERT_TRUE (bareSetup.copyFileTo (bareCopy) && bareCopy.setExecutePermission (true));
    test::TestRoot empty;
    EXPECT_EQ (run (bareCopy, { "--test-root", empty.folder.getFullPathName(), "--silent", "install", "--log",
                                  log.getFullPathName() })
                   .exitCode,
        1);
    EXPECT_EQ (bytesOf (log), "ERROR This setup file is damaged (its program files are missing). Download it again."
                              "\r\n\r\n");
}

// Started elevated with umask 000, the setup still makes its folders 0755 and its files 0644 (programs
// 0755): it sets its own umask, and every mode it makes on purpose.
TEST (SetupProgram, AnElevatedRunMakesTheSameModesWhateverUmaskItInherits)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: only the elevated setup sets its umask";

    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto log = root.folder.getChildFile ("logs/setup.log");
    log.getParentDirectory().createDirectory();

    const auto previous = ::umask (0);
    const auto result = run (program,
        { "--test-root", root.folder.getFullPathName(), "--silent", "install", "--log", log.getFullPathName() });
    ::umask (previous);
    ASSERT_EQ (result.exitCode, 0) << bytesOf (log);

    Engine installed (root.folder);
    const auto options = installed.defaultOptions();
    const std::pair<juce::File, unsigned> expected[] = {
        { options.appDir.getParentDirectory(), 0755u },
        { options.appDir, 0755u },
        { options.appDir.getChildFile ("EULA.txt"), 0644u },
        { Engine::setupFile (options.appDir), 0755u },
        { Engine::manifestFile (options.appDir), 0644u },
        { Engine::pluginBundleDir (options.vst3Dir), 0755u },
        { installed.registry().getFile().getParentDirectory(), 0755u },
        { installed.registry().getFile(), 0644u },
        { installed.startMenuDir(), 0755u },
        { log, 0644u },
    };

    for (const auto& [file, mode] : expected)
        EXPECT_EQ (modeOf (file), mode) << file.getFullPathName();
}

TEST (SetupProgram, SilentRunsThatCannotRunFailWithTheirMessage)
{
    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto log = root.folder.getChildFile ("setup.log");

    struct Case
    {
        juce::StringArray arguments;
        const char* firstLine;
    };
    const Case cases[] = {
        { { "--silent" }, "ERROR unknown operation ''" },
        { { "--silent", "Install" }, "ERROR unknown operation 'Install'" },
        { { "--silent", "install", "--appdir", "relative/Quillon" },
            "ERROR Choose two complete folder paths (for example /opt/norvo/Quillon)." },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.addArray ({ "--log", log.getFullPathName(), "--test-root", root.folder.getFullPathName() });

        // "--silent" stays the last argument of the first case: the options go in front of it.
        if (c.arguments.size() == 1)
            arguments = { "--log", log.getFullPathName(), "--test-root", root.folder.getFullPathName(), "--silent" };

        EXPECT_EQ (run (program, arguments).exitCode, 1) << arguments.joinIntoString (" ");
        EXPECT_EQ (juce::StringArray::fromLines (log.loadFileAsString())[0], c.firstLine);
        EXPECT_FALSE (Engine (root.folder).readInstalled().found);
    }
}

// A log is written by replacing its file, and a folder named as the log is never replaced: the log is
// skipped with one line on standard error, said before the operation runs, and the operation's exit code
// stands, success or failure.
TEST (SetupProgram, ALogThatNamesAFolderIsSkippedAndTheOperationKeepsItsResult)
{
    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto folder = root.folder.getChildFile ("logs");
    test::TestRoot::makeFile (folder.getChildFile ("kept.txt"), "kept");
    const auto empty = root.folder.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory().wasOk());

    struct Case
    {
        juce::File log;
        const char* operation;
        int exitCode;
    };
    const Case cases[] = { { folder, "install", 0 }, { empty, "repair", 0 }, { folder, "Install", 1 } };

    for (const auto& c : cases)
    {
        const auto result = run (program, { "--silent", c.operation, "--log", c.log.getFullPathName(), "--test-root",
                                              root.folder.getFullPathName() });

        EXPECT_EQ (result.exitCode, c.exitCode) << c.operation;
        EXPECT_EQ (result.output,
            "--log names a folder: " + c.log.getFullPathName() + ". The log is skipped; give the path of a file.\n");
        EXPECT_TRUE (c.log.isDirectory());
    }

    EXPECT_TRUE (Engine (root.folder).readInstalled().found);
    EXPECT_EQ (folder.getChildFile ("kept.txt").loadFileAsString(), "kept");
    EXPECT_EQ (empty.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Without a display the window cannot open: the setup says so in one line on standard error, points to
// the windowless runs, and ends with 1 instead of crashing. The help it points to exists.
TEST (SetupProgram, WithoutADisplayTheWindowRunSaysSoInOneLineAndEnds)
{
    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const juce::File env ("/usr/bin/env");

    for (const auto& extra : { juce::StringArray(), juce::StringArray { "--uninstall" } })
    {
        juce::StringArray arguments { "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program.getFullPathName(),
            "--test-root", root.folder.getFullPathName() };
        arguments.addArray (extra);
        const auto result = run (env, arguments);

        EXPECT_EQ (result.exitCode, 1) << extra.joinIntoString (" ");
        EXPECT_EQ (result.output, "No display: run with --silent install, repair, move, reset or uninstall to work "
                                  "without a window, see --help\n")
            << extra.joinIntoString (" ");
    }

    const auto help = run (program, { "--help" });
    EXPECT_EQ (help.exitCode, 0);
    for (const auto* option : { "--silent", "--appdir", "--vst3dir", "--log", "--user-data", "--test-root" })
        EXPECT_TRUE (help.output.contains (option)) << option;
}

// The installed copy cannot replace its own file while it runs: it runs a temporary copy of itself,
// waits for it, passes its exit code on and removes it.
TEST (SetupProgram, ARepairStartedFromTheInstalledCopyReturnsTheResultOfItsTemporaryCopy)
{
    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto testRoot = root.folder.getFullPathName();
    ASSERT_EQ (run (program, { "--test-root", testRoot, "--silent", "install" }).exitCode, 0);

    const auto installedCopy = Engine::setupFile (Engine (root.folder).defaultOptions().appDir);
    ASSERT_TRUE (installedCopy.existsAsFile());
    const auto log = root.folder.getChildFile ("repair.log");
    const auto copiesBefore = temporaryCopyFolders();

    EXPECT_EQ (
        run (installedCopy, { "--test-root", testRoot, "--silent", "repair", "--log", log.getFullPathName() }).exitCode,
        0);
    EXPECT_EQ (juce::StringArray::fromLines (log.loadFileAsString())[0], "OK");

    EXPECT_EQ (
        run (installedCopy, { "--test-root", testRoot, "--silent", "Repair", "--log", log.getFullPathName() }).exitCode,
        1);
    EXPECT_EQ (juce::StringArray::fromLines (log.loadFileAsString())[0], "ERROR unknown operation 'Repair'");

    EXPECT_EQ (temporaryCopyFolders(), copiesBefore);
    EXPECT_TRUE (installedCopy.existsAsFile());
}

TEST (SetupProgram, SnapshotsAreWrittenAtTheClampedScale)
{
    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto snapshot = root.folder.getChildFile ("page.png");

    struct Case
    {
        const char* scale; // nullptr: no --scale
        int width, height;
    };
    const Case cases[] = { { nullptr, 800, 520 }, { "1.5", 1200, 780 }, { "10", 3200, 2080 }, { "0.1", 400, 260 },
        { "abc", 400, 260 } };

    for (const auto& c : cases)
    {
        juce::StringArray arguments { "--test-root", root.folder.getFullPathName(), "--snapshot",
            snapshot.getFullPathName(), "--page", "options" };
        if (c.scale != nullptr)
            arguments.addArray ({ "--scale", c.scale });

        ASSERT_EQ (run (program, arguments).exitCode, 0);
        const auto image = juce::ImageFileFormat::loadFrom (snapshot);
        EXPECT_EQ (image.getWidth(), c.width) << (c.scale != nullptr ? c.scale : "none");
        EXPECT_EQ (image.getHeight(), c.height) << (c.scale != nullptr ? c.scale : "none");
    }

    // A file that cannot be written is left absent; the run still ends with 0.
    const auto unwritable = root.folder.getChildFile ("missing/page.png");
    EXPECT_EQ (
        run (program, { "--test-root", root.folder.getFullPathName(), "--snapshot", unwritable.getFullPathName() })
            .exitCode,
        0);
    EXPECT_FALSE (unwritable.exists());

    // Nothing was installed or registered by any of these runs.
    EXPECT_FALSE (Engine (root.folder).readInstalled().found);
}
// A log that cannot be written is said in one line on standard error; the operation runs all the same.
TEST (SetupProgram, ALogThatCannotBeWrittenIsSaidInOneLineAndTheOperationStillRuns)
{
    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto log = root.folder.getChildFile ("missing/setup.log");

    const auto result = run (program,
        { "--test-root", root.folder.getFullPathName(), "--silent", "install", "--log", log.getFullPathName() });

    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.output, "Could not write the log file " + log.getFullPathName() + ".\n");
    EXPECT_FALSE (log.getParentDirectory().exists());
    EXPECT_TRUE (Engine (root.folder).readInstalled().found);
}

// A test root that is no existing folder by its absolute path is refused with the usage text: the setup
// never falls back to the machine's own folders.
TEST (SetupProgram, ATestRootThatIsNoExistingAbsoluteFolderIsRefusedWithTheUsage)
{
    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto log = root.folder.getChildFile ("setup.log");
    const auto missing = root.folder.getChildFile ("missing").getFullPathName();

    const juce::StringArray cases[] = {
        { "--silent", "uninstall", "--log", log.getFullPathName(), "--test-root" },
        { "--test-root", "", "--silent", "uninstall", "--log", log.getFullPathName() },
        { "--test-root", "relative/root", "--silent", "uninstall", "--log", log.getFullPathName() },
        { "--test-root", "--silent", "uninstall", "--log", log.getFullPathName() },
        { "--test-root", missing, "--silent", "uninstall", "--log", log.getFullPathName() },
    };

    for (const auto& arguments : cases)
    {
        const auto result = run (program, arguments);
        EXPECT_EQ (result.exitCode, 1) << arguments.joinIntoString (" ");
        EXPECT_TRUE (result.output.startsWith ("--test-root needs an existing folder given by its absolute path"))
            << result.output;
        EXPECT_TRUE (result.output.contains ("Usage: ")) << arguments.joinIntoString (" ");
        EXPECT_FALSE (log.exists()) << arguments.joinIntoString (" ");
    }

    EXPECT_FALSE (juce::File (missing).exists());
}

// Arguments are checked as the bytes the process receives: broken UTF-8 and control characters are refused
// before any becomes a path (broken bytes in a folder once sent the confinement check into an endless
// recursion).
TEST (SetupProgram, ArgumentsThatAreNotPlainTextAreRefusedBeforeAnythingRuns)
{
    test::TestRoot root;
    const auto program = testSetupProgram (root).getFullPathName().toStdString();
    const auto base = root.folder.getFullPathName().toStdString();

    for (const auto* option : { "--appdir", "--test-root", "--log", "--vst3dir" })
    {
        for (const auto& value : { base + "/A\xff", base + "/\xc3(", base + "/a\nb" })
        {
            const auto result =
                runBytes ({ program, option, value, "--test-root", base, "--silent", "install", "--desktop" });

            EXPECT_EQ (result.exitCode, 1) << option;
            EXPECT_TRUE (result.output.startsWith ("Argument 2 is not UTF-8 text without control characters.\n"))
                << option << ": " << result.output;
            EXPECT_TRUE (result.output.contains ("Usage: ")) << option;
        }
    }

    EXPECT_FALSE (Engine (root.folder).readInstalled().found);
    EXPECT_EQ (root.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // the setup's folder
}

// Elevated on behalf of a user (pkexec records the user in PKEXEC_UID), the setup does that user's own
// files as that user: the desktop shortcut it makes is the user's, it removes only what the user may
// remove, and a desktop that leads elsewhere leads the user there, not root.
TEST (SetupProgram, TheUsersOwnFilesAreChangedAsThatUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: runs the setup elevated on behalf of the user nobody";

    const auto* user = ::getpwnam ("nobody");
    ASSERT_NE (user, nullptr) << "no account named nobody";
    const auto forUser = "PKEXEC_UID=" + std::to_string (user->pw_uid);

    test::TestRoot root;
    const auto program = testSetupProgram (root).getFullPathName().toStdString();
    const auto logs = root.folder.getChildFile ("logs"); // the user's, as the log is
    const auto log = logs.getChildFile ("setup.log");
    ASSERT_TRUE (logs.createDirectory().wasOk());
    giveTo (logs, *user);
    const auto setup = [&] (std::vector<std::string> arguments, const std::string& environment)
    {
        arguments.insert (arguments.begin(), { program, "--test-root", root.folder.getFullPathName().toStdString(),
                                                 "--log", log.getFullPathName().toStdString(), "--silent" });
        return runBytes (arguments, { environment });
    };

    Engine engine (root.folder);
    const auto desktop = engine.desktopDir();
    const auto desktopEntry = Engine::shortcutFile (desktop, "norvo Quillon");
    const auto settings = test::TestRoot::makeFile (engine.standaloneSettingsFile());
    const auto preset = test::TestRoot::makeFile (engine.userDataDir().getChildFile ("Presets/Mine.qlnpreset"));
    ASSERT_TRUE (desktop.createDirectory().wasOk());
    giveTo (desktop, *user);
    giveTo (settings.getParentDirectory(), *user); // the user's configuration folder with all in it
    // One file the user cannot remove: a folder of root's holds the update reminders.
    const auto reminders = test::TestRoot::makeFile (engine.userDataDir().getChildFile ("updates.json"));
    ASSERT_EQ (::lchown (engine.userDataDir().getFullPathName().toRawUTF8(), 0, 0), 0);

    // The desktop shortcut and the log are the user's, the menu entries (the machine's) are root's; the
    // entries are plain 0644 files.
    auto result = setup ({ "install", "--desktop" }, forUser);
    ASSERT_EQ (result.exitCode, 0) << result.output << log.loadFileAsString();
    EXPECT_EQ (result.output, "");
    EXPECT_EQ (firstLineOf (log), "OK");
    EXPECT_EQ (ownerOf (log), user->pw_uid);
    ASSERT_TRUE (desktopEntry.existsAsFile());
    EXPECT_EQ (ownerOf (desktopEntry), user->pw_uid);
    EXPECT_EQ (modeOf (desktopEntry), 0644u);
    EXPECT_EQ (DesktopEntry::read (desktopEntry)->target, Engine::standaloneFile (engine.defaultOptions().appDir));
    EXPECT_EQ (ownerOf (Engine::shortcutFile (engine.startMenuDir(), "norvo Quillon Setup")), 0u);

    // Reset removes the user's settings; the reminders in root's folder stay, as the user cannot remove
    // them, and the log names them instead of saying they were removed.
    result = setup ({ "reset" }, forUser);
    EXPECT_EQ (result.exitCode, 0) << log.loadFileAsString();
    EXPECT_FALSE (settings.exists());
    EXPECT_TRUE (reminders.existsAsFile());
    EXPECT_EQ (log.loadFileAsString(),
        "OK\r\nremoved the standalone audio settings\r\ncould not remove " + reminders.getFullPathName() + "\r\n");

    // The desktop swapped for a link to a folder of root's: the user cannot write there, and root never does.
    const auto autostart = root.folder.getChildFile ("autostart");
    const auto movedDesktop = root.folder.getChildFile ("Desktop moved");
    ASSERT_TRUE (autostart.createDirectory().wasOk());
    ASSERT_TRUE (desktop.moveFileTo (movedDesktop));
    ASSERT_TRUE (autostart.createSymbolicLink (desktop, true));
    result = setup ({ "repair", "--desktop" }, forUser);
    EXPECT_EQ (result.exitCode, 0) << log.loadFileAsString();
    EXPECT_EQ (autostart.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    ASSERT_TRUE (desktop.deleteFile() && movedDesktop.moveFileTo (desktop));

    // Uninstall with the user's data removes the user's presets and desktop shortcut as the user.
    ASSERT_EQ (::lchown (engine.userDataDir().getFullPathName().toRawUTF8(), user->pw_uid, user->pw_gid), 0);
    result = setup ({ "uninstall", "--user-data" }, forUser);
    EXPECT_EQ (result.exitCode, 0) << log.loadFileAsString();
    EXPECT_FALSE (preset.exists());
    EXPECT_FALSE (reminders.exists());
    EXPECT_FALSE (desktopEntry.exists());
    EXPECT_FALSE (engine.readInstalled().found);
}

// A user process that cannot take on the user runs nothing, and an operation that asked it for something
// fails instead of saying OK; an install that asked for no desktop shortcut still succeeds. The log is the
// user's too, so it cannot be written either: standard error says so.
TEST (SetupProgram, AnOperationWhoseUserPartCannotRunFails)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: runs the setup elevated on behalf of a user";

    test::TestRoot root;
    const auto program = testSetupProgram (root).getFullPathName().toStdString();
    const auto log = root.folder.getChildFile ("setup.log");
    Engine engine (root.folder);
    const auto settings = test::TestRoot::makeFile (engine.standaloneSettingsFile());

    struct Case
    {
        std::vector<std::string> operation;
        int exitCode;
    };
    const Case cases[] = { { { "reset" }, 1 }, { { "install" }, 0 }, { { "install", "--desktop" }, 1 } };

    for (const auto& c : cases)
    {
        std::vector<std::string> command { program, "--test-root", root.folder.getFullPathName().toStdString(), "--log",
            log.getFullPathName().toStdString(), "--silent" };
        command.insert (command.end(), c.operation.begin(), c.operation.end());
        const auto result = runBytes (command, { "PKEXEC_UID=2147480000" }); // no account has this id

        EXPECT_EQ (result.exitCode, c.exitCode) << c.operation.size();
        EXPECT_EQ (result.output, "Could not write the log file " + log.getFullPathName() + ".\n");
        EXPECT_FALSE (log.exists());
    }

    EXPECT_TRUE (settings.existsAsFile());
    EXPECT_TRUE (engine.readInstalled().found);
}

// Measured: root ran with a test root in a folder its user controls, and the notes the user left in the
// store there steered root's clean-up. As root, a test root is a machine folder: it and every folder above
// it are root's and closed to others (a sticky folder of root's such as /tmp may hold it), else the setup
// refuses before it reads or writes anything there.
TEST (SetupProgram, AsRootATestRootOthersCanChangeIsRefusedBeforeAnythingIsRead)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the rule holds for the elevated setup, and only root can chown";

    const auto* user = ::getpwnam ("nobody");
    ASSERT_NE (user, nullptr) << "no account named nobody";

    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto log = root.folder.getChildFile ("setup.log");
    const auto make = [&] (const char* path, int mode, bool users)
    {
        const auto folder = root.folder.getChildFile (path);
        EXPECT_TRUE (folder.createDirectory().wasOk());
        EXPECT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), (mode_t) mode), 0);
        if (users)
            giveTo (folder, *user);
        return folder;
    };

    const auto home = make ("home", 0755, true);
    const auto inHome = make ("home/t", 0755, false);
    const auto users = make ("users", 0755, true);
    const auto open = make ("open", 0777, false);
    const auto sound = make ("sound", 0755, false);
    const auto swapped = root.folder.getChildFile ("swapped");
    ASSERT_TRUE (sound.createSymbolicLink (swapped, true));
    ASSERT_EQ (::lchown (swapped.getFullPathName().toRawUTF8(), user->pw_uid, user->pw_gid), 0);

    // A store that says something is installed: a refused run never reads it, nor writes anything.
    for (const auto& testRoot : { inHome, users, open, sound })
        ASSERT_TRUE (Engine (testRoot).registry().setValue (Engine (testRoot).productKey() + "InstallDir", "/nowhere"));

    struct Case
    {
        juce::File testRoot, named;
    };
    const Case cases[] = { { inHome, home }, { users, users }, { open, open }, { swapped, swapped } };
    const auto before = test::treeOf (root.folder);

    for (const auto& c : cases)
    {
        const auto result = run (program,
            { "--test-root", c.testRoot.getFullPathName(), "--silent", "uninstall", "--log", log.getFullPathName() });

        EXPECT_EQ (result.exitCode, 1) << c.testRoot.getFullPathName();
        EXPECT_EQ (result.output, "Users other than administrators can change " + c.named.getFullPathName()
                                      + ", so the setup does not work below the test root "
                                      + c.testRoot.getFullPathName()
                                      + ". Make it and every folder above it owned by root and writable by root "
                                        "alone (a sticky folder such as /tmp may hold it), then try again.\n");
    }

    EXPECT_EQ (test::treeOf (root.folder), before);

    // Root's own test root in the temporary folder works as ever.
    EXPECT_EQ (run (program, { "--test-root", root.folder.getFullPathName(), "--silent", "uninstall", "--log",
                                 log.getFullPathName() })
                   .exitCode,
        1);
    EXPECT_EQ (firstLineOf (log), "ERROR norvo Quillon is not installed.");
}
} // namespace qln::setup

namespace qln::setup
{
namespace
{
/** A started program that the test ends itself; its output goes nowhere. */
pid_t startQuietly (const std::vector<std::string>& command)
{
    std::vector<char*> arguments;
    for (const auto& text : command)
        arguments.push_back (const_cast<char*> (text.c_str()));
    arguments.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const auto spawned = ::posix_spawn (&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    return spawned == 0 ? child : -1;
}

/** True once the process `processId` handles `signal` itself (its handler is installed). */
bool catchesSignal (pid_t processId, int signal)
{
    const auto status = juce::File ("/proc/" + juce::String (processId) + "/status").loadFileAsString();
    const auto caught =
        status.fromFirstOccurrenceOf ("SigCgt:", false, false).trim().upToFirstOccurrenceOf ("\n", false, false);
    return (caught.getHexValue64() & (1LL << (signal - 1))) != 0;
}

/** Waits for `processId` to end, at most `limitMs` (a guard against a hang); its exit code, or -1. */
int waitFor (pid_t processId, int limitMs = runTimeoutMs)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) limitMs;
         juce::Time::getMillisecondCounter() < end; juce::Thread::sleep (10))
    {
        int status = 0;
        if (::waitpid (processId, &status, WNOHANG) == processId)
            return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    ::kill (processId, SIGKILL);
    ::waitpid (processId, nullptr, 0);
    return -1;
}

/** `count` files named 0..count-1 in `folder`. */
void fillWithFiles (const juce::File& folder, int count)
{
    for (int i = 0; i < count; ++i)
        test::TestRoot::makeFile (folder.getChildFile (juce::String (i)), "file " + juce::String (i));
}

int filesIn (const juce::File& folder) { return folder.getNumberOfChildFiles (juce::File::findFiles, "*"); }
} // namespace

// Measured: a window run started with --from-temp removed the folder holding its program at exit, by path
// and recursively. A user who made that folder in the temporary folder (where the setup's own copies go)
// and got an administrator to start the setup from it swapped a sub-folder for a link to a folder of
// root's while root removed, and root removed root's files. A process removes only a folder it made
// itself in the same run; --from-temp names none.
TEST (SetupProgram, AsRootAWindowRunFromAFolderAUserMadeRemovesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: a second user swaps links while root's setup ends";
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display: the window run";

    const auto* user = ::getpwnam ("nobody");
    ASSERT_NE (user, nullptr) << "no account named nobody";
    constexpr int files = 500;

    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto roots = root.folder.getChildFile ("roots");
    fillWithFiles (roots, files);

    // The user's folder, named as the setup names its copies' folders, with the setup and a sub-folder.
    const auto usersFolder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile (juce::String (SetupApp::temporaryCopyPrefix) + "q53a-"
                           + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    const auto copy = usersFolder.getChildFile ("norvo Quillon Setup (running)");
    const auto sub = usersFolder.getChildFile ("sub"), aside = usersFolder.getChildFile ("aside");
    ASSERT_TRUE (usersFolder.createDirectory());
    ASSERT_TRUE (program.copyFileTo (copy));
    ASSERT_TRUE (copy.setExecutePermission (true));
    fillWithFiles (sub, files);
    giveTo (usersFolder, *user);

    const auto setup = startQuietly ({ copy.getFullPathName().toStdString(), "--from-temp", "--test-root",
        root.folder.getFullPathName().toStdString() });
    ASSERT_GT (setup, 0);

    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) runTimeoutMs;
         ! catchesSignal (setup, SIGINT) && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::sleep (10);
    ASSERT_TRUE (catchesSignal (setup, SIGINT)) << "the window run did not start";

    // The user swaps the sub-folder for a link to root's folder and back, while root's setup ends.
    const auto subPath = sub.getFullPathName().toStdString(), asidePath = aside.getFullPathName().toStdString();
    const auto target = roots.getFullPathName().toStdString();
    const auto swapper = ::fork();
    ASSERT_GE (swapper, 0);
    if (swapper == 0)
    {
        if (::setgid (user->pw_gid) != 0 || ::setuid (user->pw_uid) != 0)
            ::_exit (1);
        for (;;)
        {
            if (::rename (subPath.c_str(), asidePath.c_str()) != 0)
                continue;
            ::symlink (target.c_str(), subPath.c_str());
            ::unlink (subPath.c_str());
            ::rename (asidePath.c_str(), subPath.c_str());
        }
    }

    ::kill (setup, SIGINT); // the window run ends as when its window closes
    EXPECT_EQ (waitFor (setup), 0);
    ::kill (swapper, SIGKILL);
    ::waitpid (swapper, nullptr, 0);

    // Wherever the swapper stopped, its link goes and the sub-folder gets its name back.
    if (sub.isSymbolicLink())
        sub.deleteFile();
    if (! sub.exists() && aside.isDirectory())
        aside.moveFileTo (sub);

    EXPECT_EQ (filesIn (roots), files) << "root's files";
    EXPECT_TRUE (copy.existsAsFile()) << "the user's folder is the user's";
    EXPECT_EQ (filesIn (sub), files);

    usersFolder.deleteRecursively();
}

/** The process, other than the test's own, whose program lies in `folder`; 0 when there is none. */
pid_t processRunningFrom (const juce::File& folder)
{
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "*"))
        if (const auto id = entry.getFileName().getIntValue(); id > 0 && id != (int) ::getpid())
            if (entry.getChildFile ("exe").getLinkedTarget().isAChildOf (folder))
                return (pid_t) id;

    return 0;
}

// The window run of the installed copy runs a temporary copy, waits for it, and then removes the folder
// it made for it: nothing is left in the temporary folder once the window closes.
TEST (SetupProgram, TheInstalledCopysWindowRunRemovesTheFolderItMadeForItsCopy)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display: the window run";

    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto testRoot = root.folder.getFullPathName();
    ASSERT_EQ (run (program, { "--test-root", testRoot, "--silent", "install" }).exitCode, 0);
    const auto installedCopy = Engine::setupFile (Engine (root.folder).defaultOptions().appDir);
    const auto copiesBefore = temporaryCopyFolders();

    const auto setup =
        startQuietly ({ installedCopy.getFullPathName().toStdString(), "--test-root", testRoot.toStdString() });
    ASSERT_GT (setup, 0);

    // The copy, once it runs from a folder that was not there before and handles the window's end.
    pid_t copy = 0;
    juce::File copyFolder;
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) runTimeoutMs;
         (copy == 0 || ! catchesSignal (copy, SIGINT)) && juce::Time::getMillisecondCounter() < end;
         juce::Thread::sleep (10))
        for (const auto& name : temporaryCopyFolders())
            if (! copiesBefore.contains (name))
                if (copyFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
                    (copy = processRunningFrom (copyFolder)) != 0)
                    break;
    ASSERT_NE (copy, 0) << "no temporary copy ran";
    ASSERT_TRUE (catchesSignal (copy, SIGINT));
    EXPECT_TRUE (copyFolder.isDirectory());

    ::kill (copy, SIGINT); // as when its window closes
    EXPECT_EQ (waitFor (setup), 0);
    EXPECT_FALSE (copyFolder.exists());
    EXPECT_EQ (temporaryCopyFolders(), copiesBefore);
}

// Measured: a root link whose target, joined to its folder, is longer than the system takes as one path
// gave ENAMETOOLONG in the folder check, which took it for a folder not yet made; root then installed
// through the link into a user's folder. A step that cannot be looked at refuses, named with the reason.
TEST (SetupProgram, AsRootALinkTooLongToLookAtIsRefusedWithTheReason)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the folder check is the elevated setup's";

    const auto* user = ::getpwnam ("nobody");
    ASSERT_NE (user, nullptr) << "no account named nobody";

    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto log = root.folder.getChildFile ("setup.log");
    const auto home = root.folder.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    giveTo (home, *user);
    const auto opt = root.folder.getChildFile ("opt");
    ASSERT_TRUE (opt.getChildFile ("sub").createDirectory());

    juce::String climb;
    while (opt.getFullPathName().length() + 1 + climb.length() <= PATH_MAX)
        climb << "sub/../";
    climb << "../home";
    const auto link = opt.getChildFile ("long");
    ASSERT_EQ (::symlink (climb.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (link.isDirectory()) << "the system follows the link";

    const auto appDir = link.getChildFile ("Quillon");
    const auto result = run (program, { "--test-root", root.folder.getFullPathName(), "--silent", "install", "--appdir",
                                          appDir.getFullPathName(), "--log", log.getFullPathName() });

    EXPECT_EQ (result.exitCode, 1);
    EXPECT_EQ (firstLineOf (log), "ERROR The setup could not check who can change " + link.getFullPathName()
                                      + ": File name too long. It does not work in " + appDir.getFullPathName()
                                      + ". Choose another folder.");
    EXPECT_EQ (home.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Started through the dynamic loader, the system names the loader as the running program; without /proc
// there is no running program to open at all. Either way the download is not damaged: the setup says
// what it could not read, and why, and does nothing.
TEST (SetupProgram, WithoutItsOwnProgramTheSetupSaysWhyAndDoesNothing)
{
    const juce::File loader ("/lib64/ld-linux-x86-64.so.2");
    if (! loader.existsAsFile())
        GTEST_SKIP() << "no dynamic loader at " << loader.getFullPathName();

    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto log = root.folder.getChildFile ("setup.log");
    const auto before = test::treeOf (root.folder);
    char loaderFile[PATH_MAX];
    ASSERT_NE (::realpath (loader.getFullPathName().toRawUTF8(), loaderFile), nullptr);

    const std::vector<std::string> install { program.getFullPathName().toStdString(), "--test-root",
        root.folder.getFullPathName().toStdString(), "--silent", "install", "--log",
        log.getFullPathName().toStdString() };
    auto throughLoader = install;
    throughLoader.insert (throughLoader.begin(), loader.getFullPathName().toStdString());

    const auto loaded = runBytes (throughLoader);
    const juce::String loadedMessage = "The setup could not read its own program: it was started through the "
                                       "program loader "
                                       + juce::String (loaderFile) + ", not as a program of its own.";
    EXPECT_EQ (loaded.exitCode, 1);
    EXPECT_EQ (loaded.output, loadedMessage + "\n");
    EXPECT_EQ (firstLineOf (log), "ERROR " + loadedMessage);
    log.deleteFile();
    EXPECT_EQ (test::treeOf (root.folder), before);

    // Without /proc: a mount namespace of its own, with an empty folder over /proc.
    if (::geteuid() != 0 || runBytes ({ "/usr/bin/unshare", "--mount", "--", "/bin/true" }).exitCode != 0)
        GTEST_SKIP() << "needs root and mount namespaces: the run without /proc";

    auto withoutProc = install;
    withoutProc.insert (withoutProc.begin(), { "/usr/bin/unshare", "--mount", "--propagation", "private", "--",
                                                 "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\"" });
    const auto unmounted = runBytes (withoutProc);
    const juce::String unmountedMessage =
        "The setup could not read its own program: /proc/self/exe cannot be opened (No such file or directory).";
    EXPECT_EQ (unmounted.exitCode, 1);
    EXPECT_EQ (unmounted.output, unmountedMessage + "\n");
    EXPECT_EQ (firstLineOf (log), "ERROR " + unmountedMessage);
    log.deleteFile();
    EXPECT_EQ (test::treeOf (root.folder), before);
}
} // namespace qln::setup
