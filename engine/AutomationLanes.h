#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

/** Lane numbers, shared by the lane code, MotionRec files and the lane buttons. */
enum AutomationLane
{
    laneLow = 0,
    laneMid = 1,
    laneHigh = 2,
    laneFilter = 3,
    laneResonance = 4,
    laneFilterOn = 5
};

inline constexpr int numAutomationLanes = 6;
inline constexpr int numLaneGroups = 4;
inline constexpr int filterLaneGroup = 3;

inline constexpr int touchCountdownBlocks = 48;

// Tracks hold 24 ticks per beat over 1024 beats; a track index is a tick.
inline constexpr int laneTicksPerBeat = 24;
inline constexpr int laneTrackLength = 24576;
inline constexpr double maxLaneLengthBeats = 1024.0;
inline constexpr int minLaneLengthTicks = 96;
inline constexpr int initialLaneLengthTicks = 384;
inline constexpr double initialLaneLengthBeats = 16.0;
// A recorded segment never writes more points than this.
inline constexpr int maxSegmentPoints = 4096;

/** Lane defaults: 0 except resonance (0.707) for values, 0 except filterOn (1) for switches. */
inline constexpr float defaultLaneValue (int lane) { return lane == laneResonance ? 0.707f : 0.0f; }
inline constexpr float defaultSwitchValue (int lane) { return lane == laneFilterOn ? 1.0f : 0.0f; }
/** The last value a lane starts from: its value default, or for filterOn its switch default. */
inline constexpr float defaultLastLaneValue (int lane)
{
    return lane == laneFilterOn ? defaultSwitchValue (lane) : defaultLaneValue (lane);
}

/** Where a block sits on the lanes' time line, in beats. */
struct LaneBlockPosition
{
    bool known = false;
    double start = 0.0; // the block's position
    double end = 0.0;   // where its recorded segment ends
    bool hasLoop = false;
    double loopStart = 0.0, loopEnd = 0.0;
};

/** The lane-driven controls of one block: values of lanes 0-4, switches of lanes 0, 1, 2 and 5. */
struct LaneControls
{
    std::array<float, numAutomationLanes> values {};
    std::array<bool, numAutomationLanes> switches {};
};

/** Keeps parameter changes that one thread makes on purpose, and that are no touch of a
    control (writing the values in force back into the parameters), from marking lanes.
    It covers only the thread that raised it: a MIDI controller or host automation that
    arrives meanwhile on another thread is a real change and still marks its lane. */
class LaneSyncGuard
{
public:
    /** Raises the guard for the calling thread while it lives; nests. */
    class ScopedRaise
    {
    public:
        explicit ScopedRaise (LaneSyncGuard& g) noexcept
            : guard (g), previous (g.owner.exchange (juce::Thread::getCurrentThreadId()))
        {
        }
        ~ScopedRaise() { guard.owner.store (previous); }

    private:
        LaneSyncGuard& guard;
        juce::Thread::ThreadID previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedRaise)
    };

    /** True while the calling thread holds the guard raised. */
    bool coversCallingThread() const noexcept
    {
        const auto current = juce::Thread::getCurrentThreadId();
        return current != nullptr && owner.load() == current;
    }
    bool isRaised() const noexcept { return owner.load() != nullptr; }

private:
    std::atomic<juce::Thread::ThreadID> owner { nullptr };
};

/** The automation lanes' flags, marks and values in force. Everything here is a
    single atomic value that the editor, the state code, parameterChanged and the
    audio thread read and write without a lock. */
struct AutomationLanes
{
    // One per group (low, mid, high, filter); six slots, four used.
    std::array<std::atomic<bool>, numAutomationLanes> lanePower {};
    std::array<std::atomic<bool>, numAutomationLanes> laneRead {};
    std::array<std::atomic<bool>, numAutomationLanes> laneWrite {};
    // Read flags of the filter, resonance and filterOn lanes; the filter group's
    // laneRead is always their OR.
    std::array<std::atomic<bool>, 3> filterLaneRead {};

    std::atomic<bool> globalPower { false };
    std::atomic<bool> globalRead { false };
    std::atomic<bool> globalWrite { false };

