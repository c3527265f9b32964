#include "engine/AutomationLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float switchOnThreshold = 0.5f;
}

AutomationLanes::AutomationLanes()
{
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        valueTracks[(std::size_t) lane].assign ((std::size_t) laneTrackLength, defaultLaneValue (lane));
        switchTracks[(std::size_t) lane].assign ((std::size_t) laneTrackLength, defaultSwitchValue (lane));
        lastLaneValue[(std::size_t) lane].store (defaultLastLaneValue (lane));
        effectiveValues[(std::size_t) lane].store (defaultLaneValue (lane));
        effectiveSwitches[(std::size_t) lane].store (lane == laneFilterOn);
    }
}

void AutomationLanes::setLaneAutomation (int lane, bool power, bool read, bool write)
{
    if (lane < 0 || lane >= numAutomationLanes)
        return;

    const int group = lane >= filterLaneGroup ? filterLaneGroup : lane;

    lanePower[(std::size_t) group].store (power);
    const bool wasWriting = laneWrite[(std::size_t) group].exchange (write);

    if (wasWriting && ! write)
    {
        if (group == filterLaneGroup)
            forgetLastValues (laneFilter, laneFilterOn);
        else
            forgetLastValues (group, group);
    }

    if (group == filterLaneGroup)
    {
        for (auto& flag : filterLaneRead)
            flag.store (read);
        updateFilterGroupRead();
    }
    else
    {
        laneRead[(std::size_t) group].store (read);
    }
}

bool AutomationLanes::setGlobalAutomation (bool power, bool read, bool write)
{
    const bool wasOn = globalPower.exchange (power);
    globalRead.store (read);
    globalWrite.store (write);
    return power && ! wasOn;
}

void AutomationLanes::updateFilterGroupRead()
{
    laneRead[filterLaneGroup].store (filterLaneRead[0].load() || filterLaneRead[1].load() || filterLaneRead[2].load());
}

void AutomationLanes::clearFilterLaneRead (int lane)
{
    if (lane < laneFilter || lane > laneFilterOn)
        return;
    filterLaneRead[(std::size_t) (lane - laneFilter)].store (false);
    updateFilterGroupRead();
}

bool AutomationLanes::isFilterLaneRead (int lane) const
{
    if (lane < laneFilter || lane > laneFilterOn)
        return false;
    return filterLaneRead[(std::size_t) (lane - laneFilter)].load();
}

bool AutomationLanes::isLaneRead (int lane) const
{
    if (lane >= 0 && lane < laneFilter)
        return laneRead[(std::size_t) lane].load();
    if (lane <= laneFilterOn)
        return lane >= 0 && (filterLaneRead[0].load() || filterLaneRead[1].load() || filterLaneRead[2].load());
    return false;
}

bool AutomationLanes::laneReadsForPlayback (int lane) const noexcept
{
    if (lane >= 0 && lane < laneFilter)
        return laneRead[(std::size_t) lane].load();
    return isFilterLaneRead (lane);
}

void AutomationLanes::markSwitchChange (int lane, bool on) noexcept
{
    if (lane < 0 || lane >= numAutomationLanes)
        return;
    const auto l = (std::size_t) lane;
    // Value and hold mark first: the audio thread reads them once it has taken the write.
    pendingSwitchValue[l].store (on);
    pendingSwitchStartsHold[l].store (groupWrites (lane));
    pendingSwitchWrite[l].store (true);
}

bool AutomationLanes::groupWrites (int lane) const noexcept
{
    if (lane < 0 || lane >= numAutomationLanes)
        return false;
    const auto group = (std::size_t) groupOfLane (lane);
    return globalPower.load() && lanePower[group].load() && laneWrite[group].load();
}

void AutomationLanes::forgetLastValues (int firstLane, int lastLane) noexcept
{
    for (int lane = std::max (firstLane, 0); lane <= std::min (lastLane, numAutomationLanes - 1); ++lane)
    {
        const auto l = (std::size_t) lane;
        lastLaneValueValid[l].store (false);
        lastLaneSwitchValid[l].store (false);
        pendingSwitchStartsHold[l].store (false);
    }
}

