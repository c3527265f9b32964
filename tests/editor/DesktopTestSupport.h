#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Interface tests with real windows on the virtual display: real X mouse events (through
    the XTest extension) reach JUCE exactly as a user's would, popups and dialogs open as
    desktop windows. */
namespace desktop_test
{
/** Puts a component on the desktop at (100, 100) and waits until it shows. */
bool showOnDesktop (juce::Component& component);

/** The pointer of the X server, moved and clicked as a user would. */
struct RealMouse
{
    RealMouse();
    ~RealMouse();

    void moveTo (juce::Point<int> screen);
    void press();
    void release();
    /** Press and release at a point; the events are handled before it returns. */
    void clickAt (juce::Point<int> screen);
    /** Two clicks with a human's pause between them (well within the double-click time). */
    void doubleClickAt (juce::Point<int> screen, int pauseMs = 120);

private:
    void flushAndPump (int ms);
    void* display = nullptr;
};

/** The screen point of a point in a component's own coordinates. */
juce::Point<int> screenPointOf (juce::Component& component, juce::Point<float> local);
juce::Point<int> screenCentreOf (juce::Component& component);

/** The descendant of a component whose accessible title is the given text (menu items). */
juce::Component* findByTitle (juce::Component& root, const juce::String& title);

juce::Button* findButton (juce::Component& root, const juce::String& text);
} // namespace desktop_test