    std::array<std::atomic<bool>, numAutomationLanes> touchHold {};
    std::array<std::atomic<int>, numAutomationLanes> touchCountdown {};
    std::array<std::atomic<bool>, numAutomationLanes> pendingSwitchWrite {};
    std::array<std::atomic<bool>, numAutomationLanes> pendingSwitchValue {};
    // The pending switch change was made while its group was writing: taking it starts a hold.
    std::array<std::atomic<bool>, numAutomationLanes> pendingSwitchStartsHold {};
    std::array<std::atomic<float>, numAutomationLanes> lastLaneValue {};
    std::array<std::atomic<bool>, numAutomationLanes> lastLaneValueValid {};
    // The switch state a writing group keeps recording (lanes 0, 1, 2 and 5) once the switch
    // has changed during the pass, as a touched knob keeps recording its last value.
    std::array<std::atomic<bool>, numAutomationLanes> lastLaneSwitch {};
    std::array<std::atomic<bool>, numAutomationLanes> lastLaneSwitchValid {};
    // Values in force after the lane step (lanes 0-4) and switches (lanes 0, 1, 2, 5).
    std::array<std::atomic<float>, numAutomationLanes> effectiveValues {};
    std::array<std::atomic<bool>, numAutomationLanes> effectiveSwitches {};

    /** Raised around the message thread's own parameter writes that are no touch. */
    LaneSyncGuard laneSyncGuard;

    /** The lane length: it bounds playback in the standalone program and is what
        MotionRec files store. */
    std::atomic<int> loopLengthTicks { initialLaneLengthTicks };
    std::atomic<double> loopLengthBeats { initialLaneLengthBeats };

    /** Guards the track contents (and the lane length during import and export). It is
        held only while tracks are copied, filled, read or written, never around an
        allocation or file access, so the audio thread waits at most for a copy. */
    juce::SpinLock laneLock;
    // Lane values in the parameters' own units and switch values 0 or 1; full length
    // from construction on and never resized.
    std::array<std::vector<float>, numAutomationLanes> valueTracks;
    std::array<std::vector<float>, numAutomationLanes> switchTracks;

    AutomationLanes();

    /** Lanes 4 and 5 address the filter group; lanes above 5 do nothing. */
    void setLaneAutomation (int lane, bool power, bool read, bool write);
    /** Stores the global flags; returns true when power went from off to on. */
    bool setGlobalAutomation (bool power, bool read, bool write);

    void updateFilterGroupRead();
    void clearFilterLaneRead (int lane);
    bool isFilterLaneRead (int lane) const;
    bool isLaneRead (int lane) const;

    /** A kill or filterOn change to be written into its switch track the next time its group
        records (parameterChanged, on whichever thread changed the parameter). */
    void markSwitchChange (int lane, bool on) noexcept;
    /** Whether a lane's group records now: global power, the group's power and its writing. */
    bool groupWrites (int lane) const noexcept;
    /** Ends what the lanes from `firstLane` to `lastLane` keep recording once touched: their
        last values and held switches; a switch change still pending no longer starts a hold.
        Writing switched off, a clear and an import end them. */
    void forgetLastValues (int firstLane, int lastLane) noexcept;

    /** Returns every flag, track and value in force to its default; the lane length,
        countdowns and pending switch writes stay. */
    void clearAllAutomation();
    /** Clears one group's flags and tracks (lanes 3-5 clear the whole filter group). */
    void clearLaneAutomation (int lane);

    /** The tick a position plays: wrapped over the whole track in a plug-in, over the
        lane length in the standalone program. */
    int laneIndexForPosition (double beats, bool pluginMode) const noexcept;
    /** Writes value over the ticks from fromBeats to toBeats; in a plug-in it grows the
        lane length to cover what was written. */
    void writeLaneSegment (std::vector<float>& track, float value, double fromBeats, double toBeats,
                           bool pluginMode) noexcept;

    /** The once-per-block lane step (audio thread): records, plays back and applies the
        precedence rules. `controls` enters with the raw parameter values and leaves with
        the values in force. */
    void runLaneStep (const LaneBlockPosition& position, bool pluginMode, LaneControls& controls) noexcept;

    /** Records a switch lane's pending change or held state over the block's segment. */
    void recordSwitch (int lane, double from, double to, bool pluginMode) noexcept;

    /** While global power is off the lane step does not run, but a touch still ages: a
        control moved then must not start recording the moment power comes back on. */
    void runDownTouchCountdowns() noexcept;

    static constexpr int groupOfLane (int lane) noexcept { return lane >= filterLaneGroup ? filterLaneGroup : lane; }
    /** The read flag that playback of a lane tests. */
    bool laneReadsForPlayback (int lane) const noexcept;
};
