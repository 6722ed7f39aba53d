#include "platform/PrivateFolder.h"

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

bool PrivateFolder::isPrivate (const juce::File& folder)
{
    struct stat info
    {
    };

    return folder != juce::File() && ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & groupAndOthers) == 0;
}
} // namespace qln
