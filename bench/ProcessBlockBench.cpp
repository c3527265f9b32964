// processBlock throughput at 48 kHz, stereo, 512-sample blocks, against a bare reference
// kernel: the same 8 biquad sections and 3 state-variable sections per channel with fixed
// coefficients, written plainly with juce::dsp.
//
// Each case reports ns per stereo sample and the real-time factor; the summary printed at
// the end gives the ratio engine / reference for each case.

#include "engine/TarnwellAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

std::map<std::string, double>& nsPerSample()
{
    static std::map<std::string, double> results;
    return results;
}

/** CPU time of this thread, in seconds: on a shared machine it counts only the time the
    benchmark actually ran, not time spent descheduled. */
double threadSeconds()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + 1e-9 * (double)ts.tv_nsec;
}

void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() - 0.5f));
}

void report (benchmark::State& state, const std::string& name, double seconds)
{
    const double samples = (double)state.iterations() * blockSize;
    const double ns = seconds * 1e9 / samples;
    state.counters["ns_per_stereo_sample"] = ns;
    state.counters["realtime_factor"] = (samples / sampleRate) / seconds;
    auto& results = nsPerSample();
    if (results.count (name) == 0 || ns < results[name])
        results[name] = ns;
}

//==============================================================================
/** The bare kernel: per channel 2 low + 4 mid + 2 high biquads and 3 state-variable sections. */
struct ReferenceKernel
{
    using Filter = juce::dsp::IIR::Filter<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    ReferenceKernel()
    {
        juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32)blockSize, 2 };
        auto lowPass = Coefficients::makeLowPass (sampleRate, 300.0f, 0.7f);
        auto highPass = Coefficients::makeHighPass (sampleRate, 300.0f, 0.7f);
        auto highLowPass = Coefficients::makeLowPass (sampleRate, 3000.0f, 0.7f);
        auto highHighPass = Coefficients::makeHighPass (sampleRate, 3000.0f, 0.7f);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int s = 0; s < 2; ++s)
            {
                low[ch][s].coefficients = lowPass;
                midA[ch][s].coefficients = highPass;
                midB[ch][s].coefficients = highLowPass;
                high[ch][s].coefficients = highHighPass;
            }
            for (auto* bank : { &low[ch], &midA[ch], &midB[ch], &high[ch] })
                for (auto& f : *bank)
                    f.reset();
        }
        for (auto& svf : sweep)
        {
            svf.prepare (spec);
            svf.setCutoffFrequency (800.0f);
            svf.setResonance (2.0f);
        }
        sweep[0].setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        sweep[1].setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        sweep[2].setType (juce::dsp::StateVariableTPTFilterType::highpass);
    }

    __attribute__ ((noinline)) void process (juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* data = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float x = data[i];
                const float l = low[ch][1].processSample (low[ch][0].processSample (x));
                const float m = midB[ch][1].processSample (
                    midA[ch][1].processSample (midB[ch][0].processSample (midA[ch][0].processSample (x))));
                const float h = high[ch][1].processSample (high[ch][0].processSample (x));
                const float eq = 0.5f * l + m + 1.5f * h;
                const float a = sweep[0].processSample (ch, eq);
                data[i] = sweep[1].processSample (ch, a) + sweep[2].processSample (ch, eq);
            }
        }
    }

    Filter low[2][2], midA[2][2], midB[2][2], high[2][2];
    juce::dsp::StateVariableTPTFilter<float> sweep[3];
};

void BM_Reference (benchmark::State& state)
{
    ReferenceKernel kernel;
    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    juce::Random random (1);
    fillNoise (input, random);
    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.makeCopyOf (input, true);
        state.ResumeTiming();
        const double start = threadSeconds();
        kernel.process (buffer);
        seconds += threadSeconds() - start;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, "reference", seconds);
}

//==============================================================================
enum class Case
{
    defaults,
    eqActive,
    filterSweep,
    everythingMoving,
    everythingAndSplitsMoving
};

