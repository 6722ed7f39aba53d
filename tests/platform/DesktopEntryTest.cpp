/*
 * Tests the writer and reader of desktop launcher files against files in a test root. Write
 * produces a fixed six-line application entry with mode 0644 and quotes the target in its Exec
 * line. A value passes through two escaping layers: the quoted-argument layer first, then the
 * escaping of the whole value. Read must restore target, description and launch kind exactly, and
 * must reject files that are not application entries or whose program is not an absolute path.
 */
#include "platform/DesktopEntry.h"

#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace qln
{
namespace
{
using Launch = DesktopEntry::Launch;
} // namespace

TEST (DesktopEntry, WritesAnApplicationEntryWithTheTargetQuoted)
{
    test::TestRoot root;
    const auto link = root.folder.getChildFile ("norvo Quillon.desktop");
    const juce::File target ("/opt/norvo/Quillon/norvo Quillon");

    ASSERT_TRUE (DesktopEntry::write (link, target, "norvo Quillon", Launch::program));

    EXPECT_EQ (link.loadFileAsString(), "[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=norvo Quillon\n"
                                        "Comment=norvo Quillon\n"
                                        "Exec=\"/opt/norvo/Quillon/norvo Quillon\"\n"
                                        "Terminal=false\n");

    struct stat info
    {
    };
    ASSERT_EQ (::stat (link.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0644u); // read by launchers, never run; changed by its owner only
}

// The format's two layers: inside a quoted argument ", `, $ and \ take a backslash and % doubles; then the
// whole value escapes backslashes and control characters.
TEST (DesktopEntry, EscapesEveryCharacterThatCouldChangeTheCommand)
{
    // Inside quotes, $, ` and " each take a backslash and % becomes %%; "/a" and the space stay as
    // they are because quoting already holds them.
    EXPECT_EQ (DesktopEntry::execValue ({ "xdg-open", "/a b/$HOME `x` \"q\" 100%" }),
        "\"xdg-open\" \"/a b/\\$HOME \\`x\\` \\\"q\\\" 100%%\"");

    test::TestRoot root;
    const auto link = root.folder.getChildFile ("odd.desktop");
    // The target holds a backslash, a line end, a second Exec= and a %u field code. Unescaped, any
    // of these could change the command a launcher runs.
    const juce::File target ("/tmp/back\\slash\nExec=rm -rf %u;|&.pdf");

    ASSERT_TRUE (DesktopEntry::write (link, target, "two\nlines", Launch::document));

    juce::StringArray lines;
    lines.addLines (link.loadFileAsString());
    // A line end in the target or the name must not start a line of its own.
    EXPECT_EQ (lines.size(), 7); // six lines and the empty one after the final line end
    // The backslash doubles in the argument layer and doubles again in the value layer, giving
    // four; the line end becomes \n and %u becomes %%u.
    EXPECT_TRUE (lines.contains ("Exec=\"xdg-open\" \"/tmp/back\\\\\\\\slash\\nExec=rm -rf %%u;|&.pdf\""));
    EXPECT_TRUE (lines.contains ("Comment=two\\nlines"));

    const auto readBack = DesktopEntry::read (link);
    ASSERT_TRUE (readBack.has_value());
    EXPECT_EQ (readBack->target.getFullPathName(), target.getFullPathName());
    EXPECT_EQ (readBack->description, "two\nlines");
    // The document launch kind must come back from the Exec line it wrote.
    EXPECT_TRUE (readBack->launch == Launch::document);
}

TEST (DesktopEntry, ParsesExecLinesAsLaunchersSplitThem)
{
    struct Case
    {
        const char* value;
        juce::StringArray expected;
    };
    // Runs of spaces and tabs split arguments. Inside quotes, \" is a quote, "" is an empty
    // argument and %% is %; an empty value gives no arguments.
    const Case cases[] = {
        { "prog", { "prog" } },
        { "prog  a\tb", { "prog", "a", "b" } },
        { "\"/a b/prog\" \"x\\\"y\" \"\"", { "/a b/prog", "x\"y", "" } },
        { "\"100%%\"", { "100%" } },
        { "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (DesktopEntry::parseExecValue (c.value), c.expected) << c.value;
}

TEST (DesktopEntry, ReadsNothingFromFilesThatAreNoApplicationEntries)
{
    test::TestRoot root;
    // An empty file, a Link entry, the wrong group and a relative Exec program must each read as
    // nothing.
    const char* const texts[] = { "", "[Desktop Entry]\nType=Link\nURL=file:///x\n",
        "[Other Group]\nType=Application\nExec=/bin/true\n",
        "[Desktop Entry]\nType=Application\nExec=relative-program\n" };

    for (auto* text : texts)
        EXPECT_FALSE (DesktopEntry::read (test::TestRoot::makeFile (root.folder.getChildFile ("x.desktop"), text)))
            << text;

    EXPECT_FALSE (DesktopEntry::read (root.folder.getChildFile ("missing.desktop")));
    // Write reports failure when the link's folder does not exist.
    EXPECT_FALSE (DesktopEntry::write (root.folder.getChildFile ("missing").getChildFile ("x.desktop"),
        juce::File ("/bin/true"), "", Launch::program));
}
} // namespace qln
