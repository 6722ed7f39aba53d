#include "setup/Engine.h"

#include "PayloadArchive.h"
#include "RunningHost.h"
#include "platform/DesktopEntry.h"
#include "platform/FileTimes.h"
#include "platform/FileTransfer.h"
#include "support/FileModes.h"
#include "support/ScopedVariable.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <optional>

#include <pthread.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

namespace qln::setup
{
namespace
{
const juce::String module = "norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so";
const juce::String program = "norvo Quillon";

const std::vector<test::ArchiveEntry> entries = {
    { "VST3/norvo Quillon.vst3/", "" },
    { "VST3/" + module, "the module" },
    { "VST3/norvo Quillon.vst3/Contents/Resources/moduleinfo.json", "{}" },
    { "App/EULA.txt", "the licence" },
    { "App/" + program, "the standalone program" },
    { "App/Manual/norvo Quillon - User Manual.pdf", "%PDF the manual" },
};

struct ProgressCall
{
    float fraction;
    juce::String item;
};

/** An installation of the small payload below its own test root, with the user's data beside it. */
class Installed
{
public:
    Installed()
    {
        test::writeSetupProgram (setupProgram, { "#!setup", 7 }, test::makeArchive (entries));
        installResult = engine.install (options, engine.readInstalled(), {});

        test::TestRoot::makeFile (engine.standaloneSettingsFile(), "audio settings");
        test::TestRoot::makeFile (engine.settingsDir().getChildFile ("window.xml"));
        test::TestRoot::makeFile (engine.userDataDir().getChildFile ("updates.json"), "{}");
        test::TestRoot::makeFile (engine.userDataDir().getChildFile ("Presets").getChildFile ("Mine.qlnpreset"));
    }

    ProgressCallback recorder()
    {
        calls.clear();
        return [this] (float fraction, const juce::String& item) { calls.push_back ({ fraction, item }); };
    }

    test::TestRoot root;
    const juce::File setupProgram = root.folder.getChildFile ("Downloads").getChildFile ("norvo Quillon Setup");
    Engine engine { root.folder, setupProgram };
    Options options = engine.defaultOptions();
    juce::String installResult;
    std::vector<ProgressCall> calls;
};

/** Gives `file` (and everything below it) to the user `user`, as if that user had made it. */
void giveTo (const juce::File& file, const passwd& user) { test::giveTo (file, user.pw_uid, user.pw_gid); }

/** While it lives, every process this process forks stops itself at once, as the user it becomes may
    stop it at any time; `forked` counts them. */
class ForkedChildrenStop
{
public:
    ForkedChildrenStop()
    {
        static std::once_flag registered;
        std::call_once (registered,
            []
            {
                ::pthread_atfork (
                    nullptr, [] { forks += stopping.load() ? 1 : 0; },
                    [] { stopping.load() ? (void) ::raise (SIGSTOP) : (void) 0; });
            });
        forks = 0;
        stopping = true;
    }

    ~ForkedChildrenStop() { stopping = false; }

    int forked() const noexcept { return forks.load(); }

    ForkedChildrenStop (const ForkedChildrenStop&) = delete;
    ForkedChildrenStop& operator= (const ForkedChildrenStop&) = delete;

private:
    static inline std::atomic<bool> stopping { false };
    static inline std::atomic<int> forks { 0 };
};

class Maintenance : public ::testing::Test, protected Installed
{
protected:
    void SetUp() override { ASSERT_EQ (installResult, ""); }

    juce::File userFolder() const { return root.folder.getChildFile ("AppData"); }

    /** A folder outside the user's configuration folder, with a file in it, that a link can lead to. */
    juce::File outsideFolder (const char* name) const
    {
        const auto folder = root.folder.getChildFile ("Outside").getChildFile (name);
        test::TestRoot::makeFile (folder.getChildFile ("keep.txt"), "keep");
        return folder;
    }

    static void link (const juce::File& linkFile, const juce::File& target)
    {
        linkFile.getParentDirectory().createDirectory();
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), linkFile.getFullPathName().toRawUTF8()), 0);
    }
};
} // namespace

