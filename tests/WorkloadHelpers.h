#pragma once

#include "TestHelpers.h"

#include <cmath>
#include <functional>
#include <limits>

namespace testing_support
{
/** Runs blocks through every stage and mode of the engine: controls move between blocks,
    kills, power switches, clip and auto-gain modes cycle, EQ settings change, a few blocks
    carry NaN or infinity, stretches of blocks go through the host's Bypass, and one block
    (processed and bypassed) is longer than prepared. `around` is called with each
    processBlock or processBlockBypassed call so that a test can bracket it. */
inline void runFullWorkload (EngineFixture& f, int blocks, const std::function<void (std::function<void()>)>& around)
{
    auto& e = *f.engine;
    const int blockSize = f.blockSize;
    for (int block = 0; block < blocks; ++block)
    {
        const float t = (float)block / (float)blocks;
        f.setParameter ("lowGain", std::sin (t * 20.0f));
        f.setParameter ("midGain", std::cos (t * 13.0f));
        f.setParameter ("highGain", -std::sin (t * 7.0f));
        f.setParameter ("filter", std::sin (t * 5.0f));
        f.setParameter ("resonance", 0.1f + 2.7f * t);
        f.setParameter ("outputGain", std::sin (t * 3.0f));
        f.setParameter ("cutCurve", 1.0f + 4.0f * t);
        f.setParameter ("lowCurve", std::sin (t * 11.0f));
        f.setParameter ("highCurve", std::cos (t * 9.0f));
        f.setParameter ("lowMidSplit", 70.0f + 1930.0f * t);
        f.setParameter ("midHighSplit", 12000.0f - 11200.0f * t);
        f.setParameter ("killLow", (block / 50) % 2 ? 1.0f : 0.0f);
        f.setParameter ("killMid", (block / 30) % 2 ? 1.0f : 0.0f);
        f.setParameter ("killHigh", (block / 70) % 2 ? 1.0f : 0.0f);
        f.setParameter ("filterOn", (block / 90) % 2 ? 0.0f : 1.0f);
        f.setParameter ("filterPower", (block / 110) % 2 ? 0.0f : 1.0f);
        f.setParameter ("eqPower", (block / 130) % 2 ? 0.0f : 1.0f);
        f.setParameter ("outputClipMode", (float)((block / 40) % 3));
        f.setParameter ("autoGainMode", (float)((block / 25) % 5));
        if (block % 60 == 0)
            e.setOverlapSettings (100.0f * t, 100.0f * (1.0f - t), 50.0f, 6 + (block / 60) % 19);
        if (block % 80 == 0)
            e.setAttenuationFloors (6.0f + 54.0f * t, 30.0f, 60.0f - 54.0f * t);

        f.fillSine (440.0f + (float)block, 1.5f, (long long)block * blockSize);
        if (block % 97 == 13)
            f.buffer.setSample (0, blockSize / 2, std::numeric_limits<float>::quiet_NaN());
        if (block % 97 == 50)
            f.buffer.setSample (1, 1, std::numeric_limits<float>::infinity());
        if ((block / 45) % 4 == 3)
            around ([&] { e.processBlockBypassed (f.buffer, f.midi); });
        else
            around ([&] { e.processBlock (f.buffer, f.midi); });
    }

    // A block longer than prepared goes through the piecewise path.
    juce::AudioBuffer<float> longBuffer (2, blockSize * 3);
    for (int i = 0; i < longBuffer.getNumSamples(); ++i)
        longBuffer.setSample (0, i, 0.3f * std::sin (0.01f * (float)i));
    around ([&] { e.processBlock (longBuffer, f.midi); });
    around ([&] { e.processBlockBypassed (longBuffer, f.midi); });

    // A host that bypasses in double precision.
    juce::AudioBuffer<double> doubleBuffer (2, blockSize);
    for (int i = 0; i < blockSize; ++i)
        doubleBuffer.setSample (0, i, 0.3 * std::sin (0.01 * i));
    around ([&] { e.processBlockBypassed (doubleBuffer, f.midi); });
    around ([&] { e.processBlock (f.buffer, f.midi); });
}
} // namespace testing_support