const char* caseName (Case c)
{
    switch (c)
    {
    case Case::defaults:
        return "defaults";
    case Case::eqActive:
        return "eq active";
    case Case::filterSweep:
        return "filter sweep";
    case Case::everythingMoving:
        return "everything on, moving";
    case Case::everythingAndSplitsMoving:
        return "... and splits moving";
    }
    return "";
}

void setParameter (TarnwellAudioProcessor& engine, const char* id, float plainValue)
{
    auto* parameter = engine.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Sets the controls of a case before block number `block`. */
void moveControls (TarnwellAudioProcessor& engine, Case c, long block)
{
    const float t = (float)block;
    switch (c)
    {
    case Case::defaults:
        break;
    case Case::eqActive:
        if (block == 0)
        {
            setParameter (engine, "lowGain", 0.4f);
            setParameter (engine, "midGain", -0.3f);
            setParameter (engine, "highGain", 0.2f);
        }
        // One kill fading in and out all the time (18 ms fade, 10.7 ms blocks).
        setParameter (engine, "killMid", (block / 2) % 2 == 0 ? 1.0f : 0.0f);
        break;
    case Case::filterSweep:
        if (block == 0)
            setParameter (engine, "resonance", 2.0f);
        setParameter (engine, "filter", 0.9f * std::sin (t * 0.05f));
        break;
    case Case::everythingMoving:
    case Case::everythingAndSplitsMoving:
        // Every control of the main page moves every block; auto gain matches by RMS.
        if (block == 0)
            setParameter (engine, "autoGainMode", 1.0f);
        setParameter (engine, "lowGain", 0.8f * std::sin (t * 0.031f));
        setParameter (engine, "midGain", -0.6f * std::sin (t * 0.023f) - 0.2f);
        setParameter (engine, "highGain", 0.7f * std::cos (t * 0.017f));
        setParameter (engine, "filter", 0.9f * std::sin (t * 0.05f));
        setParameter (engine, "resonance", 1.4f + 1.2f * std::sin (t * 0.011f));
        setParameter (engine, "outputGain", 0.3f * std::sin (t * 0.013f));
        setParameter (engine, "killHigh", (block / 40) % 2 == 0 ? 0.0f : 1.0f);
        if (c == Case::everythingAndSplitsMoving)
        {
            // Settings-page controls too: then every crossover update recomputes an edge.
            setParameter (engine, "lowMidSplit", 300.0f + 100.0f * std::sin (t * 0.007f));
            setParameter (engine, "midHighSplit", 3000.0f + 1000.0f * std::sin (t * 0.005f));
        }
        break;
    }
}

void BM_Engine (benchmark::State& state, Case c)
{
    TarnwellAudioProcessor engine;
    engine.setRateAndBufferSizeDetails (sampleRate, blockSize);
    engine.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1);
    fillNoise (input, random);

    long block = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.makeCopyOf (input, true);
        moveControls (engine, c, block++);
        state.ResumeTiming();
        const double start = threadSeconds();
        engine.processBlock (buffer, midi);
        seconds += threadSeconds() - start;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, caseName (c), seconds);
}

/** One engine of a case, prepared and kept running across rounds. */
struct CaseRunner
{
    explicit CaseRunner (Case caseToRun) : which (caseToRun)
    {
        engine.setRateAndBufferSizeDetails (sampleRate, blockSize);
        engine.prepareToPlay (sampleRate, blockSize);
        juce::Random random (1);
        fillNoise (input, random);
    }

    /** CPU seconds for `blocks` blocks, control moves and buffer refills not counted. */
    double run (int blocks)
    {
        double seconds = 0.0;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.makeCopyOf (input, true);
            moveControls (engine, which, block++);
            const double start = threadSeconds();
            engine.processBlock (buffer, midi);
            seconds += threadSeconds() - start;
        }
        return seconds;
    }

    Case which;
    TarnwellAudioProcessor engine;
    juce::AudioBuffer<float> input { 2, blockSize }, buffer { 2, blockSize };
    juce::MidiBuffer midi;
    long block = 0;
};

