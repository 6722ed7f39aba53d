// The framework's headers first: Xlib's macros (KeyPress, Bool, None, ...) would break them.
#include "WindowCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <memory>

namespace qln::test
{
namespace
{
struct DisplayConnection
{
    DisplayConnection()
        : display (XOpenDisplay (nullptr))
    {
    }
    ~DisplayConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    Display* display;
};

bool hasTitle (Display* display, Window window, const char* title)
{
    XTextProperty name {};
    if (XGetWMName (display, window, &name) == 0 || name.value == nullptr)
        return false;

    const auto matches =
        name.format == 8 && name.nitems == std::strlen (title) && std::memcmp (name.value, title, name.nitems) == 0;
    XFree (name.value);
    return matches;
}

Window findViewable (Display* display, Window window, const char* title)
{
    XWindowAttributes attributes {};
    if (hasTitle (display, window, title) && XGetWindowAttributes (display, window, &attributes) != 0
        && attributes.map_state == IsViewable)
        return window;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = findViewable (display, children[i], title);

        if (children != nullptr)
            XFree (children);
    }

    return found;
}

/** Bits of a colour mask: where it starts and how wide it is. */
int shiftOf (unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const auto value = (pixel & mask) >> shiftOf (mask);
    const auto maximum = mask >> shiftOf (mask);
    return (juce::uint8) (value * 255 / maximum);
}
} // namespace

juce::Image captureWindowTitled (const juce::String& title)
{
    DisplayConnection connection;
    auto* display = connection.display;
    if (display == nullptr)
        return {};

    const auto root = DefaultRootWindow (display);
    const auto window = findViewable (display, root, title.toRawUTF8());
    if (window == 0)
        return {};

    XWindowAttributes attributes {}, rootAttributes {};
    XGetWindowAttributes (display, window, &attributes);
    XGetWindowAttributes (display, root, &rootAttributes);

    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates (display, window, root, 0, 0, &rootX, &rootY, &child);

    // XGetImage refuses any part of a window that lies off the screen.
    const auto onScreen = juce::Rectangle<int> (rootX, rootY, attributes.width, attributes.height)
                              .getIntersection ({ 0, 0, rootAttributes.width, rootAttributes.height });
    if (onScreen.isEmpty())
        return {};

    auto* image = XGetImage (display, window, onScreen.getX() - rootX, onScreen.getY() - rootY,
        (unsigned int) onScreen.getWidth(), (unsigned int) onScreen.getHeight(), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};

    juce::Image result (juce::Image::RGB, onScreen.getWidth(), onScreen.getHeight(), false);
    {
        juce::Image::BitmapData pixels (result, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < onScreen.getHeight(); ++y)
            for (int x = 0; x < onScreen.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                pixels.setPixelColour (x, y,
                    juce::Colour (channel (pixel, image->red_mask), channel (pixel, image->green_mask),
                        channel (pixel, image->blue_mask)));
            }
    }

    XDestroyImage (image);
    return result;
}
} // namespace qln::test
