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

#if TARNWELL_STEREO_SSE2
/** Linear interpolation in a table, four positions at a time: for each lane what
    `i = max (0, (int) p); i >= last ? table[last] : table[i] + (table[i + 1] - table[i]) * (p - (float) i)`
    gives, operation for operation (the truncation, the conversion back and the arithmetic are
    the same instructions four lanes wide; each lane reads its two neighbouring table values
    with one 8-byte load). `p` and `out` hold `count` values, a multiple of 4. */
inline void interpolateTable (const float* table, int last, const float* p, float* out, int count) noexcept
{
    const __m128i zero = _mm_setzero_si128(), lastButOne = _mm_set1_epi32 (last - 1);
    const __m128 end = _mm_set1_ps (table[last]);
    for (int j = 0; j < count; j += 4)
    {
        const __m128 position = _mm_loadu_ps (p + j);
        __m128i i = _mm_cvttps_epi32 (position); // (int) p; NaN gives INT_MIN
        i = _mm_and_si128 (i, _mm_cmpgt_epi32 (i, zero));
        const __m128i atEnd = _mm_cmpgt_epi32 (i, lastButOne);
        // An index at or past the end reads a valid pair; the selection below replaces it.
        alignas (16) int index[4];
        _mm_store_si128 ((__m128i*) index,
                         _mm_or_si128 (_mm_and_si128 (atEnd, lastButOne), _mm_andnot_si128 (atEnd, i)));
        // _mm_loadl_epi64 reads 8 bytes at any alignment; going through void* tells the
        // compiler so (a direct cast warns that the vector type wants 16-byte alignment).
        const auto pair = [table] (int at)
        {
            const void* at8Bytes = table + at;
            return _mm_castsi128_ps (_mm_loadl_epi64 (static_cast<const __m128i*> (at8Bytes)));
        };
        const __m128 pairs01 = _mm_unpacklo_ps (pair (index[0]), pair (index[1])); // below0 below1 above0 above1
        const __m128 pairs23 = _mm_unpacklo_ps (pair (index[2]), pair (index[3]));
        const __m128 below = _mm_movelh_ps (pairs01, pairs23);
        const __m128 above = _mm_movehl_ps (pairs23, pairs01);
        const __m128 value = _mm_add_ps (below, _mm_mul_ps (_mm_sub_ps (above, below),
                                                            _mm_sub_ps (position, _mm_cvtepi32_ps (i))));
        const __m128 useEnd = _mm_castsi128_ps (atEnd);
        _mm_storeu_ps (out + j, _mm_or_ps (_mm_and_ps (useEnd, end), _mm_andnot_ps (useEnd, value)));
    }
}
#endif

/** bandGainFromKnob for a stretch of up to 64 samples: gain[k] for knob[k] and floorDb[k].
    Four samples at a time in SSE lanes (one division instruction for four samples), the
    table reads scalar. Every lane does the scalar function's operations in its order,
    branches becoming selections, so every gain is the one bandGainFromKnob gives. */
