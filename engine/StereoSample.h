#pragma once

// SSE2 is the x86-64 baseline. Defining TARNWELL_STEREO_SSE2 as 0 selects the plain path
// (the one other targets take), so that it can be tested on x86-64 too.
#ifndef TARNWELL_STEREO_SSE2
#if defined(__SSE2__) || defined(_M_X64)
#define TARNWELL_STEREO_SSE2 1
#else
#define TARNWELL_STEREO_SSE2 0
#endif
#endif

#if TARNWELL_STEREO_SSE2
#include <emmintrin.h>
#endif

/** The two channels of one sample side by side: lane 0 left, lane 1 right. Lanes 2 and 3
    can carry a second pair, so that two independent sections run side by side (for
    example the low and the high band path).

    On x86-64 the four lanes are one SSE register, so one instruction does the work of both
    channels. Every operator is one single-precision operation per lane, applied in the order
    the expression spells out (the compiler cannot regroup intrinsics), so each lane gets
    exactly the float result the same formula gives on plain floats. Elsewhere four plain
    floats compute the same. */
struct StereoSample
{
#if TARNWELL_STEREO_SSE2
    __m128 v;

    static StereoSample broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
    static StereoSample of (float left, float right) noexcept
    {
        return { _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)) };
    }
    /** Lanes 0 and 1 hold `a`, lanes 2 and 3 `b`. */
    static StereoSample pairs (float a, float b) noexcept
    {
        return { _mm_movelh_ps (_mm_set1_ps (a), _mm_set1_ps (b)) };
    }
    /** Lanes 0 and 1 of `a` followed by lanes 0 and 1 of `b`. */
    static StereoSample join (StereoSample a, StereoSample b) noexcept { return { _mm_movelh_ps (a.v, b.v) }; }
    /** Lanes 2 and 3 moved down to lanes 0 and 1. */
    StereoSample upperPair() const noexcept { return { _mm_movehl_ps (v, v) }; }
    /** Lanes 0 and 1 of `low` with lanes 2 and 3 of `high`. */
    static StereoSample halves (StereoSample low, StereoSample high) noexcept
    {
        return { _mm_shuffle_ps (low.v, high.v, _MM_SHUFFLE (3, 2, 1, 0)) };
    }
    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

    friend StereoSample operator+ (StereoSample a, StereoSample b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend StereoSample operator- (StereoSample a, StereoSample b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend StereoSample operator* (StereoSample a, StereoSample b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
#else
    float l, r, l2, r2;

    static StereoSample broadcast (float x) noexcept { return { x, x, x, x }; }
    static StereoSample of (float left, float right) noexcept { return { left, right, 0.0f, 0.0f }; }
    static StereoSample pairs (float a, float b) noexcept { return { a, a, b, b }; }
    static StereoSample join (StereoSample a, StereoSample b) noexcept { return { a.l, a.r, b.l, b.r }; }
    StereoSample upperPair() const noexcept { return { l2, r2, l2, r2 }; }
    static StereoSample halves (StereoSample low, StereoSample high) noexcept { return { low.l, low.r, high.l2, high.r2 }; }
    float left() const noexcept { return l; }
    float right() const noexcept { return r; }

    friend StereoSample operator+ (StereoSample a, StereoSample b) noexcept
    {
        return { a.l + b.l, a.r + b.r, a.l2 + b.l2, a.r2 + b.r2 };
    }
    friend StereoSample operator- (StereoSample a, StereoSample b) noexcept
    {
        return { a.l - b.l, a.r - b.r, a.l2 - b.l2, a.r2 - b.r2 };
    }
    friend StereoSample operator* (StereoSample a, StereoSample b) noexcept
    {
        return { a.l * b.l, a.r * b.r, a.l2 * b.l2, a.r2 * b.r2 };
    }
#endif

    static StereoSample zero() noexcept { return broadcast (0.0f); }

    /** The same value with lane `index` (0 .. 3) set to `value`. */
    StereoSample withLane (int index, float value) const noexcept
    {
        float lanes[4];
        store (lanes);
        lanes[index & 3] = value;
        return load (lanes);
    }
    float lane (int index) const noexcept
    {
        float lanes[4];
        store (lanes);
        return lanes[index & 3];
    }
    void store (float* four) const noexcept
    {
#if TARNWELL_STEREO_SSE2
        _mm_storeu_ps (four, v);
#else
        four[0] = l, four[1] = r, four[2] = l2, four[3] = r2;
#endif
    }
    static StereoSample load (const float* four) noexcept
    {
#if TARNWELL_STEREO_SSE2
        return { _mm_loadu_ps (four) };
#else
        return { four[0], four[1], four[2], four[3] };
#endif
    }
};

/** Reads sample k of one or two channels; a single channel leaves the right lane at zero. */
template <int numChannels>
inline StereoSample loadStereo (const float* const* channels, int k) noexcept
{
    static_assert (numChannels == 1 || numChannels == 2);
    if constexpr (numChannels == 2)
        return StereoSample::of (channels[0][k], channels[1][k]);
    else
        return StereoSample::of (channels[0][k], 0.0f);
}

template <int numChannels>
inline void storeStereo (float* const* channels, int k, StereoSample x) noexcept
{
    static_assert (numChannels == 1 || numChannels == 2);
    channels[0][k] = x.left();
    if constexpr (numChannels == 2)
        channels[1][k] = x.right();
}
