#pragma once

#include "platform/FolderHandle.h"

#include <juce_core/juce_core.h>

namespace qln
{
/** A folder this process made in the temporary folder, held open from the moment it was made, so what
    is put in it and its removal go through its descriptor, never through a path name.

    The temporary folder is shared with every user. Removing a folder there by its path, recursively, lets
    a user who made that folder (or can change anything in it) swap a sub-folder for a link while the
    removal runs, and a process running as root then removes whatever the link leads to. So a folder is
    only ever removed by the object that made it: its entries through its open descriptor (never
    following a link, never leaving it), and its own name only while that name still leads to it.

    Movable, not copyable; closing does not remove it. One thread at a time; blocking file I/O. */
class TemporaryFolder
{
public:
    /** Makes a new folder in the temporary folder whose name starts with `prefix` (mkdtemp: a name that
        never existed before, owner-only rights) and opens it. Not open when it could not be made, or
        when what the name leads to by the time it is opened is not this user's private folder. */
    explicit TemporaryFolder (const juce::String& prefix);

    bool isOpen() const noexcept { return folder.isOpen(); }

    /** The open folder, for making files in it. */
    const FolderHandle& handle() const noexcept { return folder; }

    /** The path it was made at: for starting a program in it and for messages, never for changing it. */
    const juce::File& getFile() const noexcept { return path; }

    /** Removes everything in the folder through its descriptor, then the folder's name in the temporary
        folder when that name still leads to this folder. True when both are gone. Only what this object
        made can be removed: there is no way to name another folder. */
    bool remove();

private:
    FolderHandle parent, folder;
    juce::String name;
    juce::File path;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};
} // namespace qln
