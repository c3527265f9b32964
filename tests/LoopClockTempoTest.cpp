// The standalone loop clock, its loop-length settings and the tempo detector.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using testing_support::EngineFixture;

namespace
{
// Sample rate used by the helpers and most tests. Every conversion between seconds and samples
// below uses it, so 0.5 s is 24000 samples.
constexpr double rate = 48000.0;

/** Registers onsets at the given times (seconds) and returns the tempo afterwards. */
double tempoAfterOnsets (const std::vector<double>& seconds, double startTempo = 120.0)
{
    // Each call gets a fresh clock and detector, so no reference onset or smoothed tempo carries
    // from one case into the next. Both tempos are seeded so the smoothing starts from startTempo.
    LoopClock clock;
    clock.clockTempo.store (startTempo);
    clock.detectedTempo.store (startTempo);
    TempoDetector detector;
    for (double t : seconds)
        detector.registerOnset ((std::int64_t) std::llround (t * rate), rate, clock);
    // Each accepted interval must move the clock's running tempo to the same value as the detected
    // tempo, not just the detected one.
    EXPECT_EQ (clock.clockTempo.load(), clock.detectedTempo.load());
    return clock.detectedTempo.load();
}

/** A standalone engine: the internal clock and the detector run. */
EngineFixture makeStandaloneEngine (double sampleRate = rate, int blockSize = 512)
{
    EngineFixture f (sampleRate, blockSize);
    // Without this flag the engine neither runs the clock nor feeds the detector, as
    // RunsOnlyInTheStandaloneEngine checks.
    f.engine->runningStandalone.store (true);
    return f;
}

/** Fills the fixture's buffer with a kick drum pattern: a decaying 55 Hz thump every `period` samples. */
void fillKicks (EngineFixture& f, long long firstSample, double bpm)
{
    // Kick spacing in samples: at 48 kHz and 128 BPM this is 60 * 48000 / 128 = 22500 samples.
    const double period = 60.0 * f.sampleRate / bpm;
    constexpr double kickSeconds = 0.12, decaySeconds = 0.03, thumpHz = 55.0;
    for (int i = 0; i < f.buffer.getNumSamples(); ++i)
    {
        // The phase counts from the absolute sample index, not the block start. With callers
        // passing b * blockSize, this keeps the kicks evenly spaced across block boundaries.
        const double n = (double) (firstSample + i);
        // fmod gives the samples since the latest kick, and dividing by the rate turns that into
        // seconds. Each period thus sounds for its first 0.12 s and is silent for the rest.
        const double sinceKick = std::fmod (n, period) / f.sampleRate;
        float x = 0.0f;
        if (sinceKick < kickSeconds)
            x = (float) (0.9 * std::exp (-sinceKick / decaySeconds)
                         * std::sin (2.0 * juce::MathConstants<double>::pi * thumpHz * sinceKick));
        // Both channels carry the identical signal.
        f.buffer.setSample (0, i, x);
        f.buffer.setSample (1, i, x);
    }
}
} // namespace

// Worked numbers for the expected lags: at 48 kHz a 512-sample block lasts 10.67 ms, so 31 blocks
// are 0.33 s (about 181 BPM) and 80 blocks are 0.85 s (about 70 BPM). At 44.1 kHz blocks last
// 11.61 ms, giving 28 and 73.
TEST (TempoDetector, EnvelopeCoefficientAndLagRange)
{
    struct Case
    {
        double sampleRate;
        double coefficient;
        int minLag, maxLag;
    };
    const Case cases[] { { 44100.0, 0.01485, 28, 73 }, { 48000.0, 0.01365, 31, 80 } };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (TempoDetector::envelopeCoefficient (c.sampleRate), c.coefficient, 5e-6) << c.sampleRate;
        // Lags count history entries, and each entry is one block. The range therefore depends on
        // the block size as well as the rate.
        const auto range = TempoDetector::lagRange (c.sampleRate, 512, TempoDetector::historySize);
        EXPECT_EQ (range.minLag, c.minLag) << c.sampleRate;
        EXPECT_EQ (range.maxLag, c.maxLag) << c.sampleRate;
    }

    // A short history bounds the range; very long blocks raise the shortest lag to 2.
    const auto shortHistory = TempoDetector::lagRange (48000.0, 512, 40);
    // With only 40 entries the shortest lag stays 31, while the longest drops to 38, two below the
    // history length.
    EXPECT_EQ (shortHistory.minLag, 31);
    EXPECT_EQ (shortHistory.maxLag, 38);
    // At 8 kHz an 8192-sample block lasts over a second, so one beat spans less than one entry.
    // The shortest lag is still held at 2.
    EXPECT_EQ (TempoDetector::lagRange (8000.0, 8192, 512).minLag, 2);

    // The coefficient is clamped at both ends.
    EXPECT_DOUBLE_EQ (TempoDetector::envelopeCoefficient (1000.0), 0.45);
    // A very high rate reaches the lower bound 0.0005, as 1 kHz reached the upper bound 0.45.
    EXPECT_DOUBLE_EQ (TempoDetector::envelopeCoefficient (5.0e6), 0.0005);
}

