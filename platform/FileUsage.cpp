#include "platform/FileUsage.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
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
bool lineMapsFile (const std::string& line, const FolderEntry& file, const std::string& path)
{
    unsigned int major = 0, minor = 0;
    std::uint64_t inode = 0;
    int pathStart = 0;

    if (std::sscanf (line.c_str(), "%*s %*s %*s %x:%x %" SCNu64 " %n", &major, &minor, &inode, &pathStart) < 3)
        return false;

    if (inode != 0 && inode == file.inode && (juce::uint64) makedev (major, minor) == file.device)
        return true;

    // Some file systems (overlays) show the mapping by the device of the file below them; the path,
    // as the mapping process sees it, still names the file.
    return pathStart > 0 && ! path.empty() && line.compare ((size_t) pathStart, std::string::npos, path) == 0;
}

bool processMapsFile (const std::string& process, const FolderEntry& file, const std::string& path)
{
    std::ifstream maps ("/proc/" + process + "/maps");
    std::string line;

    while (std::getline (maps, line))
        if (lineMapsFile (line, file, path))
            return true;

    return false;
}

/** An open descriptor of the process leads to the file (stat follows the descriptor's link in /proc to
    the open file itself, wherever it lies now). */
bool processHasFileOpen (const std::string& process, const FolderEntry& file)
{
    const auto folder = "/proc/" + process + "/fd";
    auto* descriptors = ::opendir (folder.c_str());

    if (descriptors == nullptr)
        return false;

    auto found = false;

    while (! found)
    {
        const auto* entry = ::readdir (descriptors);

        if (entry == nullptr)
            break;

        struct stat info
        {
        };

        found = entry->d_name[0] != '.' && ::stat ((folder + "/" + entry->d_name).c_str(), &info) == 0
                && S_ISREG (info.st_mode) && (juce::uint64) info.st_ino == file.inode
                && (juce::uint64) info.st_dev == file.device;
    }

    ::closedir (descriptors);
    return found;
}

/** Where /proc cannot be read: a running program's file cannot be opened for writing ("text file busy").
    No O_CREAT and no O_TRUNC, so the attempt leaves the file as it is; O_NOFOLLOW, so it is never made
    through a link; O_NONBLOCK, so nothing else planted there can block it. */
bool refusesWriting (const FolderHandle& folder, const juce::String& name)
{
    const auto handle =
        ::openat (folder.descriptor(), name.toRawUTF8(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (handle < 0)
        return errno == ETXTBSY;

    ::close (handle);
    return false;
}
} // namespace

bool FileUsage::isHeld (const FolderHandle& folder, const juce::String& name)
{
    const auto file = folder.entry (name);

    if (! file.isFile())
        return false;

    auto* processes = ::opendir ("/proc");

    if (processes == nullptr || ::access ("/proc/self/maps", R_OK) != 0)
    {
        if (processes != nullptr)
            ::closedir (processes);

        return refusesWriting (folder, name);
    }

    const auto folderPath = folder.currentPath();
    const auto path = folderPath.isEmpty() ? std::string() : (folderPath + "/" + name).toStdString();
    const auto self = std::to_string (::getpid());
    auto held = false;

    while (! held)
    {
        const auto* entry = ::readdir (processes);

        if (entry == nullptr)
            break;

        const std::string process (entry->d_name);

        if (process.empty() || process.find_first_not_of ("0123456789") != std::string::npos)
            continue;

        // This process's own descriptors are the setup's, never a program that uses the file.
        held = processMapsFile (process, file, path) || (process != self && processHasFileOpen (process, file));
    }

    ::closedir (processes);
    return held;
}
} // namespace qln
