#include "EditorTesting.h"
#include "editor/QlnEditor.h"
#include "processor/ParameterLayout.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qln
{
namespace
{
namespace ids = parameterIds;

constexpr int settleMs = 3000; // upper bound for the display and the posted calls; usually a few ms

/** Everything a stray key could change or open: the parameters, the preset manager's name, slots and
    history, the window's size, and the windows and modal components of the process. */
struct Observed
{
    std::vector<float> values;
    juce::String presetName;
    int abSlot = 0;
    std::vector<ValueList> slots;
    int historyIndex = 0;
    std::size_t historySize = 0;
    juce::Rectangle<int> editorBounds;
    int windows = 0; // desktop windows: menus and alerts are windows of their own
    int modals = 0;
    bool nameFieldOpen = false;

    bool operator== (const Observed& other) const
    {
        return values == other.values && presetName == other.presetName && abSlot == other.abSlot
               && slots == other.slots && historyIndex == other.historyIndex && historySize == other.historySize
               && editorBounds == other.editorBounds && windows == other.windows && modals == other.modals
               && nameFieldOpen == other.nameFieldOpen;
    }
};

std::ostream& operator<< (std::ostream& out, const Observed& o)
{
    return out << "preset \"" << o.presetName << "\", slot " << o.abSlot << ", history " << o.historyIndex << "/"
               << o.historySize << ", target " << (o.values.empty() ? 0.0f : o.values.front()) << ", " << o.windows
               << " windows, " << o.modals << " modals, name field " << (o.nameFieldOpen ? "open" : "closed");
}

/** The editor in a real window that holds the keyboard focus, as the standalone program's window does,
    clicked with the framework's own mouse handling (so its focus rules apply) and given keys as the
    display gives them. */
class EditorKeyboardTest : public test::EditorInWindow
{
protected:
    void SetUp() override
    {
        EditorInWindow::SetUp();
        clickTime = juce::Time::currentTimeMillis();
    }

    void TearDown() override
    {
        closeAll();
        EditorInWindow::TearDown();
    }

    ui::PresetBar& bar() { return editor->getFaceplate().presetBar; }
    ui::SmallKey& barKey (const juce::String& name) { return ui::test::key (bar(), name); }
    juce::TextEditor* nameField() { return ui::test::nameEditor (bar()); }

    Observed observe()
    {
        Observed o;
        for (auto* parameter : processor->getParameters())
            o.values.push_back (parameter->getValue());

        auto& manager = processor->presetManager;
        o.presetName = manager.getCurrentName();
        o.abSlot = manager.getAbSlot();
        for (int s = 0; s < PresetManager::numSlots; ++s)
            o.slots.push_back (manager.getSlot (s));
        const auto undo = manager.getUndoHistory();
        o.historyIndex = undo.historyIndex;
        o.historySize = undo.history.size();
        o.editorBounds = editor->getBounds();
        o.windows = juce::ComponentPeer::getNumPeers();
        o.modals = juce::ModalComponentManager::getInstance()->getNumModalComponents();
        o.nameFieldOpen = nameField() != nullptr && nameField()->isVisible();
        return o;
    }

    /** True when the keyboard focus is on no component of the editor. */
    bool editorHoldsNoFocus() const
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused == nullptr || ! (focused == editor.get() || editor->isParentOf (focused));
    }

    /** A left click at `position` of `target`, delivered through its window as the display delivers one,
        far enough from the last that it is never a double click. */
    void clickWithMouse (juce::Component& target, juce::Point<float> position)
    {
        auto* peer = target.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto at = peer->getComponent().getLocalPoint (&target, position);
        clickTime += 1000;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation, clickTime);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clickTime + 50);
        ui::test::pumpMessages (20);
    }

    void clickWithMouse (juce::Component& target)
    {
        clickWithMouse (target, target.getLocalBounds().getCentre().toFloat());
    }

    /** Keys as the display gives them to the window that has the focus. */
    void pressKeys (const std::vector<juce::KeyPress>& keys)
    {
        for (const auto& key : keys)
        {
            pressKey (key);
            ui::test::pumpMessages (20); // the text editor and the menus act on posted messages
        }
    }

    static juce::AlertWindow* openAlert()
    {
        return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    }

    void recordUndoStep (float target)
    {
        setPlain (ids::target, target);
        processor->timerTick (timerClock);
        timerClock += 1.0;
        processor->timerTick (timerClock);
        timerClock += 1.0;
    }

    juce::int64 clickTime = 0;
    double timerClock = 100.0;
};

