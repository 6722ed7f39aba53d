#include "platform/InputFocus.h"

#include "platform/XConnection.h"

#include <algorithm>

namespace qln
{
namespace
{
/** The parent of `window`, or None at a root window or for a window the server does not know. */
Window parentOf (Display* display, Window window)
{
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    x11::ErrorTrap trap (display);
    const auto known = XQueryTree (display, window, &root, &parent, &children, &count) != 0;

    if (children != nullptr)
        XFree (children);

    if (! known || trap.failed() || window == root)
        return None;

    return parent;
}

/** Whether a window manager manages `window`: the ICCCM marks such a client window with WM_STATE. */
bool isManagedClient (Display* display, Window window)
{
    const auto wmState = XInternAtom (display, "WM_STATE", True);
    if (wmState == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    x11::ErrorTrap trap (display);
    const auto status = XGetWindowProperty (
        display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format, &count, &remaining, &data);

    if (data != nullptr)
        XFree (data);

    return status == Success && ! trap.failed() && type != None;
}

bool isRootWindow (Display* display, Window window)
{
    for (int screen = 0; screen < ScreenCount (display); ++screen)
        if (RootWindow (display, screen) == window)
            return true;

    return false;
}
} // namespace

std::optional<unsigned long> currentInputFocus()
{
    auto* display = x11::ownDisplay();

    if (display == nullptr)
        return std::nullopt;

    Window focus = None;
    int revertTo = 0;
    XGetInputFocus (display, &focus, &revertTo);
    return focus;
}

bool isFocusOnNoClientWindow (unsigned long focus)
{
    if (focus == None || focus == PointerRoot)
        return true;

    auto* display = x11::ownDisplay();
    return display != nullptr && isRootWindow (display, focus);
}

bool isWindowInsideAny (unsigned long window, const std::vector<void*>& nativeWindowHandles)
{
    auto* display = x11::ownDisplay();

    if (display == nullptr || window == None || window == PointerRoot)
        return false;

    // Depth of a window tree is small; the loop also ends at a window that went meanwhile.
    for (auto w = static_cast<Window> (window); w != None; w = parentOf (display, w))
        if (std::find (nativeWindowHandles.begin(), nativeWindowHandles.end(), reinterpret_cast<void*> (w))
            != nativeWindowHandles.end())
            return true;

    return false;
}

std::optional<unsigned long> topLevelWindowAround (void* nativeWindowHandle)
{
    auto* display = x11::ownDisplay();
    const auto window = reinterpret_cast<Window> (nativeWindowHandle);

    if (display == nullptr || window == None)
        return std::nullopt;

    std::optional<unsigned long> outermost;

    // Depth of a window tree is small; the loop ends at the root or at a window that went meanwhile.
    for (auto w = parentOf (display, window); w != None && ! isRootWindow (display, w); w = parentOf (display, w))
    {
        if (isManagedClient (display, w))
            return w;

        outermost = w;
    }

    return outermost;
}

bool setInputFocus (unsigned long focus)
{
    auto* display = x11::ownDisplay();

    if (display == nullptr)
        return false;

    x11::ErrorTrap trap (display);
    XSetInputFocus (display, static_cast<Window> (focus), RevertToParent, CurrentTime);
    return ! trap.failed();
}
} // namespace qln
