// The setup runs as root on a user's behalf: it works only in folders that administrators alone can
// change, reaches nothing through a link, and makes its folders and files with fixed modes.

#include "setup/Engine.h"

#include "PayloadArchive.h"
#include "RunningHost.h"
#include "platform/FileTransfer.h"
#include "support/FileModes.h"
#include "support/RawZip.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace qln::setup
{
namespace
{
constexpr uid_t otherUser = 65534; // any id but root's; it need not name an account
const juce::String module = "norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so";
const juce::String program = "norvo Quillon";

/** The payload with the program made executable, as the built archive carries it, and `extra` after. */
juce::MemoryBlock payload (const std::vector<test::RawZipEntry>& extra = {})
{
    std::vector<test::RawZipEntry> entries {
        { "VST3/norvo Quillon.vst3/", "", false, std::nullopt, 040755 },
        { "VST3/" + module.toStdString(), "the module", true, std::nullopt, 0100755 },
        { "App/EULA.txt", "the licence" },
        { "App/norvo Quillon", "the standalone program", true, std::nullopt, 0100755 },
        { "App/licenses/JUCE copyright.txt", "the framework's licence" },
        { "App/Manual/norvo Quillon - User Manual.pdf", "%PDF the manual" },
    };
    entries.insert (entries.end(), extra.begin(), extra.end());
    return test::rawZip (entries);
}

using test::link;
using test::modeOf;
using test::ScopedUmask;

/** A test root with a setup program, a folder "Outside" that stands for the machine's own files (its
    tree is compared before and after), and the default options. */
class Elevated : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::writeSetupProgram (setupProgram, { "#!setup", 7 }, payload());
        test::TestRoot::makeFile (outside.getChildFile ("important.conf"), "the machine's");
        test::TestRoot::makeFile (outside.getChildFile ("xdg/autostart/keep.desktop"), "the machine's");
    }

    void withPayload (const juce::MemoryBlock& archive)
    {
        test::writeSetupProgram (setupProgram, { "#!setup", 7 }, archive);
        engine = std::make_unique<Engine> (root.folder, setupProgram);
    }

    juce::String install (const Options& chosen) { return engine->install (chosen, engine->readInstalled(), {}); }

    /** Adds `paths` to the record of the installation in `options`' folders. */
    void addToRecord (const juce::StringArray& paths)
    {
        const auto installed = engine->readInstalled();
        auto appFiles = installed.appFiles;
        appFiles.addArray (paths);
        ASSERT_TRUE (engine->writeManifest (installedOptions (installed), appFiles, installed.vst3Files));
    }

    void expectOutsideUntouched (const juce::String& what) const
    {
        EXPECT_EQ (test::treeOf (outside), outsideBefore) << what;
    }

    test::TestRoot root;
    const juce::File setupProgram = root.folder.getChildFile ("Downloads").getChildFile ("norvo Quillon Setup");
    const juce::File outside = root.folder.getChildFile ("Outside");
    std::unique_ptr<Engine> engine = std::make_unique<Engine> (root.folder, setupProgram);
    Options options = engine->defaultOptions();
    juce::StringArray outsideBefore = { "important.conf: the machine's", "xdg/", "xdg/autostart/",
        "xdg/autostart/keep.desktop: the machine's" };
};

/** Only root can make folders that another user owns; the rule is root's, and so are these tests. */
class ElevatedAsRoot : public Elevated
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the rule holds for the elevated setup, and only root can chown";

        Elevated::SetUp();
    }

    /** A folder below the test root owned by `owner` with `mode`. */
    juce::File folder (const juce::String& path, uid_t owner, int mode) const
    {
        const auto made = root.folder.getChildFile (path);
        made.createDirectory();
        EXPECT_EQ (::chown (made.getFullPathName().toRawUTF8(), owner, 0), 0);
        EXPECT_EQ (::chmod (made.getFullPathName().toRawUTF8(), (mode_t) mode), 0);
        return made;
    }
};
} // namespace

