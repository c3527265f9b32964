// processBlock throughput at 48 kHz, stereo, 512-sample blocks, against two kernels of the
// same sections (8 biquads and 3 state-variable sections per channel, fixed coefficients):
// the bare kernel, written out by hand in plain C++ (BareKernel.cpp), and one built from
// juce::dsp filter objects.
//
// Each case reports ns per stereo sample and the real-time factor; the summaries printed at
// the end give the ratios engine / bare kernel and engine / juce::dsp kernel for each case.

#include "BareKernel.h"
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
/** The juce::dsp kernel: per channel 2 low + 4 mid + 2 high biquads and 3 state-variable
    sections, as juce::dsp filter objects. */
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

/** Times `process (buffer)` on a fresh copy of the same noise every block. */
template <typename Process>
void timeKernel (benchmark::State& state, const char* name, Process&& process)
{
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
        process (buffer);
        seconds += threadSeconds() - start;
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    report (state, name, seconds);
}

void BM_Reference (benchmark::State& state)
{
    ReferenceKernel kernel;
    timeKernel (state, "reference", [&kernel] (juce::AudioBuffer<float>& buffer) { kernel.process (buffer); });
}

void BM_Bare (benchmark::State& state)
{
    BareKernel kernel (sampleRate);
    timeKernel (state, "bare", [&kernel] (juce::AudioBuffer<float>& buffer)
                { kernel.process (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize); });
}

//==============================================================================
enum class Case
{
    defaults,
    eqActive,
    filterSweep,
    everythingMoving,
    everythingAndSplitsMoving,
    intoSilence
};

constexpr Case allCases[] { Case::defaults,         Case::eqActive,
                            Case::filterSweep,      Case::everythingMoving,
                            Case::everythingAndSplitsMoving, Case::intoSilence };

// The "into silence" case plays this many loud blocks, then this many silent ones, and so
// on: the silent blocks are the filters' ring-out, through the range where numbers turn
// subnormal. Only the silent blocks are timed.
constexpr long loudBlocksBeforeSilence = 10;
constexpr long silentBlocks = 40;

bool isLoudBlock (long block) { return block % (loudBlocksBeforeSilence + silentBlocks) < loudBlocksBeforeSilence; }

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
    case Case::intoSilence:
        return "ringing into silence";
    }
    return "";
}

void setParameter (TarnwellAudioProcessor& engine, const char* id, float plainValue)
{
    auto* parameter = engine.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

// The moving cases repeat their control moves every this many blocks, the length of one
// interleaved round, so that every round does the same work and the fastest round filters
// out only the machine's noise, not easier stretches of the controls.
constexpr long movePeriod = 20;

/** Sets the controls of a case before block number `block`. */
void moveControls (TarnwellAudioProcessor& engine, Case c, long block)
{
    // Position in the period, 0 .. 1, with an offset per control so that they do not all
    // cross the centre together. Every step moves a control by several of its 0.01 steps.
    const auto ramp = [block] (long offset) { return (float)((block + offset) % movePeriod) / (float)(movePeriod - 1); };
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
        setParameter (engine, "filter", 0.9f * (2.0f * ramp (0) - 1.0f));
        break;
    case Case::everythingMoving:
    case Case::everythingAndSplitsMoving:
        // Every control of the main page takes a new value every block; auto gain matches by RMS.
        if (block == 0)
            setParameter (engine, "autoGainMode", 1.0f);
        setParameter (engine, "lowGain", 0.8f * (2.0f * ramp (0) - 1.0f));
        setParameter (engine, "midGain", 0.6f * (1.0f - 2.0f * ramp (7)));
        setParameter (engine, "highGain", 0.7f * (2.0f * ramp (13) - 1.0f));
        setParameter (engine, "filter", 0.9f * (2.0f * ramp (3) - 1.0f));
        setParameter (engine, "resonance", 0.5f + 2.0f * ramp (11));
        setParameter (engine, "outputGain", 0.3f * (2.0f * ramp (5) - 1.0f));
        setParameter (engine, "killHigh", (block % movePeriod) < movePeriod / 2 ? 0.0f : 1.0f);
        if (c == Case::everythingAndSplitsMoving)
        {
            // Settings-page controls too: then every crossover update recomputes an edge.
            setParameter (engine, "lowMidSplit", 200.0f + 200.0f * ramp (2));
            setParameter (engine, "midHighSplit", 2000.0f + 2000.0f * ramp (9));
        }
        break;
    case Case::intoSilence:
        // Resonant filter and boosted bands: their states decay toward the denormal range once
        // the input stops.
        if (block == 0)
        {
            setParameter (engine, "filter", -0.45f);
            setParameter (engine, "resonance", 2.8f);
            setParameter (engine, "lowGain", 0.8f);
            setParameter (engine, "highGain", -0.5f);
            setParameter (engine, "autoGainMode", 1.0f);
        }
        break;
    }
}

