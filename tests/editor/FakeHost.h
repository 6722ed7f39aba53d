#pragma once

#include <string>

struct _XDisplay; // Xlib's Display

namespace qln::test
{
/** A host program's window on the display, made over a display connection of its own as another program
    makes it, and the user's mouse and keyboard through the display's test extension (XTest).

    The window is a top-level window with a small focus window inside it that takes the host's keys, as a
    GTK host's window has; the plug-in's editor window is embedded in the top-level window, so the keys
    the host gets show whether the display gives them to the host or to the editor. The top-level window
    takes keys too, for hosts and window managers that give the focus to the top-level window itself.
    No window manager: the test hands the focus around itself, as a window manager would on a click. */
class FakeHost
{
public:
    FakeHost (int x, int y, int width, int height);
    ~FakeHost();

    FakeHost (const FakeHost&) = delete;
    FakeHost& operator= (const FakeHost&) = delete;

    /** False without a display or without the test extension. */
    bool isValid() const noexcept { return display != nullptr; }

    /** The top-level window, to embed the editor's window in. */
    void* windowHandle() const noexcept;

    /** The display's input focus goes to the host's focus window (as a window manager gives it). */
    void takeFocus();

    /** The display's input focus goes to the top-level window itself (a window manager that focuses the
        window it manages, or a toolkit without a focus window). */
    void takeFocusOnTopLevel();

    /** From now on a click first gives the focus to the top-level window, as a window manager that
        focuses on click does before the program sees the press. */
    void focusOnEveryClick() noexcept { windowManagerFocuses = true; }

    /** The display's input focus goes to `nativeWindowHandle` (a host that hands the editor its keys). */
    void giveFocusTo (void* nativeWindowHandle);

    bool hasFocus() const;
    unsigned long focusedWindow() const;

    void movePointerTo (int screenX, int screenY);
    void clickAt (int screenX, int screenY);

    /** Presses at the first point, moves to the second with the button held, and releases there. */
    void dragFrom (int screenX, int screenY, int toScreenX, int toScreenY);

    /** Presses and releases the key of `keysymName` (an X key name: "space", "Tab", "Return", "a", ...). */
    void pressKey (const std::string& keysymName);
    void typeText (const std::string& lowerCaseTextAndDigits);

    /** Key presses the host's windows (the focus window or the top-level one) received so far. */
    int keysReceived();

    /** The letters, digits and spaces among them, as a text entry of the host would show them. */
    std::string textReceived();

private:
    void press (int screenX, int screenY);

    _XDisplay* display = nullptr;
    unsigned long topLevel = 0, focusWindow = 0;
    bool windowManagerFocuses = false;
    int received = 0;
    std::string text;
};
} // namespace qln::test
