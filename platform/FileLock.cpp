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
} // namespace

FileLock::Result FileLock::openLocked (const juce::File& lockFile, int permissions)
{
    const auto path = lockFile.getFullPathName().toRawUTF8();

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const auto descriptor = ::open (path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, (mode_t) permissions);

        if (descriptor < 0)
            return { -1, errno == ENOENT ? Outcome::missing : Outcome::failed, errno };

        if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
        {
            const auto error = errno;
            ::close (descriptor);
            return { -1, error == EWOULDBLOCK ? Outcome::busy : Outcome::failed, error };
        }

        // The open refuses a link, so the name must lead to the very file we locked, not through one.
        struct stat opened
        {
        }, named {};

        if (::fstat (descriptor, &opened) == 0 && ::lstat (path, &named) == 0 && opened.st_dev == named.st_dev
            && opened.st_ino == named.st_ino)
            return { descriptor, Outcome::locked };

        ::close (descriptor);
    }

    return { -1, Outcome::failed, EAGAIN };
}
} // namespace qln
