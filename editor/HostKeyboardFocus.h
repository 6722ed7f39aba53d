#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace qln
{
/** Keeps the host's keys with the host after a click in the plug-in's editor.

    The framework's X11 window takes the display's input focus on every mouse press, so after any click in
    the editor the keys a user meant for the host (Space to play, Tab for a marker) went to the editor,
    which uses none of them, until the user clicked the host. This watches the editor and everything in
    it: when the pointer comes in it notes which window holds the input focus, and once a press is
    handled it gives the focus back to that window.

    Not while the editor takes keys itself: a typed field (a readout's value, the preset name) or a card
    holding the keyboard focus, or a menu or message box open. The focus goes back when the last of these
    closes, unless it has meanwhile gone to a window that is not the plug-in's (the user clicked the host
    or another program). When the host gave the keys to the editor's window before the pointer came in
    (a host's keyboard grab), the focus stays there.

    Only for an editor embedded in a host's window; off where the editor's window is the program's own
    (the standalone program). Message thread. */
class HostKeyboardFocus final : private juce::MouseListener, private juce::Timer, private juce::AsyncUpdater
{
public:
    /** Watches `editor` (which must outlive this) and all its children; does nothing when not `enabled`. */
    HostKeyboardFocus (juce::Component& editor, bool enabled);
    ~HostKeyboardFocus() override;

    /** A press was handled and the focus is still to go back (the editor takes keys meanwhile). */
    bool isReturnPending() const noexcept { return pending; }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    /** True when the editor takes keys now: a field or card of it holds the keyboard focus, or a menu or
        message box is open. */
    bool editorTakesKeys() const;
    void tryToReturnFocus();

    juce::Component& editor;
    const bool enabled;
    std::optional<unsigned long> hostFocus; // where the keys went before the pointer came in
    bool pending = false;

    JUCE_DECLARE_NON_COPYABLE (HostKeyboardFocus)
};
} // namespace qln