TEST (TempoDetector, FoldTempo)
{
    // The table shows the rules. Values below 65 are doubled until in range (30 -> 60 -> 120, 64
    // -> 128). Values above 190 are halved (400 -> 200 -> 100). Values just outside 70 .. 179 are
    // held at the nearer edge (65 and 66 -> 70, 190 -> 179).
    const std::pair<double, double> cases[] { { 40.0, 80.0 },  { 150.0, 150.0 }, { 200.0, 100.0 }, { 400.0, 100.0 },
                                              { 30.0, 120.0 }, { 64.0, 128.0 },  { 65.0, 70.0 },   { 190.0, 179.0 },
                                              { 191.0, 95.5 }, { 66.0, 70.0 } };
    for (const auto& [in, out] : cases)
        EXPECT_DOUBLE_EQ (TempoDetector::foldTempo (in), out) << in;
}

TEST (TempoDetector, Autocorrelation)
{
    const float series[] { 1.0f, 2.0f, 3.0f, 4.0f };
    // Lag 0 averages each value's square: 30 / 4 = 7.5.
    EXPECT_DOUBLE_EQ (TempoDetector::tempoAutocorrelation (series, 4, 0), (1.0 + 4.0 + 9.0 + 16.0) / 4.0);
    // Lag 1 pairs each value with the next: (2 + 6 + 12) / 3 = 6.67. The sum is divided by the
    // number of pairs, not by the series length.
    EXPECT_DOUBLE_EQ (TempoDetector::tempoAutocorrelation (series, 4, 1), (2.0 + 6.0 + 12.0) / 3.0);
    // Only the pair (1, 4) remains at lag 3.
    EXPECT_DOUBLE_EQ (TempoDetector::tempoAutocorrelation (series, 4, 3), 4.0);
    // A lag that leaves no pair, or a negative lag, yields -1e30, far below any product of these
    // values.
    EXPECT_DOUBLE_EQ (TempoDetector::tempoAutocorrelation (series, 4, 4), -1e30);
    EXPECT_DOUBLE_EQ (TempoDetector::tempoAutocorrelation (series, 4, -1), -1e30);
}

