#include "editor/HostKeyboardFocus.h"

#include "platform/InputFocus.h"
#include "platform/WindowKeys.h"

#include <vector>

namespace qln
{
namespace
{
constexpr int retryIntervalMs = 20; // while a field, card or menu takes the keys
constexpr int lookIntervalMs = 50;  // at the focus while the pointer is elsewhere: well below a hand's move

/** The native windows of every window of this process: the editor's, its menus' and message boxes'. */
std::vector<void*> windowsOfThisProcess()
{
    std::vector<void*> handles;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            handles.push_back (peer->getNativeHandle());

    return handles;
}
} // namespace

HostKeyboardFocus::HostKeyboardFocus (juce::Component& editorToWatch, bool isEnabled)
    : editor (editorToWatch)
    , enabled (isEnabled)
{
    if (enabled)
        editor.addMouseListener (this, true);
}

void HostKeyboardFocus::windowChanged()
{
    keysWindow = nullptr;
    updateKeySelection();

    if (enabled && editor.getPeer() != nullptr)
        startTimer (pending ? retryIntervalMs : lookIntervalMs);
    else
        stopTimer();
}

void HostKeyboardFocus::keyboardFocusChanged() { updateKeySelection(); }

void HostKeyboardFocus::updateKeySelection()
{
    if (! enabled)
        return;

    auto* peer = editor.getPeer();
    if (peer == nullptr)
    {
        keysWindow = nullptr;
        return;
    }

    const auto wanted = editorTakesKeys();
    if (peer->getNativeHandle() == keysWindow && wanted == keysSelected)
        return;

    // A window the server refused stays as the framework made it (asking for keys); the next change tries again.
    keysWindow = setWindowReceivesKeys (peer->getNativeHandle(), wanted) ? peer->getNativeHandle() : nullptr;
    keysSelected = wanted;
}

HostKeyboardFocus::~HostKeyboardFocus()
{
    if (enabled)
        editor.removeMouseListener (this);

    stopTimer();
    cancelPendingUpdate();
}

void HostKeyboardFocus::mouseEnter (const juce::MouseEvent&)
{
    updateKeySelection();

    // While a return is pending the focus is the editor's own on purpose; what the host had stays noted.
    if (pending)
        return;

    auto* peer = editor.getPeer();
    const auto focus = currentInputFocus();

    if (peer == nullptr || ! focus.has_value())
    {
        hostFocus.reset();
        return;
    }

    const auto ownWindow = peer->getNativeHandle();
    // Asked only where needed: the pointer enters the editor's every control, and this is a walk of round trips.
    const auto around = [ownWindow] { return topLevelWindowAround (ownWindow); };

    if (isWindowInsideAny (*focus, { ownWindow }))
    {
        // The framework takes the focus on every press, before its components hear of the pointer coming
        // in when the display reported both at once: a focus that is already the editor's during a press
        // is the framework's, and the keys go back to where they were before. Without a press, the host
        // gave the editor its keys (a keyboard grab): they stay.
        if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
            hostFocus = focusOutside.has_value() ? focusOutside : around();
        else
            hostFocus.reset();
    }
    else if (isFocusOnNoClientWindow (*focus) || ! isWindowInsideAny (*focus, windowsOfThisProcess()))
    {
        // A window manager that focuses on click gives the host's window around the editor the focus
        // before the editor hears of the pointer when the hand moves in and clicks at once; the keys
        // were with the window the last look outside saw (a text entry of the host's, say).
        const auto justActivated = focusOutside.has_value() && focusOutside != focus && focus == around();
        hostFocus = justActivated ? focusOutside : focus;
    }
    else if (! hostFocus.has_value())
    {
        // Another window of the plug-in's (another editor, a menu, a message box) has it and no host
        // window was noted before: the window the last look outside saw, else the host's window around
        // this editor, takes the keys.
        hostFocus = focusOutside.has_value() ? focusOutside : around();
    }
}

void HostKeyboardFocus::lookAtTheFocusOutside()
{
    if (! editor.isShowing() || editor.isMouseOver (true))
        return;

    const auto focus = currentInputFocus();

    if (focus.has_value() && ! isFocusOnNoClientWindow (*focus) && ! isWindowInsideAny (*focus, windowsOfThisProcess()))
        focusOutside = focus;
}

void HostKeyboardFocus::mouseUp (const juce::MouseEvent&)
{
    // A menu a press opened is open by now (the component handles the release before its listeners); its
    // keys come through the editor's window, which holds the focus after the press.
    updateKeySelection();

    if (! hostFocus.has_value())
        return;

    // After the press and release are handled whole: a double-click opens a typed field on the release.
    pending = true;
    triggerAsyncUpdate();
}

void HostKeyboardFocus::handleAsyncUpdate() { tryToReturnFocus(); }

void HostKeyboardFocus::timerCallback()
{
    if (pending)
        tryToReturnFocus();
    else
        lookAtTheFocusOutside();
}

bool HostKeyboardFocus::editorTakesKeys() const
{
    if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        return true;

    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &editor || editor.isParentOf (focused));
}

void HostKeyboardFocus::tryToReturnFocus()
{
    if (! pending)
        return;

    updateKeySelection();

    if (editorTakesKeys())
    {
        if (getTimerInterval() != retryIntervalMs)
            startTimer (retryIntervalMs);
        return;
    }

    startTimer (lookIntervalMs);
    pending = false;

    const auto focus = currentInputFocus();

    if (! hostFocus.has_value() || ! focus.has_value() || *focus == *hostFocus)
        return;

    // The press (or a menu or message box it led to) left the focus with the plug-in, or with nothing
    // when such a window closed. Focus the user gave to another window meanwhile is left alone.
    if (! isFocusOnNoClientWindow (*focus) && ! isWindowInsideAny (*focus, windowsOfThisProcess()))
        return;

    // A window gone meanwhile leaves the keys to the host's window around the editor.
    if (! setInputFocus (*hostFocus))
        if (auto* peer = editor.getPeer())
            if (const auto around = topLevelWindowAround (peer->getNativeHandle()))
                setInputFocus (*around);
}
} // namespace qln
