/*
 * Implements the loop settings and the audio-thread step of the loop clock. The setters clamp what
 * the editor sends and store it in atomics. currentLoopLengthBeats turns either the bars choice or
 * the minutes setting into beats. advance moves the playhead by one block and wraps it at that
 * length. The length is clamped again when read, because setLoopMaxMinutes never re-clamps a
 * loopMinutes value that was stored earlier.
 */
#include "engine/LoopClock.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double secondsPerMinute = 60.0;
}

void LoopClock::setLoopBarsIndex (int index) noexcept
{
    loopBarsIndex.store (std::clamp (index, 0, (int) loopBarsTable.size() - 1));
    // Choosing bars leaves minutes mode, while enableLoopMinutesMode leaves the bars index alone,
    // so switching modes keeps the other mode's setting.
    loopMinutesMode.store (false);
}

void LoopClock::enableLoopMinutesMode() noexcept
{
    loopMinutesMode.store (true);
}

void LoopClock::setLoopMinutes (double minutes) noexcept
{
    if (! std::isfinite (minutes))
        return;

    // The upper bound is the current maximum. With a maximum of 480, a request of 600 stores 480.
    loopMinutes.store (minutes < minLoopMinutes ? minLoopMinutes
                                                : std::min (minutes, std::max (loopMaxMinutes.load(),
                                                                               minLoopMaxMinutes)));
}

void LoopClock::setLoopMaxMinutes (double minutes) noexcept
{
    if (! std::isfinite (minutes))
        return;

    loopMaxMinutes.store (std::max (minutes, minLoopMaxMinutes));
}

double LoopClock::currentLoopLengthBeats() const noexcept
{
    if (! loopMinutesMode.load())
    {
        const int index = std::clamp (loopBarsIndex.load(), 0, (int) loopBarsTable.size() - 1);
        // The default index 2 gives 4 bars, which is 16 beats.
        return (double) loopBarsTable[(size_t) index] * beatsPerBar;
    }

    const double stored = loopMinutes.load();
    const double minutes = stored < minLoopMinutes ? minLoopMinutes
                                                   : std::min (stored, std::max (loopMaxMinutes.load(),
                                                                                 minLoopMaxMinutes));
    // The length scales with tempo. 30 minutes at 120 BPM gives 3600 beats, and at 10 BPM the
    // floor gives 30 * 20 = 600.
    return minutes * std::max (clockTempo.load(), minMinutesModeTempo);
}

double LoopClock::laneLengthForLoop (double loopBeats) noexcept
{
    return std::clamp (std::max (loopBeats, minLaneLengthBeats), minLaneLengthBeats, maxLaneLengthBeats);
}

double LoopClock::advance (int numSamples, double sampleRate) noexcept
{
    const double start = internalPlayheadBeats.load();
    if (sampleRate <= 0.0 || numSamples <= 0)
        return start;

    const double tempo = std::clamp (clockTempo.load(), minClockTempo, maxClockTempo);
    const double loopBeats = currentLoopLengthBeats();

    // 512 samples at 48000 Hz and 120 BPM move the position by 512 * 120 / 2880000, about 0.0213
    // beats.
    double p = start + (double) numSamples * tempo / (sampleRate * secondsPerMinute);
    // A loop shortened far below the position would take very many subtractions.
    constexpr double manyLoops = 1024.0;
    if (loopBeats > 0.0 && p >= loopBeats * manyLoops)
        p = std::fmod (p, loopBeats);
    // A zero loop length is never wrapped, so this cannot spin forever.
    while (p >= loopBeats && loopBeats > 0.0)
        p -= loopBeats;

    // A restart from the message thread (global power switched on) that came in while
    // this block moved the clock wins over the move.
    double expected = start;
    // The exchange fails if another thread stored a new position since the load. That value then
    // stays and this block's move is dropped.
    internalPlayheadBeats.compare_exchange_strong (expected, std::max (p, 0.0));
    // The block's start is returned whether or not the exchange succeeded.
    return start;
}
