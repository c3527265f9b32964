// When each control reaches the signal: the ramp times, the coefficient schedule, the
// auto-gain detectors and what prepareToPlay resets. Each test runs the engine through
// processBlock beside a plain model of the documented behaviour (smoothers stepped per
// sample, coefficients at every controlInterval-th sample counted from the block start)
// and requires the two to agree, while the controls move.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using testing_support::EngineFixture;

namespace
{
using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// The ramp times the engine documents for its controls, in seconds.
constexpr double lowGainRamp = 0.015, midGainRamp = 0.008, highGainRamp = 0.005;
// Each ramp is the time a linear smoother takes to move from its current value to a new target; at
// 48 kHz the 0.025 s filter power ramp is 1200 samples and the 0.002 s flat blend 96.
constexpr double filterRamp = 0.02, curveRamp = 0.02, resonanceRamp = 0.015, filterPowerRamp = 0.025;
constexpr double eqPowerRamp = 0.038, killRamp = 0.018, eqSettingsRamp = 0.03, flatBlendRamp = 0.002;
constexpr double autoGainRamp = 0.07;

// reset sets the ramp length in samples from the rate and the seconds, and
// setCurrentAndTargetValue then starts the smoother at rest on `value`, so its first getNextValue
// returns `value` and only a later target change ramps.
Smoother makeSmoother (double rate, double seconds, float value)
{
    Smoother s;
    s.reset (rate, seconds);
    s.setCurrentAndTargetValue (value);
    return s;
}

// Toggle parameters and the fade smoothers both take 1 for on and 0 for off.
float onOff (bool on) { return on ? 1.0f : 0.0f; }

/** A different noise on each channel, so that channel mix-ups show. */
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude)
{
    // All of channel 0 is drawn before channel 1, so a given seed always gives the same pair of
    // signals; the right channel is scaled by 0.6.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f) * (ch == 0 ? 1.0f : 0.6f));
}

/** Sets a parameter as a host would and returns the value the engine will read: the
    parameter's range may round it. */
float setParameter (EngineFixture& f, const char* id, float value)
{
    f.setParameter (id, value);
    // Reading the raw value back gives the model the same target the engine loads for the next
    // block, not the value asked for.
    return f.engine->parameterState.getRawParameterValue (id)->load();
}

// Every test applies this to the modelled samples before comparing, so the engine's output must
// match the model clipped to [-1, 1].
float hardClip (float x) { return juce::jlimit (-1.0f, 1.0f, x); }

// One engine setup; with one channel the input is mono, the buffer's right channel is cleared and
// only channel 0 is compared.
struct Layout
{
    double rate;
    int blockSize;
    int channels;
};

//==============================================================================
/** The sweep filter as documented: the knob, curves, resonance, filterOn and filterPower
    smoothed per sample; coefficients at every controlInterval-th sample of a block. */
struct SweepModel
{
    // At 48 kHz the Nyquist frequency is 24000 Hz, so lowPassTop is 22800 Hz and highPassTop is
    // min (10800, 5000) = 5000 Hz.
    SweepModel (double r, int interval) : rate (r), controlInterval (interval)
    {
        const float nyquist = (float) rate * 0.5f;
        lowPassTop = 0.95f * nyquist;
        highPassTop = juce::jmin (0.45f * nyquist, 5000.0f);
    }

    // The defaults leave the filter at rest: knob centred, flat curves, resonance 0.707, both
    // switches on.
    struct Targets
    {
        float knob = 0.0f, lowCurve = 0.0f, highCurve = 0.0f, resonance = 0.707f;
        bool filterOn = true, filterPower = true;
    };

    void setTargets (const Targets& t)
    {
        // Power on again: from zero state once the fade-out has ended; during the fade the
        // state it kept running on stays.
        if (t.filterPower && ! powerOn && ! (power.getCurrentValue() > 1e-6f))
            clear();
        // Recorded only after the check above, which needs the previous switch state to see an
        // off-to-on change.
        powerOn = t.filterPower;
        knob.setTargetValue (t.knob);
        lowCurve.setTargetValue (t.lowCurve);
        highCurve.setTargetValue (t.highCurve);
        // Resonance is clamped before it is smoothed, so the ramp never leaves [0.1, 2.82].
        resonance.setTargetValue (juce::jlimit (0.1f, 2.82f, t.resonance));
        filterOn.setTargetValue (onOff (t.filterOn));
        power.setTargetValue (onOff (t.filterPower));
    }

