#include "setup/SetupLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln::setup
{
namespace
{
constexpr mode_t lockPermissions = 0644;
constexpr int attempts = 8; // each retry follows a holder that removed the file in between
} // namespace

SetupLock::SetupLock (const juce::File& lockFile)
    : file (lockFile)
{
    const auto path = file.getFullPathName().toRawUTF8();

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        // Made again when a setup that just ended removed it as empty.
        if (! file.getParentDirectory().createDirectory().wasOk())
            return;

        const auto candidate = ::open (path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, lockPermissions);

        if (candidate < 0)
        {
            if (errno == ENOENT)
                continue;

            return;
        }

        if (::flock (candidate, LOCK_EX | LOCK_NB) != 0)
        {
            busy = errno == EWOULDBLOCK;
            ::close (candidate);
            return;
        }

        // The holder before us may have removed the file after we opened it: then our lock is on a file
        // nobody else can find, and we start again on the current one.
        struct stat opened
        {
        }, current {};

        if (::fstat (candidate, &opened) == 0 && ::stat (path, &current) == 0 && opened.st_dev == current.st_dev
            && opened.st_ino == current.st_ino)
        {
            handle = candidate;
            return;
        }

        ::close (candidate);
    }
}

SetupLock::~SetupLock()
{
    if (handle < 0)
        return;

    // Removed while still locked, so no setup can lock the old file and believe it holds the lock.
    ::unlink (file.getFullPathName().toRawUTF8());
    ::close (handle);

    // The state folder goes when nothing else is kept in it (after an uninstall, or when it was made
    // for this lock alone); a folder that still holds anything stays.
    ::rmdir (file.getParentDirectory().getFullPathName().toRawUTF8());
}
} // namespace qln::setup
