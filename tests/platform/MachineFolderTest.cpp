#include "platform/MachineFolder.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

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

// A folder is judged as spelt: a link on the way must be root's, and the path it holds is judged in turn,
// so a user's link to a folder of root's (which its user may point elsewhere later) never passes.
TEST_F (MachineFolderTest, LinksAreJudgedAsSpeltAndByWhereTheyLead)
{
    const auto userOwned = folder ("user", 0755, otherUser);
    const auto safe = folder ("safe", 0755);
    const auto machine = folder ("machine", 0755);
    const auto link = [] (const juce::File& at, const juce::String& target, uid_t owner = 0)
    {
        ASSERT_EQ (::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
        ASSERT_EQ (::lchown (at.getFullPathName().toRawUTF8(), owner, 0), 0);
    };

    link (safe.getChildFile ("to-user"), userOwned.getFullPathName());
    link (userOwned.getChildFile ("to-machine"), machine.getFullPathName());
    link (safe.getChildFile ("users-link"), machine.getFullPathName(), otherUser);
    link (safe.getChildFile ("via-user"), userOwned.getChildFile ("to-machine").getFullPathName());
    link (safe.getChildFile ("relative"), "../machine");

    EXPECT_EQ (MachineFolder::firstChangeableFolder (safe.getChildFile ("to-user/Q"), top), userOwned);
    EXPECT_EQ (MachineFolder::firstChangeableFolder (userOwned.getChildFile ("to-machine/Q"), top), userOwned);
    EXPECT_EQ (MachineFolder::firstChangeableFolder (safe.getChildFile ("users-link/Q"), top),
        safe.getChildFile ("users-link"));
    EXPECT_EQ (MachineFolder::firstChangeableFolder (safe.getChildFile ("via-user/Q"), top), userOwned);
    EXPECT_EQ (MachineFolder::firstChangeableFolder (safe.getChildFile ("relative/Q"), top), juce::File());

    // Below what a link of root's leads to, the steps are judged again.
    const auto userBelow = folder ("machine/mine", 0755, otherUser);
    EXPECT_EQ (MachineFolder::firstChangeableFolder (safe.getChildFile ("relative/mine/Q"), top),
        safe.getChildFile ("relative/mine"));
    EXPECT_TRUE (userBelow.isDirectory());
}

// Only a missing step ends the walk. A root link whose target, joined to its folder, is longer than the
// system takes as one path cannot be looked at step by step, though the system follows it (one step at a
// time) into a user's folder; a link that leads to a file, or on through a missing folder and back up,
// cannot be looked at either. Each is named, by the link, with the reason.
TEST_F (MachineFolderTest, AStepThatCannotBeLookedAtIsNamedWithTheReason)
{
    const auto userOwned = folder ("user", 0755, otherUser);
    const auto safe = folder ("safe", 0755);
    test::TestRoot::makeFile (top.getChildFile ("file"));

    juce::String climb;
    while (safe.getFullPathName().length() + 1 + climb.length() <= PATH_MAX)
        climb << "sub/../";
    climb << "../user";
    ASSERT_LT (climb.length(), PATH_MAX);
    folder ("safe/sub", 0755);

    struct Case
    {
        const char* name;
        juce::String target;
        int error;
        const char* named; // below the link
    };
    const Case cases[] = {
        { "long", climb, ENAMETOOLONG, "" }, { "through-missing", "missing/../../user", ENOENT, "" },
        { "to-file", "../file", ENOTDIR, "Q" }, // the link leads to a file: the step below it is named
    };

    for (const auto& c : cases)
    {
        const auto link = safe.getChildFile (c.name);
        const auto named = link.getChildFile (c.named);
        ASSERT_EQ (::symlink (c.target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0) << c.name;
        int error = 0;

        EXPECT_EQ (MachineFolder::firstChangeableFolder (link.getChildFile ("Q"), top, &error), named) << c.name;
        EXPECT_EQ (error, c.error) << c.name;
        EXPECT_EQ (MachineFolder::firstChangeableTopFolder (link.getChildFile ("Q"), &error), named) << c.name;
        EXPECT_EQ (error, c.error) << c.name;
    }

    // The system does follow the long link, into the user's folder.
    struct stat info
    {
    };
    ASSERT_EQ (::stat (safe.getChildFile ("long").getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_uid, otherUser);

    // A step that is missing, where the rest may be made, still ends the walk; a step that breaks the
    // rule is named without an error.
    int error = -1;
    EXPECT_EQ (MachineFolder::firstChangeableFolder (safe.getChildFile ("not/yet"), top, &error), juce::File());
    EXPECT_EQ (error, 0);
    EXPECT_EQ (MachineFolder::firstChangeableFolder (userOwned.getChildFile ("Q"), top, &error), userOwned);
    EXPECT_EQ (error, 0);
}

// A test root stands in for the machine's root: it and every folder above it must be root's and closed,
// but a sticky folder of root's (such as /tmp) may hold it, as long as the entry in it is root's.
TEST_F (MachineFolderTest, ATopFolderMayLieInAStickyFolderAsLongAsItsEntryIsRoots)
{
    const auto sticky = folder ("sticky", 01777);
    const auto inSticky = folder ("sticky/root", 0755);
    const auto usersInSticky = folder ("sticky/users", 0755, otherUser);
    const auto open = folder ("sticky/open", 0777);
    folder ("user", 0755, otherUser);
    const auto belowUser = folder ("user/root", 0755);
    const auto openNotSticky = folder ("shared", 0777);
    const auto inOpen = folder ("shared/root", 0755);
    const auto usersLink = sticky.getChildFile ("swapped");
    ASSERT_EQ (::symlink (inSticky.getFullPathName().toRawUTF8(), usersLink.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::lchown (usersLink.getFullPathName().toRawUTF8(), otherUser, 0), 0);

    EXPECT_EQ (MachineFolder::firstChangeableTopFolder (inSticky), juce::File());
    EXPECT_EQ (MachineFolder::firstChangeableTopFolder (usersInSticky), usersInSticky);
    EXPECT_EQ (MachineFolder::firstChangeableTopFolder (open), open);
    EXPECT_EQ (MachineFolder::firstChangeableTopFolder (sticky), sticky);
    EXPECT_EQ (MachineFolder::firstChangeableTopFolder (belowUser), belowUser.getParentDirectory());
    EXPECT_EQ (MachineFolder::firstChangeableTopFolder (inOpen), openNotSticky);
    EXPECT_EQ (MachineFolder::firstChangeableTopFolder (usersLink), usersLink);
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
