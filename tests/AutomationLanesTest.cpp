// Automation lanes: tick positions, recorded segments, the lane step's recording,
// playback and precedence, the clear operations and an end-to-end run through
// processBlock with a host play head.

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using testing_support::EngineFixture;
using testing_support::ScopedWrapperType;

namespace
{
constexpr bool plugin = true;
constexpr bool standalone = false;

LaneBlockPosition blockAt (double start, double end)
{
    LaneBlockPosition p;
    p.known = true;
    p.start = start;
    p.end = end;
    return p;
}

LaneControls rawControls (float low = 0.0f, float filter = 0.0f, float resonance = 0.707f, bool killLow = false,
                          bool filterOn = true)
{
    LaneControls c;
    c.values[laneLow] = low;
    c.values[laneFilter] = filter;
    c.values[laneResonance] = resonance;
    c.switches[laneLow] = killLow;
    c.switches[laneFilterOn] = filterOn;
    return c;
}

void fillTrack (std::vector<float>& track, float value)
{
    std::fill (track.begin(), track.end(), value);
}

/** Runs one lane step and returns the controls in force. */
LaneControls step (AutomationLanes& lanes, const LaneBlockPosition& position, LaneControls controls,
                   bool pluginMode = plugin)
{
    lanes.runLaneStep (position, pluginMode, controls);
    return controls;
}

/** A host transport that a test moves by hand. */
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! reportsPosition)
            return {};
        PositionInfo info;
        info.setPpqPosition (ppq);
        info.setBpm (bpm);
        info.setIsPlaying (true);
        return info;
    }

    bool reportsPosition = true;
    double ppq = 0.0;
    double bpm = 120.0;
};

float rawValue (TarnwellAudioProcessor& e, const char* id)
{
    return e.parameterState.getRawParameterValue (id)->load();
}
} // namespace

TEST (AutomationLanes, TracksArePreallocatedWithTheirDefaults)
{
    AutomationLanes lanes;
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        const auto& values = lanes.valueTracks[(size_t) lane];
        const auto& switches = lanes.switchTracks[(size_t) lane];
        ASSERT_EQ (values.size(), (size_t) laneTrackLength);
        ASSERT_EQ (switches.size(), (size_t) laneTrackLength);
        EXPECT_EQ (std::count (values.begin(), values.end(), defaultLaneValue (lane)), laneTrackLength) << lane;
        EXPECT_EQ (std::count (switches.begin(), switches.end(), defaultSwitchValue (lane)), laneTrackLength)
            << lane;
        EXPECT_EQ (lanes.effectiveValues[(size_t) lane].load(), defaultLaneValue (lane));
        EXPECT_EQ (lanes.effectiveSwitches[(size_t) lane].load(), lane == laneFilterOn);
        EXPECT_EQ (lanes.lastLaneValue[(size_t) lane].load(), lane == laneFilterOn ? 1.0f : defaultLaneValue (lane));
        EXPECT_FALSE (lanes.lastLaneValueValid[(size_t) lane].load());
    }
    EXPECT_EQ (lanes.loopLengthTicks.load(), 384);
    EXPECT_EQ (lanes.loopLengthBeats.load(), 16.0);
}

TEST (AutomationLanes, LaneIndexForPosition)
{
    struct Case
    {
        bool pluginMode;
        double beats;
        int tick;
    };
    const Case cases[] {
        { plugin, 30.0, 720 },       { plugin, 1030.0, 144 },         { plugin, -0.5, 24564 },
        { plugin, 1024.0, 0 },       { plugin, 1023.99, 24575 },      { plugin, 0.0, 0 },
        { standalone, 17.5, 36 },    { standalone, 16.0, 0 },         { standalone, -1.0, 360 },
        { standalone, 15.999, 383 }, { standalone, 0.02, 0 },         { standalone, 48.5, 12 },
    };
    AutomationLanes lanes; // 16-beat lane
    for (const auto& c : cases)
        EXPECT_EQ (lanes.laneIndexForPosition (c.beats, c.pluginMode), c.tick)
            << (c.pluginMode ? "plug-in " : "standalone ") << c.beats;

    // Any position lands on a valid tick.
    const double odd[] { 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::infinity() };
    for (double beats : odd)
        for (bool mode : { plugin, standalone })
        {
            const int tick = lanes.laneIndexForPosition (beats, mode);
            EXPECT_GE (tick, 0);
            EXPECT_LT (tick, mode ? laneTrackLength : 384);
        }

    lanes.loopLengthTicks.store (0);
    EXPECT_EQ (lanes.laneIndexForPosition (17.5, standalone), 0);
}

TEST (AutomationLanes, PluginSegmentWritesTicksAndGrowsTheLength)
{
    struct Case
    {
        int lengthBefore;
        double from, to;
        int firstTick, lastTick;
        int lengthAfter;
    };
    const Case cases[] {
        { 384, 30.0, 30.25, 720, 726, 727 },       // eight points
        { 727, 0.0, 0.25, 0, 6, 727 },             // never shrinks
        { 10, 0.5, 0.75, 12, 18, 96 },             // grows to at least 96 ticks
        { 384, 1023.9, 1023.99, 24573, 24575, 24576 },
    };
    for (const auto& c : cases)
    {
        AutomationLanes lanes;
        lanes.loopLengthTicks.store (c.lengthBefore);
        auto& track = lanes.valueTracks[laneLow];
        lanes.writeLaneSegment (track, 0.5f, c.from, c.to, plugin);

        for (int tick = 0; tick < laneTrackLength; ++tick)
        {
            const bool inside = tick >= c.firstTick && tick <= c.lastTick;
            ASSERT_EQ (track[(size_t) tick], inside ? 0.5f : 0.0f) << c.from << " tick " << tick;
        }
        EXPECT_EQ (lanes.loopLengthTicks.load(), c.lengthAfter) << c.from;
        if (c.lengthAfter != c.lengthBefore)
            EXPECT_DOUBLE_EQ (lanes.loopLengthBeats.load(), c.lengthAfter / 24.0) << c.from;
        else
            EXPECT_EQ (lanes.loopLengthBeats.load(), 16.0);
    }
}

TEST (AutomationLanes, StandaloneSegmentWrapsAtTheLaneLength)
{
    AutomationLanes lanes; // 384 ticks
    auto& track = lanes.valueTracks[laneMid];
    lanes.writeLaneSegment (track, 1.0f, 15.9, 16.1, standalone);
    for (int tick = 0; tick < laneTrackLength; ++tick)
    {
        const bool inside = (tick >= 381 && tick <= 383) || (tick >= 0 && tick <= 2);
        ASSERT_EQ (track[(size_t) tick], inside ? 1.0f : 0.0f) << tick;
    }
    EXPECT_EQ (lanes.loopLengthTicks.load(), 384); // only a plug-in grows the length

    lanes.loopLengthTicks.store (0);
    lanes.writeLaneSegment (track, 2.0f, 1.0, 2.0, standalone);
    EXPECT_EQ (std::count (track.begin(), track.end(), 2.0f), 0);
}

