#include "platform/PrivateFolder.h"

#include <climits>
#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr mode_t ownerOnly = S_IRWXU;
constexpr mode_t groupAndOthers = S_IRWXG | S_IRWXO;
constexpr uid_t rootUserId = 0;
constexpr int mostLinks = 40;               // the system's own limit for one path
constexpr std::size_t accountBytes = 16384; // room for one user's or group's entry

bool isTrustedOwner (uid_t owner) { return owner == ::geteuid() || owner == rootUserId; }

/** Whether `groupId` is the user's own group: named as the user, with no other member listed, as the
    private groups are that systems give every user. Its members' right to write reaches nobody else. */
bool isOwnGroup (gid_t groupId)
{
    std::vector<char> buffer (accountBytes);
    passwd user {};
    passwd* userFound = nullptr;

    if (::getpwuid_r (::geteuid(), &user, buffer.data(), buffer.size(), &userFound) != 0 || userFound == nullptr)
        return false;

    const std::string userName (user.pw_name);
    group entry {};
    group* groupFound = nullptr;

    if (::getgrgid_r (groupId, &entry, buffer.data(), buffer.size(), &groupFound) != 0 || groupFound == nullptr
        || userName != entry.gr_name)
        return false;

    for (auto** member = entry.gr_mem; *member != nullptr; ++member)
        if (userName != *member)
            return false;

    return true;
}

bool othersCanWrite (const struct stat& folder)
{
    return (folder.st_mode & S_IWOTH) != 0 || ((folder.st_mode & S_IWGRP) != 0 && ! isOwnGroup (folder.st_gid));
}

/** A folder on the way: open, what it was when it was opened, and its path as walked. */
struct WayStep
{
    FolderHandle folder;
    struct stat info
    {
    };
    juce::String path;
};

bool lookUp (const FolderHandle& folder, const juce::String& name, struct stat& info)
{
    return ::fstatat (folder.descriptor(), name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

/** Puts the steps of `path` in front of `steps`, its first step first; empty steps and "." are dropped. */
void putInFront (std::deque<juce::String>& steps, const juce::String& path)
{
    const auto names = juce::StringArray::fromTokens (path, "/", "");

    for (int i = names.size(); --i >= 0;)
        if (names[i].isNotEmpty() && names[i] != ".")
            steps.push_front (names[i]);
}

juce::String readLink (const FolderHandle& folder, const juce::String& name)
{
    char target[PATH_MAX];
    const auto length = ::readlinkat (folder.descriptor(), name.toRawUTF8(), target, sizeof (target) - 1);
    return length > 0 ? juce::String::fromUTF8 (target, (int) length) : juce::String();
}

bool isSame (const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
} // namespace

PrivateFolder::Opened PrivateFolder::open (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (! path.startsWithChar ('/'))
        return {};

    std::vector<WayStep> way;
    way.push_back ({ FolderHandle::open (juce::File ("/")), {}, "/" });

    if (! way.back().folder.isOpen() || ::fstat (way.back().folder.descriptor(), &way.back().info) != 0)
        return {};

    std::deque<juce::String> steps;
    putInFront (steps, path);
    int linksFollowed = 0;

    while (! steps.empty())
    {
        const auto name = steps.front();
        steps.pop_front();

        if (name == "..")
        {
            if (way.size() > 1)
                way.pop_back();

            continue;
        }

        const auto& here = way.back();
        const auto isLast = steps.empty();
        const auto stepPath = (here.path == "/" ? juce::String() : here.path) + "/" + name;
        const auto othersWrite = othersCanWrite (here.info);

        // Whoever can write to a folder can rename, remove and replace what is in it; a sticky folder
        // leaves each entry to its owner.
        if (! isTrustedOwner (here.info.st_uid) || (othersWrite && (here.info.st_mode & S_ISVTX) == 0))
            return { {}, juce::File (here.path) };

        struct stat entry
        {
        };

        if (! lookUp (here.folder, name, entry))
        {
            if (errno != ENOENT)
                return {};

            // Made here, or by whoever made it first in between: judged below either way.
            ::mkdirat (here.folder.descriptor(), name.toRawUTF8(), ownerOnly);

            if (! lookUp (here.folder, name, entry))
                return {};
        }

        if (othersWrite && ! isTrustedOwner (entry.st_uid))
            return { {}, juce::File (stepPath) };

        if (S_ISLNK (entry.st_mode) && ! isLast)
        {
            // Nobody else can change a link in such a folder; where it leads is walked by the same rule.
            const auto target = readLink (here.folder, name);

            if (target.isEmpty() || ++linksFollowed > mostLinks)
                return {};

            if (target.startsWithChar ('/'))
                way.resize (1);

            putInFront (steps, target);
            continue;
        }

        if (isLast && ! S_ISDIR (entry.st_mode))
        {
            // At the folder's own name a link, or anything else, is removed and the folder made anew.
            ::unlinkat (here.folder.descriptor(), name.toRawUTF8(), 0);
            ::mkdirat (here.folder.descriptor(), name.toRawUTF8(), ownerOnly);

            if (! lookUp (here.folder, name, entry))
                return {};

            if (othersWrite && ! isTrustedOwner (entry.st_uid))
                return { {}, juce::File (stepPath) };
        }

        if (! S_ISDIR (entry.st_mode))
            return {};

        // Opened without following a link, and only when it is still what was judged.
        WayStep next { here.folder.openFolder (RelativePath().child (name)), {}, stepPath };

        if (! next.folder.isOpen() || ::fstat (next.folder.descriptor(), &next.info) != 0
            || ! isSame (next.info, entry))
            return {};

        way.push_back (std::move (next));
    }

    auto& last = way.back();

    if (way.size() == 1)
        return {};

    if (last.info.st_uid != ::geteuid())
        return { {}, last.info.st_uid == rootUserId ? juce::File() : juce::File (last.path) };

    // Narrowed through the open folder itself, so no other file is changed.
    if ((last.info.st_mode & groupAndOthers) != 0)
        ::fchmod (last.folder.descriptor(), ownerOnly);

    if (! isPrivate (last.folder))
        return {};

    return { std::move (last.folder), {} };
}

FolderHandle PrivateFolder::recreate (const FolderHandle& parent, const juce::String& name)
{
    if (! parent.isOpen() || ! RelativePath::isName (name))
        return {};

    parent.removeTree (name);
    ::mkdirat (parent.descriptor(), name.toRawUTF8(), ownerOnly);
    auto folder = parent.openFolder (RelativePath().child (name));

    if (! isPrivate (folder))
        return {};

    return folder;
}

bool PrivateFolder::isPrivate (const FolderHandle& folder)
{
    struct stat info
    {
    };

    return folder.isOpen() && ::fstat (folder.descriptor(), &info) == 0 && S_ISDIR (info.st_mode)
           && info.st_uid == ::geteuid() && (info.st_mode & groupAndOthers) == 0;
}
} // namespace qln
