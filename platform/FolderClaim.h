#pragma once

#include <juce_core/juce_core.h>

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

    Any thread; blocking file I/O. */
class FolderClaim
{
public:
    /** Takes the lock of `folder`, then makes the folder anew, empty, with owner-only rights. A lock that a
        cleaner holds for a moment is waited for (about a second at most); nothing when the lock stays held
        elsewhere or the folder cannot be made private (PrivateFolder). */
    static std::unique_ptr<FolderClaim> claim (const juce::File& folder);

    /** Removes from `parent` every folder that no claim holds, with its lock file, and every other entry
        that is neither a claimed folder nor a lock file in use (left by earlier layouts). */
    static void removeUnclaimed (const juce::File& parent);

    ~FolderClaim(); // lets the lock go; the folder stays

    const juce::File folder;

    FolderClaim (const FolderClaim&) = delete;
    FolderClaim& operator= (const FolderClaim&) = delete;

private:
    FolderClaim (const juce::File& claimed, int lockDescriptor);

    const int lock;
};
} // namespace qln
