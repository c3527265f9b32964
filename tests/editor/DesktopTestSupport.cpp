#include "DesktopTestSupport.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <typeinfo>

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

namespace
{
constexpr int eventLimitMs = 20000; // generous: the machine may be busy with other work

juce::MouseInputSource mainMouse()
{
    return juce::Desktop::getInstance().getMainMouseSource();
}
} // namespace

RealMouse::RealMouse() : display (XOpenDisplay (nullptr))
{
    // A release that reached no JUCE window leaves JUCE holding the button, and it would take
    // the next press for part of that drag.
    if (mainMouse().isDragging())
        editor_test::letGoOfHeldMouseButton (juce::Time::currentTimeMillis());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
}

RealMouse::~RealMouse()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

void RealMouse::flush()
{
    XFlush (static_cast<Display*> (display));
}

void RealMouse::wakeJuce()
{
    // JUCE reads the X connection when its socket has data. An event that its own round trips
    // (a pointer query from a popup's timer, say) already pulled into Xlib's queue waits there
    // for the next data to arrive: a message of no meaning to each JUCE window brings it.
    auto* dpy = static_cast<Display*> (display);
    const auto wake = XInternAtom (dpy, "TARNWELL_TEST_WAKE", False);
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* peer = desktop.getComponent (i)->getPeer())
        {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = (::Window) (juce::pointer_sized_uint)peer->getNativeHandle();
            event.xclient.message_type = wake;
            event.xclient.format = 32;
            XSendEvent (dpy, event.xclient.window, False, NoEventMask, &event);
        }
    flush();
}

bool RealMouse::waitForJuce (const std::function<bool()>& condition)
{
    for (auto start = juce::Time::getMillisecondCounter();
         juce::Time::getMillisecondCounter() - start < (juce::uint32)eventLimitMs;)
    {
        if (editor_test::pumpUntil (condition, 200))
            return true;
        wakeJuce();
    }
    return condition();
}

unsigned long RealMouse::windowUnderPointer() const
{
    auto* dpy = static_cast<Display*> (display);
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    ::Window root = 0, child = 0;
    XQueryPointer (dpy, DefaultRootWindow (dpy), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return (unsigned long)child;
}

void RealMouse::sendButton (bool down)
{
    XTestFakeButtonEvent (static_cast<Display*> (display), 1, down ? True : False, CurrentTime);
}

bool RealMouse::moveTo (juce::Point<int> screen)
{
    auto* dpy = static_cast<Display*> (display);
    XTestFakeMotionEvent (dpy, -1, screen.x, screen.y, CurrentTime);
    flush();

    auto* target = juce::Desktop::getInstance().findComponentAt (screen);
    if (target == nullptr || mainMouse().isDragging())
    {
        // Nothing of JUCE's to see it, or a drag (whose events all go to the pressed
        // component): the caller waits for what the move does.
        XSync (dpy, False);
        editor_test::pumpUntil ([] { return false; }, 10);
        return true;
    }

    // A window still being mapped (or moved) misses the move, and the server sends no second
    // event for a pointer that stays put: the pointer steps aside and back until JUCE has it
    // over the target, and the server has the target's window under it (a press goes where
    // the server sees the pointer, whatever JUCE believes).
    const auto seen = [&]
    {
        if (mainMouse().getComponentUnderMouse() != target)
            return false;
        auto* peer = target->getPeer();
        return peer != nullptr &&
               windowUnderPointer() == (unsigned long)(juce::pointer_sized_uint)peer->getNativeHandle();
    };
    for (auto start = juce::Time::getMillisecondCounter();
         juce::Time::getMillisecondCounter() - start < (juce::uint32)eventLimitMs;)
    {
        if (editor_test::pumpUntil (seen, 300))
            return true;
        wakeJuce();
        if (editor_test::pumpUntil (seen, 100))
            return true;
        XTestFakeMotionEvent (dpy, -1, screen.x + 1, screen.y, CurrentTime);
        XTestFakeMotionEvent (dpy, -1, screen.x, screen.y, CurrentTime);
        flush();
    }
    if (seen())
        return true;
    auto* under = mainMouse().getComponentUnderMouse();
    std::cout << "[ pointer  ] JUCE has it over " << (under != nullptr ? typeid (*under).name() : "nothing") << " "
              << (under != nullptr ? under->getName() : juce::String()) << ", not over " << typeid (*target).name()
              << " " << target->getName() << "\n";
    return false;
}

bool RealMouse::press()
{
    const auto before = mainMouse().getLastMouseDownTime();
    sendButton (true);
    flush();
    return waitForJuce ([&] { return mainMouse().getLastMouseDownTime() != before && mainMouse().isDragging(); });
}

bool RealMouse::release (bool reachesAJuceWindow)
{
    sendButton (false);
    flush();
    if (!reachesAJuceWindow)
    {
        XSync (static_cast<Display*> (display), False);
        return true;
    }
    return waitForJuce ([] { return !mainMouse().isDragging(); });
}

bool RealMouse::clickAt (juce::Point<int> screen)
{
    // The release follows once JUCE has the press: a click may be as slow as the machine is
    // (JUCE then counts it as a long press, which no single click here minds).
    const bool placed = moveTo (screen);
    const bool pressed = press();
    const bool released = release();
    return placed && pressed && released;
}

bool RealMouse::doubleClickAt (juce::Point<int> screen)
{
    const bool placed = moveTo (screen);
    const auto before = mainMouse().getLastMouseDownTime();
    for (int click = 0; click < 2; ++click)
    {
        sendButton (true);
        sendButton (false);
    }
    flush();
    const bool handled = waitForJuce (
        [&]
        {
            auto source = mainMouse();
            return source.getLastMouseDownTime() != before && !source.isDragging() &&
                   source.getNumberOfMultipleClicks() >= 2;
        });
    return placed && handled;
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
