#pragma once

#if defined(__SSE2__) || defined(_M_X64)
#define TARNWELL_STEREO_SSE2 1
#include <emmintrin.h>
#else
#define TARNWELL_STEREO_SSE2 0
#endif

/** The two channels of one sample side by side: lane 0 left, lane 1 right.

    On x86-64 both lanes sit in one SSE register, so one instruction does the work of both
    channels. Every operator is one single-precision operation per lane, applied in the order
    the expression spells out (the compiler cannot regroup intrinsics), so each lane gets
    exactly the float result the same formula gives on plain floats. Elsewhere the plain
    pair of floats computes the same. */
struct StereoSample
{
#if TARNWELL_STEREO_SSE2
    __m128 v;

    static StereoSample broadcast (float x) noexcept { return { _mm_set1_ps (x) }; }
    static StereoSample of (float left, float right) noexcept
    {
        return { _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right)) };
    }
    float left() const noexcept { return _mm_cvtss_f32 (v); }
    float right() const noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))); }

    friend StereoSample operator+ (StereoSample a, StereoSample b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend StereoSample operator- (StereoSample a, StereoSample b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend StereoSample operator* (StereoSample a, StereoSample b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
#else
    float l, r;

    static StereoSample broadcast (float x) noexcept { return { x, x }; }
    static StereoSample of (float left, float right) noexcept { return { left, right }; }
    float left() const noexcept { return l; }
    float right() const noexcept { return r; }

    friend StereoSample operator+ (StereoSample a, StereoSample b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend StereoSample operator- (StereoSample a, StereoSample b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend StereoSample operator* (StereoSample a, StereoSample b) noexcept { return { a.l * b.l, a.r * b.r }; }
#endif

    static StereoSample zero() noexcept { return broadcast (0.0f); }

    /** The same value with one channel's lane set to `value`. */
    StereoSample withLane (int channel, float value) const noexcept
    {
        return channel == 0 ? of (value, right()) : of (left(), value);
    }
    float lane (int channel) const noexcept { return channel == 0 ? left() : right(); }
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
