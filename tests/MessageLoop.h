#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Driving JUCE's message queue from a test, shared by the editor's and the standalone
    program's interface tests. The product is built without modal loops, so there is no
    runDispatchLoopUntil: these step the queue one message at a time. */
namespace message_loop
{
/** Dispatches messages until `condition` holds or `timeoutMs` has passed; true when it holds.
    Messages already waiting when it is called are dispatched whatever the time. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Dispatches every message that is already waiting (and what those post in turn). */
void pumpPending();

/** Dispatches messages until `rounds` markers, each posted once the one before has run,
    have gone through the queue: what was posted before the call runs, and what that posts
    in turn, `rounds` deep. False when a marker did not run within `timeoutMs`. */
bool letPostedMessagesRun (int rounds, int timeoutMs = 5000);

/** The top-most message box on screen, or nullptr. */
juce::AlertWindow* currentAlertWindow();

/** Closes every message box still open, as a user pressing Escape would. */
void dismissAlerts();
} // namespace message_loop