    void clear()
    {
        // Zeroes both integrator states of all three sections on both channels.
        for (auto& ch : state)
            for (auto& s : ch)
                s[0] = s[1] = 0.0f;
    }

    // All six smoothers step on every sample, even while power is faded out, so their ramps stay
    // in step with the engine's; a skipped sample passes through unchanged and the filter state
    // stays frozen.
    void process (juce::AudioBuffer<float>& buffer, int numChannels)
    {
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            const float e = knob.getNextValue(), on = filterOn.getNextValue();
            const float lc = lowCurve.getNextValue(), hc = highCurve.getNextValue();
            const float q = resonance.getNextValue(), p = power.getNextValue();
            // The negated comparison also skips a NaN power value.
            if (! (p > 1e-6f))
                continue;

            // n counts from the start of each block, so the schedule restarts every block: with
            // interval 16 and blocks of 100, updates fall at samples 0, 16, …, 96 and then at 0 of
            // the next block, four samples later.
            if (n % controlInterval == 0)
            {
                SweepFilter::Controls c;
                c.knob = e;
                c.lowCurve = lc;
                c.highCurve = hc;
                c.resonance = q;
                c.lowPassTop = lowPassTop;
                c.highPassTop = highPassTop;
                const float fc = SweepFilter::cutoffFor (c, rate);
                // g is the prewarped integrator gain for the cutoff and k the damping from the
                // clamped resonance (q = 2 gives k = 0.5); a1 to a3 are the per-sample gains tick
                // uses until the next scheduled update.
                const float g = std::tan (3.1415927f * fc / (float) rate);
                k = 1.0f / juce::jlimit (0.1f, 2.82f, q);
                a1 = 1.0f / (1.0f + g * (g + k));
                a2 = g * a1;
                a3 = g * a2;
            }

            // The wet amount has a dead zone around the centred knob: |e| ≤ 0.02 is fully dry and
            // |e| ≥ 0.25 fully wet, with a smoothstep between; |e| = 0.135 gives w = 0.5 and a wet
            // factor of 0.5 before the on and power fades scale it.
            const float w = juce::jlimit (0.0f, 1.0f, (std::abs (e) - 0.02f) / 0.23f);
            const float wet = (3.0f - 2.0f * w) * (w * w) * on * p;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float& x = buffer.getWritePointer (ch)[n];
                float lpA, hpA, lowOut, highOut, unused;
                // The first section splits the input into low- and high-pass outputs; the low-pass
                // path runs through a second section's low-pass and the high-pass path through a
                // third's high-pass, so both paths run all three sections on every sample.
                tick (state[(size_t) ch][0], x, lpA, hpA);
                tick (state[(size_t) ch][1], lpA, lowOut, unused);
                tick (state[(size_t) ch][2], hpA, unused, highOut);
                // A negative knob picks the low-pass path and a positive one the high-pass path;
                // the crossfade below blends it with the dry sample.
                const float out = e < 0.0f ? lowOut : highOut;
                x = x + (out - x) * wet;
            }
        }
    }

    // One trapezoidal step of a state-variable section: s[0] and s[1] are its two integrator
    // states, each updated as twice the new output minus the old state, and the high-pass output
    // is what remains of the input after the damped band-pass and the low-pass.
    void tick (std::array<float, 2>& s, float u, float& lp, float& hp) const
    {
        const float d = u - s[1];
        const float bp = a1 * s[0] + a2 * d;
        lp = s[1] + a2 * s[0] + a3 * d;
        s[0] = 2.0f * bp - s[0];
        s[1] = 2.0f * lp - s[1];
        hp = u - k * bp - lp;
    }

    double rate;
    int controlInterval;
    float lowPassTop, highPassTop;
    // Members are initialised in declaration order, and rate and controlInterval are declared
    // before these smoothers, so makeSmoother sees the rate the constructor was given.
    Smoother knob = makeSmoother (rate, filterRamp, 0.0f), filterOn = makeSmoother (rate, filterRamp, 1.0f);
    Smoother lowCurve = makeSmoother (rate, curveRamp, 0.0f), highCurve = makeSmoother (rate, curveRamp, 0.0f);
    Smoother resonance = makeSmoother (rate, resonanceRamp, 0.707f);
    Smoother power = makeSmoother (rate, filterPowerRamp, 1.0f);
    bool powerOn = true;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 1.0f;
    // Indexed as state[channel][section][integrator], always for two channels whatever the layout.
    std::array<std::array<std::array<float, 2>, 3>, 2> state {};
};