// A program or VST3 folder that a user owns, or that lies below one a user owns or a group may write,
// is refused before anything at all is written: not a folder, not the lock, not the record.
TEST_F (ElevatedAsRoot, ChangeableTargetsAreRefusedBeforeAnythingIsWritten)
{
    const auto home = folder ("home/u", otherUser, 0755);
    const auto shared = folder ("shared", 0, 0775);
    const auto own = folder ("own", otherUser, 0755);

    struct Case
    {
        const char* what;
        juce::File appDir, vst3Dir, named;
        const char* example;
    };
    const Case cases[] = {
        { "program folder below a user's folder", home.getChildFile ("Q"), options.vst3Dir, home, "appDir" },
        { "program folder the user owns", own, options.vst3Dir, own, "appDir" },
        { "program folder below a group-writable one", shared.getChildFile ("Q"), options.vst3Dir, shared, "appDir" },
        { "VST3 folder below a user's folder", options.appDir, home.getChildFile ("vst3"), home, "vst3Dir" },
    };

    for (const auto& c : cases)
    {
        auto chosen = options;
        chosen.appDir = c.appDir;
        chosen.vst3Dir = c.vst3Dir;
        const auto before = test::treeOf (root.folder);
        const auto example = juce::String (c.example) == "appDir" ? options.appDir : options.vst3Dir;

        EXPECT_EQ (install (chosen), "Users other than administrators can change " + c.named.getFullPathName()
                                         + ". Choose a folder that only administrators can change, for example "
                                         + example.getFullPathName() + ".")
            << c.what;

        EXPECT_EQ (test::treeOf (root.folder), before) << c.what;
    }

    // The default folders, all root's and closed to others, are fine; so is moving to the user's folder not.
    ASSERT_EQ (install (options), "");
    auto chosen = options;
    chosen.appDir = home.getChildFile ("Q");
    const auto before = test::treeOf (root.folder);
    EXPECT_TRUE (engine->move (engine->readInstalled(), chosen, {})
                     .startsWith ("Users other than administrators can change " + home.getFullPathName() + ". Choose"));
    EXPECT_EQ (test::treeOf (root.folder), before);
}

// Measured: a program folder the setup made inside a user's folder, later the user's to swap. Repair,
// uninstall and move take the folder from the registry and refuse it; nothing outside is reached.
TEST_F (ElevatedAsRoot, AnInstalledFolderThatUsersCanChangeIsNotWorkedIn)
{
    const auto home = folder ("home/u", 0, 0755);
    auto chosen = options;
    chosen.appDir = home.getChildFile ("Q");
    ASSERT_EQ (install (chosen), "");

    ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), otherUser, 0), 0); // the folder became the user's
    link (chosen.appDir.getChildFile ("sys"), outside);
    addToRecord ({ "sys/important.conf" });
    const auto installed = engine->readInstalled();
    ASSERT_TRUE (installed.appFiles.contains ("sys/important.conf"));
    const auto before = test::treeOf (root.folder);
    const auto refusal = "Users other than administrators can change " + home.getFullPathName()
                         + ". The setup does not work in " + chosen.appDir.getFullPathName()
                         + " while they can. Make it and every folder above it owned by root and writable by "
                           "root alone, then try again.";

    auto elsewhere = options;
    EXPECT_EQ (
        engine->install (installedOptions (installed), installed, {}).upToFirstOccurrenceOf (". Choose", false, false),
        "Users other than administrators can change " + home.getFullPathName());
    EXPECT_EQ (engine->uninstall (installed, true, {}), refusal);
    EXPECT_EQ (engine->move (installed, elsewhere, {}), refusal);

    EXPECT_EQ (test::treeOf (root.folder), before);
    expectOutsideUntouched ("refused operations");
}

// The same record line without the ownership rule (an ordinary user's run): a path that crosses a link
// is skipped by repair, move and uninstall alike; the link's target is neither copied nor deleted.
TEST_F (Elevated, ARecordPathThatCrossesALinkIsSkipped)
{
    ASSERT_EQ (install (options), "");
    link (options.appDir.getChildFile ("sys"), outside);
    addToRecord ({ "sys/important.conf", "sys/xdg/autostart/keep.desktop" });

    ASSERT_EQ (engine->install (options, engine->readInstalled(), {}), ""); // a repair drops them as stale
    expectOutsideUntouched ("repair");

    addToRecord ({ "sys/important.conf" });
    auto moved = options;
    moved.appDir = root.folder.getChildFile ("Apps/Q");
    ASSERT_EQ (engine->move (engine->readInstalled(), moved, {}), "");
    EXPECT_FALSE (moved.appDir.getChildFile ("sys").exists());
    expectOutsideUntouched ("move");

    link (moved.appDir.getChildFile ("sys"), outside);
    ASSERT_EQ (engine->uninstall (engine->readInstalled(), true, {}), "");
    expectOutsideUntouched ("uninstall");
}

