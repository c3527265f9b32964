#pragma once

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

    /** Zeroes a channel's state when any of it is not finite; true if it did. */
    bool resetChannelIfNotFinite (int channel) noexcept;

    const Coefficients& getCoefficients() const noexcept { return coefficients; }
    float getCutoff() const noexcept { return cutoff; }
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
