#include "EditorTesting.h"
#include "FakeHost.h"
#include "editor/QlnEditor.h"
#include "processor/ParameterLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace qln
{
namespace
{
namespace ids = parameterIds;

constexpr int settleMs = 3000; // upper bound for the display and the posted calls; usually a few ms
constexpr int hostX = 10, hostY = 10, hostWidth = 1400, hostHeight = 1040;

/** The editor embedded in a host's window as a VST3 host embeds it, clicked and typed at through the
    display as a user does: the framework's own window handles the presses (and takes the display's
    focus on each, as it does), and the display routes the keys by its focus. */
class HostKeyboardFocusTest : public ::testing::Test, public test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display: run under xvfb-run (as the project's test command does)";

        ui::test::installForgivingXErrorHandler();
        host = std::make_unique<test::FakeHost> (hostX, hostY, hostWidth, hostHeight);
        if (! host->isValid())
            GTEST_SKIP() << "needs the display's test extension (XTest)";

        editor = std::make_unique<QlnEditor> (*processor);
        ASSERT_LE (editor->getWidth(), hostWidth - 100);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0, host->windowHandle());
        editor->setVisible (true);
        editor->addMouseListener (&releases, true);
        ASSERT_TRUE (ui::test::pumpUntil ([this] { return editor->isOnScreen(); }, settleMs));
        ui::test::pumpMessages (50);
    }

    void TearDown() override
    {
        test::closeMenusAndAlerts();
        if (editor != nullptr)
            editor->removeMouseListener (&releases);
        editor.reset();
        host.reset();
        ui::test::pumpMessages (50);
    }

    Faceplate& faceplate() { return editor->getFaceplate(); }
    ui::SmallKey& barKey (const juce::String& name) { return ui::test::key (faceplate().presetBar, name); }

    /** The screen point of `position` in `component` (its own coordinates, through the faceplate's scale). */
    juce::Point<int> onScreen (juce::Component& component, juce::Point<float> position)
    {
        return editor->getLocalPoint (&component, position).roundToInt() + juce::Point<int> (hostX, hostY);
    }

    /** The user works in the host, then moves the pointer into the editor. */
    void startInTheHost()
    {
        host->takeFocus();
        host->movePointerTo (hostX + hostWidth - 60, hostY + 40); // the host's part of its window
        ui::test::pumpMessages (30);
    }

    /** The user works in the host's own window, which holds the display's focus itself, as a window
        manager leaves it or a toolkit without a focus window keeps it. */
    void startInTheHostsTopLevel()
    {
        host->takeFocusOnTopLevel();
        host->movePointerTo (hostX + hostWidth - 60, hostY + 40);
        ui::test::pumpMessages (30);
    }

    /** Moves into the editor and clicks there in one motion: the framework sees the pointer come in only
        after the window manager has focused the host's window for the click. */
    void clickInOneMotion (juce::Component& component, juce::Point<float> position)
    {
        host->focusOnEveryClick();
        const auto at = onScreen (component, position);
        const auto releasesBefore = releases.count;
        host->clickAt (at.x, at.y);
        ASSERT_TRUE (ui::test::pumpUntil ([&] { return releases.count == releasesBefore + 1; }, settleMs));
        ui::test::pumpMessages (30);
    }

    /** Drags `component` upwards from its centre, the pointer coming in before the press. */
    void drag (juce::Component& component)
    {
        const auto from = onScreen (component, component.getLocalBounds().getCentre().toFloat());
        host->movePointerTo (from.x, from.y);
        ASSERT_TRUE (ui::test::pumpUntil ([&] { return component.isMouseOver (true); }, settleMs));
        ui::test::pumpMessages (30);
        const auto releasesBefore = releases.count;
        host->dragFrom (from.x, from.y, from.x, from.y - 40);
        ASSERT_TRUE (ui::test::pumpUntil ([&] { return releases.count == releasesBefore + 1; }, settleMs));
        ui::test::pumpMessages (30);
    }

    /** Keys typed now reach the host, with the pointer resting where it is: `text`, then Space and Tab. */
    bool typingReachesTheHost (test::FakeHost& window, const std::string& text)
    {
        const auto textBefore = window.textReceived();
        const auto keysBefore = window.keysReceived();
        window.typeText (text);
        window.pressKey ("space");
        window.pressKey ("Tab");
        const auto expectedKeys = keysBefore + (int) text.size() + 2;
        return ui::test::pumpUntil ([&] { return window.keysReceived() >= expectedKeys; }, settleMs)
               && window.textReceived() == textBefore + text + " ";
    }

    /** Clicks through the display and waits until the editor has handled the clicks' releases. */
    void click (juce::Component& component, juce::Point<float> position, int clicks = 1)
    {
        const auto at = onScreen (component, position);
        host->movePointerTo (at.x, at.y);
        // The pointer came in before the press, as a hand moves it, and the editor saw it come in.
        ASSERT_TRUE (ui::test::pumpUntil ([&] { return component.isMouseOver (true); }, settleMs));
        ui::test::pumpMessages (30);
        const auto releasesBefore = releases.count;
        for (int i = 0; i < clicks; ++i)
            host->clickAt (at.x, at.y);
        ASSERT_TRUE (ui::test::pumpUntil ([&] { return releases.count == releasesBefore + clicks; }, settleMs));
        ui::test::pumpMessages (30); // and what it posted
    }

    void click (juce::Component& component, int clicks = 1)
    {
        click (component, component.getLocalBounds().getCentre().toFloat(), clicks);
    }

    bool editorWindowHasFocus() const { return editor->getPeer() != nullptr && editor->getPeer()->isFocused(); }

    /** Space, and whether the host got it. */
    bool spaceReachesTheHost()
    {
        const auto before = host->keysReceived();
        host->pressKey ("space");
        return ui::test::pumpUntil ([&] { return host->keysReceived() > before; }, settleMs);
    }

    bool focusBackWithTheHost()
    {
        return ui::test::pumpUntil (
            [this] { return host->hasFocus() && ! editor->getHostKeyboardFocus().isReturnPending(); }, settleMs);
    }

    /** Counts the mouse releases the editor handled. */
    struct ReleaseCounter : juce::MouseListener
    {
        void mouseUp (const juce::MouseEvent&) override { ++count; }
        int count = 0;
    };

    ReleaseCounter releases;
    std::unique_ptr<test::FakeHost> host;
    std::unique_ptr<QlnEditor> editor;
};