TEST_F (Maintenance, MovingBothFoldersCarriesEveryFileAndRewritesTheRecordRegistryAndShortcuts)
{
    const auto installed = engine.readInstalled();
    auto chosen = options;
    chosen.appDir = root.folder.getChildFile ("Apps").getChildFile ("Quillon");
    chosen.vst3Dir = root.folder.getChildFile ("Plugins");
    chosen.standalone = false; // the chosen flags are not used
    const auto moduleTime = FileTimes::modificationMs (options.vst3Dir.getChildFile (module));

    ASSERT_EQ (engine.move (installed, chosen, recorder()), "");

    for (const auto& path : installed.appFiles)
        EXPECT_TRUE (chosen.appDir.getChildFile (path).existsAsFile()) << path;
    for (const auto& path : installed.vst3Files)
        EXPECT_TRUE (chosen.vst3Dir.getChildFile (path).existsAsFile()) << path;
    EXPECT_EQ (chosen.appDir.getChildFile (program).loadFileAsString(), "the standalone program");
    EXPECT_EQ (FileTimes::modificationMs (chosen.vst3Dir.getChildFile (module)), moduleTime);

    // The old program folder and the maker's folder above it are gone, and the bundle. So are the folders
    // the install made for them (here the test root's "Program Files" and VST3 folder), now empty.
    EXPECT_FALSE (options.appDir.getParentDirectory().exists());
    EXPECT_FALSE (Engine::pluginBundleDir (options.vst3Dir).exists());
    EXPECT_FALSE (root.folder.getChildFile ("Program Files").exists());
    EXPECT_FALSE (options.vst3Dir.exists());

    EXPECT_EQ (engine.log[engine.log.size() - 2],
        "moved " + options.appDir.getFullPathName() + " -> " + chosen.appDir.getFullPathName());
    EXPECT_EQ (engine.log.strings.getLast(),
        "moved " + options.vst3Dir.getFullPathName() + " -> " + chosen.vst3Dir.getFullPathName());

    const auto now = engine.readInstalled();
    EXPECT_EQ (now.appDir, chosen.appDir);
    EXPECT_EQ (now.vst3Dir, chosen.vst3Dir);
    EXPECT_TRUE (now.standalone);
    EXPECT_EQ (now.appFiles, installed.appFiles);
    EXPECT_EQ (now.vst3Files, installed.vst3Files);
    const auto menuLink = DesktopEntry::read (Engine::shortcutFile (engine.startMenuDir(), "norvo Quillon"));
    ASSERT_TRUE (menuLink.has_value());
    EXPECT_EQ (menuLink->target, Engine::standaloneFile (chosen.appDir));

    // k x 0.9 / total per path (the record counts in the program folder's list), then exactly 1.
    const auto total = (float) (installed.appFiles.size() + 1 + installed.vst3Files.size());
    ASSERT_EQ (calls.size(), (size_t) total + 1);
    EXPECT_FLOAT_EQ (calls.front().fraction, 0.9f / total);
    EXPECT_FLOAT_EQ (calls[calls.size() - 2].fraction, 0.9f);
    EXPECT_EQ (calls.back().fraction, 1.0f);
    EXPECT_EQ (calls.back().item, "done");
}

TEST_F (Maintenance, MovingOnlyTheVst3FolderLeavesTheProgramFolderAlone)
{
    const auto installed = engine.readInstalled();
    auto chosen = options;
    chosen.vst3Dir = root.folder.getChildFile ("Plugins");
    const auto programFolderBefore = test::treeOf (options.appDir);
    const auto logLines = engine.log.size();

    ASSERT_EQ (engine.move (installed, chosen, {}), "");

    EXPECT_TRUE (chosen.vst3Dir.getChildFile (module).existsAsFile());
    EXPECT_FALSE (Engine::pluginBundleDir (options.vst3Dir).exists());
    EXPECT_EQ (engine.log.size(), logLines + 1);
    EXPECT_EQ (engine.readInstalled().vst3Dir, chosen.vst3Dir);
    // Only the record changed: it names the new VST3 folder.
    const auto withoutRecord = [] (juce::StringArray tree)
    {
        for (int i = tree.size(); --i >= 0;)
            if (tree[i].startsWith ("install.xml"))
                tree.remove (i);
        return tree;
    };
    EXPECT_EQ (withoutRecord (test::treeOf (options.appDir)), withoutRecord (programFolderBefore));
}

