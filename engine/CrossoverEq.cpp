/*
 * Turns the crossover controls into two edge frequencies and a Q pair, then into the coefficients
 * that CrossoverEq's stereo sections run. designCrossover is a pure function of the controls and
 * the sample rate. CrossoverEq keeps four coefficient banks (low-pass and high-pass at each edge)
 * and copies them into its section pairs through loadSections. updateCoefficients compares against
 * the last settings and rewrites only the edges that moved. setSampleRate must come before the
 * next update for a new rate to take effect.
 */
#include "engine/CrossoverEq.h"

#include <cmath>

namespace
{
constexpr float minLowSplit = 70.0f;
constexpr float maxLowSplit = 2000.0f;
constexpr float maxHighSplit = 12000.0f;
// The high edge always stays this far above the (clamped) low split.
constexpr float minSplitDistance = 50.0f;
constexpr float maxOverlapPercent = 100.0f;
// A full overlap moves an edge by 2^(0.35 / 2), about 1.129 times its split.
constexpr float overlapOctaves = 0.35f;
constexpr float lowestLowEdge = 40.0f;
constexpr float lowestHighEdge = 200.0f;
constexpr float edgeLimitOfNyquist = 0.45f;
constexpr float edgeLimitFloor = 1000.0f;
constexpr float minSlope = 6.0f;
constexpr float maxSlope = 24.0f;
// Q pair: both 0.5 (two critically damped sections) at 6 dB/oct, the fourth-order
// Butterworth pair 0.5411961 / 1.306563 at 24 dB/oct, linear in between.
constexpr float baseQ = 0.5f;
constexpr float q1Span = 0.0411961f;
constexpr float q2Span = 0.806563f;

} // namespace

CrossoverDesign designCrossover (const CrossoverSettings& s, double sampleRate) noexcept
{
    const float low = juce::jlimit (minLowSplit, maxLowSplit, s.lowMidSplit);
    // The high split stays at least 50 Hz above the clamped low split, e.g. low 300 and midHigh
    // 320 give 350; otherwise it is capped at 12 kHz.
    const float high =
        low + minSplitDistance > s.midHighSplit ? low + minSplitDistance : juce::jmin (s.midHighSplit, maxHighSplit);

    // Maps 0 .. 100 percent to 0 .. 0.35 octaves, e.g. 35 percent gives 0.1225.
    auto overlap = [] (float percent)
    { return juce::jlimit (0.0f, maxOverlapPercent, percent) * overlapOctaves / maxOverlapPercent; };
    const float oLow = overlap (s.lowOverlap);
    const float oMid = overlap (s.midOverlap);
    const float oHigh = overlap (s.highOverlap);

    const float nyquist = (float)sampleRate * 0.5f;
    // At 44.1 kHz this is 0.45 * 22050 = 9922.5 Hz; the 1 kHz floor only matters at very low
    // rates.
    const float upper = juce::jmax (edgeLimitOfNyquist * nyquist, edgeLimitFloor);

    CrossoverDesign d;
    // Equal low and mid overlaps leave the edge on the split; lowOverlap 100 with midOverlap 0
    // gives 300 * 2^0.175, about 339 Hz.
    const float e1 = low * std::exp2 ((oLow - oMid) * 0.5f);
    d.lowEdgeFrequency = e1 < lowestLowEdge ? lowestLowEdge : juce::jmin (upper, e1);

    float e2 = high * std::exp2 ((oMid - oHigh) * 0.5f);
    e2 = e2 < lowestHighEdge ? lowestHighEdge : juce::jmin (upper, e2);
    // Even after both edges hit the upper limit, the high edge stays at least 1 Hz above the low
    // one.
    d.highEdgeFrequency = juce::jmax (d.lowEdgeFrequency + 1.0f, e2);

    // The slope as 0 .. 1: 12 dB/oct gives t = 1/3, so q1 is about 0.514 and q2 about 0.769.
    const float t = (juce::jlimit (minSlope, maxSlope, s.overlapSlope) - minSlope) / (maxSlope - minSlope);
    d.q1 = baseQ + q1Span * t;
    d.q2 = baseQ + q2Span * t;
    return d;
}

//==============================================================================
CrossoverEq::CrossoverEq()
{
    // Until the first update every section passes its input unchanged.
    const CoefficientArray identity { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    for (auto* bank : { &lowEdgeLowPass, &lowEdgeHighPass, &highEdgeLowPass, &highEdgeHighPass })
        bank->fill (identity);
    loadSections();
    reset();
}

void CrossoverEq::setSampleRate (double newSampleRate) noexcept
{
    // Settings that compare equal would otherwise skip the update, leaving coefficients for the
    // old rate.
    if (newSampleRate != sampleRate)
        haveCoefficients = false;
    sampleRate = newSampleRate;
}

void CrossoverEq::reset() noexcept
{
    for (auto& section : lowAndHigh)
        section.reset();
    for (auto& section : mid)
        section.reset();
}

void CrossoverEq::resetChannel (int channel) noexcept
{
    for (auto& section : lowAndHigh)
    {
        // The low band sits in lanes 0, 1 and the high band in lanes 2, 3. In the mid sections,
        // lanes 2, 3 carry section 1 for the same channel.
        section.resetLane (channel);
        section.resetLane (channel + 2);
    }
    for (auto& section : mid)
    {
        section.resetLane (channel);
        section.resetLane (channel + 2);
    }
}

void CrossoverEq::loadSections() noexcept
{
    for (size_t s = 0; s < 2; ++s)
    {
        lowAndHigh[s].setCoefficients (lowEdgeLowPass[s], highEdgeHighPass[s]);
    }
    mid[0].setCoefficients (lowEdgeHighPass[0], lowEdgeHighPass[1]);
    mid[1].setCoefficients (highEdgeLowPass[0], highEdgeLowPass[1]);
}

void CrossoverEq::writeEdge (Bank& lowPass, Bank& highPass, float frequency, float q1, float q2) noexcept
{
    using Array = juce::dsp::IIR::ArrayCoefficients<float>;
    const float qs[2] = { q1, q2 };
    for (size_t s = 0; s < 2; ++s)
    {
        lowPass[s] = Array::makeLowPass (sampleRate, frequency, qs[s]);
        highPass[s] = Array::makeHighPass (sampleRate, frequency, qs[s]);
    }
    ++coefficientUpdates;
}

void CrossoverEq::updateCoefficients (const CrossoverSettings& settings) noexcept
{
    if (haveCoefficients && settings == lastSettings)
        return;

    const auto next = designCrossover (settings, sampleRate);
    // The Qs feed both edges, so a Q change rewrites both banks.
    const bool qChanged = ! haveCoefficients || next.q1 != design.q1 || next.q2 != design.q2;
    bool changed = false;

    if (qChanged || next.lowEdgeFrequency != design.lowEdgeFrequency)
    {
        writeEdge (lowEdgeLowPass, lowEdgeHighPass, next.lowEdgeFrequency, next.q1, next.q2);
        changed = true;
    }
    if (qChanged || next.highEdgeFrequency != design.highEdgeFrequency)
    {
        writeEdge (highEdgeLowPass, highEdgeHighPass, next.highEdgeFrequency, next.q1, next.q2);
        changed = true;
    }
    // Only coefficients are replaced; the section states keep running, so an update does not reset
    // the filters.
    if (changed)
        loadSections();

    design = next;
    lastSettings = settings;
    haveCoefficients = true;
}
