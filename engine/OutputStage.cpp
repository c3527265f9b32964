#include "engine/OutputStage.h"

#include "engine/StereoSample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// The knob's dead zone around the centre and its silent left end.
constexpr float unityZone = 0.07f;
constexpr float silentEnd = -0.9999f;
constexpr float cutRangeDb = 60.0f;
constexpr float boostRangeDb = 20.0f;
constexpr float knobSideTravel = 0.93f; // 1 - unityZone

// Detector time constants: RMS averaging 0.12 s, peak release 0.25 s.
constexpr float rmsSeconds = 0.12f;
constexpr float peakReleaseSeconds = 0.25f;
constexpr float levelEpsilon = 1e-12f; // keeps sqrt of silence above zero
constexpr float silenceLevel = 1e-10f; // below this on both sides the gain aims at 1
constexpr float ratioEpsilon = 1e-8f;  // keeps the ratio finite for a silent output
} // namespace

float outputGainFromKnob (float knob) noexcept
{
    if (std::isnan (knob))
        return 0.0f;

    const float k = juce::jlimit (-1.0f, 1.0f, knob);
    if (std::abs (k) <= unityZone)
        return 1.0f;
    if (k <= silentEnd)
        return 0.0f;

    const float db = k < 0.0f ? (k + 1.0f) / knobSideTravel * cutRangeDb - cutRangeDb
                              : (k - unityZone) / knobSideTravel * boostRangeDb;
    return std::pow (10.0f, db / 20.0f);
}

float hardClipChannel (float* samples, const float* gainRamp, int numSamples, bool& clipped) noexcept
{
    float peak = 0.0f;
    bool over = false;
    int n = 0;
#if TARNWELL_STEREO_SSE2
    // Four samples at a time, each lane doing what the plain loop below does for its sample.
    // A maximum does not depend on the order of its inputs, so four running peaks give the
    // same peak; a NaN never enters them (the comparison keeps the old peak).
    const __m128 signMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 one = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);
    __m128 peaks = _mm_setzero_ps(), overs = _mm_setzero_ps();
    for (; n + 4 <= numSamples; n += 4)
    {
        const __m128 x = _mm_mul_ps (_mm_loadu_ps (gainRamp + n), _mm_loadu_ps (samples + n));
        const __m128 a = _mm_and_ps (x, signMask);
        peaks = _mm_max_ps (a, peaks); // a > peak ? a : peak
        overs = _mm_or_ps (overs, _mm_cmpgt_ps (a, one));
        // jlimit (-1, 1, x): a NaN stays NaN, as in the plain loop.
        _mm_storeu_ps (samples + n, _mm_max_ps (minusOne, _mm_min_ps (one, x)));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    for (float p : lanes)
        peak = juce::jmax (peak, p);
    over = _mm_movemask_ps (overs) != 0;
#endif
    for (; n < numSamples; ++n)
    {
        const float x = gainRamp[n] * samples[n];
        const float a = std::abs (x);
        peak = juce::jmax (peak, a);
        over |= a > 1.0f;
        samples[n] = juce::jlimit (-1.0f, 1.0f, x);
    }
    clipped = clipped || over;
    return peak;
}

float clipChannel (float* samples, const float* gainRamp, int numSamples, int clipMode, bool& clipped) noexcept
{
    float peak = 0.0f;
    bool over = false;
    const bool soft = clipMode == (int)ClipMode::soft;
    for (int n = 0; n < numSamples; ++n)
    {
        const float x = gainRamp[n] * samples[n];
        const float a = std::abs (x);
        peak = juce::jmax (peak, a);
        if (a <= 1.0f)
        {
            samples[n] = x;
            continue;
        }
        over = true;
        samples[n] = soft ? softClipSample (x) : x;
    }
    clipped = clipped || over;
    return peak;
}

