// The meter levels gathered on the audio thread and taken by the editor's timer: every
// block reaches exactly one reading, whatever the interleaving.

#include "engine/OutputStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST (Concurrency, EveryMeterBlockReachesExactlyOneReading)
{
    MeterAccumulator meter;
    // Nothing is dropped for age here: neither for the samples gathered nor for the time
    // between blocks, however the threads are scheduled (the clock stands still).
    meter.setRestartAfter (1 << 30);
    meter.setClock ([]() noexcept { return 1000.0; });

    // Levels that rise from block to block, and one loud block: a reading holds the
    // loudest block since the one before, so readings must rise too unless they hold the
    // loud block, and exactly one of them may.
    constexpr int numBlocks = 200000, loudBlock = numBlocks / 2;
    const auto levelOf = [] (int block)
    {
        return block == loudBlock ? 1.0f : 1.0e-3f * (1.0f + (float) block / numBlocks);
    };

    std::atomic<bool> done { false };
    std::atomic<int> numTaken { 0 };
    std::thread audio ([&] {
        for (int b = 0; b < numBlocks; ++b)
        {
            // Now and then the blocks wait for a reading, so that there are many of them
            // however the two threads are scheduled.
            if (b % 1000 == 0)
                for (const int seen = numTaken.load(); numTaken.load() == seen;)
                    std::this_thread::yield();
            const Levels levels { levelOf (b), levelOf (b) };
            meter.addBlock (levels, levels, levelOf (b), 64);
        }
        done.store (true);
    });

    std::vector<MeterAccumulator::Reading> readings;
    for (;;)
    {
        const bool last = done.load();
        readings.push_back (meter.take());
        numTaken.fetch_add (1);
        if (last)
            break;
    }
    audio.join();

    // Each level is taken with an exchange of its own, so a block may land between two of
    // them: every level is checked on its own.
    using Peak = float MeterAccumulator::Reading::*;
    for (Peak peak : { &MeterAccumulator::Reading::inputPeak, &MeterAccumulator::Reading::outputPeak,
                       &MeterAccumulator::Reading::blockPeak })
    {
        int loudReadings = 0;
        float previous = 0.0f;
        for (const auto& r : readings)
        {
            const float v = r.*peak;
            if (v == 0.0f)
                continue; // no block since the reading before
            if (v == 1.0f)
            {
                ++loudReadings;
                continue;
            }
            EXPECT_GT (v, previous); // no block counted twice
            previous = v;
        }
        EXPECT_EQ (loudReadings, 1);
        EXPECT_EQ (previous, levelOf (numBlocks - 1)); // the last block was not lost
    }
    EXPECT_GT (readings.size(), (size_t) numBlocks / 1000);
}