TEST (AutomationLanes, LongSegmentWritesAtMost4096Points)
{
    AutomationLanes lanes;
    auto& track = lanes.valueTracks[laneHigh];
    lanes.writeLaneSegment (track, 1.0f, 0.0, 1000.0, plugin);
    const auto written = std::count (track.begin(), track.end(), 1.0f);
    EXPECT_LE (written, 4096);
    EXPECT_GT (written, 4000);
    EXPECT_EQ (track[0], 1.0f);
    EXPECT_EQ (track[24000], 1.0f);
}

TEST (AutomationLanes, ReadWriteAndTouchPrecedence)
{
    AutomationLanes lanes;
    fillTrack (lanes.valueTracks[laneLow], 0.3f);
    lanes.setLaneAutomation (laneLow, true, true, true);

    // Reading and writing with no touch: the lane plays.
    EXPECT_EQ (step (lanes, blockAt (2.0, 2.1), rawControls (0.8f)).values[laneLow], 0.3f);
    EXPECT_FALSE (lanes.lastLaneValueValid[laneLow].load());

    // One touch: the control is recorded and wins over playback.
    lanes.touchCountdown[laneLow].store (2);
    EXPECT_EQ (step (lanes, blockAt (3.0, 3.1), rawControls (0.8f)).values[laneLow], 0.8f);
    EXPECT_EQ (lanes.valueTracks[laneLow][72], 0.8f);
    EXPECT_EQ (lanes.touchCountdown[laneLow].load(), 1);
    EXPECT_TRUE (lanes.lastLaneValueValid[laneLow].load());
    step (lanes, blockAt (3.1, 3.2), rawControls (0.8f));
    EXPECT_EQ (lanes.touchCountdown[laneLow].load(), 0);

    // Untouched later: the last value keeps being recorded, the control stays in force.
    EXPECT_EQ (step (lanes, blockAt (4.0, 4.1), rawControls (0.6f)).values[laneLow], 0.6f);
    EXPECT_EQ (lanes.valueTracks[laneLow][96], 0.8f);

    // Writing off: the lane plays again, including what was recorded.
    lanes.setLaneAutomation (laneLow, true, true, false);
    EXPECT_FALSE (lanes.lastLaneValueValid[laneLow].load());
    EXPECT_EQ (step (lanes, blockAt (3.0, 3.1), rawControls (0.1f)).values[laneLow], 0.8f);
    EXPECT_EQ (step (lanes, blockAt (5.0, 5.1), rawControls (0.1f)).values[laneLow], 0.3f);
    EXPECT_EQ (lanes.valueTracks[laneLow][120], 0.3f); // nothing recorded while not writing
}

TEST (AutomationLanes, HeldControlWinsOverReadingButNotItsSwitch)
{
    AutomationLanes lanes;
    fillTrack (lanes.valueTracks[laneLow], 0.3f);
    fillTrack (lanes.switchTracks[laneLow], 1.0f);
    fillTrack (lanes.valueTracks[laneFilter], -0.4f);
    fillTrack (lanes.valueTracks[laneResonance], 2.0f);
    fillTrack (lanes.switchTracks[laneFilterOn], 0.0f);
    lanes.setLaneAutomation (laneLow, true, true, false);
    lanes.setLaneAutomation (laneFilter, true, true, false);

    struct Case
    {
        int heldLane;
        float low, filter, resonance;
        bool killLow, filterOn;
    };
    // Raw controls: low 0.8, filter 0.5, resonance 1.0, kill off, filterOn on.
    const Case cases[] {
        { -1, 0.3f, -0.4f, 2.0f, true, false },              { laneLow, 0.8f, -0.4f, 2.0f, true, false },
        { laneFilter, 0.3f, 0.5f, 2.0f, true, false },       { laneResonance, 0.3f, -0.4f, 1.0f, true, false },
        { laneFilterOn, 0.3f, -0.4f, 2.0f, true, true },
    };
    for (const auto& c : cases)
    {
        for (auto& hold : lanes.touchHold)
            hold.store (false);
        if (c.heldLane >= 0)
            lanes.touchHold[(size_t) c.heldLane].store (true);
        const auto out = step (lanes, blockAt (1.0, 1.1), rawControls (0.8f, 0.5f, 1.0f, false, true));
        EXPECT_EQ (out.values[laneLow], c.low) << c.heldLane;
        EXPECT_EQ (out.values[laneFilter], c.filter) << c.heldLane;
        EXPECT_EQ (out.values[laneResonance], c.resonance) << c.heldLane;
        EXPECT_EQ (out.switches[laneLow], c.killLow) << c.heldLane;
        EXPECT_EQ (out.switches[laneFilterOn], c.filterOn) << c.heldLane;
        if (c.heldLane >= 0)
        {
            EXPECT_EQ (lanes.touchCountdown[(size_t) c.heldLane].load(), touchCountdownBlocks);
        }
    }
}

TEST (AutomationLanes, FilterLanesPlayByTheirOwnReadFlags)
{
    AutomationLanes lanes;
    fillTrack (lanes.valueTracks[laneFilter], -0.4f);
    fillTrack (lanes.valueTracks[laneResonance], 2.0f);
    fillTrack (lanes.switchTracks[laneFilterOn], 0.0f);
    lanes.setLaneAutomation (laneFilter, true, true, false);

    struct Case
    {
        int unreadLane;
        float filter, resonance;
        bool filterOn;
    };
    const Case cases[] { { laneFilter, 0.5f, 2.0f, false },
                         { laneResonance, -0.4f, 1.0f, false },
                         { laneFilterOn, -0.4f, 2.0f, true } };
    for (const auto& c : cases)
    {
        lanes.setLaneAutomation (laneFilter, true, true, false);
        lanes.clearFilterLaneRead (c.unreadLane);
        EXPECT_TRUE (lanes.laneRead[filterLaneGroup].load());
        const auto out = step (lanes, blockAt (1.0, 1.1), rawControls (0.0f, 0.5f, 1.0f, false, true));
        EXPECT_EQ (out.values[laneFilter], c.filter) << c.unreadLane;
        EXPECT_EQ (out.values[laneResonance], c.resonance) << c.unreadLane;
        EXPECT_EQ (out.switches[laneFilterOn], c.filterOn) << c.unreadLane;
    }

    // Without the group's power nothing plays.
    lanes.setLaneAutomation (laneResonance, false, true, false);
    const auto out = step (lanes, blockAt (1.0, 1.1), rawControls (0.0f, 0.5f, 1.0f, false, true));
    EXPECT_EQ (out.values[laneFilter], 0.5f);
    EXPECT_EQ (out.values[laneResonance], 1.0f);
    EXPECT_TRUE (out.switches[laneFilterOn]);
}

