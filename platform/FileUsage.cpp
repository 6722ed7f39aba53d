#include "platform/FileUsage.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qln
{
namespace
{
/** One line of /proc/<pid>/maps: "address perms offset major:minor inode   path". */
bool lineMapsFile (const std::string& line, const struct stat& info, const std::string& path)
{
    unsigned int major = 0, minor = 0;
    std::uint64_t inode = 0;
    int pathStart = 0;

    if (std::sscanf (line.c_str(), "%*s %*s %*s %x:%x %" SCNu64 " %n", &major, &minor, &inode, &pathStart) < 3)
        return false;

    if (inode != 0 && inode == (std::uint64_t) info.st_ino && makedev (major, minor) == info.st_dev)
        return true;

    // Some file systems (overlays) show the mapping by the device of the file below them; the path,
    // as the mapping process sees it, still names the file.
    return pathStart > 0 && line.compare ((size_t) pathStart, std::string::npos, path) == 0;
}

bool processMapsFile (const std::string& processId, const struct stat& info, const std::string& path)
{
    std::ifstream maps ("/proc/" + processId + "/maps");
    std::string line;

    while (std::getline (maps, line))
        if (lineMapsFile (line, info, path))
            return true;

    return false;
}
} // namespace

bool FileUsage::refusesWriting (const juce::File& file)
{
    // No O_CREAT and no O_TRUNC: the attempt must leave the file as it is. O_NONBLOCK keeps a fifo
    // without a reader from blocking the call.
    const auto handle = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (handle < 0)
        return errno != ENOENT;

    ::close (handle);
    return false;
}

bool FileUsage::isMappedByAnyProcess (const juce::File& file)
{
    struct stat info
    {
    };

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    char resolved[PATH_MAX];
    const std::string path = ::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr
                                 ? resolved
                                 : file.getFullPathName().toStdString();

    auto* processes = ::opendir ("/proc");

    if (processes == nullptr)
        return false;

    bool mapped = false;

    while (! mapped)
    {
        const auto* entry = ::readdir (processes);

        if (entry == nullptr)
            break;

        const std::string name (entry->d_name);

        if (! name.empty() && name.find_first_not_of ("0123456789") == std::string::npos)
            mapped = processMapsFile (name, info, path);
    }

    ::closedir (processes);
    return mapped;
}
} // namespace qln
