// The sweep filter, measured through processBlock.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using testing_support::EngineFixture;
using testing_support::measureSineGain;

namespace
{
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}
} // namespace

TEST (SweepFilter, CutoffFollowsKnobAndCurves)
{
    struct Case
    {
        double rate;
        float knob, lowCurve, highCurve, expectedHz, toleranceHz;
    };
    const Case cases[] {
        { 44100.0, -1.0f, 0.0f, 0.0f, 20.0f, 0.01f },  { 44100.0, 1.0f, 0.0f, 0.0f, 5000.0f, 0.5f },
        { 8000.0, 1.0f, 0.0f, 0.0f, 1800.0f, 0.2f },   { 44100.0, -0.5f, 0.0f, 0.0f, 647.26f, 0.1f },
        { 44100.0, -0.5f, 1.0f, 0.0f, 20.0f, 0.01f },  { 44100.0, -0.5f, -1.0f, 0.0f, 20946.7f, 2.0f },
        { 44100.0, 0.5f, 0.0f, 0.0f, 316.23f, 0.1f },  // 20 x (5000 / 20)^0.5
        { 44100.0, 0.5f, 0.0f, -1.0f, 20.0f, 0.01f },  // a negative curve starts slowly
        { 44100.0, 0.5f, 0.0f, 1.0f, 4999.5f, 1.0f },  // a positive curve moves fast near the centre
        { 44100.0, 0.0f, 0.0f, 0.0f, 20947.5f, 2.0f }, // the centre: fully open low-pass
        { 192000.0, 1.0f, 0.0f, 0.0f, 5000.0f, 0.5f }, { 192000.0, -1.0f, 0.0f, 0.0f, 20.0f, 0.01f },
    };
    for (const auto& c : cases)
    {
        EngineFixture f (c.rate, 256);
        f.setParameter ("filter", c.knob);
        f.setParameter ("lowCurve", c.lowCurve);
        f.setParameter ("highCurve", c.highCurve);
        for (int block = 0; block < 30; ++block)
            f.process();
        EXPECT_NEAR (f.engine->getSweepFilter().getCutoff(), c.expectedHz, c.toleranceHz)
            << c.rate << " knob " << c.knob << " curves " << c.lowCurve << "/" << c.highCurve;
    }
}

TEST (SweepFilter, MeasuredResponseAtTheCutoff)
{
    // Two equal sections at the cutoff give Q squared there; an octave away into the
    // stop band the fourth-order slope is far down.
    struct Case
    {
        double rate;
        float knob, resonance, cutoffHz;
        bool lowPass;
    };
    const Case cases[] {
        { 44100.0, -0.5f, 0.707f, 647.26f, true },
        { 44100.0, 1.0f, 0.707f, 5000.0f, false },
        { 8000.0, 1.0f, 1.5f, 1800.0f, false },
        { 44100.0, -1.0f, 0.707f, 20.0f, true },
        { 48000.0, -0.5f, 2.82f, 20.0f * std::sqrt (22800.0f / 20.0f), true },
    };
    for (const auto& c : cases)
    {
        EngineFixture f (c.rate, 2048);
        f.setParameter ("filter", c.knob);
        f.setParameter ("resonance", c.resonance);
        const double settle = c.cutoffHz < 100.0f ? 1.0 : 0.2;
        const float atCutoff = measureSineGain (f, c.cutoffHz, 0.1f, settle, c.cutoffHz < 100.0f ? 0.5 : 0.1);
        EXPECT_NEAR (atCutoff, c.resonance * c.resonance, 0.02f * c.resonance * c.resonance)
            << c.rate << " knob " << c.knob;
        const float stop = c.lowPass ? c.cutoffHz * 4.0f : c.cutoffHz / 4.0f;
        EXPECT_LT (measureSineGain (f, stop, 0.1f, settle, 0.2), 0.01f) << c.rate << " knob " << c.knob;
    }
}

TEST (SweepFilter, ResonanceIsClamped)
{
    const std::pair<float, float> cases[] {
        { 0.05f, 10.0f }, { 0.1f, 10.0f }, { 3.0f, 1.0f / 2.82f }, { 2.82f, 1.0f / 2.82f }, { 1.0f, 1.0f }
    };
    for (const auto& [resonance, k] : cases)
    {
        SweepFilter filter;
        filter.setSampleRate (48000.0);
        SweepFilter::Controls c;
        c.knob = -0.5f;
        c.resonance = resonance;
        c.lowPassTop = 22800.0f;
        c.highPassTop = 5000.0f;
        filter.updateCoefficients (c);
        EXPECT_FLOAT_EQ (filter.getCoefficients().k, k) << resonance;
    }
}

TEST (SweepFilter, DeadZoneIsTransparent)
{
    for (float knob : { 0.0f, 0.01f, -0.01f, 0.02f, -0.02f })
    {
        EngineFixture f (48000.0, 256);
        f.setParameter ("resonance", 2.5f);
        f.setParameter ("filter", knob);
        juce::Random random (5);
        for (int block = 0; block < 20; ++block)
        {
            fillNoise (f.buffer, random, 0.5f);
            juce::AudioBuffer<float> input (f.buffer);
            f.process();
            for (int i = 0; i < f.blockSize; ++i)
                ASSERT_EQ (f.buffer.getSample (0, i), input.getSample (0, i)) << knob << " block " << block;
        }
    }
}

