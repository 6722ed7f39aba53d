// Engine::move, Engine::reset and Engine::uninstall: an installation moved, its settings reset, removed.

#include "setup/Engine.h"

#include "platform/FileTimes.h"
#include "platform/PendingFile.h"
#include "setup/FileTransaction.h"
#include "setup/InstallFolder.h"
#include "setup/SetupLock.h"

#include <cerrno>
#include <functional>
#include <optional>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace qln::setup
{
namespace
{
const char* const notInstalledMessage = "norvo Quillon is not installed.";
const char* const inUseMessage = "norvo Quillon is in use. Close your DAW and the standalone app, then try again.";
const char* const updateRemindersName = "updates.json";

constexpr int filePermissions = 0644, executablePermissions = 0755;
constexpr mode_t anyExecuteBits = 0111;
constexpr int maximumNamedLeftovers = 20; // lines naming what a removal left; a count says the rest

/** Why the installation cannot be moved or removed now, or an empty text: it must be installed, its
    folders must be ones the setup may work in (`folderRefusal`), no other setup may be at work or have
    changed it since it was read (`afterLock`, asked once the lock is held), and no program may use it.
    The setup lock goes into `lock`, so the caller holds it until the operation ends. */
juce::String refusal (const Engine& engine, const InstalledInfo& installed,
    const std::function<juce::String()>& folderRefusal, const std::function<juce::String()>& afterLock,
    std::optional<SetupLock>& lock)
{
    if (! installed.found)
        return notInstalledMessage;

    if (const auto refused = folderRefusal(); refused.isNotEmpty())
        return refused;

    lock.emplace (engine.setupLockFile());

    if (const auto refused = lock->refusal(); refused.isNotEmpty())
        return refused;

    if (const auto refused = afterLock(); refused.isNotEmpty())
        return refused;

    if (Engine::productInUse (installed.appDir, installed.vst3Dir))
        return inUseMessage;

    return {};
}

/** The message for an installed file that could not be removed because its folder cannot be changed. */
juce::String removeFailureMessage (const juce::String& path, int errorNumber)
{
    const auto folder = juce::File (path).getParentDirectory().getFullPathName();

    return "Could not remove " + path + ". "
           + (errorNumber == EROFS ? folder + " is on a disk that cannot be written."
                                   : "There is no permission to change " + folder + ".");
}

/** One folder of an installation on its way to a new place, with the paths it carries. */
struct FolderPair
{
    juce::File oldFolder, newFolder;
    juce::StringArray paths;

    /** The same folder under another name (a link and its target) is nothing to move: copying each
        file onto itself and deleting "the old copies" would delete the installation. */
    bool moves() const { return ! isSameFolder (newFolder, oldFolder); }
};

/** Stages in `transaction` a complete copy of `file` from `from` at the same path in `to`, keeping its
    modification time, with the mode 0755 when the source has any execute bit, else 0644. A source that
    is missing, or that a link stands for on the way, is nothing to carry; so is a destination that is
    the source itself. Returns 0, or the system's error number when the copy could not be made. */
int stageCopy (
    const InstallFolder& from, const InstallFolder& to, const RelativePath& file, FileTransaction& transaction)
{
    const auto source = from.parentOf (file).openForReading (file.name());

    if (source < 0)
        return 0;

    struct stat info
    {
    };

    juce::Array<RelativePath> made;
    auto destination = ::fstat (source, &info) == 0 ? to.root().makeFolders (file.parent(), &made) : FolderHandle();
    auto error = destination.isOpen() ? 0 : (destination.error() != 0 ? destination.error() : EIO);

    for (const auto& folder : made)
        transaction.addMadeFolders ({ juce::File (to.pathOf (folder)) });

    FolderEntry sourceEntry;
    sourceEntry.kind = FolderEntry::Kind::file;
    sourceEntry.device = (juce::uint64) info.st_dev;
    sourceEntry.inode = (juce::uint64) info.st_ino;

    if (error == 0 && ! destination.entry (file.name()).isSameAs (sourceEntry))
    {
        auto pending = std::make_unique<PendingFile> (destination);
        const auto modificationMs = FileTimes::toMs (info.st_mtim);
        const auto permissions = (info.st_mode & anyExecuteBits) != 0 ? executablePermissions : filePermissions;

        if (pending->copyFrom (source) && pending->finish (permissions, modificationMs))
            transaction.stageFile (to, file, std::move (destination), std::move (pending));
        else
            error = pending->error() != 0 ? pending->error() : EIO;
    }

    ::close (source);
    return error;
}

/** True when no folder between `base` (not included) and `item` (not included) is a symbolic link.
    The setup runs as root and deletes inside a user's configuration folder, which that user controls:
    a link on the way would lead the deletion into any folder of the machine. */
bool reachableWithoutLinks (const juce::File& item, const juce::File& base)
{
    for (auto folder = item.getParentDirectory(); folder.isAChildOf (base); folder = folder.getParentDirectory())
        if (folder.isSymbolicLink())
            return false;

    return true;
}

/** Removes `item` and, when it is a folder (not a link), everything in it, never following a link (a
    link is removed as a link). Adds to `left` what could not be removed: only the innermost, so a folder
    that still holds such an entry is not named as well. */
void removeTree (const juce::File& item, juce::StringArray& left)
{
    struct stat info
    {
    };
    const auto path = item.getFullPathName().toRawUTF8();

    if (::lstat (path, &info) != 0)
        return; // nothing there

    if (S_ISDIR (info.st_mode))
    {
        const auto leftBefore = left.size();

        for (const auto& child :
            item.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            removeTree (child, left);

        if (::rmdir (path) != 0 && errno != ENOENT && left.size() == leftBefore)
            left.add (item.getFullPathName());
    }
    else if (::unlink (path) != 0 && errno != ENOENT)
    {
        left.add (item.getFullPathName());
    }
}

/** Deletes `item` (with everything inside it when `recursive`) below the user's configuration folder
    `base`, never through a symbolic link: a link at `item` or inside it is removed as a link, and
    nothing is deleted behind a link on the way to `item`. Reports "removed " + `what` (when given) once
    nothing of it is left, else names what is left, one line each (the first few of them). Returns
    whether nothing of it is left. */
bool removeBelowUserFolder (const juce::File& item, const juce::File& base, bool recursive, const juce::String& what,
    UserProcess::Report& report)
{
    juce::StringArray left;

    if (! reachableWithoutLinks (item, base))
    {
        if (item.exists())
            left.add (item.getFullPathName());
    }
    else if (recursive)
    {
        removeTree (item, left);
    }
    else if (! item.deleteFile() && (item.existsAsFile() || item.isSymbolicLink()))
    {
        left.add (item.getFullPathName());
    }

    if (left.isEmpty())
    {
        if (what.isNotEmpty())
            report.add ("removed " + what);

        return true;
    }

    for (int i = 0; i < juce::jmin (left.size(), maximumNamedLeftovers); ++i)
        report.add ("could not remove " + left[i]);

    if (left.size() > maximumNamedLeftovers)
        report.add ("could not remove " + juce::String (left.size() - maximumNamedLeftovers) + " more items in "
                    + item.getFullPathName());

    return false;
}
} // namespace

juce::String Engine::move (const InstalledInfo& readBefore, const Options& spelt, const ProgressCallback& progress)
{
    startUserWaitLimit();
    std::optional<SetupLock> lock;
    const auto refusedFolder = [&]
    {
        for (const auto& [folder, isVst3, isChosen] :
            { std::tuple (readBefore.appDir, false, false), std::tuple (readBefore.vst3Dir, true, false),
                std::tuple (spelt.appDir, false, true), std::tuple (spelt.vst3Dir, true, true) })
            if (const auto refused = folderRefusal (folder, isVst3, isChosen); refused.isNotEmpty())
                return refused;

        return juce::String();
    };

    if (const auto refused = refusal (
            *this, readBefore, refusedFolder, [&] { return changedMeanwhile (readBefore); }, lock);
        refused.isNotEmpty())
        return refused;

    const auto installed = cleanUpAfterInterruptedRuns (readBefore);

    // Worked in and recorded by the paths the folders resolve to: a later run never resolves a link of
    // the spelling again.
    const auto chosen = withResolvedFolders (spelt);

    auto appPaths = installed.appFiles;
    const auto recordName = manifestFile (installed.appDir).getFileName();

    if (! appPaths.contains (recordName))
        appPaths.add (recordName);

    const FolderPair pairs[] = { { installed.appDir, chosen.appDir, appPaths },
        { installed.vst3Dir, chosen.vst3Dir, installed.vst3Files } };
    const auto total = juce::jmax (1, appPaths.size() + installed.vst3Files.size());
    int handled = 0;

    for (const auto& pair : pairs)
        if (pair.moves() && isInsideFolder (pair.newFolder, pair.oldFolder) && pair.oldFolder == installed.appDir)
            return "The new program folder cannot be inside the current one.";

    // Where the move goes, noted before anything is copied: a move that is stopped half-way leaves
    // copies at one of the two places, which the next repair or uninstall then removes.
    // A folder that did not move keeps the name it was installed under.
    auto moved = installedOptions (installed);
    moved.appDir = pairs[0].moves() ? chosen.appDir : installed.appDir;
    moved.vst3Dir = pairs[1].moves() ? chosen.vst3Dir : installed.vst3Dir;

    PendingPlacesNote pendingNote (*this);

    if (! notePendingPlaces (installed, moved))
        return registryFailureMessage();

    // Every folder the move may make, noted before the first is made: whenever it is stopped, the next
    // run knows each folder it made, and takes no other for one.
    juce::Array<juce::File> toMake;

    for (const auto& pair : pairs)
    {
        if (! pair.moves() || pair.newFolder == juce::File())
            continue;

        addMissingFolders (toMake, pair.newFolder);

        for (const auto& path : pair.paths)
            if (const auto file = RelativePath::fromText (path))
                addMissingFolders (toMake, juce::File (file->parent().below (pair.newFolder)));
    }

    if (! notePendingMadeFolders (toMake))
        return registryFailureMessage();

    // Everything is copied, complete, before anything old is deleted; the copies take their places
    // together with the new record, and the registry is the commit point. A failed move leaves the old
    // installation whole and nothing at the new place.
    FileTransaction transaction;
    juce::Array<juce::File> madeFolders;
    juce::StringPairArray sources; // the source of each copy, by its destination, for the message

    for (const auto& pair : pairs)
    {
        if (! pair.moves())
            continue;

        juce::Array<juce::File> made;
        const auto newFolder =
            pair.newFolder == juce::File() ? InstallFolder::open ({}) : InstallFolder::create (pair.newFolder, &made);
        transaction.addMadeFolders (made);
        madeFolders.addArray (made);

        if (! newFolder.isOpen())
            return folderFailureMessage (pair.newFolder, newFolder.error(), false);

        const auto oldFolder = InstallFolder::open (pair.oldFolder);

        for (const auto& path : pair.paths)
        {
            ++handled;

            if (progress)
                progress ((float) (handled * 0.9 / total), path);

            // A listed file that is missing (or reached only through a link) stays listed; nothing to carry.
            const auto file = RelativePath::fromText (path);

            if (! file)
                continue;

            sources.set (newFolder.pathOf (*file), oldFolder.pathOf (*file));

            if (stageCopy (oldFolder, newFolder, *file, transaction) != 0)
                return "Could not copy " + oldFolder.pathOf (*file) + " to " + newFolder.pathOf (*file)
                       + ". Nothing was removed.";
        }
    }

    const auto record = recordText (moved, installed.appFiles, installed.vst3Files);
    const auto recordFolder = InstallFolder::open (moved.appDir);
    auto recordFile = std::make_unique<PendingFile> (recordFolder.root());

    if (! recordFile->write (record.toRawUTF8(), record.getNumBytesAsUTF8())
        || ! recordFile->finish (filePermissions, std::nullopt))
        return recordFailureMessage (
            "Could not write the manifest in " + moved.appDir.getFullPathName(), recordFile->error());

    transaction.stageFile (
        recordFolder, RelativePath().child (recordName), recordFolder.root().openFolder ({}), std::move (recordFile));

    if (! notePendingSteps (transaction))
        return registryFailureMessage();

    juce::String failedPath;
    int error = 0;

    if (! transaction.apply (failedPath, error))
        return failedPath == manifestFile (moved.appDir).getFullPathName()
                   ? recordFailureMessage ("Could not write the manifest in " + moved.appDir.getFullPathName(), error)
                   : "Could not copy " + sources[failedPath] + " to " + failedPath + ". Nothing was removed.";

    juce::int64 totalBytes = 0;
    const auto addSizes = [&totalBytes] (const juce::File& folderPath, const juce::StringArray& paths)
    {
        const auto folder = InstallFolder::open (folderPath);

        for (const auto& path : paths)
            if (const auto file = RelativePath::fromText (path))
                if (const auto entry = folder.entry (*file); entry.isFile())
                    totalBytes += entry.size;
    };

    addSizes (moved.appDir, installed.appFiles);
    addSizes (moved.vst3Dir, installed.vst3Files);

    // The places the move leaves: the folders the setup made for them go once the old copies are gone.
    juce::Array<juce::File> leftPlaces;

    for (const auto& pair : pairs)
        if (pair.moves())
            leftPlaces.add (pair.oldFolder);

    if (! commitRegistry (moved, totalBytes, madeFolders, leftPlaces))
    {
        transaction.rollback();
        return registryFailureMessage();
    }

    transaction.commit();

    for (const auto& pair : pairs)
    {
        if (! pair.moves())
            continue;

        const auto oldFolder = InstallFolder::open (pair.oldFolder);
        const auto newFolder = InstallFolder::open (pair.newFolder);
        const auto stopFolder = pair.oldFolder == installed.vst3Dir
                                    ? RelativePath().child (pluginBundleDir (pair.oldFolder).getFileName())
                                    : RelativePath();

        for (const auto& path : pair.paths)
        {
            const auto file = RelativePath::fromText (path);

            if (! file || oldFolder.entry (*file).isSameAs (newFolder.entry (*file)))
                continue; // the only copy

            oldFolder.removeFile (*file);
            oldFolder.removeEmptyFolders (*file, stopFolder);
        }

        log.add ("moved " + pair.oldFolder.getFullPathName() + " -> " + pair.newFolder.getFullPathName());
    }

    // From the old program folder itself (the folder that held its record) up to the maker's folder; then
    // the folders the setup made for the old places (the note has held them since the commit point).
    if (pairs[0].moves())
        removeEmptyFolders (manifestFile (installed.appDir), installed.appDir.getParentDirectory());

    removeMadeFolders (registry().getValue (pendingPlacesKey() + "Made"),
        { installed.appDir, installed.vst3Dir, moved.appDir, moved.vst3Dir });

    const auto shortcutsFailure = createShortcuts (moved);

    if (progress)
        progress (1.0f, "done");

    return shortcutsFailure;
}

juce::String Engine::reset (bool audioSettings, bool updateReminders)
{
    startUserWaitLimit();

    if (! audioSettings && ! updateReminders)
        return {};

    // Each line comes from the user's process as it removes the item: what it could not remove is
    // named, and is never said to be removed.
    return asInvokingUser (
        [this, audioSettings, updateReminders] (UserProcess::Report& report)
        {
            const auto base = userConfigurationDir();

            if (audioSettings)
                removeBelowUserFolder (standaloneSettingsFile(), base, false, "the standalone audio settings", report);

            if (updateReminders)
                removeBelowUserFolder (
                    userDataDir().getChildFile (updateRemindersName), base, false, "the update reminders", report);
        });
}

juce::String Engine::uninstall (const InstalledInfo& readBefore, bool removeUserData, const ProgressCallback& progress)
{
    startUserWaitLimit();
    std::optional<SetupLock> lock;
    // An installation in a folder the setup may not work in (outside the test root, or one that users
    // can change) is refused whole: removing its registration alone would leave its files without one.
    const auto refusedFolder = [&]
    {
        const auto refused = folderRefusal (readBefore.appDir, false, false);
        return refused.isNotEmpty() ? refused : folderRefusal (readBefore.vst3Dir, true, false);
    };

    // Nothing installed, but a first install was stopped before its commit point: what it put in place
    // goes all the same (unless that install is still running and holds the lock).
    if (! readBefore.found && registry().keyExists (pendingPlacesKey()))
    {
        if (const SetupLock stoppedRunLock (setupLockFile());
            stoppedRunLock.refusal().isEmpty() && ! readInstalled().found)
        {
            cleanUpAfterInterruptedRuns (readBefore);
            removeEmptyRegistryStore();
        }

        return notInstalledMessage;
    }

    if (const auto refused = refusal (
            *this, readBefore, refusedFolder, [&] { return changedMeanwhile (readBefore); }, lock);
        refused.isNotEmpty())
        return refused;

    const auto installed = cleanUpAfterInterruptedRuns (readBefore);
    const auto total = juce::jmax (1, installed.vst3Files.size() + installed.appFiles.size());
    int handled = 0;

    const auto appFolder = InstallFolder::open (installed.appDir);
    const auto vst3Folder = InstallFolder::open (installed.vst3Dir);

    // A deletion that fails because the folder may not be changed at all (no permission, a read-only
    // disk) stops the run before the registry forgets the installation; any other failed deletion (a
    // file another program holds) is passed over, as before.
    const auto removeListed =
        [&] (const juce::StringArray& paths, const InstallFolder& folder, const RelativePath& stopFolder)
    {
        for (const auto& path : paths)
        {
            ++handled;

            if (progress)
                progress ((float) handled / (float) total, path);

            if (const auto file = RelativePath::fromText (path))
            {
                if (! folder.removeFile (*file) && (errno == EACCES || errno == EPERM || errno == EROFS))
                    return removeFailureMessage (folder.pathOf (*file), errno);

                folder.removeEmptyFolders (*file, stopFolder);
            }
        }

        return juce::String();
    };

    if (const auto failure = removeListed (
            installed.vst3Files, vst3Folder, RelativePath().child (pluginBundleDir (installed.vst3Dir).getFileName()));
        failure.isNotEmpty())
        return failure;

    if (const auto failure = removeListed (installed.appFiles, appFolder, {}); failure.isNotEmpty())
        return failure;

    // The record, then the program folder itself and the maker's folder when they are left empty, and
    // the other folders an install or a move made.
    const auto record = manifestFile (installed.appDir);
    appFolder.root().removeFile (record.getFileName());
    removeEmptyFolders (record, installed.appDir.getParentDirectory());
    removeMadeFolders (registry().getValue (madeFoldersValue()), { installed.appDir, installed.vst3Dir });

    // The machine's part goes on when the user's part could not run; the first such message is the result.
    auto failure = removeShortcuts (installed.desktop);
    removeRegistry();

    if (registry().keyExists (productKey()))
        return "Could not remove the installation's entries from " + registry().getFile().getFullPathName() + ".";

    removeEmptyRegistryStore();

    if (removeUserData)
    {
        const auto userDataFailure = asInvokingUser (
            [this] (UserProcess::Report& report)
            {
                const auto base = userConfigurationDir();
                removeBelowUserFolder (settingsDir(), base, true, {}, report);
                removeBelowUserFolder (standaloneSettingsFile(), base, false, {}, report);

                // The presets and the update reminders; then the maker's folder when nothing else is in it.
                if (removeBelowUserFolder (userDataDir(), base, true, {}, report))
                    removeEmptyFolders (userDataDir(), userDataDir().getParentDirectory());
            });

        if (failure.isEmpty())
            failure = userDataFailure;
    }

    removeEmptyStandInFolders();
    log.add ("uninstalled " + installed.version);

    if (progress)
        progress (1.0f, "done");

    return failure;
}
} // namespace qln::setup
