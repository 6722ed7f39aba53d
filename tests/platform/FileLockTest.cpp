/*
 * Tests FileLock::openLocked, which creates or opens a lock file and holds a lock on it through
 * the returned descriptor. The outcome tells apart a lock that was taken, one held by another
 * descriptor, a missing folder, and other failures. Every outcome except locked returns descriptor
 * -1.
 */
#include "platform/FileLock.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
mode_t permissionsOf (const juce::File& file)
{
    struct stat info
    {
    };
    // Uses lstat so that a symbolic link reports its own mode and not its target's; 0 means the
    // path could not be read.
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 0777 : 0;
}

class FileLockTest : public ::testing::Test
{
protected:
    test::TestRoot root;
    const juce::File lockFile = root.folder.getChildFile (".folder.lock");
};
} // namespace

TEST_F (FileLockTest, TheLockIsMadeWithItsPermissionsAndHeldUntilItsDescriptorCloses)
{
    // umask can only be read by setting it, so it is set to 0 and restored on the next line before
    // any file is made.
    const auto processMask = ::umask (0); // read back at once: the file is made under the process's mask
    ::umask (processMask);

    for (const int permissions : { 0600, 0644 })
    {
        const auto first = FileLock::openLocked (lockFile, permissions);
        ASSERT_EQ (first.outcome, FileLock::Outcome::locked) << permissions;
        ASSERT_GE (first.descriptor, 0) << permissions;
        // The requested mode is cut by the process mask: 0644 under mask 022 stays 0644, and under
        // 077 becomes 0600.
        EXPECT_EQ (permissionsOf (lockFile), (mode_t) permissions & ~processMask) << permissions;

        // Another open in the same process must find the lock held and return busy, not wait for
        // it.
        const auto second = FileLock::openLocked (lockFile, permissions);
        EXPECT_EQ (second.outcome, FileLock::Outcome::busy) << permissions;
        EXPECT_EQ (second.descriptor, -1) << permissions;

        ::close (first.descriptor);
        const auto third = FileLock::openLocked (lockFile, permissions);
        EXPECT_EQ (third.outcome, FileLock::Outcome::locked) << permissions;
        ::close (third.descriptor);
        // Deleted so that the next permission case creates the file anew and its mode can be
        // checked.
        lockFile.deleteFile();
    }
}

// A missing folder is told apart from other failures: a caller may make the folder again and retry.
TEST_F (FileLockTest, AMissingFolderALinkAndAFileOnTheWayAreToldApart)
{
    const auto aFile = test::TestRoot::makeFile (root.folder.getChildFile ("a file"), "text");
    const auto link = root.folder.getChildFile (".link.lock");
    ASSERT_TRUE (aFile.createSymbolicLink (link, true));

    const struct
    {
        juce::File file;
        FileLock::Outcome outcome;
    } cases[] = {
        { root.folder.getChildFile ("gone").getChildFile (".folder.lock"), FileLock::Outcome::missing },
        { link, FileLock::Outcome::failed },
        { aFile.getChildFile (".folder.lock"), FileLock::Outcome::failed },
    };

    for (const auto& c : cases)
    {
        const auto result = FileLock::openLocked (c.file, 0600);
        EXPECT_EQ (result.outcome, c.outcome) << c.file.getFullPathName();
        EXPECT_EQ (result.descriptor, -1) << c.file.getFullPathName();
    }

    // The link points at aFile; opening through it failed and left aFile's content as it was.
    EXPECT_EQ (aFile.loadFileAsString(), "text") << "a link is never followed";
}
} // namespace qln