inline void bandGainsFromKnobs (const float* knob, const float* floorDb, float* gain, int numSamples,
                                const float* cutCurveTable, const float* gainTable) noexcept
{
    constexpr int cutLast = 2048, gainLast = 4095;
    int k = 0;
#if TARNWELL_STEREO_SSE2
    alignas (16) float position[64], curve[64];
    const int vectorSamples = juce::jmin (numSamples, 64) & ~3;
    const int tail = numSamples - vectorSamples;
    if (tail > 0 && tail < 4 && vectorSamples > 0)
    {
        // The last few samples as one more group of four, ending at the stretch's end (the
        // overlapping samples are computed twice, to the same values).
        bandGainsFromKnobs (knob + numSamples - 4, floorDb + numSamples - 4, gain + numSamples - 4, 4,
                            cutCurveTable, gainTable);
        numSamples = vectorSamples;
    }
    const __m128 signBit = _mm_set1_ps (-0.0f), zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    const auto select = [] (__m128 mask, __m128 a, __m128 b)
    { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };

    // Cut-curve positions: p := u * 2048 with u := -knob limited to 0 .. 1 (boost-side lanes
    // get a valid position too; their result is not used).
    __m128 anyCut = zero;
    for (int j = 0; j < vectorSamples; j += 4)
    {
        const __m128 kn = _mm_loadu_ps (knob + j);
        anyCut = _mm_or_ps (anyCut, _mm_cmplt_ps (kn, zero));
        const __m128 u = _mm_max_ps (zero, _mm_min_ps (one, _mm_xor_ps (kn, signBit)));
        _mm_store_ps (position + j, _mm_mul_ps (u, _mm_set1_ps ((float) cutLast)));
    }
    // The cut curve, read only when some knob is on the cut side (no other lane uses it).
    if (_mm_movemask_ps (anyCut) != 0)
        interpolateTable (cutCurveTable, cutLast, position, curve, vectorSamples);
    // Decibels and the gain-table position q := (db + 60) / 66 * 4095.
    const __m128 six = _mm_set1_ps (6.0f), sixty = _mm_set1_ps (60.0f), minusSixty = _mm_set1_ps (-60.0f);
    for (int j = 0; j < vectorSamples; j += 4)
    {
        const __m128 kn = _mm_loadu_ps (knob + j);
        const __m128 cut = _mm_cmplt_ps (kn, zero);
        // Where no lane cuts, `curve` was not written and is not read.
        const __m128 v = _mm_movemask_ps (cut) != 0 ? select (cut, _mm_xor_ps (_mm_load_ps (curve + j), signBit), kn)
                                                    : kn;
        const __m128 fl = _mm_max_ps (six, _mm_min_ps (sixty, _mm_loadu_ps (floorDb + j)));
        const __m128 boost = _mm_mul_ps (six, v);
        const __m128 attenuation = _mm_sub_ps (_mm_mul_ps (_mm_add_ps (v, one), fl), fl);
        __m128 db = select (_mm_cmpgt_ps (v, zero), boost, attenuation);
        db = _mm_max_ps (minusSixty, _mm_min_ps (six, db));
        const __m128 q = _mm_mul_ps (_mm_div_ps (_mm_sub_ps (db, minusSixty), _mm_set1_ps (66.0f)),
                                     _mm_set1_ps ((float) gainLast));
        _mm_store_ps (position + j, q);
    }
    // The gain table.
    interpolateTable (gainTable, gainLast, position, gain, vectorSamples);
    k = vectorSamples;
#endif
    for (; k < numSamples; ++k)
        gain[k] = bandGainFromKnob (knob[k], floorDb[k], cutCurveTable, gainTable);
}

/** One second-order section in transposed direct form II for both channels at once (and,
    in lanes 2 and 3, optionally a second section with coefficients of its own). It performs
    the arithmetic of juce::dsp::IIR::Filter<float>::processSample for a second-order set,
    operation for operation, so each lane's output is bit for bit what that filter gives; it
    only drops the per-call overhead (reference-counted coefficients, the generic order loop,
    one object per channel). */
struct StereoBiquad
{
    // b0, b1, b2, a1, a2 divided by a0, as JUCE's coefficient object stores them.
    StereoSample c0 = StereoSample::broadcast (1.0f), c1 = StereoSample::zero(), c2 = StereoSample::zero();
    StereoSample c3 = StereoSample::zero(), c4 = StereoSample::zero();
    // The two states of each lane.
    StereoSample s1 = StereoSample::zero(), s2 = StereoSample::zero();

    /** Takes {b0, b1, b2, a0, a1, a2} the way juce::dsp::IIR::Coefficients does: each value
        times 1 / a0 (0 for a zero a0); `lanes01` for lanes 0 and 1, `lanes23` for 2 and 3. */
    void setCoefficients (const std::array<float, 6>& lanes01, const std::array<float, 6>& lanes23) noexcept
    {
        const auto normalised = [] (const std::array<float, 6>& v, size_t i)
        {
            const float a0 = v[3];
            const float a0Inv = a0 != 0.0f ? 1.0f / a0 : 0.0f;
            return v[i] * a0Inv;
        };
        const auto pair = [&] (size_t i)
        { return StereoSample::pairs (normalised (lanes01, i), normalised (lanes23, i)); };
        c0 = pair (0);
        c1 = pair (1);
        c2 = pair (2);
        c3 = pair (4);
        c4 = pair (5);
    }

    StereoSample process (StereoSample x) noexcept
    {
        const StereoSample out = c0 * x + s1;
        s1 = c1 * x - c3 * out + s2;
        s2 = c2 * x - c4 * out;
        return out;
    }