TEST (TempoDetector, OnsetIntervalRules)
{
    struct Case
    {
        const char* what;
        std::vector<double> onsets;
        double tempo;
        double startTempo = 120.0;
    };
    // Accepted intervals are blended as 0.82 of the old tempo plus 0.18 of the interval's folded
    // tempo. For example, 0.4 s is 150 BPM, and 0.82 * 120 + 0.18 * 150 = 125.4.
    const Case cases[] {
        { "0.5 s apart keeps 120", { 0.0, 0.5, 1.0 }, 120.0 },
        { "0.4 s apart moves to 125.4 after the first interval", { 0.0, 0.4 }, 0.82 * 120.0 + 0.18 * 150.0 },
        { "a single onset only starts the measurement", { 3.0 }, 120.0 },
        // Were the reference moved to 0.1 s the interval would be 0.3 s (200 -> 100 BPM).
        { "closer than 0.25 s is ignored and keeps the reference", { 0.0, 0.1, 0.4 }, 125.4 },
        { "0.25 s exactly counts (240 folds to 120)", { 0.0, 0.25 }, 0.82 * 100.0 + 0.18 * 120.0, 100.0 },
        { "above 1.85 s only restarts", { 0.0, 2.0 }, 120.0 },
        { "a restart is the new reference", { 0.0, 2.0, 2.4 }, 125.4 },
        { "1.85 s exactly counts (32.4 BPM folds to 129.7)", { 0.0, 1.85 },
          0.82 * 120.0 + 0.18 * (60.0 / 1.85 * 4.0) },
        { "1.5 s (40 BPM) is folded to 80", { 0.0, 1.5 }, 0.82 * 120.0 + 0.18 * 80.0 },
    };
    // Intervals from 0.25 s to 1.85 s inclusive are accepted. 1.85 s is 32.4 BPM, doubled twice to
    // 129.7, so that case expects 0.82 * 120 + 0.18 * 129.7, about 121.75.
    for (const auto& c : cases)
        EXPECT_NEAR (tempoAfterOnsets (c.onsets, c.startTempo), c.tempo, 1e-9) << c.what;

    // The smoothed tempo is clamped to 72 .. 178.
    EXPECT_DOUBLE_EQ (tempoAfterOnsets ({ 0.0, 0.35 }, 190.0), 178.0);
    // Worked numbers for the clamp: 0.35 s is 171.4 BPM, and 0.82 * 190 + 0.18 * 171.4 = 186.7 is
    // held to 178. 1.5 s folds to 80, and 0.82 * 60 + 0.18 * 80 = 63.6 is raised to 72.
    EXPECT_DOUBLE_EQ (tempoAfterOnsets ({ 0.0, 1.5 }, 60.0), 72.0);
}

TEST (TempoDetector, CounterResetRestartsTheMeasurement)
{
    // Switching global power on resets the sample counter while an old onset is the
    // reference; the next onset lies "before" it and must restart, not be ignored.
    LoopClock clock;
    TempoDetector detector;
    // The 600 s onset becomes the reference.
    detector.registerOnset ((std::int64_t) (600.0 * rate), rate, clock);
    // 0.1 s lies 599.9 s before the reference, a negative interval. It replaces the reference
    // instead of being dropped.
    detector.registerOnset ((std::int64_t) (0.1 * rate), rate, clock);
    EXPECT_EQ (detector.lastOnsetSample, (std::int64_t) (0.1 * rate));
    detector.registerOnset ((std::int64_t) (0.5 * rate), rate, clock);
    // 0.5 - 0.1 = 0.4 s, or 150 BPM, blended from the default 120 to 125.4. This shows the 0.1 s
    // onset really became the reference.
    EXPECT_NEAR (clock.detectedTempo.load(), 125.4, 1e-9);
}

TEST (TempoDetector, EstimateFromPeriodicHistory)
{
    // Worked: 44 entries * 512 / 48000 s = 0.469 s per beat, and 60 / 0.469 = 127.8 BPM.
    constexpr int period = 44; // entries; 512-sample blocks at 48 kHz make 127.8 BPM
    TempoDetector detector;
    LoopClock clock;
    for (int i = 0; i < TempoDetector::historySize; ++i)
        detector.pushHistory (i % period == 0 ? 1.0f : (i % period == 1 ? 0.5f : 0.0f));
    detector.estimateTempoFromHistory (rate, 512, clock);

    const double blockSeconds = 512.0 / rate;
    const double expectedBpm = 60.0 / (blockSeconds * period);
    // The history estimate blends differently from an onset interval: 0.72 of the new value plus
    // 0.28 of the old. So 0.72 * 127.8 + 0.28 * 120 = 125.6, and the test accepts anything within
    // 0.3 of that.
    EXPECT_NEAR (clock.detectedTempo.load(), 0.72 * expectedBpm + 0.28 * 120.0, 0.3);
    EXPECT_EQ (clock.clockTempo.load(), clock.detectedTempo.load());
}