Levels measureLevels (const float* const* channels, int numChannels, int numSamples) noexcept
{
    // Four running sums (sample n goes to sum n % 4, a channel's last odd samples to sum 0)
    // let the additions overlap; all are in double precision. The peak is a maximum, which
    // does not depend on the order of its inputs: four running peaks give the same value.
    float peak = 0.0f;
    double sums[4] = {};
    long long count = 0;
#if TARNWELL_STEREO_SSE2
    const __m128 signMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks = _mm_setzero_ps();
    __m128d sums01 = _mm_setzero_pd(), sums23 = _mm_setzero_pd();
#endif
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* x = channels[ch];
        int n = 0;
#if TARNWELL_STEREO_SSE2
        for (; n + 4 <= numSamples; n += 4)
        {
            const __m128 v = _mm_loadu_ps (x + n);
            peaks = _mm_max_ps (_mm_and_ps (v, signMask), peaks); // a NaN keeps the old peak
            const __m128d low = _mm_cvtps_pd (v), high = _mm_cvtps_pd (_mm_movehl_ps (v, v));
            sums01 = _mm_add_pd (sums01, _mm_mul_pd (low, low));
            sums23 = _mm_add_pd (sums23, _mm_mul_pd (high, high));
        }
#else
        for (; n + 4 <= numSamples; n += 4)
            for (int j = 0; j < 4; ++j)
            {
                peak = juce::jmax (peak, std::abs (x[n + j]));
                sums[j] += (double)x[n + j] * (double)x[n + j];
            }
#endif
#if TARNWELL_STEREO_SSE2
        if (n < numSamples)
        {
            // The odd samples go to sum 0, which lives in the vector accumulator.
            double first;
            _mm_storel_pd (&first, sums01);
            for (; n < numSamples; ++n)
            {
                peak = juce::jmax (peak, std::abs (x[n]));
                first += (double)x[n] * (double)x[n];
            }
            sums01 = _mm_move_sd (sums01, _mm_set_sd (first));
        }
#else
        for (; n < numSamples; ++n)
        {
            peak = juce::jmax (peak, std::abs (x[n]));
            sums[0] += (double)x[n] * (double)x[n];
        }
#endif
        count += numSamples;
    }
#if TARNWELL_STEREO_SSE2
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    for (float p : lanes)
        peak = juce::jmax (peak, p);
    _mm_storeu_pd (sums, sums01);
    _mm_storeu_pd (sums + 2, sums23);
#endif
    const double sumOfSquares = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    Levels levels;
    levels.peak = peak;
    levels.rms = count > 0 ? (float)std::sqrt (sumOfSquares / (double)count) : 0.0f;
    return levels;
}

//==============================================================================
void AutoGain::prepare (double rate) noexcept
{
    sampleRate = (float)rate;
    smoother.reset (rate, rampSeconds);
    reset();
}

void AutoGain::reset() noexcept
{
    smoother.setCurrentAndTargetValue (1.0f);
    inputPower = outputPower = inputPeak = outputPeak = 0.0f;
    lastMode = -1;
}

bool AutoGain::resetIfNotFinite() noexcept
{
    if (std::isfinite (inputPower) && std::isfinite (outputPower) && std::isfinite (inputPeak) &&
        std::isfinite (outputPeak) && std::isfinite (smoother.getCurrentValue()) &&
        std::isfinite (smoother.getTargetValue()))
        return false;
    reset();
    return true;
}

namespace
{
/** The per-sample loop of auto gain for one detector kind and channel count: the mode and
    the layout are fixed for a block, so they are decided once, outside the loop. */
template <bool rms, bool stereo>
void autoGainLoop (float* x0, float* x1, const float* in0, const float* in1, int numSamples, float alpha,
                   float release, float upper, juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& gainState,
                   float& inPowerState, float& outPowerState, float& inPeakState, float& outPeakState) noexcept
{
    // Local copies: the sample pointers could otherwise alias the state, which would keep
    // every update in memory.
    auto gain = gainState;
    float inPower = inPowerState, outPower = outPowerState, inPeak = inPeakState, outPeak = outPeakState;

    for (int n = 0; n < numSamples; ++n)
    {
        float inLevel, outLevel;
        if constexpr (rms)
        {
            const float inPow = stereo ? (in0[n] * in0[n] + in1[n] * in1[n]) * 0.5f : in0[n] * in0[n];
            const float outPow = stereo ? (x0[n] * x0[n] + x1[n] * x1[n]) * 0.5f : x0[n] * x0[n];
            inPower = (1.0f - alpha) * inPower + alpha * inPow;
            outPower = (1.0f - alpha) * outPower + alpha * outPow;
            inLevel = std::sqrt (inPower + levelEpsilon);
            outLevel = std::sqrt (outPower + levelEpsilon);
        }
        else
        {
            const float inAbs = stereo ? juce::jmax (std::abs (in0[n]), std::abs (in1[n])) : std::abs (in0[n]);
            const float outAbs = stereo ? juce::jmax (std::abs (x0[n]), std::abs (x1[n])) : std::abs (x0[n]);
            inPeak = inAbs > inPeak ? inAbs : inPeak * release;
            outPeak = outAbs > outPeak ? outAbs : outPeak * release;
            inLevel = inPeak;
            outLevel = outPeak;
        }

        float target = 1.0f;
        if (inLevel > silenceLevel || outLevel > silenceLevel)
            target = juce::jlimit (AutoGain::minGain, upper, inLevel / (outLevel + ratioEpsilon));

        gain.setTargetValue (target);
        const float h = gain.getNextValue();
        x0[n] *= h;
        if constexpr (stereo)
            x1[n] *= h;
    }

    gainState = gain;
    inPowerState = inPower;
    outPowerState = outPower;
    inPeakState = inPeak;
    outPeakState = outPeak;
}
} // namespace

