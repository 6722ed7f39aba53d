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