/** A point of the faceplate where nothing but the panel lies (right of the LEARN caption). */
constexpr juce::Point<float> emptyPanel { 1000.0f, 330.0f };

// The framework's window takes the display's focus on every press; after a click anywhere that opens no
// field, the host has its keys again, as if the editor had never been clicked.
TEST_F (HostKeyboardFocusTest, AClickLeavesTheHostsKeysWithTheHost)
{
    const std::pair<const char*, std::function<void()>> clicks[] = {
        { "the bare faceplate", [this] { click (faceplate(), emptyPanel); } },
        { "a preset key", [this] { click (barKey ("Next preset")); } },
        { "a slot key", [this] { click (barKey ("B")); } },
        { "a knob", [this] { click (faceplate().rangeKnob); } },
    };

    const auto presetBefore = processor->presetManager.getCurrentName();
    for (const auto& [what, doClick] : clicks)
    {
        SCOPED_TRACE (what);
        startInTheHost();
        ASSERT_TRUE (spaceReachesTheHost()) << "before the click";

        doClick();
        EXPECT_TRUE (focusBackWithTheHost());
        EXPECT_FALSE (editorWindowHasFocus());
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
        EXPECT_TRUE (spaceReachesTheHost());
    }

    EXPECT_NE (processor->presetManager.getCurrentName(), presetBefore) << "the preset key was clicked";
    EXPECT_EQ (processor->presetManager.getAbSlot(), 1) << "the slot key was clicked";
}

// The window holding the display's focus may be the host's window around the editor itself: a window
// manager that focuses the window it manages, or a host without a focus window. Keys pressed with the
// pointer resting over the editor go to the host then too, before and after a click, and also when the
// window manager focused the host's window before the framework saw the pointer come in.
TEST_F (HostKeyboardFocusTest, TheHostsOwnWindowGetsTheKeysWithThePointerOverTheEditor)
{
    const std::pair<const char*, std::function<void()>> clicks[] = {
        { "the bare faceplate", [this] { click (faceplate(), emptyPanel); } },
        { "a preset key", [this] { click (barKey ("Next preset")); } },
        { "a knob, dragged", [this] { drag (faceplate().rangeKnob); } },
        { "the bare faceplate, in one motion with the window manager's focus",
            [this] { clickInOneMotion (faceplate(), emptyPanel); } },
        { "a knob, in one motion with the window manager's focus",
            [this]
            {
                auto& knob = faceplate().rangeKnob;
                clickInOneMotion (knob, knob.getLocalBounds().getCentre().toFloat());
            } },
    };

    for (const auto& [what, doClick] : clicks)
    {
        SCOPED_TRACE (what);
        startInTheHostsTopLevel();
        host->movePointerTo (onScreen (faceplate(), emptyPanel).x, onScreen (faceplate(), emptyPanel).y);
        ui::test::pumpMessages (30);
        EXPECT_TRUE (typingReachesTheHost (*host, "")) << "the pointer over the editor, before any click";

        doClick();
        EXPECT_TRUE (
            ui::test::pumpUntil ([this] { return ! editor->getHostKeyboardFocus().isReturnPending(); }, settleMs));
        EXPECT_FALSE (editorWindowHasFocus());
        EXPECT_TRUE (typingReachesTheHost (*host, "")) << "after the click, the pointer resting over the editor";
    }
}

