// Engine::move, Engine::reset and Engine::uninstall: an installation moved, its settings reset, removed.

#include "setup/Engine.h"

#include "platform/FileTransfer.h"
#include "setup/SetupLock.h"

#include <optional>

namespace qln::setup
{
namespace
{
const char* const notInstalledMessage = "norvo Quillon is not installed.";
const char* const inUseMessage = "norvo Quillon is in use. Close your DAW and the standalone app, then try again.";
const char* const updateRemindersName = "updates.json";

/** Why the installation cannot be moved or removed now, or an empty text: it must be installed, no other
    setup may be at work and no program may use it. The setup lock goes into `lock`, so the caller holds
    it until the operation ends. */
juce::String refusal (const Engine& engine, const InstalledInfo& installed, std::optional<SetupLock>& lock)
{
    if (! installed.found)
        return notInstalledMessage;

    lock.emplace (engine.setupLockFile());

    if (lock->isBusy())
        return anotherSetupMessage;

    if (Engine::productInUse (installed.appDir, installed.vst3Dir))
        return inUseMessage;

    return {};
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

/** Deletes `item` (with everything inside it when `recursive`) below the user's configuration folder
    `base`, never through a symbolic link: a link at `item` or inside it is removed as a link, and
    nothing is deleted behind a link on the way to `item`. Returns whether `item` could be reached. */
bool deleteBelowUserFolder (const juce::File& item, const juce::File& base, bool recursive)
{
    if (! reachableWithoutLinks (item, base))
        return false;

    if (recursive)
        item.deleteRecursively (false); // removes a link to a folder as a link; never descends into one
    else
        item.deleteFile();

    return true;
}
} // namespace

juce::String Engine::move (const InstalledInfo& installed, const Options& chosen, const ProgressCallback& progress)
{
    std::optional<SetupLock> lock;

    if (const auto refused = refusal (*this, installed, lock); refused.isNotEmpty())
        return refused;

    auto appPaths = installed.appFiles;
    const auto recordName = manifestFile (installed.appDir).getFileName();

    if (! appPaths.contains (recordName))
        appPaths.add (recordName);

    const FolderPair pairs[] = { { installed.appDir, chosen.appDir, appPaths },
        { installed.vst3Dir, chosen.vst3Dir, installed.vst3Files } };
    const auto total = juce::jmax (1, appPaths.size() + installed.vst3Files.size());
    int handled = 0;

    // Everything is copied before anything old is deleted: a failed move leaves the old installation whole.
    for (const auto& pair : pairs)
    {
        if (! pair.moves())
            continue;

        if (isInsideFolder (pair.newFolder, pair.oldFolder) && pair.oldFolder == installed.appDir)
            return "The new program folder cannot be inside the current one.";

        if (pair.newFolder == juce::File() || ! pair.newFolder.createDirectory().wasOk())
            return "Cannot create the folder " + pair.newFolder.getFullPathName() + ".";

        for (const auto& path : pair.paths)
        {
            const auto source = pair.oldFolder.getChildFile (path);
            const auto destination = pair.newFolder.getChildFile (path);
            ++handled;

            if (progress)
                progress ((float) (handled * 0.9 / total), path);

            if (! source.existsAsFile() || isSameFolder (source, destination))
                continue; // a listed file that is missing stays listed; nothing to carry

            destination.getParentDirectory().createDirectory();

            // The copy keeps the source's modification time and permission bits, and replaces a file
            // already at the destination only once it is complete.
            if (! FileTransfer::copyFile (source, destination))
                return "Could not copy " + source.getFullPathName() + " to " + destination.getFullPathName()
                       + ". Nothing was removed.";
        }
    }

    for (const auto& pair : pairs)
    {
        if (! pair.moves())
            continue;

        const auto stopFolder = pair.oldFolder == installed.vst3Dir ? pluginBundleDir (pair.oldFolder) : pair.oldFolder;

        for (const auto& path : pair.paths)
        {
            const auto old = pair.oldFolder.getChildFile (path);

            if (isSameFolder (old, pair.newFolder.getChildFile (path)))
                continue; // the only copy

            old.deleteFile();
            removeEmptyFolders (old, stopFolder);
        }

        log.add ("moved " + pair.oldFolder.getFullPathName() + " -> " + pair.newFolder.getFullPathName());
    }

    // From the old program folder itself (the folder that held its record) up to the maker's folder.
    if (pairs[0].moves())
        removeEmptyFolders (manifestFile (installed.appDir), installed.appDir.getParentDirectory());

    // A folder that did not move keeps the name it was installed under.
    auto moved = installedOptions (installed);
    moved.appDir = pairs[0].moves() ? chosen.appDir : installed.appDir;
    moved.vst3Dir = pairs[1].moves() ? chosen.vst3Dir : installed.vst3Dir;

    if (! writeManifest (moved, installed.appFiles, installed.vst3Files))
        return "Could not write the manifest in " + moved.appDir.getFullPathName() + ".";

    juce::int64 totalBytes = 0;

    for (const auto& path : installed.appFiles)
        totalBytes += moved.appDir.getChildFile (path).getSize();

    for (const auto& path : installed.vst3Files)
        totalBytes += moved.vst3Dir.getChildFile (path).getSize();

    writeRegistry (moved, totalBytes);
    const auto shortcutsFailure = createShortcuts (moved);

    if (progress)
        progress (1.0f, "done");

    return shortcutsFailure;
}

juce::String Engine::reset (bool audioSettings, bool updateReminders)
{
    if (! audioSettings && ! updateReminders)
        return {};

    const auto failure = asInvokingUser (
        [this, audioSettings, updateReminders]
        {
            const auto base = userConfigurationDir();

            if (audioSettings)
                deleteBelowUserFolder (standaloneSettingsFile(), base, false);

            if (updateReminders)
                deleteBelowUserFolder (userDataDir().getChildFile (updateRemindersName), base, false);
        });

    if (failure.isNotEmpty())
        return failure;

    if (audioSettings)
        log.add ("removed the standalone audio settings");

    if (updateReminders)
        log.add ("removed the update reminders");

    return {};
}

juce::String Engine::uninstall (const InstalledInfo& installed, bool removeUserData, const ProgressCallback& progress)
{
    std::optional<SetupLock> lock;

    if (const auto refused = refusal (*this, installed, lock); refused.isNotEmpty())
        return refused;

    const auto total = juce::jmax (1, installed.vst3Files.size() + installed.appFiles.size());
    int handled = 0;

    const auto removeListed =
        [&] (const juce::StringArray& paths, const juce::File& folder, const juce::File& stopFolder)
    {
        for (const auto& path : paths)
        {
            ++handled;

            if (progress)
                progress ((float) handled / (float) total, path);

            const auto file = folder.getChildFile (path);
            file.deleteFile();
            removeEmptyFolders (file, stopFolder);
        }
    };

    removeStalePartialCopies (installed.appDir, installed.appFiles);
    removeStalePartialCopies (installed.appDir, { setupFile (installed.appDir).getFileName() });
    removeStalePartialCopies (installed.vst3Dir, installed.vst3Files);

    removeListed (installed.vst3Files, installed.vst3Dir, pluginBundleDir (installed.vst3Dir));
    removeListed (installed.appFiles, installed.appDir, installed.appDir);

    // The record, then the program folder itself and the maker's folder when they are left empty.
    const auto record = manifestFile (installed.appDir);
    record.deleteFile();
    removeEmptyFolders (record, installed.appDir.getParentDirectory());

    // The machine's part goes on when the user's part could not run; the first such message is the result.
    auto failure = removeShortcuts();
    removeRegistry();
    removeEmptyRegistryStore();

    if (removeUserData)
    {
        const auto userDataFailure = asInvokingUser (
            [this]
            {
                const auto base = userConfigurationDir();
                deleteBelowUserFolder (settingsDir(), base, true);
                deleteBelowUserFolder (standaloneSettingsFile(), base, false);

                // The presets and the update reminders; then the maker's folder when nothing else is in it.
                if (deleteBelowUserFolder (userDataDir(), base, true))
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
