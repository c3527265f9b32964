// Feeds arbitrary bytes to the plug-in state restore: a host may hand over anything.
//
// An input is one blob, or several joined by stepSeparator, which a fresh engine
// restores in turn, as a host restoring one project or preset after another. Each input
// thus reproduces on its own, whatever ran before it. After every step:
//  - the MIDI-learn map keeps its invariants;
//  - the saved state restores to itself: save -> restore -> save gives the same bytes,
//    and the parameters, bindings and lane flags are those that were saved;
//  - the saved blob passes the blob check and gives a new engine the same state;
//  - the step's last bytes, as controller messages, drive the restored bindings.
//
// History phase (set TARNWELL_STATE_FUZZ_HISTORY=1): one more engine lives across
// inputs and gets every input's steps as well, so states that only a sequence of inputs
// builds are reached too. It is renewed before it would hold more steps than one input
// may have. When one of its checks fails, the steps it had since it was new are written,
// joined by stepSeparator, as one file next to libFuzzer's crash files (-artifact_prefix):
// that file reproduces the failure on a fresh engine.

#include "engine/PluginState.h"
#include "engine/TarnwellAudioProcessor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** Joins the blobs of one input (listed in the dictionary, so inputs of several steps
    are found early). 0xFF never occurs in a well-formed name or text. */
constexpr std::uint8_t stepSeparator[] { 0xff, 'S', 'T', 'E', 'P', 0xff };
/** Beyond this, the rest of an input is its last step. */
constexpr std::size_t maxStepsPerInput = 64;
constexpr std::size_t maxControllerEvents = 16;

using Bytes = std::vector<std::uint8_t>;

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

Observed observe (TarnwellAudioProcessor& e)
{
    Observed o;
    for (auto* id : midiLearnableIds)
    {
        const float value = e.parameterState.getRawParameterValue (id)->load();
        std::uint32_t bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        o.parameterBits.push_back (bits);
    }

    int count = 0;
    const auto entries = e.midiLearnMap.getEntries (count);
    for (int i = 0; i < count; ++i)
        for (int part : { (int) entries[(size_t) i].channel, (int) entries[(size_t) i].controller,
                          (int) entries[(size_t) i].idIndex })
            o.bindings.push_back (part);

    o.flags.push_back (e.automationPanelOpen.load());
    o.flags.push_back (e.lanes.globalPower.load());
    o.flags.push_back (e.lanes.globalRead.load());
    o.flags.push_back (e.lanes.globalWrite.load());
    for (int g = 0; g < numLaneGroups; ++g)
    {
        o.flags.push_back (e.lanes.lanePower[(size_t) g].load());
        o.flags.push_back (e.lanes.laneRead[(size_t) g].load());
        o.flags.push_back (e.lanes.laneWrite[(size_t) g].load());
    }
    o.clipMode = e.cachedClipMode.load();
    o.autoGainMode = e.cachedAutoGainMode.load();
    return o;
}

using Steps = std::vector<std::pair<const std::uint8_t*, std::size_t>>;

/** Splits an input at every separator; a single blob is one step. */
Steps splitSteps (const std::uint8_t* data, std::size_t size)
{
    Steps steps;
    std::size_t start = 0;
    for (std::size_t i = 0; i + sizeof (stepSeparator) <= size && steps.size() + 1 < maxStepsPerInput;)
    {
        if (std::memcmp (data + i, stepSeparator, sizeof (stepSeparator)) == 0)
        {
            steps.emplace_back (data + start, i - start);
            i += sizeof (stepSeparator);
            start = i;
        }
        else
            ++i;
    }
    steps.emplace_back (data + start, size - start);
    return steps;
}

