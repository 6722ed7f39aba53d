/*
 * Tests the shortcuts Engine makes for an installation and how KnownFolders finds a user's
 * desktop. Each link is read back from disk with DesktopEntry::read and compared field by field
 * against what the options ask for. A parameterised matrix covers every combination of start menu,
 * standalone, desktop and manual, and single tests cover a missing program, a choice among
 * manuals, creating again, removal, and a menu folder that cannot be made. The last test feeds
 * userDesktopOf several user-dirs files and a linked desktop folder.
 */
#include "setup/Engine.h"

#include "platform/DesktopEntry.h"
#include "platform/KnownFolders.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <tuple>

namespace qln::setup
{
namespace
{
using Launch = DesktopEntry::Launch;

// What one link should hold; name, categories and icon follow one rule for every link and are
// checked in expectLinks instead.
struct ExpectedLink
{
    juce::File target;
    juce::String description;
    Launch launch;
};

/** Every shortcut file in `folder` by file name; an empty map when the folder does not exist. */
std::map<juce::String, DesktopEntry::Link> linksIn (const juce::File& folder)
{
    std::map<juce::String, DesktopEntry::Link> links;

    // Only the folder's own children are read. A subfolder or a file that does not parse as a
    // desktop entry fails the test and is left out of the map.
    for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        const auto link = DesktopEntry::read (file);
        EXPECT_TRUE (link.has_value()) << file.getFullPathName();
        if (link)
            links[file.getFileName()] = *link;
    }

    return links;
}

void expectLinks (const juce::File& folder, const std::map<juce::String, ExpectedLink>& expected,
    const std::string& context, const juce::File& icon)
{
    const auto links = linksIn (folder);
    // Comparing counts first turns any extra link into a failure, since the loop below only looks
    // up the expected names.
    ASSERT_EQ (links.size(), expected.size()) << context << " in " << folder.getFullPathName();

    for (const auto& [name, want] : expected)
    {
        const auto found = links.find (name);
        // An ASSERT here returns from this helper only, so the calling test goes on to check its
        // other folder.
        ASSERT_NE (found, links.end()) << context << ": " << name;
        EXPECT_EQ (found->second.target, want.target) << context << ": " << name;
        EXPECT_EQ (found->second.description, want.description) << context << ": " << name;
        EXPECT_EQ (found->second.name, name.upToLastOccurrenceOf (".desktop", false, false)) << context;
        EXPECT_TRUE (found->second.launch == want.launch) << context << ": " << name;
        // Listed with the audio programs, under the product's own icon.
        EXPECT_EQ (found->second.categories, "AudioVideo;Audio;") << context << ": " << name;
        EXPECT_EQ (found->second.icon, icon) << context << ": " << name;
    }
}

class Shortcuts : public ::testing::Test
{
protected:
    // The program, setup file and icon are made before each test so that links to them can be
    // created; the manual is left for tests to add.
    void SetUp() override
    {
        test::TestRoot::makeFile (program);
        test::TestRoot::makeFile (Engine::setupFile (options.appDir));
        test::TestRoot::makeFile (icon);
    }

    test::TestRoot root;
    Engine engine { root.folder };
    Options options = engine.defaultOptions();
    const juce::File program = Engine::standaloneFile (options.appDir);
    const juce::File icon = options.appDir.getChildFile ("norvo Quillon.png");
    const juce::File manual = Engine::manualDir (options.appDir).getChildFile ("norvo Quillon - User Manual.pdf");
};

// startMenu, standalone, desktop, a manual in the program folder
class ShortcutMatrix : public Shortcuts, public ::testing::WithParamInterface<std::tuple<bool, bool, bool, bool>>
{
};
} // namespace

