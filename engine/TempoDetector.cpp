/*
 * Estimates the tempo of incoming audio in two ways, and both write into the LoopClock.
 * detectTempo runs an onset follower on every sampleStride-th sample and passes each rising edge
 * to registerOnset, which turns the spacing between onsets into a tempo. At the end of each block,
 * detectTempo pushes the follower's level into a ring history. estimateTempoFromHistory then
 * autocorrelates that history and blends the result with the clock's tempo. The follower state,
 * the onset reference and the history carry across blocks until reset.
 */
#include "engine/TempoDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double secondsPerMinute = 60.0;

// The envelope follower's corner: 2 pi x 105 Hz.
constexpr double envelopeRadiansPerSecond = 659.7345;
constexpr double minEnvelopeCoefficient = 0.0005;
constexpr double maxEnvelopeCoefficient = 0.45;
constexpr float levelSmoothing = 0.03f;
constexpr float floorDecay = 0.99995f;
constexpr float floorFromLevelSquared = 0.25f;
constexpr float thresholdOverFloorRoot = 8.0f;
constexpr float minFloorPower = 1e-12f;
constexpr float minThreshold = 0.002f;
constexpr float rearmRatio = 0.65f;

// Onset intervals: closer ones are ignored, longer ones restart the measurement.
constexpr double minOnsetInterval = 0.25;
constexpr double maxOnsetInterval = 1.85;
constexpr double onsetTempoWeight = 0.18;
constexpr double minOnsetTempo = 72.0;
constexpr double maxOnsetTempo = 178.0;

// Autocorrelation estimate.
constexpr double fastestTempo = 186.0;
constexpr double slowestTempo = 70.0;
constexpr double minVariance = 1e-18;
constexpr double minDeviation = 1e-9;
constexpr double minZeroLagPower = 1e-9;
constexpr double minPeakRatio = 0.12;
constexpr double minCurvature = 1e-7;
constexpr double estimateTempoWeight = 0.72;
constexpr double minEstimateTempo = 72.0;
constexpr double maxEstimateTempo = 180.0;

constexpr double foldUpperLimit = 190.0;
constexpr double foldLowerLimit = 65.0;
constexpr double minFoldedTempo = 70.0;
constexpr double maxFoldedTempo = 179.0;

// Writes the same value to both fields, so the clock runs at whatever tempo was just detected.
void setTempo (LoopClock& clock, double tempo) noexcept
{
    clock.clockTempo.store (tempo);
    clock.detectedTempo.store (tempo);
}
} // namespace

void TempoDetector::reset() noexcept
{
    tempoSampleCounter.store (0);
    onsetEnvelope = 0.0f;
    onsetLevel = 0.0f;
    onsetFloor = initialOnsetFloor;
    onsetArmed = false;
    lastOnsetSample = -1;
    energyHistory.fill (0.0f);
    energyHistoryWrite = 0;
    energyHistoryCount = 0;
}

// One-pole coefficient 1 - exp(-w / fs); at 48000 Hz this is 1 - exp(-0.013745) ≈ 0.01365. At 1000
// Hz it would be about 0.483, which the clamp cuts to 0.45.
double TempoDetector::envelopeCoefficient (double sampleRate) noexcept
{
    return std::clamp (1.0 - std::exp (-envelopeRadiansPerSecond / sampleRate), minEnvelopeCoefficient,
                       maxEnvelopeCoefficient);
}

