#pragma once

#include "engine/TarnwellAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <memory>

namespace testing_support
{
/** A prepared engine with a stereo buffer ready for blocks. */
struct EngineFixture
{
    explicit EngineFixture (double sampleRate = 48000.0, int blockSize = 512, int numInputChannels = 2);

    /** Fill the buffer with a sine on every input channel, starting at sample index `phaseStart`. */
    void fillSine (float frequency, float amplitude, long long phaseStart = 0);
    void process();

    void setParameter (const char* id, float plainValue);

    std::unique_ptr<TarnwellAudioProcessor> engine;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double sampleRate;
    int blockSize;
};

/** Feeds a sine of `frequency` through the engine for `settleSeconds`, then measures over
    `measureSeconds` and returns output amplitude / input amplitude on channel 0 (from RMS). */
float measureSineGain (EngineFixture& f, float frequency, float amplitude = 0.25f, double settleSeconds = 0.3,
                       double measureSeconds = 0.2);

/** Fills every input channel of the fixture's buffer with a constant. */
void fillConstant (EngineFixture& f, float value);

/** Runs blocks of a constant until `seconds` have passed. */
void runConstant (EngineFixture& f, float value, double seconds);

inline float toDb (float gain) { return 20.0f * std::log10 (gain); }

/** Makes the engines constructed while it lives believe they run in the given wrapper
    (for example VST3, to exercise plug-in mode). */
struct ScopedWrapperType
{
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    }
    ~ScopedWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
};

/** The crossover's band paths built from juce::dsp::IIR::Filter objects, the reference the
    engine's own sections are compared with. Per channel the low-edge low-pass, low-edge
    high-pass, high-edge low-pass and high-edge high-pass banks of two sections each; until
    the first design every section passes its input unchanged. */
struct JuceCrossover
{
    JuceCrossover();

    /** Both channels' coefficients for a design, from JUCE's ArrayCoefficients. */
    void setDesign (const CrossoverDesign& design, double rate);

    /** One sample of one channel through the three band paths, mixed as the engine mixes:
        x + ((1 - flat) * sum + flat * x - x) * eqPower with the kill- and gain-weighted sum. */
    float process (int channel, float x, float killLow, float killMid, float killHigh, float lowGain, float midGain,
                   float highGain, float flat, float eqPower);

    std::array<std::array<std::array<juce::dsp::IIR::Filter<float>, 2>, 4>, 2> banks;
};

/** The JUCE message manager that parameter notifications need, alive for a test binary. */
void ensureJuceInitialised();
} // namespace testing_support