/** The block's input: the case's noise, or silence once "into silence" has gone quiet. */
void fillBlock (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& input, Case c, long block)
{
    if (c == Case::intoSilence && ! isLoudBlock (block))
        buffer.clear();
    else
        buffer.makeCopyOf (input, true);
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
        // The ring-in of "into silence" is played untimed.
        while (c == Case::intoSilence && isLoudBlock (block))
        {
            fillBlock (buffer, input, c, block);
            moveControls (engine, c, block++);
            engine.processBlock (buffer, midi);
        }
        fillBlock (buffer, input, c, block);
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
            while (which == Case::intoSilence && isLoudBlock (block))
            {
                fillBlock (buffer, input, which, block);
                moveControls (engine, which, block++);
                engine.processBlock (buffer, midi);
            }
            fillBlock (buffer, input, which, block);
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

/** Engine cases and both kernels take turns in short rounds, so that they meet the same
    machine load; each keeps its fastest round. On a quiet machine this agrees with the
    benchmark figures above, on a busy one it gives the steadier ratios. */
void printInterleavedSummary()
{
    constexpr int rounds = 200;
    constexpr int blocksPerRound = (int)movePeriod;

    ReferenceKernel jucePath;
    BareKernel bare (sampleRate);
    juce::AudioBuffer<float> input (2, blockSize), buffer (2, blockSize);
    juce::Random random (1);
    fillNoise (input, random);
    std::vector<std::unique_ptr<CaseRunner>> runners;
    for (auto c : allCases)
        runners.push_back (std::make_unique<CaseRunner> (c));

    // The bare kernel rings into silence too, once with the processor's default mode and
    // once with flush-to-zero as the engine runs: the difference is the cost of subnormals.
    BareKernel ringing (sampleRate), ringingFlushed (sampleRate);
    const auto ringOut = [&] (BareKernel& k, bool flush)
    {
        double seconds = 0.0;
        for (long block = 0; block < loudBlocksBeforeSilence + silentBlocks; ++block)
        {
            if (isLoudBlock (block))
                buffer.makeCopyOf (input, true);
            else
                buffer.clear();
            std::unique_ptr<juce::ScopedNoDenormals> noDenormals;
            if (flush)
                noDenormals = std::make_unique<juce::ScopedNoDenormals>();
            const double start = threadSeconds();
            k.process (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
            if (! isLoudBlock (block))
                seconds += threadSeconds() - start;
        }
        return seconds * (double)blocksPerRound / (double)silentBlocks;
    };
    double bestRinging = 1e9, bestRingingFlushed = 1e9;

    double bestJuce = 1e9, bestBare = 1e9;
    std::vector<double> best (runners.size(), 1e9);
    for (int round = 0; round < rounds; ++round)
    {
        double juceSeconds = 0.0, bareSeconds = 0.0;
        for (int i = 0; i < blocksPerRound; ++i)
        {
            buffer.makeCopyOf (input, true);
            double start = threadSeconds();
            bare.process (buffer.getWritePointer (0), buffer.getWritePointer (1), blockSize);
            bareSeconds += threadSeconds() - start;

            buffer.makeCopyOf (input, true);
            start = threadSeconds();
            jucePath.process (buffer);
            juceSeconds += threadSeconds() - start;
        }
        bestBare = std::min (bestBare, bareSeconds);
        bestJuce = std::min (bestJuce, juceSeconds);
        for (size_t r = 0; r < runners.size(); ++r)
            best[r] = std::min (best[r], runners[r]->run (blocksPerRound));
        if (round % 4 == 0)
        {
            bestRinging = std::min (bestRinging, ringOut (ringing, false));
            bestRingingFlushed = std::min (bestRingingFlushed, ringOut (ringingFlushed, true));
        }
    }

    const double samplesPerRound = (double)blocksPerRound * blockSize;
    const auto line = [&] (const char* name, double seconds)
    {
        const double ns = seconds * 1e9 / samplesPerRound;
        std::printf ("%-24s %10.2f %11.0f %12.3f %12.3f\n", name, ns, samplesPerRound / sampleRate / seconds,
                     seconds / bestBare, seconds / bestJuce);
    };
    std::printf ("\nInterleaved rounds (fastest of %d, CPU time, 48 kHz stereo, %d-sample blocks)\n", rounds,
                 blockSize);
    std::printf ("%-24s %10s %11s %12s %12s\n", "case", "ns/sample", "realtime x", "/ bare", "/ juce::dsp");
    for (size_t r = 0; r < runners.size(); ++r)
        line (caseName (allCases[r]), best[r]);
    line ("bare kernel", bestBare);
    line ("juce::dsp kernel", bestJuce);
    std::printf ("\nThe bare kernel ringing into silence (time of the silent blocks):\n");
    line ("  without flush-to-zero", bestRinging);
    line ("  with flush-to-zero", bestRingingFlushed);
}

void printSummary()
{
    const auto& results = nsPerSample();
    const auto bare = results.find ("bare");
    const auto jucePath = results.find ("reference");
    if (bare == results.end() || jucePath == results.end())
        return;
    const auto line = [&] (const char* name, double ns)
    {
        std::printf ("%-24s %10.2f %11.0f %12.3f %12.3f\n", name, ns, 1e9 / (ns * sampleRate), ns / bare->second,
                     ns / jucePath->second);
    };
    std::printf ("\nGoogle Benchmark runs (fastest repetition, CPU time)\n");
    std::printf ("%-24s %10s %11s %12s %12s\n", "case", "ns/sample", "realtime x", "/ bare", "/ juce::dsp");
    for (auto c : allCases)
        if (const auto it = results.find (caseName (c)); it != results.end())
            line (caseName (c), it->second);
    line ("bare kernel", bare->second);
    line ("juce::dsp kernel", jucePath->second);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // --skip_summaries runs only the selected Google Benchmark cases (for profiling one case).
    bool summaries = true;
    for (int i = 1; i < argc; ++i)
        if (std::string (argv[i]) == "--skip_summaries")
        {
            summaries = false;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }

    benchmark::RegisterBenchmark ("Kernel/bare", BM_Bare)->MinTime (0.3)->Repetitions (5);
    benchmark::RegisterBenchmark ("Kernel/juce::dsp", BM_Reference)->MinTime (0.3)->Repetitions (5);
    for (auto c : allCases)
        benchmark::RegisterBenchmark ((std::string ("Engine/") + caseName (c)).c_str(), BM_Engine, c)
            ->MinTime (0.3)
            ->Repetitions (5);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (summaries)
    {
        printSummary();
        printInterleavedSummary();
    }
    return 0;
}