//==============================================================================
void AutomationLanes::clearAllAutomation()
{
    for (int group = 0; group < numAutomationLanes; ++group)
    {
        lanePower[(std::size_t) group].store (false);
        laneRead[(std::size_t) group].store (false);
        laneWrite[(std::size_t) group].store (false);
    }
    globalPower.store (false);
    globalRead.store (false);
    globalWrite.store (false);
    for (auto& hold : touchHold)
        hold.store (false);
    for (auto& flag : filterLaneRead)
        flag.store (false);
    updateFilterGroupRead();

    const juce::SpinLock::ScopedLockType lock (laneLock);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        const auto l = (std::size_t) lane;
        std::fill (valueTracks[l].begin(), valueTracks[l].end(), defaultLaneValue (lane));
        std::fill (switchTracks[l].begin(), switchTracks[l].end(), defaultSwitchValue (lane));
        effectiveValues[l].store (defaultLaneValue (lane));
        effectiveSwitches[l].store (lane == laneFilterOn);
        lastLaneValue[l].store (defaultLastLaneValue (lane));
    }
    forgetLastValues (0, numAutomationLanes - 1);
}

void AutomationLanes::clearLaneAutomation (int lane)
{
    if (lane < 0 || lane >= numAutomationLanes)
        return;

    if (lane < laneFilter)
    {
        const auto l = (std::size_t) lane;
        lanePower[l].store (false);
        laneRead[l].store (false);
        laneWrite[l].store (false);

        const juce::SpinLock::ScopedLockType lock (laneLock);
        std::fill (valueTracks[l].begin(), valueTracks[l].end(), 0.0f);
        std::fill (switchTracks[l].begin(), switchTracks[l].end(), 0.0f);
        effectiveValues[l].store (0.0f);
        effectiveSwitches[l].store (false);
        lastLaneValue[l].store (0.0f);
        forgetLastValues (lane, lane);
        return;
    }

    lanePower[filterLaneGroup].store (false);
    laneWrite[filterLaneGroup].store (false);
    for (auto& flag : filterLaneRead)
        flag.store (false);
    updateFilterGroupRead();

    const juce::SpinLock::ScopedLockType lock (laneLock);
    // Value track 5 carries nothing and is left as it is.
    for (int l = laneFilter; l <= laneResonance; ++l)
    {
        std::fill (valueTracks[(std::size_t) l].begin(), valueTracks[(std::size_t) l].end(), defaultLaneValue (l));
        effectiveValues[(std::size_t) l].store (defaultLaneValue (l));
    }
    for (int l = laneFilter; l <= laneFilterOn; ++l)
    {
        const auto i = (std::size_t) l;
        std::fill (switchTracks[i].begin(), switchTracks[i].end(), defaultSwitchValue (l));
        effectiveSwitches[i].store (l == laneFilterOn);
        lastLaneValue[i].store (defaultLastLaneValue (l));
    }
    forgetLastValues (laneFilter, laneFilterOn);
}

//==============================================================================
int AutomationLanes::laneIndexForPosition (double beats, bool pluginMode) const noexcept
{
    if (! std::isfinite (beats))
        return 0;

    if (pluginMode)
    {
        // The modulo is taken in double precision, so that no position can overflow
        // an integer; for every representable tick it equals the integer modulo.
        double index = std::fmod (std::floor (beats * laneTicksPerBeat), (double) laneTrackLength);
        if (index < 0.0)
            index += laneTrackLength;
        return std::clamp ((int) index, 0, laneTrackLength - 1);
    }

    const int lengthTicks = loopLengthTicks.load();
    if (lengthTicks <= 0)
        return 0;

    const double lengthBeats = (double) lengthTicks / laneTicksPerBeat;
    double r = std::fmod (beats, lengthBeats);
    if (r < 0.0)
        r += lengthBeats;
    if (r >= lengthBeats)
        r = 0.0;

    const double index = std::floor (r * laneTicksPerBeat);
    if (index < 0.0)
        return 0;
    return (int) std::min (index, (double) (lengthTicks - 1));
}

