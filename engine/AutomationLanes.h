#pragma once

#include <array>
#include <atomic>
#include <cstddef>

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

/** Lane defaults: 0 except resonance (0.707) for values, 0 except filterOn (1) for switches. */
inline constexpr float defaultLaneValue (int lane) { return lane == laneResonance ? 0.707f : 0.0f; }
inline constexpr float defaultSwitchValue (int lane) { return lane == laneFilterOn ? 1.0f : 0.0f; }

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
    std::array<std::atomic<float>, numAutomationLanes> lastLaneValue {};
    std::array<std::atomic<bool>, numAutomationLanes> lastLaneValueValid {};
    // Values in force after the lane step (lanes 0-4) and switches (lanes 0, 1, 2, 5).
    std::array<std::atomic<float>, numAutomationLanes> effectiveValues {};
    std::array<std::atomic<bool>, numAutomationLanes> effectiveSwitches {};

    /** Raised by the editor while it moves its own controls to the values in force. */
    std::atomic<bool> laneSyncGuard { false };

    AutomationLanes();

    /** Lanes 4 and 5 address the filter group; lanes above 5 do nothing. */
    void setLaneAutomation (int lane, bool power, bool read, bool write);
    /** Stores the global flags; returns true when power went from off to on. */
    bool setGlobalAutomation (bool power, bool read, bool write);

    void updateFilterGroupRead();
    void clearFilterLaneRead (int lane);
    bool isFilterLaneRead (int lane) const;
    bool isLaneRead (int lane) const;
};
