// A real audio thread runs blocks while the message thread moves parameters and
// saves and restores the state. Built under ThreadSanitizer, any data race fails it.

#include "../TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

TEST (Concurrency, BlocksWhileParametersAndStateChange)
{
    testing_support::EngineFixture f (48000.0, 256);
    auto& engine = *f.engine;

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
            engine.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    // At least 2 s and at least a few rounds on both threads, however busy the machine
    // (the second limit only against a hang).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    const auto hangLimit = end + std::chrono::seconds (60);
    juce::MemoryBlock saved;
    int round = 0;
    for (auto now = std::chrono::steady_clock::now();
         now < end || ((blocks.load() <= 10 || round <= 10) && now < hangLimit); now = std::chrono::steady_clock::now())
    {
        const float t = (float) (round % 100) / 100.0f;
        f.setParameter ("lowGain", 2.0f * t - 1.0f);
        f.setParameter ("filterPower", round % 3 == 0 ? 0.0f : 1.0f);
        f.setParameter ("outputClipMode", (float) (round % 3));
        f.setParameter ("autoGainMode", (float) (round % 5));
        engine.setOverlapSettings (100.0f * t, 50.0f, 20.0f, 6 + round % 19);
        engine.setAttenuationFloors (6.0f + 54.0f * t, 30.0f, 60.0f);

        if (round % 10 == 0)
        {
            saved.reset();
            engine.getStateInformation (saved);
        }
        if (round % 10 == 5)
            engine.setStateInformation (saved.getData(), (int) saved.getSize());
        ++round;
    }

    stop.store (true);
    audio.join();
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (round, 10);
    EXPECT_EQ (engine.cachedClipMode.load(), juce::roundToInt (engine.parameterState.getRawParameterValue ("outputClipMode")->load()));
}
