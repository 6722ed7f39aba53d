#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qln::test
{
/** The permission bits of `file` itself (a link's own, not its target's); -1 when there is nothing. */
inline int modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

/** A symbolic link at `linkFile` (its folders made first) that leads to `target`. */
inline void link (const juce::File& linkFile, const juce::File& target)
{
    linkFile.getParentDirectory().createDirectory();
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), linkFile.getFullPathName().toRawUTF8()), 0);
}

/** Gives `file` and everything below it (a link as a link, never followed) to the user `owner`, as if
    that user had made it. */
inline void giveTo (const juce::File& file, uid_t owner, gid_t group)
{
    ASSERT_EQ (::lchown (file.getFullPathName().toRawUTF8(), owner, group), 0) << file.getFullPathName();

    if (file.isDirectory() && ! file.isSymbolicLink())
        for (const auto& child :
            file.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            giveTo (child, owner, group);
}

/** Sets the process's umask for the object's lifetime. */
struct ScopedUmask
{
    explicit ScopedUmask (mode_t mask)
        : previous (::umask (mask))
    {
    }
    ~ScopedUmask() { ::umask (previous); }
    const mode_t previous;
};
} // namespace qln::test
