#include "TestHelpers.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

using testing_support::EngineFixture;

TEST (BlockProcessing, RampLengthsAt44k1)
{
    EngineFixture f (44100.0, 512);
    struct Case
    {
        const char* smoother;
        int samples;
    };
    const Case cases[] { { "lowGain", 661 },  { "midGain", 352 },   { "highGain", 220 },
                         { "flatBlend", 88 }, { "autoGain", 3087 }, { "killLow", 793 },
                         { "eqPower", 1675 }, { "outputGain", 1323 } };
    for (const auto& c : cases)
        EXPECT_EQ (f.engine->getSmootherRampSamples (c.smoother), c.samples) << c.smoother;
}

TEST (BlockProcessing, ControlIntervalFollowsSampleRate)
{
    const std::pair<double, int> cases[] { { 8000.0, 4 },   { 22050.0, 8 },   { 44100.0, 16 }, { 48000.0, 17 },
                                           { 96000.0, 35 }, { 192000.0, 64 }, { 384000.0, 64 } };
    for (const auto& [rate, interval] : cases)
    {
        EngineFixture f (rate, 256);
        EXPECT_EQ (f.engine->controlInterval, interval) << rate;
        EXPECT_EQ (f.engine->engineSampleRate, rate);
    }
}

TEST (BlockProcessing, ControlIntervalBeforePrepare)
{
    testing_support::ensureJuceInitialised();
    TarnwellAudioProcessor engine;
    EXPECT_EQ (engine.controlInterval, 16);
    EXPECT_EQ (engine.engineSampleRate, 44100.0);
    EXPECT_EQ (engine.getBufferCapacity(), 0);
}

TEST (BlockProcessing, BuffersOnlyGrow)
{
    EngineFixture f (48000.0, 256);
    EXPECT_EQ (f.engine->getBufferCapacity(), 256);
    f.engine->prepareToPlay (48000.0, 128);
    EXPECT_EQ (f.engine->getBufferCapacity(), 256);
    f.engine->prepareToPlay (48000.0, 1024);
    EXPECT_EQ (f.engine->getBufferCapacity(), 1024);
}

TEST (BlockProcessing, GainTableSpansMinus60ToPlus6Db)
{
    EngineFixture f (48000.0, 64);
    const auto& table = f.engine->gainTable;
    EXPECT_NEAR (table.front(), 0.001f, 1e-7f);
    EXPECT_NEAR (table.back(), std::pow (10.0f, 6.0f / 20.0f), 1e-5f);
    // Entry 3723 is (66 * 3723 / 4095 - 60) dB = 0.0044 dB.
    EXPECT_NEAR (table[3723], std::pow (10.0f, (66.0f * 3723.0f / 4095.0f - 60.0f) / 20.0f), 1e-6f);
    for (size_t i = 1; i < table.size(); ++i)
        ASSERT_GT (table[i], table[i - 1]);
}

TEST (BlockProcessing, CutCurveTableRebuildsOnlyOnChange)
{
    EngineFixture f (48000.0, 64);
    auto& e = *f.engine;
    EXPECT_FLOAT_EQ (e.cutCurveExponent, 2.0f);
    EXPECT_FLOAT_EQ (e.cutCurveTable[1024], 0.25f);

    f.setParameter ("cutCurve", 3.0f);
    EXPECT_FLOAT_EQ (e.cutCurveExponent, 2.0f); // not before the next block
    f.process();
    EXPECT_FLOAT_EQ (e.cutCurveExponent, 3.0f);
    EXPECT_FLOAT_EQ (e.cutCurveTable[1024], 0.125f);
    EXPECT_FLOAT_EQ (e.cutCurveTable[2048], 1.0f);
    EXPECT_FLOAT_EQ (e.cutCurveTable[0], 0.0f);
}

TEST (BlockProcessing, MonoInputFeedsBothOutputsIdentically)
{
    EngineFixture f (48000.0, 256, 1);
    ASSERT_EQ (f.engine->getTotalNumInputChannels(), 1);
    ASSERT_EQ (f.engine->getTotalNumOutputChannels(), 2);
    f.setParameter ("lowGain", 0.6f);
    f.setParameter ("filter", -0.4f);
    for (int block = 0; block < 20; ++block)
    {
        f.fillSine (220.0f, 0.5f, (long long) block * 256);
        f.buffer.clear (1, 0, 256);
        f.process();
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (f.buffer.getSample (0, i), f.buffer.getSample (1, i)) << "block " << block << " sample " << i;
    }
}

