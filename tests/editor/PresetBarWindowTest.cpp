#include "PresetBarTesting.h"

#include "processor/ParameterLayout.h"
#include "processor/UserPresets.h"

#include <gtest/gtest.h>

namespace qln::ui
{
namespace
{
constexpr int settleMs = 2000; // upper bound for the display and the posted calls; usually a few ms

/** The bar in a real window that holds the keyboard focus, next to another component that can take it. */
class PresetBarWindowTest : public test::WindowTest, public test::BarFixture
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        window.setSize (BarFixture::barWidth + 100, 200);
        window.addAndMakeVisible (*bar);
        elsewhere.setWantsKeyboardFocus (true);
        elsewhere.setBounds (BarFixture::barWidth + 10, 60, 50, 20);
        window.addAndMakeVisible (elsewhere);
    }

    void TearDown() override
    {
        closeAlerts();
        window.removeAllChildren();
        WindowTest::TearDown();
    }

    static juce::AlertWindow* openAlert()
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return alert;

        return nullptr;
    }

    static void closeAlerts()
    {
        while (auto* alert = openAlert())
        {
            alert->exitModalState (0);
            test::pumpUntil ([alert] { return openAlert() != alert; }, settleMs);
        }
    }

    /** Clicks the alert's button with that text and waits until the alert is gone. */
    static void answer (const juce::String& buttonText)
    {
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);

        for (auto* child : alert->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && button->getButtonText() == buttonText)
                button->triggerClick();

        ASSERT_TRUE (test::pumpUntil ([] { return openAlert() == nullptr; }, settleMs));
    }

    /** SAVE, then the name typed into the focused editor. */
    void startTyping (const juce::String& text)
    {
        press ("Save");
        ASSERT_NE (nameEditor(), nullptr);
        ASSERT_TRUE (test::pumpUntil ([this] { return nameEditor()->hasKeyboardFocus (false); }, settleMs))
            << "the name editor takes the keyboard focus";
        typeText (text);
    }

    /** Runs the loop until the closed editor's posted deletion has run. */
    void waitForEditorGone()
    {
        EXPECT_TRUE (test::pumpUntil ([this] { return nameEditor() == nullptr; }, settleMs));
    }

    juce::Component elsewhere;
};

TEST_F (PresetBarWindowTest, TypingANameAndReturnSaves)
{
    startTyping ("Night Take");
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    waitForEditorGone();

    EXPECT_TRUE (home.presetFolder().getChildFile ("Night Take.qlnpreset").existsAsFile());
    EXPECT_EQ (manager().getCurrentName(), "Night Take");
    EXPECT_EQ (openAlert(), nullptr);
}

TEST_F (PresetBarWindowTest, EscapeAndFocusLossCancel)
{
    startTyping ("Lost");
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    waitForEditorGone();

    startTyping ("Lost too");
    elsewhere.grabKeyboardFocus();
    waitForEditorGone();

    EXPECT_FALSE (home.presetFolder().exists());
    EXPECT_EQ (manager().getCurrentName(), "Default");
    EXPECT_EQ (openAlert(), nullptr) << "cancelling raises no message";
}

// Every refusal opens "Preset not saved" with its message, closes the editor and changes nothing in the
// manager or in the folder.
TEST_F (PresetBarWindowTest, RefusedNamesAndUnwritableFoldersExplainThemselves)
{
    const auto folderPath = home.presetFolder().getFullPathName();
    const auto cannotWrite = "Could not write to " + folderPath;

    struct Case
    {
        juce::String typed;
        juce::String message;
        std::function<void()> prepare;
    };
    const Case cases[] = {
        { "Default", "\"Default\" is a factory preset name - choose another one.", {} },
        { "default", "\"default\" is a factory preset name - choose another one.", {} },
        { "DEFAULT", "\"DEFAULT\" is a factory preset name - choose another one.", {} },
        { "  Default  ", "\"Default\" is a factory preset name - choose another one.", {} },
        { "pop BALLAD", "\"pop BALLAD\" is a factory preset name - choose another one.", {} },
        { "???", cannotWrite, {} },
        // A file where the folder should be: the folder cannot be created.
        { "Blocked", cannotWrite, [this] { qln::test::TestRoot::makeFile (home.presetFolder(), "keep me"); } },
        // A folder (not empty) where the preset file should be: the write cannot replace it.
        { "Taken", cannotWrite,
            [this] { qln::test::TestRoot::makeFile (home.presetFolder().getChildFile ("Taken.qlnpreset/inside")); } },
    };

    setPlain (parameterIds::target, -20.0f);
    const auto clean = manager().getCleanValues();

    for (const auto& c : cases)
    {
        home.presetFolder().deleteRecursively();
        home.presetFolder().getParentDirectory().createDirectory();
        if (c.prepare)
            c.prepare();

        bar->refresh();
        press ("Save");
        ASSERT_NE (nameEditor(), nullptr);
        nameEditor()->setText (c.typed, false);
        nameEditor()->onReturnKey();

        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr) << c.typed;
        EXPECT_EQ (alert->getName(), "Preset not saved") << c.typed;
        EXPECT_EQ (alert->getDescription(), "Preset not saved. " + c.message) << c.typed;
        EXPECT_EQ (manager().getCurrentName(), "Default") << c.typed;
        EXPECT_EQ (manager().getCleanValues(), clean) << c.typed;
        EXPECT_FALSE (nameEditor() != nullptr && nameEditor()->isVisible()) << c.typed;

        answer ("OK");
        waitForEditorGone();
    }

    EXPECT_EQ (home.presetFolder().getChildFile ("Taken.qlnpreset/inside").loadFileAsString(), "content")
        << "nothing lost";
    EXPECT_EQ (
        home.presetFolder().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, true).size(), 3)
        << "no temporary file left: only Presets, Taken.qlnpreset and its content";
}

