#pragma once

#include "engine/StereoSample.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The controls that place the two crossover edges, as the smoothers deliver them. */
struct CrossoverSettings
{
    float lowMidSplit = 300.0f;   // Hz
    float midHighSplit = 3000.0f; // Hz
    float lowOverlap = 35.0f;     // percent
    float midOverlap = 35.0f;
    float highOverlap = 35.0f;
    float overlapSlope = 12.0f; // dB/oct

    bool operator== (const CrossoverSettings& o) const noexcept
    {
        return lowMidSplit == o.lowMidSplit && midHighSplit == o.midHighSplit && lowOverlap == o.lowOverlap &&
               midOverlap == o.midOverlap && highOverlap == o.highOverlap && overlapSlope == o.overlapSlope;
    }
};

/** Where the edges land and the Q pair of the two sections of every band path. */
struct CrossoverDesign
{
    float lowEdgeFrequency = 0.0f;
    float highEdgeFrequency = 0.0f;
    float q1 = 0.5f;
    float q2 = 0.5f;
};

/** Edges and Qs for a set of controls at a sample rate. */
CrossoverDesign designCrossover (const CrossoverSettings& settings, double sampleRate) noexcept;

/** Linear gain of one band for its knob (-1 .. 1) and attenuation floor in dB, read from the
    cut-curve table (2049 points) and the gain table (4096 points, -60 .. +6 dB). */
inline float bandGainFromKnob (float knob, float floorDb, const float* cutCurveTable, const float* gainTable) noexcept
{
    // The cut-curve table has 2049 points over 0 .. 1, the gain table 4096 points over
    // -60 .. +6 dB; the floor is 6 .. 60 dB.
    constexpr int cutCurveLastIndex = 2048;
    constexpr int gainTableLastIndex = 4095;
    constexpr float maxBoostDb = 6.0f, gainFloorDb = -60.0f, gainSpanDb = 66.0f;
    constexpr float minFloorDb = 6.0f, maxFloorDb = 60.0f;

    float v = knob;
    if (knob < 0.0f)
    {
        const float u = juce::jlimit (0.0f, 1.0f, -knob);
        const float p = u * (float)cutCurveLastIndex;
        const int i = (int)p;
        const float curve = i >= cutCurveLastIndex
                                ? cutCurveTable[cutCurveLastIndex]
                                : cutCurveTable[i] + (cutCurveTable[i + 1] - cutCurveTable[i]) * (p - (float)i);
        v = -curve;
    }

    const float floor = juce::jlimit (minFloorDb, maxFloorDb, floorDb);
    float db = v > 0.0f ? maxBoostDb * v : (v + 1.0f) * floor - floor;
    db = juce::jlimit (gainFloorDb, maxBoostDb, db);

    const float q = (db - gainFloorDb) / gainSpanDb * (float)gainTableLastIndex;
    const int i = (int)q;
    if (i < gainTableLastIndex)
        return gainTable[i] + (gainTable[i + 1] - gainTable[i]) * (q - (float)i);
    return gainTable[gainTableLastIndex];
}

/** One second-order section in transposed direct form II for both channels at once. It
    performs the arithmetic of juce::dsp::IIR::Filter<float>::processSample for a
    second-order set, operation for operation, so each channel's output is bit for bit what
    that filter gives; it only drops the per-call overhead (reference-counted coefficients,
    the generic order loop, one object per channel). */
struct StereoBiquad
{
    // b0, b1, b2, a1, a2 divided by a0, as JUCE's coefficient object stores them.
    StereoSample c0 = StereoSample::broadcast (1.0f), c1 = StereoSample::zero(), c2 = StereoSample::zero();
    StereoSample c3 = StereoSample::zero(), c4 = StereoSample::zero();
    // The two states of each channel.
    StereoSample s1 = StereoSample::zero(), s2 = StereoSample::zero();

    /** Takes {b0, b1, b2, a0, a1, a2} the way juce::dsp::IIR::Coefficients does: each value
        times 1 / a0 (0 for a zero a0). */
    void setCoefficients (const std::array<float, 6>& values) noexcept
    {
        const float a0 = values[3];
        const float a0Inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;
        c0 = StereoSample::broadcast (values[0] * a0Inv);
        c1 = StereoSample::broadcast (values[1] * a0Inv);
        c2 = StereoSample::broadcast (values[2] * a0Inv);
        c3 = StereoSample::broadcast (values[4] * a0Inv);
        c4 = StereoSample::broadcast (values[5] * a0Inv);
    }

