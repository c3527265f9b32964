// The three-band crossover EQ, measured through processBlock.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>

using testing_support::EngineFixture;
using testing_support::measureSineGain;
using testing_support::runConstant;
using testing_support::toDb;

namespace
{
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
}

/** Runs `samples` samples of a constant in blocks and returns channel 0's output. */
std::vector<float> recordConstant (EngineFixture& f, float value, int samples)
{
    std::vector<float> out;
    while ((int)out.size() < samples)
    {
        testing_support::fillConstant (f, value);
        f.process();
        for (int i = 0; i < f.blockSize; ++i)
            out.push_back (f.buffer.getSample (0, i));
    }
    return out;
}
} // namespace

// Forty blocks of noise at 0.9 go through the engine with every control at its default. The input
// is copied before process() because the engine overwrites f.buffer in place. Both channels must
// match bit for bit, not just to within a tolerance.
TEST (CrossoverEq, DefaultsAreSampleForSampleTransparent)
{
    EngineFixture f (48000.0, 256);
    juce::Random random (7);
    for (int block = 0; block < 40; ++block)
    {
        fillNoise (f.buffer, random, 0.9f);
        juce::AudioBuffer<float> input (f.buffer);
        f.process();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < f.blockSize; ++i)
                ASSERT_EQ (f.buffer.getSample (ch, i), input.getSample (ch, i)) << block << ":" << ch << ":" << i;
    }
}

TEST (CrossoverEq, CentredKnobsAreFlatAtEverySlopeOnceTheCrossfadeSettles)
{
    // After the knobs come back to the centre, the flat crossfade returns the output
    // to the input exactly, whatever the slope and splits.
    const int slopes[] { 6, 12, 18, 24 };
    const float frequencies[] { 20.0f, 150.0f, 300.0f, 1000.0f, 3000.0f, 9000.0f, 20000.0f };
    for (int slope : slopes)
    {
        EngineFixture f (48000.0, 512);
        // The low, mid and high overlap widths are unequal here, so the band edges are not simply
        // the two splits. Exactness must hold for any edge layout.
        f.engine->setOverlapSettings (80.0f, 10.0f, 50.0f, slope);
        f.setParameter ("lowGain", 0.7f);
        f.setParameter ("midGain", -0.8f);
        f.setParameter ("highGain", 0.3f);
        // This run with the knobs off centre brings the three band paths into use before the knobs
        // come back to zero.
        measureSineGain (f, 500.0f, 0.25f, 0.05, 0.01);
        f.setParameter ("lowGain", 0.0f);
        f.setParameter ("midGain", 0.0f);
        f.setParameter ("highGain", 0.0f);
        // The second run gives the crossfade time to settle, so the flat blend must then read
        // exactly 1.0.
        measureSineGain (f, 500.0f, 0.25f, 0.05, 0.01);
        EXPECT_EQ (f.engine->getFlatBlend(), 1.0f);

        for (float frequency : frequencies)
        {
            // Each test tone, from 20 Hz to 20 kHz, must come out within 0.1 dB of unity.
            const float gainDb = toDb (measureSineGain (f, frequency, 0.25f, 0.02, 0.1));
            EXPECT_NEAR (gainDb, 0.0f, 0.1f) << "slope " << slope << " at " << frequency << " Hz";
        }

        // A sine gain within 0.1 dB cannot prove exactness, so a fresh noise block is also
        // compared sample for sample on channel 0.
        juce::Random random (3);
        fillNoise (f.buffer, random, 0.5f);
        juce::AudioBuffer<float> input (f.buffer);
        f.process();
        for (int i = 0; i < f.blockSize; ++i)
            ASSERT_EQ (f.buffer.getSample (0, i), input.getSample (0, i)) << "slope " << slope;
    }
}