// Measured: a target that already holds "Manual" and "licenses" as links to machine folders. The files
// are never written through them, on install or on move; the run stops and says what is in the way.
TEST_F (Elevated, ManualAndLicenceLinksInATargetAreNeverWrittenThrough)
{
    const auto prepared = [this] (const juce::File& folder)
    {
        link (folder.getChildFile ("Manual"), outside.getChildFile ("xdg/autostart"));
        link (folder.getChildFile ("licenses"), outside);
    };

    auto planted = options;
    planted.appDir = root.folder.getChildFile ("Planted");
    prepared (planted.appDir);

    EXPECT_EQ (install (planted), "Could not write " + planted.appDir.getFullPathName()
                                      + "/licenses/JUCE copyright.txt: a link or a file stands where a folder "
                                        "must be. Remove it, then try again.");
    expectOutsideUntouched ("install");
    EXPECT_FALSE (engine->readInstalled().found);

    ASSERT_EQ (install (options), "");
    const auto before = test::treeOf (options.appDir);
    auto moveTarget = options;
    moveTarget.appDir = root.folder.getChildFile ("Planted too");
    prepared (moveTarget.appDir);

    EXPECT_TRUE (engine->move (engine->readInstalled(), moveTarget, {}).startsWith ("Could not copy "));
    expectOutsideUntouched ("move");
    EXPECT_EQ (test::treeOf (options.appDir), before); // nothing was removed
}

// Measured: the setup lock or the registry store's lock planted as a link. The setup lock refuses the
// run with a clear message; no lock creates a link's target; the store is never read or written through
// a link in its place.
TEST_F (Elevated, LockAndStoreFilesPlantedAsLinksAreNeverFollowed)
{
    const auto target = outside.getChildFile ("created");
    link (engine->setupLockFile(), target);

    EXPECT_EQ (install (options), "Could not lock " + engine->setupLockFile().getFullPathName()
                                      + " against a second setup: a link stands in its place. Remove what is "
                                        "there, then try again.");
    EXPECT_FALSE (target.exists());
    EXPECT_FALSE (options.appDir.exists());
    ASSERT_TRUE (engine->setupLockFile().deleteFile());

    const auto store = engine->registry().getFile();
    link (store.getSiblingFile ("registry.xml.lock"), target);
    install (options);
    EXPECT_FALSE (target.exists());
    ASSERT_TRUE (store.getSiblingFile ("registry.xml.lock").deleteFile());

    store.deleteFile();
    link (store, outside.getChildFile ("important.conf"));
    EXPECT_FALSE (engine->registry().setValue (engine->productKey() + "InstallDir", "/x"));
    EXPECT_EQ (engine->registry().getValue (engine->productKey() + "InstallDir"), "");
    expectOutsideUntouched ("store");
}

// Measured: the installed program replaced by a link to another file, here a program that runs. The
// in-use check does not open the link's target (which would call it in use); a repair replaces the
// link with the program, an uninstall removes the link; the target stays as it was.
TEST_F (Elevated, AnInstalledProgramReplacedByALinkIsNeitherOpenedNorFollowed)
{
    ASSERT_EQ (install (options), "");
    const auto system = outside.getChildFile ("system-program");
    ASSERT_TRUE (FileTransfer::copyFile (juce::File (QLN_TEST_HOST), system));
    test::RunningHost running (system, root.folder.getChildFile ("started"));
    ASSERT_TRUE (running.ready);
    ASSERT_TRUE (isFileInUse (system));

    const auto standalone = Engine::standaloneFile (options.appDir);
    ASSERT_TRUE (standalone.deleteFile());
    link (standalone, system);
    juce::MemoryBlock systemBefore;
    ASSERT_TRUE (system.loadFileAsData (systemBefore));

    EXPECT_FALSE (isFileInUse (standalone));
    EXPECT_FALSE (Engine::productInUse (options.appDir, options.vst3Dir));

    ASSERT_EQ (install (options), "");
    EXPECT_FALSE (standalone.isSymbolicLink());
    EXPECT_EQ (standalone.loadFileAsString(), "the standalone program");

    ASSERT_TRUE (standalone.deleteFile());
    link (standalone, system);
    ASSERT_EQ (engine->uninstall (engine->readInstalled(), false, {}), "");
    EXPECT_FALSE (standalone.isSymbolicLink());

    juce::MemoryBlock systemAfter;
    ASSERT_TRUE (system.loadFileAsData (systemAfter));
    EXPECT_EQ (systemAfter, systemBefore);
}

