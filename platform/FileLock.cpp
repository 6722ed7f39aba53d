#include "platform/FileLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr int attempts = 100; // each retry follows another process that removed the file in between

/** The lock file `path`, relative to `folder` (or to the working folder: AT_FDCWD). */
FileLock::Result openLockedAt (int folder, const char* path, int permissions)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const auto descriptor =
            ::openat (folder, path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, (mode_t) permissions);

        if (descriptor < 0)
            return { -1, errno == ENOENT ? FileLock::Outcome::missing : FileLock::Outcome::failed, errno };

        if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
        {
            const auto error = errno;
            ::close (descriptor);
            return { -1, error == EWOULDBLOCK ? FileLock::Outcome::busy : FileLock::Outcome::failed, error };
        }

        // The open refuses a link, so the name must lead to the very file we locked, not through one.
        struct stat opened
        {
        }, named {};

        if (::fstat (descriptor, &opened) == 0 && ::fstatat (folder, path, &named, AT_SYMLINK_NOFOLLOW) == 0
            && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            return { descriptor, FileLock::Outcome::locked };

        ::close (descriptor);
    }

    return { -1, FileLock::Outcome::failed, EAGAIN };
}
} // namespace

FileLock::Result FileLock::openLocked (const juce::File& lockFile, int permissions)
{
    return openLockedAt (AT_FDCWD, lockFile.getFullPathName().toRawUTF8(), permissions);
}

FileLock::Result FileLock::openLocked (const FolderHandle& folder, const juce::String& name, int permissions)
{
    if (! folder.isOpen() || ! RelativePath::isName (name))
        return { -1, Outcome::failed, EINVAL };

    return openLockedAt (folder.descriptor(), name.toRawUTF8(), permissions);
}
} // namespace qln
