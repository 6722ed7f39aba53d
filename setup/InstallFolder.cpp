#include "setup/InstallFolder.h"

#include "platform/FileUsage.h"
#include "platform/PendingFile.h"

#include <cerrno>

namespace qln::setup
{
InstallFolder::InstallFolder (const juce::File& folderPath, FolderHandle opened)
    : folder (folderPath)
    , handle (std::move (opened))
{
}

InstallFolder InstallFolder::open (const juce::File& folder) { return { folder, FolderHandle::open (folder) }; }

InstallFolder InstallFolder::create (const juce::File& folder, juce::Array<juce::File>* made)
{
    return { folder, FolderHandle::create (folder, made) };
}

FolderEntry InstallFolder::entry (const RelativePath& file) const
{
    if (file.isEmpty())
        return {};

    return parentOf (file).entry (file.name());
}

bool InstallFolder::removeFile (const RelativePath& file) const
{
    const auto removed = ! file.isEmpty() && parentOf (file).removeFile (file.name());

    if (removed && removalProbe)
        removalProbe();

    return removed;
}

void InstallFolder::removeEmptyFolders (const RelativePath& file, const RelativePath& stopFolder) const
{
    if (stopFolder.size() >= file.size() || file.prefix (stopFolder.size()) != stopFolder)
        return; // the stop folder is not on the way to the file

    // Each folder is removed by name in the folder above it, reached from this folder's descriptor; the
    // removal fails on a folder that still holds anything (or is a link), which ends the walk.
    for (auto depth = file.size() - 1; depth >= stopFolder.size(); --depth)
    {
        if (depth == 0)
        {
            // This folder itself, by its name in its parent: nothing is followed at its last step.
            FolderHandle::open (folder.getParentDirectory()).removeFolder (folder.getFileName());
            return;
        }

        const auto folderPath = file.prefix (depth);

        if (! handle.openFolder (folderPath.parent()).removeFolder (folderPath.name()) && errno != ENOENT)
            return;
    }
}

void InstallFolder::removeTemporaries (const RelativePath& subtree, bool alsoEmptyFolders) const
{
    constexpr int deepest = 16; // far deeper than an installation goes; a bound for a tree made to loop

    if (subtree.size() > deepest)
        return;

    const auto level = handle.openFolder (subtree);

    for (const auto& name : level.entryNames())
    {
        const auto entry = level.entry (name);

        if (entry.isFolder())
        {
            removeTemporaries (subtree.child (name), alsoEmptyFolders);

            if (alsoEmptyFolders)
                level.removeFolder (name); // fails, and so keeps it, when anything is left in it
        }
        else if (PendingFile::isTemporaryName (name) && entry.kind != FolderEntry::Kind::missing)
            level.removeFile (name);
    }
}

bool InstallFolder::isHeld (const RelativePath& file) const
{
    const auto parent = parentOf (file);
    return parent.isOpen() && FileUsage::isHeld (parent, file.name());
}
} // namespace qln::setup
