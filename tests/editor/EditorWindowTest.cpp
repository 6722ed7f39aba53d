#include "EditorTesting.h"
#include "editor/QlnEditor.h"
#include "ui/harness/Snapshots.h"

#include <gtest/gtest.h>

namespace qln
{
namespace
{
constexpr int settleMs = 3000; // upper bound for the display and the timer; usually a few frames

/** The editor in a real window on the display, so its timer runs (frames only run while it is showing)
    and menus open. */
class EditorWindowTest : public test::EditorInWindow
{
protected:
    static int openModals() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

    /** The window a menu or alert just opened: the modal component in front. */
    static juce::Component* frontModal()
    {
        ui::test::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, settleMs);
        return juce::Component::getCurrentlyModalComponent();
    }

    ui::SmallKey& barKey (const juce::String& name) { return ui::test::key (editor->getFaceplate().presetBar, name); }

    /** A picture of a shown menu or alert window as the screen shows it, at twice the size. */
    static void snapshot (juce::Component& window, const juce::String& name)
    {
        const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 2.0f);
        EXPECT_EQ (ui::test::writeSnapshot (image, name), "");
    }
};

// On screen the 16 ms timer drives the frames: the scope follows the processor into LIVE and, when the
// signal ends, into STOPPED.
TEST_F (EditorWindowTest, TimerDrivesTheFramesWhileShowing)
{
    ASSERT_TRUE (editor->isShowing());
    playTone (1.0);
    EXPECT_TRUE (ui::test::pumpUntil ([this] { return editor->getFaceplate().scopeView.mode == 1; }, settleMs));

    playSilence();
    EXPECT_TRUE (ui::test::pumpUntil ([this] { return editor->getFaceplate().scopeView.mode == 3; }, settleMs));
}

// A host may close the editor by hiding only its own window, with the editor's window inside it: the
// framework still calls the editor showing, but nothing is on screen, so no frame may run until the host
// shows its window again.
TEST_F (EditorWindowTest, HostHidingItsWindowStopsTheFrames)
{
    // Embedded as a plug-in host embeds it: a window of its own inside the host's window.
    window.removeChildComponent (editor.get());
    editor->addToDesktop (0, window.getWindowHandle());
    editor->setVisible (true);
    playTone (1.0);

    const auto framesAfter = [this] (int framesBefore) { return editor->getFrameCount() > framesBefore + 2; };
    auto frames = editor->getFrameCount();
    ASSERT_TRUE (ui::test::pumpUntil ([&] { return framesAfter (frames); }, settleMs)) << "frames run while shown";

    window.setVisible (false);
    ASSERT_TRUE (editor->isShowing()) << "the framework cannot tell";
    EXPECT_TRUE (ui::test::pumpUntil ([this] { return ! editor->isOnScreen(); }, settleMs));
    EXPECT_TRUE (ui::test::pumpUntil ([this] { return editor->getTimerInterval() > 16; }, settleMs))
        << "the frame timer slowed down";

    frames = editor->getFrameCount();
    playTone (1.0); // new audio: a shown editor would take it into the scope
    ui::test::pumpMessages (600);
    EXPECT_EQ (editor->getFrameCount(), frames) << "no frame while hidden";

    window.setVisible (true);
    EXPECT_TRUE (ui::test::pumpUntil ([&] { return framesAfter (frames); }, settleMs)) << "frames again once shown";
    EXPECT_EQ (editor->getTimerInterval(), 16);
}

// The right-click menu belongs to the faceplate: when the host closes the editor while the menu is open,
// the menu goes too and nothing acts on the deleted editor.
TEST_F (EditorWindowTest, OpenMenuIsDismissedWithTheEditor)
{
    auto& faceplate = editor->getFaceplate();
    const auto at = juce::Point<float> (600.0f, 300.0f);
    const auto before = openModals();

    faceplate.mouseUp (ui::test::mouseEvent (faceplate, at, at, juce::ModifierKeys::rightButtonModifier));
    ASSERT_GT (openModals(), before) << "the menu opened";
    ui::test::pumpMessages (100);
    ASSERT_GT (openModals(), before) << "and stays open";

    editor.reset();
    EXPECT_TRUE (ui::test::pumpUntil ([before] { return openModals() == before; }, settleMs))
        << "and went with the editor";
    ui::test::pumpMessages (100);
}
// Menus and alerts are windows of their own, which the framework gives its default look unless told
// otherwise: each one the editor opens must show in the editor's look (its fonts, colours and menu rows).
TEST_F (EditorWindowTest, MenusAndAlertsShowInTheEditorsLook)
{
    auto& faceplate = editor->getFaceplate();
    auto& bar = faceplate.presetBar;
    const auto* look = &editor->getLookAndFeel();
    ASSERT_NE (look, &juce::LookAndFeel::getDefaultLookAndFeel());

    // The right-click menu.
    const auto at = juce::Point<float> (600.0f, 300.0f);
    faceplate.mouseUp (ui::test::mouseEvent (faceplate, at, at, juce::ModifierKeys::rightButtonModifier));
    auto* menu = frontModal();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (&menu->getLookAndFeel(), look) << "right-click menu";
    snapshot (*menu, "editor-menu-right-click");
    closeAll();

    // The preset menu, from the name field.
    ui::test::click (bar, bar.getNameBox().getCentre().toFloat());
    menu = frontModal();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (&menu->getLookAndFeel(), look) << "preset menu";
    snapshot (*menu, "editor-menu-presets");
    closeAll();

    // The window-size menu, from its key.
    barKey ("Window size").triggerClick();
    menu = frontModal();
    ASSERT_NE (menu, nullptr);
    EXPECT_EQ (&menu->getLookAndFeel(), look) << "window-size menu";
    closeAll();

    // "Preset not saved": a factory name.
    barKey ("Save").triggerClick();
    ui::test::pumpMessages (20);
    auto* nameEditor = ui::test::nameEditor (bar);
    ASSERT_NE (nameEditor, nullptr);
    nameEditor->setText ("Default", false);
    nameEditor->onReturnKey();
    auto* alert = dynamic_cast<juce::AlertWindow*> (frontModal());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Preset not saved");
    EXPECT_EQ (&alert->getLookAndFeel(), look) << "save failure";
    for (auto* child : alert->getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
        {
            EXPECT_GE (button->getWidth(), button->getBestWidthForHeight (button->getHeight()))
                << "\"" << button->getButtonText() << "\" is sized in the editor's font";
        }
    }
    snapshot (*alert, "editor-alert-not-saved");
    closeAll();

    // "Delete preset".
    Preset doomed;
    doomed.name = "Doomed";
    doomed.category = "User";
    doomed.file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Doomed.qlnpreset");
    ui::PresetBar::PresetMenu shown;
    shown.currentUserPreset = doomed;
    bar.handlePresetMenuResult (ui::PresetBar::deleteItem, shown);
    alert = dynamic_cast<juce::AlertWindow*> (frontModal());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete preset");
    EXPECT_EQ (&alert->getLookAndFeel(), look) << "delete confirmation";
    snapshot (*alert, "editor-alert-delete");
    closeAll();
}
} // namespace
} // namespace qln
