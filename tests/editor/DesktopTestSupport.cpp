#include "DesktopTestSupport.h"

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <typeinfo>
#include <utility>
#include <vector>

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

juce::String describe (const juce::Component* c)
{
    if (c == nullptr)
        return "nothing";
    juce::String text (typeid (*c).name());
    if (c->getName().isNotEmpty())
        text << " \"" << c->getName() << "\"";
    return text << " " << c->getScreenBounds().toString();
}

juce::String describe (juce::Point<float> p) { return "(" + juce::String (p.x, 1) + ", " + juce::String (p.y, 1) + ")"; }

juce::String buttonsOf (juce::ModifierKeys mods)
{
    juce::StringArray down;
    if (mods.isLeftButtonDown())
        down.add ("left");
    if (mods.isRightButtonDown())
        down.add ("right");
    if (mods.isMiddleButtonDown())
        down.add ("middle");
    return down.isEmpty() ? juce::String ("none") : down.joinIntoString ("+");
}
} // namespace

/** The mouse events that reach JUCE's components while a step runs, as JUCE delivers them. */
struct RealMouse::EventLog : public juce::MouseListener
{
    ~EventLog() override
    {
        for (auto& c : watched)
            if (c != nullptr)
                c->removeMouseListener (this);
    }

    /** Listens to every window on the desktop (popups and dialogs come and go) from now on. */
    void restart()
    {
        entries.clear();
        moves = 0;
        started = juce::Time::getMillisecondCounterHiRes();
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* c = desktop.getComponent (i);
            if (std::none_of (watched.begin(), watched.end(), [c] (const auto& w) { return w == c; }))
            {
                c->addMouseListener (this, true);
                watched.emplace_back (c);
            }
        }
    }

    void note (const char* what, const juce::MouseEvent& e)
    {
        if (entries.size() < 24)
            entries.add ("+" + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1) + " ms " + what + " on "
                         + describe (e.eventComponent) + " at " + describe (e.getScreenPosition().toFloat()) + " (buttons "
                         + buttonsOf (e.mods) + ", click " + juce::String (e.getNumberOfClicks()) + ", event time "
                         + juce::String (e.eventTime.toMilliseconds()) + ")");
    }

    void mouseDown (const juce::MouseEvent& e) override { note ("down", e); }
    void mouseUp (const juce::MouseEvent& e) override { note ("up", e); }
    void mouseEnter (const juce::MouseEvent& e) override { note ("enter", e); }
    void mouseExit (const juce::MouseEvent& e) override { note ("exit", e); }
    void mouseMove (const juce::MouseEvent&) override { ++moves; }
    void mouseDrag (const juce::MouseEvent&) override { ++moves; }

    juce::String summary() const
    {
        if (entries.isEmpty() && moves == 0)
            return "no mouse event reached a JUCE component";
        juce::String text;
        text << moves << " move(s) or drag(s)";
        for (const auto& entry : entries)
            text << "\n      " << entry;
        return text;
    }

    std::vector<juce::Component::SafePointer<juce::Component>> watched;
    juce::StringArray entries;
    int moves = 0;
    double started = 0.0;
};

RealMouse::RealMouse() : display (XOpenDisplay (nullptr)), events (std::make_unique<EventLog>())
{
    // A release that reached no JUCE window leaves JUCE holding the button, and it would take
    // the next press for part of that drag.
    if (mainMouse().isDragging())
        editor_test::letGoOfHeldMouseButton (juce::Time::currentTimeMillis());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
}