/** A point of the faceplate where nothing but the panel lies (right of the LEARN caption). */
constexpr juce::Point<float> emptyPanel { 1000.0f, 330.0f };

const juce::KeyPress returnKey (juce::KeyPress::returnKey), escapeKey (juce::KeyPress::escapeKey),
    spaceKey (juce::KeyPress::spaceKey, {}, ' '), tabKey (juce::KeyPress::tabKey), downKey (juce::KeyPress::downKey);

// A plug-in's keys belong to the host. After a click on any control of the preset bar (and whatever the
// click opened is closed the way a user closes it), Return, Space, or Tab then Return change no parameter,
// no preset and no slot, and open nothing; no control keeps the keyboard focus.
TEST_F (EditorKeyboardTest, KeysAfterAClickOnAPresetBarControlDoNothing)
{
    recordUndoStep (-20.0f);
    recordUndoStep (-24.0f); // undo has two steps to go back

    const auto closeWithKey = [this] (const juce::KeyPress& key) { return [this, key] { pressKeys ({ key }); }; };

    struct Control
    {
        juce::String name;
        std::function<void()> click;
        std::function<void()> close; // what the click opened, closed as a user closes it
    };
    const auto key = [this] (const char* name) { return [this, name] { clickWithMouse (barKey (name)); }; };
    const std::vector<Control> controls {
        { "previous", key ("Previous preset"), {} },
        { "next", key ("Next preset"), {} },
        { "name (its menu closed with Escape)",
            [this] { clickWithMouse (bar(), bar().getNameBox().getCentre().toFloat()); }, closeWithKey (escapeKey) },
        { "A", key ("A"), {} },
        { "B", key ("B"), {} },
        { "copy", key ("Copy to the other slot"), {} },
        { "undo", key ("Undo"), {} },
        { "redo", key ("Redo"), {} },
        { "SAVE (the name field closed with Escape)", key ("Save"), closeWithKey (escapeKey) },
        { "SAVE (the name field closed by a click beside it)", key ("Save"),
            [this] { clickWithMouse (editor->getFaceplate(), emptyPanel); } },
        { "name (a preset chosen in its menu with Down and Return)",
            [this] { clickWithMouse (bar(), bar().getNameBox().getCentre().toFloat()); },
            [this] {
                pressKeys ({ downKey, downKey, returnKey });
            } },
        { "window size (its menu closed with Escape)", key ("Window size"), closeWithKey (escapeKey) },
        { "window size (a size chosen with Down and Return)", key ("Window size"),
            [this] {
                pressKeys ({ downKey, returnKey });
            } },
    };
    const std::pair<const char*, std::vector<juce::KeyPress>> keySequences[] = {
        { "Return", { returnKey } },
        { "Space", { spaceKey } },
        { "Tab, Return", { tabKey, returnKey } },
    };

    for (const auto& control : controls)
    {
        for (const auto& [keysName, keys] : keySequences)
        {
            SCOPED_TRACE (control.name + ", then " + keysName);
            control.click();
            if (control.close)
                control.close();
            ASSERT_TRUE (ui::test::pumpUntil ([this] { return observe().modals == 0; }, settleMs)) << "closed";

            EXPECT_TRUE (editorHoldsNoFocus());
            const auto before = observe();
            pressKeys (keys);
            ui::test::pumpMessages (50);
            EXPECT_EQ (observe(), before);
            closeAll();
        }
    }
}