TEST (AutomationLanes, PendingKillWriteWaitsForRecording)
{
    AutomationLanes lanes;
    lanes.setLaneAutomation (laneLow, true, false, false);
    lanes.pendingSwitchValue[laneLow].store (true);
    lanes.pendingSwitchWrite[laneLow].store (true);

    step (lanes, blockAt (1.0, 1.25), rawControls());
    EXPECT_TRUE (lanes.pendingSwitchWrite[laneLow].load());
    EXPECT_EQ (lanes.switchTracks[laneLow][24], 0.0f);

    lanes.setLaneAutomation (laneLow, true, true, true);
    const auto out = step (lanes, blockAt (2.0, 2.25), rawControls());
    EXPECT_FALSE (lanes.pendingSwitchWrite[laneLow].load());
    for (int tick = 48; tick <= 54; ++tick)
        EXPECT_EQ (lanes.switchTracks[laneLow][(size_t) tick], 1.0f) << tick;
    EXPECT_EQ (lanes.switchTracks[laneLow][24], 0.0f);
    EXPECT_TRUE (out.switches[laneLow]); // recorded and played in the same block
    EXPECT_FALSE (lanes.lastLaneValueValid[laneLow].load()); // the gain was not touched

    // The filterOn lane takes its pending write into switch track 5.
    lanes.setLaneAutomation (laneFilterOn, true, true, true);
    lanes.pendingSwitchValue[laneFilterOn].store (false);
    lanes.pendingSwitchWrite[laneFilterOn].store (true);
    const auto filterOut = step (lanes, blockAt (4.0, 4.25), rawControls());
    EXPECT_EQ (lanes.switchTracks[laneFilterOn][96], 0.0f);
    EXPECT_FALSE (filterOut.switches[laneFilterOn]);
}

TEST (AutomationLanes, FlagsSwitchedWhileABlockWaitsForTheLockAreSeenByIt)
{
    // A block that has to wait for the tracks (a clear or an import holds them) must
    // record and play by the flags as they are once it gets them: a group switched off
    // meanwhile records nothing and is not left marked as still holding a last value.
    AutomationLanes lanes;
    lanes.setLaneAutomation (laneLow, true, true, true);
    lanes.touchHold[laneLow].store (true);

    LaneControls out;
    std::atomic<bool> started { false };
    std::thread audio;
    {
        const juce::SpinLock::ScopedLockType lock (lanes.laneLock);
        audio = std::thread ([&] {
            started.store (true);
            out = step (lanes, blockAt (30.0, 30.25), rawControls (0.9f));
        });
        while (! started.load())
            std::this_thread::yield();
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

        lanes.setLaneAutomation (laneLow, false, false, false);
    }
    audio.join();

    for (int tick = 720; tick <= 726; ++tick)
        EXPECT_EQ (lanes.valueTracks[laneLow][(size_t) tick], 0.0f) << tick;
    EXPECT_FALSE (lanes.lastLaneValueValid[laneLow].load());
    EXPECT_EQ (lanes.loopLengthTicks.load(), initialLaneLengthTicks);
    EXPECT_EQ (out.values[laneLow], 0.9f);
}

TEST (AutomationLanes, SwitchingWriteOffDuringABlockAlwaysForgetsTheLastValue)
{
    // Switching writing off while a block records a held control must still leave the
    // lane without a last value; otherwise the next time writing comes on the lane
    // would record that stale value at once, untouched, over what it should play.
    AutomationLanes lanes;
    lanes.setLaneAutomation (laneLow, true, true, true);
    lanes.touchHold[laneLow].store (true);

    std::atomic<bool> stop { false };
    std::atomic<long long> blocks { 0 };
    std::thread audio ([&] {
        double beat = 0.0;
        while (! stop.load())
        {
            step (lanes, blockAt (beat, beat + 0.25), rawControls (0.9f));
            beat = std::fmod (beat + 0.25, 64.0);
            blocks.fetch_add (1);
        }
    });

    int stale = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    for (int i = 0; i < 20000 && std::chrono::steady_clock::now() < deadline; ++i)
    {
        while (! lanes.lastLaneValueValid[laneLow].load())
            std::this_thread::yield();

        lanes.setLaneAutomation (laneLow, true, true, false);
        // Two whole blocks later the last one that saw writing on has surely ended.
        const long long before = blocks.load();
        while (blocks.load() < before + 2)
            std::this_thread::yield();
        if (lanes.lastLaneValueValid[laneLow].load())
            ++stale;

        lanes.setLaneAutomation (laneLow, true, true, true);
    }
    stop.store (true);
    audio.join();
    EXPECT_EQ (stale, 0);
}

TEST (AutomationLanes, WithoutPositionReadLanesHold)
{
    struct Case
    {
        const char* what;
        bool power, read, write;
        int countdown;
        bool hold;
        bool holds;
    };
    const Case cases[] {
        { "read lane holds", true, true, false, 0, false, true },
        { "writing lane without running countdown holds", true, true, true, 0, false, true },
        { "writing lane with running countdown follows the control", true, true, true, 5, false, false },
        { "held control follows the control", true, true, false, 0, true, false },
        { "lane not reading follows the control", true, false, false, 0, false, false },
        { "lane without power follows the control", false, true, false, 0, false, false },
    };
    for (const auto& c : cases)
    {
        AutomationLanes lanes;
        lanes.setLaneAutomation (laneLow, c.power, c.read, c.write);
        lanes.effectiveValues[laneLow].store (0.2f);
        lanes.effectiveSwitches[laneLow].store (true);
        lanes.touchCountdown[laneLow].store (c.countdown);
        lanes.touchHold[laneLow].store (c.hold);
        lanes.pendingSwitchWrite[laneLow].store (true);

        const auto out = step (lanes, LaneBlockPosition {}, rawControls (0.9f));
        EXPECT_EQ (out.values[laneLow], c.holds ? 0.2f : 0.9f) << c.what;
        EXPECT_EQ (out.switches[laneLow], c.holds) << c.what;
        EXPECT_EQ (lanes.touchCountdown[laneLow].load(), c.countdown) << c.what;
        EXPECT_TRUE (lanes.pendingSwitchWrite[laneLow].load()) << c.what;
        EXPECT_EQ (std::count (lanes.valueTracks[laneLow].begin(), lanes.valueTracks[laneLow].end(), 0.0f),
                   laneTrackLength)
            << c.what;
    }
}

TEST (AutomationLanes, StandaloneLaneLengthTakesTheLongerLoop)
{
    struct Case
    {
        double lengthBefore;
        bool hasLoop;
        double loopStart, loopEnd;
        double beats;
        int ticks;
    };
    const Case cases[] {
        { 16.0, true, 0.0, 32.0, 32.0, 768 },   { 16.0, true, 4.0, 8.0, 16.0, 384 },
        { 16.0, true, 8.0, 4.0, 16.0, 384 },    { 16.0, false, 0.0, 64.0, 16.0, 384 },
        { 0.5, false, 0.0, 0.0, 1.0, 96 },      { 16.0, true, 0.0, 5000.0, 1024.0, 24576 },
        { 10.01, false, 0.0, 0.0, 10.01, 240 }, { 10.02, false, 0.0, 0.0, 10.02, 240 },
        { 10.03, false, 0.0, 0.0, 10.03, 241 },
    };
    for (const auto& c : cases)
    {
        AutomationLanes lanes;
        lanes.loopLengthBeats.store (c.lengthBefore);
        auto position = blockAt (0.0, 0.1);
        position.hasLoop = c.hasLoop;
        position.loopStart = c.loopStart;
        position.loopEnd = c.loopEnd;
        step (lanes, position, rawControls(), standalone);
        EXPECT_DOUBLE_EQ (lanes.loopLengthBeats.load(), c.beats) << c.lengthBefore << " " << c.loopEnd;
        EXPECT_EQ (lanes.loopLengthTicks.load(), c.ticks) << c.lengthBefore << " " << c.loopEnd;
    }
}

