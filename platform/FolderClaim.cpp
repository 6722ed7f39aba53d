#include "platform/FolderClaim.h"

#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr const char* lockSuffix = ".lock";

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

/** Opens `lockFile` (made when missing) and takes its lock without waiting; -1 when another holds it.
    A cleaner may remove the file between our open and our lock: then the lock is on a file without a
    name, which guards nothing, and the lock is taken again on the file that now carries the name. */
int openLocked (const juce::File& lockFile)
{
    const auto path = lockFile.getFullPathName().toRawUTF8();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto descriptor = ::open (path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

        if (descriptor < 0)
            return -1;

        if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
        {
            ::close (descriptor);
            return -1;
        }

        struct stat opened
        {
        }, named {};

        if (::fstat (descriptor, &opened) == 0 && ::lstat (path, &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino)
            return descriptor;

        ::close (descriptor);
    }

    return -1;
}

/** Removes `folder` (a link is removed, never followed) and its lock file, when no living claim holds it. */
void removeWhenUnclaimed (const juce::File& folder)
{
    const auto lockFile = lockFileOf (folder);
    const auto descriptor = openLocked (lockFile);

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

    const auto descriptor = openLocked (lockFileOf (folder));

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
