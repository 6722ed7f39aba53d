#include "setup/FileTransaction.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace qln::setup
{
namespace
{
constexpr int attempts = 8; // a second name already taken is tried again with fresh letters

/** Gives the existing `name` in `folder` a second name of the temporary pattern: `planned`, or, when
    that is empty, a fresh one. With `keep`, `name` stays (a hard link; where the file system has none,
    the file is renamed and `name` is briefly gone until the new file takes its place); otherwise `name`
    goes. Empty (errno set) when it cannot. */
juce::String secondName (const FolderHandle& folder, const juce::String& name, bool keep, const juce::String& planned)
{
    // A planned name is the one a later run looks for: only that one will do.
    for (int attempt = 0; attempt < (planned.isEmpty() ? attempts : 1); ++attempt)
    {
        const auto other = planned.isEmpty() ? PendingFile::freshName() : planned;
        const auto* from = name.toRawUTF8();
        const auto* to = other.toRawUTF8();

        if (keep && ::linkat (folder.descriptor(), from, folder.descriptor(), to, 0) == 0)
            return other;

        if ((! keep || errno != EEXIST)
            && ::renameat2 (folder.descriptor(), from, folder.descriptor(), to, RENAME_NOREPLACE) == 0)
            return other;

        if (errno != EEXIST)
            return {};
    }

    return {};
}
} // namespace

FileTransaction::~FileTransaction()
{
    if (! finished)
        rollback();
}

void FileTransaction::addMadeFolders (const juce::Array<juce::File>& folders)
{
    madeFolders.addArray (folders);

    if (stopProbe && ! folders.isEmpty())
        stopProbe (-2, madeFolders.size());
}

void FileTransaction::stageFile (
    const InstallFolder& place, const RelativePath& path, FolderHandle parent, std::unique_ptr<PendingFile> file)
{
    staged.push_back ({ std::move (parent), std::move (file), place.path(), path.toText(), path.name(),
        place.pathOf (path), {}, {}, false });
}

void FileTransaction::stageRemoval (const InstallFolder& place, const RelativePath& path, FolderHandle parent)
{
    staged.push_back (
        { std::move (parent), nullptr, place.path(), path.toText(), path.name(), place.pathOf (path), {}, {}, false });
}

std::vector<FileTransaction::Step> FileTransaction::plan()
{
    std::vector<Step> steps;

    for (auto& item : staged)
    {
        const auto existing = item.folder.entry (item.name);
        const auto hasOld = existing.kind != FolderEntry::Kind::missing && ! existing.isFolder();

        // A removal of what is not there changes nothing; a new file where there was none is undone by
        // removing it.
        if (item.file == nullptr && ! hasOld)
            continue;

        item.plannedName = hasOld ? PendingFile::freshName() : juce::String();
        steps.push_back ({ item.place, item.path, item.plannedName });
    }

    return steps;
}

bool FileTransaction::apply (juce::String& failedPath, int& error)
{
    for (auto& item : staged)
    {
        const auto existing = item.folder.entry (item.name);

        if (item.file == nullptr)
        {
            // A file to go: renamed aside, so that a rollback can bring it back.
            if (existing.kind != FolderEntry::Kind::missing && ! existing.isFolder())
                item.oldName = secondName (item.folder, item.name, false, item.plannedName);

            item.applied = true;

            if (stopProbe)
                stopProbe ((int) (&item - staged.data()) + 1, (int) staged.size());

            continue;
        }

        // Only an empty folder in the way is removed; one that holds anything stops the run.
        if (existing.isFolder())
            item.folder.removeFolder (item.name);
        else if (existing.kind != FolderEntry::Kind::missing)
            item.oldName = secondName (item.folder, item.name, true, item.plannedName);

        const auto placed =
            (existing.kind == FolderEntry::Kind::missing || existing.isFolder() || item.oldName.isNotEmpty())
            && item.file->replace (item.name);

        if (! placed)
        {
            error = item.file->error() != 0 ? item.file->error() : errno;
            failedPath = item.shownPath;
            item.applied = item.oldName.isNotEmpty(); // its second name must go back
            rollback();
            return false;
        }

        item.applied = true;

        if (stopProbe)
            stopProbe ((int) (&item - staged.data()) + 1, (int) staged.size());
    }

    return true;
}

void FileTransaction::rollback()
{
    finished = true;

    for (auto item = staged.rbegin(); item != staged.rend(); ++item)
    {
        if (item->applied)
        {
            if (item->oldName.isNotEmpty()
                && item->folder.entry (item->name).isSameAs (item->folder.entry (item->oldName)))
                item->folder.removeFile (item->oldName); // never replaced: only its second name goes
            else if (item->oldName.isNotEmpty())
                item->folder.rename (item->oldName, item->name); // the old file in its place again
            else if (item->file != nullptr)
                item->folder.removeFile (item->name); // a new file where there was none
        }

        item->file.reset(); // a temporary file that was never placed goes with it
    }

    staged.clear();

    for (int i = madeFolders.size(); --i >= 0;)
        FolderHandle::open (madeFolders[i].getParentDirectory()).removeFolder (madeFolders[i].getFileName());

    madeFolders.clear();
}

void FileTransaction::commit()
{
    if (stopProbe)
        stopProbe (-1, (int) staged.size());

    finished = true;

    for (auto& item : staged)
        if (item.oldName.isNotEmpty())
            item.folder.removeFile (item.oldName);

    staged.clear();
    madeFolders.clear();
}
} // namespace qln::setup
