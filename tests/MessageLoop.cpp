#include "MessageLoop.h"

#include <memory>

namespace juce
{
// JUCE's own one-message step of its dispatch loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace message_loop
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The time runs out only once the queue has been found empty: what was posted before the
    // call (a click, a callAsync) is handled however late a busy machine lets this thread
    // run. A queue that never empties (a component repainting itself for ever) still ends
    // the wait, at twice the time.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    bool foundEmpty = false;
    while (! condition())
    {
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        if (elapsed > timeoutMs && (foundEmpty || elapsed > 2.0 * timeoutMs))
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
        {
            foundEmpty = true;
            juce::Thread::sleep (1);
        }
    }
    return true;
}

void pumpPending()
{
    // A bounded number of rounds: a repainting component may keep posting messages.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

bool letPostedMessagesRun (int rounds, int timeoutMs)
{
    for (int round = 0; round < rounds; ++round)
    {
        // Shared: the marker may run after a timed-out wait has returned.
        auto ran = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([ran] { *ran = true; });
        if (!pumpUntil ([ran] { return *ran; }, timeoutMs))
            return false;
    }
    return true;
}

juce::AlertWindow* currentAlertWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;
    return nullptr;
}

void dismissAlerts()
{
    for (int guard = 0; guard < 10; ++guard)
    {
        auto* alert = currentAlertWindow();
        if (alert == nullptr)
            return;
        alert->exitModalState (0);
        pumpUntil ([alert] { return currentAlertWindow() != alert; }, 1000);
    }
}
} // namespace message_loop