TEST (CrossoverEq, OffCentreOutputIsTheSumOfTheThreeBandPaths)
{
    // With the knobs just off centre the flat crossfade is out, and the output is the sum of
    // the low path (two low-pass sections), the mid path (high-pass, low-pass, high-pass,
    // low-pass) and the high path (two high-pass sections). The model here builds that sum
    // from JUCE's own frequency response of each section. The sum is not flat: that is why
    // centred knobs crossfade to the dry signal.
    const int slopes[] { 6, 12, 24 };
    const float frequencies[] { 60.0f, 250.0f, 300.0f, 420.0f, 1000.0f, 2700.0f, 3000.0f, 3500.0f, 8000.0f };
    constexpr double rate = 48000.0;
    for (int slope : slopes)
    {
        EngineFixture f (rate, 1024);
        // With all three overlaps at 35 the edges sit on the splits, which is why the model below
        // uses exactly 300 and 3000 Hz.
        f.engine->setOverlapSettings (35.0f, 35.0f, 35.0f, slope);
        // A knob value of 0.02 is just off centre, so it takes the engine out of the flat
        // crossfade while barely changing the level.
        for (auto* id : { "lowGain", "midGain", "highGain" })
            f.setParameter (id, 0.02f);
        // All three knobs share the value 0.02 and the floor is 60 dB, so each band gets the same
        // gain. The model can therefore scale the whole sum by this one factor.
        const float bandGain =
            bandGainFromKnob (0.02f, 60.0f, f.engine->cutCurveTable.data(), f.engine->gainTable.data());

        // t maps the slope onto 0..1, with 6 giving 0 and 24 giving 1. At slope 6 both Q values
        // are 0.5. At slope 24 they are 0.5411961 and 1.306563. At slope 12, t is 1/3, giving
        // about 0.5137 and 0.7689.
        const float t = (float)(slope - 6) / 18.0f;
        const float qs[2] { 0.5f + 0.0411961f * t, 0.5f + 0.806563f * t };
        using Coefficients = juce::dsp::IIR::Coefficients<float>;
        // Each section's response is built as a complex number from its magnitude and phase,
        // because the three paths add with phase and not just by magnitude.
        const auto response = [&] (const Coefficients::Ptr& c, double hz)
        { return std::polar (c->getMagnitudeForFrequency (hz, rate), c->getPhaseForFrequency (hz, rate)); };

        for (float hz : frequencies)
        {
            // Each path is a product over both Q values. The mid path gets a high-pass at 300 Hz
            // and a low-pass at 3000 Hz per Q, which gives its four sections.
            std::complex<double> low (1.0), mid (1.0), high (1.0);
            for (float q : qs)
            {
                low *= response (Coefficients::makeLowPass (rate, 300.0f, q), hz);
                mid *= response (Coefficients::makeHighPass (rate, 300.0f, q), hz) *
                       response (Coefficients::makeLowPass (rate, 3000.0f, q), hz);
                high *= response (Coefficients::makeHighPass (rate, 3000.0f, q), hz);
            }
            // The expected magnitude is the modulus of the complex sum of the three paths, times
            // the shared band gain. Measured and modelled levels are then compared in dB to within
            // 0.05.
            const double expected = std::abs (low + mid + high) * bandGain;
            const float measured = measureSineGain (f, hz, 0.25f, 0.1, 0.1);
            EXPECT_NEAR (toDb (measured), toDb ((float)expected), 0.05f) << "slope " << slope << " at " << hz << " Hz";
        }
    }
}