TEST_F (Maintenance, ANewProgramFolderInsideTheOldOneIsRefusedANewVst3FolderInsideTheOldOneIsNot)
{
    const auto installed = engine.readInstalled();
    auto inside = options;
    inside.appDir = options.appDir.getChildFile ("Newer");
    inside.vst3Dir = root.folder.getChildFile ("Plugins");

    EXPECT_EQ (engine.move (installed, inside, {}), "The new program folder cannot be inside the current one.");
    EXPECT_FALSE (inside.appDir.exists());
    EXPECT_FALSE (inside.vst3Dir.exists());

    auto nested = options;
    nested.vst3Dir = options.vst3Dir.getChildFile ("Nested");

    ASSERT_EQ (engine.move (installed, nested, {}), "");
    EXPECT_TRUE (nested.vst3Dir.getChildFile (module).existsAsFile());
    EXPECT_FALSE (options.vst3Dir.getChildFile (module).exists());
}

// A folder and a symbolic link to it are one folder: moving between them, in either direction and for
// either folder, is nothing to move. Copying every file onto itself and then deleting "the old copies"
// would delete the installation.
TEST_F (Maintenance, AFolderAndALinkToItAreTheSameFolder)
{
    struct Case
    {
        const char* name;
        bool vst3;
        bool fromLink;
    };
    const Case cases[] = {
        { "program folder to a link to it", false, false },
        { "program folder from a link to it", false, true },
        { "VST3 folder to a link to it", true, false },
        { "VST3 folder from a link to it", true, true },
    };

    for (const auto& c : cases)
    {
        auto installed = engine.readInstalled();
        const auto real = c.vst3 ? installed.vst3Dir : installed.appDir;
        const auto linkFile = root.folder.getChildFile ("Links").getChildFile (c.name);
        link (linkFile, real);
        const auto appBefore = test::treeOf (options.appDir), vst3Before = test::treeOf (options.vst3Dir);
        const auto logLines = engine.log.size();

        auto chosen = options;
        (c.vst3 ? chosen.vst3Dir : chosen.appDir) = c.fromLink ? real : linkFile;
        if (c.fromLink)
            (c.vst3 ? installed.vst3Dir : installed.appDir) = linkFile;

        EXPECT_EQ (engine.move (installed, chosen, {}), "") << c.name;

        EXPECT_EQ (test::treeOf (options.vst3Dir), vst3Before) << c.name;
        const auto withoutRecord = [] (juce::StringArray tree)
        {
            for (int i = tree.size(); --i >= 0;)
                if (tree[i].startsWith ("install.xml"))
                    tree.remove (i);
            return tree;
        };
        EXPECT_EQ (withoutRecord (test::treeOf (options.appDir)), withoutRecord (appBefore)) << c.name;
        EXPECT_EQ (engine.log.size(), logLines) << c.name; // no "moved" line
        EXPECT_TRUE (options.vst3Dir.getChildFile (module).existsAsFile()) << c.name;
        EXPECT_TRUE (options.appDir.getChildFile (program).existsAsFile()) << c.name;
    }
}

// "Inside the current one" is judged on the folders the paths lead to, not on their spelling.
TEST_F (Maintenance, ANewProgramFolderInsideTheOldOneThroughALinkIsRefused)
{
    const auto installed = engine.readInstalled();
    const auto linkFile = root.folder.getChildFile ("Links").getChildFile ("program");
    link (linkFile, options.appDir);
    const auto appBefore = test::treeOf (options.appDir);

    auto chosen = options;
    chosen.appDir = linkFile.getChildFile ("Newer");

    EXPECT_EQ (engine.move (installed, chosen, {}), "The new program folder cannot be inside the current one.");
    EXPECT_EQ (test::treeOf (options.appDir), appBefore);
}

