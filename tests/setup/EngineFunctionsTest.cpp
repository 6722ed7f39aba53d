/*
 * Tests the engine's free helpers. compareVersions is checked in both argument orders. quoted is
 * shown to add no escaping. removeEmptyFolders is run on a fixture of nested folders to show where
 * its upward climb from a deleted file stops.
 */
#include "setup/Engine.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

namespace qln::setup
{
// Each field is compared as a number. For "1.10.0" against "1.9.9", the second field gives 10 > 9,
// so the result is 1, and swapping the arguments gives -1.
TEST (CompareVersions, OrdersFieldByFieldAsNumbers)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        { "1.1.0", "1.1.0", 0 }, { "0.9", "1.1.0", -1 }, { "1.1.0.1", "1.1.0", 1 },
        { "1.1", "1.1.0", 0 },                      // a missing field counts 0
        { "1.1.0", "1.1", 0 }, { "", "0.0.1", -1 }, // an empty version has no fields
        { "", "", 0 }, { "1.10.0", "1.9.9", 1 },    // numbers, not text
        { "2", "1.99.99", 1 },                      // unequal lengths: the first field decides
        { "1.2", "1.2.0.0.1", -1 }, { "1.0.0.0.0", "1", 0 },
        // Fields read as C's atol reads them: leading blanks, a sign, then digits up to the first other.
        { "1. 2", "1.2", 0 }, { "1.+2", "1.2", 0 }, { "1.-1", "1.0", -1 }, { "1.2beta", "1.2", 0 },
        { "1.beta", "1.0", 0 }, // no digits reads 0
        { "1..1", "1.0.1", 0 }, // an empty field reads 0
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
        // Swapping the arguments must negate the result, so every row also checks the opposite
        // ordering.
        EXPECT_EQ (compareVersions (c.b, c.a), -c.expected) << "'" << c.b << "' vs '" << c.a << "'";
    }
}

TEST (Quoted, WrapsTheTextInDoubleQuotesUnchanged)
{
    EXPECT_EQ (quoted ("/opt/norvo/Quillon/norvo Quillon Setup"), "\"/opt/norvo/Quillon/norvo Quillon Setup\"");
    EXPECT_EQ (quoted (""), "\"\"");
    // An inner quote is kept as it is, not escaped.
    EXPECT_EQ (quoted ("a\"b"), "\"a\"b\"");
}

// The fixture builds root/A/B/C, and file.txt inside C is never created. The climb starts at the
// deleted file's parent folder and goes upward.
class RemoveEmptyFolders : public ::testing::Test
{
protected:
    test::TestRoot root;
    const juce::File a = root.folder.getChildFile ("A");
    const juce::File b = a.getChildFile ("B");
    const juce::File c = b.getChildFile ("C");
    const juce::File deleted = c.getChildFile ("file.txt"); // the file that was just deleted

    // If the folders cannot be made, the test stops here instead of passing on an empty tree.
    void SetUp() override { ASSERT_TRUE (c.createDirectory().wasOk()); }
};

TEST_F (RemoveEmptyFolders, RemovesEveryEmptyFolderUpToAndIncludingTheStopFolder)
{
    // C, B and A are all empty, so all three go, the stop folder included.
    removeEmptyFolders (deleted, a);

    EXPECT_FALSE (a.exists());
    EXPECT_TRUE (root.folder.isDirectory()); // above the stop folder nothing is touched
}

TEST_F (RemoveEmptyFolders, StopsAtTheFirstFolderThatStillHoldsSomething)
{
    // The file in B stops the climb at B, so only C is removed.
    const auto other = test::TestRoot::makeFile (b.getChildFile ("other.txt"));

    removeEmptyFolders (deleted, a);

    EXPECT_FALSE (c.exists());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_TRUE (a.isDirectory());
}

TEST_F (RemoveEmptyFolders, AHiddenEntryCounts)
{
    // A hidden file is content too, so B is kept.
    test::TestRoot::makeFile (b.getChildFile (".hidden"));

    removeEmptyFolders (deleted, a);

    EXPECT_FALSE (c.exists());
    EXPECT_TRUE (b.isDirectory());
}

TEST_F (RemoveEmptyFolders, PassesOverAFolderThatDoesNotExist)
{
    // With C already gone, the climb must still continue through B and A.
    ASSERT_TRUE (c.deleteFile());

    removeEmptyFolders (deleted, a);

    EXPECT_FALSE (a.exists());
}

TEST_F (RemoveEmptyFolders, LeavesFoldersOutsideTheStopFolderAlone)
{
    const auto elsewhere = root.folder.getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());

    // Neither an unrelated folder nor an empty File is an ancestor of the deleted file, so nothing
    // may be removed.
    removeEmptyFolders (deleted, elsewhere);
    removeEmptyFolders (deleted, {});

    EXPECT_TRUE (c.isDirectory());
    EXPECT_TRUE (elsewhere.isDirectory());
}

TEST_F (RemoveEmptyFolders, AStopFolderBelowTheFileIsNeverReached)
{
    // A stop folder below the file lies off the upward path, so it is never met and nothing is
    // removed.
    removeEmptyFolders (deleted, c.getChildFile ("deeper"));

    EXPECT_TRUE (c.isDirectory());
}
} // namespace qln::setup