TEST (CrossoverEq, BandGainLawThroughEachBand)
{
    // Each band is measured alone (the other two killed) well inside its pass band, with
    // the Butterworth slope so that the band's own response is flat there.
    struct Case
    {
        const char* knob;
        const char* otherKills[2];
        float lowSplit, highSplit, frequency;
        float knobValue, floorDb, cutCurve, expectedDb;
    };
    // The cases show the gain law. A cut is -floor × |knob|^curve dB. For example, with a 60 dB
    // floor, a knob of -0.5 and a curve of 2, the result is 60 × 0.25, or -15 dB. With a curve of
    // 1 it is -30 dB. With a 30 dB floor and a curve of 3 it is 30 × 0.125, or -3.75 dB. The
    // 0.2373047 factor is 0.75^5. A boost is 6 dB per unit of knob, so 0.25 gives 1.5 dB.
    const Case cases[] {
        { "lowGain", { "killMid", "killHigh" }, 2000.0f, 3000.0f, 50.0f, -1.0f, 60.0f, 2.0f, -60.0f },
        { "lowGain", { "killMid", "killHigh" }, 2000.0f, 3000.0f, 50.0f, -1.0f, 12.0f, 2.0f, -12.0f },
        { "lowGain", { "killMid", "killHigh" }, 2000.0f, 3000.0f, 50.0f, -0.5f, 60.0f, 2.0f, -15.0f },
        { "lowGain", { "killMid", "killHigh" }, 2000.0f, 3000.0f, 50.0f, -0.5f, 60.0f, 1.0f, -30.0f },
        { "lowGain", { "killMid", "killHigh" }, 2000.0f, 3000.0f, 50.0f, 1.0f, 60.0f, 2.0f, 6.0f },
        { "lowGain", { "killMid", "killHigh" }, 2000.0f, 3000.0f, 50.0f, 0.5f, 60.0f, 2.0f, 3.0f },
        { "midGain", { "killLow", "killHigh" }, 70.0f, 12000.0f, 1000.0f, -0.5f, 30.0f, 3.0f, -3.75f },
        { "midGain", { "killLow", "killHigh" }, 70.0f, 12000.0f, 1000.0f, -1.0f, 6.0f, 2.0f, -6.0f },
        { "highGain", { "killLow", "killMid" }, 70.0f, 800.0f, 12000.0f, -0.75f, 40.0f, 5.0f, -40.0f * 0.2373047f },
        { "highGain", { "killLow", "killMid" }, 70.0f, 800.0f, 12000.0f, 0.25f, 60.0f, 2.0f, 1.5f },
    };
    for (const auto& c : cases)
    {
        EngineFixture f (48000.0, 512);
        // Overlaps of 35 put the edges on the splits. Slope 24 gives the Butterworth Q pair, whose
        // pass band is flat.
        f.engine->setOverlapSettings (35.0f, 35.0f, 35.0f, 24);
        // All three floors are set to the case value, so whichever band is under test uses it.
        f.engine->setAttenuationFloors (c.floorDb, c.floorDb, c.floorDb);
        f.setParameter ("lowMidSplit", c.lowSplit);
        f.setParameter ("midHighSplit", c.highSplit);
        f.setParameter ("cutCurve", c.cutCurve);
        f.setParameter (c.knob, c.knobValue);
        // The other two bands are killed, so the measured tone comes through the tested band
        // alone.
        for (auto* kill : c.otherKills)
            f.setParameter (kill, 1.0f);
        const float gainDb = toDb (measureSineGain (f, c.frequency, 0.25f, 0.2, 0.1));
        EXPECT_NEAR (gainDb, c.expectedDb, 0.05f)
            << c.knob << " " << c.knobValue << " floor " << c.floorDb << " curve " << c.cutCurve;
    }
}

TEST (CrossoverEq, BandGainTableLookups)
{
    EngineFixture f (48000.0, 64);
    auto& e = *f.engine;
    const auto gain = [&] (float knob, float floorDb)
    { return bandGainFromKnob (knob, floorDb, e.cutCurveTable.data(), e.gainTable.data()); };
    // Reading the numbers: 0.001 is -60 dB, 0.2512 is -12 dB, and 1.995 is +6 dB. A centred knob
    // gives unity.
    EXPECT_NEAR (gain (-1.0f, 60.0f), 0.001f, 1e-6f);
    EXPECT_NEAR (gain (-1.0f, 12.0f), 0.2512f, 2e-4f);
    EXPECT_NEAR (toDb (gain (1.0f, 60.0f)), 6.0f, 1e-3f);
    EXPECT_NEAR (gain (1.0f, 60.0f), 1.995f, 1e-3f);
    EXPECT_NEAR (gain (0.0f, 60.0f), 1.0f, 1e-4f);
    // Floors outside 6 .. 60 dB are clamped; the lowest gain is never silence.
    EXPECT_NEAR (gain (-1.0f, 90.0f), 0.001f, 1e-6f);
    // A 1 dB floor is raised to the 6 dB minimum, so the full cut reads -6 dB.
    EXPECT_NEAR (toDb (gain (-1.0f, 1.0f)), -6.0f, 1e-3f);
    // Monotonic along the knob.
    float previous = 0.0f;
    for (int i = -100; i <= 100; ++i)
    {
        const float g = gain ((float)i / 100.0f, 45.0f);
        ASSERT_GE (g, previous) << i;
        previous = g;
    }
}

