#include "platform/FolderHandle.h"
#include "platform/PendingFile.h"
#include "support/FileModes.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qln
{
namespace
{
using test::link;
using test::modeOf;
using test::ScopedUmask;

/** A folder below the test root with links at every step the tests walk, and what the links lead to. */
class FolderHandleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::TestRoot::makeFile (outside.getChildFile ("victim.txt"), "victim");
        link (base.getChildFile ("toFolder"), outside);
        link (base.getChildFile ("toFile"), outside.getChildFile ("victim.txt"));
        link (base.getChildFile ("dangling"), outside.getChildFile ("created-through-a-link"));
        test::TestRoot::makeFile (base.getChildFile ("real/file.txt"), "inside");
        before = test::treeOf (outside);
    }

    /** Nothing outside changed: no file added, removed or written. */
    void expectOutsideUntouched() const
    {
        EXPECT_EQ (test::treeOf (outside), before);
        EXPECT_FALSE (outside.getChildFile ("created-through-a-link").exists());
    }

    test::TestRoot root;
    const juce::File base = root.folder.getChildFile ("base");
    const juce::File outside = root.folder.getChildFile ("outside");
    juce::StringArray before;
};

RelativePath pathOf (const char* text) { return *RelativePath::fromText (text); }
} // namespace

TEST (RelativePath, TakesOnlyPlainStepsAndNeverReadsANameAsAPlace)
{
    for (const auto* bad : { "", "/", "/etc/passwd", "a//b", "a/", "./a", "a/.", "..", "a/../b", "../x" })
        EXPECT_FALSE (RelativePath::fromText (bad).has_value()) << bad;

    const auto tilde = pathOf ("~x/~y.norvo-new");
    EXPECT_EQ (tilde.size(), 2);
    EXPECT_EQ (tilde[0], "~x");
    EXPECT_EQ (tilde.name(), "~y.norvo-new");
    EXPECT_EQ (tilde.below (juce::File ("/opt/q")), "/opt/q/~x/~y.norvo-new");
    EXPECT_EQ (tilde.parent().toText(), "~x");
    EXPECT_TRUE (RelativePath().isEmpty());
    EXPECT_EQ (RelativePath().below (juce::File ("/opt/q")), "/opt/q");
    EXPECT_EQ (pathOf (".x/...a/x\\y").size(), 3); // dotted and backslashed names are names

    for (const auto* bad : { "", "/", "a//b", "..", "a/../b" })
        EXPECT_FALSE (RelativePath::isPlain (bad)) << bad;
    EXPECT_TRUE (RelativePath::isPlain ("~x/~y.norvo-new"));
}

// A path is measured in bytes before it is split: no longer than the system takes (PATH_MAX counts the
// terminating zero), and so never more than 2,048 steps.
TEST (RelativePath, RefusesTextLongerThanTheSystemsPathLimit)
{
    const auto steps = [] (int count, const juce::String& step) // step/step/...
    { return juce::String::repeatedString (step + "/", count - 1) + step; };
    const auto longest = steps (2048, "a");                          // 4,095 bytes
    const juce::String umlaut (juce::CharPointer_UTF8 ("\xc3\xa4")); // two bytes in UTF-8

    ASSERT_EQ (longest.getNumBytesAsUTF8(), (std::size_t) PATH_MAX - 1);
    ASSERT_TRUE (RelativePath::fromText (longest).has_value());
    EXPECT_EQ (RelativePath::fromText (longest)->size(), 2048);
    EXPECT_TRUE (RelativePath::fromText (juce::String::repeatedString ("x", PATH_MAX - 1)).has_value());
    EXPECT_TRUE (RelativePath::fromText (juce::String::repeatedString (umlaut, 2047)).has_value());

    const juce::String tooLong[] = {
        longest + "b",
        juce::String::repeatedString ("x", PATH_MAX),
        juce::String::repeatedString (umlaut, 2048), // 2,048 characters, 4,096 bytes
        steps (2000000, "a"),
    };

    for (const auto& text : tooLong)
    {
        EXPECT_FALSE (RelativePath::fromText (text).has_value()) << text.length();
        EXPECT_FALSE (RelativePath::isPlain (text)) << text.length();
    }
}

