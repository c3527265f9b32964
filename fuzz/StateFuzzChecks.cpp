#include "fuzz/StateFuzzChecks.h"

#include "engine/PluginState.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace stateFuzz
{
namespace
{
constexpr std::size_t maxControllerEvents = 16;
} // namespace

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

//==============================================================================
ReusedEngine::ReusedEngine() : engine (std::make_unique<TarnwellAudioProcessor>())
{
    juce::MemoryBlock saved;
    engine->getStateInformation (saved);
    newEngineState = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    restoresWhenNew = engine->getStateRestoreGeneration();
}

TarnwellAudioProcessor& ReusedEngine::asNew()
{
    // Learn mode and the bindings first: a restore never touches the one, and the saved
    // state's empty bindings clear the other only through a tree of the right type.
    engine->setMidiLearnActive (false);
    engine->clearMidiMappings();
    engine->restoreState (newEngineState);
    restoresWhenNew = engine->getStateRestoreGeneration();
    return *engine;
}

TarnwellAudioProcessor& ReusedEngine::renewIfUsed()
{
    return isAsNew() ? *engine : asNew();
}

bool ReusedEngine::isAsNew() const
{
    int numBindings = 0;
    engine->midiLearnMap.getEntries (numBindings);
    return engine->getStateRestoreGeneration() == restoresWhenNew && ! engine->midiLearnActive.load()
           && numBindings == 0;
}

const Observed& NewEngineProbe::restored (const juce::MemoryBlock& blob)
{
    const std::string_view bytes (static_cast<const char*> (blob.getData()), blob.getSize());
    auto& slot = slots[std::hash<std::string_view>() (bytes) % numSlots];
    if (slot.used && slot.blob == bytes)
        return slot.observed;

    auto& fresh = engine.renewIfUsed();
    fresh.setStateInformation (blob.getData(), (int) blob.getSize());
    slot.blob.assign (bytes.data(), bytes.size());
    slot.observed = observe (fresh);
    slot.used = true;
    // Renewed now rather than before the next miss, so that the input frees what this
    // restore allocated.
    engine.renewIfUsed();
    return slot.observed;
}

//==============================================================================
namespace
{
const char* checkRoundTrip (TarnwellAudioProcessor& engine, NewEngineProbe& probe)
{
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
    if (! (probe.restored (saved) == before))
        return "the saved blob gives a new engine the same parameters, bindings and flags";
    return nullptr;
}
} // namespace

const char* runStep (ReusedEngine& reused, NewEngineProbe& probe, const std::uint8_t* data, std::size_t size)
{
    auto& engine = reused.get();
    const bool wasNew = reused.isAsNew();
    engine.setStateInformation (data, (int) size);
    if (! engine.midiLearnMap.checkInvariants())
        return "the MIDI-learn map keeps its invariants after a restore";

    // A new engine that refused the blob is still a new engine, whose state has been
    // through the checks below already.
    const bool refusedByNewEngine = wasNew && reused.isAsNew();
    if (! (refusedByNewEngine && probe.newEngineStateChecked))
    {
        if (const auto* failure = checkRoundTrip (engine, probe))
            return failure;
        if (refusedByNewEngine)
            probe.newEngineStateChecked = true;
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

const char* runSteps (ReusedEngine& engine, NewEngineProbe& probe, const Steps& steps)
{
    for (const auto& [stepData, stepSize] : steps)
        if (const auto* failure = runStep (engine, probe, stepData, stepSize))
            return failure;
    return nullptr;
}
} // namespace stateFuzz
