#include "platform/PrivateFolder.h"
#include "platform/KnownFolders.h"
#include "support/FileModes.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
using test::modeOf;

constexpr uid_t nobody = 65534;
constexpr gid_t nobodysGroup = 65534; // "nogroup", shared by every account without a group of its own
constexpr gid_t rootsGroup = 0;       // "root", root's own group, with no other member

class PrivateFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (root.createDirectory()); }
    void TearDown() override { root.deleteRecursively(); }

    static void setOwnerAndMode (const juce::File& file, uid_t owner, mode_t mode)
    {
        ASSERT_EQ (::lchown (file.getFullPathName().toRawUTF8(), owner, (gid_t) -1), 0);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
    }

    const juce::File root = juce::File::createTempFile ("private-folder");
    const juce::File folder = root.getChildFile ("cache").getChildFile ("downloads");
};
} // namespace

TEST_F (PrivateFolderTest, OpenMakesWhatIsMissingAndNarrowsTheUsersOwnFolderInPlace)
{
    auto opened = PrivateFolder::open (folder);
    ASSERT_TRUE (opened.folder.isOpen());
    EXPECT_EQ (opened.changeable, juce::File());
    EXPECT_EQ (modeOf (folder) & 0777, 0700);
    EXPECT_EQ (modeOf (folder.getParentDirectory()) & 0777, 0700) << "made on the way, for the user alone";

    ASSERT_TRUE (folder.getChildFile ("kept").replaceWithText ("another process's file"));
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_TRUE (PrivateFolder::open (folder).folder.isOpen());
    EXPECT_EQ (modeOf (folder) & 0777, 0700);
    EXPECT_TRUE (folder.getChildFile ("kept").existsAsFile()) << "narrowed, never made again";

    // A link on the way, in a folder no one else can change, is followed; its target is judged the same.
    const auto real = root.getChildFile ("real cache");
    ASSERT_TRUE (real.createDirectory());
    ASSERT_TRUE (real.createSymbolicLink (root.getChildFile ("linked cache"), false));
    ASSERT_TRUE (PrivateFolder::open (root.getChildFile ("linked cache").getChildFile ("downloads")).folder.isOpen());
    EXPECT_EQ (modeOf (real.getChildFile ("downloads")) & 0777, 0700);

    EXPECT_FALSE (PrivateFolder::open (juce::File()).folder.isOpen());
}

TEST_F (PrivateFolderTest, ALinkOrAFileAtTheFoldersNameIsRemovedNotFollowed)
{
    const auto elsewhere = root.getChildFile ("elsewhere");
    test::TestRoot::makeFile (elsewhere.getChildFile ("keep.txt"));
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder, false));

    ASSERT_TRUE (PrivateFolder::open (folder).folder.isOpen());
    EXPECT_FALSE (folder.isSymbolicLink());
    EXPECT_EQ (modeOf (elsewhere) & 0777, 0755) << "the link's target is untouched";
    EXPECT_TRUE (elsewhere.getChildFile ("keep.txt").existsAsFile());

    ASSERT_TRUE (folder.deleteRecursively() && folder.replaceWithText ("a file"));
    ASSERT_TRUE (PrivateFolder::open (folder).folder.isOpen());
    EXPECT_TRUE (folder.isDirectory());
}

