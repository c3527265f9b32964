#pragma once

#include <X11/Xlib.h>

namespace testing_support
{
/** A bare virtual display runs no window manager, so the window-manager atoms that JUCE
    only looks up (never creates) do not exist there, and JUCE then sends the server an
    empty atom when it opens a window. This connection creates them and stays open, so the
    server keeps them for as long as it lives (close it with XCloseDisplay at the end).
    Null where there is no display. */
inline Display* internWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;

    const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                            "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                            "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                            "_NET_WM_STATE_FULLSCREEN", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
                            "_NET_WM_ALLOWED_ACTIONS", "_MOTIF_WM_HINTS" };
    for (auto* name : names)
        XInternAtom (display, name, False);
    XSync (display, False);
    return display;
}
} // namespace testing_support
