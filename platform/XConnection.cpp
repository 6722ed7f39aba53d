#include "platform/XConnection.h"

namespace qln::x11
{
namespace
{
bool errorSeen = false;

int noteXError (Display*, XErrorEvent*)
{
    errorSeen = true;
    return 0;
}

struct OwnConnection
{
    OwnConnection()
        : display (XOpenDisplay (nullptr))
    {
    }

    ~OwnConnection()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    OwnConnection (const OwnConnection&) = delete;
    OwnConnection& operator= (const OwnConnection&) = delete;

    Display* display;
};
} // namespace

Display* ownDisplay()
{
    static OwnConnection connection;
    return connection.display;
}

ErrorTrap::ErrorTrap (Display* displayToTrap)
    : display (displayToTrap)
    , previousHandler (XSetErrorHandler (noteXError))
{
    errorSeen = false;
}

ErrorTrap::~ErrorTrap() { XSetErrorHandler (previousHandler); }

bool ErrorTrap::failed()
{
    XSync (display, False);
    return errorSeen;
}
} // namespace qln::x11