// Another user who can change a folder on the way can swap anything below it, however carefully the
// folder itself is handled: such a way is refused, naming the folder, and nothing is made below it.
TEST_F (PrivateFolderTest, AWayThatAnotherUserCanChangeIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give folders to another user";

    const auto shared = root.getChildFile ("shared");
    const auto maker = shared.getChildFile ("norvo");
    const auto downloads = maker.getChildFile ("downloads");

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        juce::File changeable; // empty: allowed
    };

    const Case cases[] = {
        { "a parent anyone can write to", [&] { setOwnerAndMode (shared, 0, 0777); }, shared },
        { "a parent that members of a shared group can write to",
            [&]
            {
                setOwnerAndMode (shared, 0, 0775);
                ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), (uid_t) -1, nobodysGroup), 0);
            },
            shared },
        { "a parent that only the user's own group can write to",
            [&]
            {
                setOwnerAndMode (shared, 0, 0775);
                ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), (uid_t) -1, rootsGroup), 0);
            },
            {} },
        { "a parent of another user", [&] { setOwnerAndMode (shared, nobody, 0755); }, shared },
        { "a sticky parent holding another user's folder",
            [&]
            {
                setOwnerAndMode (shared, 0, 01777);
                ASSERT_TRUE (maker.createDirectory());
                setOwnerAndMode (maker, nobody, 0777);
            },
            maker },
        { "a sticky parent holding the user's own folder",
            [&]
            {
                setOwnerAndMode (shared, 0, 01777);
                ASSERT_TRUE (maker.createDirectory());
            },
            {} },
        { "the folder itself another user's",
            [&]
            {
                ASSERT_TRUE (downloads.createDirectory());
                setOwnerAndMode (downloads, nobody, 0700);
            },
            downloads },
        { "another user's link on the way, in a sticky folder",
            [&]
            {
                const auto real = root.getChildFile ("real");
                ASSERT_TRUE (shared.deleteRecursively() && real.getChildFile ("norvo").createDirectory());
                ASSERT_TRUE (real.createSymbolicLink (shared, false));
                setOwnerAndMode (root, 0, 01777);
                ASSERT_EQ (::lchown (shared.getFullPathName().toRawUTF8(), nobody, (gid_t) -1), 0);
            },
            shared },
    };

    for (const auto& c : cases)
    {
        ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_TRUE (root.deleteRecursively() && shared.createDirectory());
        c.arrange();
        const auto existedBefore = downloads.exists();

        auto opened = PrivateFolder::open (downloads);

        EXPECT_EQ (opened.folder.isOpen(), c.changeable == juce::File()) << c.what;
        EXPECT_EQ (opened.changeable, c.changeable) << c.what;

        if (c.changeable != juce::File())
        {
            EXPECT_EQ (downloads.exists(), existedBefore) << c.what << ": nothing made";
        }
    }

    ASSERT_EQ (::chmod (root.getFullPathName().toRawUTF8(), 0700), 0);
}

TEST_F (PrivateFolderTest, RecreateEmptiesTheFolderWithoutEverLeavingItsParent)
{
    auto parent = PrivateFolder::open (folder.getParentDirectory()).folder;
    ASSERT_TRUE (parent.isOpen());

    const auto elsewhere = root.getChildFile ("elsewhere");
    test::TestRoot::makeFile (elsewhere.getChildFile ("keep.txt"));
    test::TestRoot::makeFile (folder.getChildFile ("sub").getChildFile ("deep"));
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder.getChildFile ("sub").getChildFile ("link"), false));
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);

    const auto made = PrivateFolder::recreate (parent, "downloads");
    ASSERT_TRUE (PrivateFolder::isPrivate (made));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (modeOf (folder) & 0777, 0700);
    EXPECT_TRUE (elsewhere.getChildFile ("keep.txt").existsAsFile()) << "a link inside is removed, not followed";

    // A link at the folder's own name goes as a link.
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder, false));
    ASSERT_TRUE (PrivateFolder::recreate (parent, "downloads").isOpen());
    EXPECT_FALSE (folder.isSymbolicLink());
    EXPECT_TRUE (elsewhere.getChildFile ("keep.txt").existsAsFile());

    EXPECT_FALSE (PrivateFolder::recreate (parent, "../escape").isOpen());
    EXPECT_FALSE (PrivateFolder::recreate (FolderHandle(), "downloads").isOpen());
    EXPECT_FALSE (PrivateFolder::isPrivate (FolderHandle()));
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