// A text entry of the host keeps the letters typed after a click in the editor, whether it sits in the
// host's window around the editor or in another window of the host's that the window manager took the
// focus from for the click. Nothing of the editor takes them.
TEST_F (HostKeyboardFocusTest, AHostsTextEntryKeepsItsLettersAcrossAClick)
{
    test::FakeHost mainWindow (hostX + hostWidth + 20, hostY, 400, 200);
    ASSERT_TRUE (mainWindow.isValid());
    auto* readout = faceplate().dials.front().readout; // TARGET's

    struct Entry
    {
        const char* where;
        test::FakeHost* window;
    };
    const Entry entries[] = { { "in the host's window around the editor", host.get() },
        { "in the host's main window", &mainWindow } };
    const std::pair<const char*, std::function<void()>> clicks[] = {
        { "the bare faceplate", [this] { click (faceplate(), emptyPanel); } },
        { "a knob, dragged", [this] { drag (faceplate().rangeKnob); } },
        { "the bare faceplate, in one motion with the window manager's focus",
            [this] { clickInOneMotion (faceplate(), emptyPanel); } },
        { "a readout's typing, committed with Return",
            [this, readout]
            {
                click (*readout, 2);
                ASSERT_TRUE (ui::test::pumpUntil ([readout] { return readout->getEditor() != nullptr; }, settleMs));
                host->typeText ("-19");
                host->pressKey ("Return");
                ASSERT_TRUE (ui::test::pumpUntil ([this] { return plain (ids::target) == -19.0f; }, settleMs));
            } },
    };

    for (const auto& entry : entries)
        for (const auto& [what, doClick] : clicks)
        {
            SCOPED_TRACE (std::string (entry.where) + ", after " + what);
            host->focusOnEveryClick();
            entry.window->takeFocusOnTopLevel();
            entry.window->movePointerTo (hostX + hostWidth + 100, hostY + 100); // typing in the entry
            ui::test::pumpMessages (30);
            ASSERT_TRUE (typingReachesTheHost (*entry.window, "ab"));
            const auto entryWindow = (unsigned long) reinterpret_cast<std::uintptr_t> (entry.window->windowHandle());
            ASSERT_TRUE (ui::test::pumpUntil (
                [&] { return editor->getHostKeyboardFocus().getFocusSeenOutside() == entryWindow; }, settleMs))
                << "the editor looked at the focus while the pointer was elsewhere";

            const auto range = plain (ids::range);
            doClick();
            EXPECT_TRUE (
                ui::test::pumpUntil ([this] { return ! editor->getHostKeyboardFocus().isReturnPending(); }, settleMs));
            EXPECT_TRUE (typingReachesTheHost (*entry.window, "cl"));
            if (std::string (what) != "a knob, dragged")
            {
                EXPECT_EQ (plain (ids::range), range) << "typing moved nothing in the editor";
            }
        }
}

// With two plug-in windows of the host, clicks in one and then the other leave the keys with the host.
TEST_F (HostKeyboardFocusTest, TwoPluginWindowsLeaveTheKeysWithTheHost)
{
    // Both editors at the smallest size, side by side: the first in the fixture's host window, the second
    // in a host window of its own beside it, on top.
    editor->setSize (870, 720);
    auto secondProcessor = test::makeProcessor();
    secondProcessor->prepareToPlay (44100.0, 512);
    constexpr int secondX = hostX + 910;
    test::FakeHost secondHost (secondX, hostY, 900, 760);
    ASSERT_TRUE (secondHost.isValid());
    QlnEditor secondEditor (*secondProcessor);
    secondEditor.setSize (870, 720);
    secondEditor.setTopLeftPosition (0, 0);
    secondEditor.addToDesktop (0, secondHost.windowHandle());
    secondEditor.setVisible (true);
    secondEditor.addMouseListener (&releases, true);
    ASSERT_TRUE (ui::test::pumpUntil ([&] { return secondEditor.isOnScreen(); }, settleMs));
    host->focusOnEveryClick();
    secondHost.focusOnEveryClick();

    const auto clickOn = [&] (test::FakeHost& window, QlnEditor& clicked, int originX)
    {
        const auto at = clicked.getLocalPoint (&clicked.getFaceplate(), emptyPanel).roundToInt()
                        + juce::Point<int> (originX, hostY);
        const auto releasesBefore = releases.count;
        window.clickAt (at.x, at.y); // in one motion
        ASSERT_TRUE (ui::test::pumpUntil ([&] { return releases.count == releasesBefore + 1; }, settleMs));
        ui::test::pumpMessages (30);
        ASSERT_TRUE (ui::test::pumpUntil (
            [&]
            {
                return ! editor->getHostKeyboardFocus().isReturnPending()
                       && ! secondEditor.getHostKeyboardFocus().isReturnPending();
            },
            settleMs));
    };
    const auto spaceReachesAHost = [&]
    {
        const auto before = host->keysReceived() + secondHost.keysReceived();
        host->pressKey ("space");
        return ui::test::pumpUntil (
            [&] { return host->keysReceived() + secondHost.keysReceived() > before; }, settleMs);
    };

    startInTheHostsTopLevel();
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        clickOn (*host, *editor, hostX);
        EXPECT_TRUE (spaceReachesAHost()) << "after a click in the first";
        clickOn (secondHost, secondEditor, secondX);
        EXPECT_TRUE (spaceReachesAHost()) << "after a click in the second";
    }

    secondEditor.removeMouseListener (&releases);
}

