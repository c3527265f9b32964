#pragma once

#include <array>
#include <atomic>

/** The standalone program's internal transport: a play position in beats that moves
    with the audio at the detected tempo and wraps at a loop length given in bars or
    in minutes. The editor writes the loop settings on the message thread; the audio
    thread advances the position and the tempo detector writes the tempo. */
struct LoopClock
{
    static constexpr std::array<int, 9> loopBarsTable { 1, 2, 4, 8, 16, 32, 64, 128, 256 };
    static constexpr int beatsPerBar = 4;
    static constexpr double initialTempo = 120.0;
    static constexpr double minClockTempo = 60.0;
    static constexpr double maxClockTempo = 200.0;
    // In minutes mode the loop length follows the tempo, never below 20 BPM.
    static constexpr double minMinutesModeTempo = 20.0;
    static constexpr double minLoopMinutes = 0.01;
    static constexpr double minLoopMaxMinutes = 0.5;
    // Bounds of the lane length that the clock hands to the lanes, in beats.
    static constexpr double minLaneLengthBeats = 4.0;
    static constexpr double maxLaneLengthBeats = 1024.0;

    std::atomic<double> internalPlayheadBeats { 0.0 };
    /** Drives the clock and the minutes-mode loop length. */
    std::atomic<double> clockTempo { initialTempo };
    /** What the user sees; always written together with clockTempo. */
    std::atomic<double> detectedTempo { initialTempo };
    std::atomic<int> loopBarsIndex { 2 };
    std::atomic<bool> loopMinutesMode { false };
    std::atomic<double> loopMinutes { 30.0 };
    std::atomic<double> loopMaxMinutes { 480.0 };

    int getLoopBarsIndex() const noexcept { return loopBarsIndex.load(); }
    bool isLoopMinutesMode() const noexcept { return loopMinutesMode.load(); }
    double getLoopMinutes() const noexcept { return loopMinutes.load(); }
    double getLoopMaxMinutes() const noexcept { return loopMaxMinutes.load(); }
    double getDetectedTempo() const noexcept { return detectedTempo.load(); }

    /** Chooses a loop of loopBarsTable[index] bars (index clamped to 0..8) and leaves minutes mode. */
    void setLoopBarsIndex (int index) noexcept;
    void enableLoopMinutesMode() noexcept;
    /** Stores 0.01 below 0.01, else at most max (loopMaxMinutes, 0.5); a non-finite value is ignored. */
    void setLoopMinutes (double minutes) noexcept;
    /** Stores at least 0.5; a non-finite value is ignored. */
    void setLoopMaxMinutes (double minutes) noexcept;

    /** The loop length in beats for the current settings and tempo. */
    double currentLoopLengthBeats() const noexcept;

    /** The lane length the lanes take from the clock: the loop length bounded to 4 .. 1024 beats. */
    static double laneLengthForLoop (double loopBeats) noexcept;

    /** Moves the position on by numSamples at sampleRate and wraps it at the loop length.
        Returns the position before the move (the block's own position); the caller
        hands laneLengthForLoop (currentLoopLengthBeats()) to the lanes. */
    double advance (int numSamples, double sampleRate) noexcept;
};
