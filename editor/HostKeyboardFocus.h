#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace qln
{
/** Keeps the host's keys with the host while the pointer rests over the plug-in's editor, and after a
    click in it.

    Two things on X11 would keep them from the host. The display sends a key pressed with the pointer over
    the editor to the editor's window whenever the window holding the input focus is one of the windows
    around the editor (the host's plug-in window, as a window manager leaves it after a click), and the
    editor uses none of them. And the framework's window takes the input focus on every mouse press.

    So the editor's window asks for no keys while nothing in the editor types: the display then passes
    them on to the host's window around it, whichever of the host's windows holds the focus. While a typed
    field (a readout's value, the preset name) or a card holds the keyboard focus, or a menu or message
    box is open, the window asks for keys again, for exactly that long. And when the pointer comes in it
    notes which window holds the input focus; once a press is handled and nothing types any more, it
    gives the focus back to that window, unless the focus has meanwhile gone to a window that is not the
    plug-in's (the user clicked the host or another program). A host that gave the editor's window the
    focus before the pointer came in (a keyboard grab) keeps it so.

    A window manager that focuses on click moves the focus to the host's window around the editor before
    the editor hears of a pointer that came in with the click; so while the pointer is elsewhere it looks
    every 50 ms which window holds the focus, and the keys go back to that one.

    Only for an editor embedded in a host's window; off where the editor's window is the program's own
    (the standalone program). Message thread. */
class HostKeyboardFocus final : private juce::MouseListener, private juce::Timer, private juce::AsyncUpdater
{
public:
    /** Watches `editor` (which must outlive this) and all its children; does nothing when not `enabled`. */
    HostKeyboardFocus (juce::Component& editor, bool enabled);
    ~HostKeyboardFocus() override;

    /** The editor was placed in a window or taken out of one: a new window asks for no keys. */
    void windowChanged();

    /** The keyboard focus came into the editor or left it: its window asks for keys while it takes them. */
    void keyboardFocusChanged();

    /** A press was handled and the focus is still to go back (the editor takes keys meanwhile). */
    bool isReturnPending() const noexcept { return pending; }

    /** The window the last look saw holding the focus while the pointer was elsewhere. */
    std::optional<unsigned long> getFocusSeenOutside() const noexcept { return focusOutside; }

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;
    void handleAsyncUpdate() override;

    /** True when the editor takes keys now: a field or card of it holds the keyboard focus, or a menu or
        message box is open. */
    bool editorTakesKeys() const;

    /** Lets the editor's window ask for keys exactly while the editor takes them. */
    void updateKeySelection();
    void lookAtTheFocusOutside();
    void tryToReturnFocus();

    juce::Component& editor;
    const bool enabled;
    std::optional<unsigned long> hostFocus;    // where the keys went before the pointer came in
    std::optional<unsigned long> focusOutside; // the last look's, the pointer elsewhere
    bool pending = false;
    void* keysWindow = nullptr; // the window whose selection was last set ...
    bool keysSelected = true;   // ... and whether it asks for keys (a new window does)

    JUCE_DECLARE_NON_COPYABLE (HostKeyboardFocus)
};
} // namespace qln
