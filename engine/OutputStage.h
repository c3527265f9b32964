#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>

/** Output gain knob (-1 .. 1) as a linear factor: unity within +-0.07 of the centre,
    silence at the left end, -60 .. 0 dB on the left side and 0 .. +20 dB on the right. */
float outputGainFromKnob (float knob) noexcept;

/** Output clip modes, in the order of the outputClipMode choice. */
enum class ClipMode
{
    hard = 0,
    soft = 1,
    off = 2
};

/** Above full scale, folds the overshoot softly toward 0.85: 1.5 gives 0.97, 2 gives 0.925. */
inline float softClipSample (float x) noexcept
{
    const float a = std::abs (x);
    const float d = (a - 1.0f) * (a - 1.0f);
    const float y = 1.0f - 0.15f * d / (d + 1.0f);
    return x < 0.0f ? -y : y;
}

/** Applies the per-sample gain and hard clipping to one channel. Returns the largest
    |gain x sample| before clipping and raises `clipped` when it exceeded 1. */
float hardClipChannel (float* samples, const float* gainRamp, int numSamples, bool& clipped) noexcept;

/** Applies the per-sample gain and the soft-clip or no-limit mode to one channel; same result
    as hardClipChannel. */
float clipChannel (float* samples, const float* gainRamp, int numSamples, int clipMode, bool& clipped) noexcept;

/** Largest absolute value and root mean square (summed in double precision) over channels. */
struct Levels
{
    float peak = 0.0f;
    float rms = 0.0f;
};
Levels measureLevels (const float* const* channels, int numChannels, int numSamples) noexcept;

/** The meter levels gathered since the editor last took them, so that one reading covers
    every block in between, however small the blocks: the largest peaks, and the RMS over
    all those samples. The audio thread adds each block; the reader takes and clears each
    level with one atomic exchange, so no block is lost or counted twice (a block that
    lands between two of the exchanges counts for the next reading of the rest). Lock-free
    and allocation-free.

    A reader that takes is reading: it comes back, however late (its thread may be kept
    busy), and then gets everything since its last reading. Once it says it stops reading
    (the meter hidden, the window closed), nobody is waiting for the levels, and the
    gathering keeps only the last moments (see setRestartAfter and longestGatheringMs)
    until a reader takes again. */
class MeterAccumulator
{
public:
    struct Reading
    {
        float inputPeak = 0.0f, inputRms = 0.0f, outputPeak = 0.0f, outputRms = 0.0f;
        float blockPeak = 0.0f; // the largest sample after output gain, before clipping
        double seconds = 0.0;   // how long a stretch of audio the levels cover; 0 when no block came
        double lastBlockMs = 0.0;      // when the last of those blocks came, on the meter's clock
        double firstBlockMs = 0.0;     // when the first of them came: how old the oldest level is
        double lastBlockSeconds = 0.0; // how long that block was
        double callbackSeconds = 0.0;  // how long the host's callbacks last (see addBlock)
        /** The reader took the reading before this one and has not stopped reading since:
            this one holds every block since then, however long ago that was. Otherwise it
            holds the last moments gathered while nobody read. */
        bool coversAllSinceLastRead = false;
    };

    /** Milliseconds of a steady clock. The audio thread stamps each block with it, so that a
        reader can tell how recent a reading is. */
    using Clock = double (*)() noexcept;
    static double steadyClockMs() noexcept { return juce::Time::getMillisecondCounterHiRes(); }
    /** The clock the blocks are stamped with; tests that run in simulated time give their own. */
    void setClock (Clock newClock) noexcept;
    double nowMs() const noexcept { return clock.load (std::memory_order_relaxed)(); }

    /** While nobody reads, gathering starts afresh once it holds this many samples, so that
        the first reading after a long pause (the meter hidden, the editor closed) shows
        the last moments rather than a peak from long before. It should be longer than a
        host's callback, so that the blocks of one callback (a host may split one into
        16000 + 384 samples) reach the same reading. */
    void setRestartAfter (int numSamples) noexcept;

    /** While nobody reads, gathering also starts afresh with a block that comes longer than
        this after the first block gathered (on the meter's clock): such a reading never
        spans more, however slowly the blocks come (an offline render slower than real time
        while the meter is hidden). Half the meter's shortest hold, so that a reader that
        drops levels older than its hold still shows the first reading after a pause in its
        reading while blocks keep coming. */
    static constexpr double longestGatheringMs = 250.0;

    /** The sample rate of the blocks to come, which turns the samples a reading covers into
        seconds. */
    void setSampleRate (double sampleRate) noexcept;

