#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// Asks the compiler to inline every call inside a function (the filter sections of the
// per-sample loop); other compilers simply decide for themselves.
#if defined(__GNUC__)
#define TARNWELL_FLATTEN __attribute__ ((flatten))
#else
#define TARNWELL_FLATTEN
#endif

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

/** Splits a channel into low, mid and high bands with two crossover edges, each band path
    two second-order sections per edge, and sums the weighted bands.

    Both channels share one coefficient object per bank and section, so an update rewrites
    each set once, in place, without allocating. */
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

    /** The three band outputs of one sample of one channel. */
    struct Bands
    {
        float low, mid, high;
    };

    Bands splitSample (int channel, float x) noexcept
    {
        auto& f = filters[(size_t)channel];
        float low = f.lowEdgeLowPass[0].processSample (x);
        low = f.lowEdgeLowPass[1].processSample (low);

        float mid = f.lowEdgeHighPass[0].processSample (x);
        mid = f.highEdgeLowPass[0].processSample (mid);
        mid = f.lowEdgeHighPass[1].processSample (mid);
        mid = f.highEdgeLowPass[1].processSample (mid);

        float high = f.highEdgeHighPass[0].processSample (x);
        high = f.highEdgeHighPass[1].processSample (high);
        return { low, mid, high };
    }

    /** Splits a stretch of each channel into its three bands, sample by sample with the
        channels side by side. Everything is inlined into this one loop so that the sixteen
        sections' work can overlap. */
    template <int numChannels>
    TARNWELL_FLATTEN void splitBlock (const float* const* x, float* const* low, float* const* mid, float* const* high,
                                      int numSamples) noexcept
    {
        for (int k = 0; k < numSamples; ++k)
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto bands = splitSample (ch, x[ch][k]);
                low[ch][k] = bands.low;
                mid[ch][k] = bands.mid;
                high[ch][k] = bands.high;
            }
    }

    const CrossoverDesign& getDesign() const noexcept { return design; }
    /** How many times a coefficient set was actually rewritten (for tests and diagnostics). */
    int getCoefficientUpdateCount() const noexcept { return coefficientUpdates; }

private:
    using Filter = juce::dsp::IIR::Filter<float>;
    using CoefficientsPtr = Filter::CoefficientsPtr;

    struct ChannelFilters
    {
        std::array<Filter, 2> lowEdgeLowPass, lowEdgeHighPass, highEdgeLowPass, highEdgeHighPass;
    };

    struct SharedCoefficients
    {
        std::array<CoefficientsPtr, 2> lowEdgeLowPass, lowEdgeHighPass, highEdgeLowPass, highEdgeHighPass;
    };

    void writeEdge (std::array<CoefficientsPtr, 2>& lowPass, std::array<CoefficientsPtr, 2>& highPass, float frequency,
                    float q1, float q2) noexcept;

    std::array<ChannelFilters, maxChannels> filters;
    SharedCoefficients coefficients;

    double sampleRate = 44100.0;
    CrossoverSettings lastSettings;
    CrossoverDesign design;
    bool haveCoefficients = false;
    int coefficientUpdates = 0;
};