TEST (TempoDetector, EstimateSkipsShortOrFlatHistory)
{
    struct Case
    {
        const char* what;
        int entries;
        bool flat;
    };
    // 159 entries of a periodic signal are too few to estimate from. A constant 0.25 and all zeros
    // have no periodicity. Each case leaves the default 120.
    const Case cases[] { { "159 entries", 159, false }, { "flat full history", 512, true }, { "silence", 0, true } };
    for (const auto& c : cases)
    {
        TempoDetector detector;
        LoopClock clock;
        for (int i = 0; i < c.entries; ++i)
            detector.pushHistory (c.flat ? 0.25f : (i % 40 == 0 ? 1.0f : 0.0f));
        // Silence uses a full history of zeros, so the estimate is skipped because the history is
        // flat, not because it is short.
        if (c.entries == 0)
            for (int i = 0; i < TempoDetector::historySize; ++i)
                detector.pushHistory (0.0f);
        detector.estimateTempoFromHistory (rate, 512, clock);
        EXPECT_EQ (clock.detectedTempo.load(), 120.0) << c.what;
    }

    // Non-finite levels enter the history as 0.
    TempoDetector detector;
    detector.pushHistory (std::numeric_limits<float>::quiet_NaN());
    detector.pushHistory (std::numeric_limits<float>::infinity());
    // NaN and infinity are both stored as 0, and each still counts as an entry.
    EXPECT_EQ (detector.energyHistory[0], 0.0f);
    EXPECT_EQ (detector.energyHistory[1], 0.0f);
    EXPECT_EQ (detector.energyHistoryCount, 2);
}

TEST (TempoDetector, HistoryRingWrapsAt512)
{
    TempoDetector detector;
    for (int i = 0; i < 600; ++i)
        detector.pushHistory ((float) i);
    // The count stops at the capacity 512, while the write index wraps to 600 % 512 = 88. Slot 0
    // now holds the 513th value pushed, 512.
    EXPECT_EQ (detector.energyHistoryCount, 512);
    EXPECT_EQ (detector.energyHistoryWrite, 600 % 512);
    EXPECT_EQ (detector.energyHistory[0], 512.0f);
}

TEST (TempoDetector, KickPatternAt128BpmIsFoundInTwentySeconds)
{
    auto f = makeStandaloneEngine();
    constexpr double bpm = 128.0;
    // 20 s at 48 kHz in 512-sample blocks: 960000 / 512 = 1875 blocks.
    const int blocks = (int) (20.0 * rate / f.blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        // Each block continues the pattern from its absolute start sample.
        fillKicks (f, (long long) b * f.blockSize, bpm);
        f.process();
    }
    EXPECT_NEAR (f.engine->getDetectedTempo(), bpm, 2.0);
    EXPECT_EQ (f.engine->loopClock.clockTempo.load(), f.engine->getDetectedTempo());
    // The counter advances by every processed sample: 1875 * 512 = 960000.
    EXPECT_EQ (f.engine->tempoDetector.tempoSampleCounter.load(), (std::int64_t) blocks * f.blockSize);
}

TEST (TempoDetector, SilenceLeavesTheTempoAlone)
{
    auto f = makeStandaloneEngine();
    // 97 differs from the default 120, so any estimate taken from the silent history would show as
    // a change.
    f.engine->loopClock.clockTempo.store (97.0);
    f.engine->loopClock.detectedTempo.store (97.0);
    const int blocks = (int) (20.0 * rate / f.blockSize);
    f.buffer.clear();
    for (int b = 0; b < blocks; ++b)
        f.process();
    EXPECT_EQ (f.engine->getDetectedTempo(), 97.0);
    // 1875 blocks more than fill the 512-entry history, so the detector had a full history and
    // still left 97.
    EXPECT_EQ (f.engine->tempoDetector.energyHistoryCount, TempoDetector::historySize);
}

TEST (TempoDetector, RunsOnlyInTheStandaloneEngine)
{
    // This fixture is not made by makeStandaloneEngine, so the standalone flag stays off.
    EngineFixture f (rate, 512);
    for (int b = 0; b < 50; ++b)
    {
        fillKicks (f, (long long) b * f.blockSize, 128.0);
        f.process();
    }
    EXPECT_EQ (f.engine->tempoDetector.energyHistoryCount, 0);
    EXPECT_EQ (f.engine->tempoDetector.tempoSampleCounter.load(), 0);
}

