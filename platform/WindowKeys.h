#pragma once

namespace qln
{
/** Whether the framework's own window `nativeWindowHandle` (a peer's native handle) is sent the display's
    key presses and releases.

    On X11 a key pressed while the pointer rests over a window inside the window that holds the input focus
    goes to the window under the pointer when that window asks for keys, and on up through its parents
    until one does. A window that does not ask passes the keys on to the host's window around it, which
    is how the keys of a host's window reach the host although the pointer is over an embedded editor.

    Changes only the framework's own selection on its own display connection (a selection is per client);
    every other event it asks for stays. False when the window or the framework's display is gone, or the
    server refused. Message thread. */
bool setWindowReceivesKeys (void* nativeWindowHandle, bool receivesKeys);
} // namespace qln
