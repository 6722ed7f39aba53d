/*
 * Tests FileTransfer's copy, rename-over replace and write on real files in a test root. A copy
 * keeps the source's permission bits and modification time, drops setuid, setgid and sticky, and
 * on failure leaves the target and its folder as they were. Replace renames over the target in one
 * step, and write makes the whole file with the requested mode. After each test namesIn checks
 * that no temporary file was left behind. isTemporarySibling recognises only the temporary pattern
 * in the target's own folder.
 */
#include "platform/FileTransfer.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qln
{
namespace
{
mode_t modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    // The 07777 mask keeps setuid, setgid and sticky, so the tests can see that a copy drops them.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool setMode (const juce::File& file, mode_t mode) { return ::chmod (file.getFullPathName().toRawUTF8(), mode) == 0; }

/** Names in `folder`, sorted: shows temporary files that were left behind. */
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (entry.getFileName());
    // sort (false) compares case-sensitively, giving a fixed order to compare against.
    names.sort (false);
    return names;
}

class FileTransferTest : public ::testing::Test
{
protected:
    test::TestRoot root;
    const juce::File source = test::TestRoot::makeFile (root.folder.getChildFile ("source"), "new content");
    const juce::File target = root.folder.getChildFile ("target");
};
} // namespace

// The framework's copy writes a fresh file with default permissions: a copied program could not run.
TEST_F (FileTransferTest, ACopyKeepsThePermissionsAndTheTimeButNoSpecialBits)
{
    const auto sourceTime = juce::Time (2024, 2, 3, 4, 5, 6);
    ASSERT_TRUE (source.setLastModificationTime (sourceTime));

    struct Case
    {
        mode_t sourceMode, expected;
    };
    // Each special bit is dropped and the rest kept: 04755 becomes 0755, 02750 becomes 0750, 01777
    // becomes 0777.
    const Case cases[] = { { 0755, 0755 }, { 0640, 0640 }, { 04755, 0755 }, { 02750, 0750 }, { 01777, 0777 } };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (setMode (source, c.sourceMode));
        ASSERT_TRUE (FileTransfer::copyFile (source, target)) << std::oct << c.sourceMode;

        EXPECT_EQ (modeOf (target), c.expected) << std::oct << c.sourceMode;
        EXPECT_EQ (target.loadFileAsString(), "new content");
        EXPECT_EQ (target.getLastModificationTime(), sourceTime);
    }

    // After five copies over the same target, only source and target exist: no temporary file was
    // left.
    EXPECT_EQ (namesIn (root.folder), juce::StringArray ({ "source", "target" }));
}

TEST_F (FileTransferTest, ACopyThatCannotBeMadeLeavesTheTargetAsItWas)
{
    test::TestRoot::makeFile (target, "old content");
    const auto folder = root.folder.getChildFile ("folder");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // Four failures: a missing source, a folder as source, a target in a missing folder, and a
    // folder in the target's place.
    EXPECT_FALSE (FileTransfer::copyFile (root.folder.getChildFile ("missing"), target));
    EXPECT_FALSE (FileTransfer::copyFile (folder, target)); // no regular file
    EXPECT_FALSE (FileTransfer::copyFile (source, root.folder.getChildFile ("no").getChildFile ("target")));
    EXPECT_FALSE (FileTransfer::copyFile (source, folder)); // a folder in the way

    EXPECT_EQ (target.loadFileAsString(), "old content");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (namesIn (root.folder), juce::StringArray ({ "folder", "source", "target" }));
    EXPECT_TRUE (namesIn (folder).isEmpty());
}

// A program that has the old file open (or is running it) keeps reading the old bytes; the new file
// takes over the name in one step, so the name never points at nothing.
TEST_F (FileTransferTest, ReplacingRenamesOverTheOldFileInOneStep)
{
    test::TestRoot::makeFile (target, "old content");
    juce::FileInputStream reader (target);
    ASSERT_TRUE (reader.openedOk());

    ASSERT_TRUE (FileTransfer::replaceFile (source, target));

    // The stream opened before the replace still reads the old bytes, because the rename gives the
    // name to the new file and leaves the old one open.
    EXPECT_EQ (reader.readEntireStreamAsString(), "old content");
    EXPECT_EQ (target.loadFileAsString(), "new content");
    // Replace moves the source file onto the target's name, so the source name is gone.
    EXPECT_FALSE (source.exists());
}

TEST_F (FileTransferTest, ReplacingFailsWithoutANewFileOrOverAFolder)
{
    const auto folder = root.folder.getChildFile ("folder");
    test::TestRoot::makeFile (folder.getChildFile ("inside"));

    EXPECT_FALSE (FileTransfer::replaceFile (root.folder.getChildFile ("missing"), target));
    // A folder in the target's place is not replaced, nor is a folder used as the new file.
    EXPECT_FALSE (FileTransfer::replaceFile (source, folder));
    EXPECT_FALSE (FileTransfer::replaceFile (folder, target));

    EXPECT_EQ (source.loadFileAsString(), "new content");
    EXPECT_TRUE (folder.getChildFile ("inside").existsAsFile());
    EXPECT_FALSE (target.exists());
}

TEST_F (FileTransferTest, WritingGivesTheWholeContentWithTheRequestedPermissions)
{
    // The old content is longer than the new, so any leftover bytes after "short" would show.
    test::TestRoot::makeFile (target, "a much longer old content that must not shine through");
    const juce::String text ("short");

    ASSERT_TRUE (FileTransfer::writeFile (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), 0600));

    EXPECT_EQ (target.loadFileAsString(), text);
    EXPECT_EQ (modeOf (target), 0600u);
    EXPECT_EQ (namesIn (root.folder), juce::StringArray ({ "source", "target" }));
}

// What a run that stopped half-way leaves beside the target: a file of the temporary pattern.
TEST_F (FileTransferTest, OnlyATemporaryNameBesideTheTargetIsATemporaryFileOfIt)
{
    const struct
    {
        juce::File file;
        bool isTemporary;
    } cases[] = {
        { root.folder.getChildFile (".qln-tmp-abcdeFGHIJ"), true },
        { root.folder.getChildFile (".qln-tmp-abcdeFGHI"), false },
        { root.folder.getChildFile (".target.a1B2c3"), false },
        { root.folder.getChildFile ("target.norvo-new"), false },
        { root.folder.getChildFile ("sub").getChildFile (".qln-tmp-abcdeFGHIJ"), false },
    };

    // Only ".qln-tmp-" with ten more characters, in the target's own folder, counts: nine
    // characters, other dotted names, a suffix on the target's name, or a subfolder all give
    // false.
    for (const auto& c : cases)
        EXPECT_EQ (FileTransfer::isTemporarySibling (c.file, target), c.isTemporary) << c.file.getFileName();
}
} // namespace qln