/** Largest difference between the engine's output and the model's over the processed channels. */
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int numChannels)
{
    float worst = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const float d = std::abs (a.getSample (ch, i) - b.getSample (ch, i));
            // A NaN difference becomes 1e9 so that it fails the caller's tolerance; jmax with NaN
            // could leave worst unchanged.
            worst = std::isnan (d) ? 1e9f : juce::jmax (worst, d);
        }
    return worst;
}
} // namespace

TEST (ChainTiming, SweepFilterControlsFollowTheirRampsAndTheCoefficientSchedule)
{
    // Rates and block sizes whose block length is not a multiple of the control interval,
    // so that a schedule not restarted at each block, or one update per block, shows.
    const Layout layouts[] { { 48000.0, 512, 2 }, { 44100.0, 100, 1 }, { 96000.0, 333, 2 } };

    // The control moves, one entry per block: each holds for the block it is set before.
    std::vector<SweepModel::Targets> script;
    // Appends `blocks` copies of the same targets: each script entry is one block.
    auto add = [&script] (int blocks, SweepModel::Targets t) { script.insert (script.end(), (size_t) blocks, t); };
    SweepModel::Targets t;
    t.knob = -0.6f; t.resonance = 2.0f; t.lowCurve = 0.5f;
    add (2, t);
    t.lowCurve = -0.7f; t.resonance = 0.4f;
    add (2, t);
    t.knob = 0.7f; t.highCurve = -0.4f; t.resonance = 2.5f;
    add (2, t);
    t.highCurve = 0.9f;
    add (1, t);
    // Power off for three blocks: at 48 kHz that is 1536 samples, longer than the 1200-sample
    // fade, so power-on clears the state; at 44.1 kHz with blocks of 100 only 300 of 1102 samples
    // pass, so the state kept running on stays.
    t.filterPower = false;
    add (3, t);
    t.filterPower = true; t.knob = -0.3f;
    add (2, t);
    // filterOn only fades the wet amount, with power still on the filter keeps running underneath.
    t.filterOn = false;
    add (2, t);
    // A knob of 0.15 lies inside the wet ramp: w = (0.15 - 0.02) / 0.23 ≈ 0.57, so the output is a
    // partial blend.
    t.filterOn = true; t.knob = 0.15f;
    add (3, t);

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (juce::String (layout.rate) + " Hz, blocks of " + juce::String (layout.blockSize) + ", "
                      + juce::String (layout.channels) + " channel(s)");
        EngineFixture f (layout.rate, layout.blockSize, layout.channels);
        // The model takes the engine's own interval for this rate, so the test holds whatever
        // interval the engine picked.
        SweepModel model (layout.rate, f.engine->controlInterval);
        // The resonance smoother starts from the engine's initial parameter value, not the model's
        // 0.707, so that the first ramp starts from the same point.
        model.resonance.setCurrentAndTargetValue (f.engine->parameterState.getRawParameterValue ("resonance")->load());
        juce::Random random (7);
        juce::AudioBuffer<float> expected (2, layout.blockSize);

        for (size_t block = 0; block < script.size(); ++block)
        {
            auto s = script[block];
            s.knob = setParameter (f, "filter", s.knob);
            s.lowCurve = setParameter (f, "lowCurve", s.lowCurve);
            s.highCurve = setParameter (f, "highCurve", s.highCurve);
            s.resonance = setParameter (f, "resonance", s.resonance);
            f.setParameter ("filterOn", onOff (s.filterOn));
            f.setParameter ("filterPower", onOff (s.filterPower));
            // The model's targets change at the same block boundary as the engine's parameters,
            // and both are read before the block runs.
            model.setTargets (s);

            fillNoise (f.buffer, random, 0.05f);
            if (layout.channels == 1)
                f.buffer.clear (1, 0, layout.blockSize);
            // The copy taken before processing is the model's input; it includes the cleared right
            // channel of a mono layout.
            expected.makeCopyOf (f.buffer);
            f.process();
            model.process (expected, layout.channels);
            for (int ch = 0; ch < layout.channels; ++ch)
                for (int i = 0; i < layout.blockSize; ++i)
                    expected.setSample (ch, i, hardClip (expected.getSample (ch, i)));

            // A tolerance of 1e-6 allows float rounding only; a coefficient update one sample
            // early or late differs by far more under this noise.
            ASSERT_LE (largestDifference (f.buffer, expected, layout.channels), 1e-6f) << "block " << block;
        }
    }
}

