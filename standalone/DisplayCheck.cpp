#include "standalone/TarnwellApplication.h"

// Xlib last: its macros (None, Bool, Status) must not reach any JUCE header.
#include <X11/Xlib.h>

#include <cstdlib>

bool TarnwellApplication::canReachDisplay (juce::String& reason)
{
    // JUCE draws through X11 (XWayland on a Wayland desktop). Without a display it would
    // run on with no window at all, so the program asks the display server itself first.
    const auto* displayName = std::getenv ("DISPLAY");
    if (displayName == nullptr || *displayName == 0)
    {
        reason = "no graphical display is available (the DISPLAY environment variable is not set)";
        return false;
    }

    if (auto* display = XOpenDisplay (displayName))
    {
        XCloseDisplay (display);
        return true;
    }

    reason = "the X display \"" + juce::String (displayName) + "\" cannot be reached";
    return false;
}
