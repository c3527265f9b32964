#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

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
        holds the second press back for that long; the events still go in one batch, so the
        pause does not depend on the load on the machine. This process waits for the server
        meanwhile and runs no message: the program gets both presses before anything the
        first one posted runs, as a busy program does. */
    ::testing::AssertionResult doubleClickAt (juce::Point<int> screen, int pauseBetweenClicksMs = 0);
    /** A double-click as a person makes it on a control whose click opens a list: the first
        click, and only once its list is on screen (the program has run what the click
        posted, and the X server shows the list) the second one, its press `gapMs` after the
        first one's, or at once when the list took longer; its release `holdMs` after its
        press (0: with it, as a quick click or a program busy for a moment gets it, while
        the list is still open). This process runs its messages between the clicks, as the
        program does. Succeeds when JUCE has handled both clicks and took the two presses
        as one double-click (closer in time than the double-click time); the list need not
        have stayed. A list that took nearly the double-click time to show, or a second
        press the server handed over after the double-click time (a busy machine), makes no
        double-click: the list is closed and the gesture made again after the double-click
        time, a few times. */
    ::testing::AssertionResult doubleClickOverItsListAt (juce::Point<int> screen, int gapMs, int holdMs = 0);

    /** Whether the X server shows this window (it and its ancestors are mapped). */
    bool isViewable (juce::Component& window) const;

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

/** When the second click of a double-click on a control that opens a list comes. */
struct DoubleClickTiming
{
    const char* name;
    /** From the first press to the second. */
    int gapMs;
    /** True: the second click comes once the first click's list is on screen, as a person's
        does (between the clicks, the program runs what the first click posted). False: the
        program is busy while both clicks come, and handles them before anything they post. */
    bool listShowsBetween;
    /** From the second press to its release (with the list shown between the clicks). */
    int holdMs = 0;
};

inline void PrintTo (const DoubleClickTiming& timing, std::ostream* os) { *os << timing.name; }

/** Double-clicks as a person and as a busy program gets them, for tables of cases. */
inline constexpr DoubleClickTiming doubleClickTimings[] = {
    {"ProgramBusyBetweenTheClicks", 150, false},   {"ListShownThen10ms", 10, true},
    {"ListShownThen40ms", 40, true},               {"ListShownThen150ms", 150, true},
    {"ListShownThen350ms", 350, true},             {"ListShownThen150msHeld100ms", 150, true, 100},
};

/** Double-clicks the point with the given timing (`RealMouse::doubleClickAt` for a busy
    program, `RealMouse::doubleClickOverItsListAt` for a person). */
::testing::AssertionResult doubleClickWithTiming (RealMouse& mouse, juce::Point<int> screen, const DoubleClickTiming& timing);

/** A popup menu (a combo's list, a menu) JUCE shows on the desktop now, or nullptr. */
juce::Component* shownPopupMenu();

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
