#include "setup/SetupLock.h"

#include "platform/FileLock.h"
#include "platform/FolderHandle.h"
#include "setup/Engine.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace qln::setup
{
namespace
{
constexpr int lockPermissions = 0644;
constexpr int attempts = 8; // each retry follows a setup that removed the state folder in between
} // namespace

SetupLock::SetupLock (const juce::File& lockFile)
    : file (lockFile)
{
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        // Made again when a setup that just ended removed it as empty.
        if (const auto folder = FolderHandle::create (file.getParentDirectory()); ! folder.isOpen())
        {
            error = folder.error();
            return;
        }

        const auto lock = FileLock::openLocked (file, lockPermissions);

        if (lock.outcome == FileLock::Outcome::missing)
            continue;

        handle = lock.descriptor;
        busy = lock.outcome == FileLock::Outcome::busy;
        error = lock.outcome == FileLock::Outcome::failed ? lock.error : 0;
        return;
    }

    error = ENOENT;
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

juce::String SetupLock::refusal() const
{
    if (isHeld())
        return {};

    if (busy)
        return anotherSetupMessage;

    const auto start = "Could not lock " + file.getFullPathName() + " against a second setup: ";

    switch (error)
    {
        case ELOOP: return start + "a link stands in its place. Remove what is there, then try again.";
        case EACCES:
        case EPERM:
        case EROFS:
            return start + "there is no permission to write to " + file.getParentDirectory().getFullPathName()
                   + ", or it is read-only.";
        default: return start + juce::String (std::strerror (error != 0 ? error : EIO)) + ".";
    }
}
} // namespace qln::setup
