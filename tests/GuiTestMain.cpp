#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include "FreshHomePerTest.h"
#include "MessageLoop.h"

#include "WindowManagerAtoms.h"

namespace
{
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
    auto* display = testing_support::internWindowManagerAtoms();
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
