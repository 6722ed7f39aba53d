#include "platform/TemporaryFolder.h"
#include "support/FileModes.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
constexpr int filesPerFolder = 500;
constexpr const char* prefix = "qln-q53a-temporary-";

/** `count` files named 0..count-1 in `folder`, each holding `text`. */
void fill (const juce::File& folder, const juce::String& text, int count = filesPerFolder)
{
    for (int i = 0; i < count; ++i)
        test::TestRoot::makeFile (folder.getChildFile (juce::String (i)), text);
}

int filesIn (const juce::File& folder) { return folder.getNumberOfChildFiles (juce::File::findFiles, "*"); }
} // namespace

TEST (TemporaryFolder, IsMadePrivateAndRemovedWithEverythingInItButNothingALinkLeadsTo)
{
    test::TestRoot outside;
    fill (outside.folder, "kept");

    TemporaryFolder made (prefix);
    ASSERT_TRUE (made.isOpen());
    const auto folder = made.getFile();
    EXPECT_EQ (folder.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory));
    EXPECT_TRUE (folder.getFileName().startsWith (prefix));
    EXPECT_EQ (test::modeOf (folder) & 0777, 0700);

    fill (folder.getChildFile ("a/b/c"), "ours", 3);
    test::TestRoot::makeFile (folder.getChildFile ("program"), "ours");
    ASSERT_TRUE (outside.folder.createSymbolicLink (folder.getChildFile ("a/to-outside"), true));

    EXPECT_TRUE (made.remove());
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (filesIn (outside.folder), filesPerFolder);
}

// Removal by path takes every name afresh: a sub-folder swapped for a link while the removal runs in it
// leads the rest of the removal wherever the link points. Through descriptors it never leaves the folder.
TEST (TemporaryFolder, ALinkSwappedInWhileRemovingLeadsNowhere)
{
    test::TestRoot outside;
    fill (outside.folder, "not ours");

    TemporaryFolder made (prefix);
    ASSERT_TRUE (made.isOpen());
    const auto sub = made.getFile().getChildFile ("sub");
    const auto aside = made.getFile().getChildFile ("aside");
    fill (sub, "ours");

    // Swaps `sub` for a link to the outside folder and back, for as long as the removal runs.
    std::atomic<bool> removing { true };
    std::atomic<int> swaps { 0 };
    std::thread swapper (
        [&]
        {
            const auto subPath = sub.getFullPathName().toStdString(), asidePath = aside.getFullPathName().toStdString();
            const auto target = outside.folder.getFullPathName().toStdString();

            while (removing)
            {
                if (::rename (subPath.c_str(), asidePath.c_str()) != 0)
                    continue;
                if (::symlink (target.c_str(), subPath.c_str()) == 0)
                    ++swaps;
                ::unlink (subPath.c_str());
                ::rename (asidePath.c_str(), subPath.c_str());
            }
        });

    made.remove();
    removing = false;
    swapper.join();

    EXPECT_EQ (filesIn (outside.folder), filesPerFolder) << swaps.load() << " swaps";
    EXPECT_FALSE (sub.isSymbolicLink() && aside.exists()); // the swapper put everything back

    // Whatever the swapping kept from going is left; removing it now finishes the job.
    made.getFile().deleteRecursively();
}

// Only the folder that was made goes: another put in its place under its name is left alone.
TEST (TemporaryFolder, AnotherFolderUnderItsNameIsLeftAlone)
{
    TemporaryFolder made (prefix);
    ASSERT_TRUE (made.isOpen());
    const auto folder = made.getFile();
    const auto movedAway = folder.getSiblingFile (folder.getFileName() + "-moved");
    ASSERT_TRUE (folder.moveFileTo (movedAway));
    fill (folder, "someone else's", 3);

    EXPECT_FALSE (made.remove());
    EXPECT_EQ (filesIn (folder), 3);

    folder.deleteRecursively();
    movedAway.deleteRecursively();
}
} // namespace qln
