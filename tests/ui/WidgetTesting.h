#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

/** Helpers for the widget tests: synthetic mouse events, a repaint counter, a message pump and a real
    window for the tests that need keyboard focus. */
namespace qln::ui::test
{
/** A mouse event on `component` at `position` (its own coordinates), pressed there; `clicks` 2 for the
    second click of a double-click. */
juce::MouseEvent mouseEvent (
    juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers = {}, int clicks = 1);

/** A drag or release event at `position` of a press at `downPosition`. */
juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
    juce::ModifierKeys modifiers = {});

/** A press and release at the same point. */
void click (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers = {});

/** Counts the repaints a component asks for, through a cached-image hook the framework calls on every
    repaint of a visible component. The component owns the hook; remove it with stopCounting before
    rendering the component (a component with a cached image paints through it). */
std::shared_ptr<int> countRepaints (juce::Component& component);
void stopCounting (juce::Component& component);

/** Runs the message loop for `milliseconds`: posted calls, the text editor's key and focus messages and
    window events are delivered. */
void pumpMessages (int milliseconds);

/** Runs the message loop until `condition` holds or `timeoutMilliseconds` pass; returns the condition. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds);

/** The framework installs its forgiving X error handlers only in a standalone application (a plug-in's host
    brings its own). Without one, Xlib's default handler ends the process at the first harmless error, such
    as a window property the bare test display does not know. This one reports and goes on. */
void installForgivingXErrorHandler();

/** Makes the display send the window an event (a property change, from a connection of our own). The
    framework reads its display connection only when the connection's socket turns readable; an event that
    Xlib already read along with a reply (the framework asks the display for its focus all the time) waits
    in Xlib's queue until something else arrives. Without a window manager nothing else does, and the
    window's first focus event could wait for seconds. */
void nudgeWindow (void* nativeWindowHandle);

/** A fixture with a real top-level window on the display (Xvfb in CI) that holds the keyboard focus, for
    tests of typing and focus. Without a display a component has no peer and never takes the focus, so
    such tests would pass without testing anything: they are skipped instead. */
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /** Sends a key to whatever component has the keyboard focus, the way the window would. */
    void pressKey (const juce::KeyPress& key);
    void typeText (const juce::String& text);

    juce::Component window;
};
} // namespace qln::ui::test
