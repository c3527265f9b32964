#include "engine/SweepFilter.h"

#include "engine/ParameterRanges.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
constexpr float lowestCutoff = 20.0f;
// The cutoff never comes closer to Nyquist than 0.98 of it.
constexpr float highestCutoffOfSampleRate = 0.49f;
// A curve of +-1 raises the sweep to the 16th power; 0 leaves it straight in log frequency.
constexpr float curveExponentSpan = 15.0f;
constexpr float pi = 3.1415927f;
} // namespace

float SweepFilter::cutoffFor (const Controls& c, double sampleRate) noexcept
{
    const float e = c.knob;
    const float s = juce::jmin (std::abs (e), 1.0f);
    const float curve = juce::jlimit (-1.0f, 1.0f, e < 0.0f ? c.lowCurve : c.highCurve);
    const float p = curveExponentSpan * std::abs (curve) + 1.0f;
    // A straight curve (the default) gives p = 1, and the library's powf returns x itself for
    // y = 1 over all of 0 .. 1 (a test checks it); skipping the call there keeps every
    // cutoff the same while the knob moves.
    const auto power = [] (float x, float y) { return y == 1.0f ? x : std::pow (x, y); };
    const float shape = curve >= 0.0f ? 1.0f - power (1.0f - s, p) : power (s, p);
    const float t = e < 0.0f ? -shape : shape;

    float fc = t <= 0.0f ? lowestCutoff * std::pow (c.lowPassTop / lowestCutoff, t + 1.0f)
                         : lowestCutoff * std::pow (c.highPassTop / lowestCutoff, t);
    fc = fc < lowestCutoff ? lowestCutoff : juce::jmin (fc, highestCutoffOfSampleRate * (float)sampleRate);
    return fc;
}

void SweepFilter::setSampleRate (double newSampleRate) noexcept
{
    if (newSampleRate != sampleRate)
        haveCoefficients = false;
    sampleRate = newSampleRate;
}

void SweepFilter::reset() noexcept
{
    for (auto& ch : state)
        for (auto& s : ch)
            s = {};
}

bool SweepFilter::resetChannelIfNotFinite (int channel) noexcept
{
    auto& ch = state[(std::size_t)channel];
    bool finite = true;
    for (const auto& s : ch)
        finite = finite && std::isfinite (s.s1) && std::isfinite (s.s2);
    if (finite)
        return false;
    for (auto& s : ch)
        s = {};
    return true;
}

bool SweepFilter::isStateZero() const noexcept
{
    for (const auto& ch : state)
        for (const auto& s : ch)
            if (s.s1 != 0.0f || s.s2 != 0.0f)
                return false;
    return true;
}

void SweepFilter::updateCoefficients (const Controls& c) noexcept
{
    // The cutoff depends on the knob, the curve of the half in use and the two tops.
    const auto& l = lastControls;
    const bool sameCutoff =
        haveCoefficients && c.knob == l.knob && c.lowPassTop == l.lowPassTop && c.highPassTop == l.highPassTop &&
        (c.knob < 0.0f ? c.lowCurve == l.lowCurve : c.highCurve == l.highCurve) && (c.knob < 0.0f) == (l.knob < 0.0f);
    if (sameCutoff && c.resonance == l.resonance)
        return;

    float g = lastG;
    if (! sameCutoff)
    {
        cutoff = cutoffFor (c, sampleRate);
        g = std::tan (pi * cutoff / (float)sampleRate);
    }

    const float q = juce::jlimit (ResonanceRange::minimum, ResonanceRange::maximum, c.resonance);
    const float k = 1.0f / q;
    coefficients.a1 = 1.0f / (1.0f + g * (g + k));
    coefficients.a2 = g * coefficients.a1;
    coefficients.a3 = g * coefficients.a2;
    coefficients.k = k;

    lastControls = c;
    lastG = g;
    haveCoefficients = true;
}
