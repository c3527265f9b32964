#pragma once

#include "engine/StereoSample.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstddef>

/** One knob sweeps a resonant low-pass (left of centre) or high-pass (right of centre).
    Three trapezoidal state-variable sections per channel: the first splits the input,
    the second low-passes its low-pass output and the third high-passes its high-pass
    output, so each half is a fourth-order slope of two equal sections. */
class SweepFilter
{
public:
    static constexpr int maxChannels = 2;

    /** The knob and curve controls of one coefficient update. */
    struct Controls
    {
        float knob = 0.0f;      // -1 .. 1
        float lowCurve = 0.0f;  // -1 .. 1, shapes the low-pass half
        float highCurve = 0.0f; // -1 .. 1, shapes the high-pass half
        float resonance = 0.707f;
        float lowPassTop = 0.0f;  // Hz, cutoff at the centre
        float highPassTop = 0.0f; // Hz, cutoff at the right end
    };

    struct Coefficients
    {
        float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 1.0f;
    };

    /** Cutoff in Hz for these controls at a sample rate. */
    static float cutoffFor (const Controls& controls, double sampleRate) noexcept;

    /** How much of the filtered signal is heard: 0 inside the dead zone of +-0.02 around the
        centre, rising along a smoothstep over the next 0.23 of travel to 1. */
    static float wetAmount (float knob, float filterOn, float filterPower) noexcept
    {
        constexpr float deadZone = 0.02f;
        constexpr float fadeInWidth = 0.23f;
        const float w = juce::jlimit (0.0f, 1.0f, (std::abs (knob) - deadZone) / fadeInWidth);
        return (3.0f - 2.0f * w) * (w * w) * filterOn * filterPower;
    }

    /** wetAmount for a stretch: out[k] for knob[k], filterOn[k] and filterPower[k]. Four
        samples at a time in SSE lanes, each doing wetAmount's operations in its order (the
        limit as selections that let a NaN through as jlimit does), so the values are the same. */
    static void wetAmounts (const float* knob, const float* filterOn, const float* filterPower, float* out,
                            int numSamples) noexcept
    {
        int k = 0;
#if TARNWELL_STEREO_SSE2
        const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 deadZone = _mm_set1_ps (0.02f), fadeInWidth = _mm_set1_ps (0.23f);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
        const __m128 two = _mm_set1_ps (2.0f), three = _mm_set1_ps (3.0f);
        for (; k + 4 <= numSamples; k += 4)
        {
            const __m128 v = _mm_div_ps (_mm_sub_ps (_mm_and_ps (_mm_loadu_ps (knob + k), absMask), deadZone),
                                         fadeInWidth);
            // jlimit (0, 1, v): v < 0 ? 0 : (1 < v ? 1 : v)
            const __m128 overOne = _mm_cmplt_ps (one, v);
            const __m128 upper = _mm_or_ps (_mm_and_ps (overOne, one), _mm_andnot_ps (overOne, v));
            const __m128 w = _mm_andnot_ps (_mm_cmplt_ps (v, zero), upper);
            const __m128 shape = _mm_mul_ps (_mm_sub_ps (three, _mm_mul_ps (two, w)), _mm_mul_ps (w, w));
            _mm_storeu_ps (out + k, _mm_mul_ps (_mm_mul_ps (shape, _mm_loadu_ps (filterOn + k)),
                                                _mm_loadu_ps (filterPower + k)));
        }
#endif
        for (; k < numSamples; ++k)
            out[k] = wetAmount (knob[k], filterOn[k], filterPower[k]);
    }

    void setSampleRate (double newSampleRate) noexcept;
    void reset() noexcept;

    /** Recomputes the coefficients; skips the work whose inputs did not change. */
    void updateCoefficients (const Controls& controls) noexcept;

    /** Filters one sample of one channel; `knob` chooses the half, `wet` mixes. */
    float processSample (int channel, float x, float knob, float wet) noexcept
    {
        auto& s = state[(std::size_t)channel];
        return filterSample (s, x, knob, wet, coefficients);
    }

