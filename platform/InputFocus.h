#pragma once

#include <optional>
#include <vector>

namespace qln
{
/** Which window of the display gets the keys: on X11, the input focus (a window id; 0 for none and 1 for
    "the window under the pointer", as the server reports them). Null when the question cannot be asked
    (no display). Asks over a connection of our own (a round trip). Message thread. */
std::optional<unsigned long> currentInputFocus();

/** Whether the focus `focus` names none of the clients' windows: none, the window under the pointer, or
    a root window (where the focus falls back when the window holding it goes). */
bool isFocusOnNoClientWindow (unsigned long focus);

/** Whether `window` is one of the native windows `nativeWindowHandles` or lies inside one of them. False
    for a window the server no longer knows. */
bool isWindowInsideAny (unsigned long window, const std::vector<void*>& nativeWindowHandles);

/** The host's top-level window that holds the native window `nativeWindowHandle`: the nearest window
    around it that a window manager manages (it carries WM_STATE), else the outermost one below the root.
    Null for a window that is itself top-level, or one the server no longer knows. */
std::optional<unsigned long> topLevelWindowAround (void* nativeWindowHandle);

/** Gives the input focus to `focus` (a window id or one of the two special values), the focus falling
    back to its parent should it go. False when the server refused (a window gone or not viewable) or there
    is no display. */
bool setInputFocus (unsigned long focus);
} // namespace qln