TEST (AutomationLanes, ClearLaneAutomation)
{
    AutomationLanes lanes;
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        lanes.setLaneAutomation (lane, true, true, true);
        fillTrack (lanes.valueTracks[(size_t) lane], 0.25f);
        fillTrack (lanes.switchTracks[(size_t) lane], 0.75f);
        lanes.effectiveValues[(size_t) lane].store (0.25f);
        lanes.effectiveSwitches[(size_t) lane].store (lane != laneFilterOn);
        lanes.lastLaneValue[(size_t) lane].store (0.25f);
        lanes.lastLaneValueValid[(size_t) lane].store (true);
    }

    lanes.clearLaneAutomation (laneMid);
    EXPECT_FALSE (lanes.lanePower[laneMid].load() || lanes.laneRead[laneMid].load() || lanes.laneWrite[laneMid].load());
    EXPECT_EQ (std::count (lanes.valueTracks[laneMid].begin(), lanes.valueTracks[laneMid].end(), 0.0f), laneTrackLength);
    EXPECT_EQ (std::count (lanes.switchTracks[laneMid].begin(), lanes.switchTracks[laneMid].end(), 0.0f),
               laneTrackLength);
    EXPECT_EQ (lanes.effectiveValues[laneMid].load(), 0.0f);
    EXPECT_FALSE (lanes.effectiveSwitches[laneMid].load());
    EXPECT_EQ (lanes.lastLaneValue[laneMid].load(), 0.0f);
    EXPECT_FALSE (lanes.lastLaneValueValid[laneMid].load());
    // Other groups are untouched.
    EXPECT_TRUE (lanes.lanePower[laneLow].load());
    EXPECT_EQ (lanes.valueTracks[laneLow][5], 0.25f);

    lanes.clearLaneAutomation (laneResonance);
    EXPECT_FALSE (lanes.lanePower[filterLaneGroup].load() || lanes.laneWrite[filterLaneGroup].load()
                  || lanes.laneRead[filterLaneGroup].load());
    for (int lane = laneFilter; lane <= laneFilterOn; ++lane)
    {
        EXPECT_FALSE (lanes.isFilterLaneRead (lane));
        EXPECT_EQ (lanes.switchTracks[(size_t) lane][100], defaultSwitchValue (lane)) << lane;
        EXPECT_EQ (lanes.lastLaneValue[(size_t) lane].load(), lane == laneFilterOn ? 1.0f : defaultLaneValue (lane));
        EXPECT_FALSE (lanes.lastLaneValueValid[(size_t) lane].load());
    }
    EXPECT_EQ (lanes.valueTracks[laneFilter][100], 0.0f);
    EXPECT_EQ (lanes.valueTracks[laneResonance][100], 0.707f);
    EXPECT_EQ (lanes.valueTracks[laneFilterOn][100], 0.25f); // carries nothing, left alone
    EXPECT_EQ (lanes.effectiveValues[laneFilter].load(), 0.0f);
    EXPECT_EQ (lanes.effectiveValues[laneResonance].load(), 0.707f);
    EXPECT_TRUE (lanes.effectiveSwitches[laneFilterOn].load());

    // Lanes outside 0..5 do nothing.
    lanes.clearLaneAutomation (6);
    lanes.clearLaneAutomation (-1);
    EXPECT_TRUE (lanes.lanePower[laneHigh].load());
}

TEST (AutomationLanes, ClearLaneThenCommit)
{
    EngineFixture f;
    auto& e = *f.engine;
    f.setParameter ("resonance", 2.0f);
    f.setParameter ("filterOn", 0.0f);
    f.setParameter ("filter", -0.5f);
    f.process(); // publishes what is in force

    e.clearLaneAutomation (laneResonance);
    EXPECT_EQ (e.lanes.effectiveValues[laneResonance].load(), 0.707f);
    EXPECT_TRUE (e.lanes.effectiveSwitches[laneFilterOn].load());
    e.commitAutomatedValues();
    // 0.707 is not on the parameter's 0.01 grid from 0.1; the nearest legal value is stored.
    EXPECT_NEAR (rawValue (e, "resonance"), 0.71f, 1e-6f);
    EXPECT_EQ (rawValue (e, "filterOn"), 1.0f);
    EXPECT_EQ (rawValue (e, "filter"), 0.0f);
}

TEST (AutomationLanes, ClearAllThenCommit)
{
    EngineFixture f;
    auto& e = *f.engine;
    const std::pair<const char*, float> moved[] { { "lowGain", 0.5f },   { "midGain", -0.3f }, { "highGain", 0.9f },
                                                   { "filter", -0.7f },   { "resonance", 2.5f }, { "killLow", 1.0f },
                                                   { "killMid", 1.0f },   { "killHigh", 1.0f },  { "filterOn", 0.0f } };
    for (const auto& [id, value] : moved)
        f.setParameter (id, value);
    e.setGlobalAutomation (true, true, true);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
        e.setLaneAutomation (lane, true, true, true);
    e.lanes.touchHold[laneLow].store (true);
    f.process();
    ASSERT_EQ (e.lanes.effectiveValues[laneLow].load(), 0.5f);

    e.clearAllAutomation();
    EXPECT_FALSE (e.lanes.globalPower.load() || e.lanes.globalRead.load() || e.lanes.globalWrite.load());
    EXPECT_FALSE (e.lanes.touchHold[laneLow].load());
    for (int group = 0; group < numLaneGroups; ++group)
        EXPECT_FALSE (e.lanes.lanePower[(size_t) group].load() || e.lanes.laneRead[(size_t) group].load()
                      || e.lanes.laneWrite[(size_t) group].load());
    EXPECT_EQ (e.lanes.loopLengthTicks.load(), 384);

    e.commitAutomatedValues();
    const std::pair<const char*, float> expected[] { { "lowGain", 0.0f },   { "midGain", 0.0f },
                                                      { "highGain", 0.0f },  { "filter", 0.0f },
                                                      { "resonance", 0.71f }, { "killLow", 0.0f },
                                                      { "killMid", 0.0f },   { "killHigh", 0.0f },
                                                      { "filterOn", 1.0f } };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (rawValue (e, id), value, 1e-6f) << id;
}

