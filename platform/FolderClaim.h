#pragma once

#include "platform/FolderHandle.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace qln
{
/** A folder that one living process owns inside a shared parent, so that several processes of one user
    (a plug-in in a host and the standalone program) can keep their own files side by side, and each can
    clear away what processes that have ended left behind.

    The claim is an exclusive lock (flock) on the hidden file ".<name>.lock" beside the folder, held as
    long as the claim lives; the kernel lets it go when the process ends, however it ends. A folder whose
    lock is free belongs to nobody and may be removed. The folder itself stays when the claim goes: a file
    in it may still be in use (a started installer) until the next cleaner finds it unclaimed.

    Everything happens inside the open parent (FolderHandle), which is never left: no link is followed,
    whatever another process puts at a name meanwhile. Any thread; blocking file I/O. */
class FolderClaim
{
public:
    /** Takes the lock of the entry `name` of `parent`; the claimant then makes its folder (for instance
        with PrivateFolder::recreate). Only the claimant uses its name (one unique to its process), so a
        lock of this user's held elsewhere is a cleaner that holds it for a moment, or one that just made
        the lock file anew: the claim waits and tries again for as long as `keepWaiting` answers true. A
        lock file of another user's (left while the folder was open to others) is removed, not waited
        on, and one of this user's own made in its place. Nothing when `keepWaiting` gave up, or when the
        lock cannot be taken at all (a name that is no single step or starts with a dot, a parent that
        cannot be written). */
    static std::unique_ptr<FolderClaim> claim (
        const FolderHandle& parent, const juce::String& name, const std::function<bool()>& keepWaiting);

    /** Removes from `parent` every folder that no claim holds, with its lock file, every other entry that
        is neither a claimed folder nor a lock file in use (left by earlier layouts), and every entry of
        another user's (what cannot be removed is passed over). Hidden entries of this user's other than
        lock files stay. With `keepGoing`, asked before each entry, a false answer stops the clean-up
        there. */
    static void removeUnclaimed (const FolderHandle& parent, const std::function<bool()>& keepGoing = nullptr);

    ~FolderClaim(); // lets the lock go; the folder stays

    const juce::String name;

    FolderClaim (const FolderClaim&) = delete;
    FolderClaim& operator= (const FolderClaim&) = delete;

private:
    FolderClaim (const juce::String& claimedName, int lockDescriptor);

    const int lock;
};
} // namespace qln