//==============================================================================
namespace
{
/** The crossover EQ as documented, with juce::dsp sections: every EQ control smoothed per
    sample, edges and Qs at every controlInterval-th sample of a block while the EQ runs. */
struct CrossoverModel
{
    // The smoothers are initialised from rate through the default member initialisers below,
    // declared after rate.
    CrossoverModel (double r, int interval) : rate (r), controlInterval (interval) {}

    // A kill flag set means the band is killed; the defaults are a flat EQ with 300 Hz and 3000 Hz
    // splits.
    struct Targets
    {
        float lowGain = 0.0f, midGain = 0.0f, highGain = 0.0f;
        bool killLow = false, killMid = false, killHigh = false, eqPower = true;
        float lowMidSplit = 300.0f, midHighSplit = 3000.0f;
        float lowOverlap = 35.0f, midOverlap = 35.0f, highOverlap = 35.0f;
        int slope = 12;
        float lowFloor = 60.0f, midFloor = 60.0f, highFloor = 60.0f;
        float cutCurve = 2.0f;
    };

    void setTargets (const Targets& t)
    {
        // Latched without a ramp: together with the eqPower fade it decides in process whether a
        // sample is skipped.
        eqPowerOn = t.eqPower;
        lowGain.setTargetValue (t.lowGain);
        midGain.setTargetValue (t.midGain);
        highGain.setTargetValue (t.highGain);
        // The kill smoothers hold band presence, so a killed band ramps toward 0 and a live one
        // toward 1.
        killLow.setTargetValue (onOff (! t.killLow));
        killMid.setTargetValue (onOff (! t.killMid));
        killHigh.setTargetValue (onOff (! t.killHigh));
        eqPower.setTargetValue (onOff (t.eqPower));
        lowMidSplit.setTargetValue (t.lowMidSplit);
        midHighSplit.setTargetValue (t.midHighSplit);
        lowOverlap.setTargetValue (t.lowOverlap);
        midOverlap.setTargetValue (t.midOverlap);
        highOverlap.setTargetValue (t.highOverlap);
        slope.setTargetValue ((float) t.slope);
        lowFloor.setTargetValue (t.lowFloor);
        midFloor.setTargetValue (t.midFloor);
        highFloor.setTargetValue (t.highFloor);
    }

