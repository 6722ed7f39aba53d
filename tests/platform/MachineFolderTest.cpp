#include "platform/MachineFolder.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr uid_t otherUser = 65534; // any id but root's; it need not name an account

/** Only root can make a folder that another user owns; the rule is root's, and so is this test. */
class MachineFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: folders owned by another user are made with chown";
    }

    juce::File folder (const char* path, int mode, uid_t owner = 0) const
    {
        const auto made = top.getChildFile (path);
        made.createDirectory();
        ::chmod (made.getFullPathName().toRawUTF8(), (mode_t) mode);
        EXPECT_EQ (::chown (made.getFullPathName().toRawUTF8(), owner, 0), 0);
        return made;
    }

    test::TestRoot root;
    const juce::File top = root.folder;
};
} // namespace

TEST_F (MachineFolderTest, EveryExistingFolderOnTheWayMustBeRootsAndClosedToOthers)
{
    const auto safe = folder ("safe/opt", 0755);
    const auto userOwned = folder ("user", 0755, otherUser);
    const auto groupWritable = folder ("group", 0775);
    const auto everyone = folder ("sticky", 01777);

    EXPECT_EQ (MachineFolder::firstChangeableFolder (safe, top), juce::File());
    EXPECT_EQ (MachineFolder::firstChangeableFolder (safe.getChildFile ("not/yet/made"), top), juce::File());
    EXPECT_EQ (MachineFolder::firstChangeableFolder (userOwned, top), userOwned);
    EXPECT_EQ (MachineFolder::firstChangeableFolder (userOwned.getChildFile ("Q/deeper"), top), userOwned);
    EXPECT_EQ (MachineFolder::firstChangeableFolder (groupWritable.getChildFile ("Q"), top), groupWritable);
    EXPECT_EQ (MachineFolder::firstChangeableFolder (everyone.getChildFile ("Q"), top), everyone);

    // A root-owned folder below a user's folder: the user can swap it for one of his own.
    const auto belowUser = folder ("user/Q", 0755);
    EXPECT_EQ (MachineFolder::firstChangeableFolder (belowUser, top), userOwned);

    // The folder itself counts too, and the topmost offender is named.
    const auto userOwnedBelowGroup = folder ("group/mine", 0755, otherUser);
    EXPECT_EQ (MachineFolder::firstChangeableFolder (userOwnedBelowGroup, top), groupWritable);
}

TEST_F (MachineFolderTest, LinksAreResolvedBeforeTheFoldersAreJudged)
{
    const auto userOwned = folder ("user", 0755, otherUser);
    const auto safe = folder ("safe", 0755);
    const auto link = safe.getChildFile ("to-user");
    ASSERT_EQ (::symlink (userOwned.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (MachineFolder::firstChangeableFolder (link.getChildFile ("Q"), top), userOwned);
}

// Without a trusted top, the folders up to the system's root count: the temporary folder every user may
// write to is no place for a machine folder.
TEST_F (MachineFolderTest, AboveTheTrustedTopNothingIsLookedAtUnlessTheFolderLiesOutsideIt)
{
    const auto safe = folder ("safe", 0755);
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
    struct stat info
    {
    };
    ASSERT_EQ (::stat (temporary.getFullPathName().toRawUTF8(), &info), 0);

    if ((info.st_mode & S_IWOTH) == 0)
        GTEST_SKIP() << "the temporary folder is closed to others here";

    EXPECT_EQ (MachineFolder::firstChangeableFolder (safe, top), juce::File());
    EXPECT_NE (MachineFolder::firstChangeableFolder (safe), juce::File());
    EXPECT_NE (MachineFolder::firstChangeableFolder (safe, safe.getChildFile ("elsewhere")), juce::File());
    EXPECT_EQ (MachineFolder::firstChangeableFolder ({}), juce::File());
}
} // namespace qln