// A host's Bypass hands the blocks to processBlockBypassed instead: the input must come out
// as the active engine lays it out, a mono input on both sides. The engine at its defaults
// is transparent, so both routes give the input itself.
TEST (BlockProcessing, BypassLaysOutTheInputAsTheActiveEngineDoes)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, blocks = 20;
    constexpr float amplitude = 0.25f;
    const float sineRms = amplitude / std::sqrt (2.0f);

    struct Case
    {
        int inputs;
        bool bypassed;
    };
    for (const auto c : { Case { 1, false }, Case { 1, true }, Case { 2, false }, Case { 2, true } })
    {
        SCOPED_TRACE (juce::String (c.inputs == 1 ? "mono" : "stereo") + (c.bypassed ? ", bypassed" : ", active"));
        EngineFixture f (rate, blockSize, c.inputs);
        ASSERT_EQ (f.engine->getTotalNumInputChannels(), c.inputs);
        ASSERT_EQ (f.engine->getTotalNumOutputChannels(), 2);

        double rightSquares = 0.0;
        for (int block = 0; block < blocks; ++block)
        {
            // 440 Hz on the left, 660 Hz on a stereo right; a mono input's right output
            // arrives holding whatever the host left there.
            juce::AudioBuffer<float> input (2, blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                const double t = (double) (block * blockSize + i) / rate;
                input.setSample (0, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * t));
                input.setSample (1, i, c.inputs == 2 ? amplitude
                                                          * (float) std::sin (juce::MathConstants<double>::twoPi
                                                                              * 660.0 * t)
                                                     : 0.9f);
            }
            f.buffer.makeCopyOf (input);
            if (c.bypassed)
                f.engine->processBlockBypassed (f.buffer, f.midi);
            else
                f.engine->processBlock (f.buffer, f.midi);

            for (int ch = 0; ch < 2; ++ch)
            {
                const int source = c.inputs == 1 ? 0 : ch;
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (f.buffer.getSample (ch, i), input.getSample (source, i))
                        << "block " << block << " channel " << ch << " sample " << i;
            }
            for (int i = 0; i < blockSize; ++i)
                rightSquares += (double) f.buffer.getSample (1, i) * f.buffer.getSample (1, i);
        }
        EXPECT_NEAR (std::sqrt (rightSquares / (blocks * blockSize)), sineRms, 0.01);
    }
}

TEST (BlockProcessing, StereoChannelsUseTheSameControls)
{
    EngineFixture f (48000.0, 256);
    f.setParameter ("midGain", -0.5f);
    f.setParameter ("filter", 0.3f);
    for (int block = 0; block < 20; ++block)
    {
        f.fillSine (1000.0f, 0.5f, (long long) block * 256);
        f.process();
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (f.buffer.getSample (0, i), f.buffer.getSample (1, i));
    }
}

TEST (BlockProcessing, BlockLongerThanPreparedIsProcessedWhole)
{
    // The same signal through a prepared-size block sequence and through one block
    // three times longer gives the same output, and nothing is written out of bounds.
    EngineFixture reference (48000.0, 128);
    EngineFixture longBlock (48000.0, 128);
    for (auto* f : { &reference, &longBlock })
    {
        f->setParameter ("outputGain", 0.4f);
        f->setParameter ("highGain", -0.7f);
    }

    juce::AudioBuffer<float> input (2, 384);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 384; ++i)
            input.setSample (ch, i, 0.3f * (float) std::sin (0.05 * i + ch));

    longBlock.buffer.setSize (2, 384, false, false, true);
    longBlock.buffer.makeCopyOf (input);
    longBlock.process();

    juce::AudioBuffer<float> refOut (2, 384);
    for (int piece = 0; piece < 3; ++piece)
    {
        for (int ch = 0; ch < 2; ++ch)
            reference.buffer.copyFrom (ch, 0, input, ch, piece * 128, 128);
        reference.process();
        for (int ch = 0; ch < 2; ++ch)
            refOut.copyFrom (ch, piece * 128, reference.buffer, ch, 0, 128);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 384; ++i)
        {
            ASSERT_TRUE (std::isfinite (longBlock.buffer.getSample (ch, i)));
            // The coefficient schedule restarts each block, so allow a small difference.
            ASSERT_NEAR (longBlock.buffer.getSample (ch, i), refOut.getSample (ch, i), 2e-3f) << ch << ":" << i;
        }

    // Such a block has no input copy: the input meters read zero for it.
    EXPECT_EQ (longBlock.engine->inputPeakLevel.load(), 0.0f);
}