    /** `cutTable` and `gainTable` are the engine's tables as they stand for this block. */
    void process (juce::AudioBuffer<float>& buffer, int numChannels, const float* cutTable, const float* gainTable)
    {
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            // Every smoother, split and floor ones included, steps on every sample before the
            // power check, keeping them in step with the engine while the EQ is off.
            const float lg = lowGain.getNextValue(), mg = midGain.getNextValue(), hg = highGain.getNextValue();
            const float kl = killLow.getNextValue(), km = killMid.getNextValue(), kh = killHigh.getNextValue();
            const float ep = eqPower.getNextValue();
            CrossoverSettings settings;
            settings.lowMidSplit = lowMidSplit.getNextValue();
            settings.midHighSplit = midHighSplit.getNextValue();
            settings.lowOverlap = lowOverlap.getNextValue();
            settings.midOverlap = midOverlap.getNextValue();
            settings.highOverlap = highOverlap.getNextValue();
            settings.overlapSlope = slope.getNextValue();
            const float lf = lowFloor.getNextValue(), mf = midFloor.getNextValue(), hf = highFloor.getNextValue();

            // A sample is skipped only once the power fade has reached zero and the switch is off;
            // during the fade-out the EQ keeps processing, scaled by ep.
            if (! (ep > 1e-9f || eqPowerOn))
            {
                // The flat blend's target is set but nothing steps the smoother while samples are
                // skipped, so its value stays where it was.
                flatBlend.setTargetValue (0.0f);
                continue;
            }

            // The design uses the smoothed settings of the scheduled sample only; the values
            // stepped between updates are not used.
            if (n % controlInterval == 0)
                crossover.setDesign (designCrossover (settings, rate), rate);

            // Band gains are worked out on every sample from the smoothed knob and floor through
            // the engine's own tables, so they follow the ramps without waiting for the schedule.
            const float gl = bandGainFromKnob (lg, lf, cutTable, gainTable);
            const float gm = bandGainFromKnob (mg, mf, cutTable, gainTable);
            const float gh = bandGainFromKnob (hg, hf, cutTable, gainTable);
            // Flat means every knob within 0.01 of centre and every kill fade above 0.99; the
            // blend then ramps toward 1 over 2 ms.
            const bool flat = std::abs (lg) <= 0.01f && std::abs (mg) <= 0.01f && std::abs (hg) <= 0.01f
                              && kl > 0.99f && km > 0.99f && kh > 0.99f;
            flatBlend.setTargetValue (onOff (flat));
            const float g = flatBlend.getNextValue();

            for (int ch = 0; ch < numChannels; ++ch)
            {
                float& x = buffer.getWritePointer (ch)[n];
                x = crossover.process (ch, x, kl, km, kh, gl, gm, gh, g, ep);
            }
        }
    }

    double rate;
    int controlInterval;
    bool eqPowerOn = true;
    Smoother lowGain = makeSmoother (rate, lowGainRamp, 0.0f), midGain = makeSmoother (rate, midGainRamp, 0.0f);
    Smoother highGain = makeSmoother (rate, highGainRamp, 0.0f);
    Smoother killLow = makeSmoother (rate, killRamp, 1.0f), killMid = makeSmoother (rate, killRamp, 1.0f);
    Smoother killHigh = makeSmoother (rate, killRamp, 1.0f);
    Smoother eqPower = makeSmoother (rate, eqPowerRamp, 1.0f);
    Smoother lowMidSplit = makeSmoother (rate, eqSettingsRamp, 300.0f);
    Smoother midHighSplit = makeSmoother (rate, eqSettingsRamp, 3000.0f);
    Smoother lowOverlap = makeSmoother (rate, eqSettingsRamp, 35.0f);
    Smoother midOverlap = makeSmoother (rate, eqSettingsRamp, 35.0f);
    Smoother highOverlap = makeSmoother (rate, eqSettingsRamp, 35.0f);
    Smoother slope = makeSmoother (rate, eqSettingsRamp, 12.0f);
    Smoother lowFloor = makeSmoother (rate, eqSettingsRamp, 60.0f);
    Smoother midFloor = makeSmoother (rate, eqSettingsRamp, 60.0f);
    Smoother highFloor = makeSmoother (rate, eqSettingsRamp, 60.0f);
    // Starts at 1 because the default targets are flat.
    Smoother flatBlend = makeSmoother (rate, flatBlendRamp, 1.0f);
    testing_support::JuceCrossover crossover;
};
} // namespace