TEST (CrossoverEq, EdgesSitWhereTheControlsPutThem)
{
    // At its edge a band path of two sections has the magnitude Q1 x Q2, so measuring one
    // band there checks both the edge frequency and the Q pair.
    struct Case
    {
        double rate;
        float lowSplit, highSplit, lowOverlap, midOverlap, highOverlap;
        int slope;
        float expectedLowEdge, expectedHighEdge;
    };
    // f175 is the factor 2^0.175, which appears in the case table below.
    const float f175 = std::exp2 (0.175f);
    const Case cases[] {
        { 44100.0, 300.0f, 3000.0f, 35.0f, 35.0f, 35.0f, 12, 300.0f, 3000.0f },
        { 44100.0, 2000.0f, 800.0f, 35.0f, 35.0f, 35.0f, 24, 2000.0f, 2050.0f },
        { 44100.0, 300.0f, 12000.0f, 35.0f, 35.0f, 35.0f, 6, 300.0f, 9922.5f },
        { 96000.0, 300.0f, 12000.0f, 35.0f, 100.0f, 0.0f, 18, 300.0f * std::exp2 (-0.11375f), 12000.0f * f175 },
        { 48000.0, 300.0f, 3000.0f, 100.0f, 0.0f, 35.0f, 24, 300.0f * f175, 3000.0f * std::exp2 (-0.06125f) },
        // Splits below their parameter ranges arrive clamped to 70 and 800 Hz.
        { 48000.0, 20.0f, 100.0f, 0.0f, 100.0f, 100.0f, 12, 70.0f / f175, 800.0f },
    };
    for (const auto& c : cases)
    {
        for (int band = 0; band < 2; ++band)
        {
            EngineFixture f (c.rate, 1024);
            f.engine->setOverlapSettings (c.lowOverlap, c.midOverlap, c.highOverlap, c.slope);
            f.setParameter ("lowMidSplit", c.lowSplit);
            f.setParameter ("midHighSplit", c.highSplit);
            f.setParameter ("killMid", 1.0f);
            // Killing mid plus either high or low leaves only the band whose edge is measured.
            f.setParameter (band == 0 ? "killHigh" : "killLow", 1.0f);
            // Eight blocks of 1024 samples last at least 85 ms even at 96 kHz, which is well past
            // the 30 ms ramps.
            for (int block = 0; block < 8; ++block) // past the 30 ms ramps of the splits
                f.process();

            const auto& design = f.engine->getCrossoverEq().getDesign();
            // The low edge is never expected below 40 Hz. Both edges are checked to a relative
            // tolerance of 1e-4.
            const float expectedLow = juce::jmax (40.0f, c.expectedLowEdge);
            ASSERT_NEAR (design.lowEdgeFrequency, expectedLow, expectedLow * 1e-4f) << c.rate << " " << c.lowSplit;
            ASSERT_NEAR (design.highEdgeFrequency, c.expectedHighEdge, c.expectedHighEdge * 1e-4f)
                << c.rate << " " << c.highSplit;

            // This is the same slope-to-Q mapping as in the model above. At slope 6 the expected
            // edge gain is 0.5 × 0.5 = 0.25. At slope 12 it is about 0.395.
            const float t = (float)(c.slope - 6) / 18.0f;
            const float q1 = 0.5f + 0.0411961f * t, q2 = 0.5f + 0.806563f * t;
            const float edge = band == 0 ? design.lowEdgeFrequency : design.highEdgeFrequency;
            const float gain = measureSineGain (f, edge, 0.25f, 0.3, 0.2);
            EXPECT_NEAR (gain, q1 * q2, 0.01f)
                << (band == 0 ? "low" : "high") << " band at " << edge << " Hz, " << c.rate << " Hz";
        }
    }
}