    /** Audio thread: adds one block's levels (`numSamples` long; empty blocks add nothing)
        and stamps the time it came. No lock, no allocation: atomics and one clock read.

        It also follows how long the host's callbacks last, which is how long a reader must
        wait before it can tell that no block is coming. A host may split a callback into
        blocks (16384 samples into 16000 + 384) that come right after each other, and calls
        again once that audio has played: a block that comes sooner after the one before
        than half that block lasts belongs to the same callback. A callback lasts the time
        between the starts of the last two callbacks, the shorter of the last two such
        times (one pause, the host stopped and started again, is no callback's time), or
        its longest block when that is longer. */
    void addBlock (Levels input, Levels output, float blockPeak, int numSamples) noexcept;

    /** Takes everything gathered since the last call and starts again; zeros (and 0 seconds)
        when nothing came. Not-a-number levels never become a peak. The reading carries when
        its last block came, so that a reader can tell old levels from audio that plays.
        From now on a reader is reading, until it calls stopReading. */
    Reading take() noexcept;

    /** The reader stops reading (nothing shows the levels): until the next take, gathering
        keeps only the last moments. */
    void stopReading() noexcept;

    /** Drops everything gathered (the engine prepared anew); whether a reader is reading
        stays as it was. */
    void clear() noexcept;

private:
    // Each word packs a float (a peak, or a sum of squares over samples) in its low 32
    // bits and the number of samples it covers in its high 32 bits; 0 means empty.
    using Word = std::uint64_t;
    static_assert (std::atomic<Word>::is_always_lock_free);
    static_assert (std::atomic<double>::is_always_lock_free);

    static Word pack (float value, std::uint64_t samples) noexcept;
    static float valueOf (Word w) noexcept;
    static std::uint64_t samplesOf (Word w) noexcept { return w >> 32; }

    // A word that holds `restart` samples or more starts afresh too.
    static void addPeak (std::atomic<Word>& word, float peak, int numSamples, bool afresh, std::uint64_t restart) noexcept;
    static void addSquares (std::atomic<Word>& word, float rms, int numSamples, bool afresh,
                            std::uint64_t restart) noexcept;
    Reading takeLevels() noexcept;
    static float takePeak (std::atomic<Word>& word, std::uint64_t& samples) noexcept;
    static float takeRms (std::atomic<Word>& word, std::uint64_t& samples) noexcept;

    std::atomic<Word> inputPeak { 0 }, inputSquares { 0 }, outputPeak { 0 }, outputSquares { 0 }, blockPeak { 0 };
    std::atomic<std::uint32_t> restartAfter { 24000 };
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<Clock> clock { &steadyClockMs };
    std::atomic<double> lastBlockMs { 0.0 }; // 0: no block yet
    std::atomic<std::uint32_t> lastBlockSamples { 0 };
    std::atomic<double> gatheringStartMs{0.0}; // the first block since the last reading; 0: none
    std::atomic<double> callbackSeconds{0.0};
    std::atomic<bool> readerReading { false };
    static_assert (std::atomic<Clock>::is_always_lock_free);

    // The host's callbacks, followed by the audio thread alone.
    double callbackStartMs = 0.0;                                     // 0: no callback yet
    std::uint32_t callbackLongestBlock = 0;                           // samples
    double callbackIntervalMs = 0.0, earlierCallbackIntervalMs = 0.0; // 0: not seen yet
};

/** Matches the processed signal's level to the input's (by RMS or by peak), or limits it to the
    input's level, with a slow linear smoother on the correcting gain. */
class AutoGain
{
public:
    enum Mode
    {
        off = 0,
        onRms = 1,
        onPeak = 2,
        rmsInputLimit = 3,
        peakInputLimit = 4
    };

    static constexpr double rampSeconds = 0.07;
    static constexpr float minGain = 0.25f;
    static constexpr float maxGain = 4.0f;

    void prepare (double sampleRate) noexcept;
    /** Gain back to unity, detectors to zero, no mode seen yet. */
    void reset() noexcept;

    /** Scales channel 0 (and channel 1 when there are two input channels) of `processed`
        against the same channels of `input`. */
    void process (float* const* processed, const float* const* input, int numInputChannels, int numSamples,
                  int mode) noexcept;

    /** After a non-finite block: starts again from unity when any of its state is not finite. */
    bool resetIfNotFinite() noexcept;

    float getCurrentGain() const noexcept { return smoother.getCurrentValue(); }
    int getLastMode() const noexcept { return lastMode; }

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& getSmoother() noexcept { return smoother; }
    const juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>& getSmoother() const noexcept
    {
        return smoother;
    }

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother { 1.0f };
    float inputPower = 0.0f, outputPower = 0.0f;
    float inputPeak = 0.0f, outputPeak = 0.0f;
    int lastMode = -1;
    float sampleRate = 44100.0f;
};
