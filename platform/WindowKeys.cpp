// The framework's X display connection is reachable only through its window-system header, which the
// framework declares when asked for its X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/WindowKeys.h"
#include "platform/XConnection.h"

#include <optional>

namespace qln
{
namespace
{
constexpr long keyEventsMask = KeyPressMask | KeyReleaseMask;

::Display* frameworksDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}

/** The events the framework's connection asks for on `window`; none for a window the server does not know. */
std::optional<long> selectedEvents (::Display* display, ::Window window)
{
    XWindowAttributes attributes {};
    x11::ErrorTrap trap (display);
    const auto known = XGetWindowAttributes (display, window, &attributes) != 0;

    if (! known || trap.failed())
        return std::nullopt;

    return attributes.your_event_mask;
}
} // namespace

bool setWindowReceivesKeys (void* nativeWindowHandle, bool receivesKeys)
{
    auto* display = frameworksDisplay();
    const auto window = reinterpret_cast<::Window> (nativeWindowHandle);

    if (display == nullptr || window == None)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto mask = selectedEvents (display, window);

    if (! mask.has_value())
        return false;

    const auto wanted = receivesKeys ? (*mask | keyEventsMask) : (*mask & ~keyEventsMask);

    if (wanted == *mask)
        return true;

    x11::ErrorTrap trap (display);
    XSelectInput (display, window, wanted);
    return ! trap.failed();
}
} // namespace qln