void AutomationLanes::writeLaneSegment (std::vector<float>& track, float value, double fromBeats, double toBeats,
                                        bool pluginMode) noexcept
{
    const auto trackSize = track.size();
    if (pluginMode)
    {
        if (trackSize < (std::size_t) laneTrackLength)
            return;
    }
    else
    {
        const int lengthTicks = loopLengthTicks.load();
        if (lengthTicks <= 0 || trackSize < (std::size_t) lengthTicks)
            return;
    }

    const double steps = std::ceil (std::abs (toBeats - fromBeats) * laneTicksPerBeat);
    const int count = std::isfinite (steps) ? (int) std::clamp (steps + 2.0, 2.0, (double) maxSegmentPoints)
                                            : maxSegmentPoints;

    int largestIndex = -1;
    for (int i = 0; i < count; ++i)
    {
        const double position = fromBeats + (toBeats - fromBeats) * (double) i / (double) (count - 1);
        const int index = laneIndexForPosition (position, pluginMode);
        track[(std::size_t) index] = value;
        largestIndex = std::max (largestIndex, index);
    }

    if (pluginMode)
    {
        // A plug-in's lane length only grows, by recording.
        const int top = largestIndex + 1;
        if (loopLengthTicks.load() < top)
        {
            const int ticks = std::clamp (top, minLaneLengthTicks, laneTrackLength);
            loopLengthTicks.store (ticks);
            loopLengthBeats.store (std::clamp ((double) ticks / laneTicksPerBeat, 1.0, maxLaneLengthBeats));
        }
    }
}

void AutomationLanes::runDownTouchCountdowns() noexcept
{
    for (auto& countdown : touchCountdown)
    {
        int blocks = countdown.load();
        // A mark set meanwhile by parameterChanged wins over the decrement.
        if (blocks > 0)
            countdown.compare_exchange_strong (blocks, blocks - 1);
    }
}

void AutomationLanes::recordSwitch (int lane, double from, double to, bool pluginMode) noexcept
{
    const auto l = (std::size_t) lane;
    auto& track = switchTracks[l];

    if (! pendingSwitchWrite[l].exchange (false))
    {
        // A switch changed during this pass keeps recording its state, block by block, as a
        // touched knob does: the lane plays the whole hold, not only the block of the change.
        if (lastLaneSwitchValid[l].load())
            writeLaneSegment (track, lastLaneSwitch[l].load() ? 1.0f : 0.0f, from, to, pluginMode);
        return;
    }

    const bool on = pendingSwitchValue[l].load();
    writeLaneSegment (track, on ? 1.0f : 0.0f, from, to, pluginMode);

    // A change made before writing came on is written in this block only: it must not
    // overwrite an earlier take for the rest of the pass. A hold already running goes on
    // with the newer state.
    if (pendingSwitchStartsHold[l].exchange (false) || lastLaneSwitchValid[l].load())
    {
        lastLaneSwitch[l].store (on);
        lastLaneSwitchValid[l].store (true);
        // Writing switched off meanwhile has ended the hold before this block started it
        // again: end it here, or it would go on the next time writing comes on.
        if (! laneWrite[(std::size_t) groupOfLane (lane)].load())
            lastLaneSwitchValid[l].store (false);
    }
}

