// An operation either completes or leaves the old installation whole, says which, and leaves nothing of
// its own behind when it is stopped.

#include "setup/Engine.h"

#include "PayloadArchive.h"
#include "platform/PendingFile.h"
#include "setup/FileTransaction.h"
#include "setup/InstallFolder.h"
#include "support/FileModes.h"
#include "support/RawZip.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qln::setup
{
namespace
{
const std::string module = "norvo Quillon.vst3/Contents/x86_64-linux/norvo Quillon.so";

/** The payload, each file `fill` long and starting with `tag`, and `extra` after it. */
juce::MemoryBlock payload (const std::string& tag, size_t fill = 16, const std::vector<test::RawZipEntry>& extra = {})
{
    const auto content = [&] (const std::string& name)
    {
        return (tag + " " + name + " " + std::string (fill, 'x'))
            .substr (0, juce::jmax (fill, tag.size() + name.size() + 2));
    };

    std::vector<test::RawZipEntry> entries {
        { "VST3/" + module, content ("module"), true, std::nullopt, 0100755 },
        { "VST3/norvo Quillon.vst3/Contents/Resources/moduleinfo.json", content ("info"), false },
        { "App/EULA.txt", content ("licence"), false },
        { "App/norvo Quillon", content ("program"), false, std::nullopt, 0100755 },
        { "App/licenses/JUCE copyright.txt", content ("framework"), false },
        { "App/Manual/norvo Quillon - User Manual.pdf", content ("manual"), false },
    };
    entries.insert (entries.end(), extra.begin(), extra.end());
    return test::rawZip (entries);
}

/** Every file of the tree with its content, and the temporary files in it. */
struct Picture
{
    juce::StringArray tree;
    int temporaries = 0;
};

Picture pictureOf (const juce::File& folder)
{
    Picture picture { test::treeOf (folder), 0 };

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        picture.temporaries += PendingFile::isTemporaryName (file.getFileName()) ? 1 : 0;

    return picture;
}

/** Runs `operation` in a child process that ends at once, as a kill -9 would end it, at the first call
    of the file transaction's probe for which `stopHere` (applied, staged) is true. Returns whether the
    child ended there. */
bool killedWhen (const std::function<bool (int applied, int staged)>& stopHere, const std::function<void()>& operation)
{
    const auto child = ::fork();

    if (child == 0)
    {
        FileTransaction::stopProbe = [stopHere] (int applied, int staged)
        {
            if (stopHere (applied, staged))
                ::_exit (9);
        };

        operation();
        ::_exit (0);
    }

    int status = 0;
    ::waitpid (child, &status, 0);
    return child > 0 && WIFEXITED (status) && WEXITSTATUS (status) == 9;
}

/** Runs `work` in a child process, with a tmpfs of `kib` KiB mounted on `disk` in a mount namespace of
    its own (so no other process sees it), and returns what `work` returned (0..2); 3 when no such disk
    can be made here, 4 when the child ended otherwise. */
int onSmallDisk (const juce::File& disk, int kib, const std::function<int()>& work)
{
    const auto child = ::fork();

    if (child == 0)
    {
        if (::unshare (CLONE_NEWNS) != 0 || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit (3);

        const auto size = "mode=0755,size=" + std::to_string (kib) + "k";

        if (::mount ("qln-test", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, size.c_str()) != 0)
            ::_exit (3);

        ::_exit (work());
    }

    int status = 0;
    ::waitpid (child, &status, 0);
    return child > 0 && WIFEXITED (status) ? WEXITSTATUS (status) : 4;
}

/** True when a failure message says that the disk is full, in any of the setup's words for it. */
bool saysDiskIsFull (const juce::String& message)
{
    return message.contains ("Is the disk full?") || message.contains ("the disk is full");
}

/** killedWhen the file transaction has made `stopAfter` of its changes (0: all of them; -1: at its
    commit, after the commit point). */
bool killedAt (int stopAfter, const std::function<void()>& operation)
{
    return killedWhen (
        [stopAfter] (int applied, int staged) { return applied == (stopAfter == 0 ? staged : stopAfter); }, operation);
}

/** Runs `operation` in a child process that ends at once, as a kill -9 would end it, once it is past its
    commit point and has removed `removals` files since (0: right at the commit point). Returns whether
    the child ended there. */
bool killedAfterCommit (int removals, const std::function<void()>& operation)
{
    static auto removed = -1; // in the child: the files removed since the commit point

    return killedWhen (
        [removals] (int applied, int)
        {
            if (applied != -1)
                return false;

            removed = 0;
            return removals == 0;
        },
        [removals, &operation]
        {
            InstallFolder::removalProbe = [removals]
            {
                if (removed >= 0 && ++removed == removals)
                    ::_exit (9);
            };
            operation();
        });
}

class AllOrNothing : public ::testing::Test
{
protected:
    Engine& engineWith (const juce::MemoryBlock& archive)
    {
        test::writeSetupProgram (setupProgram, { "#!setup", 7 }, archive);
        engine = std::make_unique<Engine> (root.folder, setupProgram);
        return *engine;
    }

    juce::String install() { return engine->install (options, engine->readInstalled(), {}); }

    test::TestRoot root;
    const juce::File setupProgram = root.folder.getChildFile ("Downloads").getChildFile ("norvo Quillon Setup");
    std::unique_ptr<Engine> engine = std::make_unique<Engine> (root.folder, setupProgram);
    Options options = engine->defaultOptions();
};
} // namespace

// Measured: an update whose archive holds a damaged entry replaced 12 of 16 files; a repair over a sound
// installation never checked its unchanged entries. Now every entry is checked before any file moves.
TEST_F (AllOrNothing, ADamagedEntryLeavesTheOldInstallationByteForByte)
{
    engineWith (payload ("old"));
    ASSERT_EQ (install(), "");
    const auto before = pictureOf (root.folder);

    // An update whose last entry does not match its checksum (declared one byte short).
    engineWith (payload ("new", 16, { { "App/zzz.txt", "the last entry", true, 13u } }));
    EXPECT_EQ (install(), "This setup file is damaged. Download it again.");
    EXPECT_EQ (pictureOf (root.folder).tree, before.tree);
    EXPECT_EQ (pictureOf (root.folder).temporaries, 0);

    // The same damage in an entry whose file is already in place, unchanged: a repair checks it too.
    engineWith (payload ("old", 16, { { "App/zzz.txt", "the last entry", true, 13u } }));
    auto sound = payload ("old", 16, { { "App/zzz.txt", "the last entr", true } });
    engineWith (sound);
    ASSERT_EQ (install(), "");
    const auto installed = pictureOf (root.folder);
    engineWith (payload ("old", 16, { { "App/zzz.txt", "the last entr", true, 12u } }));
    EXPECT_EQ (install(), "This setup file is damaged. Download it again.");
    EXPECT_EQ (pictureOf (root.folder).tree, installed.tree);
}

// Measured: entries named like the setup's former partial copies ("x.norvo-new" before "x") overwrote
// each other. Each entry's file is written under a name of the setup's own pattern, so both arrive.
TEST_F (AllOrNothing, EntriesNamedLikeTemporaryFilesAreOrdinaryFiles)
{
    engineWith (payload ("new", 16, { { "App/EULA.txt.norvo-new", "first" }, { "App/.qln-tmp", "second" } }));

    ASSERT_EQ (install(), "");

    EXPECT_EQ (options.appDir.getChildFile ("EULA.txt.norvo-new").loadFileAsString(), "first");
    EXPECT_EQ (options.appDir.getChildFile (".qln-tmp").loadFileAsString(), "second");
    EXPECT_TRUE (options.appDir.getChildFile ("EULA.txt").loadFileAsString().startsWith ("new licence"));
    EXPECT_TRUE (engine->readInstalled().appFiles.contains ("EULA.txt.norvo-new"));
    EXPECT_EQ (pictureOf (root.folder).temporaries, 0);
}

// Measured: repair deleted the user's files whose names only looked like the setup's temporary files.
// Only the setup's own pattern is cleaned away, by repair and by uninstall.
TEST_F (AllOrNothing, TheUsersLookAlikeFilesAreKept)
{
    engineWith (payload ("old"));
    ASSERT_EQ (install(), "");
    const juce::StringArray lookAlikes { ".EULA.txt.backup", ".EULA.txt.abcdef", ".norvo Quillon Setup.my-old",
        "EULA.txt.norvo-new", ".qln-tmp-short", ".qln-tmp-abcdefghij1" };
    const auto ours = test::TestRoot::makeFile (options.appDir.getChildFile (".qln-tmp-abcdefghij"), "ours");

    for (const auto& name : lookAlikes)
        test::TestRoot::makeFile (options.appDir.getChildFile (name), "the user's");

    ASSERT_EQ (install(), "");
    EXPECT_FALSE (ours.exists());

    ASSERT_EQ (engine->uninstall (engine->readInstalled(), false, {}), "");

    for (const auto& name : lookAlikes)
        EXPECT_EQ (options.appDir.getChildFile (name).loadFileAsString(), "the user's") << name;
}

// What a kill -9 leaves at each step of the file work is of the setup's own pattern: temporary files
// beside the files and the record, the second names of replaced files, the registry store's temporary
// file, and, of a move, the copies at the new place. A repair or an uninstall removes all of it.
TEST_F (AllOrNothing, WhatAStoppedRunLeftIsRemovedByRepairAndUninstall)
{
    for (const auto* next : { "repair", "uninstall" })
    {
        test::TestRoot here;
        const auto program =
            test::writeSetupProgram (here.folder.getChildFile ("Downloads/setup"), { "#!", 2 }, payload ("old"));
        Engine hereEngine (here.folder, program);
        const auto chosen = hereEngine.defaultOptions();
        ASSERT_EQ (hereEngine.install (chosen, hereEngine.readInstalled(), {}), "");
        const auto installed = hereEngine.readInstalled();

        // A move to "Moved" stopped after its copies were in place, before its commit point; it noted
        // the folders it was about to make.
        const auto moved = here.folder.getChildFile ("Moved");
        ASSERT_TRUE (hereEngine.registry().setValues ({ { hereEngine.pendingPlacesKey() + "FromAppDir",
                                                            RegistryStore::ValueType::string,
                                                            chosen.appDir.getFullPathName() },
            { hereEngine.pendingPlacesKey() + "ToAppDir", RegistryStore::ValueType::string, moved.getFullPathName() },
            { hereEngine.pendingPlacesKey() + "Made", RegistryStore::ValueType::string,
                moved.getFullPathName() + "\n" + moved.getChildFile ("Manual").getFullPathName() + "\n"
                    + moved.getChildFile ("licenses").getFullPathName() } }));

        for (const auto& path : installed.appFiles)
            test::TestRoot::makeFile (juce::File (moved.getFullPathName() + "/" + path), "copied");

        test::TestRoot::makeFile (moved.getChildFile ("install.xml"), "<norvoInstall/>");
        const juce::File leftovers[] = {
            test::TestRoot::makeFile (moved.getChildFile ("Manual/.qln-tmp-aaaaaaaaaa"), "half a copy"),
            test::TestRoot::makeFile (chosen.appDir.getChildFile (".qln-tmp-bbbbbbbbbb"), "half a record"),
            test::TestRoot::makeFile (
                chosen.appDir.getChildFile ("licenses/.qln-tmp-cccccccccc"), "an old file's second name"),
            test::TestRoot::makeFile (
                Engine::pluginModuleFile (chosen.vst3Dir).getSiblingFile (".qln-tmp-dddddddddd"), "half a module"),
            test::TestRoot::makeFile (
                hereEngine.registry().getFile().getSiblingFile (".qln-tmp-eeeeeeeeee"), "half a store"),
        };

        if (juce::String (next) == "repair")
            ASSERT_EQ (hereEngine.install (chosen, hereEngine.readInstalled(), {}), "");
        else
            ASSERT_EQ (hereEngine.uninstall (hereEngine.readInstalled(), true, {}), "");

        for (const auto& file : leftovers)
            EXPECT_FALSE (file.exists()) << next << " left " << file.getFullPathName();

        EXPECT_FALSE (moved.exists()) << next;
        EXPECT_EQ (pictureOf (here.folder).temporaries, 0) << next;
        EXPECT_FALSE (hereEngine.registry().keyExists (hereEngine.pendingPlacesKey())) << next;
    }
}

// A first install, or an install into other folders, stopped before its commit point: the next run
// finds the places it had noted and removes what it wrote there.
TEST_F (AllOrNothing, AStoppedInstallIntoNewFoldersIsClearedByTheNextRun)
{
    engineWith (payload ("old"));
    const auto other = root.folder.getChildFile ("Other/Q");
    ASSERT_TRUE (engine->registry().setValues (
        { { engine->pendingPlacesKey() + "FromAppDir", RegistryStore::ValueType::string, "" },
            { engine->pendingPlacesKey() + "ToAppDir", RegistryStore::ValueType::string, other.getFullPathName() },
            { engine->pendingPlacesKey() + "Made", RegistryStore::ValueType::string,
                other.getParentDirectory().getFullPathName() + "\n" + other.getFullPathName() + "\n"
                    + other.getChildFile ("Manual").getFullPathName() } }));
    test::TestRoot::makeFile (other.getChildFile ("Manual/.qln-tmp-aaaaaaaaaa"), "half a manual");
    test::TestRoot::makeFile (options.appDir.getChildFile ("licenses/.qln-tmp-bbbbbbbbbb"), "half a licence");

    ASSERT_EQ (install(), "");

    EXPECT_FALSE (root.folder.getChildFile ("Other").exists()); // made by the stopped run, so gone
    EXPECT_EQ (pictureOf (root.folder).temporaries, 0);
    EXPECT_FALSE (engine->registry().keyExists (engine->pendingPlacesKey()));
    EXPECT_TRUE (engine->readInstalled().found);
}

// A run killed after it had put its files in place (all of them, or only some) but before its commit
// point: the next run undoes it, so the old installation, or none after a first install, is there whole,
// byte for byte, with nothing of the stopped run and no temporary file. Killed after the commit point,
// the new installation stands.
TEST_F (AllOrNothing, ARunKilledBeforeItsCommitPointIsUndoneByTheNext)
{
    engineWith (payload ("old"));
    const auto before = pictureOf (root.folder);
    auto elsewhere = options;
    elsewhere.appDir = root.folder.getChildFile ("Elsewhere/Q");
    elsewhere.vst3Dir = root.folder.getChildFile ("Plugins/VST3");

    // A first install: uninstall finds nothing installed, and nothing left.
    ASSERT_TRUE (killedAt (0, [&] { install(); }));
    ASSERT_FALSE (engine->readInstalled().found);
    EXPECT_TRUE (Engine::pluginModuleFile (options.vst3Dir).existsAsFile()); // placed, not yet recorded
    EXPECT_EQ (engine->uninstall (engine->readInstalled(), false, {}), "norvo Quillon is not installed.");
    EXPECT_EQ (pictureOf (root.folder).tree, before.tree);

    // Killed half-way through a first install, then installed elsewhere: nothing at the first place.
    ASSERT_TRUE (killedAt (3, [&] { install(); }));
    ASSERT_EQ (engine->install (elsewhere, engine->readInstalled(), {}), "");
    EXPECT_FALSE (options.appDir.exists());
    EXPECT_FALSE (Engine::pluginBundleDir (options.vst3Dir).exists());
    EXPECT_EQ (pictureOf (root.folder).temporaries, 0);
    ASSERT_EQ (engine->uninstall (engine->readInstalled(), false, {}), "");
    EXPECT_EQ (pictureOf (root.folder).tree, before.tree);

    // An update in the same folders, which also adds a file: the old files and record come back.
    ASSERT_EQ (install(), "");
    const auto old = pictureOf (root.folder.getChildFile ("Program Files")).tree;
    const auto oldVst3 = pictureOf (options.vst3Dir).tree;

    for (const auto stopAfter : { 0, 1, 4 })
    {
        engineWith (payload ("new", 20, { { "App/added.txt", "new file" } }));
        ASSERT_TRUE (killedAt (stopAfter, [&] { install(); })) << stopAfter;

        engineWith (payload ("old"));
        engine->log.clear();
        ASSERT_EQ (install(), "") << stopAfter;
        EXPECT_EQ (engine->log, juce::StringArray ("installed 1.1.0: 0 files written, 6 unchanged")) << stopAfter;
        EXPECT_EQ (pictureOf (root.folder.getChildFile ("Program Files")).tree, old) << stopAfter;
        EXPECT_EQ (pictureOf (options.vst3Dir).tree, oldVst3) << stopAfter;
        EXPECT_EQ (pictureOf (root.folder).temporaries, 0) << stopAfter;
    }

    // Killed after the commit point: the update stands, and a repair finds every file in place.
    engineWith (payload ("new", 20, { { "App/added.txt", "new file" } }));
    ASSERT_TRUE (killedAt (-1, [&] { install(); }));
    engine->log.clear();
    ASSERT_EQ (install(), "");
    EXPECT_EQ (engine->log, juce::StringArray ("installed 1.1.0: 0 files written, 7 unchanged"));
    EXPECT_TRUE (engine->readInstalled().appFiles.contains ("added.txt"));
    EXPECT_EQ (pictureOf (root.folder).temporaries, 0);

    // A move killed with every copy in place: the installation stays at the old place, and uninstall
    // leaves the test root as it was before the first install.
    engineWith (payload ("old"));
    ASSERT_EQ (install(), "");
    ASSERT_TRUE (killedAt (0, [&] { engine->move (engine->readInstalled(), elsewhere, {}); }));
    ASSERT_TRUE (elsewhere.appDir.getChildFile ("EULA.txt").existsAsFile());
    ASSERT_EQ (engine->uninstall (engine->readInstalled(), false, {}), "");
    EXPECT_EQ (pictureOf (root.folder).tree, before.tree);
}

// An update that drops more files than its record lists, killed with its record in place but before its
// commit point: the next run (here the new setup again) undoes every step, however few files the record
// on disk now lists, and then leaves exactly the new installation.
TEST_F (AllOrNothing, AKilledUpdateThatDropsManyFilesIsUndoneWhole)
{
    std::vector<test::RawZipEntry> dropped;

    for (int i = 0; i < 20; ++i)
        dropped.push_back ({ "App/old/" + std::to_string (i) + ".txt", "an old file" });

    engineWith (payload ("old", 16, dropped));
    ASSERT_EQ (install(), "");
    engineWith (payload ("new"));
    ASSERT_TRUE (killedAt (0, [&] { install(); }));
    ASSERT_FALSE (engine->readInstalled().appFiles.contains ("old/0.txt")); // the new record is in place

    ASSERT_EQ (install(), "");
    EXPECT_FALSE (options.appDir.getChildFile ("old").exists());
    EXPECT_EQ (engine->readInstalled().appFiles.size(), 5); // four from the payload, and the setup
    EXPECT_EQ (pictureOf (root.folder).temporaries, 0);
}

// Measured: a repair that had read the installation just before a move ended reported OK, and the
// registry pointed back to the old place. Under the lock each operation reads the installation again:
// one that changed meanwhile is not acted on.
TEST_F (AllOrNothing, AnOperationOnAnInstallationThatChangedMeanwhileIsRefused)
{
    engineWith (payload ("old"));
    ASSERT_EQ (install(), "");
    const auto readBeforeTheMove = engine->readInstalled();

    auto elsewhere = options;
    elsewhere.appDir = root.folder.getChildFile ("Apps/Q");
    Engine other (root.folder, setupProgram);
    ASSERT_EQ (other.move (other.readInstalled(), elsewhere, {}), "");
    const auto afterTheMove = pictureOf (root.folder);
    const juce::String changed =
        "Another norvo Quillon Setup changed the installation since this one looked at it. Start the setup again.";

    EXPECT_EQ (engine->install (installedOptions (readBeforeTheMove), readBeforeTheMove, {}), changed);
    EXPECT_EQ (engine->uninstall (readBeforeTheMove, true, {}), changed);
    EXPECT_EQ (engine->move (readBeforeTheMove, options, {}), changed);

    EXPECT_EQ (pictureOf (root.folder).tree, afterTheMove.tree);
    EXPECT_EQ (engine->readInstalled().appDir, elsewhere.appDir);
}

// A registry store that cannot take the installation is no success: the files go back as they were.
TEST_F (AllOrNothing, ARegistryThatCannotBeWrittenUndoesTheFiles)
{
    engineWith (payload ("old"));
    ASSERT_EQ (install(), "");
    const auto store = engine->registry().getFile();

    // The store's lock file is a folder now: no change of the store can be made.
    ASSERT_TRUE (store.getSiblingFile ("registry.xml.lock").deleteFile());
    ASSERT_TRUE (store.getSiblingFile ("registry.xml.lock").createDirectory().wasOk());
    const auto withLockFolder = pictureOf (root.folder);

    engineWith (payload ("new"));
    EXPECT_EQ (install(), "Could not record the installation in " + store.getFullPathName() + ". Nothing was changed.");
    EXPECT_EQ (pictureOf (root.folder).tree, withLockFolder.tree);
    EXPECT_EQ (pictureOf (root.folder).temporaries, 0);

    // A first install into other folders leaves nothing at all.
    auto elsewhere = options;
    elsewhere.appDir = root.folder.getChildFile ("Elsewhere/Q");
    elsewhere.vst3Dir = root.folder.getChildFile ("Plugins/VST3");
    EXPECT_EQ (engine->install (elsewhere, engine->readInstalled(), {}).upToFirstOccurrenceOf (" in ", false, false),
        "Could not record the installation");
    EXPECT_FALSE (root.folder.getChildFile ("Elsewhere").exists());
    EXPECT_FALSE (root.folder.getChildFile ("Plugins").exists());

    // And a move leaves the old installation where it was.
    EXPECT_TRUE (engine->move (engine->readInstalled(), elsewhere, {}).startsWith ("Could not record"));
    EXPECT_FALSE (root.folder.getChildFile ("Elsewhere").exists());
    EXPECT_EQ (pictureOf (root.folder).tree, withLockFolder.tree);
}

// Measured: a VST3 folder that a move made stayed after uninstall. Folders the setup made go with the
// installation when they are left empty; a folder that was there before stays.
TEST_F (AllOrNothing, FoldersTheSetupMadeGoWithTheInstallation)
{
    engineWith (payload ("old"));
    ASSERT_EQ (install(), "");
    const auto existing = root.folder.getChildFile ("Existing");
    ASSERT_TRUE (existing.createDirectory().wasOk());

    auto moved = options;
    moved.vst3Dir = root.folder.getChildFile ("Plugins/Made/VST3");
    moved.appDir = existing.getChildFile ("norvo/Q");
    ASSERT_EQ (engine->move (engine->readInstalled(), moved, {}), "");
    ASSERT_TRUE (Engine::pluginModuleFile (moved.vst3Dir).existsAsFile());

    ASSERT_EQ (engine->uninstall (engine->readInstalled(), false, {}), "");

    EXPECT_FALSE (root.folder.getChildFile ("Plugins").exists());
    EXPECT_FALSE (moved.appDir.exists());
    EXPECT_TRUE (existing.isDirectory());
}

// Measured: since a move forgot the folders made for its old places at its commit point, a move and an
// uninstall left the empty VST3 folder the install had made; a move killed after its commit point, then a
// repair and an uninstall, left the made folders and emptied bundle folders; and a move there and back
// left the outermost folder made for the first install. A folder the setup made goes once the move (or
// the run that finishes a stopped one) leaves it empty; a folder it did not make stays.
TEST_F (AllOrNothing, AMoveLeavesNoFolderTheSetupMade)
{
    engineWith (payload ("old"));
    const auto shared = root.folder.getChildFile ("Shared"); // an administrator's, with an empty folder
    ASSERT_TRUE (shared.getChildFile ("empty").createDirectory().wasOk());
    const auto before = pictureOf (root.folder).tree;
    auto first = options;
    first.appDir = shared.getChildFile ("x/y/Q");
    first.vst3Dir = root.folder.getChildFile ("Plugins/VST3");
    auto moved = options;
    moved.appDir = root.folder.getChildFile ("Moved/Q");
    moved.vst3Dir = root.folder.getChildFile ("MovedPlugins/VST3");
    const auto finish = [&] (const juce::String& what, bool repair)
    {
        if (repair)
        {
            ASSERT_EQ (engine->install (installedOptions (engine->readInstalled()), engine->readInstalled(), {}), "")
                << what;
        }

        ASSERT_EQ (engine->uninstall (engine->readInstalled(), false, {}), "") << what;
        EXPECT_EQ (pictureOf (root.folder).tree.joinIntoString ("\n"), before.joinIntoString ("\n")) << what;
    };

    ASSERT_EQ (engine->install (first, engine->readInstalled(), {}), "");
    ASSERT_EQ (engine->move (engine->readInstalled(), moved, {}), "");
    EXPECT_FALSE (shared.getChildFile ("x").exists()); // at once, not only with the uninstall
    EXPECT_FALSE (root.folder.getChildFile ("Plugins").exists());
    finish ("a move, then an uninstall", false);

    ASSERT_EQ (engine->install (first, engine->readInstalled(), {}), "");
    ASSERT_EQ (engine->move (engine->readInstalled(), moved, {}), "");
    ASSERT_EQ (engine->move (engine->readInstalled(), first, {}), "");
    finish ("a move there and back, then an uninstall", false);

    // Killed after the commit point: right there, and after each file removed at the old place.
    int killPoints = 0;

    for (int removals = 0;; ++removals)
    {
        ASSERT_EQ (engine->install (first, engine->readInstalled(), {}), "");
        const auto killed = killedAfterCommit (removals, [&] { engine->move (engine->readInstalled(), moved, {}); });
        ASSERT_EQ (engine->readInstalled().appDir, moved.appDir) << removals;
        finish ("a move killed after " + juce::String (removals) + " removals, then a repair", true);

        if (! killed)
            break;

        ++killPoints;
    }

    EXPECT_GT (killPoints, 8);
}

// Measured: a stopped run's note in the registry store that named a step in the root folder made even
// an uninstall with nothing installed delete a file there; a folder the note or the remembered list
// named was removed; a step count of 2,000,000,000 kept the clean-up busy for hours. Only the
// installation's own places are acted on, inside the test root and by the machine-folder rule; anything
// else is logged as ignored.
TEST_F (AllOrNothing, NotesThatNameOtherPlacesChangeNothingThere)
{
    engineWith (payload ("old"));
    const test::TestRoot machine; // outside the test root: the machine's own files
    const auto outside = machine.folder;
    test::TestRoot::makeFile (outside.getChildFile ("important.conf"), "the machine's");
    ASSERT_TRUE (outside.getChildFile ("emptysvc").createDirectory().wasOk());

    // Inside the test root, but none of the installation's places: an administrator's.
    const auto var = root.folder.getChildFile ("var");
    test::TestRoot::makeFile (var.getChildFile ("important.conf"), "the administrator's");
    ASSERT_TRUE (var.getChildFile ("emptysvc").createDirectory().wasOk());
    const auto outsideBefore = test::treeOf (outside), varBefore = test::treeOf (var);

    using Type = RegistryStore::ValueType;
    using Values = std::vector<RegistryStore::NamedValue>;
    const auto key = engine->pendingPlacesKey();
    const auto step = [&key] (const juce::File& place, const juce::String& path, Values more = {})
    {
        more.insert (more.end(),
            { { key + "Step0Place", Type::string, place.getFullPathName() }, { key + "Step0Path", Type::string, path },
                { key + "Step0Old", Type::string, "" }, { key + "Steps", Type::number, "1" } });
        return more;
    };
    const auto emptyFolders =
        outside.getChildFile ("emptysvc").getFullPathName() + "\n" + var.getChildFile ("emptysvc").getFullPathName();

    const std::pair<const char*, Values> notes[] = {
        { "a step in the root folder",
            step (juce::File ("/"), outside.getChildFile ("important.conf").getRelativePathFrom (juce::File ("/"))) },
        { "a step in a place the note lists too, outside the test root",
            step (outside, "important.conf", { { key + "ToAppDir", Type::string, outside.getFullPathName() } }) },
        { "a step in a folder of the test root that is no place", step (var, "important.conf") },
        { "made folders that are none of the places", { { key + "Made", Type::string, emptyFolders } } },
        { "a huge step count", { { key + "Steps", Type::number, "2000000000" } } },
    };

    for (const auto& [what, note] : notes)
    {
        // With nothing installed, and under an installation that also remembers those folders as made.
        for (const auto installed : { false, true })
        {
            if (installed)
            {
                ASSERT_EQ (install(), "") << what;
                ASSERT_TRUE (engine->registry().setValue (engine->madeFoldersValue(), emptyFolders));
            }

            ASSERT_TRUE (engine->registry().setValues (note)) << what;
            engine->log.clear();

            EXPECT_EQ (engine->uninstall (engine->readInstalled(), false, {}),
                installed ? "" : "norvo Quillon is not installed.")
                << what;
            EXPECT_EQ (test::treeOf (outside), outsideBefore) << what << installed;
            EXPECT_EQ (test::treeOf (var), varBefore) << what << installed;
            EXPECT_TRUE (engine->log.joinIntoString ("\n").contains ("ignored ")) << what << installed;
            EXPECT_FALSE (engine->registry().keyExists (key)) << what << installed;
        }
    }

    // The installation's folders named outside the test root: its record there is not acted on.
    test::TestRoot::makeFile (Engine::manifestFile (outside),
        Engine::recordText ({ outside, outside, true, true, false }, { "important.conf" }, {}));
    ASSERT_TRUE (engine->registry().setValue (engine->productKey() + "InstallDir", outside.getFullPathName()));
    ASSERT_TRUE (engine->registry().setValue (engine->productKey() + "Vst3Dir", outside.getFullPathName()));
    engine->uninstall (engine->readInstalled(), false, {});
    EXPECT_TRUE (outside.getChildFile ("important.conf").existsAsFile());
    EXPECT_TRUE (Engine::manifestFile (outside).existsAsFile());
}

// Measured: "install --appdir /opt/x/Q --test-root <root>" installed outside the test root; repair worked
// there, move refused the folder, and uninstall logged it as ignored, said OK, dropped the registration and
// left every file. Install, repair, move and uninstall all refuse a folder outside the test root, as
// spelt or as a link there leads, before anything is written; nothing outside is touched and an
// installation the store names there keeps its registration.
TEST_F (AllOrNothing, NoInstallationOutsideTheTestRootIsMadeOrOrphaned)
{
    engineWith (payload ("old"));
    const test::TestRoot machine; // outside the test root: the machine's own folders
    const auto outside = machine.folder.getChildFile ("x");
    test::link (root.folder.getChildFile ("Apps"), machine.folder);
    const auto refusal = [this] (const juce::File& folder)
    {
        return "The setup does not work in " + folder.getFullPathName() + ": it lies outside the test root "
               + root.folder.getFullPathName() + ".";
    };

    struct Case
    {
        const char* what;
        juce::File appDir, vst3Dir, named;
    };
    const Case cases[] = {
        { "program folder", outside.getChildFile ("Q"), options.vst3Dir, outside.getChildFile ("Q") },
        { "VST3 folder", options.appDir, outside.getChildFile ("VST3"), outside.getChildFile ("VST3") },
        { "through a link", root.folder.getChildFile ("Apps/x/Q"), options.vst3Dir,
            root.folder.getChildFile ("Apps/x/Q") },
    };
    const auto rootBefore = test::treeOf (root.folder);

    for (const auto& c : cases)
    {
        auto chosen = options;
        chosen.appDir = c.appDir;
        chosen.vst3Dir = c.vst3Dir;
        EXPECT_EQ (engine->install (chosen, engine->readInstalled(), {}), refusal (c.named)) << c.what;
        EXPECT_EQ (test::treeOf (root.folder), rootBefore) << c.what;
        EXPECT_TRUE (test::treeOf (machine.folder).isEmpty()) << c.what;
    }

    // An installation in the test root is not moved out of it.
    ASSERT_EQ (install(), "");
    const auto installedTree = test::treeOf (root.folder);

    for (const auto& c : cases)
    {
        auto chosen = options;
        chosen.appDir = c.appDir;
        chosen.vst3Dir = c.vst3Dir;
        EXPECT_EQ (engine->move (engine->readInstalled(), chosen, {}), refusal (c.named)) << c.what;
        EXPECT_EQ (test::treeOf (root.folder), installedTree) << c.what;
        EXPECT_TRUE (test::treeOf (machine.folder).isEmpty()) << c.what;
    }

    // A store that names an installation outside (an older setup made it): repair and uninstall refuse it,
    // and its files and its registration stay.
    const auto outsideOptions = Options { outside.getChildFile ("Q"), options.vst3Dir, true, true, false };
    test::TestRoot::makeFile (outside.getChildFile ("Q/EULA.txt"), "the licence");
    test::TestRoot::makeFile (Engine::manifestFile (outsideOptions.appDir),
        Engine::recordText (outsideOptions, { "EULA.txt" }, engine->readInstalled().vst3Files));
    ASSERT_TRUE (
        engine->registry().setValue (engine->productKey() + "InstallDir", outsideOptions.appDir.getFullPathName()));
    const auto outsideTree = test::treeOf (machine.folder);
    const auto storedInstallation = engine->readInstalled();
    ASSERT_TRUE (storedInstallation.appFiles.contains ("EULA.txt"));

    EXPECT_EQ (engine->install (outsideOptions, storedInstallation, {}), refusal (outsideOptions.appDir));
    EXPECT_EQ (engine->uninstall (storedInstallation, true, {}), refusal (outsideOptions.appDir));
    EXPECT_EQ (engine->move (storedInstallation, options, {}), refusal (outsideOptions.appDir));

    EXPECT_EQ (test::treeOf (machine.folder), outsideTree);
    EXPECT_EQ (engine->readInstalled().appDir, outsideOptions.appDir);
    EXPECT_TRUE (Engine::pluginModuleFile (options.vst3Dir).existsAsFile());
}

// Measured on the machine's own folders: a note that named the root folder as its place, with a step
// and a made folder below it, made an uninstall with nothing installed delete a file of the machine and
// remove an empty folder, and a step count of 2,000,000,000 kept it busy for hours. The root folder is
// no place the setup installs into, so nothing there is acted on. (The machine's state folder is a
// tmpfs of a mount namespace of its own here.)
TEST_F (AllOrNothing, OnTheMachineANoteNamingTheRootFolderChangesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the machine's state folder is a tmpfs mounted in a mount namespace of its own";

    engineWith (payload ("old"));
    const auto report = root.folder.getChildFile ("report.txt");

    const auto status = onSmallDisk (juce::File ("/var/lib"), 1024,
        [&]
        {
            const juce::File victim ("/var/lib/qln-machine/important.conf"), empty ("/var/lib/qln-machine/emptysvc");
            test::TestRoot::makeFile (victim, "the machine's");
            empty.createDirectory();

            Engine machine ({}, setupProgram);
            const auto key = machine.pendingPlacesKey();
            using Type = RegistryStore::ValueType;

            if (! machine.registry().setValues ({ { key + "ToAppDir", Type::string, "/" },
                    { key + "Made", Type::string, empty.getFullPathName() }, { key + "Step0Place", Type::string, "/" },
                    { key + "Step0Path", Type::string, victim.getRelativePathFrom (juce::File ("/")) },
                    { key + "Step0Old", Type::string, "" }, { key + "Steps", Type::number, "2000000000" } }))
                return 2;

            const auto result = machine.uninstall (machine.readInstalled(), false, {});
            const juce::StringArray lines { result, victim.loadFileAsString(), empty.isDirectory() ? "kept" : "gone",
                machine.log.joinIntoString ("\n").contains ("ignored ") ? "logged" : "silent",
                machine.registry().keyExists (key) ? "note kept" : "note gone" };
            return report.replaceWithText (lines.joinIntoString ("\n")) ? 0 : 2;
        });

    if (status == 3)
        GTEST_SKIP() << "mount namespaces are not available here";

    ASSERT_EQ (status, 0);
    EXPECT_EQ (juce::StringArray::fromLines (report.loadFileAsString()),
        juce::StringArray ("norvo Quillon is not installed.", "the machine's", "kept", "logged", "note gone"));
}

// Measured: an install into a shared folder killed before its commit point, or a move out of it killed
// after it, made the next repair or uninstall remove an administrator's empty folders there. A clean-up
// removes only the folders a run noted before it made them.
TEST_F (AllOrNothing, AnAdministratorsEmptyFoldersAreKeptAfterKilledRuns)
{
    engineWith (payload ("old"));
    const auto shared = root.folder.getChildFile ("Shared");
    ASSERT_TRUE (shared.getChildFile ("empty").createDirectory().wasOk());
    ASSERT_TRUE (shared.getChildFile ("deep/er").createDirectory().wasOk());
    auto intoShared = options;
    intoShared.appDir = shared;
    const auto expectKept = [&] (const juce::String& what)
    {
        EXPECT_TRUE (shared.getChildFile ("empty").isDirectory()) << what;
        EXPECT_TRUE (shared.getChildFile ("deep/er").isDirectory()) << what;
        EXPECT_EQ (pictureOf (root.folder).temporaries, 0) << what;
    };

    for (const auto stopAfter : { 3, 0 })
    {
        ASSERT_TRUE (killedAt (stopAfter, [&] { engine->install (intoShared, engine->readInstalled(), {}); }));
        ASSERT_EQ (install(), ""); // a first install in the default folders
        expectKept ("install killed at " + juce::String (stopAfter) + ", then another");
        ASSERT_EQ (engine->uninstall (engine->readInstalled(), false, {}), "");
        expectKept ("and uninstalled");
    }

    ASSERT_EQ (engine->install (intoShared, engine->readInstalled(), {}), "");
    auto out = options;
    out.appDir = root.folder.getChildFile ("Out/Q");
    ASSERT_TRUE (killedAt (-1, [&] { engine->move (engine->readInstalled(), out, {}); }));

    for (const auto* next : { "repair", "uninstall" })
    {
        ASSERT_EQ (juce::String (next) == "repair" ? engine->install (out, engine->readInstalled(), {})
                                                   : engine->uninstall (engine->readInstalled(), false, {}),
            "")
            << next;
        expectKept (juce::String ("a move out killed after its commit point, then ") + next);
        EXPECT_FALSE (shared.getChildFile ("EULA.txt").exists()) << next; // the old copies are gone
    }

    EXPECT_FALSE (root.folder.getChildFile ("Out").exists());
}

// Measured: a move killed right after it made its new folders left them, empty and unknown to repair and
// uninstall. Every folder is noted before it is made, so a kill at any point leaves none.
TEST_F (AllOrNothing, FoldersARunMadeBeforeItWasKilledGoWithTheNextRun)
{
    engineWith (payload ("old"));
    const auto before = pictureOf (root.folder).tree;
    auto elsewhere = options;
    elsewhere.appDir = root.folder.getChildFile ("Moved/Q");
    elsewhere.vst3Dir = root.folder.getChildFile ("MovedVST3/VST3");
    int killPoints = 0;

    // Killed as soon as the run has made `made` folders, for every count it reaches.
    for (const auto* operation : { "move", "install" })
    {
        for (int made = 1;; ++made)
        {
            if (juce::String (operation) == "move")
            {
                ASSERT_EQ (install(), "");
            }

            const auto killed =
                killedWhen ([made] (int applied, int folders) { return applied == -2 && folders >= made; },
                    [&]
                    {
                        if (juce::String (operation) == "move")
                            engine->move (engine->readInstalled(), elsewhere, {});
                        else
                            engine->install (elsewhere, engine->readInstalled(), {});
                    });

            const auto installed = engine->readInstalled();
            EXPECT_EQ (
                engine->uninstall (installed, false, {}), installed.found ? "" : "norvo Quillon is not installed.")
                << operation << made;
            EXPECT_EQ (pictureOf (root.folder).tree, before) << operation << made;

            if (! killed)
                break;

            ++killPoints;
        }
    }

    EXPECT_GT (killPoints, 4);
}

// The message follows the error: the disk is full only when it is, no permission and read-only say so,
// a name that is too long says that, and a link or a file in the way says that.
TEST (FailureMessages, FollowTheErrorNumber)
{
    const juce::File folder ("/opt/norvo/Quillon");
    const juce::String file = "/opt/norvo/Quillon/EULA.txt";
    const std::pair<int, juce::String> folders[] = {
        { ENOSPC, "Cannot create the folder /opt/norvo/Quillon. Is the disk full?" },
        { EDQUOT, "Cannot create the folder /opt/norvo/Quillon. Is the disk full?" },
        { ENAMETOOLONG,
            "Cannot create the folder /opt/norvo/Quillon: the name is too long. Choose a folder you can write to." },
        { ENOTDIR, "Cannot create the folder /opt/norvo/Quillon: a link or a file stands in its place. Choose a folder "
                   "you can write to." },
        { EACCES, "Cannot create the folder /opt/norvo/Quillon. Choose a folder you can write to." },
    };

    for (const auto& [error, message] : folders)
        EXPECT_EQ (folderFailureMessage (folder, error, true), message) << error;

    const std::pair<int, juce::String> replacements[] = {
        { ENOSPC, "Could not write " + file + ". Is the disk full?" },
        { EROFS, "Could not write " + file
                     + ". There is no permission to write to /opt/norvo/Quillon. Choose a folder you can write to." },
        { ENAMETOOLONG, "Could not write " + file + ": the name is too long." },
        { EISDIR, "Could not replace " + file + ". Close every program that uses it and try again." },
        { ETXTBSY, "Could not replace " + file + ". Close every program that uses it and try again." },
    };

    for (const auto& [error, message] : replacements)
        EXPECT_EQ (replaceFailureMessage (file, error), message) << error;

    EXPECT_EQ (writeFailureMessage (juce::File (file), ELOOP),
        "Could not write " + file + ": a link or a file stands where a folder must be. Remove it, then try again.");
}

// Measured: on a disk already full, a first install said "Could not record the installation …" without
// naming the full disk, and left the registry store's lock file behind. It now says the disk is full and
// leaves nothing.
TEST_F (AllOrNothing, AFullDiskIsNamedAndAFailedFirstInstallLeavesNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the small disk is a tmpfs mounted in a mount namespace of its own";

    engineWith (payload ("old"));
    const auto disk = root.folder.getChildFile ("disk");
    const auto report = root.folder.getChildFile ("report.txt");
    ASSERT_TRUE (disk.createDirectory().wasOk());

    const auto status = onSmallDisk (disk, 64,
        [&]
        {
            // Filled to the last byte before the setup runs.
            const auto filler = ::open (
                disk.getChildFile ("filler").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const std::string block (4096, 'x');

            for (size_t size = block.size(); size > 0; size /= 2)
                while (::write (filler, block.data(), size) == (ssize_t) size)
                    ;

            ::close (filler);
            Engine diskEngine (disk, setupProgram);
            auto lines = juce::StringArray (diskEngine.install (diskEngine.defaultOptions(), {}, {}));

            for (const auto& file :
                disk.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
                lines.add (file.getRelativePathFrom (disk));

            return report.replaceWithText (lines.joinIntoString ("\n")) ? 0 : 2;
        });

    if (status == 3)
        GTEST_SKIP() << "mount namespaces are not available here";

    ASSERT_EQ (status, 0);
    const auto store = disk.getChildFile ("Registry/registry.xml").getFullPathName();
    EXPECT_EQ (juce::StringArray::fromLines (report.loadFileAsString()),
        juce::StringArray (
            "Could not record the installation in " + store + ": the disk is full. Nothing was changed.", "filler"));
}

// Measured: with the disk filling near the end the setup said OK without writing the registry. On a
// small disk (tmpfs in a mount namespace of its own) of every size from too small to large enough, a
// first install and an update each end either with the new installation, recorded, or with the old one
// (none for the first install) byte for byte, never OK without the registry.
TEST_F (AllOrNothing, ADiskThatFillsAtAnyStepLeavesTheOldOrTheNewInstallation)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the small disk is a tmpfs mounted in a mount namespace of its own";

    const auto disk = root.folder.getChildFile ("disk");
    ASSERT_TRUE (disk.createDirectory().wasOk());
    const auto oldPayload = payload ("old", 10000), newPayload = payload ("new", 30000);
    int outcomes[2] = { 0, 0 }; // failed, succeeded

    for (int kib = 16; kib <= 600; kib += 8)
    {
        // 0: the invariant held and the update failed; 1: it held and the update succeeded; 2: broken.
        const auto status = onSmallDisk (disk, kib,
            [&]
            {
                const auto setupFile = root.folder.getChildFile ("Downloads/setup-" + juce::String (kib));
                test::writeSetupProgram (setupFile, { "#!", 2 }, oldPayload);
                Engine diskEngine (disk, setupFile);
                const auto chosen = diskEngine.defaultOptions();
                const auto first = diskEngine.install (chosen, diskEngine.readInstalled(), {});
                const auto afterFirst = pictureOf (disk);

                // A failed first install leaves nothing and says the disk is full; a successful one is recorded.
                if (first.isNotEmpty()
                    && (diskEngine.readInstalled().found || ! afterFirst.tree.isEmpty() || ! saysDiskIsFull (first)))
                    return 2;

                if (first.isEmpty() && ! diskEngine.readInstalled().found)
                    return 2;

                if (first.isNotEmpty())
                    return 0;

                test::writeSetupProgram (setupFile, { "#!", 2 }, newPayload);
                const auto update = diskEngine.install (chosen, diskEngine.readInstalled(), {});
                const auto afterUpdate = pictureOf (disk);
                const auto eula = chosen.appDir.getChildFile ("EULA.txt").loadFileAsString();

                if (update.isNotEmpty())
                    return afterUpdate.tree == afterFirst.tree && afterUpdate.temporaries == 0
                                   && saysDiskIsFull (update)
                               ? 0
                               : 2;

                return diskEngine.readInstalled().found && eula.startsWith ("new") && afterUpdate.temporaries == 0 ? 1
                                                                                                                   : 2;
            });

        if (status == 3)
            GTEST_SKIP() << "mount namespaces are not available here";

        ASSERT_LE (status, 1) << kib << " KiB";
        ++outcomes[status];
    }

    // The sizes reach from a disk too small for anything to one large enough for the update.
    EXPECT_GT (outcomes[0], 0);
    EXPECT_GT (outcomes[1], 0);
}
} // namespace qln::setup