    /** Filters a stretch of samples from `offset` on, all channels side by side, with the knob
        and wet amount of each sample.

        Lanes 0 and 1 hold the two channels. The first section runs on them; its low-pass
        and high-pass outputs then go, side by side, through the second (lanes 0, 1) and the
        third section (lanes 2, 3) in one step. Every lane does the scalar path's operations
        in the same order, so the results are the same. */
    template <int numChannels>
    void processBlock (float* const* channels, int offset, int numSamples, const float* knob, const float* wet) noexcept
    {
        static_assert (numChannels >= 0 && numChannels <= 2);
        if constexpr (numChannels > 0)
        {
            using S = StereoSample;
            const S a1 = S::broadcast (coefficients.a1), a2 = S::broadcast (coefficients.a2);
            const S a3 = S::broadcast (coefficients.a3), k = S::broadcast (coefficients.k);
            const S two = S::broadcast (2.0f);

            // Section A in lanes 0, 1; sections Low and High in lanes 0, 1 and 2, 3.
            S a = S::of (state[0][0].s1, state[1][0].s1), aa = S::of (state[0][0].s2, state[1][0].s2);
            S b = S::join (S::of (state[0][1].s1, state[1][1].s1), S::of (state[0][2].s1, state[1][2].s1));
            S bb = S::join (S::of (state[0][1].s2, state[1][1].s2), S::of (state[0][2].s2, state[1][2].s2));

            const auto tick = [&] (S& s1, S& s2, S u, S& lp, S& hp)
            {
                const S d = u - s2;
                const S bp = a1 * s1 + a2 * d;
                lp = s2 + a2 * s1 + a3 * d;
                s1 = two * bp - s1;
                s2 = two * lp - s2;
                hp = u - k * bp - lp;
            };

            float* io[2] = { channels[0] + offset, channels[numChannels - 1] + offset };
            for (int n = 0; n < numSamples; ++n)
            {
                const S x = loadStereo<numChannels> (io, n);
                S lpA, hpA, lp, hp;
                tick (a, aa, x, lpA, hpA);
                tick (b, bb, S::join (lpA, hpA), lp, hp);
                const S out = knob[n] < 0.0f ? lp : hp.upperPair();
                storeStereo<numChannels> (io, n, x + (out - x) * S::broadcast (wet[n]));
            }

            for (int ch = 0; ch < numChannels; ++ch)
            {
                state[(std::size_t)ch][0] = { a.lane (ch), aa.lane (ch) };
                state[(std::size_t)ch][1] = { b.lane (ch), bb.lane (ch) };
                state[(std::size_t)ch][2] = { b.lane (ch + 2), bb.lane (ch + 2) };
            }
        }
    }

    /** Zeroes a channel's state when any of it is not finite; true if it did. */
    bool resetChannelIfNotFinite (int channel) noexcept;

    const Coefficients& getCoefficients() const noexcept
    {
        return coefficients;
    }
    float getCutoff() const noexcept
    {
        return cutoff;
    }
    bool isStateZero() const noexcept;

private:
    struct Section
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    struct Outputs
    {
        float low, high;
    };

    static Outputs tick (Section& s, float u, const Coefficients& c) noexcept
    {
        const float d = u - s.s2;
        const float bp = c.a1 * s.s1 + c.a2 * d;
        const float lp = s.s2 + c.a2 * s.s1 + c.a3 * d;
        s.s1 = 2.0f * bp - s.s1;
        s.s2 = 2.0f * lp - s.s2;
        return { lp, u - c.k * bp - lp };
    }

    /** All three sections run every sample, whichever half is heard. */
    static float filterSample (std::array<Section, 3>& s, float x, float knob, float wet,
                               const Coefficients& c) noexcept
    {
        const auto a = tick (s[0], x, c);
        const float lowOut = tick (s[1], a.low, c).low;
        const float highOut = tick (s[2], a.high, c).high;
        const float out = knob < 0.0f ? lowOut : highOut;
        return x + (out - x) * wet;
    }

    std::array<std::array<Section, 3>, maxChannels> state {};
    Coefficients coefficients;
    double sampleRate = 44100.0;
    float cutoff = 0.0f;

    // The inputs of the last update, so that unchanged controls cost nothing.
    Controls lastControls;
    float lastG = 0.0f;
    bool haveCoefficients = false;
};
