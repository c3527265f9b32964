// The engine's own filter sections against the arithmetic they replace: random input and
// random coefficient sequences through the crossover's two-channel sections and through
// juce::dsp::IIR::Filter<float> must give bit-identical output, channel by channel, for
// stereo and for a single channel; the sweep filter's vector path must equal its
// state-variable tick computed on plain floats.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

using testing_support::EngineFixture;
using testing_support::JuceCrossover;

namespace
{
// Compares the stored bits with memcmp, which is stricter than ==: -0.0 and 0.0 differ, and a NaN
// equals a NaN with the same bits.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// Uniform in lo..hi, since nextFloat returns a value in [0, 1).
float randomIn (juce::Random& r, float lo, float hi) { return lo + (hi - lo) * r.nextFloat(); }

/** Noise with occasional loud samples, silences and tiny values. */
float randomSample (juce::Random& r)
{
    // One draw in eight gives an exact zero, one a loud value up to ±4, and one a tiny value up to
    // ±1e-6. The other five in eight give noise in ±1.
    switch (r.nextInt (8))
    {
        case 0: return 0.0f;
        case 1: return 4.0f * (2.0f * r.nextFloat() - 1.0f);
        case 2: return 1e-6f * (2.0f * r.nextFloat() - 1.0f);
        default: return 2.0f * r.nextFloat() - 1.0f;
    }
}

// Some ranges go past the parameter ranges: lowOverlap spans -10..110 outside 0..100, the slope
// spans 4..26, and lowMidSplit can land above midHighSplit.
CrossoverSettings randomSettings (juce::Random& r)
{
    CrossoverSettings s;
    s.lowMidSplit = randomIn (r, 40.0f, 2500.0f);
    s.midHighSplit = randomIn (r, 500.0f, 15000.0f);
    s.lowOverlap = randomIn (r, -10.0f, 110.0f);
    s.midOverlap = randomIn (r, 0.0f, 100.0f);
    s.highOverlap = randomIn (r, 0.0f, 100.0f);
    s.overlapSlope = randomIn (r, 4.0f, 26.0f);
    return s;
}
} // namespace

TEST (SectionExactness, CrossoverSectionsMatchJuceIirFiltersBitForBit)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0, 8000.0 })
        for (const int channels : { 2, 1 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " channel(s)");
            // The seed comes from the rate and channel count, so each combination replays a fixed
            // sequence. For example, 48000 Hz with 2 channels gives 144002.
            juce::Random random ((juce::int64) (rate * 3 + channels));
            CrossoverEq eq;
            eq.setSampleRate (rate);
            // The reference is fed eq.getDesign() at each change, so both paths always run the
            // same coefficients.
            JuceCrossover reference;

            // data holds the two audio channels. The eight mix arrays are the per-sample controls
            // in BandMix order: three kills, three gains, flat and EQ power.
            std::vector<float> data[2], mix[8];
            for (int step = 0; step < 300; ++step)
            {
                // A new random coefficient set (sometimes the same one again), then a stretch.
                if (step == 0 || random.nextInt (4) != 0)
                {
                    const auto settings = randomSettings (random);
                    eq.updateCoefficients (settings);
                    reference.setDesign (eq.getDesign(), rate);
                }

                // Each stretch is 1..64 samples. Filter state carries over from one stretch to the
                // next in both paths.
                const int length = 1 + random.nextInt (64);
                for (auto& d : data)
                    d.resize ((size_t) length);
                for (auto& m : mix)
                    m.resize ((size_t) length);
                for (int k = 0; k < length; ++k)
                {
                    data[0][(size_t) k] = randomSample (random);
                    data[1][(size_t) k] = randomSample (random);
                    for (int i = 0; i < 3; ++i) // kills
                        mix[i][(size_t) k] = random.nextInt (3) == 0 ? random.nextFloat() : 1.0f;
                    for (int i = 3; i < 6; ++i) // gains, 0.001 .. 2
                        mix[i][(size_t) k] = randomIn (random, 0.001f, 2.0f);
                    // Flat is 0 two times in three, otherwise a fraction.
                    mix[6][(size_t) k] = random.nextInt (3) == 0 ? random.nextFloat() : 0.0f; // flat
                    mix[7][(size_t) k] = random.nextInt (3) == 0 ? random.nextFloat() : 1.0f; // EQ power
                }

                // expected starts as a copy of the input. With one channel, channel 1 is left as
                // input, so the later comparison over both channels also checks that process<1>
                // leaves channel 1 untouched.
                std::vector<float> expected[2] { data[0], data[1] };
                // The reference runs one sample at a time per channel, with the same mix values
                // the block path reads.
                for (int ch = 0; ch < channels; ++ch)
                    for (size_t k = 0; k < (size_t) length; ++k)
                        expected[ch][k] = reference.process (ch, data[ch][k], mix[0][k], mix[1][k], mix[2][k], mix[3][k],
                                                             mix[4][k], mix[5][k], mix[6][k], mix[7][k]);

                float* io[2] { data[0].data(), data[1].data() };
                const CrossoverEq::BandMix m { mix[0].data(), mix[1].data(), mix[2].data(), mix[3].data(),
                                               mix[4].data(), mix[5].data(), mix[6].data(), mix[7].data() };
                // The channel count is a template argument, so each branch checks its own
                // instantiation.
                if (channels == 2)
                    eq.process<2> (io, length, m);
                else
                    eq.process<1> (io, length, m);

                for (int ch = 0; ch < 2; ++ch)
                    for (size_t k = 0; k < (size_t) length; ++k)
                        ASSERT_TRUE (sameBits (data[ch][k], expected[ch][k]))
                            << "step " << step << " channel " << ch << " sample " << k << ": " << data[ch][k]
                            << " != " << expected[ch][k];
            }
        }
}