TEST (ChainTiming, CrossoverControlsFollowTheirRampsAndTheCoefficientSchedule)
{
    // None of these block lengths is a multiple of the interval the engine picks for its rate: 100
    // against 16 at 44.1 kHz, 512 against 17 at 48 kHz, 61 against 8 at 22.05 kHz.
    const Layout layouts[] { { 44100.0, 100, 2 }, { 48000.0, 512, 1 }, { 22050.0, 61, 2 } };

    std::vector<CrossoverModel::Targets> script;
    auto add = [&script] (int blocks, CrossoverModel::Targets t) { script.insert (script.end(), (size_t) blocks, t); };
    CrossoverModel::Targets t;
    t.lowGain = 0.5f; t.midGain = -0.7f; t.highGain = 0.3f;
    add (2, t);
    t.lowMidSplit = 520.0f; t.midHighSplit = 2400.0f;
    add (3, t);
    // Overlaps and slope have no parameters; they reach the engine through setOverlapSettings each
    // block.
    t.lowOverlap = 90.0f; t.midOverlap = 5.0f; t.highOverlap = 60.0f; t.slope = 21;
    add (3, t);
    // The floors move while every band is cut, so that each floor is heard.
    t.lowGain = -0.6f; t.highGain = -0.5f;
    add (1, t);
    // The curve exponent changes the engine's cut-curve table, which the model reads back after
    // the block.
    t.lowFloor = 15.0f; t.midFloor = 33.0f; t.highFloor = 8.0f; t.killMid = true; t.cutCurve = 3.5f;
    add (3, t);
    t.killMid = false; t.killLow = true; t.highGain = -0.9f; t.slope = 6;
    add (2, t);
    t.killLow = false; t.lowGain = 0.0f; t.midGain = 0.0f; t.highGain = 0.0f;
    add (3, t);
    // Power stays off for four steps while the mid gain target moves, so the smoothers the EQ
    // ignores must still ramp.
    t.midGain = -0.4f; t.eqPower = false;
    add (4, t);
    // Power comes back with both splits moved far, so the design ramps while the EQ fades in.
    t.eqPower = true; t.midHighSplit = 9000.0f; t.lowMidSplit = 150.0f;
    add (3, t);

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (juce::String (layout.rate) + " Hz, blocks of " + juce::String (layout.blockSize) + ", "
                      + juce::String (layout.channels) + " channel(s)");
        EngineFixture f (layout.rate, layout.blockSize, layout.channels);
        CrossoverModel model (layout.rate, f.engine->controlInterval);
        juce::Random random (11);
        juce::AudioBuffer<float> expected (2, layout.blockSize);

        // Enough blocks for every ramp of a step to show within the step's blocks.
        const int repeat = juce::jmax (1, (int) std::ceil (0.04 * layout.rate / layout.blockSize / 3.0));
        for (size_t block = 0; block < script.size() * (size_t) repeat; ++block)
        {
            // Integer division maps each block to its script step.
            auto s = script[block / (size_t) repeat];
            s.lowGain = setParameter (f, "lowGain", s.lowGain);
            s.midGain = setParameter (f, "midGain", s.midGain);
            s.highGain = setParameter (f, "highGain", s.highGain);
            f.setParameter ("killLow", onOff (s.killLow));
            f.setParameter ("killMid", onOff (s.killMid));
            f.setParameter ("killHigh", onOff (s.killHigh));
            f.setParameter ("eqPower", onOff (s.eqPower));
            s.lowMidSplit = setParameter (f, "lowMidSplit", s.lowMidSplit);
            s.midHighSplit = setParameter (f, "midHighSplit", s.midHighSplit);
            // The curve is not read back: the model uses the engine's table directly.
            f.setParameter ("cutCurve", s.cutCurve);
            f.engine->setOverlapSettings (s.lowOverlap, s.midOverlap, s.highOverlap, s.slope);
            f.engine->setAttenuationFloors (s.lowFloor, s.midFloor, s.highFloor);
            model.setTargets (s);

            fillNoise (f.buffer, random, 0.2f);
            if (layout.channels == 1)
                f.buffer.clear (1, 0, layout.blockSize);
            expected.makeCopyOf (f.buffer);
            f.process();
            // The tables are read after the block, and the engine rebuilds the cut-curve table at
            // the start of the block after a change, so these are the tables it used.
            model.process (expected, layout.channels, f.engine->cutCurveTable.data(), f.engine->gainTable.data());
            for (int ch = 0; ch < layout.channels; ++ch)
                for (int i = 0; i < layout.blockSize; ++i)
                    expected.setSample (ch, i, hardClip (expected.getSample (ch, i)));

            ASSERT_LE (largestDifference (f.buffer, expected, layout.channels), 1e-6f) << "block " << block;
        }
    }
}