TEST_F (FolderHandleTest, NoStepIsTakenThroughALink)
{
    const auto folder = FolderHandle::open (base);
    ASSERT_TRUE (folder.isOpen());

    EXPECT_TRUE (folder.openFolder (pathOf ("real")).isOpen());
    EXPECT_FALSE (folder.openFolder (pathOf ("toFolder")).isOpen());
    const auto refused = folder.openFolder (pathOf ("toFolder")).error();
    EXPECT_TRUE (refused == ELOOP || refused == ENOTDIR) << refused;
    EXPECT_FALSE (folder.makeFolders (pathOf ("toFolder/new")).isOpen());
    EXPECT_FALSE (folder.makeFolders (pathOf ("dangling/new")).isOpen());

    EXPECT_EQ (folder.entry ("toFile").kind, FolderEntry::Kind::link);
    EXPECT_EQ (folder.entry ("toFolder").kind, FolderEntry::Kind::link);
    EXPECT_EQ (folder.entry ("missing").kind, FolderEntry::Kind::missing);
    EXPECT_EQ (folder.entry ("missing").error, 0);
    EXPECT_LT (folder.openForReading ("toFile"), 0);
    EXPECT_FALSE (folder.readFile ("toFile", 1000).has_value());
    EXPECT_FALSE (folder.removeFolder ("toFolder")); // a link is no folder to remove

    // A pipe is no document: refused without blocking.
    ASSERT_EQ (::mkfifo (base.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_EQ (folder.entry ("pipe").kind, FolderEntry::Kind::other);
    EXPECT_FALSE (folder.readFile ("pipe", 1000).has_value());

    const auto content = folder.openFolder (pathOf ("real")).readFile ("file.txt", 1000);
    ASSERT_TRUE (content.has_value());
    EXPECT_EQ (content->toString(), "inside");
    EXPECT_FALSE (folder.openFolder (pathOf ("real")).readFile ("file.txt", 5).has_value()); // over the limit

    // Removing a link removes the link; what it led to stays.
    EXPECT_TRUE (folder.removeFile ("toFile"));
    EXPECT_TRUE (folder.removeFile ("toFolder"));
    EXPECT_FALSE (base.getChildFile ("toFile").existsAsFile());
    expectOutsideUntouched();
}

TEST_F (FolderHandleTest, CreateMakesOnlyRealFoldersWithMode0755WhateverTheUmask)
{
    const ScopedUmask open (0);
    const auto made = FolderHandle::create (base.getChildFile ("a/b/c"));
    ASSERT_TRUE (made.isOpen());

    for (const auto* path : { "a", "a/b", "a/b/c" })
        EXPECT_EQ (modeOf (base.getChildFile (path)), 0755) << path;

    const ScopedUmask closed (077);
    ASSERT_TRUE (FolderHandle::open (base).makeFolders (pathOf ("x/y")).isOpen());
    EXPECT_EQ (modeOf (base.getChildFile ("x/y")), 0755);

    // A link at the last step or on the way is never entered, nor made a folder through.
    EXPECT_FALSE (FolderHandle::create (base.getChildFile ("dangling")).isOpen());
    EXPECT_FALSE (FolderHandle::create (base.getChildFile ("dangling/deeper")).isOpen());
    expectOutsideUntouched();
}

TEST_F (FolderHandleTest, APendingFileReplacesItsTargetOnlyWhenCompleteWithTheModeAskedFor)
{
    const ScopedUmask open (0);
    const auto folder = FolderHandle::open (base);

    {
        PendingFile pending (folder);
        ASSERT_TRUE (pending.isOpen());
        EXPECT_TRUE (PendingFile::isTemporaryName (pending.temporaryName()));
        EXPECT_EQ (modeOf (base.getChildFile (pending.temporaryName())), 0600);
        ASSERT_TRUE (pending.write ("new", 3));
        EXPECT_EQ (base.getChildFile ("real/file.txt").loadFileAsString(), "inside");
    } // never committed: the temporary file goes, the folder is as it was

    for (const auto& name : base.findChildFiles (juce::File::findFiles, false, ".qln-tmp-*"))
        ADD_FAILURE() << "left " << name.getFileName();

    // Committed over a link: the link is replaced, its target untouched.
    for (const auto& [target, permissions] : { std::pair ("toFile", 0644), std::pair ("program", 0755) })
    {
        PendingFile pending (folder);
        ASSERT_TRUE (pending.write ("new", 3));
        ASSERT_TRUE (pending.commit (target, permissions, juce::int64 (1700000000123)));
        const auto file = base.getChildFile (target);
        EXPECT_FALSE (file.isSymbolicLink()) << target;
        EXPECT_EQ (file.loadFileAsString(), "new") << target;
        EXPECT_EQ (modeOf (file), permissions) << target;
        EXPECT_EQ (folder.entry (target).modificationMs, 1700000000123) << target;
    }

    // A folder in the target's place: nothing replaced, no temporary file left.
    PendingFile blocked (folder);
    ASSERT_TRUE (blocked.write ("x", 1));
    EXPECT_FALSE (blocked.commit ("real", 0644, std::nullopt));
    EXPECT_TRUE (blocked.failedToReplace());
    EXPECT_EQ (base.findChildFiles (juce::File::findFiles, false, ".qln-tmp-*").size(), 0);
    expectOutsideUntouched();
}

TEST (PendingFile, TemporaryNamesAreTheirOwnPattern)
{
    EXPECT_TRUE (PendingFile::isTemporaryName (".qln-tmp-abcdeFGHIJ"));

    for (const auto* name : { ".qln-tmp-abc", ".qln-tmp-abcdeFGHIJK", ".qln-tmp-abcde1GHIJ", "EULA.txt.norvo-new",
             ".EULA.txt.abcdef", "qln-tmp-abcdeFGHIJ" })
        EXPECT_FALSE (PendingFile::isTemporaryName (name)) << name;
}
} // namespace qln
