#include "platform/FolderClaim.h"

#include "platform/FileLock.h"

#include <cerrno>

#include <unistd.h>

namespace qln
{
namespace
{
constexpr const char* lockSuffix = ".lock";
constexpr int lockPermissions = 0600;
constexpr int claimRetryMs = 5;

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
void removeWhenUnclaimed (const FolderHandle& parent, const juce::String& name)
{
    const auto lockName = lockNameOf (name);

    // Held elsewhere, or not to be taken: either way the entry is not ours to remove.
    const auto descriptor = FileLock::openLocked (parent, lockName, lockPermissions).descriptor;

    if (descriptor < 0)
        return;

    parent.removeTree (name);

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

    for (;;)
    {
        const auto taken = FileLock::openLocked (parent, lockNameOf (name), lockPermissions);

        if (taken.outcome == FileLock::Outcome::locked)
            return std::unique_ptr<FolderClaim> (new FolderClaim (name, taken.descriptor));

        // Busy: a cleaner's moment. Failed with EAGAIN: cleaners kept replacing the lock file while it
        // was being taken. Both pass; anything else does not.
        const auto passes = taken.outcome == FileLock::Outcome::busy
                            || (taken.outcome == FileLock::Outcome::failed && taken.error == EAGAIN);

        if (! passes || keepWaiting == nullptr || ! keepWaiting())
            return nullptr;

        juce::Thread::sleep (claimRetryMs);
    }
}

void FolderClaim::removeUnclaimed (const FolderHandle& parent)
{
    for (const auto& entry : parent.entryNames())
    {
        if (const auto name = nameOfLock (entry); name.isNotEmpty())
        {
            // A lock file whose folder is already gone (a cleaner that ended half-way).
            if (parent.entry (name).kind == FolderEntry::Kind::missing)
                removeWhenUnclaimed (parent, name);
        }
        else if (! entry.startsWithChar ('.'))
        {
            removeWhenUnclaimed (parent, entry);
        }
    }
}
} // namespace qln