TEST (SectionExactness, CrossoverGivesTheSameSamplesWhateverTheStretchLengths)
{
    // One long call against the same input cut into stretches of 1 .. 70 samples: the mid
    // path's one-sample skew starts and ends with every call and must leave no trace.
    juce::Random random (5);
    // The same 1000 samples and controls feed both runs.
    constexpr int total = 1000;
    std::vector<float> input[2], mix[8];
    for (auto& d : input)
        for (int k = 0; k < total; ++k)
            d.push_back (randomSample (random));
    for (auto& m : mix)
        for (int k = 0; k < total; ++k)
            m.push_back (randomIn (random, 0.0f, 1.5f));

    CrossoverSettings settings;
    settings.lowMidSplit = 250.0f;
    settings.midHighSplit = 2500.0f;
    settings.overlapSlope = 24.0f;
    // Each run builds a fresh CrossoverEq, so both start from the same zero state and the same
    // coefficients.
    const auto run = [&] (bool inStretches)
    {
        CrossoverEq eq;
        eq.setSampleRate (48000.0);
        eq.updateCoefficients (settings);
        std::array<std::vector<float>, 2> data { input[0], input[1] };
        // The fixed seed makes the cuts repeatable, and jmin clips the last stretch to the samples
        // left. In the whole run the length is total, so the loop runs once.
        juce::Random lengths (9);
        for (int start = 0; start < total;)
        {
            const int length = inStretches ? juce::jmin (1 + lengths.nextInt (70), total - start) : total;
            float* io[2] { data[0].data() + start, data[1].data() + start };
            // Moves each control array to the stretch start, so controls stay aligned with their
            // samples.
            const auto at = [start] (const std::vector<float>& v) { return v.data() + start; };
            const CrossoverEq::BandMix m { at (mix[0]), at (mix[1]), at (mix[2]), at (mix[3]),
                                           at (mix[4]), at (mix[5]), at (mix[6]), at (mix[7]) };
            eq.process<2> (io, length, m);
            start += length;
        }
        return data;
    };

    const auto whole = run (false), stretches = run (true);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t k = 0; k < (size_t) total; ++k)
            ASSERT_TRUE (sameBits (whole[ch][k], stretches[ch][k])) << "channel " << ch << " sample " << k;
    // The band paths did something: the output is not the input.
    EXPECT_NE (whole[0], input[0]);
}