TEST (SweepFilter, WetAmountFadesInAlongASmoothstep)
{
    const std::pair<float, float> cases[] { { 0.0f, 0.0f },    { 0.02f, 0.0f }, { -0.02f, 0.0f }, { 0.135f, 0.5f },
                                            { -0.135f, 0.5f }, { 0.25f, 1.0f }, { -1.0f, 1.0f } };
    for (const auto& [knob, wet] : cases)
        EXPECT_NEAR (SweepFilter::wetAmount (knob, 1.0f, 1.0f), wet, 1e-6f) << knob;
    EXPECT_NEAR (SweepFilter::wetAmount (0.0775f, 1.0f, 1.0f), 0.15625f, 1e-6f); // w = 0.25
    EXPECT_EQ (SweepFilter::wetAmount (0.5f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ (SweepFilter::wetAmount (0.5f, 1.0f, 0.0f), 0.0f);
}

TEST (SweepFilter, FilterOnKeepsStateFilterPowerClearsIt)
{
    for (const char* toggle : { "filterOn", "filterPower" })
    {
        EngineFixture f (48000.0, 64);
        f.setParameter ("filter", -0.3f);
        f.setParameter ("resonance", 2.0f);
        measureSineGain (f, 300.0f, 0.5f, 0.1, 0.01);
        f.setParameter (toggle, 0.0f);
        measureSineGain (f, 300.0f, 0.5f, 0.1, 0.01);
        f.setParameter (toggle, 1.0f);

        // One short block of silence: a cleared filter stays at zero, a kept one rings on.
        juce::AudioBuffer<float> silence (2, 8);
        silence.clear();
        f.engine->processBlock (silence, f.midi);
        const bool zero = f.engine->getSweepFilter().isStateZero();
        if (juce::String (toggle) == "filterPower")
            EXPECT_TRUE (zero);
        else
            EXPECT_FALSE (zero);
    }
}

TEST (SweepFilter, FilterPowerOffFadesOutAndFreezes)
{
    EngineFixture f (48000.0, 256);
    f.setParameter ("filter", -0.6f);
    EXPECT_LT (measureSineGain (f, 5000.0f, 0.5f, 0.1, 0.05), 0.01f);
    f.setParameter ("filterPower", 0.0f);
    // 25 ms later the stage is out of the path entirely.
    EXPECT_EQ (measureSineGain (f, 5000.0f, 0.5f, 0.03, 0.05), 1.0f);
}

TEST (SweepFilter, StableAtEveryCorner)
{
    const double rates[] { 8000.0, 44100.0, 96000.0, 192000.0 };
    const float knobs[] { -1.0f, -0.5f, -0.03f, 0.03f, 0.5f, 1.0f };
    const float resonances[] { 0.1f, 2.82f };
    const float curves[] { -1.0f, 1.0f };
    for (double rate : rates)
    {
        EngineFixture f (rate, 512);
        f.setParameter ("outputClipMode", 2.0f); // no limiting, so the filter output shows
        f.setParameter ("lowMidSplit", 2000.0f);
        f.setParameter ("midHighSplit", 12000.0f);
        f.setParameter ("highGain", 1.0f);
        juce::Random random (9);
        for (float knob : knobs)
            for (float resonance : resonances)
                for (float curve : curves)
                {
                    f.setParameter ("filter", knob);
                    f.setParameter ("resonance", resonance);
                    f.setParameter ("lowCurve", curve);
                    f.setParameter ("highCurve", curve);
                    float peak = 0.0f;
                    const int blocks = (int)(0.06 * rate / 512) + 1;
                    for (int block = 0; block < blocks; ++block)
                    {
                        fillNoise (f.buffer, random, 0.5f);
                        f.process();
                        peak = juce::jmax (peak, f.engine->outputPeakLevel.load());
                        ASSERT_TRUE (std::isfinite (f.engine->outputRmsLevel.load()));
                    }
                    EXPECT_LT (peak, 30.0f) << rate << " knob " << knob << " res " << resonance << " curve " << curve;
                }
    }
}

TEST (SweepFilter, StereoBlockPathMatchesSampleBySamplePath)
{
    // The stereo path computes both channels at once; it must give the very same numbers as
    // filtering each sample of each channel on its own.
    for (float knob : { -0.7f, -0.1f, 0.05f, 0.6f })
    {
        SweepFilter block, single;
        SweepFilter::Controls c;
        c.knob = knob;
        c.resonance = 2.2f;
        c.lowPassTop = 22800.0f;
        c.highPassTop = 5000.0f;
        for (auto* f : { &block, &single })
        {
            f->setSampleRate (48000.0);
            f->updateCoefficients (c);
        }

        juce::Random random (4);
        juce::AudioBuffer<float> a (2, 200);
        fillNoise (a, random, 0.7f);
        juce::AudioBuffer<float> b (a);
        std::vector<float> knobs (200, knob), wets (200);
        for (size_t i = 0; i < wets.size(); ++i)
            wets[i] = (float)i / 199.0f;

        block.processBlock<2> (a.getArrayOfWritePointers(), 0, 200, knobs.data(), wets.data());
        for (int i = 0; i < 200; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, i, single.processSample (ch, b.getSample (ch, i), knob, wets[(size_t)i]));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 200; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << knob << " ch " << ch << " i " << i;
    }
}

TEST (SweepFilter, FilterPowerSwitchedOnElsewhereClearsBeforeTheFirstFilteredSample)
{
    // JUCE stores a parameter's new raw value before it calls the listeners, so an audio
    // block can already read filterPower on before parameterChanged has run. Such a block
    // must still start the filter from silence, and the late notification must not clear
    // it again in mid-stream: the output equals that of an engine told in the usual order.
    for (const int blockSize : { 256, 37 })
    {
        SCOPED_TRACE (blockSize);
        EngineFixture racing (48000.0, blockSize), usual (48000.0, blockSize);
        for (auto* f : { &racing, &usual })
        {
            f->setParameter ("filter", -0.5f);
            f->setParameter ("resonance", 2.5f);
        }
        juce::Random random (21);
        const auto run = [&] (int blocks)
        {
            for (int block = 0; block < blocks; ++block)
            {
                fillNoise (racing.buffer, random, 0.8f);
                usual.buffer.makeCopyOf (racing.buffer);
                racing.process();
                usual.process();
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_EQ (racing.buffer.getSample (ch, i), usual.buffer.getSample (ch, i))
                            << "block " << block << " channel " << ch << " sample " << i;
            }
        };

        // Loud signal through a ringing filter, then filter power off until the stage stops
        // (its state frozen, far from zero).
        run (8);
        for (auto* f : { &racing, &usual })
            f->setParameter ("filterPower", 0.0f);
        run ((int) (0.05 * 48000.0 / blockSize) + 2);
        ASSERT_FALSE (racing.engine->getSweepFilter().isStateZero());

        // On again: the usual way, and the raw value first with the notification a block late.
        usual.setParameter ("filterPower", 1.0f);
        racing.engine->parameterState.getRawParameterValue ("filterPower")->store (1.0f);
        run (1);
        racing.engine->parameterChanged ("filterPower", 1.0f);
        run (6);
    }
}

// A DJ pressing filter power twice in quick succession: the filter has kept running on the
// signal while it faded out, so it fades back in from where it is; only a stage that has
// stopped (its fade over) starts again from zero state. Either way no click: the largest
// step between two output samples stays near the steady signal's.
TEST (SweepFilter, FilterPowerPressedAgainDuringItsFadeDoesNotClick)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64, offAtBlock = 300, blocksAfter = 80;
    constexpr float frequency = 150.0f, amplitude = 0.5f;
    // The fade-out lasts 25 ms: 18.75 blocks of 64 samples.
    constexpr int fadeOverBlocks = 40;

    for (const int blocksOff : { 0, 1, 2, 10, fadeOverBlocks })
    {
        SCOPED_TRACE ("on again after " + juce::String (blocksOff) + " blocks");
        EngineFixture f (rate, blockSize);
        f.setParameter ("filter", -0.4f);

        float previous = 0.0f, steadyStep = 0.0f, stepAfterPress = 0.0f;
        for (int block = 0; block < offAtBlock + blocksOff + blocksAfter; ++block)
        {
            if (block == offAtBlock)
                f.setParameter ("filterPower", 0.0f);
            if (block == offAtBlock + blocksOff)
                f.setParameter ("filterPower", 1.0f);

            f.fillSine (frequency, amplitude, (long long) block * blockSize);
            f.process();

            for (int i = 0; i < blockSize; ++i)
            {
                const float y = f.buffer.getSample (0, i);
                const float step = std::abs (y - previous);
                previous = y;
                if (block >= offAtBlock)
                    stepAfterPress = juce::jmax (stepAfterPress, step);
                else if (block >= offAtBlock / 2)
                    steadyStep = juce::jmax (steadyStep, step);
            }
        }

        ASSERT_GT (steadyStep, 0.009f);
        EXPECT_LT (stepAfterPress, 1.2f * steadyStep) << "largest step " << stepAfterPress << ", steady " << steadyStep;
    }
}

TEST (SweepFilter, PowerOfOneReturnsItsBaseOverTheCurveRange)
{
    // A straight curve skips std::pow (x, 1): the cutoffs stay the same only because the
    // library returns x itself there. Every 61st float of 0 .. 1 (and both ends) checks it.
    volatile float exponent = 1.0f; // keeps the compiler from folding the call away
    long mismatches = 0;
    const auto check = [&] (std::uint32_t bits)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        const float y = std::pow (x, (float) exponent);
        if (std::memcmp (&x, &y, sizeof x) != 0)
            ++mismatches;
    };
    const std::uint32_t oneBits = 0x3f800000u;
    for (std::uint32_t bits = 0; bits < oneBits; bits += 61)
        check (bits);
    check (oneBits);
    EXPECT_EQ (mismatches, 0);
}