TEST_F (Maintenance, AFailedCopyLeavesTheOldInstallationWhole)
{
    const auto installed = engine.readInstalled();
    auto chosen = options;
    chosen.appDir = root.folder.getChildFile ("Apps");
    chosen.vst3Dir = root.folder.getChildFile ("Plugins");
    test::TestRoot::makeFile (chosen.appDir.getChildFile ("EULA.txt").getChildFile ("in the way"));
    const auto appBefore = test::treeOf (options.appDir), vst3Before = test::treeOf (options.vst3Dir);

    EXPECT_EQ (engine.move (installed, chosen, {}),
        "Could not copy " + options.appDir.getChildFile ("EULA.txt").getFullPathName() + " to "
            + chosen.appDir.getChildFile ("EULA.txt").getFullPathName() + ". Nothing was removed.");

    EXPECT_EQ (test::treeOf (options.appDir), appBefore);
    EXPECT_EQ (test::treeOf (options.vst3Dir), vst3Before);
    EXPECT_EQ (engine.readInstalled().appDir, options.appDir);
}

TEST_F (Maintenance, AListedFileThatIsMissingIsSkippedAndStaysListed)
{
    auto installed = engine.readInstalled();
    ASSERT_TRUE (options.appDir.getChildFile ("EULA.txt").deleteFile());
    auto chosen = options;
    chosen.appDir = root.folder.getChildFile ("Apps");

    ASSERT_EQ (engine.move (installed, chosen, {}), "");

    EXPECT_FALSE (chosen.appDir.getChildFile ("EULA.txt").exists());
    EXPECT_TRUE (engine.readInstalled().appFiles.contains ("EULA.txt"));
}

TEST_F (Maintenance, TheCurrentFoldersCopyNothingButRewriteTheRecord)
{
    const auto installed = engine.readInstalled();
    ASSERT_TRUE (Engine::manifestFile (options.appDir).deleteFile());
    engine.removeShortcuts();
    const auto logLines = engine.log.size();

    ASSERT_EQ (engine.move (installed, options, recorder()), "");

    EXPECT_EQ (engine.readInstalled().appFiles, installed.appFiles);
    EXPECT_TRUE (Engine::shortcutFile (engine.startMenuDir(), "norvo Quillon").existsAsFile());
    EXPECT_EQ (engine.log.size(), logLines);
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].fraction, 1.0f);
}

TEST_F (Maintenance, NothingInstalledOrInUseRefusesMoveAndUninstall)
{
    const InstalledInfo nothing;
    EXPECT_EQ (engine.move (nothing, options, {}), "norvo Quillon is not installed.");
    EXPECT_EQ (engine.uninstall (nothing, true, {}), "norvo Quillon is not installed.");

    const auto standalone = Engine::standaloneFile (options.appDir);
    ASSERT_TRUE (FileTransfer::copyFile (juce::File (QLN_TEST_HOST), standalone));
    test::RunningHost running (standalone, root.folder.getChildFile ("started"));
    ASSERT_TRUE (running.ready);
    const auto installed = engine.readInstalled();
    const auto before = test::treeOf (root.folder);
    auto chosen = options;
    chosen.appDir = root.folder.getChildFile ("Apps");

    const juce::String inUse = "norvo Quillon is in use. Close your DAW and the standalone app, then try again.";
    EXPECT_EQ (engine.move (installed, chosen, {}), inUse);
    EXPECT_EQ (engine.uninstall (installed, true, {}), inUse);
    EXPECT_EQ (test::treeOf (root.folder), before);
}