    StereoSample process (StereoSample x) noexcept
    {
        const StereoSample out = c0 * x + s1;
        s1 = c1 * x - c3 * out + s2;
        s2 = c2 * x - c4 * out;
        return out;
    }

    void reset() noexcept { s1 = s2 = StereoSample::zero(); }
    void resetChannel (int channel) noexcept
    {
        s1 = s1.withLane (channel, 0.0f);
        s2 = s2.withLane (channel, 0.0f);
    }
};

/** Splits a channel into low, mid and high bands with two crossover edges, each band path
    two second-order sections per edge, and mixes the weighted bands back with the input.

    Both channels run side by side through the same sections; they always share their
    coefficients, so an update computes each set once. */
class CrossoverEq
{
public:
    static constexpr int maxChannels = 2;

    CrossoverEq();

    void setSampleRate (double newSampleRate) noexcept;
    /** Zeroes the state of every section; coefficients stay. */
    void reset() noexcept;
    /** Zeroes the state of one channel's sections. */
    void resetChannel (int channel) noexcept;

    /** Recomputes the coefficients for these controls. Does nothing when neither the controls nor
        the sample rate changed since the last update, since the result would be the same. */
    void updateCoefficients (const CrossoverSettings& settings) noexcept;

    /** Per-sample values of the band mix, each an array over the stretch processed. */
    struct BandMix
    {
        const float* killLow;
        const float* killMid;
        const float* killHigh;
        const float* lowGain;
        const float* midGain;
        const float* highGain;
        const float* flat;    // the flat crossfade, 1 = the input
        const float* eqPower; // 0 = the input
    };

    /** Runs a stretch of one or two channels through the three band paths and replaces each
        sample x by x + ((1 - flat) * sum + flat * x - x) * eqPower, where sum is the sum of
        the bands weighted by their kill and gain. */
    template <int numChannels>
    void process (float* const* channels, int numSamples, const BandMix& m) noexcept
    {
        // A local copy: the samples written below are floats, which could alias the members.
        auto s = sections;
        for (int k = 0; k < numSamples; ++k)
        {
            const StereoSample x = loadStereo<numChannels> (channels, k);
            const StereoSample low = s[lowEdgeLowPass + 1].process (s[lowEdgeLowPass].process (x));
            StereoSample mid = s[lowEdgeHighPass].process (x);
            mid = s[highEdgeLowPass].process (mid);
            mid = s[lowEdgeHighPass + 1].process (mid);
            mid = s[highEdgeLowPass + 1].process (mid);
            const StereoSample high = s[highEdgeHighPass + 1].process (s[highEdgeHighPass].process (x));

            using S = StereoSample;
            const S sum = low * S::broadcast (m.killLow[k]) * S::broadcast (m.lowGain[k])
                          + mid * S::broadcast (m.killMid[k]) * S::broadcast (m.midGain[k])
                          + high * S::broadcast (m.killHigh[k]) * S::broadcast (m.highGain[k]);
            const S g = S::broadcast (m.flat[k]);
            const S y = x + (S::broadcast (1.0f - m.flat[k]) * sum + g * x - x) * S::broadcast (m.eqPower[k]);
            storeStereo<numChannels> (channels, k, y);
        }
        for (size_t i = 0; i < sections.size(); ++i)
        {
            sections[i].s1 = s[i].s1;
            sections[i].s2 = s[i].s2;
        }
    }

    const CrossoverDesign& getDesign() const noexcept { return design; }
    /** How many times a coefficient set was actually rewritten (for tests and diagnostics). */
    int getCoefficientUpdateCount() const noexcept { return coefficientUpdates; }

private:
    // Sections 0 and 1 of each bank sit at these indices.
    static constexpr size_t lowEdgeLowPass = 0, lowEdgeHighPass = 2, highEdgeLowPass = 4, highEdgeHighPass = 6;

    void writeEdge (size_t lowPass, size_t highPass, float frequency, float q1, float q2) noexcept;

    std::array<StereoBiquad, 8> sections;

    double sampleRate = 44100.0;
    CrossoverSettings lastSettings;
    CrossoverDesign design;
    bool haveCoefficients = false;
    int coefficientUpdates = 0;
};
