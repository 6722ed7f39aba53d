#include "WidgetTesting.h"

// The framework's platform message dispatch (declared in its Linux messaging code). The modal
// runDispatchLoopUntil is compiled out (JUCE_MODAL_LOOPS_PERMITTED=0), so the tests pump the loop with
// the function it is built on.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qln::ui::test
{
namespace
{
class RepaintCounter final : public juce::CachedComponentImage
{
public:
    explicit RepaintCounter (std::shared_ptr<int> countToUse)
        : count (std::move (countToUse))
    {
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++*count;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override
    {
        ++*count;
        return true;
    }
    void releaseResources() override {}

private:
    std::shared_ptr<int> count;
};

constexpr int windowWidth = 400, windowHeight = 200;
constexpr int focusTimeoutMs = 3000;
} // namespace

juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
    juce::ModifierKeys modifiers)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, 1,
        position != downPosition };
}

juce::MouseEvent mouseEvent (
    juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, clicks, false };
}

void click (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    const auto pressed = modifiers.withFlags (juce::ModifierKeys::leftButtonModifier);
    component.mouseDown (mouseEvent (component, position, pressed));
    component.mouseUp (mouseEvent (component, position, modifiers));
}

std::shared_ptr<int> countRepaints (juce::Component& component)
{
    auto count = std::make_shared<int> (0);
    component.setVisible (true); // invisible components ask for no repaints
    component.setCachedComponentImage (new RepaintCounter (count));
    *count = 0; // installing the hook repaints once
    return count;
}

void stopCounting (juce::Component& component) { component.setCachedComponentImage (nullptr); }

namespace
{
/** Handles what is already queued (a bounded number, in case handlers keep posting). A busy machine can
    use up a pump's time before its first message; what was posted before the pump is handled anyway. */
void dispatchQueued()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    dispatchQueued();

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMilliseconds);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
        {
            dispatchQueued();
            return condition();
        }

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

void WindowTest::SetUp()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display for keyboard focus: run under xvfb-run (as the project's test command does)";

    installForgivingXErrorHandler();
    window.setBounds (40, 40, windowWidth, windowHeight);
    window.setWantsKeyboardFocus (true);
    window.addToDesktop (0);
    window.setVisible (true);
    window.toFront (false);

    // Ready when the window has handled the display's focus event: only then does the framework give the
    // keyboard focus to the window's components (the window itself here). A component focused before that
    // would lose the focus to the window when the event arrives.
    const auto focused = pumpUntil (
        [this]
        {
            auto* peer = window.getPeer();
            if (peer == nullptr)
                return false;
            if (! peer->isFocused())
                peer->grabFocus();
            nudgeWindow (peer->getNativeHandle());
            return window.hasKeyboardFocus (true);
        },
        focusTimeoutMs);
    ASSERT_TRUE (focused) << "the test window never got the keyboard focus from the display";
}

void WindowTest::TearDown()
{
    if (IsSkipped())
        return;

    window.removeAllChildren();
    if (window.isOnDesktop())
        window.removeFromDesktop();
    pumpMessages (10);
}

void WindowTest::pressKey (const juce::KeyPress& key)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (key);
}

void WindowTest::typeText (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        pressKey (juce::KeyPress (static_cast<int> (*p), {}, *p));
}
} // namespace qln::ui::test
