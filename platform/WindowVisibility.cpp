#include "platform/WindowVisibility.h"

// Apart from the framework's headers: Xlib's macros (Bool, Status, ...) clash with its names.
#include <X11/Xlib.h>

namespace qln
{
namespace
{
bool badWindow = false;

// A window the host destroyed under us is a BadWindow error; Xlib's default handler would end the
// process.
int noteXError (Display*, XErrorEvent*)
{
    badWindow = true;
    return 0;
}

/** A connection of our own: the framework's is not public, and window ids are the same on every
    connection to one server. Opened on first use, closed at exit. */
struct ViewabilityConnection
{
    ViewabilityConnection()
        : display (XOpenDisplay (nullptr))
    {
    }

    ~ViewabilityConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    ViewabilityConnection (const ViewabilityConnection&) = delete;
    ViewabilityConnection& operator= (const ViewabilityConnection&) = delete;

    Display* display;
};
} // namespace

bool isNativeWindowViewable (void* nativeWindowHandle)
{
    static ViewabilityConnection connection;

    if (connection.display == nullptr || nativeWindowHandle == nullptr)
        return true;

    // The error handler is process-wide: ours only for this one request. The request waits for its
    // reply, so its error, if any, arrives while ours is in place; the connection makes no other request.
    badWindow = false;
    const auto previousHandler = XSetErrorHandler (noteXError);

    XWindowAttributes attributes {};
    const auto known =
        XGetWindowAttributes (connection.display, reinterpret_cast<Window> (nativeWindowHandle), &attributes) != 0;
    XSetErrorHandler (previousHandler);

    if (! known || badWindow)
        return true;

    return attributes.map_state == IsViewable;
}
} // namespace qln