void AutoGain::process (float* const* processed, const float* const* input, int numInputChannels, int numSamples,
                        int mode) noexcept
{
    if (sampleRate <= 0.0f || numSamples <= 0 || input == nullptr)
        return;

    const bool rms = mode == onRms || mode == rmsInputLimit;
    const bool limit = mode == rmsInputLimit || mode == peakInputLimit;

    if (mode != lastMode)
    {
        inputPower = outputPower = inputPeak = outputPeak = 0.0f;
        smoother.setCurrentAndTargetValue (1.0f);
        lastMode = mode;
    }

    const bool stereo = numInputChannels >= 2;
    const float* in0 = input[0];
    const float* in1 = stereo ? input[1] : nullptr;
    float* x0 = processed[0];
    float* x1 = stereo ? processed[1] : nullptr;

    const float alpha = 1.0f - std::exp (-1.0f / (sampleRate * rmsSeconds));
    const float release = std::exp (-1.0f / (sampleRate * peakReleaseSeconds));
    const float upper = limit ? 1.0f : maxGain;

    const auto loop = rms ? (stereo ? autoGainLoop<true, true> : autoGainLoop<true, false>)
                          : (stereo ? autoGainLoop<false, true> : autoGainLoop<false, false>);
    loop (x0, x1, in0, in1, numSamples, alpha, release, upper, smoother, inputPower, outputPower, inputPeak,
          outputPeak);
}

//==============================================================================
MeterAccumulator::Word MeterAccumulator::pack (float value, std::uint64_t samples) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    // The count saturates; it never gets near that while someone reads the meter.
    constexpr std::uint64_t maxSamples = 0xffffffffu;
    return (std::min (samples, maxSamples) << 32) | bits;
}

