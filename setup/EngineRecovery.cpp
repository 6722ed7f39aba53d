// The recovery of interrupted runs: what an install or a move notes before it changes anything, and what
// the next operation does with that note.
//
// An install or a move writes its pending note into the registry store (pendingPlacesKey) before its
// first change: the places it writes to ("FromAppDir", "ToAppDir", "FromVst3Dir", "ToVst3Dir"), every
// folder it may make ("Made", noted before the first is made), and each change its file transaction is
// about to make ("Step<n>Place", "Step<n>Path", "Step<n>Old" and their count "Steps"). Its commit point
// (commitRegistry) writes the installation's keys, marks the note "Committed", remembers the folders made
// for the installation's two folders ("MadeFolders", for uninstall) and hands those made for the places a
// move leaves to the note's "Made", all in one change of the store. The note goes when the run ends,
// whichever way (PendingPlacesNote): a run that fails rolls back by itself, so only a run stopped
// outright (a kill, a power cut) leaves the note behind.
//
// Under the setup lock, before it works, the next operation reads the note once
// (cleanUpAfterInterruptedRuns). A run stopped before its commit point is undone (undoStoppedSteps): every
// old file back under its name, every file placed where there was none gone. One stopped after it is
// finished as it would have finished itself: the old copies of a move go from its old place with the
// folders on their way once empty. Then the setup's temporary files go, and the noted folders that are
// empty. A folder the setup made is removed once it is empty; one it did not make is never removed for
// being empty.
//
// A note is no proof that the setup wrote it: only the installation's own places, each one the setup may
// work in (mayActOn), are acted on, a step count is bounded by what a run of this setup notes, and
// everything else is logged as ignored.

#include "setup/Engine.h"

#include "platform/PendingFile.h"
#include "setup/FileTransaction.h"
#include "setup/FolderPath.h"
#include "setup/InstallFolder.h"

#include <algorithm>
#include <functional>