TEST (LoopClock, LoopLengthInBars)
{
    LoopClock clock;
    // The default is index 2: 4 bars of 4 beats.
    EXPECT_EQ (clock.currentLoopLengthBeats(), 16.0); // initially 4 bars
    // Beats are 4 * 2^index, with the index held to 0 .. 8. So -3 gives 4 beats and 9 gives 1024.
    const std::pair<int, double> cases[] { { 0, 4.0 },    { 1, 8.0 },    { 2, 16.0 },   { 3, 32.0 }, { 4, 64.0 },
                                           { 5, 128.0 },  { 6, 256.0 },  { 7, 512.0 },  { 8, 1024.0 },
                                           { -3, 4.0 },   { 9, 1024.0 } };
    for (const auto& [index, beats] : cases)
    {
        // Minutes mode is switched on before each call to show that choosing a bar count leaves
        // it.
        clock.enableLoopMinutesMode();
        clock.setLoopBarsIndex (index);
        EXPECT_FALSE (clock.isLoopMinutesMode());
        EXPECT_EQ (clock.currentLoopLengthBeats(), beats) << index;
        EXPECT_EQ (clock.getLoopBarsIndex(), juce::jlimit (0, 8, index));
    }
}

TEST (LoopClock, LoopLengthInMinutes)
{
    struct Case
    {
        double maxMinutes, minutes, tempo;
        double storedMax, storedMinutes, beats;
    };
    // Beats are minutes times tempo, e.g. 30 * 120 = 3600. Minutes are held to at least 0.01 (1.2
    // beats) and at most the maximum. A maximum below 0.5 is raised to 0.5, which then caps 2
    // minutes at 0.5, or 60 beats. 1000 minutes cap at 480, and 480 * 100 = 48000 beats.
    const Case cases[] {
        { 480.0, 30.0, 120.0, 480.0, 30.0, 3600.0 },
        { 480.0, 0.0, 120.0, 480.0, 0.01, 1.2 },
        { 0.2, 2.0, 120.0, 0.5, 0.5, 60.0 },
        { 480.0, 1.0, 10.0, 480.0, 1.0, 20.0 }, // the tempo counts at least 20 BPM
        { 480.0, 1000.0, 100.0, 480.0, 480.0, 48000.0 },
    };
    for (const auto& c : cases)
    {
        LoopClock clock;
        clock.enableLoopMinutesMode();
        // The maximum is set first so that the minutes are limited by it.
        clock.setLoopMaxMinutes (c.maxMinutes);
        clock.setLoopMinutes (c.minutes);
        clock.clockTempo.store (c.tempo);
        EXPECT_EQ (clock.getLoopMaxMinutes(), c.storedMax);
        EXPECT_EQ (clock.getLoopMinutes(), c.storedMinutes);
        EXPECT_NEAR (clock.currentLoopLengthBeats(), c.beats, 1e-9) << c.minutes;
    }
}

TEST (LoopClock, NonFiniteSettingsAreIgnored)
{
    const double bad[] { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity() };
    for (double v : bad)
    {
        LoopClock clock;
        clock.setLoopMinutes (v);
        clock.setLoopMaxMinutes (v);
        // NaN and both infinities leave the defaults of 30 and 480 minutes.
        EXPECT_EQ (clock.getLoopMinutes(), 30.0);
        EXPECT_EQ (clock.getLoopMaxMinutes(), 480.0);
    }
}