TEST (BlockProcessing, BlockBeforePrepareIsSafe)
{
    testing_support::ensureJuceInitialised();
    TarnwellAudioProcessor engine;
    juce::AudioBuffer<float> buffer (2, 300);
    for (int i = 0; i < 300; ++i)
        buffer.setSample (0, i, 0.25f);
    juce::MidiBuffer midi;
    engine.processBlock (buffer, midi);
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
}

TEST (BlockProcessing, ZeroSampleBlock)
{
    EngineFixture f (48000.0, 64);
    juce::AudioBuffer<float> empty (2, 0);
    f.engine->processBlock (empty, f.midi);
    EXPECT_EQ (f.engine->outputPeakLevel.load(), 0.0f);
}

TEST (BlockProcessing, VstWrapperModeIsNotStandalone)
{
    EngineFixture f (48000.0, 64);
    // A directly constructed engine has an undefined wrapper: standalone mode, not a running standalone.
    EXPECT_FALSE (f.engine->isPluginMode());
    EXPECT_FALSE (f.engine->runningStandalone.load());
}

TEST (BlockProcessing, NonFiniteParameterValuesNeverPoisonTheOutput)
{
    // A damaged project or a misbehaving host can hand a parameter NaN or infinity.
    // Whatever the block then sounds like, the output is finite again as soon as the
    // parameter is back to a real value.
    const char* ids[] { "lowGain",   "midGain",   "highGain",   "lowCurve", "highCurve", "lowMidSplit",
                        "midHighSplit", "filter", "cutCurve",   "resonance", "outputGain" };
    const float badValues[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };
    for (const char* id : ids)
    {
        for (float bad : badValues)
        {
            SCOPED_TRACE (juce::String (id) + " = " + juce::String (bad));
            EngineFixture f (48000.0, 256);
            f.setParameter ("filter", -0.4f);
            f.setParameter ("lowGain", 0.3f);

            auto* raw = f.engine->parameterState.getRawParameterValue (id);
            const float previous = raw->load();
            raw->store (bad);
            for (int block = 0; block < 4; ++block)
            {
                f.fillSine (500.0f, 0.5f, (long long) block * 256);
                f.process();
            }

            // Once the value is back, the slowest control ramp (30 ms, 1440 samples) ends
            // within six blocks; from then on every sample is finite.
            raw->store (previous);
            for (int block = 4; block < 16; ++block)
            {
                f.fillSine (500.0f, 0.5f, (long long) block * 256);
                f.process();
                if (block < 11)
                    continue;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        ASSERT_TRUE (std::isfinite (f.buffer.getSample (ch, i))) << "block " << block;
            }
        }
    }
}

TEST (BlockProcessing, NoSubnormalNumbersLeaveABlockAndTheCallersModeIsRestored)
{
    // Filters ringing out into silence pass through subnormal numbers, which cost many times
    // a normal operation on x86. The block runs with flush-to-zero and denormals-are-zero:
    // subnormal input counts as zero and nothing subnormal comes out. The caller's mode is
    // restored afterwards.
    EngineFixture f (48000.0, 256);
    f.setParameter ("lowGain", 0.5f);
    f.setParameter ("filter", -0.4f);
    f.setParameter ("resonance", 2.5f);
    juce::Random random (5);
    for (int block = 0; block < 10; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                f.buffer.setSample (ch, i, 0.9f * (2.0f * random.nextFloat() - 1.0f));
        f.process();
    }

#if defined(__SSE2__) || defined(_M_X64)
    const auto modeBefore = _mm_getcsr() & ~0x3fu;
#endif
    for (int block = 0; block < 200; ++block)
    {
        // Silence, with subnormal dust in the first blocks.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                f.buffer.setSample (ch, i, block < 20 ? std::numeric_limits<float>::denorm_min() * (float) (i % 7) : 0.0f);
        f.process();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_NE (std::fpclassify (f.buffer.getSample (ch, i)), FP_SUBNORMAL)
                    << "block " << block << " channel " << ch << " sample " << i;
#if defined(__SSE2__) || defined(_M_X64)
        ASSERT_EQ (_mm_getcsr() & ~0x3fu, modeBefore); // the control bits, not the sticky flags
#endif
    }
    // Rung out: what is left (a rounding cycle of the recursive sections just above the
    // subnormal range) is normal and far below anything audible.
    EXPECT_LT (f.engine->outputPeakLevel.load(), 1e-30f);
}

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;
using testing_support::music;

