#include "setup/Engine.h"

#include "PayloadArchive.h"
#include "platform/FileTimes.h"
#include "setup/Payload.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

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
            "App/licenses/Jost OFL.txt", "App/Manual/norvo Quillon - User Manual.pdf" })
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

// A log is written by replacing its file: a folder named as the log is refused before anything runs.
TEST (SetupProgram, ALogThatNamesAFolderIsRefused)
{
    test::TestRoot root;
    const auto program = testSetupProgram (root);
    const auto folder = root.folder.getChildFile ("logs");
    test::TestRoot::makeFile (folder.getChildFile ("kept.txt"), "kept");
    const auto empty = root.folder.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory().wasOk());

    for (const auto& log : { folder, empty })
    {
        const auto result = run (program,
            { "--silent", "install", "--log", log.getFullPathName(), "--test-root", root.folder.getFullPathName() });

        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (result.output, "--log names a folder: " + log.getFullPathName() + ". Give the path of a file.\n");
        EXPECT_TRUE (log.isDirectory());
        EXPECT_FALSE (Engine (root.folder).readInstalled().found);
    }

    EXPECT_EQ (folder.getChildFile ("kept.txt").loadFileAsString(), "kept");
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
} // namespace qln::setup