// What a user did in the standalone program: a refused name, Return on the message, Return again.
// A desktop's window manager gives the message the focus and, when it closes, gives the window back
// whatever of it had the focus before: that must be nothing of the editor's.
TEST_F (EditorKeyboardTest, ReturnAfterARefusedNameChangesNothing)
{
    auto& manager = processor->presetManager;
    clickWithMouse (barKey ("Save"));
    typeText ("Mine");
    pressKeys ({ returnKey });
    ASSERT_EQ (manager.getCurrentName(), "Mine");
    ASSERT_TRUE (ui::test::pumpUntil ([this] { return nameField() == nullptr; }, settleMs));

    clickWithMouse (barKey ("Save"));
    typeText ("Default");
    pressKeys ({ returnKey });
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Preset not saved");
    EXPECT_TRUE (editorHoldsNoFocus());

    auto* windowPeer = window.getPeer();
    windowPeer->handleFocusLoss(); // the window manager's focus moves to the message
    alert->getPeer()->handleKeyPress (returnKey);
    ASSERT_TRUE (ui::test::pumpUntil ([] { return openAlert() == nullptr; }, settleMs));
    windowPeer->handleFocusGain(); // and back to the window

    EXPECT_TRUE (editorHoldsNoFocus());
    const auto before = observe();
    pressKeys ({ returnKey });
    pressKeys ({ tabKey, returnKey });
    pressKeys ({ spaceKey });
    ui::test::pumpMessages (50);
    EXPECT_EQ (observe(), before);
    EXPECT_EQ (manager.getCurrentName(), "Mine");
    EXPECT_EQ (plain (ids::latency), 0.0f) << "still Studio";
}

// The open name field is the one part of the editor that takes keys: Return saves, Escape cancels, and a
// press anywhere else cancels: on a control or the panel, in another window of the process, or in the
// host's window around the editor (which reaches the editor as the loss of its window's focus). However
// it closes, the focus goes to nothing of the editor's, so a further Return does nothing.
TEST_F (EditorKeyboardTest, TheNameFieldTakesKeysOnlyWhileOpen)
{
    juce::Component otherWindow; // beside the editor's window, not over it
    otherWindow.setBounds (window.getScreenBounds().getRight() + 20, 100, 120, 80);
    otherWindow.addToDesktop (0);
    otherWindow.setVisible (true);

    struct Case
    {
        const char* what;
        std::function<void()> close;
        bool saved;
    };
    const Case cases[] = {
        { "Return", [this] { pressKeys ({ returnKey }); }, true },
        { "Escape", [this] { pressKeys ({ escapeKey }); }, false },
        { "a click on a bar key", [this] { clickWithMouse (barKey ("Copy to the other slot")); }, false },
        { "a click on a knob", [this] { clickWithMouse (editor->getFaceplate().rangeKnob); }, false },
        { "a click on the panel", [this] { clickWithMouse (editor->getFaceplate(), emptyPanel); }, false },
        { "a click beside the field in its box",
            [this] { clickWithMouse (bar(), bar().getNameBox().getTopLeft().toFloat() + juce::Point<float> (1, 1)); },
            false },
        { "a click in another window", [this, &otherWindow] { clickWithMouse (otherWindow); }, false },
        { "the host taking the focus", [this] { window.getPeer()->handleFocusLoss(); }, false },
    };

    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto name = "Take " + juce::String (++round);
        closeAll();
        window.getPeer()->handleFocusGain();

        clickWithMouse (barKey ("Save"));
        ASSERT_TRUE (ui::test::pumpUntil (
            [this] { return nameField() != nullptr && nameField()->hasKeyboardFocus (false); }, settleMs));
        typeText (name);

        if (round == 1)
        {
            EXPECT_EQ (ui::test::writeSnapshot (
                           bar().createComponentSnapshot (bar().getLocalBounds(), true, 2.0f), "preset-bar-name-field"),
                "");
        }

        c.close();
        ASSERT_TRUE (ui::test::pumpUntil ([this] { return nameField() == nullptr; }, settleMs)) << "the field closed";
        EXPECT_EQ (home.presetFolder().getChildFile (name + ".qlnpreset").existsAsFile(), c.saved);
        EXPECT_EQ (processor->presetManager.getCurrentName() == name, c.saved);
        EXPECT_TRUE (editorHoldsNoFocus());

        closeAll(); // a menu the closing click opened
        const auto before = observe();
        pressKeys ({ returnKey });
        pressKeys ({ spaceKey });
        EXPECT_EQ (observe(), before);
    }

    otherWindow.removeFromDesktop();
}