float tone150 (long long n, double rate)
{
    return 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * 150.0 * (double)n / rate);
}

enum class Route
{
    processed,
    bypassed
};

/** Runs one block of `input(n)` through the route given; the fixture's buffer holds the output. */
template <typename Input> void runBlock (EngineFixture& f, int block, Route route, Input&& input)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < f.blockSize; ++i)
            f.buffer.setSample (ch, i, input ((long long)block * f.blockSize + i));
    if (route == Route::bypassed)
        f.engine->processBlockBypassed (f.buffer, f.midi);
    else
        f.engine->processBlock (f.buffer, f.midi);
}

float blockPeak (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    return peak;
}
} // namespace

// Nothing of the sound from before the host's Bypass comes out after it: with silence in
// from the bypass on, the output is silent as soon as processing resumes, after a bypass of
// a second as after one of a single block. Filters that kept the state they had before the
// bypass would ring the tone out: about -12 dBFS after a kill, -6 dBFS after the low-pass,
// full scale after a resonant filter.
TEST (BlockProcessing, AfterBypassSilenceInGivesSilenceOut)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const int toneBlocks = (int)std::ceil (0.4 * rate / blockSize);
    const int resumedBlocks = (int)std::ceil (0.1 * rate / blockSize);

    struct Case
    {
        const char* name;
        Settings settings;
    };
    const Case cases[]{
        {"filter low-pass", {{"filter", -0.5f}}},
        {"resonant low-pass", {{"filter", -0.7f}, {"resonance", 2.82f}}},
        {"resonant high-pass", {{"filter", 0.4f}, {"resonance", 2.0f}}},
        {"low kill", {{"killLow", 1.0f}}},
        {"mid kill", {{"killMid", 1.0f}}},
        {"low cut with auto gain On RMS", {{"lowGain", -1.0f}, {"autoGainMode", 1.0f}}},
        {"mid boost with Peak input limit", {{"midGain", 1.0f}, {"autoGainMode", 4.0f}}},
    };
    for (const auto& c : cases)
    {
        for (const int bypassBlocks : {(int)std::ceil (1.0 * rate / blockSize), 1})
        {
            SCOPED_TRACE (juce::String (c.name) + ", bypassed for " + juce::String (bypassBlocks) + " blocks");
            EngineFixture f (rate, blockSize);
            for (const auto& [id, value] : c.settings)
                f.setParameter (id, value);

            const auto tone = [rate] (long long n) { return tone150 (n, rate); };
            const auto silence = [] (long long) { return 0.0f; };

            int block = 0;
            for (; block < toneBlocks; ++block)
                runBlock (f, block, Route::processed, tone);
            ASSERT_GT (blockPeak (f.buffer), 0.01f) << "the setting lets some of the tone through";

            for (const int end = block + bypassBlocks; block < end; ++block)
                runBlock (f, block, Route::bypassed, silence);

            float peak = 0.0f;
            for (const int end = block + resumedBlocks; block < end; ++block)
            {
                runBlock (f, block, Route::processed, silence);
                peak = std::max (peak, blockPeak (f.buffer));
            }
            EXPECT_EQ (peak, 0.0f) << "the tone from before the bypass rings out at "
                                   << juce::Decibels::gainToDecibels (peak, -300.0f) << " dBFS";
        }
    }
}

