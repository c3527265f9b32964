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
/** Beyond this, the rest of an input is its last step. */
constexpr std::size_t maxStepsPerInput = 64;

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

    TarnwellAudioProcessor& get() noexcept { return *engine; }

private:
    std::unique_ptr<TarnwellAudioProcessor> engine;
    juce::ValueTree newEngineState;
};

/** What a new engine shows after restoring a blob. What a new engine does with a blob
    depends on the blob alone, so answers are kept: most inputs leave one of a few states,
    whose blobs come back again and again. A blob's answer goes in a slot picked by its
    hash; a slot reused keeps its storage, so that after the first inputs a lookup neither
    allocates nor frees (libFuzzer runs an input again when it allocated more than it freed). */
class NewEngineProbe
{
public:
    const Observed& restored (const juce::MemoryBlock& blob);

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
const char* runStep (TarnwellAudioProcessor& engine, NewEngineProbe& probe, const std::uint8_t* data,
                     std::size_t size);

const char* runSteps (TarnwellAudioProcessor& engine, NewEngineProbe& probe, const Steps& steps);
} // namespace stateFuzz
