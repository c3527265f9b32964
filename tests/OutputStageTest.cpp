// Auto gain, output gain, clipping, the clip flag and the meters, through processBlock.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

using testing_support::EngineFixture;
using testing_support::fillConstant;
using testing_support::measureSineGain;
using testing_support::runConstant;
using testing_support::toDb;

namespace
{
/** Splits far from 1 kHz and the Butterworth slope: a 1 kHz tone sits flat in the mid band,
    so the mid knob sets its level alone. */
void isolateMidBand (EngineFixture& f)
{
    f.engine->setOverlapSettings (35.0f, 35.0f, 35.0f, 24);
    f.setParameter ("lowMidSplit", 70.0f);
    f.setParameter ("midHighSplit", 12000.0f);
}
} // namespace

// Clip mode 2 passes samples through unclipped (see ClipModesTable), so each output sample divided
// by the 0.05 input is exactly the gain the knob produced.
TEST (OutputStage, GainLawThroughTheEngine)
{
    struct Case
    {
        float knob, expectedGain, tolerance;
    };
    // Knob values within ±0.069 must give exactly unity and -1 must give exact silence. ±0.535
    // lands on -30 dB and +10 dB (sqrt 10 ≈ 3.162), and 1 lands on +20 dB (10). -0.99 is the
    // quietest non-silent point checked, at -59.3548 dB.
    const Case cases[] {
        { 0.0f, 1.0f, 0.0f },
        { 0.069f, 1.0f, 0.0f },
        { -0.069f, 1.0f, 0.0f },
        { -1.0f, 0.0f, 0.0f },
        { -0.99f, std::pow (10.0f, -59.3548f / 20.0f), 1e-6f },
        { -0.535f, std::pow (10.0f, -30.0f / 20.0f), 1e-4f },
        { 0.535f, std::sqrt (10.0f), 1e-3f },
        { 1.0f, 10.0f, 1e-4f },
    };
    for (const auto& c : cases)
    {
        EngineFixture f (48000.0, 512);
        f.setParameter ("outputClipMode", 2.0f);
        f.setParameter ("outputGain", c.knob);
        // Runs the same constant for 0.05 s before the measured block, so the block read at sample
        // 100 sees the gain the knob settled on rather than one still on its way there.
        runConstant (f, 0.05f, 0.05);
        fillConstant (f, 0.05f);
        f.process();
        const float expected = c.expectedGain;
        // The allowed error is relative (1e-4 of the expected gain) plus the case's own tolerance.
        // For the knob at 1 that is 10 * 1e-4 + 1e-4 = 0.0011.
        EXPECT_NEAR (f.buffer.getSample (0, 100) / 0.05f, expected, expected * 1e-4f + c.tolerance) << c.knob;
        // Cases with zero tolerance must also hold bit for bit, not just within the relative
        // slack.
        if (c.tolerance == 0.0f)
        {
            EXPECT_EQ (f.buffer.getSample (0, 100) / 0.05f, expected) << c.knob;
        }
    }
}

TEST (OutputStage, GainLawFunction)
{
    // NaN and anything at or below about -0.9999 map to silence, while -0.99 still gives about
    // -59.35 dB. So a small zone next to -1 is fully muted.
    EXPECT_EQ (outputGainFromKnob (std::nanf ("")), 0.0f);
    EXPECT_EQ (outputGainFromKnob (-3.0f), 0.0f);
    EXPECT_EQ (outputGainFromKnob (-0.9999f), 0.0f);
    EXPECT_EQ (outputGainFromKnob (0.07f), 1.0f);
    EXPECT_EQ (outputGainFromKnob (-0.07f), 1.0f);
    // Knob values above 1 are held at the top of the range: 3 gives the same 10 as 1 does.
    EXPECT_NEAR (outputGainFromKnob (3.0f), 10.0f, 1e-4f);
    EXPECT_NEAR (toDb (outputGainFromKnob (-0.99f)), -59.35f, 0.01f);
    // Continuous at the edges of the unity zone.
    EXPECT_NEAR (outputGainFromKnob (0.0701f), 1.0f, 1e-3f);
    EXPECT_NEAR (outputGainFromKnob (-0.0701f), 1.0f, 1e-3f);
}

