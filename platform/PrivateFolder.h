#pragma once

#include "platform/FolderHandle.h"

#include <juce_core/juce_core.h>

namespace qln
{
/** A folder that only this process's user can change, held open by a descriptor: made with owner-only
    rights (0700), and trusted only when it is a real folder (no symbolic link), owned by this user and
    closed to everyone else, and when no folder on the way to it can be changed by another user either.
    A downloaded program is kept in such a folder and reached only through its descriptor, so no other
    user can swap it, or the folder, before it is started. Any thread; blocking file I/O. */
class PrivateFolder
{
public:
    /** What open found. */
    struct Opened
    {
        FolderHandle folder;   // open when the folder is private and the way to it safe
        juce::File changeable; // the first folder on the way that another user can change; empty when none
    };

    /** Opens `folder` (an absolute path) for files of this user alone, making what is missing on the way
        with owner-only rights. The path is walked from the root one name at a time, never through a link
        it cannot trust: every folder on the way must be owned by this user or root and closed to writing
        by every other account (FolderWriters: by its mode, its ACL and the accounts its groups reach), or
        sticky with the next step owned by this user or root (as the temporary folder is). A folder on the
        way needs only to be searchable by the user, not readable; one that cannot be judged ends the walk.
        A link on the way is followed only where it lies in such a folder, and its target is walked by the
        same rule. At the last step a link (or anything else that is no folder) is removed, never
        followed, and the folder made in its place; a folder of this user with rights for others is
        narrowed to owner-only, without touching what is in it, so several processes of the user can
        share it.

        `changeable` names the first folder on the way that another user can change, the last one (owned
        by another user) included; the folder is then not open and nothing was made below it. Neither is
        open nor named when the walk fails otherwise (a file on the way, a file system without modes, a
        folder of root's that this user cannot make private). */
    static Opened open (const juce::File& folder);

    /** Removes the entry `name` of `parent` with everything in it (never following a link, never leaving
        `parent`), makes it again with owner-only rights and opens it. Not open when it could not be made
        or when what was opened is not private (isPrivate). */
    static FolderHandle recreate (const FolderHandle& parent, const juce::String& name);

    /** True when the open `folder` is owned by the effective user, with no rights for group or others. */
    static bool isPrivate (const FolderHandle& folder);
};
} // namespace qln