TEST_P (ShortcutMatrix, CreatesExactlyTheLinksTheOptionsAskFor)
{
    // Four booleans; ::testing::Combine below runs all 16 combinations.
    const auto [startMenu, standalone, desktop, withManual] = GetParam();
    options.startMenu = startMenu;
    options.standalone = standalone;
    options.desktop = desktop;
    if (withManual)
        test::TestRoot::makeFile (manual);

    engine.createShortcuts (options);

    std::map<juce::String, ExpectedLink> menu, shared;
    // The desktop gets only the program link. The menu gets the program link only with standalone,
    // the manual link only when a manual exists, and the setup link whenever the menu is asked
    // for. For (true, false, true, true) that means the Manual and Setup links in the menu and an
    // empty desktop.
    if (startMenu && standalone)
        menu["norvo Quillon.desktop"] = { program, "norvo Quillon", Launch::program };
    if (startMenu && withManual)
        menu["norvo Quillon Manual.desktop"] = { manual, "norvo Quillon user manual", Launch::document };
    if (startMenu)
        menu["norvo Quillon Setup.desktop"] = { Engine::setupFile (options.appDir),
            "Repair, reset, move or uninstall norvo Quillon", Launch::program };
    if (desktop && standalone)
        shared["norvo Quillon.desktop"] = { program, "norvo Quillon", Launch::program };

    const auto context = ::testing::PrintToString (GetParam());
    // With the menu turned off the folder must not exist at all, and linksIn then returns an empty
    // map for it.
    EXPECT_EQ (engine.startMenuDir().isDirectory(), startMenu) << context;
    expectLinks (engine.startMenuDir(), menu, context, icon);
    expectLinks (engine.desktopDir(), shared, context, icon);
}

INSTANTIATE_TEST_SUITE_P (StartMenuStandaloneDesktopManual, ShortcutMatrix,
    ::testing::Combine (::testing::Bool(), ::testing::Bool(), ::testing::Bool(), ::testing::Bool()));

TEST_F (Shortcuts, NoProgramLinkWhenTheProgramIsNotThere)
{
    options.desktop = true;
    // With the program gone, neither place gets its link even though the desktop is asked for,
    // while the setup link is still made.
    ASSERT_TRUE (program.deleteFile());

    engine.createShortcuts (options);

    EXPECT_FALSE (Engine::shortcutFile (engine.startMenuDir(), "norvo Quillon").exists());
    EXPECT_TRUE (Engine::shortcutFile (engine.startMenuDir(), "norvo Quillon Setup").existsAsFile());
    EXPECT_FALSE (Engine::shortcutFile (engine.desktopDir(), "norvo Quillon").exists());
}

TEST_F (Shortcuts, OnlyPdfFilesDirectlyInTheManualFolderGetTheOneManualLink)
{
    const auto manualDir = Engine::manualDir (options.appDir);
    test::TestRoot::makeFile (manualDir.getChildFile ("first.pdf"));
    test::TestRoot::makeFile (manualDir.getChildFile ("second.pdf"));
    test::TestRoot::makeFile (manualDir.getChildFile ("notes.txt"));
    test::TestRoot::makeFile (manualDir.getChildFile ("old").getChildFile ("older.pdf"));

    engine.createShortcuts (options);

    const auto link = DesktopEntry::read (Engine::shortcutFile (engine.startMenuDir(), "norvo Quillon Manual"));
    ASSERT_TRUE (link.has_value());
    EXPECT_EQ (link->target.getParentDirectory(), manualDir);
    EXPECT_TRUE (link->target.hasFileExtension ("pdf"));
    // Three links in all: a single manual link beside the menu's other links, not one per PDF.
    // Which of the two PDFs is chosen is left open.
    EXPECT_EQ (linksIn (engine.startMenuDir()).size(), 3u);
}

TEST_F (Shortcuts, CreatingAgainRemovesLinksTheOptionsNoLongerAskFor)
{
    options.desktop = true;
    engine.createShortcuts (options);
    const auto stray = test::TestRoot::makeFile (engine.startMenuDir().getChildFile ("stray.desktop"));
    const auto neighbour = test::TestRoot::makeFile (engine.desktopDir().getChildFile ("Other.desktop"));

    options.standalone = false;
    // The second call treats the menu folder as wholly its own and removes the stray file, but on
    // the shared desktop it removes only its own link.
    engine.createShortcuts (options);

    EXPECT_FALSE (stray.exists());
    EXPECT_FALSE (Engine::shortcutFile (engine.startMenuDir(), "norvo Quillon").exists());
    EXPECT_TRUE (Engine::shortcutFile (engine.startMenuDir(), "norvo Quillon Setup").existsAsFile());
    EXPECT_FALSE (Engine::shortcutFile (engine.desktopDir(), "norvo Quillon").exists());
    EXPECT_TRUE (neighbour.existsAsFile());
}