TEST (AutomationLanes, RecordTwoBarsFromTheHostAndPlayThemBack)
{
    ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    // Blocks longer than a tick, so that every block starts on a tick of its own.
    EngineFixture f (48000.0, 2048);
    auto& e = *f.engine;
    ASSERT_TRUE (e.isPluginMode());

    FakePlayHead host;
    e.setPlayHead (&host);
    const double beatsPerBlock = 2048.0 * host.bpm / (48000.0 * 60.0);
    const int blocksInTwoBars = (int) std::ceil (8.0 / beatsPerBlock);

    e.setGlobalAutomation (true, true, true);
    e.setLaneAutomation (laneLow, true, true, true);

    // The user turns the low knob through a slow wave over two bars.
    std::vector<float> recorded;
    for (int b = 0; b < blocksInTwoBars; ++b)
    {
        host.ppq = b * beatsPerBlock;
        f.setParameter ("lowGain", 0.9f * (float) std::sin (b * 0.08));
        recorded.push_back (rawValue (e, "lowGain"));
        f.process();
        ASSERT_EQ (e.lanes.effectiveValues[laneLow].load(), recorded.back()) << b;
    }
    EXPECT_GE (e.lanes.loopLengthTicks.load(), 8 * 24); // grown to what was recorded

    // Writing off, knob parked elsewhere, transport back to the start: the lane plays.
    e.setLaneAutomation (laneLow, true, true, false);
    f.setParameter ("lowGain", -0.25f);
    f.setParameter ("midGain", 0.4f);
    const float parkedLow = rawValue (e, "lowGain");
    const float mid = rawValue (e, "midGain");
    ASSERT_NEAR (parkedLow, -0.25f, 1e-6f);
    int differing = 0;
    for (int b = 0; b < blocksInTwoBars; ++b)
    {
        host.ppq = b * beatsPerBlock;
        f.process();
        EXPECT_EQ (e.lanes.effectiveValues[laneLow].load(), recorded[(size_t) b]) << b;
        EXPECT_EQ (e.lanes.effectiveValues[laneMid].load(), mid) << b; // no lane: the control
        differing += recorded[(size_t) b] != parkedLow ? 1 : 0;
    }
    EXPECT_GT (differing, blocksInTwoBars / 2);
    EXPECT_EQ (rawValue (e, "lowGain"), parkedLow); // playback does not move the parameter

    // Playback written back into the parameter at the last block's value.
    e.commitAutomatedValues();
    EXPECT_NEAR (rawValue (e, "lowGain"), recorded.back(), 1e-6f);

    // The host stops reporting a position: the lane holds what was last in force.
    host.reportsPosition = false;
    f.setParameter ("lowGain", 0.7f);
    f.process();
    EXPECT_NEAR (e.lanes.effectiveValues[laneLow].load(), recorded.back(), 1e-6f);

    // Global power off: the controls themselves.
    e.setGlobalAutomation (false, false, false);
    f.process();
    EXPECT_EQ (e.lanes.effectiveValues[laneLow].load(), rawValue (e, "lowGain"));
    EXPECT_NEAR (rawValue (e, "lowGain"), 0.7f, 1e-6f);
    e.setPlayHead (nullptr);
}

TEST (AutomationLanes, StandaloneLoopPlaysBackWhatTheLastRoundRecorded)
{
    EngineFixture f (48000.0, 512);
    auto& e = *f.engine;
    e.runningStandalone.store (true);
    e.setLoopBarsIndex (0); // one bar: 4 beats, 96 ticks
    e.setGlobalAutomation (true, true, true);
    e.setLaneAutomation (laneHigh, true, true, true);

    // One round of the loop with the knob switching between two values.
    struct Take
    {
        int firstTick, lastTick; // the ticks the block's segment covered (lastTick may wrap below firstTick)
        float value;
    };
    const double beatsPerBlock = 512.0 * 120.0 / (48000.0 * 60.0);
    const int blocksPerLoop = (int) std::ceil (4.0 / beatsPerBlock);
    std::vector<Take> takes;
    for (int b = 0; b < blocksPerLoop; ++b)
    {
        const double position = e.loopClock.internalPlayheadBeats.load();
        f.setParameter ("highGain", b % 40 < 20 ? 0.5f : -0.5f);
        takes.push_back ({ (int) std::floor (position * 24.0), (int) std::floor ((position + beatsPerBlock) * 24.0) % 96,
                           rawValue (e, "highGain") });
        f.process();
    }
    EXPECT_EQ (e.lanes.loopLengthTicks.load(), 96);

    // What the recording should have left on each tick: the last block that covered it.
    std::vector<float> expected (96, 0.0f);
    for (const auto& take : takes)
        for (int tick = take.firstTick;; tick = (tick + 1) % 96)
        {
            expected[(size_t) tick] = take.value;
            if (tick == take.lastTick)
                break;
        }

    e.setLaneAutomation (laneHigh, true, true, false);
    f.setParameter ("highGain", 0.0f);
    for (int b = 0; b < 2 * blocksPerLoop; ++b)
    {
        const int tick = (int) std::floor (e.loopClock.internalPlayheadBeats.load() * 24.0);
        f.process();
        EXPECT_EQ (e.lanes.effectiveValues[laneHigh].load(), expected[(size_t) tick]) << b;
    }
}

//==============================================================================
namespace
{
/** Recognisable lane contents: every tick of every track used by the lanes differs from
    the controls' own values, so that a recorded block shows as a changed tick. */
float laneValuePattern (int lane, int tick)
{
    // On the parameters' 0.01 grid, so that a committed value is the played one.
    return 0.01f * (float) (lane == laneResonance ? 120 + tick % 50 : 20 + tick % 50);
}
float laneSwitchPattern (int lane, int tick) { return (tick / 3 + lane) % 2 == 0 ? 1.0f : 0.0f; }

void fillLanePatterns (AutomationLanes& lanes)
{
    const juce::SpinLock::ScopedLockType lock (lanes.laneLock);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
        for (int tick = 0; tick < laneTrackLength; ++tick)
        {
            lanes.valueTracks[(size_t) lane][(size_t) tick] = laneValuePattern (lane, tick);
            lanes.switchTracks[(size_t) lane][(size_t) tick] = laneSwitchPattern (lane, tick);
        }
}

/** Ticks, over every track the lanes record into, that no longer hold the pattern. */
int overwrittenTicks (AutomationLanes& lanes)
{
    const juce::SpinLock::ScopedLockType lock (lanes.laneLock);
    int changed = 0;
    for (int tick = 0; tick < laneTrackLength; ++tick)
    {
        for (int lane = laneLow; lane <= laneResonance; ++lane)
            changed += lanes.valueTracks[(size_t) lane][(size_t) tick] != laneValuePattern (lane, tick) ? 1 : 0;
        for (int lane : { (int) laneLow, (int) laneMid, (int) laneHigh, (int) laneFilterOn })
            changed += lanes.switchTracks[(size_t) lane][(size_t) tick] != laneSwitchPattern (lane, tick) ? 1 : 0;
    }
    return changed;
}

/** What the automation panel's global power button does: going off writes the values in
    force into the parameters first. Every group keeps its read and write flags. */
void switchGlobalPower (TarnwellAudioProcessor& e, bool on)
{
    if (! on)
        e.commitAutomatedValues();
    e.setGlobalAutomation (on, true, true);
    for (int g = 0; g < numLaneGroups; ++g)
        e.setLaneAutomation (g, on, true, true);
}
} // namespace

