#include "platform/FolderClaim.h"

#include "platform/FileLock.h"
#include "platform/PrivateFolder.h"

#include <unistd.h>

namespace qln
{
namespace
{
constexpr const char* lockSuffix = ".lock";
constexpr int lockPermissions = 0600;
constexpr int claimAttempts = 200;
constexpr int claimRetryMs = 5;

juce::File lockFileOf (const juce::File& folder)
{
    return folder.getSiblingFile ("." + folder.getFileName() + lockSuffix);
}

/** The folder a lock file stands for, or nothing when `file` is no lock file. */
juce::File folderOfLock (const juce::File& file)
{
    const auto name = file.getFileName();

    if (! name.startsWithChar ('.') || ! name.endsWith (lockSuffix)
        || name.length() <= 1 + (int) std::strlen (lockSuffix))
        return {};

    return file.getSiblingFile (name.substring (1, name.length() - (int) std::strlen (lockSuffix)));
}

/** Removes `folder` (a link is removed, never followed) and its lock file, when no living claim holds it. */
void removeWhenUnclaimed (const juce::File& folder)
{
    const auto lockFile = lockFileOf (folder);

    // Held elsewhere, or not to be taken: either way the folder is not ours to remove.
    const auto descriptor = FileLock::openLocked (lockFile, lockPermissions).descriptor;

    if (descriptor < 0)
        return;

    if (folder.isSymbolicLink() || ! folder.isDirectory())
        folder.deleteFile();
    else
        folder.deleteRecursively (false);

    // Unlinked while locked, so that a claimant who opened the old file sees the change and locks anew.
    lockFile.deleteFile();
    ::close (descriptor);
}
} // namespace

FolderClaim::FolderClaim (const juce::File& claimed, int lockDescriptor)
    : folder (claimed)
    , lock (lockDescriptor)
{
}

FolderClaim::~FolderClaim() { ::close (lock); }

std::unique_ptr<FolderClaim> FolderClaim::claim (const juce::File& folder)
{
    if (folder == juce::File())
        return nullptr;

    // A cleaner in another process holds the lock of a name for a moment when it finds the lock file
    // before the folder exists (made, not yet locked, by the claimant) and checks whether anyone holds
    // it. Only the claimant uses its name, so a busy lock is such a cleaner, and it is waited out.
    const auto lockFile = lockFileOf (folder);
    auto taken = FileLock::openLocked (lockFile, lockPermissions);

    for (int attempt = 1; attempt < claimAttempts && taken.outcome == FileLock::Outcome::busy; ++attempt)
    {
        juce::Thread::sleep (claimRetryMs);
        taken = FileLock::openLocked (lockFile, lockPermissions);
    }

    const auto descriptor = taken.descriptor;

    if (descriptor < 0)
        return nullptr;

    if (! PrivateFolder::recreate (folder))
    {
        ::close (descriptor);
        return nullptr;
    }

    return std::unique_ptr<FolderClaim> (new FolderClaim (folder, descriptor));
}

void FolderClaim::removeUnclaimed (const juce::File& parent)
{
    for (const auto& entry :
        parent.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        removeWhenUnclaimed (entry);

    // Lock files whose folder is already gone (a cleaner that ended half-way).
    for (const auto& entry : parent.findChildFiles (juce::File::findFiles, false, ".*" + juce::String (lockSuffix)))
        if (const auto folder = folderOfLock (entry); folder != juce::File() && ! folder.exists())
            removeWhenUnclaimed (folder);
}
} // namespace qln
