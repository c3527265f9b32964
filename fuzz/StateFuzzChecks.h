#pragma once

// The state fuzz target's checks, and the engine it reuses from input to input, apart from
// libFuzzer's entry points so that a unit test can hold the reuse to what the checks see.

#include "engine/TarnwellAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace stateFuzz
{
/** Joins the blobs of one input (listed in the dictionary, so inputs of several steps
    are found early). 0xFF never occurs in a well-formed name or text. */
constexpr std::uint8_t stepSeparator[] { 0xff, 'S', 'T', 'E', 'P', 0xff };
/** Beyond this, the rest of an input is its last step. Each step costs two restores and two
    saves with their checks, and the fuzzer soon favours inputs of many small steps: at 64,
    inputs of twenty to forty steps held the run to a few hundred inputs a second. Eight
    covers what a host does between two saves (a project, then presets); the history phase
    joins steps of different inputs up to the same length. */
constexpr std::size_t maxStepsPerInput = 8;

/** What the blob carries, as seen from outside the engine. The three filter lanes are
    left out one by one: they share the one saved read flag of their group. */
struct Observed
{
    std::vector<std::uint32_t> parameterBits; // bits, so that a NaN equals itself
    std::vector<int> bindings;
    std::vector<bool> flags;
    int clipMode = 0, autoGainMode = 0;

    bool operator== (const Observed& o) const
    {
        return parameterBits == o.parameterBits && bindings == o.bindings && flags == o.flags
               && clipMode == o.clipMode && autoGainMode == o.autoGainMode;
    }
};

Observed observe (TarnwellAudioProcessor& engine);

using Steps = std::vector<std::pair<const std::uint8_t*, std::size_t>>;

/** Splits an input at every separator; a single blob is one step. */
Steps splitSteps (const std::uint8_t* data, std::size_t size);

/** One engine kept for the whole run and brought back to a new engine's state whenever one
    is needed: constructing an engine costs far more than restoring a state. */
class ReusedEngine
{
public:
    ReusedEngine();

    /** The engine as a new one has it: learn mode off and disarmed, no bindings, and the
        state a new engine has (parameters, flags) restored from the tree it saved. */
    TarnwellAudioProcessor& asNew();

    /** asNew, unless the engine is as new already. */
    TarnwellAudioProcessor& renewIfUsed();

    /** Nothing restored since the engine was made or renewed, learn mode off and no
        bindings. Under the fuzz target's steps the engine changes only through restores,
        and through controllers only where a restore bound them, so such an engine is in
        a new engine's state. (What a test does to its parameters directly is not seen.) */
    bool isAsNew() const;

    TarnwellAudioProcessor& get() noexcept { return *engine; }

private:
    std::unique_ptr<TarnwellAudioProcessor> engine;
    juce::ValueTree newEngineState;
    juce::uint32 restoresWhenNew = 0;
};

/** What a new engine shows after restoring a blob. What a new engine does with a blob
    depends on the blob alone, so answers are kept: most inputs leave one of a few states,
    whose blobs come back again and again. A blob's answer goes in a slot picked by its
    hash; a slot reused keeps its storage, so that after the first inputs a lookup neither
    allocates nor frees (libFuzzer runs an input again when it allocated more than it freed).

    It also keeps whether a new engine's own state has passed the round trip once: a step
    whose blob a new engine refuses leaves it as it was, and the checks of that state give
    the same answer every time, so they are run for the first such step only. */
class NewEngineProbe
{
public:
    const Observed& restored (const juce::MemoryBlock& blob);

    bool newEngineStateChecked = false;

private:
    struct Slot
    {
        std::string blob;
        Observed observed;
        bool used = false;
    };
    static constexpr std::size_t numSlots = 1024;
    ReusedEngine engine;
    std::vector<Slot> slots = std::vector<Slot> (numSlots);
};

/** One restore and its checks; returns what failed, or nullptr. */
const char* runStep (ReusedEngine& engine, NewEngineProbe& probe, const std::uint8_t* data, std::size_t size);

const char* runSteps (ReusedEngine& engine, NewEngineProbe& probe, const Steps& steps);
} // namespace stateFuzz