//==============================================================================
namespace
{
/** Auto gain as documented: RMS over 0.12 s or peak followers with a 0.25 s release,
    stereo detectors over both channels, a 0.07 s linear smoother on the gain. */
struct AutoGainModel
{
    // The gain starts at unity and ramps linearly over 0.07 s.
    explicit AutoGainModel (double r) : rate ((float) r) { gain.reset (r, autoGainRamp); gain.setCurrentAndTargetValue (1.0f); }

    /** Scales `processed` in place against `input`. */
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& processed, int numChannels,
                  int mode)
    {
        // Modes 1 and 3 use RMS, 2 and 4 peak followers; 3 and 4 cap the gain at unity.
        const bool rms = mode == 1 || mode == 3;
        const bool limit = mode == 3 || mode == 4;
        // A mono layout reads only channel 0 and the right channel's samples count as zero.
        const bool stereo = numChannels >= 2;
        // One-pole coefficient for a 0.12 s average: at 48 kHz rate × 0.12 = 5760, so alpha ≈
        // 1/5760; release is the per-sample decay for 0.25 s.
        const float alpha = 1.0f - std::exp (-1.0f / (rate * 0.12f));
        const float release = std::exp (-1.0f / (rate * 0.25f));
        for (int n = 0; n < input.getNumSamples(); ++n)
        {
            const float in0 = input.getSample (0, n), in1 = stereo ? input.getSample (1, n) : 0.0f;
            const float x0 = processed.getSample (0, n), x1 = stereo ? processed.getSample (1, n) : 0.0f;
            float inLevel, outLevel;
            if (rms)
            {
                // Stereo power is the mean over both channels and the gain is shared, so one
                // channel never gets its own correction.
                const float inPow = stereo ? (in0 * in0 + in1 * in1) * 0.5f : in0 * in0;
                const float outPow = stereo ? (x0 * x0 + x1 * x1) * 0.5f : x0 * x0;
                inPower = (1.0f - alpha) * inPower + alpha * inPow;
                outPower = (1.0f - alpha) * outPower + alpha * outPow;
                // The 1e-12 term keeps the level at least 1e-6 when the power is zero.
                inLevel = std::sqrt (inPower + 1e-12f);
                outLevel = std::sqrt (outPower + 1e-12f);
            }
            else
            {
                const float inAbs = stereo ? juce::jmax (std::abs (in0), std::abs (in1)) : std::abs (in0);
                const float outAbs = stereo ? juce::jmax (std::abs (x0), std::abs (x1)) : std::abs (x0);
                // Instant attack, exponential release.
                inPeak = inAbs > inPeak ? inAbs : inPeak * release;
                outPeak = outAbs > outPeak ? outAbs : outPeak * release;
                inLevel = inPeak;
                outLevel = outPeak;
            }
            // With both levels at or below 1e-10 the target is unity; otherwise it is input over
            // output level clamped to [0.25, 4], or [0.25, 1] when limited, so an output at half
            // the input's level asks for 2 but gets 1 in modes 3 and 4.
            float target = 1.0f;
            if (inLevel > 1e-10f || outLevel > 1e-10f)
                target = juce::jlimit (0.25f, limit ? 1.0f : 4.0f, inLevel / (outLevel + 1e-8f));
            // In the JUCE smoother a changed target restarts the full 70 ms linear ramp from the
            // current gain, so a target moving every sample keeps restarting it.
            gain.setTargetValue (target);
            const float h = gain.getNextValue();
            processed.setSample (0, n, x0 * h);
            if (stereo)
                processed.setSample (1, n, x1 * h);
        }
    }

    float rate;
    Smoother gain;
    // Detector states start at zero.
    float inPower = 0.0f, outPower = 0.0f, inPeak = 0.0f, outPeak = 0.0f;
};
} // namespace

