// Counts every heap allocation made while the audio thread runs processBlock.
// The global operator new is replaced for this whole binary, so it stands alone.

#include "TestHelpers.h"
#include "WorkloadHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

namespace
{
// Read by every replaced allocation function, on whichever thread allocates; only allocations made
// while it is true are counted.
std::atomic<bool> counting { false };
std::atomic<long> allocationCount { 0 };

// A zero-byte request still takes one byte, so each call returns a distinct non-null pointer; a
// failed malloc throws bad_alloc, as throwing operator new must.
void* allocate (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    void* p = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof (void*), so smaller requested
    // alignments are raised to it: 4 becomes 8 on a 64-bit build.
    if (posix_memalign (&p, std::max (sizeof (void*), (std::size_t) alignment), size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}

// Counting starts on construction and stops on destruction, even when the body throws; allocations
// made outside a scope never count.
struct CountingScope
{
    CountingScope() { counting.store (true); }
    ~CountingScope() { counting.store (false); }
};
} // namespace

// Every global allocation form is replaced so that none escapes the count. Each one gets its
// memory from malloc or posix_memalign, so each delete form can hand it to free.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// The nothrow forms go through the same counted path and turn its bad_alloc into nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

using testing_support::EngineFixture;

TEST (Allocation, CounterSeesAllocations)
{
    // Guards the guard: the replaced operator new really counts.
    allocationCount.store (0);
    {
        CountingScope scope;
        auto* p = new int (3);
        delete p;
    }
    // Exactly one allocation is expected: the int; the delete does not count.
    EXPECT_EQ (allocationCount.load(), 1);
}

TEST (Allocation, EveryStageAndModeIsAllocationFree)
{
    struct Setup
    {
        double rate;
        int block;
        int inputs;
    };
    // Rates from 8 kHz to 192 kHz, blocks from 1 to 1024 samples, and mono and stereo inputs.
    const Setup setups[] { { 48000.0, 512, 2 }, { 44100.0, 64, 1 },  { 96000.0, 1024, 2 },
                           { 8000.0, 32, 1 },   { 192000.0, 1024, 2 }, { 44100.0, 1, 2 } };
    for (const auto& setup : setups)
    {
        EngineFixture f (setup.rate, setup.block, setup.inputs);
        // Reset after the fixture is built, so its own setup allocations are excluded.
        allocationCount.store (0);
        testing_support::runFullWorkload (f, 1000, [] (const std::function<void()>& process)
        {
            // Only the process call runs inside a scope, so whatever the workload does between
            // calls is not counted.
            CountingScope scope;
            process();
        });
        EXPECT_EQ (allocationCount.load(), 0) << "rate " << setup.rate << " block " << setup.block;
    }
}

TEST (Allocation, ControllerFloodsAndLearnCyclesNeverAllocate)
{
    EngineFixture f (48000.0, 256, 2);
    auto& e = *f.engine;

    // Bind a float, a bool and a choice; the flood below also hits unbound controllers.
    e.midiLearnMap.assignMapping (0, 1, "filter");
    e.midiLearnMap.assignMapping (0, 2, "killLow");
    e.midiLearnMap.assignMapping (0, 3, "outputClipMode");
    e.midiLearnMap.assignMapping (5, 74, "resonance");

    // Every MidiBuffer is filled before counting starts: the host owns that memory.
    constexpr int numBlocks = 400;
    constexpr int eventsPerBlock = 128;
    std::vector<juce::MidiBuffer> floods ((size_t) numBlocks);
    for (int block = 0; block < numBlocks; ++block)
    {
        auto& midi = floods[(size_t) block];
        for (int i = 0; i < eventsPerBlock; ++i)
        {
            // Mostly controllers 0 to 5 on channel 1 or 2, with controller 74 on channel 6 when
            // (block * 7 + i) % 8 is 0. Block 0, i 7: 7 % 8 is 7, so controller 1 on channel 2.
            // Values stay within 0 to 127.
            const int controller = (block * 7 + i) % 8 == 0 ? 74 : (i % 6);
            const int channel = controller == 74 ? 6 : 1 + ((i / 6) % 2);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, (block + i * 13) % 128), i);
        }
        // A note and a pitch-wheel event mix non-controller messages into every block.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 10);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 4000), 11);
    }

    const char* learnTargets[] { "lowGain", "autoGainMode", "curveLink", "cutoff", "midHighSplit" };
    allocationCount.store (0);
    for (int block = 0; block < numBlocks; ++block)
    {
        // A learn cycle every few blocks: learn mode and the target are atomics the editor writes.
        if (block % 10 == 0)
        {
            // Learn is switched and armed before the scope opens, so only processBlock is counted.
            e.setMidiLearnActive (true);
            e.armMidiLearn (learnTargets[(block / 10) % 5]);
        }
        if (block % 10 == 5)
            e.setMidiLearnActive (false);

        f.fillSine (220.0f, 0.5f, (long long) block * 256);
        CountingScope scope;
        e.processBlock (f.buffer, floods[(size_t) block]);
    }

