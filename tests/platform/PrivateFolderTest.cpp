#include "platform/PrivateFolder.h"
#include "platform/KnownFolders.h"
#include "support/FileModes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qln
{
namespace
{
using test::modeOf;

class PrivateFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (root.createDirectory()); }
    void TearDown() override { root.deleteRecursively(); }

    const juce::File root = juce::File::createTempFile ("private-folder");
    const juce::File folder = root.getChildFile ("cache").getChildFile ("downloads");
};
} // namespace

TEST_F (PrivateFolderTest, RecreateEmptiesTheFolderAndClosesItToOthers)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("old.exe").replaceWithText ("old"));
    ASSERT_TRUE (folder.getChildFile ("sub").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("sub").getChildFile ("deep").replaceWithText ("deep"));
    ::chmod (folder.getFullPathName().toRawUTF8(), 0777);
    EXPECT_FALSE (PrivateFolder::isPrivate (folder)) << "open to everyone";

    ASSERT_TRUE (PrivateFolder::recreate (folder));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (modeOf (folder) & 0777, 0700);

    ASSERT_TRUE (PrivateFolder::recreate (root.getChildFile ("new").getChildFile ("folder"))) << "parents are made";
}

TEST_F (PrivateFolderTest, ALinkInThePlaceOfTheFolderIsRemovedNotFollowed)
{
    const auto elsewhere = root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("keep.txt").replaceWithText ("keep"));
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder, false));
    EXPECT_FALSE (PrivateFolder::isPrivate (folder)) << "a link is never trusted";

    ASSERT_TRUE (PrivateFolder::recreate (folder));
    EXPECT_FALSE (folder.isSymbolicLink());
    EXPECT_TRUE (elsewhere.getChildFile ("keep.txt").existsAsFile()) << "the link's target is untouched";
}

TEST_F (PrivateFolderTest, AFileOrNothingIsNoPrivateFolder)
{
    EXPECT_FALSE (PrivateFolder::isPrivate (folder));
    EXPECT_FALSE (PrivateFolder::isPrivate (juce::File()));
    EXPECT_FALSE (PrivateFolder::recreate (juce::File()));
    ASSERT_TRUE (root.getChildFile ("file").replaceWithText ("x"));
    EXPECT_FALSE (PrivateFolder::isPrivate (root.getChildFile ("file")));
}

// Each per-user base folder follows its variable for the process's own user when that holds an absolute
// path, and is the folder below the home folder otherwise.
TEST (KnownFolders, OwnUserFollowsAnAbsoluteXdgBaseFolder)
{
    struct Case
    {
        const char* variable;
        const char* inHome; // the folder's name below the home folder
        juce::File (*folderOf) (int, const Elevation::EnvironmentLookup&);
    };
    const Case cases[] = {
        { "XDG_CACHE_HOME", ".cache", KnownFolders::userCacheOf },
        { "XDG_CONFIG_HOME", ".config", KnownFolders::xdgConfigHomeOf },
    };
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    for (const auto& c : cases)
    {
        const auto lookup = [&c] (juce::String value) -> Elevation::EnvironmentLookup
        {
            return [value, variable = juce::String (c.variable)] (const char* name)
            { return juce::String (name) == variable ? value : juce::String(); };
        };
        const auto inHome = home.getChildFile (c.inHome);

        EXPECT_EQ (c.folderOf (-1, lookup ("/tmp/xdg-base")), juce::File ("/tmp/xdg-base")) << c.variable;
        EXPECT_EQ (c.folderOf (-1, lookup ("relative/folder")), inHome) << c.variable << ": a relative path is ignored";
        EXPECT_EQ (c.folderOf (-1, lookup ("")), inHome) << c.variable;
        EXPECT_EQ (c.folderOf (0, lookup ("/tmp/xdg-base")).getFileName(), c.inHome)
            << c.variable << ": another user's folder is found through that user's home, not this environment";
    }
}
} // namespace qln