TEST (OutputStage, ClipModesTable)
{
    struct Case
    {
        int mode;
        float input, expected;
        bool flag;
    };
    // Mode 0 hard-clips at ±1. Mode 1 bends overs down below 1, and louder overs come out lower:
    // 1.5 → 0.97, 2 → 0.925, 100 → 0.85002. Mode 2 leaves overs as they are. In every mode the
    // flag is raised only when a sample exceeds 1 in magnitude, so exactly ±1.0 leaves it clear.
    const Case cases[] {
        { 0, 1.5f, 1.0f, true },   { 1, 1.5f, 0.97f, true },      { 2, 1.5f, 1.5f, true },
        { 0, -1.5f, -1.0f, true }, { 1, -1.5f, -0.97f, true },    { 2, -1.5f, -1.5f, true },
        { 1, 2.0f, 0.925f, true }, { 1, 100.0f, 0.85002f, true }, { 0, 1.0f, 1.0f, false },
        { 1, 1.0f, 1.0f, false },  { 2, 1.0f, 1.0f, false },      { 1, -1.0f, -1.0f, false },
        { 0, 0.5f, 0.5f, false },  { 1, 0.999f, 0.999f, false },
    };
    for (const auto& c : cases)
    {
        EngineFixture f (48000.0, 64);
        f.setParameter ("outputClipMode", (float)c.mode);
        // The parameter change must reach the engine's cached clip mode at once, before any block
        // is processed.
        ASSERT_EQ (f.engine->cachedClipMode.load(), c.mode);
        // Clears any flag left over from construction, so the check below sees only this block.
        f.engine->consumeClipFlag();
        fillConstant (f, c.input);
        f.process();
        for (int i = 0; i < 64; ++i)
            ASSERT_NEAR (f.buffer.getSample (0, i), c.expected, 1e-5f) << "mode " << c.mode << " input " << c.input;
        // Reading the flag also clears it: the second call right after must return false.
        EXPECT_EQ (f.engine->consumeClipFlag(), c.flag) << "mode " << c.mode << " input " << c.input;
        EXPECT_FALSE (f.engine->consumeClipFlag());
        // The block peak is |input| in every mode, even when the output was clipped or bent. With
        // default unity gain, that shows the peak is taken ahead of the clipper.
        EXPECT_NEAR (f.engine->outputBlockPeak.load(), std::abs (c.input), 1e-6f);
    }
}

TEST (OutputStage, ClipFlagFollowsTheGainedSample)
{
    // Gain 10 makes a 0.2 sample 2.0: it clips after the gain, and the block peak is taken
    // after the gain and before the clipper.
    EngineFixture f (48000.0, 256);
    f.setParameter ("outputGain", 1.0f);
    // At gain 10 the 0.05 warm-up becomes 0.5, below the clip point, so no flag may be raised
    // before the 0.2 block.
    runConstant (f, 0.05f, 0.1);
    EXPECT_FALSE (f.engine->consumeClipFlag());
    fillConstant (f, 0.2f);
    f.process();
    EXPECT_TRUE (f.engine->consumeClipFlag());
    EXPECT_NEAR (f.engine->outputBlockPeak.load(), 2.0f, 1e-4f);
    // The output meter reads after the clipper, and the default clip mode holds a 2.0 sample at
    // exactly 1.
    EXPECT_EQ (f.engine->outputPeakLevel.load(), 1.0f);
}

