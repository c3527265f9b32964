#pragma once

/** The arithmetic the signal chain needs at fixed settings, written out by hand: per channel
    two low-band, four mid-band and two high-band second-order sections (transposed direct
    form II), the weighted band sum and the EQ crossfade, then three trapezoidal
    state-variable sections with the wet mix of the sweep filter. Coefficients are plain
    floats, state plain arrays, both channels in one loop; no JUCE object in the inner loop.
    It is compiled at -O2 in a file of its own (see CMakeLists.txt), as a yardstick. */
struct BareKernel
{
    struct Biquad
    {
        float b0, b1, b2, a1, a2;
    };

    /** Crossover edges at 300 Hz and 3 kHz (12 dB/oct Q pair), band gains 1.4 / 0.7 / 0.5, the
        sweep filter a resonant low-pass at 800 Hz (Q 2), fully wet. */
    explicit BareKernel (double sampleRate);

    void process (float* left, float* right, int numSamples) noexcept;

    // Sections 0 and 1 of the four banks: low-edge low-pass and high-pass, high-edge low-pass
    // and high-pass.
    Biquad lowEdgeLowPass[2], lowEdgeHighPass[2], highEdgeLowPass[2], highEdgeHighPass[2];
    // Per channel, per section (low 0-1, mid 2-5, high 6-7), the two TDF-II states.
    float biquadState[2][8][2] {};

    float svfA1 = 0.0f, svfA2 = 0.0f, svfA3 = 0.0f, svfK = 1.0f;
    float svfState[2][3][2] {};

    float lowGain = 1.4f, midGain = 0.7f, highGain = 0.5f;
    float killLow = 1.0f, killMid = 1.0f, killHigh = 1.0f;
    float flatBlend = 0.0f, eqPower = 1.0f;
    float knob = -0.5f, wet = 1.0f;
};
