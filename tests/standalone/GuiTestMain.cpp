#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "../FreshHomePerTest.h"
#include "../MessageLoop.h"

namespace
{
juce::JUCEApplicationBase* noApplicationObject()
{
    return nullptr;
}
} // namespace

// The interface tests run as the program does: a standalone application process (as
// START_JUCE_APPLICATION marks it), so JUCE sets up its display connection the same
// way, with its own X error handlers instead of Xlib's fatal default.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    fresh_home::installForEveryTest();
    juce::JUCEApplicationBase::createInstance = &noApplicationObject;
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    // Delayed calls the editor leaves behind (its gain readout hides 900 ms after the last
    // change) own their callbacks until they run: let them run before the leak checker looks.
    message_loop::pumpUntil ([] { return false; }, 1200);
    return result;
}
