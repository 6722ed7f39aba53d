#pragma once

#include <juce_core/juce_core.h>

namespace qln
{
/** A folder that only this process's user can enter: created with owner-only rights (0700), and trusted
    only when it is a real folder (no symbolic link), owned by this user and closed to everyone else. A
    downloaded program is kept in such a folder, so no other user can swap it before it is started. Any
    thread; blocking file I/O. */
class PrivateFolder
{
public:
    /** Deletes `folder` with everything in it (a symbolic link is removed, never followed), creates its
        parents as needed and the folder itself with owner-only rights. Returns isPrivate afterwards: false
        when the folder could not be made, or when something else took its place in between. */
    static bool recreate (const juce::File& folder);

    /** Makes `folder` private without touching what is in it, for a folder that several processes of the
        user share: created with its parents and owner-only rights when missing; a symbolic link (or
        anything else that is no folder) at its name removed, never followed, and the folder made in its
        place; a folder of this user with rights for others narrowed to owner-only. A folder of another
        user is left as it is. Returns isPrivate afterwards: false for another user's folder, and for one
        whose rights cannot be narrowed (a file system without modes). */
    static bool makePrivate (const juce::File& folder);

    /** True when `folder` is a folder (not a link to one) owned by the effective user, with no rights for
        group or others. */
    static bool isPrivate (const juce::File& folder);
};
} // namespace qln