TEST (CrossoverEq, EdgeFloorsAndLimits)
{
    struct Case
    {
        double rate;
        float lowSplit, highSplit, lowOverlap, midOverlap, highOverlap, lowEdge, highEdge;
    };
    const Case cases[] {
        { 48000.0, 10.0f, 20.0f, 0.0f, 100.0f, 35.0f, 61.99f, 200.0f },       // clamped split, then floors
        { 48000.0, 70.0f, 90.0f, 0.0f, 100.0f, 100.0f, 62.0f, 200.0f },       // high edge floor 200 Hz
        { 8000.0, 2000.0f, 12000.0f, 100.0f, 0.0f, 35.0f, 1800.0f, 1801.0f }, // 0.45 x Nyquist
        { 4000.0, 2000.0f, 12000.0f, 35.0f, 35.0f, 35.0f, 1000.0f, 1001.0f }, // never below 1 kHz
        { 44100.0, 2000.0f, 12000.0f, 35.0f, 35.0f, 35.0f, 2000.0f, 9922.5f },
        { 96000.0, 2000.0f, 30000.0f, 35.0f, 35.0f, 35.0f, 2000.0f, 12000.0f },
        { 192000.0, 300.0f, 12000.0f, 35.0f, 100.0f, 0.0f, 300.0f * std::exp2 (-0.11375f),
          12000.0f * std::exp2 (0.175f) },
    };
    for (const auto& c : cases)
    {
        // Here the edges are computed directly by designCrossover, with no engine or audio
        // involved. Settings not set here keep their defaults.
        CrossoverSettings s;
        s.lowMidSplit = c.lowSplit;
        s.midHighSplit = c.highSplit;
        s.lowOverlap = c.lowOverlap;
        s.midOverlap = c.midOverlap;
        s.highOverlap = c.highOverlap;
        const auto d = designCrossover (s, c.rate);
        // Unlike the relative tolerance above, the edges here are matched to within 0.05 Hz
        // absolute.
        EXPECT_NEAR (d.lowEdgeFrequency, juce::jmax (40.0f, c.lowEdge), 0.05f) << c.rate << " " << c.lowSplit;
        EXPECT_NEAR (d.highEdgeFrequency, c.highEdge, 0.05f) << c.rate << " " << c.highSplit;
    }
}

TEST (CrossoverEq, OverlapSlopeSetsTheQPair)
{
    const std::pair<int, std::pair<float, float>> cases[] { { 6, { 0.5f, 0.5f } },
                                                            { 15, { 0.520598f, 0.903282f } },
                                                            { 24, { 0.5411961f, 1.306563f } } };
    for (const auto& [slope, qs] : cases)
    {
        CrossoverSettings s;
        // At slope 15, t is 0.5, so q1 = 0.5 + 0.0205981 and q2 = 0.5 + 0.4032815. These match the
        // middle case.
        s.overlapSlope = (float)slope;
        const auto d = designCrossover (s, 48000.0);
        EXPECT_NEAR (d.q1, qs.first, 1e-5f) << slope;
        EXPECT_NEAR (d.q2, qs.second, 1e-5f) << slope;
    }
}

TEST (CrossoverEq, KillFadesOutOver18Milliseconds)
{
    // DC passes the low band only, so the output follows the low kill's multiplier.
    EngineFixture f (48000.0, 64);
    // The constant input is run first so the output is steady at 0.5 before the kill starts.
    runConstant (f, 0.5f, 0.3);
    f.setParameter ("killLow", 1.0f);
    const auto out = recordConstant (f, 0.5f, 1200);
    // 864 samples is 0.018 × 48000.
    constexpr int fadeSamples = 864; // 18 ms at 48 kHz
    // The fade is linear and starts with the first sample after the kill. For example, n = 432
    // gives 0.5 × (1 − 433/864), which is about 0.249.
    for (int n : { 150, 300, 432, 600, 800 })
        EXPECT_NEAR (out[(size_t)n], 0.5f * (1.0f - (float)(n + 1) / fadeSamples), 2e-3f) << n;
    // out[850] should still be about 0.0075. This shows the fade has not ended early.
    EXPECT_GT (out[850], 0.005f);
    // From sample 864 on, the output stays at zero to within 1e-4.
    for (size_t n = fadeSamples; n < out.size(); ++n)
        ASSERT_NEAR (out[n], 0.0f, 1e-4f) << n;
}

TEST (CrossoverEq, EqPowerOffFadesAKilledBandBackInOver38Milliseconds)
{
    EngineFixture f (48000.0, 64);
    f.setParameter ("killLow", 1.0f);
    // With the low band killed and settled, DC gives silence before eqPower is turned off.
    runConstant (f, 0.5f, 0.3);
    EXPECT_NEAR (f.buffer.getSample (0, 63), 0.0f, 1e-4f);

    f.setParameter ("eqPower", 0.0f);
    const auto out = recordConstant (f, 0.5f, 2400);
    // 1824 samples is 0.038 × 48000. The output ramps linearly back up, so n = 911 gives 0.5 ×
    // 912/1824, or 0.25.
    constexpr int fadeSamples = 1824; // 38 ms at 48 kHz
    for (int n : { 100, 456, 911, 1400, 1800 })
        EXPECT_NEAR (out[(size_t)n], 0.5f * (float)(n + 1) / fadeSamples, 2e-3f) << n;
    // Once the fade is done, the bypass returns 0.5 exactly, not just approximately.
    for (size_t n = fadeSamples; n < out.size(); ++n)
        ASSERT_EQ (out[n], 0.5f) << n;
}

