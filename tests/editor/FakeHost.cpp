// Apart from the other test helpers: Xlib's macros (KeyPress, Bool, None, ...) clash with the framework's names.
#include "FakeHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cctype>
#include <string>

namespace qln::test
{
// If the display cannot be opened or lacks XTest, display stays null and no windows are made. The
// destructor checks for this case.
FakeHost::FakeHost (int x, int y, int width, int height)
{
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
    {
        XCloseDisplay (display);
        display = nullptr;
        return;
    }

    const auto screen = DefaultScreen (display);
    XSetWindowAttributes attributes {};
    // Override-redirect keeps a window manager from reparenting or moving the window, so it stays
    // exactly at x, y.
    attributes.override_redirect = True;
    attributes.background_pixel = WhitePixel (display, screen);
    topLevel = XCreateWindow (display, RootWindow (display, screen), x, y, (unsigned) width, (unsigned) height, 0,
        CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    // The focus window sits in a corner, outside where the editor goes, as a GTK window's does.
    focusWindow = XCreateWindow (
        display, topLevel, width - 2, height - 2, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
    // Both windows select key presses so keysReceived can count keys that reach either one.
    XSelectInput (display, focusWindow, KeyPressMask);
    XMapWindow (display, focusWindow);
    XSelectInput (display, topLevel, KeyPressMask);
    XMapRaised (display, topLevel);
    // Sync so the windows are mapped before a caller embeds into the handle.
    XSync (display, False);
}

FakeHost::~FakeHost()
{
    if (display == nullptr)
        return;

    XDestroyWindow (display, topLevel);
    // After the top level is destroyed, focus goes back to the pointer root rather than staying on
    // a destroyed window.
    XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XCloseDisplay (display);
}

// The handle is the X window id cast to a pointer, for embedding an editor as a child of this
// window.
void* FakeHost::windowHandle() const noexcept { return reinterpret_cast<void*> (topLevel); }

void FakeHost::takeFocus()
{
    XSetInputFocus (display, focusWindow, RevertToParent, CurrentTime);
    XSync (display, False);
}

void FakeHost::takeFocusOnTopLevel()
{
    XSetInputFocus (display, topLevel, RevertToParent, CurrentTime);
    XSync (display, False);
}

void FakeHost::giveFocusTo (void* nativeWindowHandle)
{
    XSetInputFocus (display, reinterpret_cast<Window> (nativeWindowHandle), RevertToParent, CurrentTime);
    XSync (display, False);
}

unsigned long FakeHost::focusedWindow() const
{
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus (display, &focus, &revertTo);
    return focus;
}

bool FakeHost::hasFocus() const { return focusedWindow() == focusWindow; }

void FakeHost::movePointerTo (int screenX, int screenY)
{
    XTestFakeMotionEvent (display, -1, screenX, screenY, CurrentTime);
    XSync (display, False);
}

void FakeHost::press (int screenX, int screenY)
{
    movePointerTo (screenX, screenY);
    // When windowManagerFocuses is set, the top level gets focus before the button goes down, as a
    // focusing window manager would do.
    if (windowManagerFocuses)
        takeFocusOnTopLevel();
    // Leaves button 1 held down; clickAt and dragFrom release it.
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
}

void FakeHost::clickAt (int screenX, int screenY)
{
    press (screenX, screenY);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
}

void FakeHost::dragFrom (int screenX, int screenY, int toScreenX, int toScreenY)
{
    press (screenX, screenY);
    XSync (display, False);
    // Eight steps with integer division end exactly on the target. For example, 0 to 100 moves
    // through 12, 25, 37, 50, 62, 75, 87, 100.
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i)
        movePointerTo (screenX + (toScreenX - screenX) * i / steps, screenY + (toScreenY - screenY) * i / steps);
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XSync (display, False);
}

void FakeHost::pressKey (const std::string& keysymName)
{
    // Turns the keysym name into the keycode of the current keymap, then presses and releases it.
    const auto code = XKeysymToKeycode (display, XStringToKeysym (keysymName.c_str()));
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
    XSync (display, False);
}

void FakeHost::typeText (const std::string& lowerCaseTextAndDigits)
{
    // '-' and '.' need their keysym names. Other characters serve as their own name, which holds
    // for lowercase letters and digits.
    for (const auto character : lowerCaseTextAndDigits)
        pressKey (character == '-' ? "minus" : character == '.' ? "period" : std::string (1, character));
}

int FakeHost::keysReceived()
{
    // Drains every pending event and counts key presses on the two host windows only. received and
    // text add up across calls.
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        if (event.type != KeyPress || (event.xkey.window != focusWindow && event.xkey.window != topLevel))
            continue;

        ++received;
        char buffer[8] = {};
        KeySym keysym = NoSymbol;
        // One byte is left free in the buffer. Only single letters, digits and spaces are added to
        // text.
        const auto length = XLookupString (&event.xkey, buffer, sizeof (buffer) - 1, &keysym, nullptr);
        if (length == 1 && (std::isalnum ((unsigned char) buffer[0]) || buffer[0] == ' '))
            text += buffer[0];
    }

    return received;
}

std::string FakeHost::textReceived()
{
    // Drains the pending events first so text includes keys that arrived since the last call.
    keysReceived();
    return text;
}
} // namespace qln::test
