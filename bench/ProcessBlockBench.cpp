// processBlock throughput at 48 kHz, stereo, 512-sample blocks.

#include "engine/TarnwellAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
}

void reportRate (benchmark::State& state)
{
    const double samples = (double) state.iterations() * blockSize;
    state.counters["ns_per_stereo_sample"] =
        benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] =
        benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}

void BM_EngineDefaults (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TarnwellAudioProcessor engine;
    engine.setRateAndBufferSizeDetails (sampleRate, blockSize);
    engine.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    fillNoise (buffer, random);
    for (auto _ : state)
    {
        engine.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportRate (state);
}
BENCHMARK (BM_EngineDefaults)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