void TempoDetector::detectTempo (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples,
                                 double sampleRate, LoopClock& clock) noexcept
{
    if (sampleRate <= 0.0 || numSamples <= 0)
        return;

    const float a = (float) envelopeCoefficient (sampleRate);
    // At most the first two channels are averaged. Samples past `available` count as silence, so
    // the follower still advances over all numSamples.
    const int channels = std::clamp (std::min (numChannels, buffer.getNumChannels()), 0, 2);
    const int available = std::min (numSamples, buffer.getNumSamples());
    const std::int64_t blockStart = tempoSampleCounter.load();

    for (int k = 0; k < numSamples; k += sampleStride)
    {
        float x = 0.0f;
        if (channels > 0 && k < available)
        {
            for (int ch = 0; ch < channels; ++ch)
                x += buffer.getSample (ch, k);
            x /= (float) channels;
        }

        // The rectified envelope feeds a slower level, and the level raises the floor at once
        // while the floor otherwise decays slowly; the threshold follows the square root of that
        // floor.
        onsetEnvelope += (std::abs (x) - onsetEnvelope) * a;
        onsetLevel = levelSmoothing * onsetEnvelope + (1.0f - levelSmoothing) * onsetLevel;
        onsetFloor = std::max (onsetFloor * floorDecay, onsetLevel * onsetLevel * floorFromLevelSquared);
        const float threshold = std::max (thresholdOverFloorRoot * std::sqrt (std::max (onsetFloor, minFloorPower)),
                                          minThreshold);

        // Hysteresis: one onset per crossing, and rearming needs the level below 0.65 of the
        // threshold.
        if (onsetLevel > threshold && ! onsetArmed)
        {
            onsetArmed = true;
            // The absolute position is the counter value at the block start plus the offset inside
            // the block.
            registerOnset (blockStart + k, sampleRate, clock);
        }
        else if (onsetLevel < rearmRatio * threshold)
        {
            onsetArmed = false;
        }
    }

    // The history gets one entry per block: the level after the block's last processed sample.
    pushHistory (onsetLevel);
    // The counter advances before the estimate, so the next block's positions start after this
    // one.
    tempoSampleCounter.fetch_add (numSamples);
    estimateTempoFromHistory (sampleRate, numSamples, clock);
}

void TempoDetector::registerOnset (std::int64_t position, double sampleRate, LoopClock& clock) noexcept
{
    // A reset of the sample counter (global power switched on) moves positions back
    // in time; such an onset starts a new measurement instead of being ignored until
    // the counter passes the old reference again.
    if (lastOnsetSample < 0 || position < lastOnsetSample)
    {
        lastOnsetSample = position;
        return;
    }

    // Example: onsets 24000 samples apart at 48000 Hz give dt 0.5 s, or 120 BPM. With the clock at
    // 100, the new tempo is 0.82·100 + 0.18·120 = 103.6.
    const double dt = (double) (position - lastOnsetSample) / sampleRate;
    // Too close: the reference stays put, so the next onset is measured from the earlier one.
    if (dt < minOnsetInterval)
        return;

    if (dt <= maxOnsetInterval)
    {
        const double u = foldTempo (secondsPerMinute / dt);
        const double t = std::clamp ((1.0 - onsetTempoWeight) * clock.clockTempo.load() + onsetTempoWeight * u,
                                     minOnsetTempo, maxOnsetTempo);
        setTempo (clock, t);
    }

    // An interval longer than maxOnsetInterval sets no tempo but still moves the reference here.
    lastOnsetSample = position;
}

void TempoDetector::pushHistory (float level) noexcept
{
    energyHistory[(size_t) energyHistoryWrite] = std::isfinite (level) ? level : 0.0f;
    // The write index wraps at historySize, and the count saturates there, so the oldest entries
    // are overwritten.
    energyHistoryWrite = (energyHistoryWrite + 1) % historySize;
    energyHistoryCount = std::min (energyHistoryCount + 1, historySize);
}

double TempoDetector::foldTempo (double bpm) noexcept
{
    // Only positive finite tempi can be folded; anything else lands on a bound.
    if (std::isnan (bpm) || bpm <= 0.0)
        return minFoldedTempo;
    if (std::isinf (bpm))
        return maxFoldedTempo;

    // 400 becomes 200, then 100; 30 becomes 60, then 120. A value of 185 passes both loops and is
    // clamped to 179.
    while (bpm > foldUpperLimit)
        bpm *= 0.5;
    while (bpm < foldLowerLimit)
        bpm *= 2.0;
    return std::clamp (bpm, minFoldedTempo, maxFoldedTempo);
}

double TempoDetector::tempoAutocorrelation (const float* series, int n, int lag) noexcept
{
    // An out-of-range lag gets a hugely negative score, so it can never win the peak search.
    constexpr double outsideLag = -1e30;
    if (lag < 0 || lag > n - 1)
        return outsideLag;

    double sum = 0.0;
    for (int k = 0; k + lag < n; ++k)
        sum += (double) series[k] * (double) series[k + lag];
    // Averaged over the n - lag products, so long lags are not penalised for having fewer terms.
    return sum / (double) (n - lag);
}