TEST_F (PresetBarWindowTest, BlockedFolderKeepsTheFileInItsPlace)
{
    const auto blocker = qln::test::TestRoot::makeFile (home.presetFolder(), "keep me");
    startTyping ("Anything");
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (test::pumpUntil ([] { return openAlert() != nullptr; }, settleMs));
    EXPECT_EQ (openAlert()->getDescription(), "Preset not saved. Could not write to " + blocker.getFullPathName());
    answer ("OK");
    EXPECT_EQ (blocker.loadFileAsString(), "keep me");
}

// Deleting asks first; only "Delete" removes the file, and the current name stays.
TEST_F (PresetBarWindowTest, DeletingAsksFirst)
{
    setPlain (parameterIds::target, -24.0f);
    startTyping ("Doomed");
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    waitForEditorGone();
    const auto file = home.presetFolder().getChildFile ("Doomed.qlnpreset");
    ASSERT_TRUE (file.existsAsFile());

    const auto shown = bar->buildPresetMenu();
    ASSERT_TRUE (shown.currentUserPreset.has_value());

    bar->handlePresetMenuResult (PresetBar::deleteItem, shown);
    ASSERT_NE (openAlert(), nullptr);
    EXPECT_EQ (openAlert()->getDescription(), "Delete preset. Delete the user preset \"Doomed\"?");
    answer ("Cancel");
    EXPECT_TRUE (file.existsAsFile());

    bar->handlePresetMenuResult (PresetBar::deleteItem, shown);
    answer ("Delete");
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_EQ (manager().getCurrentName(), "Doomed");
    EXPECT_FALSE (bar->buildPresetMenu().currentUserPreset.has_value());

    // Already gone: deleting again deletes nothing and raises nothing further.
    bar->handlePresetMenuResult (PresetBar::deleteItem, shown);
    answer ("Delete");
    EXPECT_EQ (openAlert(), nullptr);
}

// A press in the name field opens the preset menu, a press beside it nothing; the window-size key lets
// the faceplate fill its menu and shows it.
TEST_F (PresetBarWindowTest, NameFieldAndWindowSizeKeyOpenTheirMenus)
{
    const auto openedMenu = []
    {
        test::pumpMessages (50);
        return juce::PopupMenu::dismissAllActiveMenus();
    };

    test::click (*bar, bar->getNameBox().getCentre().toFloat());
    EXPECT_TRUE (openedMenu()) << "the preset menu";

    test::click (*bar, { (float) bar->getNameBox().getRight() + 1.0f, 1.0f });
    EXPECT_FALSE (openedMenu()) << "outside the name box";

    int filled = 0;
    bar->onWindowSizeMenu = [&filled] (juce::PopupMenu& menu)
    {
        ++filled;
        menu.addItem ("100 %", [] {});
    };
    press ("Window size");
    EXPECT_EQ (filled, 1);
    EXPECT_TRUE (openedMenu()) << "the window-size menu";

    bar->onWindowSizeMenu = nullptr;
    press ("Window size"); // an empty menu, no call
    test::pumpMessages (50);
    juce::PopupMenu::dismissAllActiveMenus();
}

// An answer that arrives after the bar is gone does nothing.
TEST_F (PresetBarWindowTest, AnswerAfterTheBarIsGoneDoesNothing)
{
    startTyping ("Survivor");
    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    waitForEditorGone();
    const auto file = home.presetFolder().getChildFile ("Survivor.qlnpreset");

    bar->handlePresetMenuResult (PresetBar::deleteItem, bar->buildPresetMenu());
    ASSERT_NE (openAlert(), nullptr);
    window.removeChildComponent (bar.get());
    bar.reset();
    answer ("Delete");
    EXPECT_TRUE (file.existsAsFile());
}
} // namespace
} // namespace qln::ui
