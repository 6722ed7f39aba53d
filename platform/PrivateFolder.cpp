#include "platform/PrivateFolder.h"

#include "platform/FolderWriters.h"

#include <climits>
#include <deque>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr mode_t ownerOnly = S_IRWXU;
constexpr mode_t groupAndOthers = S_IRWXG | S_IRWXO;
constexpr uid_t rootUserId = 0;
constexpr int mostLinks = 40; // the system's own limit for one path

bool isTrustedOwner (uid_t owner) { return owner == ::geteuid() || owner == rootUserId; }

/** A folder on the way: open to pass through it (the user may search a folder on the way without
    reading it), what it was when it was opened, and its path as walked. */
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

        if (! isTrustedOwner (here.info.st_uid))
            return { {}, juce::File (here.path) };

        // Who else can write to it, by its mode, its ACL and the accounts its groups reach; a folder that
        // cannot be judged is not used.
        const auto writers = FolderWriters::of (here.folder.descriptor(), here.info, ::geteuid());

        if (writers == FolderWriters::Verdict::unknown)
            return {};

        // Whoever can write to a folder can rename, remove and replace what is in it; a sticky folder
        // leaves each entry to its owner.
        const auto othersWrite = writers == FolderWriters::Verdict::others;

        if (othersWrite && (here.info.st_mode & S_ISVTX) == 0)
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
        WayStep next { here.folder.openPassage (name), {}, stepPath };

        if (! next.folder.isOpen() || ::fstat (next.folder.descriptor(), &next.info) != 0
            || ! isSame (next.info, entry))
            return {};

        way.push_back (std::move (next));
    }

    const auto& last = way.back();

    if (way.size() == 1)
        return {};

    if (last.info.st_uid != ::geteuid())
        return { {}, last.info.st_uid == rootUserId ? juce::File() : juce::File (last.path) };

    // The folder itself is the user's, to be read and changed: opened again for that from the passage
    // ("." cannot be swapped), and still the folder that was judged.
    auto own = last.folder.openFolder (RelativePath());
    struct stat opened
    {
    };

    if (! own.isOpen() || ::fstat (own.descriptor(), &opened) != 0 || ! isSame (opened, last.info))
        return {};

    // Narrowed through the open folder itself, so no other file is changed.
    if ((opened.st_mode & groupAndOthers) != 0)
        ::fchmod (own.descriptor(), ownerOnly);

    if (! isPrivate (own))
        return {};

    return { std::move (own), {} };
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
