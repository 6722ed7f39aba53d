#include "platform/FolderClaim.h"

#include "platform/FileLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr const char* lockSuffix = ".lock";
constexpr int lockPermissions = 0600;
constexpr int claimRetryMs = 5;
constexpr int foreignRemovals = 100; // each follows another user who put the lock file there again

/** True when the entry `name` of `parent` is there and belongs to another user: left while the folder
    was open to others, it is no file of this user's processes, whatever its rights or locks. */
bool isForeign (const FolderHandle& parent, const juce::String& name)
{
    struct stat info
    {
    };

    return parent.isOpen() && ::fstatat (parent.descriptor(), name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0
           && info.st_uid != ::geteuid();
}

bool isOwnFile (int descriptor)
{
    struct stat info
    {
    };

    return ::fstat (descriptor, &info) == 0 && info.st_uid == ::geteuid();
}

juce::String lockNameOf (const juce::String& name) { return "." + name + lockSuffix; }

/** The name a lock file stands for, or nothing when `lockName` is no lock file's name. */
juce::String nameOfLock (const juce::String& lockName)
{
    const auto suffixLength = (int) std::strlen (lockSuffix);

    if (! lockName.startsWithChar ('.') || ! lockName.endsWith (lockSuffix) || lockName.length() <= 1 + suffixLength)
        return {};

    return lockName.substring (1, lockName.length() - suffixLength);
}

/** Removes the entry `name` of `parent` and its lock file, when no living claim holds it. */
void removeWhenUnclaimed (const FolderHandle& parent, const juce::String& name, const std::function<bool()>& keepGoing)
{
    const auto lockName = lockNameOf (name);

    // Another user's lock file claims nothing (no claim of this user's ever keeps one).
    if (isForeign (parent, lockName))
        parent.removeTree (lockName);

    // Held elsewhere, or not to be taken: either way the entry is not ours to remove.
    const auto descriptor = FileLock::openLocked (parent, lockName, lockPermissions).descriptor;

    if (descriptor < 0)
        return;

    parent.removeTree (name, keepGoing);

    // Unlinked while locked, so that a claimant who opened the old file sees the change and locks anew.
    parent.removeFile (lockName);
    ::close (descriptor);
}
} // namespace

FolderClaim::FolderClaim (const juce::String& claimedName, int lockDescriptor)
    : name (claimedName)
    , lock (lockDescriptor)
{
}

FolderClaim::~FolderClaim() { ::close (lock); }

std::unique_ptr<FolderClaim> FolderClaim::claim (
    const FolderHandle& parent, const juce::String& name, const std::function<bool()>& keepWaiting)
{
    if (! RelativePath::isName (name) || name.startsWithChar ('.'))
        return nullptr;

    const auto lockName = lockNameOf (name);

    for (int foreign = 0;;)
    {
        // Another user's lock file at the name (left while the folder was open to others) is never waited
        // on, whether it is held or read-only: it goes, and a lock file of this user's own takes its place.
        if (isForeign (parent, lockName))
        {
            if (++foreign > foreignRemovals || ! parent.removeTree (lockName))
                return nullptr;

            continue;
        }

        const auto taken = FileLock::openLocked (parent, lockName, lockPermissions);

        if (taken.outcome == FileLock::Outcome::locked)
        {
            if (isOwnFile (taken.descriptor))
                return std::unique_ptr<FolderClaim> (new FolderClaim (name, taken.descriptor));

            // Put there by another user between the look and the lock; it goes in the next round.
            ::close (taken.descriptor);
            continue;
        }

        if (isForeign (parent, lockName))
            continue;

        // Busy: a cleaner's moment. Failed with EAGAIN: cleaners kept replacing the lock file while it
        // was being taken. Both pass; anything else does not.
        const auto passes = taken.outcome == FileLock::Outcome::busy
                            || (taken.outcome == FileLock::Outcome::failed && taken.error == EAGAIN);

        if (! passes || keepWaiting == nullptr || ! keepWaiting())
            return nullptr;

        juce::Thread::sleep (claimRetryMs);
    }
}

void FolderClaim::removeUnclaimed (const FolderHandle& parent, const std::function<bool()>& keepGoing)
{
    for (const auto& entry : parent.entryNames())
    {
        if (keepGoing != nullptr && ! keepGoing())
            return;

        // What another user left while the folder was open to others holds and guards nothing of this
        // user's, whatever its rights or locks: it goes like an entry no claim holds. What cannot be
        // removed is passed over.
        const auto foreign = isForeign (parent, entry);

        if (const auto name = nameOfLock (entry); name.isNotEmpty())
        {
            // Another user's lock file, or one whose folder is already gone (a cleaner that ended half-way).
            if (foreign)
                parent.removeTree (entry);
            else if (parent.entry (name).kind == FolderEntry::Kind::missing)
                removeWhenUnclaimed (parent, name, keepGoing);
        }
        else if (foreign || ! entry.startsWithChar ('.'))
        {
            removeWhenUnclaimed (parent, entry, keepGoing);
        }
    }
}
} // namespace qln