TEST (CrossoverEq, AllKillsGiveSilence)
{
    EngineFixture f (48000.0, 512);
    f.setParameter ("killLow", 1.0f);
    f.setParameter ("killMid", 1.0f);
    f.setParameter ("killHigh", 1.0f);
    juce::Random random (11);
    for (int block = 0; block < 10; ++block)
    {
        fillNoise (f.buffer, random, 0.8f);
        f.process();
    }
    // With every band killed the flat blend is 0. The output peak stays below 1e-6, about -120 dB.
    EXPECT_EQ (f.engine->getFlatBlend(), 0.0f);
    EXPECT_LT (f.engine->outputPeakLevel.load(), 1e-6f);
}

TEST (CrossoverEq, StageFreezesWhileEqPowerIsOff)
{
    EngineFixture f (48000.0, 512);
    f.setParameter ("lowGain", 0.5f);
    // The first run engages the low boost. The second, longer run after eqPower goes off lets the
    // bypass fade finish.
    measureSineGain (f, 200.0f, 0.25f, 0.05, 0.01);
    f.setParameter ("eqPower", 0.0f);
    measureSineGain (f, 200.0f, 0.25f, 0.1, 0.01);

    // While off, split changes neither reach the filters nor alter the sound.
    const int updates = f.engine->getCrossoverEq().getCoefficientUpdateCount();
    f.setParameter ("lowMidSplit", 1000.0f);
    EXPECT_NEAR (measureSineGain (f, 200.0f, 0.25f, 0.1, 0.1), 1.0f, 1e-6f);
    EXPECT_EQ (f.engine->getCrossoverEq().getCoefficientUpdateCount(), updates);

    f.setParameter ("eqPower", 1.0f);
    // Turning eqPower back on and running one block must bring in the pending split as new
    // coefficients.
    f.process();
    EXPECT_GT (f.engine->getCrossoverEq().getCoefficientUpdateCount(), updates);
}

TEST (CrossoverEq, UnchangedControlsDoNotRecomputeCoefficients)
{
    EngineFixture f (48000.0, 512);
    f.setParameter ("lowGain", 0.5f);
    // One block applies the lowGain change. The ten idle blocks after it must not add any updates.
    f.process();
    const int updates = f.engine->getCrossoverEq().getCoefficientUpdateCount();
    for (int block = 0; block < 10; ++block)
        f.process();
    EXPECT_EQ (f.engine->getCrossoverEq().getCoefficientUpdateCount(), updates);
}

TEST (CrossoverEq, NaNSettingsActLikeTheDefaults)
{
    // The settings come from the editor's pages and preset files; a NaN there must neither
    // crash the audio thread nor move the bands: it counts as the default floor and width.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    EngineFixture reference (48000.0, 256);
    EngineFixture damaged (48000.0, 256);
    damaged.engine->setAttenuationFloors (nan, nan, nan);
    damaged.engine->setOverlapSettings (nan, nan, nan, 12);
    // NaN floors and widths read back as 60 dB and 35, the same values the reference fixture uses
    // by default.
    EXPECT_FLOAT_EQ (damaged.engine->lowAttenuation.load(), 60.0f);
    EXPECT_FLOAT_EQ (damaged.engine->highAttenuation.load(), 60.0f);
    EXPECT_FLOAT_EQ (damaged.engine->midOverlap.load(), 35.0f);

    // Both fixtures get identical knob values, so any difference in output can only come from the
    // NaN settings.
    for (auto* f : { &reference, &damaged })
    {
        f->setParameter ("lowGain", -0.5f);
        f->setParameter ("midGain", -1.0f);
        f->setParameter ("highGain", -0.3f);
    }
    for (int block = 0; block < 20; ++block)
    {
        for (auto* f : { &reference, &damaged })
        {
            // The sample offset of block × 256 keeps the sine's phase continuous across blocks.
            f->fillSine (700.0f, 0.5f, (long long) block * 256);
            f->process();
        }
        // Both channels must match the reference bit for bit, in every block.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (damaged.buffer.getSample (ch, i), reference.buffer.getSample (ch, i))
                    << "block " << block << " sample " << i;
    }
}
