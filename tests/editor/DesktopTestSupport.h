#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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
    it sent, never for a fixed time.

    Each step says whether it succeeded; a step that did not says which one it was (placing,
    press, release), how long it waited, and what JUCE and the X server saw: where each has
    the pointer and over which window or component, which buttons each holds down, JUCE's
    last press, and the mouse events that reached JUCE's components during the step. */
struct RealMouse
{
    RealMouse();
    ~RealMouse();

    /** Moves the pointer; when a JUCE window lies under the point and no button is down,
        waits until JUCE has the pointer over the component there (a window still being
        mapped gets the move again). */
    ::testing::AssertionResult moveTo (juce::Point<int> screen);
    /** Presses (releases) the left button and waits until JUCE holds it down (up); a release
        that no JUCE window can receive (the window pressed in is gone) is not waited for. */
    ::testing::AssertionResult press();
    ::testing::AssertionResult release (bool reachesAJuceWindow = true);
    /** Press and release at a point; JUCE has handled both when it succeeds. */
    ::testing::AssertionResult clickAt (juce::Point<int> screen);
    /** Both clicks of a double-click at a point; JUCE has counted the second press as the
        second click and handled its release when it succeeds. With a pause, the server
        holds the second press back for that long, as a hand leaves time between the
        clicks; the events still go in one batch, so the pause does not depend on the load
        on the machine. */
    ::testing::AssertionResult doubleClickAt (juce::Point<int> screen, int pauseBetweenClicksMs = 0);

    /** What JUCE and the X server hold now. */
    juce::String describeState() const;

    struct EventLog;

private:
    /** A press or release, which the server holds back for `delayMs` first. */
    void sendButton (bool down, int delayMs = 0);
    void flush();
    /** Waits until the server has handled this connection's fake input (and so has sent
        JUCE the events it makes). JUCE's queue is left to JUCE's own run loop. */
    void waitForServer();
    /** Pumps JUCE's message loop until the condition holds. */
    bool waitForJuce (const std::function<bool()>& condition);
    /** The top-level window under the pointer, as the X server sees it. */
    unsigned long windowUnderPointer() const;
    /** Starts noting what reaches JUCE's components, for the report of a step. */
    void beginStep();
    ::testing::AssertionResult failure (const juce::String& step, const juce::String& what) const;

    void* display = nullptr;
    std::unique_ptr<EventLog> events;
    double stepStartMs = 0.0;
};

/** Clicks the item of the open menu that carries this text, after the pause a menu needs
    before a click may choose (it ignores clicks in its first 250 ms). */
::testing::AssertionResult clickMenuItem (RealMouse& mouse, const juce::String& text);

/** The screen point of a point in a component's own coordinates. */
juce::Point<int> screenPointOf (juce::Component& component, juce::Point<float> local);
juce::Point<int> screenCentreOf (juce::Component& component);

/** The descendant of a component whose accessible title is the given text (menu items). */
juce::Component* findByTitle (juce::Component& root, const juce::String& title);

juce::Button* findButton (juce::Component& root, const juce::String& text);
} // namespace desktop_test