TEST (LoopClock, AdvanceAndWrap)
{
    LoopClock clock;
    // advance returns the position before the move, 0 here. 512 samples at 120 BPM add 512 * 120 /
    // (48000 * 60) = 0.0213 beats.
    EXPECT_EQ (clock.advance (512, rate), 0.0);
    EXPECT_NEAR (clock.internalPlayheadBeats.load(), 512.0 * 120.0 / (rate * 60.0), 1e-12);

    // The clock runs at the tempo clamped to 60 .. 200.
    clock.internalPlayheadBeats.store (0.0);
    clock.clockTempo.store (400.0);
    clock.advance (48000, rate);
    // One second at 400 BPM runs as 200 BPM: 3.333 beats.
    EXPECT_NEAR (clock.internalPlayheadBeats.load(), 200.0 / 60.0, 1e-12);

    // Wraps at the loop length: 15.9 beats plus one second at 120 BPM in a 16-beat loop.
    clock.clockTempo.store (120.0);
    clock.internalPlayheadBeats.store (15.9);
    // 15.9 + 2 = 17.9 beats wraps at 16 to 1.9, and the position before the move, 15.9, is
    // returned.
    EXPECT_EQ (clock.advance (48000, rate), 15.9);
    EXPECT_NEAR (clock.internalPlayheadBeats.load(), 1.9, 1e-9);

    // No rate or no samples: nothing moves.
    clock.advance (512, 0.0);
    clock.advance (0, rate);
    clock.advance (-5, rate);
    // A zero rate, zero samples and negative samples each left the 1.9 untouched.
    EXPECT_NEAR (clock.internalPlayheadBeats.load(), 1.9, 1e-9);

    // A minutes loop shorter than 4 beats wraps at its own length.
    clock.enableLoopMinutesMode();
    clock.setLoopMinutes (0.01); // 1.2 beats at 120 BPM
    clock.internalPlayheadBeats.store (1.0);
    // 12000 samples are 0.25 s, or 0.5 beats at 120 BPM. 1.0 + 0.5 = 1.5 then wraps at 1.2 to 0.3.
    clock.advance (12000, rate); // + 0.5 beats
    EXPECT_NEAR (clock.internalPlayheadBeats.load(), 0.3, 1e-9);
    // The lanes still get 4 beats for a 1.2-beat loop.
    EXPECT_EQ (LoopClock::laneLengthForLoop (clock.currentLoopLengthBeats()), 4.0);

    // A loop shortened far below the position still lands inside it.
    clock.internalPlayheadBeats.store (90000.0);
    // One sample barely moves the playhead, but 90000 beats lies far past the 1.2-beat loop. The
    // result must still fall in [0, 1.2), which subtracting the length once would not give.
    clock.advance (1, rate);
    EXPECT_GE (clock.internalPlayheadBeats.load(), 0.0);
    EXPECT_LT (clock.internalPlayheadBeats.load(), 1.2);
}

TEST (LoopClock, ARestartFromTheMessageThreadIsNeverLost)
{
    // Switching global power on restarts the loop from the message thread while the
    // audio thread may be advancing it: the restart must not be overwritten by an
    // advance that started from the old position.
    LoopClock clock;
    // A 1024-beat loop lets the playhead reach 100 long before any wrap.
    clock.setLoopBarsIndex (8); // 1024 beats
    // 24000 samples is 0.5 s, one beat at 120 BPM and 48 kHz.
    constexpr int oneBeat = 24000; // at 120 BPM and 48 kHz

    std::atomic<bool> stop { false };
    std::atomic<long long> advances { 0 };
    // Plays the audio thread, advancing one beat at a time as fast as it can and counting each
    // finished advance.
    std::thread audio ([&] {
        while (! stop.load())
        {
            clock.advance (oneBeat, rate);
            advances.fetch_add (1);
        }
    });

    int lost = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    for (int i = 0; i < 5000 && std::chrono::steady_clock::now() < deadline; ++i)
    {
        // Waiting for 100 beats makes a lost restart stand out, since it would leave the playhead
        // near 100 rather than near 0.
        while (clock.internalPlayheadBeats.load() < 100.0 && ! stop.load())
            std::this_thread::yield();

        const long long before = advances.load();
        // This is the restart that an advance on the audio thread must not overwrite.
        clock.internalPlayheadBeats.store (0.0);
        // Two more finished advances guarantee at least one began after the store. Only an advance
        // already in flight at the store could carry the old position forward.
        while (advances.load() < before + 2)
            std::this_thread::yield();
        const double position = clock.internalPlayheadBeats.load();
        // The bound is one beat per advance counted since the store, plus one for an advance whose
        // move has landed but whose count is not yet added. For example, with 3 counted, anything
        // above 4 beats came from the old position.
        const long long after = advances.load();

        // From 0, at most one beat for each advance that has finished since.
        if (position > (double) (after - before + 1) + 1e-9)
            ++lost;
    }
    stop.store (true);
    audio.join();
    EXPECT_EQ (lost, 0);
}

