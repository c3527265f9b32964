#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Interface tests with real windows on the virtual display: real X mouse events (through
    the XTest extension) reach JUCE exactly as a user's would, popups and dialogs open as
    desktop windows. */
namespace desktop_test
{
/** Puts a component on the desktop at (100, 100) and waits until it shows. */
bool showOnDesktop (juce::Component& component);

/** The pointer of the X server, moved and clicked as a user would. The events of one
    gesture (a click, both clicks of a double-click) go to the server in one batch with one
    flush: the server stamps them together, so JUCE counts a double-click whatever the load
    on the machine. Each call then waits, with a generous limit, until JUCE has handled what
    it sent, never for a fixed time. */
struct RealMouse
{
    RealMouse();
    ~RealMouse();

    /** Moves the pointer; when a JUCE window lies under the point and no button is down,
        waits until JUCE has the pointer over the component there (a window still being
        mapped gets the move again). False when that did not happen in time. */
    bool moveTo (juce::Point<int> screen);
    /** Presses (releases) the left button and waits until JUCE holds it down (up); a release
        that no JUCE window can receive (the window pressed in is gone) is not waited for. */
    bool press();
    bool release (bool reachesAJuceWindow = true);
    /** Press and release at a point; JUCE has handled both when it returns true. */
    bool clickAt (juce::Point<int> screen);
    /** Both clicks of a double-click at a point; JUCE has counted the second press as the
        second click and handled its release when it returns true. */
    bool doubleClickAt (juce::Point<int> screen);

private:
    void sendButton (bool down);
    void flush();
    void wakeJuce();
    /** Pumps until the condition holds, waking JUCE's reading of the X connection now and then. */
    bool waitForJuce (const std::function<bool()>& condition);
    /** The top-level window under the pointer, as the X server sees it. */
    unsigned long windowUnderPointer() const;
    void* display = nullptr;
};

/** The screen point of a point in a component's own coordinates. */
juce::Point<int> screenPointOf (juce::Component& component, juce::Point<float> local);
juce::Point<int> screenCentreOf (juce::Component& component);

/** The descendant of a component whose accessible title is the given text (menu items). */
juce::Component* findByTitle (juce::Component& root, const juce::String& title);

juce::Button* findButton (juce::Component& root, const juce::String& text);
} // namespace desktop_test