TEST (OutputStage, AutoGainSettles)
{
    struct Case
    {
        int mode;
        const char* control;
        float value, frequency, expectedGain, tolerance;
    };
    const Case cases[] {
        { 1, "midGain", 1.0f, 1000.0f, 1.0f / 1.9953f, 0.01f }, // matched: 6 dB louder -> 0.5
        { 2, "midGain", 1.0f, 1000.0f, 1.0f / 1.9953f, 0.01f },
        { 3, "midGain", -0.5f, 1000.0f, 1.0f, 0.0f }, // limit: quieter stays at 1
        { 4, "midGain", -0.5f, 1000.0f, 1.0f, 0.0f },
        { 3, "midGain", 1.0f, 1000.0f, 1.0f / 1.9953f, 0.01f }, // limit: louder comes down
        { 1, "midGain", -0.75f, 1000.0f, 4.0f, 0.0f },          // -33.75 dB: at most 4
        { 1, "killMid", 1.0f, 1000.0f, 4.0f, 0.0f },
        { 2, "resonance", 2.82f, -1.0f, 0.25f, 0.0f }, // +18 dB at the cutoff: at least 0.25
    };
    for (const auto& c : cases)
    {
        EngineFixture f (48000.0, 512);
        f.setParameter ("autoGainMode", (float)c.mode);
        f.setParameter (c.control, c.value);
        float frequency = c.frequency;
        // A negative frequency marks the resonance case. The filter is moved off centre and run
        // for five blocks, then the test tone is placed at the sweep filter's cutoff, where the
        // resonance peak is.
        if (frequency < 0.0f)
        {
            f.setParameter ("filter", -0.5f);
            for (int block = 0; block < 5; ++block)
                f.process();
            frequency = f.engine->getSweepFilter().getCutoff();
        }
        else
        {
            // The other cases use a 1 kHz tone that only the mid band shapes, so the mid controls
            // set the level that auto gain must answer.
            isolateMidBand (f);
        }
        measureSineGain (f, frequency, 0.1f, 1.5, 0.01);
        // The extra 1e-6 lets the cases held at a bound (1, 4 or 0.25) pass within float rounding.
        EXPECT_NEAR (f.engine->getAutoGain().getCurrentGain(), c.expectedGain, c.tolerance + 1e-6f)
            << "mode " << c.mode << " " << c.control;
    }
}

TEST (OutputStage, AutoGainOnSilence)
{
    EngineFixture f (48000.0, 512);
    f.setParameter ("autoGainMode", 1.0f);
    runConstant (f, 0.0f, 1.5);
    // On silence the settled gain is not unity but 1e-6 / (1e-6 + 1e-8) ≈ 0.9901, a ratio of two
    // small floors.
    EXPECT_NEAR (f.engine->getAutoGain().getCurrentGain(), 1e-6f / (1e-6f + 1e-8f), 1e-4f);
}

TEST (OutputStage, AutoGainResetsOnModeChangeAndWhenOff)
{
    EngineFixture f (48000.0, 512);
    isolateMidBand (f);
    f.setParameter ("midGain", 1.0f);
    f.setParameter ("autoGainMode", 1.0f);
    measureSineGain (f, 1000.0f, 0.1f, 1.0, 0.01);
    // +6 dB in the mid band is matched by auto gain coming down to about 0.5.
    EXPECT_NEAR (f.engine->getAutoGain().getCurrentGain(), 0.5f, 0.02f);

    // Switching the mode starts from unity: one block later the gain has only moved
    // 512 of the 3360 ramp steps toward its target.
    f.setParameter ("autoGainMode", 2.0f);
    f.fillSine (1000.0f, 0.1f);
    f.process();
    EXPECT_EQ (f.engine->getAutoGain().getLastMode(), 2);
    // Above 0.9 shows the gain restarted from 1 rather than carrying on from the 0.5 it had
    // reached.
    EXPECT_GT (f.engine->getAutoGain().getCurrentGain(), 0.9f);

    // Mode 0 turns auto gain off: the gain snaps to exactly 1 and the last mode reads -1, so the
    // next mode starts fresh.
    f.setParameter ("autoGainMode", 0.0f);
    f.fillSine (1000.0f, 0.1f);
    f.process();
    EXPECT_EQ (f.engine->getAutoGain().getCurrentGain(), 1.0f);
    EXPECT_EQ (f.engine->getAutoGain().getLastMode(), -1);
}