// The fields that take typed text take the display's keys while open: a readout's value (committed by
// Return or Tab) and the preset name (saved by Return). Once one closes, the host has its keys again.
TEST_F (HostKeyboardFocusTest, TypedFieldsTakeTheKeysWhileOpen)
{
    auto* readout = faceplate().dials.front().readout; // TARGET's
    struct Case
    {
        const char* what;
        std::function<void()> open;
        std::function<bool()> isOpen;
        const char* text;
        const char* closingKey;
        std::function<bool()> done;
    };
    const Case cases[] = {
        { "a readout, Return", [this, readout] { click (*readout, 2); },
            [readout] { return readout->getEditor() != nullptr && readout->getEditor()->hasKeyboardFocus (false); },
            "-21", "Return", [this] { return plain (ids::target) == -21.0f; } },
        { "a readout, Tab", [this, readout] { click (*readout, 2); },
            [readout] { return readout->getEditor() != nullptr && readout->getEditor()->hasKeyboardFocus (false); },
            "-17", "Tab", [this] { return plain (ids::target) == -17.0f; } },
        { "the preset name, Return", [this] { click (barKey ("Save")); },
            [this]
            {
                auto* field = ui::test::nameEditor (faceplate().presetBar);
                return field != nullptr && field->hasKeyboardFocus (false);
            },
            "mine", "Return", [this] { return processor->presetManager.getCurrentName() == "mine"; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startInTheHost();
        c.open();
        ASSERT_TRUE (ui::test::pumpUntil (c.isOpen, settleMs)) << "the field opened with the keyboard focus";
        ui::test::pumpMessages (50);
        EXPECT_TRUE (editorWindowHasFocus()) << "the display gives the field its keys";

        const auto keysBefore = host->keysReceived();
        host->typeText (c.text);
        host->pressKey (c.closingKey);
        EXPECT_TRUE (ui::test::pumpUntil (c.done, settleMs)) << "the typed text counted";
        EXPECT_TRUE (ui::test::pumpUntil ([&] { return ! c.isOpen(); }, settleMs)) << "the field closed";
        EXPECT_EQ (host->keysReceived(), keysBefore) << "no typed key reached the host";

        EXPECT_TRUE (focusBackWithTheHost());
        EXPECT_TRUE (spaceReachesTheHost());
    }
}

// A menu takes the display's keys while open (Escape closes it); then the host has them again.
TEST_F (HostKeyboardFocusTest, AMenuTakesTheKeysWhileOpen)
{
    startInTheHost();
    click (barKey ("Window size"));
    ASSERT_TRUE (
        ui::test::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, settleMs));
    ui::test::pumpMessages (50);
    EXPECT_TRUE (editor->getHostKeyboardFocus().isReturnPending());
    EXPECT_FALSE (host->hasFocus());

    host->pressKey ("Escape");
    EXPECT_TRUE (
        ui::test::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, settleMs));
    EXPECT_TRUE (focusBackWithTheHost());
    EXPECT_TRUE (spaceReachesTheHost());
}

// A host that hands the editor's window the display's keys (a keyboard grab) keeps it so after a click.
TEST_F (HostKeyboardFocusTest, KeysTheHostGaveTheEditorStayThere)
{
    host->movePointerTo (hostX + hostWidth - 60, hostY + 40);
    ui::test::pumpMessages (30);
    host->giveFocusTo (editor->getPeer()->getNativeHandle());
    ui::test::pumpMessages (30);

    click (faceplate(), emptyPanel);
    ui::test::pumpMessages (200);
    EXPECT_FALSE (editor->getHostKeyboardFocus().isReturnPending());
    EXPECT_TRUE (editorWindowHasFocus());

    const auto before = host->keysReceived();
    host->pressKey ("space");
    ui::test::pumpMessages (100);
    EXPECT_EQ (host->keysReceived(), before);
}
} // namespace
} // namespace qln