TEST (AutomationLanes, GlobalPowerOffAndOnRecordsNothingUntouched)
{
    // The standalone program with a one-bar loop: 96 ticks, about 190 blocks of 512 samples.
    EngineFixture f (48000.0, 512);
    auto& e = *f.engine;
    e.runningStandalone.store (true);
    e.setLoopBarsIndex (0);
    fillLanePatterns (e.lanes);
    const double beatsPerBlock = 512.0 * 120.0 / (48000.0 * 60.0);
    const int blocksPerLoop = (int) std::ceil (4.0 / beatsPerBlock);

    // Every lane reads and writes; nobody touches anything: the lanes play.
    switchGlobalPower (e, true);
    for (int b = 0; b < blocksPerLoop / 2; ++b)
        f.process();
    ASSERT_EQ (e.lanes.loopLengthTicks.load(), 96);
    ASSERT_EQ (overwrittenTicks (e.lanes), 0);
    const float playedLow = e.lanes.effectiveValues[laneLow].load();
    ASSERT_NE (playedLow, rawValue (e, "lowGain"));

    // Power off: what played becomes the parameters' values, and that is no touch.
    switchGlobalPower (e, false);
    EXPECT_NEAR (rawValue (e, "lowGain"), playedLow, 1e-6f);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        EXPECT_EQ (e.lanes.touchCountdown[(size_t) lane].load(), 0) << lane;
        EXPECT_FALSE (e.lanes.pendingSwitchWrite[(size_t) lane].load()) << lane;
    }

    // While power is off the user turns the mid knob; long enough before power comes back
    // on, that is no touch of the lanes either.
    f.setParameter ("midGain", -0.6f);
    for (int b = 0; b < 2 * touchCountdownBlocks; ++b)
        f.process();

    // Power on again, global write still on, nothing touched: two whole loops record nothing.
    switchGlobalPower (e, true);
    for (int b = 0; b < 2 * blocksPerLoop; ++b)
    {
        const int tick = e.lanes.laneIndexForPosition (e.loopClock.internalPlayheadBeats.load(), false);
        f.process();
        ASSERT_EQ (e.lanes.effectiveValues[laneLow].load(), laneValuePattern (laneLow, tick)) << b;
    }
    EXPECT_EQ (overwrittenTicks (e.lanes), 0);

    // A real touch now does record: the count above would have seen it.
    f.setParameter ("highGain", -0.9f);
    for (int b = 0; b < blocksPerLoop; ++b)
        f.process();
    EXPECT_GE (overwrittenTicks (e.lanes), 90);
}

TEST (AutomationLanes, MidiControllerDuringTheMessageThreadsGuardStillRecords)
{
    ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    EngineFixture f (48000.0, 512);
    auto& e = *f.engine;
    FakePlayHead host;
    host.ppq = 10.0; // tick 240
    e.setPlayHead (&host);
    e.setGlobalAutomation (true, true, true);
    e.setLaneAutomation (laneLow, true, true, true);
    e.setLaneAutomation (laneMid, true, true, true);
    e.midiLearnMap.assignMapping (0, 20, "lowGain");
    f.process(); // an untouched block records nothing
    ASSERT_EQ (e.lanes.valueTracks[laneLow][240], 0.0f);

    // The message thread holds the guard up (as while it commits the values in force)
    // while the audio thread runs a block with a controller for the low gain in it.
    {
        const LaneSyncGuard::ScopedRaise guard (e.lanes.laneSyncGuard);
        f.setParameter ("midGain", 0.5f); // the guarding thread's own change: no touch

        f.midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
        std::thread audio ([&f] { f.process(); });
        audio.join();
        f.midi.clear();
        EXPECT_TRUE (e.lanes.laneSyncGuard.isRaised());
    }

    EXPECT_EQ (rawValue (e, "lowGain"), 1.0f);
    EXPECT_EQ (e.lanes.valueTracks[laneLow][240], 1.0f); // recorded in its own block
    EXPECT_EQ (e.lanes.effectiveValues[laneLow].load(), 1.0f);
    EXPECT_TRUE (e.lanes.lastLaneValueValid[laneLow].load());
    EXPECT_EQ (e.lanes.valueTracks[laneMid][240], 0.0f);
    EXPECT_FALSE (e.lanes.lastLaneValueValid[laneMid].load());

    // The same controller sent from the thread that holds the guard marks nothing: the
    // guard covers exactly its own thread.
    e.lanes.touchCountdown[laneLow].store (0);
    {
        const LaneSyncGuard::ScopedRaise guard (e.lanes.laneSyncGuard);
        f.midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 0), 0);
        f.process();
        f.midi.clear();
    }
    EXPECT_EQ (rawValue (e, "lowGain"), -1.0f);
    EXPECT_EQ (e.lanes.touchCountdown[laneLow].load(), 0);
    e.setPlayHead (nullptr);
}

//==============================================================================
// A kill, FILT or a knob held over beats 4 to 8, recorded and played back through processBlock
// with a steady tone, in a plug-in (host play head) and in the standalone program (loop clock).
namespace
{
constexpr double holdStart = 4.0, holdEnd = 8.0;
// The edges of a hold that a block may still play either way: the control's ramp after a
// change, and the block that holds the change.
constexpr double holdEdgeBeats = 0.05;
// Every pass covers beats 0 to 10; the checks start at beat 1.
constexpr double passEnd = 10.0, checkedFrom = 1.0;
// 512 samples at 48 kHz and 120 bpm.
constexpr double blocksPerBeat = 48000.0 * 60.0 / (512.0 * 120.0);

/** A control held from one beat to another: its value while held and let go, and a tone
    whose level tells the two apart. */
struct HeldControl
{
    const char* name;
    const char* parameterId;
    int lane;
    bool isSwitch;
    float heldValue, freeValue;
    float toneHz;
};

const HeldControl killControl { "kill", "killLow", laneLow, true, 1.0f, 0.0f, 80.0f };
// FILT starts on; pressed, it lets the low-pass go and a 5 kHz tone through.
const HeldControl filtControl { "FILT", "filterOn", laneFilterOn, true, 0.0f, 1.0f, 5000.0f };
const HeldControl knobControl { "knob", "lowGain", laneLow, false, -1.0f, 0.0f, 80.0f };

/** An engine in a plug-in at 120 bpm from the host, or in the standalone program with its
    loop clock, fed a steady tone in 512-sample blocks at 48 kHz. */
struct HoldRun
{
    HoldRun (bool pluginMode, const HeldControl& held)
        : wrapper (pluginMode ? juce::AudioProcessor::wrapperType_VST3 : juce::AudioProcessor::wrapperType_Undefined),
          f (48000.0, 512), inPlugin (pluginMode), control (held)
    {
        auto& e = *f.engine;
        if (inPlugin)
            e.setPlayHead (&host);
        else
            e.runningStandalone.store (true);
        // FILT is heard with the filter knob on a low-pass, also in its lane, which plays
        // whenever the filter group reads.
        if (control.lane == laneFilterOn)
        {
            f.setParameter ("filter", lowPassFilterKnob);
            const juce::SpinLock::ScopedLockType lock (e.lanes.laneLock);
            fillTrack (e.lanes.valueTracks[laneFilter], lowPassFilterKnob);
        }
        // Global power off: the tone settles, and the setting above is no touch any more.
        for (int b = 0; b < 2 * touchCountdownBlocks; ++b)
            block();
    }

    ~HoldRun() { f.engine->setPlayHead (nullptr); }

    /** Where the next block starts, in beats. */
    double position() const { return inPlugin ? host.ppq : f.engine->loopClock.internalPlayheadBeats.load(); }

    /** Runs one block; returns its output level against the tone's, in dB. */
    float block()
    {
        f.fillSine (control.toneHz, amplitude, phase);
        phase += f.blockSize;
        f.process();
        if (inPlugin)
            host.ppq += 1.0 / blocksPerBeat;
        double sum = 0.0;
        for (int i = 0; i < f.blockSize; ++i)
            sum += (double) f.buffer.getSample (0, i) * f.buffer.getSample (0, i);
        const double rms = std::sqrt (sum / f.blockSize);
        return (float) (20.0 * std::log10 (std::max (rms, 1e-9) / (amplitude / std::sqrt (2.0))));
    }

