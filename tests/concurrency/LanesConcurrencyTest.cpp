// The audio thread records and plays the automation lanes (from a host play head, or
// from the standalone clock with tempo detection) while the message thread switches
// flags, holds controls, clears lanes, imports and exports MotionRec files. Built
// under ThreadSanitizer, any data race fails it.

#include "../TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr int blockSize = 256;
constexpr double sampleRate = 48000.0;

/** A host transport that the audio thread moves before every block. */
struct MovingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (ppq >= 0.0)
            info.setPpqPosition (ppq);
        info.setBpm (128.0);
        return info;
    }

    double ppq = 0.0;
};

void runLanesAgainstTheMessageThread (testing_support::EngineFixture& f, MovingPlayHead* host)
{
    auto& engine = *f.engine;
    engine.setGlobalAutomation (true, true, true);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
        engine.setLaneAutomation (lane, true, true, true);

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        long n = 0;
        while (! stop.load())
        {
            // A kick every half second gives the tempo detector something to follow.
            for (int i = 0; i < blockSize; ++i)
            {
                const long sample = n * blockSize + i;
                const float x = (sample % 24000) < 2000 ? 0.8f * std::sin ((float) sample * 0.01f) : 0.0f;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }
            if (host != nullptr)
            {
                // Plays, jumps back now and then, and sometimes reports no position.
                host->ppq = (n % 500 == 499) ? -1.0 : std::fmod ((double) n * 0.0427, 40.0);
            }
            engine.processBlock (buffer, midi);
            blocks.fetch_add (1);
            ++n;
        }
    });

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("tarnwell-lanes-concurrency-" + juce::String::toHexString (
                                                          juce::Random().nextInt64()),
                                                      {}, false);
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("take.more");

    // At least 1.2 s and at least a few blocks, exports and imports, however busy the
    // machine (the second limit only against a hang).
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (1200);
    const auto hangLimit = end + std::chrono::seconds (60);
    int round = 0, exports = 0, imports = 0;
    for (auto now = std::chrono::steady_clock::now();
         now < end || ((blocks.load() <= 10 || exports == 0 || imports == 0) && now < hangLimit);
         now = std::chrono::steady_clock::now())
    {
        const int lane = round % numAutomationLanes;
        engine.setLaneAutomation (lane, true, round % 3 != 0, round % 4 != 0);
        engine.lanes.touchHold[(size_t) (round % 5)].store (round % 2 == 0);
        f.setParameter ("lowGain", std::sin ((float) round * 0.1f));
        f.setParameter ("killMid", round % 2 == 0 ? 1.0f : 0.0f);
        f.setParameter ("resonance", 0.5f + (float) (round % 10) * 0.1f);

        if (round % 7 == 0)
            engine.clearLaneAutomation (round % 8);
        if (round % 50 == 25)
        {
            engine.clearAllAutomation();
            engine.setGlobalAutomation (true, true, true);
        }
        if (round % 13 == 0)
            engine.setGlobalAutomation (round % 26 != 0, true, true);
        if (round % 10 == 3)
            exports += engine.exportMotionRec (file) ? 1 : 0;
        if (round % 10 == 8)
        {
            MotionRec::ImportReport report;
            imports += engine.importMotionRec (file, report) ? 1 : 0;
        }
        if (round % 11 == 0)
        {
            engine.setLoopBarsIndex (round % 9);
            engine.setLoopMinutes (0.01 * (round % 30));
            if (round % 22 == 0)
                engine.enableLoopMinutesMode();
        }
        if (round % 17 == 0)
            engine.commitAutomatedValues();

        // The editor's reads.
        juce::ignoreUnused (engine.lanes.effectiveValues[laneLow].load(), engine.getDetectedTempo(),
                            engine.isLaneRead (laneResonance));
        ++round;
    }

    stop.store (true);
    audio.join();
    folder.deleteRecursively();

    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (exports, 0);
    EXPECT_GT (imports, 0);
    EXPECT_EQ (engine.lanes.valueTracks[laneLow].size(), (size_t) laneTrackLength);
}
} // namespace

TEST (Concurrency, LanesFromTheHostPlayHeadWhileTheMessageThreadEdits)
{
    testing_support::ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    testing_support::EngineFixture f (sampleRate, blockSize);
    MovingPlayHead host;
    f.engine->setPlayHead (&host);
    runLanesAgainstTheMessageThread (f, &host);
    f.engine->setPlayHead (nullptr);
}

TEST (Concurrency, LanesFromTheStandaloneClockWhileTheMessageThreadEdits)
{
    testing_support::EngineFixture f (sampleRate, blockSize);
    f.engine->runningStandalone.store (true);
    runLanesAgainstTheMessageThread (f, nullptr);
}
