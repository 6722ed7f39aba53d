#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr mode_t ownerOnly = S_IRWXU;
constexpr mode_t groupAndOthers = S_IRWXG | S_IRWXO;
} // namespace

bool PrivateFolder::recreate (const juce::File& folder)
{
    if (folder == juce::File())
        return false;

    folder.deleteRecursively (false);
    folder.getParentDirectory().createDirectory();
    ::mkdir (folder.getFullPathName().toRawUTF8(), ownerOnly);
    return isPrivate (folder);
}

bool PrivateFolder::makePrivate (const juce::File& folder)
{
    if (folder == juce::File())
        return false;

    const auto path = folder.getFullPathName().toRawUTF8();
    struct stat info
    {
    };

    if (::lstat (path, &info) == 0 && ! S_ISDIR (info.st_mode))
        ::unlink (path);

    // Another process may make it at the same moment; whoever made it, it is checked below.
    folder.getParentDirectory().createDirectory();
    ::mkdir (path, ownerOnly);

    // Narrowed through the folder itself, opened without following a link, so no other file is changed.
    const auto descriptor = ::open (path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (descriptor >= 0)
    {
        if (::fstat (descriptor, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & groupAndOthers) != 0)
            ::fchmod (descriptor, ownerOnly);

        ::close (descriptor);
    }

    return isPrivate (folder);
}

bool PrivateFolder::isPrivate (const juce::File& folder)
{
    struct stat info
    {
    };

    return folder != juce::File() && ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & groupAndOthers) == 0;
}
} // namespace qln