TempoDetector::LagRange TempoDetector::lagRange (double sampleRate, int numSamples, int historyCount) noexcept
{
    const double f = (double) numSamples / sampleRate;
    LagRange range;

    // At 48000 Hz with 512-sample blocks (f ≈ 0.010667 s): ceil(30.24) = 31 for 186 BPM, and
    // floor(80.36) = 80 for 70 BPM.
    const double fastLag = std::ceil (secondsPerMinute / (f * fastestTempo));
    range.minLag = fastLag < 2.0 ? 2 : (int) std::min (fastLag, (double) (historyCount - 3));

    const double slowLag = std::floor (secondsPerMinute / (f * slowestTempo));
    range.maxLag = (int) std::min (slowLag, (double) (historyCount - 2));
    return range;
}

void TempoDetector::estimateTempoFromHistory (double sampleRate, int numSamples, LoopClock& clock) noexcept
{
    const int count = energyHistoryCount;
    if (! (sampleRate > 0.0) || numSamples < 1 || count < minHistoryForEstimate)
        return;

    const double f = (double) numSamples / sampleRate;
    const auto [minLag, maxLag] = lagRange (sampleRate, numSamples, count);
    // The peak search needs at least three lags, so that the neighbours used for interpolation
    // exist.
    if (maxLag < minLag + 2)
        return;

    // Oldest entry first.
    std::array<float, historySize> series;
    // With write = 5 and count = 512: (5 - 512) % 512 = -507, and adding 512 gives 5, the oldest
    // entry.
    const int start = ((energyHistoryWrite - count) % historySize + historySize) % historySize;
    for (int i = 0; i < count; ++i)
        series[(size_t) i] = energyHistory[(size_t) ((start + i) % historySize)];

    double mean = 0.0;
    for (int i = 0; i < count; ++i)
        mean += series[(size_t) i];
    mean /= count;

    double variance = 0.0;
    for (int i = 0; i < count; ++i)
        variance += (series[(size_t) i] - mean) * (series[(size_t) i] - mean);
    // Sample variance; count is at least minHistoryForEstimate, so count - 1 is never zero.
    variance /= (double) (count - 1);

    // A flat history (silence, a constant input) says nothing about the tempo. Raising
    // its variance to the floor would let sqrt (1e-18) == 1e-9 pass the deviation test
    // and pull the tempo towards the shortest lag, so it is skipped here.
    if (! (variance > minVariance))
        return;

    const double sd = std::sqrt (variance);
    if (! (sd >= minDeviation))
        return;

    // After scaling to zero mean and unit deviation, r0 is near (count - 1) / count, so best / r0
    // reads as a correlation.
    for (int i = 0; i < count; ++i)
        series[(size_t) i] = (float) ((series[(size_t) i] - mean) / sd);

    const float* x = series.data();
    int bestLag = minLag;
    double best = tempoAutocorrelation (x, count, minLag);
    for (int lag = minLag + 1; lag <= maxLag; ++lag)
    {
        const double r = tempoAutocorrelation (x, count, lag);
        if (r > best)
        {
            best = r;
            bestLag = lag;
        }
    }

    const double r0 = tempoAutocorrelation (x, count, 0);
    // A weak peak relative to zero lag means no clear periodicity, and the tempo is left alone.
    if (r0 > minZeroLagPower && best / r0 < minPeakRatio)
        return;

    double lag = bestLag;
    // Parabolic vertex through the three neighbours: with a = 0.2, b = 0.5, c = 0.4, d = -0.4, and
    // the lag moves by +0.25. The edge lags of the range skip this step.
    if (bestLag > minLag && bestLag < maxLag)
    {
        const double a = tempoAutocorrelation (x, count, bestLag - 1);
        const double b = best;
        const double c = tempoAutocorrelation (x, count, bestLag + 1);
        const double d = a - 2.0 * b + c;
        if (std::abs (d) > minCurvature)
            lag = bestLag + 0.5 * (a - c) / d;
    }

    // Lag 50 with f = 0.010667 s gives a 0.533 s period, or 112.5 BPM, which is then blended at
    // 0.72 against the clock's tempo.
    const double period = f * lag;
    if (! (period > 0.0))
        return;

    const double bpm = foldTempo (secondsPerMinute / period);
    const double t = std::clamp (estimateTempoWeight * bpm + (1.0 - estimateTempoWeight) * clock.clockTempo.load(),
                                 minEstimateTempo, maxEstimateTempo);
    setTempo (clock, t);
}