    EXPECT_EQ (allocationCount.load(), 0);
    // The flood really drove the parameters and the learn cycles really bound.
    EXPECT_TRUE (e.midiLearnMap.checkInvariants());
    // Four mappings were assigned by hand, so more than four means a learn cycle bound a
    // controller.
    EXPECT_GT (e.midiLearnMap.getNumMappings(), 4);
    EXPECT_NE (e.parameterState.getRawParameterValue ("filter")->load(), 0.0f);
}

namespace
{
/** A host transport for the plug-in case; getPosition must not allocate either. */
struct CountingHostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        // The position is built on the stack and returned by value, inside the counted process
        // call.
        PositionInfo info;
        info.setPpqPosition (ppq);
        info.setBpm (126.0);
        info.setLoopPoints (juce::AudioPlayHead::LoopPoints { 0.0, 64.0 });
        return info;
    }

    double ppq = 0.0;
};

/** Records and plays every lane for a few thousand blocks while controls move and are
    held, switches toggle and the lanes are partly cleared between blocks. */
void runLanesCountingAllocations (EngineFixture& f, CountingHostPlayHead* host)
{
    auto& e = *f.engine;
    e.setGlobalAutomation (true, true, true);
    for (int lane = 0; lane < numAutomationLanes; ++lane)
        e.setLaneAutomation (lane, true, true, true);

    for (int block = 0; block < 3000; ++block)
    {
        // Runs from 0 to just under 1 over the 3000 blocks, driving smooth knob sweeps.
        const float t = (float) block / 3000.0f;
        f.setParameter ("lowGain", std::sin (t * 20.0f));
        f.setParameter ("filter", std::cos (t * 9.0f));
        f.setParameter ("resonance", 0.2f + 2.5f * t);
        f.setParameter ("killHigh", (block / 30) % 2 ? 1.0f : 0.0f);
        f.setParameter ("filterOn", (block / 45) % 2 ? 1.0f : 0.0f);
        // The mid lane's control is held for 100 blocks, then let go for 100, in turn.
        e.lanes.touchHold[laneMid].store ((block / 100) % 2 == 0);
        if (block == 1500)
            for (int lane = 0; lane < numAutomationLanes; ++lane)
                e.setLaneAutomation (lane, true, true, lane % 2 == 0); // some lanes only play now
        if (host != nullptr)
            host->ppq = block % 700 == 699 ? 1e9 : (double) block * 0.05;

        // A kick pattern gives the standalone tempo detector onsets and a history to estimate from.
        const int period = (int) (f.sampleRate * 60.0 / 126.0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < f.blockSize; ++i)
            {
                const long long n = (long long) block * f.blockSize + i;
                f.buffer.setSample (ch, i, (n % period) < 3000 ? 0.9f * std::sin ((float) n * 0.008f) : 0.0f);
            }

        CountingScope scope;
        f.process();
    }
}
} // namespace

TEST (Allocation, LanesRecordAndPlayWithoutAllocating)
{
    {
        // The VST3 wrapper type makes the engine run as a plug-in that reads the host play head.
        testing_support::ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
        EngineFixture f (48000.0, 512);
        CountingHostPlayHead host;
        f.engine->setPlayHead (&host);
        allocationCount.store (0);
        runLanesCountingAllocations (f, &host);
        EXPECT_EQ (allocationCount.load(), 0) << "plug-in with host play head";
        // The lanes start at 384 ticks, so a longer loop means the plug-in run recorded.
        EXPECT_GT (f.engine->lanes.loopLengthTicks.load(), 384); // it did record
        // The engine keeps the play head's pointer, so it is cleared before host goes out of
        // scope.
        f.engine->setPlayHead (nullptr);
    }
    {
        EngineFixture f (44100.0, 256);
        f.engine->runningStandalone.store (true);
        // The engine is prepared again after the standalone flag is set, so preparation runs in
        // standalone mode.
        f.engine->prepareToPlay (44100.0, 256);
        allocationCount.store (0);
        runLanesCountingAllocations (f, nullptr);
        EXPECT_EQ (allocationCount.load(), 0) << "standalone clock and tempo detection";
        // 3000 blocks of the kick pattern fill the tempo detector's energy history.
        EXPECT_EQ (f.engine->tempoDetector.energyHistoryCount, TempoDetector::historySize);
        EXPECT_GT (f.engine->loopClock.internalPlayheadBeats.load(), 0.0);
    }
}