// A press inside the open field (to place the caret) keeps it open with its text.
TEST_F (EditorKeyboardTest, APressInTheNameFieldKeepsItOpen)
{
    clickWithMouse (barKey ("Save"));
    typeText ("Keep");
    ASSERT_NE (nameField(), nullptr);
    clickWithMouse (*nameField(), { (float) nameField()->getWidth() - 4.0f, 6.0f }); // after the text
    ui::test::pumpMessages (50);
    ASSERT_NE (nameField(), nullptr);
    EXPECT_TRUE (nameField()->isVisible());
    EXPECT_TRUE (nameField()->hasKeyboardFocus (false));

    typeText (" this");
    pressKeys ({ returnKey });
    EXPECT_EQ (processor->presetManager.getCurrentName(), "Keep this");
}

// The other fields and cards that take keys leave none of them behind when they close: a typed value
// (Return) and the about card (Escape, a click).
TEST_F (EditorKeyboardTest, TypedValuesAndCardsLeaveNoFocusBehind)
{
    auto& faceplate = editor->getFaceplate();
    auto* readout = faceplate.dials.front().readout; // TARGET's
    readout->mouseDoubleClick (ui::test::mouseEvent (*readout, { 10.0f, 5.0f }, {}, 2));
    ASSERT_NE (readout->getEditor(), nullptr);
    ASSERT_TRUE (ui::test::pumpUntil ([readout] { return readout->getEditor()->hasKeyboardFocus (false); }, settleMs));
    readout->getEditor()->setText ("-21", false);
    pressKeys ({ returnKey });
    EXPECT_FLOAT_EQ (plain (ids::target), -21.0f);
    EXPECT_TRUE (editorHoldsNoFocus()) << "after a typed value";

    const std::pair<const char*, std::function<void()>> closings[] = {
        { "Escape", [this] { pressKeys ({ escapeKey }); } },
        { "a click", [this, &faceplate] { clickWithMouse (faceplate.aboutOverlay); } },
    };

    for (const auto& [how, close] : closings)
    {
        ASSERT_TRUE (
            ui::test::pumpUntil ([&faceplate] { return ! faceplate.logoArea.isEmpty(); }, settleMs)); // painted
        clickWithMouse (faceplate, faceplate.logoArea.getCentre()); // the maker's word opens the card
        ASSERT_TRUE (faceplate.aboutOverlay.isVisible());
        ASSERT_TRUE (faceplate.aboutOverlay.hasKeyboardFocus (false));
        close();
        EXPECT_FALSE (faceplate.aboutOverlay.isVisible()) << how;
        EXPECT_TRUE (editorHoldsNoFocus()) << "after the about card closed by " << how;
    }

    const auto before = observe();
    pressKeys ({ returnKey });
    pressKeys ({ tabKey, returnKey });
    EXPECT_EQ (observe(), before);
}

// A wrapper's own buttons around the editor (the standalone program's Options button, triggered on the
// press, and its muted-input notice's Settings... button) take no keyboard focus: after a click on one,
// Return, or Tab then Return, presses none of them again.
TEST_F (EditorKeyboardTest, AWrappersButtonsTakeNoKeys)
{
    juce::TextButton options ("Options"), settings ("Settings...");
    options.setTriggeredOnMouseDown (true);
    int clicks = 0;
    options.onClick = settings.onClick = [&clicks] { ++clicks; };

    // Built as the wrapper builds its window: its buttons first, then the editor.
    window.removeChildComponent (editor.get());
    window.setSize (editor->getWidth() + 100, editor->getHeight());
    options.setBounds (editor->getWidth() + 10, 10, 80, 24);
    settings.setBounds (editor->getWidth() + 10, 40, 80, 24);
    window.addAndMakeVisible (options);
    window.addAndMakeVisible (settings);
    window.addAndMakeVisible (*editor);

    clickWithMouse (options);
    ASSERT_EQ (clicks, 1);
    EXPECT_FALSE (options.hasKeyboardFocus (false));
    pressKeys ({ returnKey });
    pressKeys ({ tabKey, returnKey });
    pressKeys ({ spaceKey });
    EXPECT_EQ (clicks, 1);
    EXPECT_FALSE (settings.hasKeyboardFocus (false));

    window.removeChildComponent (&options);
    window.removeChildComponent (&settings);
}
} // namespace
} // namespace qln
