#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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
        and wet amount of each sample. */
    template <int numChannels>
    void processBlock (float* const* channels, int offset, int numSamples, const float* knob, const float* wet) noexcept
    {
#if defined(__SSE2__) || defined(_M_X64)
        if constexpr (numChannels == 2)
        {
            processStereoVector (channels, offset, numSamples, knob, wet);
            return;
        }
#endif
        std::array<std::array<Section, 3>, maxChannels> s = state;
        const Coefficients c = coefficients;
        for (int k = 0; k < numSamples; ++k)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float& x = channels[ch][offset + k];
                x = filterSample (s[(std::size_t)ch], x, knob[k], wet[k], c);
            }
        state = s;
    }

#if defined(__SSE2__) || defined(_M_X64)
    /** Both channels in the lanes of one vector: the same operations in the same order as
        the scalar path, so the same results, with half the instructions. */
    void processStereoVector (float* const* channels, int offset, int numSamples, const float* knob,
                              const float* wet) noexcept
    {
        const __m128 a1 = _mm_set1_ps (coefficients.a1), a2 = _mm_set1_ps (coefficients.a2);
        const __m128 a3 = _mm_set1_ps (coefficients.a3), k = _mm_set1_ps (coefficients.k);
        const __m128 two = _mm_set1_ps (2.0f);
        __m128 s1[3], s2[3];
        for (std::size_t i = 0; i < 3; ++i)
        {
            s1[i] = _mm_set_ps (0.0f, 0.0f, state[1][i].s1, state[0][i].s1);
            s2[i] = _mm_set_ps (0.0f, 0.0f, state[1][i].s2, state[0][i].s2);
        }

        const auto tick = [&] (std::size_t i, __m128 u, __m128& lp, __m128& hp)
        {
            const __m128 d = _mm_sub_ps (u, s2[i]);
            const __m128 bp = _mm_add_ps (_mm_mul_ps (a1, s1[i]), _mm_mul_ps (a2, d));
            lp = _mm_add_ps (_mm_add_ps (s2[i], _mm_mul_ps (a2, s1[i])), _mm_mul_ps (a3, d));
            s1[i] = _mm_sub_ps (_mm_mul_ps (two, bp), s1[i]);
            s2[i] = _mm_sub_ps (_mm_mul_ps (two, lp), s2[i]);
            hp = _mm_sub_ps (_mm_sub_ps (u, _mm_mul_ps (k, bp)), lp);
        };

        float* left = channels[0] + offset;
        float* right = channels[1] + offset;
        for (int n = 0; n < numSamples; ++n)
        {
            const __m128 x = _mm_set_ps (0.0f, 0.0f, right[n], left[n]);
            __m128 lpA, hpA, lowOut, highOut, unused;
            tick (0, x, lpA, hpA);
            tick (1, lpA, lowOut, unused);
            tick (2, hpA, unused, highOut);
            const __m128 out = knob[n] < 0.0f ? lowOut : highOut;
            const __m128 y = _mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (out, x), _mm_set1_ps (wet[n])));
            left[n] = _mm_cvtss_f32 (y);
            right[n] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        for (std::size_t i = 0; i < 3; ++i)
        {
            alignas (16) float v1[4], v2[4];
            _mm_store_ps (v1, s1[i]);
            _mm_store_ps (v2, s2[i]);
            state[0][i] = { v1[0], v2[0] };
            state[1][i] = { v1[1], v2[1] };
        }
    }
#endif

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