TEST (OutputStage, AutoGainWithMonoInputScalesChannelZeroOnly)
{
    // The third fixture argument gives the engine a single input channel.
    EngineFixture f (48000.0, 512, 1);
    f.setParameter ("midGain", 1.0f);
    f.setParameter ("autoGainMode", 1.0f);
    const float gain = measureSineGain (f, 1000.0f, 0.1f, 1.5, 0.2);
    // The mid boost is matched back, so the measured gain through the whole chain comes back to
    // about 1.
    EXPECT_NEAR (gain, 1.0f, 0.02f); // matched back to the input level
    // Channel 1 must be an exact copy of the processed channel 0, not processed on its own.
    for (int i = 0; i < f.blockSize; ++i)
        ASSERT_EQ (f.buffer.getSample (1, i), f.buffer.getSample (0, i));
}

TEST (OutputStage, MetersStereo)
{
    EngineFixture f (48000.0, 480);
    f.setParameter ("outputGain", 0.535f); // +10 dB
    f.setParameter ("outputClipMode", 2.0f);
    // Settles the +10 dB gain on a quiet constant before the metered block.
    runConstant (f, 0.01f, 0.1);
    for (int i = 0; i < 480; ++i)
    {
        f.buffer.setSample (0, i, i % 2 ? 0.5f : -0.5f);
        f.buffer.setSample (1, i, 0.25f);
    }
    f.process();
    // RMS is taken over both channels together: ch0 squares to 0.25 everywhere and ch1 to 0.0625,
    // so sqrt(0.3125 / 2) ≈ 0.3953.
    const float inputRms = std::sqrt ((0.25f + 0.0625f) / 2.0f);
    EXPECT_FLOAT_EQ (f.engine->inputPeakLevel.load(), 0.5f);
    EXPECT_NEAR (f.engine->inputRmsLevel.load(), inputRms, 1e-6f);
    // Clip mode 2 lets 0.5 * 3.162 ≈ 1.581 through unclipped, so the output meters scale by sqrt
    // 10.
    EXPECT_NEAR (f.engine->outputPeakLevel.load(), 0.5f * std::sqrt (10.0f), 1e-4f);
    EXPECT_NEAR (f.engine->outputRmsLevel.load(), inputRms * std::sqrt (10.0f), 1e-4f);
}

TEST (OutputStage, MetersWithMonoInputCoverChannelZeroOnly)
{
    EngineFixture f (48000.0, 256, 1);
    for (int i = 0; i < 256; ++i)
    {
        f.buffer.setSample (0, i, 0.3f);
        f.buffer.setSample (1, i, 0.9f); // not an input channel: cleared, never metered
    }
    f.process();
    EXPECT_FLOAT_EQ (f.engine->inputPeakLevel.load(), 0.3f);
    EXPECT_FLOAT_EQ (f.engine->inputRmsLevel.load(), 0.3f);
    EXPECT_FLOAT_EQ (f.engine->outputPeakLevel.load(), 0.3f);
    EXPECT_FLOAT_EQ (f.engine->outputRmsLevel.load(), 0.3f);
    // Channel 1 now holds channel 0's 0.3 instead of the 0.9 written into it.
    EXPECT_EQ (f.buffer.getSample (1, 17), 0.3f);
}

TEST (OutputStage, LongBlockLeavesInputMetersAtZeroAndAutoGainReset)
{
    EngineFixture f (48000.0, 128);
    f.setParameter ("autoGainMode", 1.0f);
    f.setParameter ("midGain", 1.0f);
    measureSineGain (f, 1000.0f, 0.1f, 0.3, 0.01);
    EXPECT_LT (f.engine->getAutoGain().getCurrentGain(), 0.9f);
    // 400 samples is longer than the 128-sample block the fixture prepared the engine for.
    juce::AudioBuffer<float> longBlock (2, 400);
    for (int i = 0; i < 400; ++i)
        longBlock.setSample (0, i, 0.2f);
    f.engine->processBlock (longBlock, f.midi);
    // For the over-long block the input meters read zero and auto gain goes back to 1. The output
    // meter still sees the block.
    EXPECT_EQ (f.engine->inputPeakLevel.load(), 0.0f);
    EXPECT_EQ (f.engine->inputRmsLevel.load(), 0.0f);
    EXPECT_EQ (f.engine->getAutoGain().getCurrentGain(), 1.0f);
    EXPECT_GT (f.engine->outputPeakLevel.load(), 0.0f);
}

