/*
 * Drives the setup component page by page as a user would, using a press helper that mimics a
 * click, against SetupFixture's engine, test root and payload. Each test builds a component with
 * makeComponent and checks the page, the shown buttons and the texts. For real operations it pumps
 * the message loop until the component is no longer busy, because the worker's completion arrives
 * only through that loop. pretendInstalled, called before makeComponent, prepares an existing
 * installation of a given version, which opens the maintenance page at start.
 */
#include "SetupTesting.h"

#include "setup/SetupApp.h"
#include "setup/SetupWindow.h"

#include "ui/WidgetTesting.h"

#include <optional>

namespace qln::setup
{
namespace
{
/** What a click on a shown, enabled button does: a tick box flips, then the button's action runs. */
::testing::AssertionResult press (juce::Button& button)
{
    // A hidden or disabled button fails the assertion instead of running its action, so a page
    // showing the wrong controls is caught.
    if (! button.isVisible() || ! button.isEnabled())
        return ::testing::AssertionFailure() << button.getButtonText() << " cannot be clicked";

    // The toggle flips first and without notification, so onClick already sees the new state.
    if (button.getClickingTogglesState())
        button.setToggleState (! button.getToggleState(), juce::dontSendNotification);

    // A button without an onClick handler only changes its toggle state.
    if (button.onClick)
        button.onClick();

    return ::testing::AssertionSuccess();
}

// Upper limit for pumping the message loop while an operation runs on the worker.
constexpr int operationTimeoutMs = 20000;
} // namespace

using SetupPages = test::SetupFixture;

TEST_F (SetupPages, AFirstStartLeadsFromWelcomeThroughTheLicenceWhoseNextFollowsTheTick)
{
    auto& setup = makeComponent();
    EXPECT_EQ (setup.getPage(), Page::welcome);
    EXPECT_TRUE (setup.cancelButton.isVisible());
    EXPECT_FALSE (setup.backButton.isVisible());

    ASSERT_TRUE (press (setup.nextButton));
    EXPECT_EQ (setup.getPage(), Page::licence);
    EXPECT_TRUE (setup.licenceText.getText().startsWith ("norvo Quillon 1.1.0 - End-User Licence Agreement"));
    // NEXT on the licence page stays disabled until acceptCheck is ticked, and unticking disables
    // it again.
    EXPECT_FALSE (setup.nextButton.isEnabled());

    ASSERT_TRUE (press (setup.acceptCheck));
    EXPECT_TRUE (setup.nextButton.isEnabled());
    ASSERT_TRUE (press (setup.acceptCheck));
    EXPECT_FALSE (setup.nextButton.isEnabled());
    // A third press leaves the tick set for the rest of the road.
    ASSERT_TRUE (press (setup.acceptCheck));

    ASSERT_TRUE (press (setup.nextButton));
    EXPECT_EQ (setup.getPage(), Page::options);
    EXPECT_EQ (setup.nextButton.getButtonText(), "INSTALL");
    // The options page starts from the engine's default folders.
    EXPECT_EQ (setup.appDirRow.getPath(), engine.defaultOptions().appDir);
    EXPECT_EQ (setup.vst3DirRow.getPath(), engine.defaultOptions().vst3Dir);

    ASSERT_TRUE (press (setup.backButton));
    EXPECT_EQ (setup.getPage(), Page::licence);
    EXPECT_TRUE (setup.nextButton.isEnabled()); // the tick is still set
}

TEST_F (SetupPages, IncompleteFoldersShowTheErrorPageWhoseBackReturnsWhereTheUserCameFrom)
{
    // The same message covers empty, blank, relative and root-only paths. Each pass calls
    // makeComponent again, so no page state carries over.
    const auto message = "Choose two complete folder paths (for example /opt/norvo/Quillon).";

    for (const auto* text : { "", "   ", "Quillon", "/" })
    {
        auto& setup = makeComponent();
        setup.show (Page::options);
        setup.appDirRow.editor.setText (text);
        ASSERT_TRUE (press (setup.nextButton));

        EXPECT_EQ (setup.getPage(), Page::error) << text;
        EXPECT_EQ (setup.getErrorText(), message);
        EXPECT_FALSE (setup.isBusy());
        ASSERT_TRUE (press (setup.backButton));
        EXPECT_EQ (setup.getPage(), Page::options) << "nothing installed: back to the options";
    }

    // With an installation present, BACK from the error page leads to maintenance instead of the
    // options page. The empty tree checked below shows that the rejected move created nothing
    // under the default application folder's parent.
    pretendInstalled ("1.1.0");
    auto& setup = makeComponent();
    ASSERT_TRUE (press (setup.moveButton));
    EXPECT_EQ (setup.getPage(), Page::move);
    EXPECT_EQ (setup.appDirRow.getPath(), engine.defaultOptions().appDir);
    setup.vst3DirRow.editor.setText ("plugins");
    ASSERT_TRUE (press (setup.nextButton));
    EXPECT_EQ (setup.getPage(), Page::error);
    ASSERT_TRUE (press (setup.backButton));
    EXPECT_EQ (setup.getPage(), Page::maintenance);
    EXPECT_EQ (qln::test::treeOf (engine.defaultOptions().appDir.getParentDirectory()), juce::StringArray());
}

TEST_F (SetupPages, TheMaintenanceButtonsFollowTheInstalledVersion)
{
    struct Case
    {
        const char* installed;
        bool offersUpdate;
        const char* repairText;
        int repairY, moveY;
    };
    // Only 1.0.0, older than the setup's 1.1.0, shows UPDATE. UPDATE takes the first row and
    // pushes the other rows down 66 units (repair 160 to 226, move 228 to 294). "1.1" counts as
    // equal to 1.1.0, and a newer 1.2.0 turns REPAIR into a reinstall of 1.1.0.
    const Case cases[] = { { "1.0.0", true, "REPAIR", 226, 294 }, { "1.1.0", false, "REPAIR", 160, 228 },
        { "1.1", false, "REPAIR", 160, 228 }, { "1.2.0", false, "INSTALL 1.1.0 AGAIN", 160, 228 } };

    for (const auto& c : cases)
    {
        pretendInstalled (c.installed);
        auto& setup = makeComponent();

        EXPECT_EQ (setup.getPage(), Page::maintenance) << c.installed;
        EXPECT_EQ (setup.updateButton.isVisible(), c.offersUpdate) << c.installed;
        // The update label is set whether or not the button is shown.
        EXPECT_EQ (setup.updateButton.getButtonText(), "UPDATE TO 1.1.0");
        EXPECT_EQ (setup.repairButton.getButtonText(), c.repairText) << c.installed;
        EXPECT_EQ (setup.repairButton.getY(), c.repairY) << c.installed;
        EXPECT_EQ (setup.resetButton.getY(), c.repairY) << c.installed;
        EXPECT_EQ (setup.moveButton.getY(), c.moveY) << c.installed;
        EXPECT_EQ (setup.uninstallButton.getY(), c.moveY) << c.installed;
        EXPECT_FALSE (setup.backButton.isVisible() || setup.nextButton.isVisible());

        for (auto* button : { &setup.cancelButton, &setup.repairButton, &setup.resetButton, &setup.moveButton,
                 &setup.uninstallButton, &setup.closeButton })
            EXPECT_TRUE (button->isVisible()) << button->getButtonText();
    }
}

// The whole window road on a test payload: the pages, the worker, the completion and the fresh read.
TEST_F (SetupPages, AnInstallFromTheWindowReachesTheDonePageAndReadsTheInstallationAgain)
{
    auto& setup = makeComponent();
    ASSERT_TRUE (press (setup.nextButton));
    ASSERT_TRUE (press (setup.acceptCheck));
    ASSERT_TRUE (press (setup.nextButton));
    ASSERT_TRUE (press (setup.standaloneCheck)); // off: no standalone program, no shortcuts of it
    ASSERT_TRUE (press (setup.nextButton));

    EXPECT_EQ (setup.getPage(), Page::progress);
    EXPECT_TRUE (setup.isBusy());
    EXPECT_FALSE (setup.backButton.isVisible() || setup.nextButton.isVisible());

    // While it runs, closing does nothing and a second start is ignored. The completion comes only
    // through the message loop, so the component is busy until it is pumped.
    ASSERT_TRUE (press (setup.closeButton));
    // A direct run call while busy is ignored. finishedCount stays 0 because neither the close
    // press nor the second run ends the setup.
    setup.run (Op::uninstall);
    EXPECT_EQ (finishedCount, 0);

    // pumpUntil runs the message loop until the predicate holds, and the assertion fails if the
    // component is still busy when the limit runs out.
    ASSERT_TRUE (ui::test::pumpUntil ([&] { return ! setup.isBusy(); }, operationTimeoutMs));
    EXPECT_EQ (setup.getPage(), Page::done) << setup.getErrorText();
    // After completion the component reads the installation afresh, so found and version reflect
    // what the worker wrote.
    EXPECT_TRUE (setup.getInstalled().found);
    EXPECT_EQ (setup.getInstalled().version, "1.1.0");
    EXPECT_TRUE (setup.manualButton.isVisible());
    EXPECT_EQ (setup.nextButton.getButtonText(), "FINISH");

    const auto options = engine.defaultOptions();
    // The expected text is built from the same Engine helpers that name the plug-in bundle folder
    // under the VST3 folder and the application folder.
    EXPECT_EQ (setup.getDoneText(),
        "norvo Quillon 1.1.0 is installed.\n\nPlug-in: " + Engine::pluginBundleDir (options.vst3Dir).getFullPathName()
            + "\nProgram, manual and licences: " + options.appDir.getFullPathName()
            + "\n\nYour host lists it after its next plug-in scan.");
    EXPECT_TRUE (Engine::pluginModuleFile (options.vst3Dir).existsAsFile());
    // The unticked standalone option leaves no standalone program on disk, and the fresh read
    // records that.
    EXPECT_FALSE (Engine::standaloneFile (options.appDir).exists());
    EXPECT_FALSE (setup.getInstalled().standalone);

    ASSERT_TRUE (press (setup.nextButton));
    // FINISH on the done page calls the finished callback exactly once.
    EXPECT_EQ (finishedCount, 1);

    // The next start finds the installation, and an uninstall's done page has no manual to open.
    auto& again = makeComponent();
    EXPECT_EQ (again.getPage(), Page::maintenance);
    ASSERT_TRUE (press (again.uninstallButton));
    EXPECT_EQ (again.getPage(), Page::uninstall);
    EXPECT_TRUE (again.backButton.isVisible());
    // NEXT on the uninstall page starts the removal. Afterwards the plug-in module file is gone
    // and no installation is found.
    ASSERT_TRUE (press (again.nextButton));
    ASSERT_TRUE (ui::test::pumpUntil ([&] { return ! again.isBusy(); }, operationTimeoutMs));
    EXPECT_EQ (again.getPage(), Page::done);
    EXPECT_EQ (again.getDoneText(), "norvo Quillon is removed from this computer. Thank you for using it.");
    EXPECT_FALSE (again.manualButton.isVisible());
    EXPECT_FALSE (again.getInstalled().found);
    EXPECT_FALSE (Engine::pluginModuleFile (options.vst3Dir).exists());
}

TEST_F (SetupPages, AFailedUpdateKeepsTheMaintenanceDataAndBackReturnsToMaintenance)
{
    pretendInstalled ("1.0.0");
    // Overwriting the fixture's setup program drops its payload, so the update fails inside the
    // worker with the damaged-file message.
    program.replaceWithText ("a setup without its payload");
    auto& setup = makeComponent();

    ASSERT_TRUE (press (setup.updateButton));
    ASSERT_TRUE (ui::test::pumpUntil ([&] { return ! setup.isBusy(); }, operationTimeoutMs));

    EXPECT_EQ (setup.getPage(), Page::error);
    EXPECT_EQ (setup.getErrorText(), "This setup file is damaged (its program files are missing). Download it again.");
    // The failed update keeps the version read before, so maintenance still offers UPDATE.
    EXPECT_EQ (setup.getInstalled().version, "1.0.0");
    ASSERT_TRUE (press (setup.backButton));
    EXPECT_EQ (setup.getPage(), Page::maintenance);
    EXPECT_TRUE (setup.updateButton.isVisible());
}

// The engine belongs to the application, which deletes it right after the window: the component must
// not let a worker outlive it, and the late completion must find nothing to write into.
TEST_F (SetupPages, DeletingTheComponentWaitsForItsWorker)
{
    auto& setup = makeComponent();
    setup.show (Page::options);
    ASSERT_TRUE (press (setup.nextButton));
    ASSERT_TRUE (setup.isBusy());

    // Resetting the fixture's pointer deletes the component mid-install. The destructor waits for
    // the worker, so the installation is already complete on the next line.
    component.reset();

    EXPECT_TRUE (engine.readInstalled().found); // the worker ran to its end before the component went
    ui::test::pumpMessages (50);                // the completion arrives for a component that is gone
}

TEST_F (SetupPages, PagesShownByNameCarrySampleData)
{
    auto& setup = makeComponent();

    setup.showPageByName ("Welcome"); // names are compared exactly
    EXPECT_EQ (setup.getPage(), Page::welcome);

    // Lower-case names match. Maintenance fills in a sample installation (0.2.3 at the default app
    // folder), which is older than 1.1.0 and so shows UPDATE.
    setup.showPageByName ("maintenance");
    EXPECT_EQ (setup.getPage(), Page::maintenance);
    EXPECT_TRUE (setup.getInstalled().found);
    EXPECT_EQ (setup.getInstalled().version, "0.2.3");
    EXPECT_EQ (setup.getInstalled().appDir, engine.defaultOptions().appDir);
    EXPECT_TRUE (setup.updateButton.isVisible());

    setup.showPageByName ("licence");
    // Showing the licence by name also ticks the accept box, so NEXT is enabled.
    EXPECT_TRUE (setup.acceptCheck.getToggleState());
    EXPECT_TRUE (setup.nextButton.isEnabled());

    setup.showPageByName ("error");
    EXPECT_TRUE (setup.getErrorText().startsWith ("norvo Quillon is in use."));
    EXPECT_TRUE (setup.backButton.isVisible());

    setup.showPageByName ("done");
    EXPECT_TRUE (setup.getDoneText().startsWith ("norvo Quillon 1.1.0 is installed."));

    // An unknown name leaves the current page unchanged.
    setup.showPageByName ("nothing");
    EXPECT_EQ (setup.getPage(), Page::done);
}

// Each page by its name, on a machine where nothing is installed (the maintenance pages bring their own
// sample installation): its buttons, where BACK leads, and exactly the widgets it shows.
TEST_F (SetupPages, EveryPageShowsItsButtonsAndWidgets)
{
    struct Case
    {
        const char* name;
        Page page;
        const char* backText;
        std::optional<Page> backLeadsTo;
        const char* nextText;
        juce::StringArray widgets; // besides the close button and a shown BACK or NEXT
    };
    // An empty backText or nextText means that button is hidden, and backLeadsTo is left empty for
    // pages without BACK.
    const Case cases[] = {
        { "welcome", Page::welcome, "", {}, "NEXT", { "cancelButton" } },
        { "licence", Page::licence, "BACK", Page::welcome, "NEXT", { "licenceText", "acceptCheck" } },
        { "options", Page::options, "BACK", Page::licence, "INSTALL",
            { "appDirRow", "vst3DirRow", "standaloneCheck", "startMenuCheck", "desktopCheck" } },
        { "progress", Page::progress, "", {}, "", {} },
        { "done", Page::done, "", {}, "FINISH", { "manualButton" } }, // the last operation counts as install
        { "maintenance", Page::maintenance, "", {}, "",
            { "cancelButton", "updateButton", "repairButton", "resetButton", "moveButton", "uninstallButton" } },
        { "reset", Page::reset, "BACK", Page::maintenance, "RESET", { "audioSettingsCheck", "updateRemindersCheck" } },
        { "move", Page::move, "BACK", Page::maintenance, "MOVE", { "appDirRow", "vst3DirRow" } },
        { "uninstall", Page::uninstall, "BACK", Page::maintenance, "UNINSTALL", { "userDataCheck" } },
        { "error", Page::error, "BACK", Page::options, "CLOSE", {} }, // nothing installed: back to the options
    };

    for (const auto& c : cases)
    {
        auto& setup = makeComponent();
        setup.showPageByName (c.name);
        EXPECT_EQ (setup.getPage(), c.page) << c.name;
        EXPECT_EQ (setup.backButton.getButtonText(), c.backText) << c.name;
        EXPECT_EQ (setup.nextButton.getButtonText(), c.nextText) << c.name;

        const std::pair<const char*, juce::Component*> widgets[] = { { "backButton", &setup.backButton },
            { "nextButton", &setup.nextButton }, { "cancelButton", &setup.cancelButton },
            { "closeButton", &setup.closeButton }, { "manualButton", &setup.manualButton },
            { "updateButton", &setup.updateButton }, { "repairButton", &setup.repairButton },
            { "resetButton", &setup.resetButton }, { "moveButton", &setup.moveButton },
            { "uninstallButton", &setup.uninstallButton }, { "acceptCheck", &setup.acceptCheck },
            { "standaloneCheck", &setup.standaloneCheck }, { "startMenuCheck", &setup.startMenuCheck },
            { "desktopCheck", &setup.desktopCheck }, { "audioSettingsCheck", &setup.audioSettingsCheck },
            { "updateRemindersCheck", &setup.updateRemindersCheck }, { "userDataCheck", &setup.userDataCheck },
            { "appDirRow", &setup.appDirRow }, { "vst3DirRow", &setup.vst3DirRow },
            { "licenceText", &setup.licenceText } };

        for (const auto& [widgetName, widget] : widgets)
        {
            // A widget must be visible exactly when the case lists it, when it is the close
            // button, or when it is BACK or NEXT with a non-empty label; every other widget must
            // be hidden.
            const auto expected = c.widgets.contains (widgetName) || juce::String (widgetName) == "closeButton"
                                  || (juce::String (widgetName) == "backButton" && *c.backText != 0)
                                  || (juce::String (widgetName) == "nextButton" && *c.nextText != 0);
            EXPECT_EQ (widget->isVisible(), expected) << c.name << ": " << widgetName;
        }

        // BACK is pressed only where the case names a destination.
        if (c.backLeadsTo.has_value())
        {
            ASSERT_TRUE (press (setup.backButton)) << c.name;
            EXPECT_EQ (setup.getPage(), *c.backLeadsTo) << c.name;
        }
    }
}

// --uninstall opens the uninstall page on what is really installed, not on the pictures' sample data.
TEST_F (SetupPages, UninstallFromTheCommandLineShowsTheRealInstallation)
{
    auto& setup = makeComponent();
    // With nothing installed under the test root, the start page is the welcome page.
    SetupApp::openStartPage (setup, { "--test-root", root.folder.getFullPathName() });
    EXPECT_EQ (setup.getPage(), Page::welcome);

    // --uninstall reads the real installation, empty here, rather than the sample data that
    // showPageByName would use. So there is no version, no BACK, and the user-data box is
    // unticked.
    SetupApp::openStartPage (setup, { "--uninstall" });
    EXPECT_EQ (setup.getPage(), Page::uninstall);
    EXPECT_FALSE (setup.getInstalled().found);
    EXPECT_TRUE (setup.getInstalled().version.isEmpty());
    EXPECT_FALSE (setup.backButton.isVisible());
    EXPECT_EQ (setup.nextButton.getButtonText(), "UNINSTALL");
    EXPECT_TRUE (setup.userDataCheck.isVisible());
    EXPECT_FALSE (setup.userDataCheck.getToggleState());
}
} // namespace qln::setup