TEST_F (Shortcuts, RemovalTakesTheMenuFolderAndTheDesktopLinkOnly)
{
    options.desktop = true;
    engine.createShortcuts (options);
    const auto neighbour = test::TestRoot::makeFile (engine.desktopDir().getChildFile ("Other.desktop"));
    const auto menuParent = engine.startMenuDir().getParentDirectory();

    engine.removeShortcuts();

    EXPECT_FALSE (engine.startMenuDir().exists());
    EXPECT_TRUE (menuParent.isDirectory());
    EXPECT_FALSE (Engine::shortcutFile (engine.desktopDir(), "norvo Quillon").exists());
    EXPECT_TRUE (neighbour.existsAsFile());

    engine.removeShortcuts(); // nothing left: still no failure
}

// Shortcut calls never fail an operation: a file where the menu folder must go just means no links.
TEST_F (Shortcuts, AMenuFolderThatCannotBeMadeIsIgnored)
{
    test::TestRoot::makeFile (engine.startMenuDir().getParentDirectory(), "in the way");
    options.desktop = true;

    engine.createShortcuts (options);

    EXPECT_FALSE (engine.startMenuDir().exists());
    // The desktop link is still made after the menu folder fails.
    EXPECT_TRUE (Engine::shortcutFile (engine.desktopDir(), "norvo Quillon").existsAsFile());
}

// The desktop shortcut goes to the desktop the user's XDG user-dirs file names, and only into a real
// folder of that user's: the setup runs as root and must not follow a link into another folder.
TEST (UserDesktop, IsTheFolderTheUsersDirsNameWhenItIsTheUsersOwn)
{
    test::TestRoot root;
    const auto home = root.folder.getChildFile ("home");
    const auto userDirs = home.getChildFile (".config/user-dirs.dirs");
    // Two candidate folders exist, so each case can resolve to one or the other.
    ASSERT_TRUE (home.getChildFile ("Desktop").createDirectory().wasOk());
    ASSERT_TRUE (home.getChildFile ("Schreibtisch").createDirectory().wasOk());

    // Without a user-dirs file, the result falls back to the Desktop folder under home.
    EXPECT_EQ (KnownFolders::userDesktopOf (home), home.getChildFile ("Desktop")); // no user-dirs file

    struct Case
    {
        const char* line;
        juce::File expected;
    };
    // A named folder that is missing or that equals home gives an empty File rather than the
    // fallback, while a commented-out line is ignored and the fallback holds.
    const Case cases[] = {
        { "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"", home.getChildFile ("Schreibtisch") },
        { "XDG_DESKTOP_DIR=\"$HOME/Missing\"", {} },
        { "XDG_DESKTOP_DIR=\"$HOME/\"", {} }, // the user has no desktop
        { "# XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"", home.getChildFile ("Desktop") },
    };

    for (const auto& c : cases)
    {
        // Each case rewrites the whole file with another key first, so the desktop line must be
        // picked out from among several.
        test::TestRoot::makeFile (userDirs, juce::String ("XDG_MUSIC_DIR=\"$HOME/Music\"\n") + c.line + "\n");
        EXPECT_EQ (KnownFolders::userDesktopOf (home), c.expected) << c.line;
    }

    userDirs.deleteFile();
    ASSERT_TRUE (home.getChildFile ("Desktop").deleteRecursively());
    // Desktop is replaced by a link to another folder, and an empty File comes back even though
    // the target exists.
    ASSERT_EQ (::symlink ("/etc", home.getChildFile ("Desktop").getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (KnownFolders::userDesktopOf (home), juce::File());
}
} // namespace qln::setup