    /** process() for one pair of lanes only, 0 and 1 (`lowerPair`) or 2 and 3: the other
        pair keeps its state (and its output is meaningless). */
    template <bool lowerPair>
    StereoSample processPair (StereoSample x) noexcept
    {
        const StereoSample old1 = s1, old2 = s2;
        const StereoSample out = process (x);
        s1 = lowerPair ? StereoSample::halves (s1, old1) : StereoSample::halves (old1, s1);
        s2 = lowerPair ? StereoSample::halves (s2, old2) : StereoSample::halves (old2, s2);
        return out;
    }

    void reset() noexcept { s1 = s2 = StereoSample::zero(); }
    void resetLane (int lane) noexcept
    {
        s1 = s1.withLane (lane, 0.0f);
        s2 = s2.withLane (lane, 0.0f);
    }
};

/** Splits a channel into low, mid and high bands with two crossover edges, each band path
    two second-order sections per edge, and mixes the weighted bands back with the input.

    Both channels run side by side through the same sections; they always share their
    coefficients, so an update computes each set once. The low and the high band paths are
    independent and equally long, so they run side by side too: lanes 0 and 1 carry the low
    band, lanes 2 and 3 the high band. */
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
        the bands weighted by their kill and gain:
        low * killLow * lowGain + mid * killMid * midGain + high * killHigh * highGain. */
    template <int numChannels>
    void process (float* const* channels, int numSamples, const BandMix& m) noexcept
    {
        for (int start = 0; start < numSamples; start += maxChunk)
        {
            float* const chunk[2] { channels[0] + start, channels[numChannels > 1 ? 1 : 0] + start };
            const BandMix mix { m.killLow + start, m.killMid + start, m.killHigh + start, m.lowGain + start,
                                m.midGain + start, m.highGain + start, m.flat + start,    m.eqPower + start };
            processChunk<numChannels> (chunk, juce::jmin (maxChunk, numSamples - start), mix);
        }
    }

    const CrossoverDesign& getDesign() const noexcept { return design; }
    /** How many times a coefficient set was actually rewritten (for tests and diagnostics). */
    int getCoefficientUpdateCount() const noexcept { return coefficientUpdates; }

