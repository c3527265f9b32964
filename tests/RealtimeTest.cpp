// The audio path under the real-time sanitizer: every processBlock runs inside a
// real-time bracket, so any allocation, lock, sleep or file call there aborts the test.

#include "TestHelpers.h"
#include "WorkloadHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

extern "C"
{
    void __rtsan_realtime_enter();
    void __rtsan_realtime_exit();
}

using testing_support::EngineFixture;

namespace
{
struct RealtimeBracket
{
    RealtimeBracket() { __rtsan_realtime_enter(); }
    ~RealtimeBracket() { __rtsan_realtime_exit(); }
};

void bracketed (const std::function<void()>& process)
{
    RealtimeBracket bracket;
    process();
}

/** A MIDI buffer full of controller messages on every channel. */
juce::MidiBuffer controllerFlood (int blockSize)
{
    juce::MidiBuffer midi;
    for (int i = 0; i < 512; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 16, i % 128, (i * 7) % 128), i % blockSize);
    return midi;
}
} // namespace

TEST (Realtime, DeliberateViolationIsCaught)
{
    // Guards the guard: an allocation inside the bracket must abort.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (
        {
            RealtimeBracket bracket;
            void* volatile p = std::malloc (64);
            std::free (p);
        },
        "Real-time violation");
}

TEST (Realtime, ProcessBlockIsRealtimeSafe)
{
    struct Setup
    {
        double rate;
        int block;
        int inputs;
    };
    const Setup setups[] { { 48000.0, 512, 2 }, { 44100.0, 64, 1 }, { 96000.0, 1024, 2 }, { 8000.0, 16, 2 } };
    for (const auto& setup : setups)
    {
        EngineFixture f (setup.rate, setup.block, setup.inputs);
        f.midi = controllerFlood (setup.block);
        testing_support::runFullWorkload (f, 600, bracketed);
        EXPECT_TRUE (std::isfinite (f.engine->outputRmsLevel.load()));
        EXPECT_EQ (f.midi.getNumEvents(), 512); // passed on unchanged
    }
}
