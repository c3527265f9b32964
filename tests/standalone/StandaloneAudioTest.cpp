// Audio and MIDI through the window's own player, as the device thread delivers them:
// the engine runs as the standalone engine, with its loop clock and tempo detection.

#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using gui_testing::PlayerDriver;

namespace
{
constexpr double rate = PlayerDriver::defaultRate;
constexpr int blockSize = PlayerDriver::defaultBlockSize;

/** A metronome click: a 5 ms burst of 2 kHz with a fast decay, once per beat. */
float clickTrack (long long sample, double bpm)
{
    const double period = 60.0 * rate / bpm;
    const double sinceClick = std::fmod ((double) sample, period) / rate;
    constexpr double clickSeconds = 0.005, decaySeconds = 0.0015, clickHz = 2000.0;
    if (sinceClick >= clickSeconds)
        return 0.0f;
    return (float) (0.8 * std::exp (-sinceClick / decaySeconds)
                    * std::sin (2.0 * juce::MathConstants<double>::pi * clickHz * sinceClick));
}
} // namespace

TEST (StandaloneAudio, ClickTrackAt128BpmIsDetectedThroughThePlayer)
{
    gui_testing::ApplicationFixture f;
    f.app->initialise ({});
    auto* window = f.app->getMainWindow();
    ASSERT_NE (window, nullptr);
    auto& engine = window->getProcessor();
    ASSERT_EQ (engine.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    ASSERT_EQ (window->getPlayer().getCurrentProcessor(), &engine);

    PlayerDriver driver (window->getPlayer());
    EXPECT_EQ (engine.getSampleRate(), rate);
    EXPECT_EQ (engine.getBlockSize(), blockSize);

    // The loop clock runs while global automation power is on.
    engine.setGlobalAutomation (true, false, false);

    constexpr double bpm = 128.0;
    const int blocks = (int) (30.0 * rate / blockSize);
    for (int b = 0; b < blocks; ++b)
        driver.runBlock ([] (long long n) { return clickTrack (n, bpm); });

    EXPECT_NEAR (engine.getDetectedTempo(), bpm, 0.5);
    EXPECT_EQ (engine.tempoDetector.tempoSampleCounter.load(), (std::int64_t) blocks * blockSize);

    // The internal play position moves on (within the loop).
    const double before = engine.loopClock.internalPlayheadBeats.load();
    for (int b = 0; b < 10; ++b)
        driver.runBlock ([] (long long n) { return clickTrack (n, bpm); });
    const double after = engine.loopClock.internalPlayheadBeats.load();
    // The detector keeps refining the clock's tempo block by block, so the step is
    // checked against the tempo it has settled at, within 0.5 %.
    const double expectedStep = 10.0 * blockSize / rate * engine.loopClock.clockTempo.load() / 60.0;
    const double loop = engine.currentLoopLengthBeats();
    EXPECT_NEAR (std::fmod (after - before + loop, loop), expectedStep, 0.005 * expectedStep);

    // The signal comes out: default settings pass it at unity, and nothing is not finite.
    EXPECT_TRUE (driver.allFinite);
    EXPECT_GT (driver.inputEnergy, 0.0);
    EXPECT_NEAR (10.0 * std::log10 (driver.outputEnergy / driver.inputEnergy), 0.0, 0.5);
}

TEST (StandaloneAudio, MidiControllersReachTheEngineThroughThePlayer)
{
    auto window = gui_testing::makeStandaloneWindow();
    auto& engine = window->getProcessor();
    PlayerDriver driver (window->getPlayer());
    driver.runBlock ([] (long long) { return 0.0f; });

    engine.setMidiLearnActive (true);
    engine.armMidiLearn ("lowGain");

    const auto send = [&] (int controller, int value)
    {
        auto message = juce::MidiMessage::controllerEvent (3, controller, value);
        message.setTimeStamp (juce::Time::getMillisecondCounterHiRes() * 0.001);
        window->getPlayer().handleIncomingMidiMessage (nullptr, message);
        driver.runBlock ([] (long long) { return 0.0f; });
    };

    // Learned: channel 3, controller 21 now moves the low gain.
    send (21, 127);
    EXPECT_EQ (engine.midiLearnTarget.load(), -1);
    EXPECT_FLOAT_EQ (engine.parameterState.getRawParameterValue ("lowGain")->load(), 1.0f);

    engine.setMidiLearnActive (false);
    send (21, 0);
    EXPECT_FLOAT_EQ (engine.parameterState.getRawParameterValue ("lowGain")->load(), -1.0f);
    // Another controller is not bound.
    send (22, 127);
    EXPECT_FLOAT_EQ (engine.parameterState.getRawParameterValue ("lowGain")->load(), -1.0f);
}