private:
    static constexpr int maxChunk = 64;

    template <int numChannels>
    void processChunk (float* const* channels, int numSamples, const BandMix& m) noexcept
    {
        using S = StereoSample;
        if (numSamples <= 0)
            return;

        // The mid path, four sections in series, runs in two registers skewed by one sample:
        // at step k the first register takes sample k through low-edge high-pass section 0
        // (lanes 0, 1) and the previous sample's output of high-edge low-pass section 0 through
        // low-edge high-pass section 1 (lanes 2, 3); the second register takes that output on
        // through the two high-edge low-pass sections. Each lane does what one section does for
        // its sample, so the values are those of the four sections run one after the other.
        // The first step has nothing yet for lanes 2 and 3, the last nothing new for 0 and 1.
        //
        // The recursive loop only keeps the band outputs: per sample the low and high bands
        // (lanes 0, 1 and 2, 3 of `bandsOut`) and the mid band (lanes 2, 3 of `midOut`). The
        // mix runs afterwards, four samples of a channel per instruction.
        alignas (16) float bandsOut[maxChunk * 4];
        alignas (16) float midOut[maxChunk * 4];
        auto lh = lowAndHigh;
        auto mids = mid; // local copies: the samples are floats, which could alias the members

        S x = loadStereo<numChannels> (channels, 0);
        // Lanes 0, 1: low band; lanes 2, 3: high band.
        lh[1].process (lh[0].process (S::join (x, x))).store (bandsOut);
        S b = mids[1].processPair<true> (mids[0].processPair<true> (x));
        for (int k = 1; k < numSamples; ++k)
        {
            x = loadStereo<numChannels> (channels, k);
            lh[1].process (lh[0].process (S::join (x, x))).store (bandsOut + 4 * k);
            b = mids[1].process (mids[0].process (S::join (x, b)));
            b.store (midOut + 4 * (k - 1));
        }
        b = mids[1].processPair<false> (mids[0].processPair<false> (S::join (S::zero(), b)));
        b.store (midOut + 4 * (numSamples - 1));

        mixBands<numChannels> (channels, numSamples, m, bandsOut, midOut);

        for (size_t i = 0; i < mids.size(); ++i)
        {
            mid[i].s1 = mids[i].s1;
            mid[i].s2 = mids[i].s2;
        }
        for (size_t i = 0; i < lh.size(); ++i)
        {
            lowAndHigh[i].s1 = lh[i].s1;
            lowAndHigh[i].s2 = lh[i].s2;
        }
    }

    /** Replaces each sample x by x + ((1 - flat) * sum + flat * x - x) * eqPower with the band
        outputs the recursive loop stored. */
    template <int numChannels>
    static void mixBands (float* const* channels, int numSamples, const BandMix& m, const float* bandsOut,
                          const float* midOut) noexcept
    {
        int k = 0;
#if TARNWELL_STEREO_SSE2
        const __m128 one = _mm_set1_ps (1.0f);
        for (; k + 4 <= numSamples; k += 4)
        {
            // Four samples' rows {low L, low R, high L, high R} turned into one row per band
            // and channel; the mid band from lanes 2 and 3 of its rows.
            __m128 r0 = _mm_load_ps (bandsOut + 4 * k), r1 = _mm_load_ps (bandsOut + 4 * k + 4);
            __m128 r2 = _mm_load_ps (bandsOut + 4 * k + 8), r3 = _mm_load_ps (bandsOut + 4 * k + 12);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            const __m128 lows[2] { r0, r1 }, highs[2] { r2, r3 };
            const __m128 t0 = _mm_unpackhi_ps (_mm_load_ps (midOut + 4 * k), _mm_load_ps (midOut + 4 * k + 4));
            const __m128 t1 = _mm_unpackhi_ps (_mm_load_ps (midOut + 4 * k + 8), _mm_load_ps (midOut + 4 * k + 12));
            const __m128 mids[2] { _mm_movelh_ps (t0, t1), _mm_movehl_ps (t1, t0) };

            const __m128 killLow = _mm_loadu_ps (m.killLow + k), killMid = _mm_loadu_ps (m.killMid + k);
            const __m128 killHigh = _mm_loadu_ps (m.killHigh + k), lowGain = _mm_loadu_ps (m.lowGain + k);
            const __m128 midGain = _mm_loadu_ps (m.midGain + k), highGain = _mm_loadu_ps (m.highGain + k);
            const __m128 flat = _mm_loadu_ps (m.flat + k), eqPower = _mm_loadu_ps (m.eqPower + k);
            const __m128 dry = _mm_sub_ps (one, flat);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const __m128 x = _mm_loadu_ps (channels[ch] + k);
                const __m128 sum =
                    _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (lows[ch], killLow), lowGain),
                                            _mm_mul_ps (_mm_mul_ps (mids[ch], killMid), midGain)),
                                _mm_mul_ps (_mm_mul_ps (highs[ch], killHigh), highGain));
                const __m128 change =
                    _mm_sub_ps (_mm_add_ps (_mm_mul_ps (dry, sum), _mm_mul_ps (flat, x)), x);
                _mm_storeu_ps (channels[ch] + k, _mm_add_ps (x, _mm_mul_ps (change, eqPower)));
            }
        }
#endif
        for (; k < numSamples; ++k)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float low = bandsOut[4 * k + ch], high = bandsOut[4 * k + 2 + ch];
                const float midBand = midOut[4 * k + 2 + ch];
                const float sum = low * m.killLow[k] * m.lowGain[k] + midBand * m.killMid[k] * m.midGain[k]
                                  + high * m.killHigh[k] * m.highGain[k];
                const float x = channels[ch][k];
                channels[ch][k] = x + ((1.0f - m.flat[k]) * sum + m.flat[k] * x - x) * m.eqPower[k];
            }
    }

    using CoefficientArray = std::array<float, 6>;
    /** The two sections of one bank, as JUCE's functions deliver them. */
    using Bank = std::array<CoefficientArray, 2>;

    void writeEdge (Bank& lowPass, Bank& highPass, float frequency, float q1, float q2) noexcept;
    void loadSections() noexcept;

    // Section s of the low-edge low-pass (lanes 0, 1) beside section s of the high-edge
    // high-pass (lanes 2, 3).
    std::array<StereoBiquad, 2> lowAndHigh;
    // The mid path (low-edge high-pass 0, high-edge low-pass 0, low-edge high-pass 1,
    // high-edge low-pass 1): the low-edge high-pass sections 0 and 1 in lanes 0, 1 and 2, 3
    // of the first, the high-edge low-pass sections so in the second.
    std::array<StereoBiquad, 2> mid;

    Bank lowEdgeLowPass {}, lowEdgeHighPass {}, highEdgeLowPass {}, highEdgeHighPass {};

    double sampleRate = 44100.0;
    CrossoverSettings lastSettings;
    CrossoverDesign design;
    bool haveCoefficients = false;
    int coefficientUpdates = 0;
};
