#include "EditorTesting.h"
#include "editor/QlnEditor.h"

#include <gtest/gtest.h>

namespace qln
{
namespace
{
constexpr int settleMs = 3000; // upper bound for the display and the timer; usually a few frames

/** The editor in a real window on the display, so its timer runs (frames only run while it is showing)
    and menus open. */
class EditorWindowTest : public ui::test::WindowTest, public test::ProcessorFixture
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        editor = std::make_unique<QlnEditor> (*processor);
        window.setSize (editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
    }

    void TearDown() override
    {
        editor.reset();
        ui::test::pumpMessages (50);
        WindowTest::TearDown();
    }

    static int openModals() { return juce::ModalComponentManager::getInstance()->getNumModalComponents(); }

    std::unique_ptr<QlnEditor> editor;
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
    EXPECT_TRUE (ui::test::pumpUntil ([this] { return !editor->isOnScreen(); }, settleMs));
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
} // namespace
} // namespace qln