TEST_F (Maintenance, UninstallRemovesTheInstallationAndOnRequestTheUserData)
{
    for (const auto removeUserData : { false, true })
    {
        Installed here, neighbour;
        ASSERT_EQ (here.installResult, "");
        const auto installed = here.engine.readInstalled();
        const auto neighbourBefore = test::treeOf (neighbour.root.folder);
        const auto total = (float) (installed.appFiles.size() + installed.vst3Files.size());

        ASSERT_EQ (here.engine.uninstall (installed, removeUserData, here.recorder()), "");

        // The maker's folder in the program files goes with the program folder. The machine's VST3 folder
        // would stay; below a test root its stand-in was made by the install and goes when left empty.
        EXPECT_FALSE (here.options.appDir.getParentDirectory().exists()) << removeUserData;
        EXPECT_FALSE (Engine::pluginBundleDir (here.options.vst3Dir).exists()) << removeUserData;
        EXPECT_FALSE (here.options.vst3Dir.exists()) << removeUserData;
        EXPECT_FALSE (here.engine.startMenuDir().exists()) << removeUserData;
        EXPECT_FALSE (here.engine.registry().keyExists (here.engine.productKey())) << removeUserData;
        EXPECT_FALSE (here.engine.registry().keyExists (here.engine.uninstallKey())) << removeUserData;
        EXPECT_FALSE (here.engine.readInstalled().found) << removeUserData;
        EXPECT_EQ (here.engine.log.strings.getLast(), "uninstalled 1.1.0");

        const auto userFolder = here.root.folder.getChildFile ("AppData");
        EXPECT_EQ (here.engine.settingsDir().exists(), ! removeUserData);
        EXPECT_EQ (here.engine.standaloneSettingsFile().exists(), ! removeUserData);
        EXPECT_EQ (here.engine.userDataDir().exists(), ! removeUserData);
        EXPECT_EQ (userFolder.getChildFile ("norvo").exists(), ! removeUserData);
        EXPECT_EQ (userFolder.isDirectory(), ! removeUserData); // the stand-in goes when left empty

        // Progress reaches exactly 1 with the last file, then says "done".
        ASSERT_EQ (here.calls.size(), (size_t) total + 1);
        EXPECT_EQ (here.calls[0].fraction, 1.0f / total);
        EXPECT_EQ (here.calls[0].item, installed.vst3Files[0]);
        EXPECT_EQ (here.calls[here.calls.size() - 2].fraction, 1.0f);
        EXPECT_EQ (here.calls.back().item, "done");

        EXPECT_EQ (test::treeOf (neighbour.root.folder), neighbourBefore);
    }
}

TEST_F (Maintenance, UninstallKeepsTheMakersUserFolderWhenItHoldsAnotherProduct)
{
    const auto other = test::TestRoot::makeFile (userFolder().getChildFile ("norvo/Other/x"));

    ASSERT_EQ (engine.uninstall (engine.readInstalled(), true, {}), "");

    EXPECT_FALSE (engine.userDataDir().exists());
    EXPECT_TRUE (other.existsAsFile());
}

// The setup runs as root in a folder the user controls: links there are removed, never followed.
TEST_F (Maintenance, UninstallRemovesLinksInTheUsersFolderAsLinks)
{
    const auto settingsTarget = outsideFolder ("settings");
    const auto presetsTarget = outsideFolder ("presets");
    ASSERT_TRUE (engine.settingsDir().deleteRecursively());
    link (engine.settingsDir(), settingsTarget);
    const auto presets = engine.userDataDir().getChildFile ("Presets");
    ASSERT_TRUE (presets.deleteRecursively());
    link (presets, presetsTarget);
    const auto outsideBefore = test::treeOf (root.folder.getChildFile ("Outside"));

    ASSERT_EQ (engine.uninstall (engine.readInstalled(), true, {}), "");

    EXPECT_FALSE (engine.settingsDir().isSymbolicLink());
    EXPECT_FALSE (engine.settingsDir().exists());
    EXPECT_FALSE (engine.userDataDir().exists());
    EXPECT_EQ (test::treeOf (root.folder.getChildFile ("Outside")), outsideBefore);
    EXPECT_EQ (outsideBefore.size(), 4); // two folders, a file in each
}

