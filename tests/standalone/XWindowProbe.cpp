// A small X client for the smoke test: waits for a top-level window of a given name to
// be mapped and prints its geometry, or asks it to close as a window manager would
// (WM_DELETE_WINDOW).
//
//   XWindowProbe atoms                   -> creates the window-manager atoms, exit 0
//   XWindowProbe wait <name> <seconds>   -> prints "<x> <y> <width> <height>", exit 0
//   XWindowProbe close <name>            -> exit 0 when the request was sent
//
// A bare virtual display has no window manager, so atoms such as WM_DELETE_WINDOW do not
// exist yet; JUCE only looks them up (it does not create them) and would not recognise
// the close request. "atoms" creates them first, as a window manager does at start-up
// (the display must keep them: Xvfb -noreset).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
/** A text property of any encoding type (JUCE stores its titles as UTF8_STRING). */
std::string textProperty (Display* display, Window window, const char* propertyName)
{
    std::string text;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const auto property = XInternAtom (display, propertyName, False);
    if (XGetWindowProperty (display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                            &remaining, &data)
            == Success
        && data != nullptr)
    {
        if (format == 8)
            text.assign (reinterpret_cast<const char*> (data), count);
        XFree (data);
    }
    return text;
}

/** The window's title: _NET_WM_NAME, else WM_NAME. */
std::string titleOf (Display* display, Window window)
{
    const auto title = textProperty (display, window, "_NET_WM_NAME");
    return title.empty() ? textProperty (display, window, "WM_NAME") : title;
}

bool hasName (Display* display, Window window, const std::string& name)
{
    return titleOf (display, window) == name;
}

/** The first viewable child of the root window with that name, or 0. */
Window findViewableWindow (Display* display, const std::string& name)
{
    Window root = DefaultRootWindow (display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree (display, root, &root, &parent, &children, &count) == 0)
        return 0;

    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
            && hasName (display, children[i], name))
            found = children[i];
    }
    if (children != nullptr)
        XFree (children);
    return found;
}

int waitForWindow (Display* display, const std::string& name, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (const auto window = findViewableWindow (display, name))
        {
            XWindowAttributes attributes;
            XGetWindowAttributes (display, window, &attributes);
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
            std::printf ("%d %d %d %d\n", x, y, attributes.width, attributes.height);
            return 0;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    std::fprintf (stderr, "no viewable window named \"%s\" within %g s\n", name.c_str(), seconds);
    return 1;
}

int closeWindow (Display* display, const std::string& name)
{
    const auto window = findViewableWindow (display, name);
    if (window == 0)
    {
        std::fprintf (stderr, "no viewable window named \"%s\"\n", name.c_str());
        return 1;
    }

    XEvent event;
    std::memset (&event, 0, sizeof (event));
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
    return 0;
}
} // namespace

void createWindowManagerAtoms (Display* display)
{
    for (const char* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "_NET_WM_NAME",
                              "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_PID",
                              "_NET_WM_ICON", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW", "UTF8_STRING" })
        XInternAtom (display, name, False);
    XSync (display, False);
}

int main (int argc, char** argv)
{
    if (argc == 2 && std::string (argv[1]) == "atoms")
    {
        Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return 2;
        createWindowManagerAtoms (display);
        XCloseDisplay (display);
        return 0;
    }

    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s wait <name> <seconds> | close <name>\n", argv[0]);
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the display\n");
        return 2;
    }

    const std::string command = argv[1], name = argv[2];
    int result = 2;
    if (command == "wait" && argc >= 4)
        result = waitForWindow (display, name, std::atof (argv[3]));
    else if (command == "close")
        result = closeWindow (display, name);

    XCloseDisplay (display);
    return result;
}
