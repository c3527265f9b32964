/*
 * Builds fixed second-order coefficients once in the constructor, then filters two channels sample
 * by sample in process: three crossover bands, a weighted band sum with an EQ crossfade, and a
 * cascade of state-variable sections ending in a wet mix. State arrays persist across calls, so
 * consecutive blocks continue seamlessly.
 */
#include "BareKernel.h"

#include <cmath>

namespace
{
// Both callers pass a0 = 1.0, so the division leaves the values unchanged; the output drops a0.
BareKernel::Biquad fromArray (const double* c)
{
    // {b0, b1, b2, a0, a1, a2}, normalised by a0.
    return { (float)(c[0] / c[3]), (float)(c[1] / c[3]), (float)(c[2] / c[3]), (float)(c[4] / c[3]),
             (float)(c[5] / c[3]) };
}

BareKernel::Biquad lowPass (double rate, double frequency, double q)
{
    // The low-pass uses the cotangent of the half-angle and the high-pass uses its tangent. At 48
    // kHz and 300 Hz, tan(0.019635) ≈ 0.019637, so n ≈ 50.9.
    const double n = 1.0 / std::tan (3.141592653589793 * frequency / rate);
    const double c1 = 1.0 / (1.0 + n / q + n * n);
    const double c[6] { c1, 2.0 * c1, c1, 1.0, 2.0 * c1 * (1.0 - n * n), c1 * (1.0 - n / q + n * n) };
    return fromArray (c);
}

BareKernel::Biquad highPass (double rate, double frequency, double q)
{
    const double n = std::tan (3.141592653589793 * frequency / rate);
    const double c1 = 1.0 / (1.0 + n / q + n * n);
    const double c[6] { c1, -2.0 * c1, c1, 1.0, 2.0 * c1 * (n * n - 1.0), c1 * (1.0 - n / q + n * n) };
    return fromArray (c);
}

// Transposed direct form II: s[0] and s[1] are this section's two delays and are updated in place,
// so each state pair must belong to exactly one section.
inline float section (const BareKernel::Biquad& c, float* s, float x) noexcept
{
    const float y = c.b0 * x + s[0];
    s[0] = c.b1 * x - c.a1 * y + s[1];
    s[1] = c.b2 * x - c.a2 * y;
    return y;
}

struct SvfOut
{
    float low, high;
};

inline SvfOut svf (float* s, float u, float a1, float a2, float a3, float k) noexcept
{
    // Trapezoidal state-variable step; s[0] and s[1] hold the band-pass and low-pass integrator
    // states. The high output is derived as u − k·bp − lp.
    const float d = u - s[1];
    const float bp = a1 * s[0] + a2 * d;
    const float lp = s[1] + a2 * s[0] + a3 * d;
    s[0] = 2.0f * bp - s[0];
    s[1] = 2.0f * lp - s[1];
    return { lp, u - k * bp - lp };
}
} // namespace

BareKernel::BareKernel (double rate)
{
    const double q1 = 0.5 + 0.0411961 / 3.0, q2 = 0.5 + 0.806563 / 3.0; // 12 dB/oct
    const double qs[2] { q1, q2 };
    for (int s = 0; s < 2; ++s)
    {
        lowEdgeLowPass[s] = lowPass (rate, 300.0, qs[s]);
        lowEdgeHighPass[s] = highPass (rate, 300.0, qs[s]);
        highEdgeLowPass[s] = lowPass (rate, 3000.0, qs[s]);
        highEdgeHighPass[s] = highPass (rate, 3000.0, qs[s]);
    }

    // At 48 kHz, g = tan(π·800/48000) ≈ 0.0524. A k of 0.5 is the reciprocal of the Q of 2.
    const float g = std::tan (3.1415927f * 800.0f / (float)rate);
    svfK = 1.0f / 2.0f;
    svfA1 = 1.0f / (1.0f + g * (g + svfK));
    svfA2 = g * svfA1;
    svfA3 = g * svfA2;
}

__attribute__ ((noinline)) void BareKernel::process (float* left, float* right, int numSamples) noexcept
{
    float* channels[2] { left, right };
    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            // Each section owns two floats: low sections at offsets 0 and 2, mid at 4 through 10,
            // high at 12 and 14.
            float* st = &biquadState[ch][0][0];
            const float x = channels[ch][i];
            const float low = section (lowEdgeLowPass[1], st + 2, section (lowEdgeLowPass[0], st, x));
            float mid = section (lowEdgeHighPass[0], st + 4, x);
            mid = section (highEdgeLowPass[0], st + 6, mid);
            mid = section (lowEdgeHighPass[1], st + 8, mid);
            mid = section (highEdgeLowPass[1], st + 10, mid);
            const float high = section (highEdgeHighPass[1], st + 14, section (highEdgeHighPass[0], st + 12, x));
            const float sum = low * killLow * lowGain + mid * killMid * midGain + high * killHigh * highGain;
            // With eqPower 1 and flatBlend 0, eq equals the band sum; with eqPower 0, it passes x
            // unchanged.
            const float eq = x + ((1.0f - flatBlend) * sum + flatBlend * x - x) * eqPower;

            float* sv = &svfState[ch][0][0];
            const auto a = svf (sv, eq, svfA1, svfA2, svfA3, svfK);
            const float lowOut = svf (sv + 2, a.low, svfA1, svfA2, svfA3, svfK).low;
            const float highOut = svf (sv + 4, a.high, svfA1, svfA2, svfA3, svfK).high;
            // The second section filters the first section's low output, and the third filters its
            // high output. The default knob of −0.5 selects the low path.
            const float out = knob < 0.0f ? lowOut : highOut;
            channels[ch][i] = eq + (out - eq) * wet;
        }
}