TEST (SectionExactness, SweepFilterVectorPathMatchesThePlainTick)
{
    struct Section
    {
        float s1 = 0.0f, s2 = 0.0f;
    };
    for (const double rate : { 44100.0, 48000.0, 192000.0 })
        for (const int channels : { 2, 1 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " channel(s)");
            juce::Random random ((juce::int64) (rate + channels));
            SweepFilter filter;
            filter.setSampleRate (rate);
            // Per channel there are three sections. Section 0 splits the input into low- and
            // high-pass, section 1 low-passes the low part again, and section 2 high-passes the
            // high part again.
            std::array<std::array<Section, 3>, 2> state {};

            for (int step = 0; step < 300; ++step)
            {
                SweepFilter::Controls c;
                c.knob = randomIn (random, -1.0f, 1.0f);
                c.lowCurve = randomIn (random, -1.0f, 1.0f);
                c.highCurve = randomIn (random, -1.0f, 1.0f);
                c.resonance = randomIn (random, 0.05f, 3.0f);
                // At 48000 Hz, lowPassTop is 22800 and highPassTop is min(10800, 5000), which is
                // 5000.
                c.lowPassTop = 0.95f * (float) rate * 0.5f;
                c.highPassTop = juce::jmin (0.45f * (float) rate * 0.5f, 5000.0f);
                filter.updateCoefficients (c);
                // The coefficients are read back after the update, so the plain tick uses exactly
                // what the vector path uses.
                const auto k = filter.getCoefficients();

                const int length = 1 + random.nextInt (64);
                std::vector<float> data[2], knob ((size_t) length), wet ((size_t) length);
                for (auto& d : data)
                    d.resize ((size_t) length);
                for (size_t n = 0; n < (size_t) length; ++n)
                {
                    data[0][n] = randomSample (random);
                    data[1][n] = randomSample (random);
                    knob[n] = random.nextBool() ? -0.5f : 0.5f; // the half in use, sample by sample
                    wet[n] = random.nextInt (3) == 0 ? random.nextFloat() : 1.0f;
                }

                // The tick on plain floats: d = u - s2; bp = a1 s1 + a2 d; lp = s2 + a2 s1 + a3 d.
                const auto tick = [&k] (Section& s, float u, float& lp, float& hp)
                {
                    const float d = u - s.s2;
                    const float bp = k.a1 * s.s1 + k.a2 * d;
                    lp = s.s2 + k.a2 * s.s1 + k.a3 * d;
                    // Each state becomes twice the new output minus the old state. The lines must
                    // run in this order because bp and lp use the old s1 and s2.
                    s.s1 = 2.0f * bp - s.s1;
                    s.s2 = 2.0f * lp - s.s2;
                    // The high-pass output is what remains after taking out k times band-pass and
                    // the low-pass.
                    hp = u - k.k * bp - lp;
                };
                std::vector<float> expected[2] { data[0], data[1] };
                for (int ch = 0; ch < channels; ++ch)
                    for (size_t n = 0; n < (size_t) length; ++n)
                    {
                        auto& s = state[(size_t) ch];
                        const float x = expected[ch][n];
                        float lpA, hpA, lowOut, highOut, unused;
                        tick (s[0], x, lpA, hpA);
                        tick (s[1], lpA, lowOut, unused);
                        tick (s[2], hpA, unused, highOut);
                        // A negative knob picks the low chain and any other value picks the high
                        // chain. For example, -0.5 gives lowOut.
                        const float out = knob[n] < 0.0f ? lowOut : highOut;
                        // Linear wet blend: wet 1 gives the filtered sample and wet 0 leaves x.
                        expected[ch][n] = x + (out - x) * wet[n];
                    }

                float* io[2] { data[0].data(), data[1].data() };
                if (channels == 2)
                    filter.processBlock<2> (io, 0, length, knob.data(), wet.data());
                else
                    filter.processBlock<1> (io, 0, length, knob.data(), wet.data());

                for (int ch = 0; ch < 2; ++ch)
                    for (size_t n = 0; n < (size_t) length; ++n)
                        ASSERT_TRUE (sameBits (data[ch][n], expected[ch][n]))
                            << "step " << step << " channel " << ch << " sample " << n;
            }
        }
}

TEST (SectionExactness, MonoInputGivesTheStereoChainsOutputOnBothChannels)
{
    // A mono engine and a stereo engine fed the same signal on both channels compute the
    // same numbers: the single-channel path is the stereo path with one lane.
    EngineFixture mono (48000.0, 256, 1), stereo (48000.0, 256, 2);
    for (auto* f : { &mono, &stereo })
    {
        f->setParameter ("lowGain", 0.6f);
        f->setParameter ("midGain", -0.4f);
        f->setParameter ("filter", -0.35f);
        f->setParameter ("resonance", 2.0f);
        f->setParameter ("autoGainMode", 1.0f);
    }
    juce::Random random (9);
    for (int block = 0; block < 30; ++block)
    {
        for (int i = 0; i < 256; ++i)
        {
            const float x = 0.5f * randomSample (random);
            // The mono engine gets zeros on channel 1, yet both channels must match the stereo
            // engine's. So its output is written to both channels.
            mono.buffer.setSample (0, i, x);
            mono.buffer.setSample (1, i, 0.0f);
            stereo.buffer.setSample (0, i, x);
            stereo.buffer.setSample (1, i, x);
        }
        // A change halfway through exercises a parameter change on both paths at the same block.
        if (block == 15)
            for (auto* f : { &mono, &stereo })
                f->setParameter ("highGain", -1.0f);
        mono.process();
        stereo.process();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (sameBits (mono.buffer.getSample (ch, i), stereo.buffer.getSample (ch, i)))
                    << "block " << block << " channel " << ch << " sample " << i;
    }
}