/** One restore and its checks; returns what failed, or nullptr. */
const char* runStep (TarnwellAudioProcessor& engine, const std::uint8_t* data, std::size_t size)
{
    engine.setStateInformation (data, (int) size);
    if (! engine.midiLearnMap.checkInvariants())
        return "the MIDI-learn map keeps its invariants after a restore";

    // Whatever a restore accepted saves again, and that blob restores to itself.
    juce::MemoryBlock saved;
    engine.getStateInformation (saved);
    const auto before = observe (engine);
    engine.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    engine.getStateInformation (savedAgain);
    if (! (savedAgain == saved))
        return "save -> restore -> save gives the same bytes";
    if (! (observe (engine) == before))
        return "the saved blob restores the same parameters, bindings and flags";

    // A blob refused on restore would pass the check above by changing nothing, so it
    // also has to pass the blob check and bring a new engine to the same state.
    if (! PluginStateBlob::isReadableValueTree (saved.getData(), saved.getSize()))
        return "the saved blob passes the blob check";
    {
        const auto fresh = std::make_unique<TarnwellAudioProcessor>();
        fresh->setStateInformation (saved.getData(), (int) saved.getSize());
        if (! (observe (*fresh) == before))
            return "the saved blob gives a new engine the same parameters, bindings and flags";
    }

    // The last bytes double as controller messages for the restored bindings.
    juce::MidiBuffer midi;
    for (std::size_t i = 0; i + 3 <= size && i / 3 < maxControllerEvents; i += 3)
    {
        const auto* m = data + size - 3 - i;
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + (m[0] & 0x0f), m[1] & 0x7f, m[2] & 0x7f), (int) i);
    }
    engine.handleMidiControllers (midi);
    if (! engine.midiLearnMap.checkInvariants())
        return "the MIDI-learn map keeps its invariants after controllers";
    return nullptr;
}

const char* runSteps (TarnwellAudioProcessor& engine, const Steps& steps)
{
    for (const auto& [stepData, stepSize] : steps)
        if (const auto* failure = runStep (engine, stepData, stepSize))
            return failure;
    return nullptr;
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "StateFuzzer: check failed: %s\n", what);
    std::abort();
}

//==============================================================================
struct History
{
    std::unique_ptr<TarnwellAudioProcessor> engine;
    std::vector<Bytes> steps; // every step since the engine was new
    std::string artifactPrefix;

    void run (const std::uint8_t* data, std::size_t size)
    {
        const auto inputSteps = splitSteps (data, size);
        if (engine == nullptr || steps.size() + inputSteps.size() > maxStepsPerInput)
        {
            engine = std::make_unique<TarnwellAudioProcessor>();
            steps.clear();
        }
        for (const auto& [stepData, stepSize] : inputSteps)
            steps.emplace_back (stepData, stepData + stepSize);

        if (const auto* failure = runSteps (*engine, inputSteps))
        {
            writeReproduction();
            fail (failure);
        }
    }

    void writeReproduction() const
    {
        Bytes file;
        for (const auto& step : steps)
        {
            if (&step != &steps.front())
                file.insert (file.end(), std::begin (stepSeparator), std::end (stepSeparator));
            file.insert (file.end(), step.begin(), step.end());
        }

        // A step that ends in the separator's first bytes would be split differently.
        const auto replayed = splitSteps (file.data(), file.size());
        bool same = replayed.size() == steps.size();
        for (std::size_t i = 0; same && i < steps.size(); ++i)
            same = replayed[i].second == steps[i].size()
                   && std::equal (steps[i].begin(), steps[i].end(), replayed[i].first);
        if (! same)
            std::fprintf (stderr, "StateFuzzer: the steps run into the separator; the file below may not "
                                  "split into the same steps\n");

        std::uint64_t hash = 14695981039346656037ull; // FNV-1a, to name the file by its content
        for (auto byte : file)
            hash = (hash ^ byte) * 1099511628211ull;
        char name[64];
        std::snprintf (name, sizeof (name), "history-%zu-steps-%016llx", steps.size(), (unsigned long long) hash);
        const auto path = artifactPrefix + name;

        if (auto* out = std::fopen (path.c_str(), "wb"))
        {
            std::fwrite (file.data(), 1, file.size(), out);
            std::fclose (out);
            std::fprintf (stderr, "StateFuzzer: the history engine's steps since it was new are in %s; "
                                  "run the target on that file to reproduce\n", path.c_str());
        }
        else
            std::fprintf (stderr, "StateFuzzer: could not write %s\n", path.c_str());
    }
};

std::unique_ptr<History> history;
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    // Kept for the whole run and never destroyed: the process ends inside libFuzzer.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);

    const char* historySetting = std::getenv ("TARNWELL_STATE_FUZZ_HISTORY");
    if (historySetting != nullptr && std::strcmp (historySetting, "0") != 0 && *historySetting != 0)
    {
        history = std::make_unique<History>();
        const std::string prefixFlag = "-artifact_prefix=";
        for (int i = 1; i < *argc; ++i)
            if (std::strncmp ((*argv)[i], prefixFlag.c_str(), prefixFlag.size()) == 0)
                history->artifactPrefix = (*argv)[i] + prefixFlag.size();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;

    {
        const auto engine = std::make_unique<TarnwellAudioProcessor>();
        if (const auto* failure = runSteps (*engine, splitSteps (data, size)))
            fail (failure);
    }

    if (history != nullptr)
        history->run (data, size);
    return 0;
}