TEST (OutputStage, NonFiniteInputRecoversWithinOneBlock)
{
    struct Setup
    {
        const char* name;
        std::vector<std::pair<const char*, float>> parameters;
    };
    const Setup setups[] {
        { "defaults", {} },
        { "eq", { { "lowGain", 0.6f }, { "midGain", -0.4f }, { "killHigh", 1.0f } } },
        { "filter", { { "filter", -0.4f }, { "resonance", 2.5f } } },
        { "auto gain rms", { { "autoGainMode", 1.0f }, { "filter", 0.3f }, { "highGain", 0.5f } } },
        { "auto gain peak limit", { { "autoGainMode", 4.0f }, { "lowGain", -0.5f }, { "outputClipMode", 1.0f } } },
    };
    const float poisons[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity() };
    for (const auto& setup : setups)
        for (float poison : poisons)
        {
            EngineFixture f (48000.0, 256);
            for (const auto& [id, value] : setup.parameters)
                f.setParameter (id, value);
            measureSineGain (f, 440.0f, 0.5f, 0.05, 0.01);

            f.fillSine (440.0f, 0.5f);
            // One non-finite sample goes into each channel, at different positions.
            f.buffer.setSample (0, 100, poison);
            f.buffer.setSample (1, 200, poison);
            f.process();

            // The poisoned block itself is not checked. The three blocks after it must be finite
            // on both channels, and so must the auto gain and the output RMS.
            for (int block = 0; block < 3; ++block)
            {
                // The third argument starts each sine where the previous block ended, so the
                // signal stays one continuous tone.
                f.fillSine (440.0f, 0.5f, 256 * (block + 1));
                f.process();
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        ASSERT_TRUE (std::isfinite (f.buffer.getSample (ch, i)))
                            << setup.name << " poison " << poison << " block " << block << " ch " << ch << " i " << i;
                EXPECT_TRUE (std::isfinite (f.engine->getAutoGain().getCurrentGain()));
                EXPECT_TRUE (std::isfinite (f.engine->outputRmsLevel.load()));
            }
            // A clear peak after the three blocks shows the signal came back rather than being
            // held at silence.
            EXPECT_GT (f.engine->outputPeakLevel.load(), 0.01f) << setup.name;
        }
}

//==============================================================================
namespace
{
/** A 750 Hz sine at 48 kHz: one period per 64-sample block, with a sample on each crest. */
void fillCrestSine (EngineFixture& f, float amplitude)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < f.blockSize; ++i)
            f.buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * i / 64.0));
}
} // namespace