TEST_F (Maintenance, NothingIsDeletedBehindALinkOnTheWayToTheUserData)
{
    // The maker's folder is a link to a folder that holds a "Quillon" folder of its own.
    const auto makerTarget = outsideFolder ("norvo");
    test::TestRoot::makeFile (makerTarget.getChildFile ("Quillon").getChildFile ("updates.json"), "{}");
    ASSERT_TRUE (userFolder().getChildFile ("norvo").deleteRecursively());
    link (userFolder().getChildFile ("norvo"), makerTarget);
    // The settings file is a link to a file outside: the link goes, the file stays.
    const auto theirs =
        test::TestRoot::makeFile (outsideFolder ("settings").getChildFile ("theirs.settings"), "theirs");
    ASSERT_TRUE (engine.standaloneSettingsFile().deleteFile());
    link (engine.standaloneSettingsFile(), theirs);
    const auto outsideBefore = test::treeOf (root.folder.getChildFile ("Outside"));

    EXPECT_EQ (engine.reset (true, true), "");
    EXPECT_EQ (test::treeOf (root.folder.getChildFile ("Outside")), outsideBefore);
    EXPECT_FALSE (engine.standaloneSettingsFile().isSymbolicLink());

    ASSERT_EQ (engine.uninstall (engine.readInstalled(), true, {}), "");
    EXPECT_EQ (test::treeOf (root.folder.getChildFile ("Outside")), outsideBefore);
}

TEST_F (Maintenance, ResetDeletesWhatIsChosenAndAlwaysSucceeds)
{
    struct Case
    {
        bool audioSettings, updateReminders;
    };
    const Case cases[] = { { false, false }, { true, false }, { false, true }, { true, true } };

    for (const auto& c : cases)
    {
        Installed here;
        ASSERT_EQ (here.installResult, "");
        const auto settings = here.engine.standaloneSettingsFile();
        const auto reminders = here.engine.userDataDir().getChildFile ("updates.json");
        const auto presets = here.engine.userDataDir().getChildFile ("Presets");
        ASSERT_TRUE (settings.existsAsFile());
        here.engine.log.clear();

        EXPECT_EQ (here.engine.reset (c.audioSettings, c.updateReminders), "");

        EXPECT_EQ (settings.exists(), ! c.audioSettings);
        EXPECT_EQ (reminders.exists(), ! c.updateReminders);
        EXPECT_TRUE (presets.isDirectory());
        EXPECT_TRUE (here.engine.settingsDir().getChildFile ("window.xml").existsAsFile());
        EXPECT_TRUE (here.engine.readInstalled().found);

        juce::StringArray expected;
        if (c.audioSettings)
            expected.add ("removed the standalone audio settings");
        if (c.updateReminders)
            expected.add ("removed the update reminders");
        EXPECT_EQ (here.engine.log, expected);

        // A second reset finds nothing and says the same.
        here.engine.log.clear();
        EXPECT_EQ (here.engine.reset (c.audioSettings, c.updateReminders), "");
        EXPECT_EQ (here.engine.log, expected);
    }
}

// Install, use, repair after an interrupted run, uninstall with the user's data: afterwards the test root
// holds exactly what it held before the install, down to the folders and hidden files.
TEST (Uninstall, LeavesNothingTheSetupCreated)
{
    test::TestRoot root;
    const auto setupProgram = test::writeSetupProgram (
        root.folder.getChildFile ("Downloads/norvo Quillon Setup"), { "#!setup", 7 }, test::makeArchive (entries));
    const auto before = test::treeOf (root.folder);
    Engine engine (root.folder, setupProgram);
    auto options = engine.defaultOptions();
    options.desktop = true;

    ASSERT_EQ (engine.install (options, engine.readInstalled(), {}), "");
    test::TestRoot::makeFile (engine.standaloneSettingsFile(), "audio settings");
    test::TestRoot::makeFile (engine.userDataDir().getChildFile ("Presets/Mine.qlnpreset"));

    // An interrupted run's temporary files beside the setup's copy, the record, a manual and the module.
    const auto leaveStaleCopies = [&]
    {
        return juce::Array<juce::File> {
            test::TestRoot::makeFile (options.appDir.getChildFile (".qln-tmp-aBcDeFgHiJ"), "half"),
            test::TestRoot::makeFile (options.appDir.getChildFile ("Manual/.qln-tmp-ZyXwVuTsRq"), "half"),
            test::TestRoot::makeFile (
                options.vst3Dir.getChildFile (module).getSiblingFile (".qln-tmp-qWeRtYuIoP"), "half"),
            test::TestRoot::makeFile (engine.registry().getFile().getSiblingFile (".qln-tmp-MnBvCxZlKj"), "half"),
        };
    };

    const auto stale = leaveStaleCopies();
    ASSERT_EQ (engine.install (options, engine.readInstalled(), {}), ""); // a repair
    for (const auto& file : stale)
        EXPECT_FALSE (file.exists()) << "repair left " << file.getFullPathName();

    leaveStaleCopies();
    ASSERT_EQ (engine.uninstall (engine.readInstalled(), true, {}), "");

    EXPECT_EQ (test::treeOf (root.folder), before);
}