namespace qln::setup
{
namespace
{
/** A list of folder paths as a registry value keeps it (one a line), with `folders` added, each once. */
juce::String folderLinesWith (const juce::String& lines, const juce::Array<juce::File>& folders)
{
    auto known = juce::StringArray::fromLines (lines);

    for (const auto& folder : folders)
        known.addIfNotAlreadyThere (folder.getFullPathName());

    known.removeEmptyStrings();
    return known.joinIntoString ("\n");
}

/** True when `folder` is one of `places`, lies inside one, or holds one: a folder made for an
    installation's folder (above it) or for its files (below it). Compared as spelt. */
bool isRelatedFolder (const juce::File& folder, const juce::Array<juce::File>& places)
{
    for (const auto& place : places)
        if (place != juce::File() && (folder == place || folder.isAChildOf (place) || place.isAChildOf (folder)))
            return true;

    return false;
}

/** Removes the folders of such a list that are empty and that `mayRemove` allows, innermost first (a
    folder's path sorts after the folder that holds it), each by its name in the folder above it. */
void removeEmptyListedFolders (const juce::String& lines, const std::function<bool (const juce::File&)>& mayRemove)
{
    auto known = juce::StringArray::fromLines (lines);
    known.removeEmptyStrings();
    known.sort (false);

    for (int i = known.size(); --i >= 0;)
        if (known[i].startsWithChar ('/') && mayRemove (juce::File (known[i])))
            FolderHandle::open (juce::File (known[i]).getParentDirectory())
                .removeFolder (juce::File (known[i]).getFileName());
}
} // namespace

juce::String Engine::pendingPlacesKey() const { return productKey() + "Pending\\"; }

juce::String Engine::madeFoldersValue() const { return productKey() + "MadeFolders"; }

bool Engine::notePendingPlaces (const InstalledInfo& installed, const Options& target)
{
    std::vector<RegistryStore::NamedValue> values;
    const auto note = [&] (const char* name, const juce::File& from, const juce::File& to)
    {
        if (installed.found && isSameFolder (from, to))
            return;

        values.push_back ({ pendingPlacesKey() + "From" + name, RegistryStore::ValueType::string,
            installed.found ? from.getFullPathName() : juce::String() });
        values.push_back ({ pendingPlacesKey() + "To" + name, RegistryStore::ValueType::string, to.getFullPathName() });
    };

    note ("AppDir", installed.appDir, target.appDir);
    note ("Vst3Dir", installed.vst3Dir, target.vst3Dir);
    return values.empty() || registryStore.setValues (values);
}

bool Engine::notePendingMadeFolders (const juce::Array<juce::File>& folders)
{
    if (folders.isEmpty())
        return true;

    const auto made = pendingPlacesKey() + "Made";
    return registryStore.setValue (made, folderLinesWith (registryStore.getValue (made), folders));
}

bool Engine::notePendingSteps (FileTransaction& transaction)
{
    const auto key = pendingPlacesKey();
    const auto steps = transaction.plan();
    std::vector<RegistryStore::NamedValue> values;
    using Type = RegistryStore::ValueType;

    for (size_t i = 0; i < steps.size(); ++i)
    {
        const auto step = key + "Step" + juce::String ((int) i);
        values.push_back ({ step + "Place", Type::string, steps[i].place.getFullPathName() });
        values.push_back ({ step + "Path", Type::string, steps[i].path });
        values.push_back ({ step + "Old", Type::string, steps[i].secondName });
    }

    values.push_back ({ key + "Steps", Type::number, juce::String ((int) steps.size()) });

    // Also the folders made below the places for the files (a manual's folder, the bundle's), so that
    // they go too when the run is undone.
    values.push_back ({ key + "Made", Type::string,
        folderLinesWith (registryStore.getValue (key + "Made"), transaction.foldersMade()) });
    return registryStore.setValues (values);
}

bool Engine::commitRegistry (const Options& options, juce::int64 totalBytes, const juce::Array<juce::File>& made,
    const juce::Array<juce::File>& leftPlaces)
{
    using Type = RegistryStore::ValueType;
    const auto key = pendingPlacesKey();
    auto values = registryValues (options, totalBytes);
    values.push_back ({ key + "Committed", Type::number, "1" });

    // The folders made for the installation's two folders go into the same change: a run stopped right
    // after its commit point still has them noted for uninstall. Those made for the places a move leaves
    // go to the note, where the move, or the run that finishes it, removes them once it has emptied them;
    // the places an install into other folders leaves still hold that installation.
    const juce::Array<juce::File> places { options.appDir, options.vst3Dir };
    juce::StringArray kept;
    juce::Array<juce::File> left;

    for (const auto& line : juce::StringArray::fromLines (registryStore.getValue (madeFoldersValue())))
    {
        if (! line.startsWithChar ('/'))
            continue;

        if (isRelatedFolder (juce::File (line), places))
            kept.add (line);
        else if (isRelatedFolder (juce::File (line), leftPlaces))
            left.add (juce::File (line));
    }

    values.push_back ({ madeFoldersValue(), Type::string, folderLinesWith (kept.joinIntoString ("\n"), made) });

    if (! left.isEmpty())
        values.push_back (
            { key + "Made", Type::string, folderLinesWith (registryStore.getValue (key + "Made"), left) });

    return registryStore.setValues (values);
}

InstalledInfo Engine::cleanUpAfterInterruptedRuns (const InstalledInfo& installed, const Options* target)
{
    // The note is read once: every place, step and folder below comes from this one reading.
    const auto note = registryStore.getValues (pendingPlacesKey());
    const auto stopped = ! note.isEmpty();
    const auto committed = stopped && note.get ("Committed") == "1";

    // The places the clean-up may work in: the installation's two folders, this run's, and those the
    // note listed when it was written, each only where the setup may work. A note is no proof that the
    // setup wrote it: a place it names that is none of these is ignored.
    juce::Array<juce::File> places;
    const auto addPlace = [&] (const juce::File& place)
    {
        if (place != juce::File() && mayActOn (place))
            places.addIfNotAlreadyThere (place);
    };
    const auto notedPlace = [&] (const char* name)
    {
        const auto text = note.get (name);

        if (text.isEmpty())
            return juce::File();

        if (text.startsWithChar ('/') && mayActOn (juce::File (text)))
            return juce::File (text);

        logIgnored (text);
        return juce::File();
    };

    if (installed.found)
    {
        addPlace (installed.appDir);
        addPlace (installed.vst3Dir);
    }

    if (target != nullptr)
    {
        addPlace (target->appDir);
        addPlace (target->vst3Dir);
    }

    const juce::File fromApp = notedPlace ("FromAppDir"), toApp = notedPlace ("ToAppDir"),
                     fromVst3 = notedPlace ("FromVst3Dir"), toVst3 = notedPlace ("ToVst3Dir");

    for (const auto& place : { fromApp, toApp, fromVst3, toVst3 })
        addPlace (place);

    // First, before the second names go with the other temporary files: a run stopped before its commit
    // point is undone, wherever it had put files.
    auto undone = false;

    // A run notes no more steps than it has files to place or to remove: the payload's entries, the
    // setup's copy and the record, and the files a record lists (at most what a record can hold: the
    // record on disk may already be the stopped run's, which no longer lists what it removed). A larger
    // count is no note the setup wrote.
    if (stopped && ! committed)
        undone = undoStoppedSteps (note, places, payloadPaths().size() + maxRecordedFiles() + 2);

    const auto now = undone ? readInstalled() : installed;

    const auto bundle = [] (const juce::File& vst3Folder)
    { return RelativePath().child (pluginBundleDir (vst3Folder).getFileName()); };
    const auto clean = [&] (const juce::File& appFolder, const juce::File& vst3Folder)
    {
        if (appFolder != juce::File() && mayActOn (appFolder))
            InstallFolder::open (appFolder).removeTemporaries ({});

        // Of the VST3 folder, which other plug-ins share, only the bundle is the setup's.
        if (vst3Folder != juce::File() && mayActOn (vst3Folder))
            InstallFolder::open (vst3Folder).removeTemporaries (bundle (vst3Folder));
    };

    if (now.found)
        clean (now.appDir, now.vst3Dir);

    if (target != nullptr)
        clean (target->appDir, target->vst3Dir);

    if (! stopped)
        return now;

    // An install or a move into other folders: whichever of its two places the installation is not in
    // holds what it wrote there. Stopped before its commit point, that is the new place, where the undo
    // took away every file it had placed; after it, the old place, where the old copies are left.
    const auto strayPlace = [&] (const juce::File& from, const juce::File& to, const juce::File& current)
    {
        if (to == juce::File())
            return juce::File();

        if (! now.found || ! isSameFolder (current, to))
            return to;

        return from != juce::File() && ! isSameFolder (from, to) ? from : juce::File();
    };

    auto appPaths = now.appFiles;
    appPaths.addArray ({ setupFile (now.appDir).getFileName(), manifestFile (now.appDir).getFileName() });

    // Only the installation's files and the setup's temporary files go, with the folders on a removed
    // file's way once empty; other folders go only when the note says the stopped run made them (below),
    // never because they are empty. At the old place of a committed move that is what the move would have
    // done: there the folders on every file's way go once empty, also where the move had already
    // removed the file before it was stopped.
    const auto removeStray = [&] (const juce::File& place, const juce::StringArray& paths, bool isVst3)
    {
        if (place == juce::File())
            return;

        const auto folder = InstallFolder::open (place);
        const auto stop = isVst3 ? bundle (place) : RelativePath();

        for (const auto& path : paths)
        {
            const auto file = RelativePath::fromText (path);

            if (! file)
                continue;

            const auto present = folder.entry (*file).isFile();

            if (present)
                folder.removeFile (*file);

            if (present || committed)
                folder.removeEmptyFolders (*file, stop);
        }

        folder.removeTemporaries (isVst3 ? stop : RelativePath());
    };

    // The installation's files are taken from the old place of a committed move, and from a new place
    // only when no undo did it (a run stopped before it put anything in place): a file that was there
    // before the stopped run and that the undo put back stays.
    const auto listed = committed || ! undone;
    removeStray (strayPlace (fromApp, toApp, now.appDir), listed ? appPaths : juce::StringArray(), false);
    removeStray (strayPlace (fromVst3, toVst3, now.vst3Dir), listed ? now.vst3Files : juce::StringArray(), true);

    // The folders it noted before it made them, and those a committed move left, innermost first, where
    // nothing is left in them.
    removeMadeFolders (note.get ("Made"), places);

    registryStore.deleteKey (pendingPlacesKey());
    return now;
}

bool Engine::undoStoppedSteps (
    const RegistryStore::KeyValues& note, const juce::Array<juce::File>& places, int maxSteps)
{
    const auto noted = note.get ("Steps").getLargeIntValue();
    const auto count = (int) juce::jlimit<juce::int64> (0, maxSteps, noted);

    if (noted > count)
        logIgnored ("a count of " + juce::String (noted) + " steps", "more than a run of this setup notes");

    for (int i = count; --i >= 0;)
    {
        const auto step = "Step" + juce::String (i);
        const auto placeText = note.get (step + "Place");
        const auto pathText = note.get (step + "Path");
        const auto path = RelativePath::fromText (pathText);
        const auto old = note.get (step + "Old");

        // One of the installation's own places, reached by the name this run knows it by.
        const auto place = std::find_if (places.begin(), places.end(),
            [&placeText] (const juce::File& own)
            { return placeText.startsWithChar ('/') && isSameFolder (own, juce::File (placeText)); });

        if (place == places.end() || ! path || (old.isNotEmpty() && ! PendingFile::isTemporaryName (old)))
        {
            if (placeText.isNotEmpty() || pathText.isNotEmpty())
                logIgnored ("the step " + pathText.quoted() + " in " + placeText.quoted());

            continue;
        }

        const auto parent = InstallFolder::open (*place).parentOf (*path);

        // The old file under its name again (over the new one); where no second name is left, the old
        // file was never touched. A file placed where there was none goes.
        if (old.isNotEmpty())
        {
            if (parent.entry (old).kind != FolderEntry::Kind::missing)
                parent.rename (old, path->name());
        }
        else if (parent.entry (path->name()).isFile())
        {
            parent.removeFile (path->name());
        }
    }

    return count > 0;
}

void Engine::removeMadeFolders (const juce::String& lines, const juce::Array<juce::File>& places)
{
    removeEmptyListedFolders (
        lines, [this, &places] (const juce::File& folder) { return isOwnFolder (folder, places); });
}

bool Engine::mayActOn (const juce::File& folder) const
{
    // A folder the setup may install into, in the plain spelling it stores: never the root folder, which
    // holds everything (and which a damaged note may name).
    if (! folder.getFullPathName().startsWithChar ('/') || installFolderFromText (folder.getFullPathName()) != folder)
        return false;

    return folderRefusal (folder, false, false).isEmpty();
}

bool Engine::isOwnFolder (const juce::File& folder, const juce::Array<juce::File>& places)
{
    if (mayActOn (folder) && isRelatedFolder (folder, places))
        return true;

    logIgnored (folder.getFullPathName());
    return false;
}

void Engine::logIgnored (const juce::String& what, const juce::String& why)
{
    log.add ("ignored " + what + ", named in " + registryStore.getFile().getFullPathName() + ": " + why);
}
} // namespace qln::setup