TEST (OutputStage, MeterReadingCoversEveryBlockSinceTheLastOne)
{
    // Nineteen 64-sample blocks per 25 ms reading; one of them carries a +3 dB overshoot.
    constexpr int blocksPerReading = 19;
    // 19 blocks of 64 samples make 1216 samples, about 25.3 ms at 48 kHz. The burst is 10^(3/20) ≈
    // 1.4125, above the clip point.
    const float quiet = 0.25f, burst = std::pow (10.0f, 3.0f / 20.0f);
    for (int burstBlock : { 0, 1, 9, 17, 18 })
    {
        SCOPED_TRACE ("burst in block " + juce::String (burstBlock));
        EngineFixture f (48000.0, 64);
        // Taking levels once first makes this reader's next reading cover every block processed
        // after it.
        f.engine->takeMeterLevels();

        double squares = 0.0, clippedSquares = 0.0;
        for (int b = 0; b < blocksPerReading; ++b)
        {
            fillCrestSine (f, b == burstBlock ? burst : quiet);
            for (int i = 0; i < 64; ++i)
            {
                const double x = f.buffer.getSample (0, i);
                squares += x * x;
                // clippedSquares mirrors the default hard clip, so the expected output RMS
                // includes the burst block held at ±1.
                clippedSquares += std::pow (juce::jlimit (-1.0, 1.0, x), 2.0);
            }
            f.process();
        }
        const double count = 64.0 * blocksPerReading;

        const auto r = f.engine->takeMeterLevels();
        EXPECT_NEAR (r.inputPeak, burst, 1e-5f);
        EXPECT_NEAR (r.blockPeak, burst, 1e-5f); // before the hard clipper
        EXPECT_EQ (r.outputPeak, 1.0f);
        // Both RMS values average over all 19 blocks, wherever the burst block sits among them.
        EXPECT_NEAR (r.inputRms, std::sqrt (squares / count), 1e-5);
        EXPECT_NEAR (r.outputRms, std::sqrt (clippedSquares / count), 1e-5);

        // Taken means cleared: nothing came since, and the next reading has only what follows.
        const auto empty = f.engine->takeMeterLevels();
        for (float v : { empty.inputPeak, empty.inputRms, empty.outputPeak, empty.outputRms, empty.blockPeak })
            EXPECT_EQ (v, 0.0f);
        fillCrestSine (f, quiet);
        f.process();
        const auto next = f.engine->takeMeterLevels();
        EXPECT_NEAR (next.outputPeak, quiet, 1e-6f);
        EXPECT_NEAR (next.blockPeak, quiet, 1e-6f);
        // One full period of a sine has RMS amplitude / √2, here 0.25 / 1.414 ≈ 0.1768.
        EXPECT_NEAR (next.outputRms, quiet / std::sqrt (2.0f), 1e-5f);
    }
}

TEST (OutputStage, MeterReadingAfterALongPauseShowsTheLastMoments)
{
    // Nobody read the meter for two seconds of audio: the burst at the start is long gone.
    {
        EngineFixture f (48000.0, 64);
        fillCrestSine (f, 2.0f);
        f.process();
        fillCrestSine (f, 0.125f);
        // 2 * 48000 / 64 = 1500 quiet blocks, two seconds of audio with no reading taken.
        for (int b = 0; b < 2 * 48000 / 64; ++b)
            f.process();
        const auto r = f.engine->takeMeterLevels();
        EXPECT_NEAR (r.outputPeak, 0.125f, 1e-6f);
        EXPECT_NEAR (r.blockPeak, 0.125f, 1e-6f);
        // The burst is missing from the RMS too, not just from the peaks.
        EXPECT_NEAR (r.inputRms, 0.125f / std::sqrt (2.0f), 1e-5f);
    }

    // A reader that took the levels before and never stopped reading gets them all: its
    // thread was only kept busy.
    {
        EngineFixture f (48000.0, 64);
        f.engine->takeMeterLevels();
        fillCrestSine (f, 2.0f);
        f.process();
        fillCrestSine (f, 0.125f);
        const int blocks = 2 * 48000 / 64;
        for (int b = 0; b < blocks; ++b)
            f.process();
        const auto r = f.engine->takeMeterLevels();
        EXPECT_TRUE (r.coversAllSinceLastRead);
        EXPECT_NEAR (r.blockPeak, 2.0f, 1e-6f);
        EXPECT_NEAR (r.inputPeak, 2.0f, 1e-6f);
        // 1501 blocks of 64 samples: 96064 / 48000 ≈ 2.0013 s.
        EXPECT_NEAR (r.seconds, (blocks + 1) * 64.0 / 48000.0, 1e-9);
        // The burst block's mean square is 2² / 2 = 2, and each quiet block's is 0.125² / 2.
        // Averaged over 1501 blocks this gives (4 + 1500 * 0.015625) / 2 / 1501 ≈ 0.00914, an RMS
        // of about 0.0956.
        const double meanSquare = (2.0 * 2.0 + blocks * 0.125 * 0.125) / 2.0 / (blocks + 1);
        EXPECT_NEAR (r.inputRms, std::sqrt (meanSquare), 1e-5);
    }
}

