#include "platform/WindowVisibility.h"

#include "platform/XConnection.h"

namespace qln
{
bool isNativeWindowViewable (void* nativeWindowHandle)
{
    auto* display = x11::ownDisplay();

    if (display == nullptr || nativeWindowHandle == nullptr)
        return true;

    XWindowAttributes attributes {};
    x11::ErrorTrap trap (display);
    const auto known = XGetWindowAttributes (display, reinterpret_cast<Window> (nativeWindowHandle), &attributes) != 0;

    if (! known || trap.failed())
        return true; // a window the host destroyed under us

    return attributes.map_state == IsViewable;
}
} // namespace qln