TEST (LoopClock, LaneLengthFollowsTheLoopInTheStandaloneEngine)
{
    struct Case
    {
        bool minutes;
        int barsIndex;
        double loopMinutes;
        double laneBeats;
        int laneTicks;
    };
    // Lane ticks are 24 per beat: 16 * 24 = 384 and 1024 * 24 = 24576. Lane beats follow the loop
    // but stay within 4 .. 1024. At 120 BPM, 30 minutes is 3600 beats, held to 1024. 0.01 minutes
    // is 1.2 beats, raised to 4, and 0.1 minutes is 12 beats, kept as it is.
    const Case cases[] { { false, 2, 0.0, 16.0, 384 },      { false, 8, 0.0, 1024.0, 24576 },
                         { false, 0, 0.0, 4.0, 96 },        { true, 0, 30.0, 1024.0, 24576 },
                         { true, 0, 0.01, 4.0, 96 },        { true, 0, 0.1, 12.0, 288 } };
    for (const auto& c : cases)
    {
        auto f = makeStandaloneEngine();
        auto& e = *f.engine;
        if (c.minutes)
        {
            e.enableLoopMinutesMode();
            e.setLoopMinutes (c.loopMinutes);
        }
        else
        {
            e.setLoopBarsIndex (c.barsIndex);
        }
        // The first argument switches global power on; without it the standalone clock stays
        // still.
        e.setGlobalAutomation (true, false, false);
        // One block is enough for the lanes to take the loop's length.
        f.process();
        EXPECT_EQ (e.lanes.loopLengthBeats.load(), c.laneBeats) << c.barsIndex << " " << c.loopMinutes;
        EXPECT_EQ (e.lanes.loopLengthTicks.load(), c.laneTicks) << c.barsIndex << " " << c.loopMinutes;
    }

    // In a 30-minute loop the clock runs past 1024 beats although the lanes stop there.
    auto f = makeStandaloneEngine();
    auto& e = *f.engine;
    e.enableLoopMinutesMode();
    e.setLoopMinutes (30.0);
    e.setGlobalAutomation (true, false, false);
    // 2000 beats is past the lanes' 1024-beat limit but inside the 3600-beat loop, so the clock
    // keeps counting up instead of wrapping.
    e.loopClock.internalPlayheadBeats.store (2000.0);
    f.process();
    EXPECT_GT (e.loopClock.internalPlayheadBeats.load(), 2000.0);
    EXPECT_EQ (e.lanes.loopLengthBeats.load(), 1024.0);
}

TEST (LoopClock, AnEmptyBlockLeavesTheLaneLengthAlone)
{
    // A block without samples does not move the clock, so the lane length does not
    // follow the loop either: a longer imported length stands until the clock moves.
    auto f = makeStandaloneEngine();
    auto& e = *f.engine;
    e.setGlobalAutomation (true, false, false);
    // 1000 beats and 24000 ticks differ from the default loop's 16 and 384, so any update would
    // show.
    e.lanes.loopLengthBeats.store (1000.0);
    e.lanes.loopLengthTicks.store (24000);

    // A two-channel buffer holding zero samples.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    e.processBlock (empty, midi);
    EXPECT_EQ (e.loopClock.internalPlayheadBeats.load(), 0.0);
    EXPECT_EQ (e.lanes.loopLengthBeats.load(), 1000.0);
    EXPECT_EQ (e.lanes.loopLengthTicks.load(), 24000);

    // The next block with samples moves the clock and the lane length follows the loop.
    f.process();
    EXPECT_GT (e.loopClock.internalPlayheadBeats.load(), 0.0);
    // The default 4-bar loop: 16 beats, 384 ticks.
    EXPECT_EQ (e.lanes.loopLengthBeats.load(), 16.0);
    EXPECT_EQ (e.lanes.loopLengthTicks.load(), 384);
}

