#pragma once

#include "engine/LoopClock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

/** Estimates the tempo of the incoming audio for the standalone loop clock: an onset
    follower on every 4th sample with interval rules, and an autocorrelation of the
    follower's level, one entry per block. Runs on the audio thread only; it writes
    the tempo into the clock. */
class TempoDetector
{
public:
    static constexpr int historySize = 512;
    static constexpr int sampleStride = 4;
    static constexpr int minHistoryForEstimate = 160;
    static constexpr float initialOnsetFloor = 1e-8f;

    struct LagRange
    {
        int minLag = 0, maxLag = 0;
    };

    /** Forgets everything heard so far; the tempo in the clock stays. */
    void reset() noexcept;

    /** Follows the first two channels of the block and updates the clock's tempo. */
    void detectTempo (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, double sampleRate,
                      LoopClock& clock) noexcept;

    /** The interval rules for an onset at sample position `position`. */
    void registerOnset (std::int64_t position, double sampleRate, LoopClock& clock) noexcept;

    /** Refines the tempo from the level history; leaves it alone whenever a test fails. */
    void estimateTempoFromHistory (double sampleRate, int numSamples, LoopClock& clock) noexcept;

    /** Adds one level to the history ring (0 when not finite). */
    void pushHistory (float level) noexcept;

    static double envelopeCoefficient (double sampleRate) noexcept;
    /** The lags (in history entries) of 186 down to 70 BPM for blocks of numSamples, bounded by the history. */
    static LagRange lagRange (double sampleRate, int numSamples, int historyCount) noexcept;
    static double tempoAutocorrelation (const float* series, int n, int lag) noexcept;
    /** Halves above 190 BPM, doubles below 65, then clamps to 70 .. 179. */
    static double foldTempo (double bpm) noexcept;

    /** Samples seen since the last reset; also reset from the message thread when
        global automation power comes on. */
    std::atomic<std::int64_t> tempoSampleCounter { 0 };

    float onsetEnvelope = 0.0f;
    float onsetLevel = 0.0f;
    float onsetFloor = initialOnsetFloor;
    bool onsetArmed = false;
    std::int64_t lastOnsetSample = -1;
    std::array<float, historySize> energyHistory {};
    int energyHistoryWrite = 0;
    int energyHistoryCount = 0;
};
