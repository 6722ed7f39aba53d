#pragma once

// Only for the platform pieces that talk to the X server; apart from the framework's headers, whose names
// Xlib's macros (Bool, Status, None, ...) would break.
#include <X11/Xlib.h>

namespace qln::x11
{
/** A display connection of our own, opened on first use and closed at exit; null without a display. The
    framework's connection is not public, and window ids are the same on every connection to one server.
    Message thread. */
Display* ownDisplay();

/** While it lives, X errors on any connection are noted instead of ending the process (Xlib's default
    handler would): a window another client destroyed under us is a BadWindow error, a window not viewable
    a BadMatch. The handler is process-wide, so a trap covers only the few requests it was made for; it
    waits for their replies or errors before it tells whether one failed. */
class ErrorTrap
{
public:
    explicit ErrorTrap (Display* display);
    ~ErrorTrap();

    ErrorTrap (const ErrorTrap&) = delete;
    ErrorTrap& operator= (const ErrorTrap&) = delete;

    /** Whether any request made since the trap was set failed (syncs with the server first). */
    bool failed();

private:
    Display* display;
    XErrorHandler previousHandler;
};
} // namespace qln::x11