// Measured (found by fuzzing): a name that begins with "~" is a name like any other, below its folder,
// never a home folder or a path relative to the working folder.
TEST_F (Elevated, NamesBeginningWithATildeStayInsideTheirFolder)
{
    const auto working = root.folder.getChildFile ("working");
    ASSERT_TRUE (working.createDirectory().wasOk());
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (working.setAsCurrentWorkingDirectory());
    // Built as text: the framework's getChildFile would read the names as home folders too.
    const auto inside = [] (const juce::File& folder, const char* name)
    { return juce::File (folder.getFullPathName() + "/" + name); };
    ASSERT_TRUE (inside (working, "~victim.norvo-new").replaceWithText ("mine"));
    ASSERT_TRUE (inside (working, "~victim").replaceWithText ("mine"));

    withPayload (payload ({ { "App/Manual/~notes", "notes" } }));
    EXPECT_EQ (install (options), "");
    EXPECT_EQ (inside (options.appDir, "Manual/~notes").loadFileAsString(), "notes");
    EXPECT_TRUE (engine->readInstalled().appFiles.contains ("Manual/~notes"));

    addToRecord ({ "Manual/~victim" });
    EXPECT_EQ (install (options), ""); // a repair
    EXPECT_EQ (engine->uninstall (engine->readInstalled(), false, {}), "");

    EXPECT_EQ (inside (working, "~victim.norvo-new").loadFileAsString(), "mine");
    EXPECT_EQ (inside (working, "~victim").loadFileAsString(), "mine");
    EXPECT_EQ (working.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
    EXPECT_TRUE (previous.setAsCurrentWorkingDirectory());
}

// Measured: with umask 000 the folders and files came out writable by everyone. Every folder the setup
// makes is 0755, every file 0644, programs 0755, whatever the umask.
TEST_F (Elevated, ModesDoNotDependOnTheUmask)
{
    for (const auto mask : { 0000, 0077 })
    {
        Elevated::TearDown();
        test::TestRoot here;
        test::writeSetupProgram (here.folder.getChildFile ("Downloads/setup"), { "#!setup", 7 }, payload());
        Engine fresh (here.folder, here.folder.getChildFile ("Downloads/setup"));
        const auto chosen = fresh.defaultOptions();
        const ScopedUmask umask ((mode_t) mask);

        ASSERT_EQ (fresh.install (chosen, fresh.readInstalled(), {}), "");
        fresh.registry().setValue (fresh.productKey() + "Extra", "x"); // the store written again

        const std::pair<juce::File, int> expected[] = {
            { here.folder.getChildFile ("Program Files"), 0755 },
            { chosen.appDir.getParentDirectory(), 0755 },
            { chosen.appDir, 0755 },
            { chosen.appDir.getChildFile ("Manual"), 0755 },
            { chosen.appDir.getChildFile ("licenses"), 0755 },
            { chosen.appDir.getChildFile ("EULA.txt"), 0644 },
            { chosen.appDir.getChildFile ("licenses/JUCE copyright.txt"), 0644 },
            { Engine::standaloneFile (chosen.appDir), 0755 },
            { Engine::setupFile (chosen.appDir), 0755 },
            { Engine::manifestFile (chosen.appDir), 0644 },
            { chosen.vst3Dir, 0755 },
            { Engine::pluginBundleDir (chosen.vst3Dir), 0755 },
            { Engine::pluginModuleFile (chosen.vst3Dir), 0755 },
            { fresh.registry().getFile().getParentDirectory(), 0755 },
            { fresh.registry().getFile(), 0644 },
            { fresh.startMenuDir(), 0755 },
        };

        for (const auto& [file, mode] : expected)
            EXPECT_EQ (modeOf (file), mode) << file.getFullPathName() << " umask " << mask;
    }
}

// Measured: while the install wrote, the user renamed the download's folder and left a link named like the
// setup that led to a file only root may read. The copy in the program folder is the program the install
// was started from, never the file its path names by then.
TEST_F (Elevated, TheSetupCopyIsTheProgramThatRanEvenWhenItsPathIsSwappedMidInstall)
{
    juce::MemoryBlock started;
    ASSERT_TRUE (setupProgram.loadFileAsData (started));
    const auto secret = test::TestRoot::makeFile (outside.getChildFile ("secret"), "root's secret");
    ASSERT_EQ (::chmod (secret.getFullPathName().toRawUTF8(), 0600), 0);
    const auto renamed = setupProgram.getParentDirectory().getSiblingFile ("Downloads moved");
    auto swapped = false;

    const auto result = engine->install (options, engine->readInstalled(),
        [&] (float, const juce::String&)
        {
            if (std::exchange (swapped, true))
                return;

            ASSERT_TRUE (setupProgram.getParentDirectory().moveFileTo (renamed));
            link (setupProgram, secret);
        });

    ASSERT_EQ (result, "");
    ASSERT_TRUE (swapped);
    juce::MemoryBlock copied;
    ASSERT_TRUE (Engine::setupFile (options.appDir).loadFileAsData (copied));
    EXPECT_EQ (copied, started);
    EXPECT_FALSE (copied.toString().contains ("root's secret"));
}

// Measured: "--appdir /home/u/L" with L the user's link to a folder of root's passed, as only the folder
// it led to was judged, and every later run followed L again. Each step of the spelling is judged, a
// link's own owner and what it leads to included; a link of root's in root's folders passes, and the
// registry and the record keep the folder it leads to.
TEST_F (ElevatedAsRoot, AFolderIsJudgedAsSpeltAndRecordedResolved)
{
    const auto home = folder ("home/u", otherUser, 0755);
    const auto machine = folder ("srv", 0, 0755);
    const auto opt = folder ("opt", 0, 0755);
    link (home.getChildFile ("L"), machine);
    link (opt.getChildFile ("Apps"), machine);
    link (opt.getChildFile ("Mine"), machine);
    ASSERT_EQ (::lchown (opt.getChildFile ("Mine").getFullPathName().toRawUTF8(), otherUser, 0), 0);
    link (opt.getChildFile ("ViaHome"), home.getChildFile ("L"));

    struct Case
    {
        juce::File appDir, named;
    };
    const Case refused[] = {
        { home.getChildFile ("L/Quillon"), home },
        { opt.getChildFile ("Mine/Quillon"), opt.getChildFile ("Mine") },
        { opt.getChildFile ("ViaHome/Quillon"), home },
    };

    for (const auto& c : refused)
    {
        auto chosen = options;
        chosen.appDir = c.appDir;
        const auto before = test::treeOf (root.folder);

        EXPECT_TRUE (install (chosen).startsWith (
            "Users other than administrators can change " + c.named.getFullPathName() + ". Choose"))
            << c.appDir.getFullPathName();
        EXPECT_EQ (test::treeOf (root.folder), before) << c.appDir.getFullPathName();
    }

    auto chosen = options;
    chosen.appDir = opt.getChildFile ("Apps/Quillon");
    ASSERT_EQ (install (chosen), "");

    const auto installed = engine->readInstalled();
    EXPECT_EQ (installed.appDir, machine.getChildFile ("Quillon"));
    EXPECT_EQ (engine->registry().getValue (engine->productKey() + "InstallDir"),
        machine.getChildFile ("Quillon").getFullPathName());
    EXPECT_TRUE (installed.appFiles.contains ("EULA.txt"));
    EXPECT_TRUE (Engine::manifestFile (machine.getChildFile ("Quillon"))
                     .loadFileAsString()
                     .contains ("appDir=\"" + machine.getChildFile ("Quillon").getFullPathName() + "\""));
}

// Measured: with the folder above the default program folder a user's, the refusal suggested the default
// folder, the very one it refused. An example is given only when it passes the rule itself.
TEST_F (ElevatedAsRoot, ARefusalSuggestsOnlyAFolderThatPasses)
{
    const auto programFiles = folder ("Program Files", otherUser, 0755);
    auto chosen = options;
    chosen.appDir = programFiles.getChildFile ("Other");

    EXPECT_EQ (install (chosen), "Users other than administrators can change " + programFiles.getFullPathName()
                                     + ". Choose a folder that only administrators can change.");

    const auto commonFiles = folder ("Common Files", otherUser, 0755);
    chosen.appDir = root.folder.getChildFile ("Apps/Quillon");
    chosen.vst3Dir = commonFiles.getChildFile ("Other");
    EXPECT_EQ (install (chosen), "Users other than administrators can change " + commonFiles.getFullPathName()
                                     + ". Choose a folder that only administrators can change.");
    EXPECT_FALSE (engine->readInstalled().found);
}
} // namespace qln::setup
