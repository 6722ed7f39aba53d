#pragma once

#include "platform/FolderHandle.h"
#include "platform/RelativePath.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace qln::setup
{
/** One of an installation's two folders (the program folder or the VST3 folder), opened once, with
    every file below it reached by its name steps from there and never through a link (FolderHandle).

    The setup runs as root: a link planted anywhere below the folder, or a record path that names one,
    must not lead a copy, a rename or a deletion elsewhere. A path that crosses a link is treated as
    missing: nothing is read through it, written through it or deleted behind it. The folder's own path
    serves for messages only. Not copyable; one thread. */
class InstallFolder
{
public:
    /** The existing folder `folder`; not open when it cannot be opened. */
    static InstallFolder open (const juce::File& folder);

    /** `folder`, made (0755) with the missing folders above it when needed; with `made`, the folders
        this call made are added to it, outermost first. */
    static InstallFolder create (const juce::File& folder, juce::Array<juce::File>* made = nullptr);

    bool isOpen() const noexcept { return handle.isOpen(); }
    int error() const noexcept { return handle.error(); }
    const juce::File& path() const noexcept { return folder; }
    const FolderHandle& root() const noexcept { return handle; }

    /** The full path of `file` below the folder, for messages. */
    juce::String pathOf (const RelativePath& file) const { return file.below (folder); }

    /** The folder that holds `file` (not open when a step is missing or is no real folder). */
    FolderHandle parentOf (const RelativePath& file) const { return handle.openFolder (file.parent()); }

    /** What `file` is (missing when a step on the way is missing or a link). */
    FolderEntry entry (const RelativePath& file) const;

    /** Deletes `file` (a link there as a link); false when it is not there to delete. */
    bool removeFile (const RelativePath& file) const;

    /** Removes the empty folders above the deleted `file`, up to and including `stopFolder` (a folder on
        the way to it: empty for this folder itself, which is then removed by name in its parent). Stops
        at the first folder that still holds anything; passes over folders that are missing. */
    void removeEmptyFolders (const RelativePath& file, const RelativePath& stopFolder) const;

    /** Deletes what runs that stopped half-way left in `subtree` (a folder below this one, or this
        folder itself) and every folder below it: the files of PendingFile's temporary pattern, and
        nothing else, so a user's file with a name that merely looks temporary stays. With
        `alsoEmptyFolders`, the folders below `subtree` that are then empty go too (at a place a stopped
        run wrote to and nothing lists). Links are not followed. */
    void removeTemporaries (const RelativePath& subtree, bool alsoEmptyFolders = false) const;

    /** For tests: called after each file removeFile deletes, where a test can end the process the way a
        kill would. Empty in the program. */
    static inline std::function<void()> removalProbe;

    /** True when a process holds `file` (FileUsage::isHeld). */
    bool isHeld (const RelativePath& file) const;

    InstallFolder (InstallFolder&&) = default;
    InstallFolder& operator= (InstallFolder&&) = default;

private:
    InstallFolder (const juce::File& folderPath, FolderHandle opened);

    juce::File folder;
    FolderHandle handle;
};
} // namespace qln::setup