namespace qln::setup
{
// The real window on the display (Xvfb in CI): centred at the content's size, with no title bar of its own.
TEST_F (SetupPages, TheWindowOpensCentredAtTheContentsSizeWithoutATitleBar)
{
    // Without a DISPLAY the window cannot go on the desktop, so the test is skipped instead of
    // failing.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display: run under xvfb-run (as the project's test command does)";

    ui::test::installForgivingXErrorHandler();
    SetupWindow window (engine);

    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isVisible());
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getTitleBarHeight(), 0);
    EXPECT_EQ (window.getName(), "norvo Quillon Setup");
    EXPECT_EQ (window.getContentComponent()->getBounds().getWidth(), 800);
    EXPECT_EQ (window.getContentComponent()->getBounds().getHeight(), 520);
    // Only the border adds to the 800-unit content width, since the title bar height is 0.
    EXPECT_EQ (window.getBounds().getWidth(), 800 + window.getBorderThickness().getLeftAndRight());
    EXPECT_EQ (&window.getSetupComponent(), window.getContentComponent());

    const auto display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    ASSERT_NE (display, nullptr);
    // A tolerance of 1 allows for integer rounding when the window is centred in the display's
    // user area.
    EXPECT_NEAR (window.getBounds().getCentreX(), display->userArea.getCentreX(), 1);
    EXPECT_NEAR (window.getBounds().getCentreY(), display->userArea.getCentreY(), 1);
}