void AutomationLanes::runLaneStep (const LaneBlockPosition& position, bool pluginMode,
                                   LaneControls& controls) noexcept
{
    const LaneControls raw = controls;

    // One coherent view of the flags for each stage of the block.
    std::array<bool, numAutomationLanes> power {}, writing {}, reading {};
    const auto readFlags = [&]
    {
        for (int lane = 0; lane < numAutomationLanes; ++lane)
        {
            const auto group = (std::size_t) groupOfLane (lane);
            power[(std::size_t) lane] = lanePower[group].load();
            writing[(std::size_t) lane] = power[(std::size_t) lane] && laneWrite[group].load();
            reading[(std::size_t) lane] = power[(std::size_t) lane] && laneReadsForPlayback (lane);
        }
    };
    readFlags();

    const auto hasValue = [] (int lane) { return lane <= laneResonance; };
    const auto hasSwitch = [] (int lane) { return lane <= laneHigh || lane == laneFilterOn; };

    if (! pluginMode)
    {
        double beats = loopLengthBeats.load();
        if (position.known && position.hasLoop && position.loopEnd > position.loopStart)
            beats = std::max (position.loopEnd - position.loopStart, beats);
        beats = std::clamp (beats, 1.0, maxLaneLengthBeats);
        loopLengthBeats.store (beats);
        loopLengthTicks.store ((int) std::clamp (std::round (beats * laneTicksPerBeat), (double) minLaneLengthTicks,
                                                 (double) laneTrackLength));
    }

    const bool positionUsable = position.known && std::isfinite (position.start) && std::isfinite (position.end);
    if (! positionUsable || (! pluginMode && loopLengthTicks.load() < 1))
    {
        // Holding: without a position the read lanes keep what was last in force.
        for (int lane = 0; lane < numAutomationLanes; ++lane)
        {
            const auto l = (std::size_t) lane;
            const bool recordingNow = writing[l] && touchCountdown[l].load() > 0;
            if (! reading[l] || recordingNow || touchHold[l].load())
                continue;
            if (hasValue (lane))
                controls.values[l] = effectiveValues[l].load();
            if (hasSwitch (lane))
                controls.switches[l] = effectiveSwitches[l].load();
        }
        return;
    }

    // Touch bookkeeping: a change keeps recording for 48 blocks, a held control as long as it is held.
    std::array<bool, numAutomationLanes> held {}, touched {};
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        const auto l = (std::size_t) lane;
        held[l] = touchHold[l].load();
        int countdown = touchCountdown[l].load();
        touched[l] = countdown > 0 || held[l];
        // A mark set meanwhile by parameterChanged wins over the decrement.
        if (countdown > 0)
            touchCountdown[l].compare_exchange_strong (countdown, countdown - 1);
        if (held[l])
            touchCountdown[l].store (touchCountdownBlocks);
    }

    const double from = position.start;
    const double to = position.end;

    const juce::SpinLock::ScopedLockType lock (laneLock);
    // The clears switch the flags off before they take the lock: a block that waited
    // for them must not record into the tracks they have just cleared.
    readFlags();

    // Recording.
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        const auto l = (std::size_t) lane;
        if (! writing[l])
            continue;

        if (hasValue (lane) || lane == laneFilterOn)
        {
            auto& track = lane == laneFilterOn ? switchTracks[l] : valueTracks[l];
            if (touched[l])
            {
                const float v = lane == laneFilterOn ? (raw.switches[l] ? 1.0f : 0.0f) : raw.values[l];
                writeLaneSegment (track, v, from, to, pluginMode);
                lastLaneValue[l].store (v);
                lastLaneValueValid[l].store (true);
                // Writing switched off meanwhile has cleared the mark before this block
                // set it again: clear it here, or the lane would record this value at
                // once, untouched, the next time writing comes on.
                if (! laneWrite[(std::size_t) groupOfLane (lane)].load())
                    lastLaneValueValid[l].store (false);
            }
            else if (lastLaneValueValid[l].load())
            {
                // Once touched, a lane keeps recording its last value until writing stops.
                writeLaneSegment (track, lastLaneValue[l].load(), from, to, pluginMode);
            }
        }

        if (hasSwitch (lane))
            recordSwitch (lane, from, to, pluginMode);
    }

    // Playback; what was recorded in this block plays in this block.
    const auto i = (std::size_t) laneIndexForPosition (from, pluginMode);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        const auto l = (std::size_t) lane;
        if (! reading[l])
            continue;
        if (hasValue (lane))
            controls.values[l] = valueTracks[l][i];
        if (hasSwitch (lane))
            controls.switches[l] = switchTracks[l][i] >= switchOnThreshold;
    }

    // Precedence: a writing lane follows the control; a held control wins over reading.
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        const auto l = (std::size_t) lane;
        if (writing[l] && (touched[l] || lastLaneValueValid[l].load()))
        {
            if (hasValue (lane))
                controls.values[l] = raw.values[l];
            // The kills of lanes 0-2 are not overridden by writing.
            if (lane == laneFilterOn)
                controls.switches[l] = raw.switches[l];
        }

        if (reading[l] && held[l])
        {
            if (hasValue (lane))
                controls.values[l] = raw.values[l];
            if (lane == laneFilterOn)
                controls.switches[l] = raw.switches[l];
        }
    }
}
