/*
 * Writes a new file under a random name inside an already opened folder, then makes it whole on
 * disk and renames it over a target in that same folder, so the target is either the old file or
 * the complete new one. The constructor duplicates the folder descriptor and creates the temporary
 * file; write or copyFrom fill it; finish sets permissions and an optional modification time,
 * syncs and closes it; replace renames it. commit runs finish, then replace. Errors are kept in
 * failure as errno values, and a file never renamed is removed by discard or the destructor.
 */
#include "platform/PendingFile.h"

#include "platform/FileTimes.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr int randomLetters = 10;
constexpr int attempts = 32; // a name already taken (52^10 choices) is tried again with fresh letters
constexpr int temporaryPermissions = 0600;
constexpr int permissionBits = 0777; // no set-user-ID, set-group-ID or sticky bit is ever set here
constexpr size_t copyBlockBytes = 1 << 16;
const char* const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int letterCount = 52;

juce::String randomName()
{
    unsigned char bytes[randomLetters] {};

    // When getrandom does not fill all ten bytes, the framework's generator supplies every byte
    // instead.
    if (::getrandom (bytes, sizeof (bytes), 0) != (ssize_t) sizeof (bytes))
        for (auto& byte : bytes)
            byte = (unsigned char) juce::Random::getSystemRandom().nextInt (256);

    juce::String result (PendingFile::namePrefix);

    // Each byte picks a letter by byte % 52: byte 200 gives index 44, 'S'.
    for (auto byte : bytes)
        result << letters[byte % letterCount];

    return result;
}
} // namespace

// The folder descriptor is duplicated so it stays valid after the caller's handle closes; the
// destructor closes it.
PendingFile::PendingFile (const FolderHandle& folderHandle)
    : folder (folderHandle.isOpen() ? ::fcntl (folderHandle.descriptor(), F_DUPFD_CLOEXEC, 0) : -1)
{
    if (folder < 0)
    {
        // The handle's own error comes first, then errno from the failed duplicate, then EBADF for
        // a handle that was never open.
        failure = folderHandle.error() != 0 ? folderHandle.error() : (folderHandle.isOpen() ? errno : EBADF);
        return;
    }

    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        const auto candidate = randomName();
        // O_EXCL with O_NOFOLLOW refuses any existing entry, a link included, instead of writing
        // through it; the file stays 0600 until finish.
        handle = ::openat (folder, candidate.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
            (mode_t) temporaryPermissions);

        if (handle >= 0)
        {
            name = candidate;
            return;
        }

        // Only a taken name earns another try; any other error leaves its errno for failure below.
        if (errno != EEXIST)
            break;
    }

    failure = errno;
}

PendingFile::~PendingFile()
{
    discard();

    if (folder >= 0)
        ::close (folder);
}

void PendingFile::discard()
{
    if (handle >= 0)
        ::close (handle);

    handle = -1;

    // After a successful replace, name is already cleared, so nothing is removed.
    if (name.isNotEmpty())
        ::unlinkat (folder, name.toRawUTF8(), 0);

    name.clear();
}

bool PendingFile::write (const void* data, size_t bytes)
{
    if (handle < 0)
        return false;

    if (FolderHandle::writeAll (handle, data, bytes))
        return true;

    failure = errno;
    return false;
}

bool PendingFile::copyFrom (int source)
{
    std::vector<char> block (copyBlockBytes);

    for (;;)
    {
        const auto got = ::read (source, block.data(), block.size());

        if (got == 0)
            return true;

        if (got < 0)
        {
            // An interrupted read is simply retried.
            if (errno == EINTR)
                continue;

            failure = errno;
            return false;
        }

        if (! write (block.data(), (size_t) got))
            return false;
    }
}

bool PendingFile::finish (int permissions, std::optional<juce::int64> modificationMs)
{
    if (handle < 0)
    {
        failure = failure != 0 ? failure : EBADF;
        discard();
        return false;
    }

    auto done = ::fchmod (handle, (mode_t) (permissions & permissionBits)) == 0;

    if (done && modificationMs)
    {
        // UTIME_OMIT keeps the access time; only the modification time is set.
        const struct timespec times[2] = { { 0, UTIME_OMIT }, FileTimes::fromMs (*modificationMs) };
        done = ::futimens (handle, times) == 0;
    }

    // Written through before any rename, so after a crash the target is the old file or the whole new one.
    done = done && ::fsync (handle) == 0;

    if (! done)
        failure = errno;

    // The handle is closed on every path; a close error counts only when every earlier step
    // succeeded.
    const auto closed = ::close (handle) == 0;
    handle = -1;

    if (done && ! closed)
    {
        failure = errno;
        done = false;
    }

    if (! done)
        discard();

    return done;
}

bool PendingFile::replace (const juce::String& targetName)
{
    // Renaming needs a finished file (named, handle closed) and a target that is a plain name
    // within the folder.
    if (name.isEmpty() || handle >= 0 || ! RelativePath::isName (targetName))
    {
        failure = failure != 0 ? failure : EINVAL;
        discard();
        return false;
    }

    if (::renameat (folder, name.toRawUTF8(), folder, targetName.toRawUTF8()) != 0)
    {
        failure = errno;
        renameFailed = true;
        discard();
        return false;
    }

    name.clear(); // it is the target now
    return true;
}

bool PendingFile::commit (const juce::String& targetName, int permissions, std::optional<juce::int64> modificationMs)
{
    return finish (permissions, modificationMs) && replace (targetName);
}

juce::String PendingFile::freshName() { return randomName(); }

bool PendingFile::isTemporaryName (const juce::String& name)
{
    return name.startsWith (namePrefix) && name.length() == (int) std::strlen (namePrefix) + randomLetters
           && name.substring ((int) std::strlen (namePrefix)).containsOnly (letters);
}
} // namespace qln