TEST (LoopClock, ClockRunsOnlyWithGlobalPowerInTheStandaloneEngine)
{
    auto f = makeStandaloneEngine();
    auto& e = *f.engine;
    f.process();
    // Standalone but with power still off, a block leaves the clock at 0.
    EXPECT_EQ (e.loopClock.internalPlayheadBeats.load(), 0.0);

    e.setGlobalAutomation (true, false, false);
    f.process();
    // With power on, one 512-sample block at 120 BPM moves the playhead 0.0213 beats.
    EXPECT_NEAR (e.loopClock.internalPlayheadBeats.load(), 512.0 * 120.0 / (rate * 60.0), 1e-12);

    // A plug-in never runs it, even with the flag set.
    testing_support::ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    // With the wrapper type set to VST3 the engine is a plug-in. Forcing runningStandalone and
    // power on still leaves its clock at 0.
    EngineFixture plugin (rate, 512);
    plugin.engine->runningStandalone.store (true);
    plugin.engine->setGlobalAutomation (true, false, false);
    plugin.process();
    EXPECT_EQ (plugin.engine->loopClock.internalPlayheadBeats.load(), 0.0);
}

TEST (LoopClock, ResetsOnPrepareAndOnRisingGlobalPower)
{
    auto f = makeStandaloneEngine();
    auto& e = *f.engine;
    // Power is on from the start, so the kick blocks advance the clock and the sample counter.
    e.setGlobalAutomation (true, true, false);
    for (int b = 0; b < 20; ++b)
    {
        fillKicks (f, (long long) b * f.blockSize, 128.0);
        f.process();
    }
    // A tempo unlike the default, so later checks show that neither a restart nor prepare resets
    // it.
    e.loopClock.clockTempo.store (133.0);
    e.loopClock.detectedTempo.store (133.0);
    ASSERT_GT (e.loopClock.internalPlayheadBeats.load(), 0.0);
    ASSERT_GT (e.tempoDetector.tempoSampleCounter.load(), 0);

    // Power already on: nothing restarts.
    e.setGlobalAutomation (true, false, true);
    // Setting power on while it is already on is not a rising edge, so the playhead keeps its
    // position.
    EXPECT_GT (e.loopClock.internalPlayheadBeats.load(), 0.0);

    // Off then on is a rising edge: the playhead and the sample counter return to 0.
    e.setGlobalAutomation (false, false, false);
    e.setGlobalAutomation (true, false, false);
    EXPECT_EQ (e.loopClock.internalPlayheadBeats.load(), 0.0);
    EXPECT_EQ (e.tempoDetector.tempoSampleCounter.load(), 0);
    EXPECT_GT (e.tempoDetector.energyHistoryCount, 0); // the history stays

    f.process();
    e.setLoopBarsIndex (5);
    // In the standalone engine, prepareToPlay resets all of the detector's state, including the
    // history and onset tracking. It keeps the detected tempo and the bar setting chosen just
    // before.
    e.prepareToPlay (rate, 512);
    EXPECT_EQ (e.loopClock.internalPlayheadBeats.load(), 0.0);
    EXPECT_EQ (e.tempoDetector.tempoSampleCounter.load(), 0);
    EXPECT_EQ (e.tempoDetector.energyHistoryCount, 0);
    EXPECT_EQ (e.tempoDetector.energyHistoryWrite, 0);
    EXPECT_EQ (e.tempoDetector.onsetLevel, 0.0f);
    EXPECT_EQ (e.tempoDetector.onsetEnvelope, 0.0f);
    EXPECT_EQ (e.tempoDetector.onsetFloor, 1e-8f);
    EXPECT_EQ (e.tempoDetector.lastOnsetSample, -1);
    EXPECT_FALSE (e.tempoDetector.onsetArmed);
    EXPECT_EQ (e.getDetectedTempo(), 133.0);
    EXPECT_EQ (e.getLoopBarsIndex(), 5);
}

TEST (LoopClock, PluginPrepareAndPowerLeaveTheClockAlone)
{
    testing_support::ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    EngineFixture f (rate, 512);
    auto& e = *f.engine;
    e.loopClock.internalPlayheadBeats.store (3.0);
    e.tempoDetector.tempoSampleCounter.store (999);
    e.setGlobalAutomation (true, false, false);
    e.prepareToPlay (rate, 512);
    // In a plug-in, prepareToPlay leaves the engine non-standalone. Neither it nor switching power
    // on touches the playhead at 3 or the counter at 999.
    EXPECT_FALSE (e.runningStandalone.load());
    EXPECT_EQ (e.loopClock.internalPlayheadBeats.load(), 3.0);
    EXPECT_EQ (e.tempoDetector.tempoSampleCounter.load(), 999);
}