// With music going on through the bypass and on past its end, the switch from the dry input
// back to the processed signal must be the only step: from the first resumed sample on, the
// output is that of a second engine that processed the same input all along, with the same
// settings changed at the same moments (the reference the switch itself goes to). Starting
// the filters from silence at the switch would differ by up to the music's own level for
// 2 to 10 ms (a low-pass starting from nothing under a full-level input, a high-pass or a
// kill passing the start of the music); the sound from before the bypass ringing out, a
// setting changed meanwhile fading in over the music, or an auto gain starting again from
// unity would differ too.
TEST (BlockProcessing, MusicThroughABypassComesBackAsIfProcessedAllAlong)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const int beforeBlocks = (int)std::ceil (0.4 * rate / blockSize);
    const int bypassBlocks = (int)std::ceil (0.5 * rate / blockSize);
    const int resumedBlocks = (int)std::ceil (0.2 * rate / blockSize);
    const int resumeBlock = beforeBlocks + bypassBlocks;
    const int totalBlocks = resumeBlock + resumedBlocks;

    struct Case
    {
        const char* name;
        Settings settings;     // from the start
        Settings duringBypass; // changed as the bypass begins
    };
    const Case cases[]{
        {"resonant low-pass", {{"filter", -0.5f}, {"resonance", 2.82f}}, {}},
        {"filter high-pass", {{"filter", 0.4f}}, {}},
        {"low kill", {{"killLow", 1.0f}}, {}},
        {"band gains", {{"lowGain", 0.7f}, {"midGain", -0.6f}, {"highGain", 0.3f}}, {}},
        {"low cut with auto gain On RMS", {{"lowGain", -1.0f}, {"autoGainMode", 1.0f}}, {}},
        {"low kill switched on while bypassed", {{"midGain", 0.5f}}, {{"killLow", 1.0f}}},
        {"EQ power off while bypassed", {{"killMid", 1.0f}, {"filter", 0.3f}}, {{"eqPower", 0.0f}}},
        {"filter power on while bypassed", {{"filter", -0.6f}, {"filterPower", 0.0f}}, {{"filterPower", 1.0f}}},
    };
    for (const auto& c : cases)
    {
        for (const bool musicGoesOn : {true, false})
        {
            // The second round: a lone 150 Hz tone, which a low filter state carried over
            // the bypass rings out most plainly.
            SCOPED_TRACE (juce::String (c.name) + (musicGoesOn ? ", music" : ", 150 Hz tone"));
            EngineFixture resumed (rate, blockSize), processedAllAlong (rate, blockSize);
            for (auto* f : {&resumed, &processedAllAlong})
                for (const auto& [id, value] : c.settings)
                    f->setParameter (id, value);

            const auto input = [rate, musicGoesOn] (long long n)
            { return musicGoesOn ? music (n, rate) : tone150 (n, rate); };
            float largestDifference = 0.0f, resumedPeak = 0.0f;
            for (int block = 0; block < totalBlocks; ++block)
            {
                if (block == beforeBlocks)
                    for (auto* f : {&resumed, &processedAllAlong})
                        for (const auto& [id, value] : c.duringBypass)
                            f->setParameter (id, value);

                const bool bypassed = block >= beforeBlocks && block < resumeBlock;
                runBlock (resumed, block, bypassed ? Route::bypassed : Route::processed, input);
                runBlock (processedAllAlong, block, Route::processed, input);
                if (block < resumeBlock)
                    continue;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        largestDifference =
                            std::max (largestDifference, std::abs (resumed.buffer.getSample (ch, i) -
                                                                   processedAllAlong.buffer.getSample (ch, i)));
                resumedPeak = std::max (resumedPeak, blockPeak (resumed.buffer));
            }
            ASSERT_GT (resumedPeak, 0.01f);
            // -80 dBFS: rounding, and what is left of the filters' fresh start in the auto
            // gain's slow detectors half a second on (about -92 dBFS); a filter started from
            // silence at the switch, or a state carried over the bypass, differs near -10.
            EXPECT_LT (largestDifference, 1e-4f)
                << "the resumed engine differs by " << juce::Decibels::gainToDecibels (largestDifference) << " dBFS";
            if (juce::String (c.name).contains ("auto gain"))
            {
                EXPECT_GT (resumed.engine->getAutoGain().getCurrentGain(), 1.5f) << "the cut is made up for";
            }
        }
    }
}