namespace
{
// Milliseconds the test sets by hand. The engine reads them through meterTestClock once it is
// installed with setClock.
std::atomic<double> meterTestClockMs { 0.0 };
double meterTestClock() noexcept { return meterTestClockMs.load(); }
} // namespace

TEST (OutputStage, MeterReadingCarriesWhenItsLastBlockCameAndNothingFromBeforeAPause)
{
    // A burst, then the host stops for a second (the meter hidden meanwhile: its reader
    // stopped reading), then plays quietly again: the reading holds the quiet blocks only,
    // and says when the last came. A reader that did not stop (its thread was only busy)
    // gets the burst too, however long ago it came.
    struct Case
    {
        double pauseSeconds;
        bool readerStops;
        bool burstShows;
    };
    // A stopped reader loses the burst after a 1 s pause but keeps it after 0.2 s. A busy reader
    // keeps it even after 30 s.
    for (const auto& c : { Case { 1.0, true, false }, Case { 0.2, true, true }, Case { 1.0, false, true },
                           Case { 30.0, false, true } })
    {
        SCOPED_TRACE ("a pause of " + juce::String (c.pauseSeconds) + " s, the reader "
                      + (c.readerStops ? "stopped" : "busy"));
        EngineFixture f (48000.0, 64);
        meterTestClockMs = 5000.0;
        f.engine->meterLevelsSinceRead.setClock (&meterTestClock);
        // The first reading of a fresh engine never claims to cover everything since a last read.
        EXPECT_FALSE (f.engine->takeMeterLevels().coversAllSinceLastRead) << "the first reading";
        if (c.readerStops)
            f.engine->stopTakingMeterLevels();
        // One 64-sample block at 48 kHz lasts 1.333 ms.
        const double blockMs = 64.0 / 48000.0 * 1000.0;

        fillCrestSine (f, 2.0f);
        f.process();
        meterTestClockMs = meterTestClockMs + c.pauseSeconds * 1000.0;
        fillCrestSine (f, 0.125f);
        for (int b = 0; b < 10; ++b)
        {
            // The clock moves one block's length before each quiet block, so the last block is
            // stamped with the clock value captured below.
            meterTestClockMs = meterTestClockMs + blockMs;
            f.process();
        }
        const double lastBlockAt = meterTestClockMs;
        // Reading 300 ms after the last block still returns those blocks, stamped with when the
        // last one came.
        meterTestClockMs = meterTestClockMs + 300.0; // read a while later
        const auto r = f.engine->takeMeterLevels();

        EXPECT_NEAR (r.outputPeak, c.burstShows ? 1.0f : 0.125f, 1e-6f);
        EXPECT_NEAR (r.blockPeak, c.burstShows ? 2.0f : 0.125f, 1e-6f);
        EXPECT_NEAR (r.inputPeak, c.burstShows ? 2.0f : 0.125f, 1e-6f);
        if (! c.burstShows)
        {
            EXPECT_NEAR (r.inputRms, 0.125f / std::sqrt (2.0f), 1e-5f);
        }
        // The reading spans 10 quiet blocks, or 11 when the burst block is kept.
        EXPECT_NEAR (r.seconds, (c.burstShows ? 11.0 : 10.0) * 64.0 / 48000.0, 1e-9);
        EXPECT_EQ (r.lastBlockMs, lastBlockAt);
        // lastBlockSeconds is the length of the final block alone, 64 / 48000 s.
        EXPECT_NEAR (r.lastBlockSeconds, 64.0 / 48000.0, 1e-12);
        EXPECT_EQ (r.coversAllSinceLastRead, ! c.readerStops);
        // Detaches the test clock before the fixture goes, so the engine no longer calls
        // meterTestClock.
        f.engine->meterLevelsSinceRead.setClock (nullptr);
    }
}