TEST (SectionExactness, BandGainsOfAStretchMatchTheSampleBySampleLaw)
{
    // Knob ramps and jumps across both sides, floors inside and outside 6 .. 60, every cut
    // curve: the stretch function gives the very gains of bandGainFromKnob.
    EngineFixture f (48000.0, 64);
    juce::Random random (17);
    for (const float cutCurve : { 1.0f, 2.0f, 3.7f, 5.0f })
    {
        f.setParameter ("cutCurve", cutCurve);
        f.process();
        // The tables are read after a block has run with the new cut curve.
        const float* cutTable = f.engine->cutCurveTable.data();
        const float* gainTable = f.engine->gainTable.data();
        for (int trial = 0; trial < 400; ++trial)
        {
            const int length = 1 + random.nextInt (64);
            std::vector<float> knob ((size_t) length), floor ((size_t) length), gain ((size_t) length);
            const float start = randomIn (random, -1.0f, 1.0f), end = randomIn (random, -1.0f, 1.0f);
            const bool ramp = random.nextBool();
            for (size_t k = 0; k < (size_t) length; ++k)
            {
                // Signed zeros, the ends, the midpoint and ±1e-8 are the cases where a small
                // difference in the arithmetic would show in the bits.
                const float special[] { -1.0f, -0.0f, 0.0f, 1.0f, -0.5f, 1e-8f, -1e-8f };
                // A ramp starts at start and stops one step short of end: the last sample is start
                // + (end - start) * (length - 1) / length.
                knob[k] = ramp ? start + (end - start) * (float) k / (float) length
                               : (random.nextInt (5) == 0 ? special[random.nextInt (7)] : randomIn (random, -1.0f, 1.0f));
                // The floor is 60 three times in four, otherwise 0..80, which reaches outside
                // 6..60 on both sides.
                floor[k] = random.nextInt (4) == 0 ? randomIn (random, 0.0f, 80.0f) : 60.0f;
            }
            bandGainsFromKnobs (knob.data(), floor.data(), gain.data(), length, cutTable, gainTable);
            for (size_t k = 0; k < (size_t) length; ++k)
                ASSERT_TRUE (sameBits (gain[k], bandGainFromKnob (knob[k], floor[k], cutTable, gainTable)))
                    << "knob " << knob[k] << " floor " << floor[k];
        }
    }
}

TEST (SectionExactness, WetAmountsOfAStretchMatchTheSampleBySampleLaw)
{
    // Knobs across the dead zone, the fade-in and both ends, with fading switch and power.
    juce::Random random (29);
    for (int trial = 0; trial < 400; ++trial)
    {
        const int length = 1 + random.nextInt (64);
        std::vector<float> knob ((size_t) length), on ((size_t) length), power ((size_t) length), wet ((size_t) length);
        for (size_t k = 0; k < (size_t) length; ++k)
        {
            const float special[] { -1.0f, -0.0f, 0.0f, 1.0f, 0.02f, -0.02f, 0.25f, -0.25f, 1e-8f };
            knob[k] = random.nextInt (4) == 0 ? special[random.nextInt (9)] : randomIn (random, -1.0f, 1.0f);
            // on and power are each either fully 1 or a fade fraction.
            on[k] = random.nextBool() ? 1.0f : random.nextFloat();
            power[k] = random.nextBool() ? 1.0f : random.nextFloat();
        }
        SweepFilter::wetAmounts (knob.data(), on.data(), power.data(), wet.data(), length);
        for (size_t k = 0; k < (size_t) length; ++k)
            ASSERT_TRUE (sameBits (wet[k], SweepFilter::wetAmount (knob[k], on[k], power[k])))
                << "knob " << knob[k] << " on " << on[k] << " power " << power[k];
    }
}