TEST (ChainTiming, AutoGainDetectorsFollowTheirTimeConstantsOnBothChannels)
{
    // Left a 90 Hz tone, right a 2.5 kHz tone at another level, with the low band boosted
    // and the high band cut: the channels' level ratios differ. The input drops by 20 dB
    // half-way, so that the RMS average and the peak release both show.
    const Layout layouts[] { { 48000.0, 512, 2 }, { 44100.0, 300, 1 } };
    for (const auto& layout : layouts)
        for (int mode = 1; mode <= 4; ++mode)
        {
            SCOPED_TRACE (juce::String (layout.rate) + " Hz, " + juce::String (layout.channels) + " channel(s), mode "
                          + juce::String (mode));
            // The same chain without and with auto gain: the first gives the processed signal.
            EngineFixture plain (layout.rate, layout.blockSize, layout.channels);
            EngineFixture matched (layout.rate, layout.blockSize, layout.channels);
            for (auto* f : { &plain, &matched })
            {
                f->setParameter ("lowGain", 0.8f);
                f->setParameter ("highGain", -0.6f);
            }
            // Only the second engine runs auto gain; the first's output is the signal the model
            // scales.
            matched.setParameter ("autoGainMode", (float) mode);
            // A fresh model per mode, so the detectors start at zero like those of the new engine.
            AutoGainModel model (layout.rate);

            // At 48 kHz with 512-sample blocks, 0.6 s is 57 blocks, and the level drops at block
            // 28.
            const int blocks = (int) std::ceil (0.6 * layout.rate / layout.blockSize);
            juce::AudioBuffer<float> input (2, layout.blockSize), expected;
            long long t = 0;
            for (int block = 0; block < blocks; ++block)
            {
                // From 0.4 to 0.04 is the 20 dB drop.
                const float level = block < blocks / 2 ? 0.4f : 0.04f;
                for (int i = 0; i < layout.blockSize; ++i, ++t)
                {
                    const double time = (double) t / layout.rate;
                    input.setSample (0, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 90.0 * time));
                    input.setSample (1, i, layout.channels == 2
                                               ? 0.5f * level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 2500.0 * time)
                                               : 0.0f);
                }
                plain.buffer.makeCopyOf (input);
                matched.buffer.makeCopyOf (input);
                plain.process();
                matched.process();

                // The model scales the processed signal against the unprocessed input, so the
                // detectors compare the level before the EQ with the level after it.
                expected.makeCopyOf (plain.buffer);
                model.process (input, expected, layout.channels, mode);
                for (int ch = 0; ch < layout.channels; ++ch)
                    for (int i = 0; i < layout.blockSize; ++i)
                        expected.setSample (ch, i, hardClip (expected.getSample (ch, i)));
                ASSERT_LE (largestDifference (matched.buffer, expected, layout.channels), 1e-6f) << "block " << block;
            }
        }
}

//==============================================================================
TEST (ChainTiming, SecondPrepareToPlayStartsTheFiltersFromSilence)
{
    // After a loud, ringing block a new prepareToPlay must leave no trace: silence in gives
    // exact silence out. One case rings only the crossover (filter stage off), the other
    // only the sweep filter (EQ flat, so its output is the input whatever its state).
    struct Case
    {
        const char* name;
        // Puts one engine into a state where only one filter stage rings.
        std::function<void (EngineFixture&)> setUp;
    };
    const Case cases[] {
        { "crossover",
          [] (EngineFixture& f)
          {
              // With the filter stage off, only the crossover holds state; a 24 slope gives it
              // long overlaps.
              f.setParameter ("filterPower", 0.0f);
              f.setParameter ("lowGain", 0.7f);
              f.setParameter ("midGain", -0.5f);
              f.engine->setOverlapSettings (35.0f, 35.0f, 35.0f, 24);
          } },
        { "sweep filter",
          [] (EngineFixture& f)
          {
              // A resonant low-pass, with the EQ at its flat defaults.
              f.setParameter ("filter", -0.5f);
              f.setParameter ("resonance", 2.8f);
          } },
    };
    for (const auto& c : cases)
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (channels) + " channel(s)");
            EngineFixture f (48000.0, 256, channels);
            c.setUp (f);
            juce::Random random (3);
            // Twenty blocks of near-full-scale noise fill every filter state.
            for (int block = 0; block < 20; ++block)
            {
                fillNoise (f.buffer, random, 0.9f);
                f.process();
            }
            // Same rate and block size: only the reset takes effect, the buffers keep their size.
            f.engine->prepareToPlay (48000.0, 256);
            f.buffer.clear();
            f.process();
            // Both channels are checked even for mono, since a mono input feeds both outputs.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (f.buffer.getSample (ch, i), 0.0f) << "channel " << ch << " sample " << i;
        }
}
