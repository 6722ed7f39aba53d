#include "editor/HostKeyboardFocus.h"

#include "platform/InputFocus.h"

#include <vector>

namespace qln
{
namespace
{
constexpr int retryIntervalMs = 20; // while a field, card or menu takes the keys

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

HostKeyboardFocus::~HostKeyboardFocus()
{
    if (enabled)
        editor.removeMouseListener (this);

    stopTimer();
    cancelPendingUpdate();
}

void HostKeyboardFocus::mouseEnter (const juce::MouseEvent&)
{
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

    if (isWindowInsideAny (*focus, { peer->getNativeHandle() }))
        hostFocus.reset(); // the host gave the editor its keys: they stay
    else if (isFocusOnNoClientWindow (*focus) || ! isWindowInsideAny (*focus, windowsOfThisProcess()))
        hostFocus = focus;
    // else: one of the plug-in's menus or message boxes has it; the host's window noted before stands
}

void HostKeyboardFocus::mouseUp (const juce::MouseEvent&)
{
    if (! hostFocus.has_value())
        return;

    // After the press and release are handled whole: a double-click opens a typed field on the release.
    pending = true;
    triggerAsyncUpdate();
}

void HostKeyboardFocus::handleAsyncUpdate() { tryToReturnFocus(); }

void HostKeyboardFocus::timerCallback() { tryToReturnFocus(); }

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

    if (editorTakesKeys())
    {
        if (! isTimerRunning())
            startTimer (retryIntervalMs);
        return;
    }

    stopTimer();
    pending = false;

    const auto focus = currentInputFocus();

    if (! hostFocus.has_value() || ! focus.has_value() || *focus == *hostFocus)
        return;

    // The press (or a menu or message box it led to) left the focus with the plug-in, or with nothing
    // when such a window closed. Focus the user gave to another window meanwhile is left alone.
    if (isFocusOnNoClientWindow (*focus) || isWindowInsideAny (*focus, windowsOfThisProcess()))
        setInputFocus (*hostFocus);
}
} // namespace qln
