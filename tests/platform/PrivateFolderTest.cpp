#include "platform/KnownFolders.h"
#include "platform/PrivateFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qln
{
namespace
{
mode_t modeOf (const juce::File& file)
{
    struct stat info {};
    ::lstat (file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode;
}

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
    EXPECT_EQ (modeOf (folder) & 0777, 0700u);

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

TEST (KnownFoldersCache, OwnUserFollowsAnAbsoluteXdgCacheHome)
{
    const auto lookup = [] (juce::String value)
    {
        return [value] (const char* name) { return juce::String (name) == "XDG_CACHE_HOME" ? value : juce::String(); };
    };
    const auto homeCache = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");

    EXPECT_EQ (KnownFolders::userCacheOf (-1, lookup ("/tmp/xdg-cache")), juce::File ("/tmp/xdg-cache"));
    EXPECT_EQ (KnownFolders::userCacheOf (-1, lookup ("relative/cache")), homeCache) << "a relative path is ignored";
    EXPECT_EQ (KnownFolders::userCacheOf (-1, lookup ("")), homeCache);
    EXPECT_EQ (KnownFolders::userCacheOf (0, lookup ("/tmp/xdg-cache")).getFileName(), ".cache")
        << "another user's cache is found through that user's home, not this environment";
}
TEST (KnownFoldersConfiguration, OwnUserFollowsAnAbsoluteXdgConfigHome)
{
    const auto lookup = [] (juce::String value)
    {
        return [value] (const char* name) { return juce::String (name) == "XDG_CONFIG_HOME" ? value : juce::String(); };
    };
    const auto homeConfig = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config");

    EXPECT_EQ (KnownFolders::userConfigurationOf (-1, lookup ("/tmp/xdg-config")), juce::File ("/tmp/xdg-config"));
    EXPECT_EQ (KnownFolders::userConfigurationOf (-1, lookup ("relative/config")), homeConfig) << "a relative path is ignored";
    EXPECT_EQ (KnownFolders::userConfigurationOf (-1, lookup ("")), homeConfig);
    EXPECT_EQ (KnownFolders::userConfigurationOf (0, lookup ("/tmp/xdg-config")).getFileName(), ".config")
        << "another user's configuration is found through that user's home, not this environment";
}
} // namespace qln