// Elevated on behalf of a user the system does not know, the user's part cannot run: every operation that
// was asked for one says so instead of succeeding, and nothing of the user's is touched; an uninstall still
// removes the machine's part.
TEST_F (Maintenance, OperationsWhoseUserPartCannotRunSaySo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the process must be elevated on behalf of a user";

    const test::ScopedVariable unknown ("PKEXEC_UID", "2147480000"); // as pkexec records the user; no such account
    const juce::String refused = "The setup could not act as the user 2147480000, so nothing was changed in that "
                                 "user's own folders (desktop shortcut, presets, settings).";

    EXPECT_EQ (engine.reset (false, false), ""); // nothing chosen: nothing to do as the user
    EXPECT_EQ (engine.reset (true, true), refused);
    EXPECT_TRUE (engine.standaloneSettingsFile().existsAsFile());
    EXPECT_TRUE (engine.userDataDir().getChildFile ("updates.json").existsAsFile());

    // An install that asks for no desktop shortcut has no user's part to fail: it succeeds, and its log
    // says the user's desktop could not be looked at. One that asks for the shortcut fails with the message.
    ASSERT_FALSE (options.desktop);
    engine.log.clear();
    EXPECT_EQ (engine.install (options, engine.readInstalled(), {}), "");
    EXPECT_TRUE (engine.log.contains (refused)) << engine.log.joinIntoString ("\n");
    auto withDesktop = options;
    withDesktop.desktop = true;
    EXPECT_EQ (engine.install (withDesktop, engine.readInstalled(), {}), refused);
    EXPECT_TRUE (engine.readInstalled().found);

    EXPECT_EQ (engine.uninstall (engine.readInstalled(), true, {}), refused);
    EXPECT_FALSE (engine.readInstalled().found);
    EXPECT_FALSE (Engine::standaloneFile (options.appDir).exists());
    EXPECT_TRUE (engine.userDataDir().getChildFile ("Presets").getChildFile ("Mine.qlnpreset").existsAsFile());
    EXPECT_FALSE (engine.log.contains ("removed the standalone audio settings"));
}

/** Elevated on behalf of the account every Debian system has, for the tests of the user's own part. */
class MaintenanceForUser : public Maintenance
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the process must be elevated on behalf of a user";

        Maintenance::SetUp();
        user = ::getpwnam ("nobody");
        ASSERT_NE (user, nullptr) << "no account named nobody";
        invoking.emplace ("PKEXEC_UID", std::to_string (user->pw_uid).c_str());
        giveTo (userFolder(), *user);
    }

    const passwd* user = nullptr;
    std::optional<test::ScopedVariable> invoking;
};

