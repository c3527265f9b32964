#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Parameter notifications and value trees need JUCE's message manager; it must
// live inside main so that it goes before JUCE's own statics are destroyed.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
