// Apart from the other test helpers: Xlib's macros (KeyPress, Bool, ...) clash with the framework's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qln::ui::test
{
namespace
{
// Ignored, as the framework's own handler does: without a window manager the framework asks for window
// properties whose atoms the bare display never made (BadAtom on ChangeProperty and GetProperty).
int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** A second connection to the display, ours alone. */
struct NudgeConnection
{
    NudgeConnection()
        : display (XOpenDisplay (nullptr))
    {
        if (display != nullptr)
            property = XInternAtom (display, "QLN_TEST_NUDGE", False);
    }

    ~NudgeConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* display;
    Atom property = None;
    long count = 0;
};
} // namespace

void installForgivingXErrorHandler() { XSetErrorHandler (ignoreXError); }

void nudgeWindow (void* nativeWindowHandle)
{
    static NudgeConnection connection;

    if (connection.display == nullptr || nativeWindowHandle == nullptr)
        return;

    ++connection.count;
    XChangeProperty (connection.display, reinterpret_cast<Window> (nativeWindowHandle), connection.property,
        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&connection.count), 1);
    XFlush (connection.display);
}
} // namespace qln::ui::test
