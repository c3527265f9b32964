#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include "FreshHomePerTest.h"
#include "MessageLoop.h"

#include <X11/Xlib.h>

namespace
{
/** A bare virtual display runs no window manager, so the window-manager atoms that JUCE
    only looks up (never creates) do not exist there, and JUCE then sends the server an
    empty atom when it opens a window. This connection creates them and stays open, so
    the server keeps them for the whole run. */
Display* internWindowManagerAtoms()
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
/** Longer than any delayed call an editor leaves behind (its gain readout hides 900 ms
    after the last change). Such a call owns its callback until it runs, so the last test
    of a run would otherwise leave it to the leak checker. */
constexpr int delayedCallsSettleMs = 1200;
} // namespace

// Interface tests: the same as the engine tests' main, on a virtual display.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    fresh_home::installForEveryTest();
    auto* display = internWindowManagerAtoms();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        message_loop::pumpUntil ([] { return false; }, delayedCallsSettleMs);
    }
    if (display != nullptr)
        XCloseDisplay (display);
    return result;
}