/** Engine cases and the reference take turns in short rounds, so that they meet the same
    machine load; each keeps its fastest round. On a quiet machine this agrees with the
    benchmark figures above, on a busy one it gives the steadier ratio. */
void printInterleavedSummary()
{
    constexpr int rounds = 60;
    constexpr int blocksPerRound = 20;
    const Case cases[] { Case::defaults, Case::eqActive, Case::filterSweep, Case::everythingMoving,
                         Case::everythingAndSplitsMoving };

    ReferenceKernel kernel;
    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    juce::Random random (1);
    fillNoise (input, random);
    std::vector<std::unique_ptr<CaseRunner>> runners;
    for (auto c : cases)
        runners.push_back (std::make_unique<CaseRunner> (c));

    double bestReference = 1e9;
    std::vector<double> best (runners.size(), 1e9);
    for (int round = 0; round < rounds; ++round)
    {
        double seconds = 0.0;
        for (int i = 0; i < blocksPerRound; ++i)
        {
            buffer.makeCopyOf (input, true);
            const double start = threadSeconds();
            kernel.process (buffer);
            seconds += threadSeconds() - start;
        }
        bestReference = std::min (bestReference, seconds);
        for (size_t r = 0; r < runners.size(); ++r)
            best[r] = std::min (best[r], runners[r]->run (blocksPerRound));
    }

    const double samplesPerRound = (double)blocksPerRound * blockSize;
    const auto line = [&] (const char* name, double seconds)
    {
        const double ns = seconds * 1e9 / samplesPerRound;
        std::printf ("%-24s %12.2f %14.0f %16.3f\n", name, ns, samplesPerRound / sampleRate / seconds,
                     seconds / bestReference);
    };
    std::printf ("\nInterleaved rounds (fastest of %d, CPU time, 48 kHz stereo, %d-sample blocks)\n", rounds,
                 blockSize);
    std::printf ("%-24s %12s %14s %16s\n", "case", "ns/sample", "realtime x", "engine/reference");
    for (size_t r = 0; r < runners.size(); ++r)
        line (caseName (cases[r]), best[r]);
    line ("reference kernel", bestReference);
}

void printSummary()
{
    const auto& results = nsPerSample();
    const auto reference = results.find ("reference");
    std::printf ("\nGoogle Benchmark runs (fastest repetition, CPU time)\n");
    std::printf ("%-24s %12s %14s %16s\n", "case", "ns/sample", "realtime x", "engine/reference");
    for (auto c :
         { Case::defaults, Case::eqActive, Case::filterSweep, Case::everythingMoving, Case::everythingAndSplitsMoving })
    {
        const auto it = results.find (caseName (c));
        if (it == results.end())
            continue;
        const double ratio = reference != results.end() ? it->second / reference->second : 0.0;
        std::printf ("%-24s %12.2f %14.0f %16.3f\n", it->first.c_str(), it->second, 1e9 / (it->second * sampleRate),
                     ratio);
    }
    if (reference != results.end())
        std::printf ("%-24s %12.2f %14.0f %16.3f\n", "reference kernel", reference->second,
                     1e9 / (reference->second * sampleRate), 1.0);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    benchmark::RegisterBenchmark ("Reference", BM_Reference)->MinTime (0.3)->Repetitions (5);
    for (auto c :
         { Case::defaults, Case::eqActive, Case::filterSweep, Case::everythingMoving, Case::everythingAndSplitsMoving })
        benchmark::RegisterBenchmark ((std::string ("Engine/") + caseName (c)).c_str(), BM_Engine, c)
            ->MinTime (0.3)
            ->Repetitions (5);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    printInterleavedSummary();
    return 0;
}