    /** The host's transport back to the start; the standalone loop comes round by itself. */
    void rewind()
    {
        if (inPlugin)
        {
            host.ppq = 0.0;
            return;
        }
        for (double last = position(); position() >= last;)
        {
            last = position();
            block();
        }
    }

    /** The control's group with its power on, as its "R" and "W" buttons set it. */
    void setGroup (bool read, bool write) { f.engine->setLaneAutomation (control.lane, true, read, write); }
    /** The control changed as a host's automation or the window's attachment changes it. */
    void set (bool held) { f.setParameter (control.parameterId, held ? control.heldValue : control.freeValue); }

    /** Whether the control is held in force after the last block, by the published values. */
    bool heldInForce() const
    {
        const auto l = (size_t) control.lane;
        return control.isSwitch ? f.engine->lanes.effectiveSwitches[l].load() == (control.heldValue > 0.5f)
                                : f.engine->lanes.effectiveValues[l].load() == control.heldValue;
    }

    static constexpr float amplitude = 0.25f, lowPassFilterKnob = -0.8f;
    ScopedWrapperType wrapper;
    EngineFixture f;
    FakePlayHead host;
    bool inPlugin;
    const HeldControl& control;
    long long phase = 0;
};

/** The tone's steady level with the control let go (first) and held, from an engine of its own. */
std::pair<float, float> referenceLevels (bool pluginMode, const HeldControl& control)
{
    HoldRun run (pluginMode, control);
    float levels[2] {};
    for (bool held : { false, true })
    {
        run.set (held);
        for (int b = 0; b < 30; ++b)
            levels[held ? 1 : 0] = run.block();
    }
    return { levels[0], levels[1] };
}

/** The blocks of a pass against a hold from `from` to `to`: how many should play the control
    held and let go, and how many did, by the published values and by the tone's level (nearer
    the held level than the free one, or the other way round). */
struct HoldTally
{
    HoldTally (double holdFrom, double holdTo, std::pair<float, float> levels, double edgeAfterHold = holdEdgeBeats)
        : from (holdFrom), to (holdTo), edgeAfter (edgeAfterHold), reference (levels)
    {
    }

    void note (double position, const HoldRun& run, float level)
    {
        const bool soundsHeld = std::abs (level - reference.second) < std::abs (level - reference.first);
        if (position >= from + holdEdgeBeats && position <= to - holdEdgeBeats)
        {
            ++heldBlocks;
            heldInForce += run.heldInForce() ? 1 : 0;
            heldHeard += soundsHeld ? 1 : 0;
        }
        else if ((position >= checkedFrom && position <= from - holdEdgeBeats)
                 || (position >= to + edgeAfter && position <= passEnd))
        {
            ++freeBlocks;
            freeInForce += run.heldInForce() ? 0 : 1;
            freeHeard += soundsHeld ? 0 : 1;
        }
    }

    void expectHoldPlayed (const char* pass) const
    {
        SCOPED_TRACE (pass);
        EXPECT_GE (heldBlocks, (int) ((to - from - 3 * holdEdgeBeats) * blocksPerBeat));
        EXPECT_EQ (heldInForce, heldBlocks) << "blocks with the hold in force";
        EXPECT_EQ (heldHeard, heldBlocks) << "blocks that sound held";
        EXPECT_GE (freeBlocks,
                   (int) ((passEnd - checkedFrom - (to - from) - 2 * holdEdgeBeats - edgeAfter) * blocksPerBeat));
        EXPECT_EQ (freeInForce, freeBlocks) << "blocks with the control let go in force";
        EXPECT_EQ (freeHeard, freeBlocks) << "blocks that sound let go";
    }

    double from, to, edgeAfter;
    std::pair<float, float> reference;
    int heldBlocks = 0, heldInForce = 0, heldHeard = 0;
    int freeBlocks = 0, freeInForce = 0, freeHeard = 0;
};

/** One pass over beats 0 to 10 from the start: `atBlock` runs before each block with the
    block's position; each block is noted in the tally, when there is one. */
template <typename AtBlock>
void runPass (HoldRun& run, HoldTally* tally, AtBlock&& atBlock)
{
    run.rewind();
    while (run.position() < passEnd)
    {
        const double position = run.position();
        atBlock (position);
        const float level = run.block();
        if (tally != nullptr)
            tally->note (position, run, level);
    }
}

/** Writing on (reading too when asked), the control held from beat 4 to beat 8. */
HoldTally recordHold (HoldRun& run, std::pair<float, float> reference, bool readsWhileWriting)
{
    run.setGroup (readsWhileWriting, true);
    HoldTally tally (holdStart, holdEnd, reference);
    bool pressed = false, released = false;
    runPass (run, &tally, [&] (double position) {
        if (! pressed && position >= holdStart)
        {
            run.set (true);
            pressed = true;
        }
        if (! released && position >= holdEnd)
        {
            run.set (false);
            released = true;
        }
    });
    return tally;
}

/** Writing off, reading on: the lanes play beats 0 to 10. */
HoldTally playBack (HoldRun& run, std::pair<float, float> reference, double holdFrom = holdStart,
                    double holdTo = holdEnd, double edgeAfterHold = holdEdgeBeats)
{
    run.setGroup (true, false);
    HoldTally tally (holdFrom, holdTo, reference, edgeAfterHold);
    runPass (run, &tally, [] (double) {});
    return tally;
}

juce::String caseName (bool pluginMode, const HeldControl& control)
{
    return juce::String (pluginMode ? "plug-in, " : "standalone, ") + control.name;
}
} // namespace

TEST (AutomationLanes, AControlHeldFromBeat4To8PlaysBackHeldInEveryBlock)
{
    for (bool readsWhileWriting : { false, true })
        for (bool pluginMode : { plugin, standalone })
            for (const auto* control : { &killControl, &filtControl, &knobControl })
            {
                SCOPED_TRACE (caseName (pluginMode, *control) + (readsWhileWriting ? ", R and W" : ", W"));
                const auto reference = referenceLevels (pluginMode, *control);
                ASSERT_GT (std::abs (reference.first - reference.second), 20.0f) << "the tone tells nothing apart";

                HoldRun run (pluginMode, *control);
                run.f.engine->setGlobalAutomation (true, readsWhileWriting, true);
                // With "R" on too, the group plays while it records: the hold is in force then.
                recordHold (run, reference, readsWhileWriting).expectHoldPlayed ("while recording");
                playBack (run, reference).expectHoldPlayed ("played back");
            }
}

TEST (AutomationLanes, AChangeMadeBeforeWritingCameOnIsWrittenOnceAndKeepsTheEarlierTake)
{
    for (bool pluginMode : { plugin, standalone })
        for (const auto* control : { &killControl, &filtControl })
        {
            SCOPED_TRACE (caseName (pluginMode, *control));
            const auto reference = referenceLevels (pluginMode, *control);
            HoldRun run (pluginMode, *control);
            run.f.engine->setGlobalAutomation (true, false, true);
            recordHold (run, reference, false);

            // Writing off, the control pressed; then a second pass with writing on over the
            // same beats, in which nothing is pressed.
            run.setGroup (false, false);
            run.set (true);
            run.rewind();
            run.setGroup (false, true);
            runPass (run, nullptr, [] (double) {});

            // The press was written where the second pass began, and only there: the take
            // from the first pass plays as it was recorded.
            EXPECT_EQ (run.f.engine->lanes.switchTracks[(size_t) control->lane][0], control->heldValue);
            playBack (run, reference).expectHoldPlayed ("played back");
        }
}