RealMouse::~RealMouse()
{
    events.reset();
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

void RealMouse::flush()
{
    XFlush (static_cast<Display*> (display));
}

void RealMouse::waitForServer()
{
    // Once this connection's requests are done, the server has handled the fake input and
    // sent JUCE its events. JUCE reads them in its own run loop, as it does for a user's.
    XSync (static_cast<Display*> (display), False);
}

bool RealMouse::waitForJuce (const std::function<bool()>& condition)
{
    for (auto start = juce::Time::getMillisecondCounter();
         juce::Time::getMillisecondCounter() - start < (juce::uint32)eventLimitMs;)
    {
        waitForServer();
        if (editor_test::pumpUntil (condition, 50))
            return true;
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

void RealMouse::beginStep()
{
    events->restart();
    stepStartMs = juce::Time::getMillisecondCounterHiRes();
}

juce::String RealMouse::describeState() const
{
    auto* dpy = static_cast<Display*> (display);
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    ::Window root = 0, child = 0;
    XQueryPointer (dpy, DefaultRootWindow (dpy), &root, &child, &rootX, &rootY, &x, &y, &mask);

    juce::String window = child == 0 ? juce::String ("no window (the root)")
                                     : "window 0x" + juce::String::toHexString ((juce::int64)child) + ", not JUCE's";
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* peer = desktop.getComponent (i)->getPeer())
            if ((::Window) (juce::pointer_sized_uint)peer->getNativeHandle() == child)
                window = "JUCE's window of " + describe (desktop.getComponent (i));

    juce::StringArray serverButtons;
    for (auto [bit, name] : { std::pair<unsigned int, const char*> { Button1Mask, "1" }, { Button2Mask, "2" }, { Button3Mask, "3" } })
        if ((mask & bit) != 0)
            serverButtons.add (name);

    const auto source = mainMouse();
    juce::String text;
    text << "X server: pointer at (" << rootX << ", " << rootY << ") over " << window << ", buttons down: "
         << (serverButtons.isEmpty() ? juce::String ("none") : serverButtons.joinIntoString ("+")) << "\n";
    const auto lastPress = source.getLastMouseDownTime().toMilliseconds();
    text << "    JUCE: pointer at " << describe (source.getScreenPosition()) << " over "
         << describe (source.getComponentUnderMouse()) << ", button held: " << (source.isDragging() ? "yes" : "no")
         << " (modifier keys say " << buttonsOf (juce::ModifierKeys::currentModifiers) << "), last press "
         << (lastPress == 0 ? juce::String ("none")
                            : juce::String (juce::Time::currentTimeMillis() - lastPress) + " ms ago at "
                                  + describe (source.getLastMouseDownPosition()) + ", "
                                  + juce::String (source.getNumberOfMultipleClicks()) + " click(s)")
         << "\n";
    text << "    reached JUCE's components during the step: " << events->summary();
    return text;
}

::testing::AssertionResult RealMouse::failure (const juce::String& step, const juce::String& what) const
{
    return ::testing::AssertionFailure()
           << "real mouse, " << step << ": " << what << " after "
           << juce::String ((juce::Time::getMillisecondCounterHiRes() - stepStartMs) / 1000.0, 1) << " s\n    "
           << describeState();
}

void RealMouse::sendButton (bool down, int delayMs)
{
    XTestFakeButtonEvent (static_cast<Display*> (display), 1, down ? True : False, (unsigned long) delayMs);
}

::testing::AssertionResult RealMouse::moveTo (juce::Point<int> screen)
{
    beginStep();
    auto* dpy = static_cast<Display*> (display);
    XTestFakeMotionEvent (dpy, -1, screen.x, screen.y, CurrentTime);
    flush();

    auto* target = juce::Desktop::getInstance().findComponentAt (screen);
    if (target == nullptr || mainMouse().isDragging())
    {
        // Nothing of JUCE's to see it, or a drag (whose events all go to the pressed
        // component): the caller waits for what the move does.
        waitForServer();
        editor_test::pumpUntil ([] { return false; }, 10);
        return ::testing::AssertionSuccess();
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
        waitForServer();
        if (editor_test::pumpUntil (seen, 300))
            return ::testing::AssertionSuccess();
        XTestFakeMotionEvent (dpy, -1, screen.x + 1, screen.y, CurrentTime);
        XTestFakeMotionEvent (dpy, -1, screen.x, screen.y, CurrentTime);
        flush();
    }
    if (seen())
        return ::testing::AssertionSuccess();
    return failure ("placing at (" + juce::String (screen.x) + ", " + juce::String (screen.y) + ")",
                    "JUCE never had the pointer over " + describe (target));
}

::testing::AssertionResult RealMouse::press()
{
    // JUCE counts every press it handles. Its time of the last press cannot tell a new press
    // from the one before: it is the server's event time in whole milliseconds, and a press
    // that follows another's release within the same millisecond (one click, then a move and
    // a click elsewhere, with nothing else to wait for) has the same time. Waiting for the
    // time to change then waited for a press that had already arrived.
    beginStep();
    const auto pressesBefore = juce::Desktop::getInstance().getMouseButtonClickCounter();
    const auto timeBefore = mainMouse().getLastMouseDownTime().toMilliseconds();
    sendButton (true);
    flush();
    if (waitForJuce ([&] { return juce::Desktop::getInstance().getMouseButtonClickCounter() != pressesBefore
                                  && mainMouse().isDragging(); }))
        return ::testing::AssertionSuccess();
    return failure ("press", "JUCE never handled a new press with the button held (presses counted before the step "
                                 + juce::String (pressesBefore) + ", now "
                                 + juce::String (juce::Desktop::getInstance().getMouseButtonClickCounter())
                                 + "; last press time before the step " + juce::String (timeBefore) + ", now "
                                 + juce::String (mainMouse().getLastMouseDownTime().toMilliseconds()) + ")");
}

::testing::AssertionResult RealMouse::release (bool reachesAJuceWindow)
{
    beginStep();
    sendButton (false);
    flush();
    if (!reachesAJuceWindow)
    {
        waitForServer();
        return ::testing::AssertionSuccess();
    }
    if (waitForJuce ([] { return !mainMouse().isDragging(); }))
        return ::testing::AssertionSuccess();
    return failure ("release", "JUCE still holds the button");
}

::testing::AssertionResult RealMouse::clickAt (juce::Point<int> screen)
{
    // The release follows once JUCE has the press: a click may be as slow as the machine is
    // (JUCE then counts it as a long press, which no single click here minds). A step that
    // failed ends the click: its report says what happened.
    if (auto placed = moveTo (screen); !placed)
        return placed;
    if (auto pressed = press(); !pressed)
    {
        release();
        return pressed;
    }
    return release();
}

::testing::AssertionResult RealMouse::doubleClickAt (juce::Point<int> screen, int pauseBetweenClicksMs)
{
    if (auto placed = moveTo (screen); !placed)
        return placed;
    beginStep();
    const auto pressesBefore = juce::Desktop::getInstance().getMouseButtonClickCounter();
    for (int click = 0; click < 2; ++click)
    {
        sendButton (true, click == 0 ? 0 : pauseBetweenClicksMs);
        sendButton (false);
    }
    flush();
    const bool handled = waitForJuce (
        [&]
        {
            auto source = mainMouse();
            return juce::Desktop::getInstance().getMouseButtonClickCounter() - pressesBefore >= 2
                   && !source.isDragging() && source.getNumberOfMultipleClicks() >= 2;
        });
    if (handled)
        return ::testing::AssertionSuccess();
    return failure ("double-click (press, release, press, release)",
                    "JUCE never counted a second click with both releases handled");
}

bool RealMouse::isViewable (juce::Component& window) const
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    XWindowAttributes attributes {};
    return XGetWindowAttributes (static_cast<Display*> (display),
                                 (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), &attributes) != 0
           && attributes.map_state == IsViewable;
}

::testing::AssertionResult RealMouse::doubleClickOverItsListAt (juce::Point<int> screen, int gapMs, int holdMs)
{
    constexpr int attempts = 5;
    // What the second press needs at least before the double-click time runs out: the
    // server's time of a press may come a few milliseconds after this process sent it.
    constexpr int roomForTheSecondPressMs = 30;
    const int doubleClickMs = juce::MouseEvent::getDoubleClickTimeout();
    const auto presses = [] { return juce::Desktop::getInstance().getMouseButtonClickCounter(); };
    const auto listShows = [this]
    {
        auto* list = shownPopupMenu();
        return list != nullptr && juce::Component::getCurrentlyModalComponent() != nullptr && isViewable (*list);
    };

    juce::String lateAttempts;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (auto placed = moveTo (screen); !placed)
            return placed;
        beginStep();
        const auto pressesBefore = presses();
        const auto firstSent = juce::Time::getMillisecondCounterHiRes();
        sendButton (true);
        sendButton (false);
        flush();
        if (! waitForJuce ([&] { return presses() - pressesBefore >= 1 && ! mainMouse().isDragging() && listShows(); }))
        {
            auto* list = shownPopupMenu();
            return failure ("first click of a double-click (press, release, its list on screen)",
                            "JUCE handled " + juce::String (presses() - pressesBefore) + " press(es), "
                                + (mainMouse().isDragging() ? "holds the button" : "has the button up") + "; the list "
                                + (list == nullptr ? juce::String ("never showed")
                                                   : "is on the desktop at " + list->getScreenBounds().toString()
                                                         + (isViewable (*list) ? ", viewable" : ", not viewable to the X server")
                                                         + (juce::Component::getCurrentlyModalComponent() != nullptr
                                                                ? ", modal" : ", not modal")));
        }
        const auto firstPress = mainMouse().getLastMouseDownTime().toMilliseconds();
        // Measured from the sending, which the server's time of the press can only follow.
        const int sinceFirstPress = juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - firstSent);
        const auto startAgain = [&]
        {
            juce::PopupMenu::dismissAllActiveMenus();
            editor_test::pumpUntil ([] { return false; }, doubleClickMs + 100); // a new first click next
        };
        if (sinceFirstPress > doubleClickMs - roomForTheSecondPressMs)
        {
            lateAttempts << "\n      the list showed " << sinceFirstPress << " ms after the first press";
            startAgain();
            continue;
        }

        // The server holds the press back for the rest of the gap; this process goes on
        // running its messages meanwhile, as the program does between a person's clicks.
        sendButton (true, std::max (0, gapMs - sinceFirstPress));
        sendButton (false, holdMs);
        flush();
        const auto secondClickHandled = [&] { return presses() - pressesBefore >= 2 && ! mainMouse().isDragging(); };
        for (auto start = juce::Time::getMillisecondCounter();
             ! secondClickHandled() && juce::Time::getMillisecondCounter() - start < (juce::uint32) eventLimitMs;)
            editor_test::pumpUntil ([&] { return secondClickHandled(); }, 50);
        if (! secondClickHandled())
            return failure ("second click of a double-click (press " + juce::String (gapMs) + " ms after the first, release "
                                + juce::String (holdMs) + " ms after it)",
                            "JUCE handled " + juce::String (presses() - pressesBefore) + " press(es) of 2, "
                                + (mainMouse().isDragging() ? "holds the button" : "has the button up"));
        // A busy server may hand the held-back press over late: then it was no second click,
        // and took the list away as a single click does.
        const auto gap = mainMouse().getLastMouseDownTime().toMilliseconds() - firstPress;
        if (gap >= doubleClickMs)
        {
            lateAttempts << "\n      the server's times of the presses lay " << gap << " ms apart";
            startAgain();
            continue;
        }
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "real mouse, double-click over a list: in none of " << attempts
                                         << " attempts could the second press come within the " << doubleClickMs
                                         << " ms of a double-click:" << lateAttempts;
}

::testing::AssertionResult doubleClickWithTiming (RealMouse& mouse, juce::Point<int> screen, const DoubleClickTiming& timing)
{
    return timing.listShowsBetween ? mouse.doubleClickOverItsListAt (screen, timing.gapMs, timing.holdMs)
                                   : mouse.doubleClickAt (screen, timing.gapMs);
}

juce::Component* shownPopupMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible())
            if (auto* handler = c->getAccessibilityHandler();
                handler != nullptr && handler->getRole() == juce::AccessibilityRole::popupMenu)
                return c;
    return nullptr;
}

::testing::AssertionResult clickMenuItem (RealMouse& mouse, const juce::String& text)
{
    auto* menu = juce::Component::getCurrentlyModalComponent();
    if (menu == nullptr)
        return ::testing::AssertionFailure() << "no menu is open";
    auto* item = findByTitle (*menu, text);
    if (item == nullptr)
        return ::testing::AssertionFailure() << "the menu has no item \"" << text << "\"";
    if (auto placed = mouse.moveTo (screenCentreOf (*item)); !placed)
        return placed;
    editor_test::pumpUntil ([] { return false; }, 300);
    return mouse.clickAt (screenCentreOf (*item));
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
