/*
 * The level meter's arithmetic: one-pole ballistics, the overshoot above full scale, its readout
 * text, and the piecewise-linear mapping from dB to a position on the bar.
 */
#include "editor/GainMeter.h"

#include <cmath>

namespace GainMeter
{
float smoothMeterLevel (float current, float target, double dt, float attack, float release)
{
    if (dt <= 0.0)
        return target;

    const float tau = current < target ? attack : release;
    // The gap closes by 1 - exp(-dt/tau), using the attack time when rising: a fall over 0.025 s
    // with tau 0.15 closes about 15 % of it. Tau is floored so it is never zero.
    const double k = 1.0 - std::exp (-dt / std::max ((double) tau, 1.0e-6));
    return current + (target - current) * (float) k;
}

float overAmountDb (bool showsInput, bool showsPeak, int clipMode, float blockPeak, float inPeakDb, float inRmsDb,
                    float outPeakDb, float outRmsDb)
{
    if (showsInput)
        return std::max (showsPeak ? inPeakDb : inRmsDb, 0.0f);
    if (clipMode >= 2)
        return std::max (showsPeak ? outPeakDb : outRmsDb, 0.0f);
    // A clip stage holds the output at full scale; what it cut off is seen before it.
    return std::max (levelToDb (blockPeak), 0.0f);
}

juce::String formatOverReadout (float x)
{
    // Written negated so that NaN, which fails every comparison, also gives empty text.
    if (! (x >= 0.001f))
        return {};
    if (x < 0.05f)
        return "+" + juce::String (x, 2) + " dB";

    // Values within 0.08 of a whole number read as that number: 2.95 gives "+3 dB", while 2.5
    // gives "+2.5 dB".
    const float nearest = std::round (x);
    if (std::abs (x - nearest) <= 0.08f)
        return "+" + juce::String ((int) nearest) + " dB";
    return "+" + juce::String (x, 1) + " dB";
}

float meterDbToPosition (const MeterScale& s, juce::Rectangle<float> bar, float dB)
{
    const float x = limitTo (dB, s.minDb, s.maxDb);
    const float u = s.unity;
    const float f1 = (1.0f - s.b - s.c - s.d) * u;
    const float f2 = (1.0f - s.b - s.c) * u;
    const float f3 = (1.0f - s.b) * u;
    // With the defaults, -24 dB lands at 0.22 x 0.75 = 0.165 of the bar and +6 dB at 0.75 + 1.75 x
    // 0.25 / 2.75, about 0.909.
    const float f6 = u + s.a * (1.0f - u) / (s.a + 1.0f);

    float p;
    if (x <= s.k1)
        p = (x - s.minDb) * f1 / (s.k1 - s.minDb);
    else if (x <= s.k2)
        p = f1 + (x - s.k1) * (f2 - f1) / (s.k2 - s.k1);
    else if (x <= s.k3)
        p = f2 + (x - s.k2) * (f3 - f2) / (s.k3 - s.k2);
    else if (x < 0.0f)
        p = f3 + (x - s.k3) * (u - f3) / (0.0f - s.k3);
    else if (x <= 6.0f)
        p = u + (f6 - u) * x / 6.0f;
    else
        p = f6 + (1.0f - f6) * (x - 6.0f) / (s.maxDb - 6.0f);

    return bar.getX() + p * bar.getWidth();
}
} // namespace GainMeter