// Measured: with a folder of root's left in the user's configuration folder, reset and uninstall with the
// user's data logged "removed the update reminders" and ended with success; the file was still there. The
// user's process says item by item what it removed and names what it could not; nothing left is said to
// be removed, and the rest is removed all the same.
TEST_F (MaintenanceForUser, WhatTheUserCannotRemoveIsNamedAndNeverSaidRemoved)
{
    const auto reminders = engine.userDataDir().getChildFile ("updates.json");
    const auto presets = engine.userDataDir().getChildFile ("Presets");
    ASSERT_EQ (::lchown (engine.userDataDir().getFullPathName().toRawUTF8(), 0, 0), 0); // root's folder

    engine.log.clear();
    EXPECT_EQ (engine.reset (true, true), "");
    EXPECT_EQ (engine.log.joinIntoString ("\n"),
        "removed the standalone audio settings\ncould not remove " + reminders.getFullPathName());
    EXPECT_FALSE (engine.standaloneSettingsFile().exists());
    EXPECT_TRUE (reminders.existsAsFile());

    // The user's preset goes from the user's own "Presets"; that folder and the reminders stay in root's.
    engine.log.clear();
    EXPECT_EQ (engine.uninstall (engine.readInstalled(), true, {}), "");
    EXPECT_TRUE (engine.log.contains ("could not remove " + reminders.getFullPathName()))
        << engine.log.joinIntoString ("\n");
    EXPECT_TRUE (engine.log.contains ("could not remove " + presets.getFullPathName()))
        << engine.log.joinIntoString ("\n");
    EXPECT_EQ (engine.log.size(), 3);
    EXPECT_EQ (engine.log[2], "uninstalled 1.1.0");
    EXPECT_TRUE (reminders.existsAsFile());
    EXPECT_FALSE (presets.getChildFile ("Mine.qlnpreset").exists());
    EXPECT_FALSE (engine.settingsDir().exists());
    EXPECT_FALSE (engine.readInstalled().found);
}

// Measured: the user stopped the user's process (SIGSTOP; a named pipe where the desktop's configuration
// file should be does the same) and root's setup waited for ever, holding the setup lock. The operation
// waits at most its limit, ends the process and says so; nothing is said removed, the machine's part of
// an uninstall is done, and the lock is free for the next operation.
TEST_F (MaintenanceForUser, AStoppedUserProcessIsEndedAtTheLimitAndTheLockReleased)
{
    engine.userProcessTimeLimitMs = 1000;
    const juce::String ended = "The setup waited 1 second for its work in the own folders of the user nobody "
                               "(desktop shortcut, presets, settings), then ended it. Try again.";
    engine.log.clear();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        const ForkedChildrenStop stop;
        EXPECT_EQ (engine.reset (true, true), ended);
        EXPECT_EQ (engine.uninstall (engine.readInstalled(), true, {}), ended);
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 60000.0); // a hang guard, far above 3 s

    EXPECT_TRUE (engine.standaloneSettingsFile().existsAsFile());
    EXPECT_EQ (engine.log.joinIntoString ("\n"), ended + "\nuninstalled 1.1.0"); // the desktop, looked at only
    EXPECT_FALSE (engine.readInstalled().found);

    EXPECT_EQ (engine.install (options, engine.readInstalled(), {}), "");
    EXPECT_TRUE (engine.readInstalled().found);
}

// Measured: an uninstall with the user's data and a desktop shortcut starts one process for the shortcut
// and one for the data, each with its own limit; a user who stopped both held root's setup and its lock
// for twice the limit. The whole run waits at most one limit for all its user's processes: once that is
// spent, no further one is started, the run says so, and every later run has its own limit again.
TEST_F (MaintenanceForUser, ARunWaitsForAllItsUserProcessesAtMostOneLimit)
{
    auto withDesktop = options;
    withDesktop.desktop = true;
    ASSERT_EQ (engine.install (withDesktop, engine.readInstalled(), {}), "");
    ASSERT_TRUE (engine.readInstalled().desktop);

    engine.userProcessTimeLimitMs = 1000;
    const juce::String ended = "The setup waited 1 second for its work in the own folders of the user nobody "
                               "(desktop shortcut, presets, settings), then ended it. Try again.";
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        const ForkedChildrenStop stop;
        EXPECT_EQ (engine.uninstall (engine.readInstalled(), true, {}), ended);
        EXPECT_EQ (stop.forked(), 1); // the desktop's process, stopped and ended; the data's never started
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 60000.0); // a hang guard

    EXPECT_FALSE (engine.readInstalled().found);
    EXPECT_TRUE (engine.userDataDir().getChildFile ("Presets/Mine.qlnpreset").existsAsFile());

    // The next run has its own limit: its one process runs and does its work.
    EXPECT_EQ (engine.reset (true, false), "");
    EXPECT_FALSE (engine.standaloneSettingsFile().exists());
}
} // namespace qln::setup