float MeterAccumulator::valueOf (Word w) noexcept
{
    const auto bits = (std::uint32_t) (w & 0xffffffffu);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

void MeterAccumulator::setRestartAfter (int numSamples) noexcept
{
    restartAfter.store ((std::uint32_t) juce::jmax (1, numSamples), std::memory_order_relaxed);
}

void MeterAccumulator::setClock (Clock newClock) noexcept
{
    clock.store (newClock != nullptr ? newClock : &steadyClockMs, std::memory_order_relaxed);
}

void MeterAccumulator::addPeak (std::atomic<Word>& word, float peak, int numSamples, bool afresh,
                                std::uint64_t restart) noexcept
{
    Word old = word.load (std::memory_order_relaxed);
    for (;;)
    {
        const auto samples = samplesOf (old);
        const bool fresh = afresh || samples == 0 || samples >= restart;
        const float before = fresh ? 0.0f : valueOf (old);
        // A NaN never compares greater: it leaves the peak as it was.
        const float next = peak > before ? peak : before;
        if (word.compare_exchange_weak (old, pack (next, (fresh ? 0 : samples) + (std::uint64_t) numSamples),
                                        std::memory_order_relaxed))
            return;
    }
}

void MeterAccumulator::addSquares (std::atomic<Word>& word, float rms, int numSamples, bool afresh,
                                   std::uint64_t restart) noexcept
{
    const float squares = rms * rms * (float) numSamples;
    Word old = word.load (std::memory_order_relaxed);
    for (;;)
    {
        const auto samples = samplesOf (old);
        const bool fresh = afresh || samples == 0 || samples >= restart;
        const float sum = fresh ? squares : valueOf (old) + squares;
        if (word.compare_exchange_weak (old, pack (sum, (fresh ? 0 : samples) + (std::uint64_t) numSamples),
                                        std::memory_order_relaxed))
            return;
    }
}

void MeterAccumulator::addBlock (Levels input, Levels output, float peakBeforeClipping, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // The stamp goes first: a reader that takes this block's levels sees at least its time.
    const double now = nowMs();
    const double previous = lastBlockMs.exchange (now);
    const auto previousSamples = lastBlockSamples.exchange ((std::uint32_t)numSamples);
    const double rate = sampleRate.load (std::memory_order_relaxed);

    if (previous > 0.0 && now - previous < 0.5 * (double)previousSamples * 1000.0 / rate)
    {
        callbackLongestBlock = std::max (callbackLongestBlock, (std::uint32_t)numSamples);
    }
    else
    {
        if (callbackStartMs > 0.0)
        {
            earlierCallbackIntervalMs = callbackIntervalMs;
            callbackIntervalMs = now - callbackStartMs;
        }
        callbackStartMs = now;
        callbackLongestBlock = (std::uint32_t)numSamples;
    }
    const double intervalMs = std::min (callbackIntervalMs, earlierCallbackIntervalMs);
    callbackSeconds.store (std::max ((double)callbackLongestBlock / rate, intervalMs / 1000.0));

    // A reader that is reading gets every level since its last reading, however late it
    // comes: a peak while its thread is busy is still shown. While nobody reads, levels from
    // longer ago than a reading may span are old (after a pause of the host, or blocks that
    // come slowly while the meter is hidden), and the gathering starts afresh. A reader that
    // takes the gathering in between (the start exchanged to 0) lets this block start the
    // next one.
    const bool nobodyReads = ! readerReading.load();
    const double start = gatheringStartMs.load();
    const bool afresh = nobodyReads && start > 0.0 && now - start > longestGatheringMs;
    if (start <= 0.0 || afresh)
        gatheringStartMs.store (now);
    const std::uint64_t restart = nobodyReads ? (std::uint64_t) restartAfter.load (std::memory_order_relaxed)
                                              : std::numeric_limits<std::uint64_t>::max();

    addPeak (inputPeak, input.peak, numSamples, afresh, restart);
    addSquares (inputSquares, input.rms, numSamples, afresh, restart);
    addPeak (outputPeak, output.peak, numSamples, afresh, restart);
    addSquares (outputSquares, output.rms, numSamples, afresh, restart);
    addPeak (blockPeak, peakBeforeClipping, numSamples, afresh, restart);
}

void MeterAccumulator::setSampleRate (double rate) noexcept
{
    if (std::isfinite (rate) && rate > 0.0)
        sampleRate.store (rate, std::memory_order_relaxed);
}

float MeterAccumulator::takePeak (std::atomic<Word>& word, std::uint64_t& samples) noexcept
{
    const Word w = word.exchange (0, std::memory_order_relaxed);
    samples = std::max (samples, samplesOf (w));
    return valueOf (w);
}

float MeterAccumulator::takeRms (std::atomic<Word>& word, std::uint64_t& samples) noexcept
{
    const Word w = word.exchange (0, std::memory_order_relaxed);
    const auto n = samplesOf (w);
    samples = std::max (samples, n);
    return n == 0 ? 0.0f : std::sqrt (valueOf (w) / (float) n);
}

MeterAccumulator::Reading MeterAccumulator::take() noexcept
{
    // Marked first, so that the blocks that come while the levels are taken stay for the
    // next reading whatever their time.
    const bool wasReading = readerReading.exchange (true);
    auto r = takeLevels();
    r.coversAllSinceLastRead = wasReading;
    return r;
}

void MeterAccumulator::stopReading() noexcept
{
    readerReading.store (false);
}

void MeterAccumulator::clear() noexcept
{
    takeLevels();
}

MeterAccumulator::Reading MeterAccumulator::takeLevels() noexcept
{
    Reading r;
    std::uint64_t samples = 0;
    const double firstMs = gatheringStartMs.exchange (0.0);
    r.inputPeak = takePeak (inputPeak, samples);
    r.inputRms = takeRms (inputSquares, samples);
    r.outputPeak = takePeak (outputPeak, samples);
    r.outputRms = takeRms (outputSquares, samples);
    r.blockPeak = takePeak (blockPeak, samples);
    const double rate = sampleRate.load (std::memory_order_relaxed);
    r.seconds = (double) samples / rate;
    if (samples > 0)
    {
        r.lastBlockMs = lastBlockMs.load();
        // A block that came between the exchanges may have found no gathering open yet.
        r.firstBlockMs = firstMs > 0.0 ? std::min (firstMs, r.lastBlockMs) : r.lastBlockMs;
        r.lastBlockSeconds = (double) lastBlockSamples.load() / rate;
        r.callbackSeconds = callbackSeconds.load();
    }
    return r;
}