// The licence box wraps the text at its own width: no line break inside a paragraph, and every word of
// the agreement still there.
TEST_F (SetupPages, TheLicenceIsFlowedIntoParagraphs)
{
    auto& setup = makeComponent();
    const auto shown = setup.licenceText.getText();
    // The agreement is read from the source tree, so the test compares against the file that
    // ships.
    const auto file = juce::File (QLN_SOURCE_DIR).getChildFile ("assets/setup/EULA.txt").loadFileAsString();

    // Splitting on spaces and line breaks and dropping empty tokens leaves only the words, so
    // reflowing may change spacing and breaks but not the wording.
    const auto words = [] (const juce::String& text)
    {
        auto tokens = juce::StringArray::fromTokens (text, " \r\n", "");
        tokens.removeEmptyStrings();
        return tokens;
    };
    EXPECT_EQ (words (shown), words (file));
    // With n newlines and p "\n\n" pairs, the sum is (L - n) + L - (L - 2p) = L - n + 2p, which
    // equals L only when n = 2p. For example, two paragraph breaks give n 4 and p 2 and pass,
    // while one stray newline gives L - 1 and fails.
    EXPECT_EQ (shown.removeCharacters ("\n").length() + shown.length() - shown.replace ("\n\n", "").length(),
        shown.length()); // every line break is half of a paragraph break
    EXPECT_TRUE (shown.contains ("the plug-in, the standalone program, the setup program"));
    EXPECT_FALSE (shown.contains ("\n\n\n"));
}
} // namespace qln::setup