TEST (AutomationLanes, WritingSwitchedOffDuringAHoldEndsIt)
{
    for (bool pluginMode : { plugin, standalone })
        for (const auto* control : { &killControl, &filtControl })
        {
            SCOPED_TRACE (caseName (pluginMode, *control));
            const auto reference = referenceLevels (pluginMode, *control);
            HoldRun run (pluginMode, *control);
            run.f.engine->setGlobalAutomation (true, false, true);

            // Pressed at beat 4 and never let go; writing off at beat 6 and on again at beat 9.
            constexpr double writeOff = 6.0, writeOnAgain = 9.0;
            run.setGroup (false, true);
            bool pressed = false, off = false, onAgain = false;
            runPass (run, nullptr, [&] (double position) {
                if (! pressed && position >= holdStart)
                {
                    run.set (true);
                    pressed = true;
                }
                if (! off && position >= writeOff)
                {
                    run.setGroup (false, false);
                    off = true;
                }
                if (! onAgain && position >= writeOnAgain)
                {
                    run.setGroup (false, true);
                    onAgain = true;
                }
            });

            // The hold ended with writing: beats 6 to 10 keep what the lane held before. The
            // last block that wrote may have reached into the tick after beat 6.
            playBack (run, reference, holdStart, writeOff, 1.0 / laneTicksPerBeat + holdEdgeBeats)
                .expectHoldPlayed ("played back");
        }
}

namespace
{
/** A ".more" file as builds before the held switches exported the recipe's take: a knob held
    over beats 4 to 8 of the low lane, the low kill and FILT pressed at beat 4 and let go at
    beat 8 but written only at the press, tick 96. Little-endian, version 4, six lanes. */
struct FileFromBefore
{
    static constexpr int lengthTicks = 384;
    static float value (int lane, int tick)
    {
        return lane == laneLow && tick >= 96 && tick < 192 ? -1.0f : defaultLaneValue (lane);
    }
    static float switchValue (int lane, int tick)
    {
        if (tick == 96 && (lane == laneLow || lane == laneFilterOn))
            return lane == laneLow ? 1.0f : 0.0f;
        return defaultSwitchValue (lane);
    }

    static bool write (const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        bool ok = out.openedOk() && out.write ("VQNMORE1", 8) && out.writeInt (4) && out.writeInt (laneTicksPerBeat)
                  && out.writeInt (numAutomationLanes) && out.writeInt (lengthTicks)
                  && out.writeDouble (lengthTicks / (double) laneTicksPerBeat);
        for (int lane = 0; lane < numAutomationLanes; ++lane)
        {
            for (int tick = 0; tick < lengthTicks; ++tick)
                ok = ok && out.writeFloat (value (lane, tick));
            for (int tick = 0; tick < lengthTicks; ++tick)
                ok = ok && out.writeFloat (switchValue (lane, tick));
        }
        out.flush();
        return ok && out.getStatus().wasOk() && file.getSize() == 32 + 48 * lengthTicks;
    }
};
} // namespace

TEST (AutomationLanes, AFileFromBeforeHeldSwitchesPlaysBackAsItDid)
{
    // Imported while both groups read and write and the kill and FILT are held: the import
    // ends the holds, so nothing is written over the file's tracks, which play tick by tick.
    const auto file = juce::File::createTempFile (".more");
    ASSERT_TRUE (FileFromBefore::write (file));

    ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
    EngineFixture f (48000.0, 512);
    auto& e = *f.engine;
    FakePlayHead host;
    e.setPlayHead (&host);
    e.setGlobalAutomation (true, true, true);
    e.setLaneAutomation (laneLow, true, true, true);
    e.setLaneAutomation (laneFilterOn, true, true, true);

    host.ppq = 1.0;
    f.setParameter ("killLow", 1.0f);
    f.setParameter ("filterOn", 0.0f);
    for (int b = 0; b < 10; ++b, host.ppq += 1.0 / blocksPerBeat)
        f.process();

    MotionRec::ImportReport report;
    ASSERT_TRUE (e.importMotionRec (file, report));
    file.deleteFile();

    for (bool writing : { true, false })
    {
        SCOPED_TRACE (writing ? "reading and writing" : "reading");
        e.setLaneAutomation (laneLow, true, true, writing);
        e.setLaneAutomation (laneFilterOn, true, true, writing);
        int blocks = 0, asInTheFile = 0, killed = 0;
        for (host.ppq = 0.0; host.ppq < 10.0; host.ppq += 1.0 / blocksPerBeat, ++blocks)
        {
            const int tick = (int) std::floor (host.ppq * laneTicksPerBeat);
            f.process();
            const bool kill = e.lanes.effectiveSwitches[laneLow].load();
            killed += kill ? 1 : 0;
            asInTheFile += kill == (FileFromBefore::switchValue (laneLow, tick) >= 0.5f)
                                   && e.lanes.effectiveSwitches[laneFilterOn].load()
                                          == (FileFromBefore::switchValue (laneFilterOn, tick) >= 0.5f)
                                   && e.lanes.effectiveValues[laneLow].load() == FileFromBefore::value (laneLow, tick)
                               ? 1
                               : 0;
        }
        EXPECT_EQ (asInTheFile, blocks);
        EXPECT_EQ (killed, 2); // the two blocks that start in tick 96
    }
    e.setPlayHead (nullptr);
}

TEST (AutomationLanes, AClearEndsAHeldSwitch)
{
    struct Case
    {
        const char* what;
        int lane;
        std::function<void (AutomationLanes&)> clear;
    };
    const Case cases[] {
        { "low lane cleared", laneLow, [] (AutomationLanes& l) { l.clearLaneAutomation (laneLow); } },
        { "filter group cleared", laneFilterOn, [] (AutomationLanes& l) { l.clearLaneAutomation (laneResonance); } },
        { "all cleared", laneLow, [] (AutomationLanes& l) { l.clearAllAutomation(); } },
        { "all cleared", laneFilterOn, [] (AutomationLanes& l) { l.clearAllAutomation(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.what) + ", lane " + juce::String (c.lane));
        AutomationLanes lanes;
        const auto l = (size_t) c.lane;
        const float held = 1.0f - defaultSwitchValue (c.lane);
        lanes.setGlobalAutomation (true, false, true);
        lanes.setLaneAutomation (c.lane, true, false, true);

        // Changed while the group writes: the switch is held in the blocks after it.
        lanes.markSwitchChange (c.lane, held > 0.5f);
        step (lanes, blockAt (1.0, 1.02), rawControls());
        step (lanes, blockAt (2.0, 2.02), rawControls());
        ASSERT_EQ (lanes.switchTracks[l][48], held);

        // Cleared, then writing on again: nothing more is held.
        c.clear (lanes);
        lanes.setGlobalAutomation (true, false, true);
        lanes.setLaneAutomation (c.lane, true, false, true);
        step (lanes, blockAt (3.0, 3.02), rawControls());
        EXPECT_EQ (lanes.switchTracks[l][72], defaultSwitchValue (c.lane));
        EXPECT_FALSE (lanes.lastLaneSwitchValid[l].load());
    }
}
