#include "DesktopTestSupport.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

// Last: Xlib defines macros (None, Bool, ...) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace desktop_test
{
bool showOnDesktop (juce::Component& component)
{
    component.setTopLeftPosition (100, 100);
    component.addToDesktop (0);
    component.setVisible (true);
    component.toFront (true);
    return editor_test::pumpUntil ([&] { return component.isShowing() && component.getPeer() != nullptr; }, 10000) &&
           !editor_test::pumpUntil ([] { return false; }, 150); // let the window map
}

RealMouse::RealMouse() : display (XOpenDisplay (nullptr)) {}

RealMouse::~RealMouse()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

void RealMouse::flushAndPump (int ms)
{
    XFlush (static_cast<Display*> (display));
    editor_test::pumpUntil ([] { return false; }, ms);
}

void RealMouse::moveTo (juce::Point<int> screen)
{
    XTestFakeMotionEvent (static_cast<Display*> (display), -1, screen.x, screen.y, CurrentTime);
    flushAndPump (30);
}

void RealMouse::press()
{
    XTestFakeButtonEvent (static_cast<Display*> (display), 1, True, CurrentTime);
    flushAndPump (20);
}

void RealMouse::release()
{
    XTestFakeButtonEvent (static_cast<Display*> (display), 1, False, CurrentTime);
    flushAndPump (20);
}

void RealMouse::clickAt (juce::Point<int> screen)
{
    moveTo (screen);
    flushAndPump (100);
    press();
    release();
    flushAndPump (60);
}

void RealMouse::doubleClickAt (juce::Point<int> screen, int pauseMs)
{
    moveTo (screen);
    press();
    release();
    flushAndPump (pauseMs);
    press();
    release();
    flushAndPump (100);
}

juce::Point<int> screenPointOf (juce::Component& component, juce::Point<float> local)
{
    return component.localPointToGlobal (local).roundToInt();
}

juce::Point<int> screenCentreOf (juce::Component& component)
{
    return screenPointOf (component, component.getLocalBounds().toFloat().getCentre());
}

juce::Component* findByTitle (juce::Component& root, const juce::String& title)
{
    if (auto* handler = root.getAccessibilityHandler())
        if (handler->getTitle() == title)
            return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findByTitle (*child, title))
            return found;
    return nullptr;
}

juce::Button* findButton (juce::Component& root, const juce::String& text)
{
    if (auto* b = dynamic_cast<juce::Button*> (&root))
        if (b->getButtonText() == text)
            return b;
    for (auto* child : root.getChildren())
        if (auto* found = findButton (*child, text))
            return found;
    return nullptr;
}
} // namespace desktop_test
