#pragma once

namespace qln
{
/** Whether the system would show a native window now: on X11, whether it and every window it sits in
    are mapped (map state IsViewable).

    A host may close a plug-in's editor by hiding only its own window around it: the editor's window
    stays mapped inside the hidden one, nothing tells the framework, and the framework's isShowing()
    stays true. The system's view of the window hierarchy still says the editor cannot be seen.

    True when the question cannot be asked (a null handle, no display connection, a window the server
    no longer knows): then the framework's own answer stands. Asks the display server
    over a connection of its own (a round trip). Message thread. */
bool isNativeWindowViewable (void* nativeWindowHandle);
} // namespace qln
