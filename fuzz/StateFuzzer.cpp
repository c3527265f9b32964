// Feeds arbitrary bytes to the plug-in state restore: a host may hand over anything.
// Whatever was restored must save again, restore to the same bindings, and drive
// controllers through a consistent MIDI-learn map.

#include "engine/TarnwellAudioProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
TarnwellAudioProcessor* engine = nullptr;
constexpr std::size_t maxControllerEvents = 16;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Kept for the whole run and never destroyed: the process ends inside libFuzzer.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);
    engine = new TarnwellAudioProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) std::numeric_limits<int>::max())
        return 0;
    engine->setStateInformation (data, (int) size);

    if (! engine->midiLearnMap.checkInvariants())
        std::abort();

    // Whatever was restored must save again, and the saved blob must restore the same bindings.
    juce::MemoryBlock saved;
    engine->getStateInformation (saved);
    const auto bindings = engine->midiLearnMap.mappingsToValueTree();
    engine->setStateInformation (saved.getData(), (int) saved.getSize());
    if (! engine->midiLearnMap.mappingsToValueTree().isEquivalentTo (bindings))
        std::abort();

    // The last bytes double as controller messages for the restored bindings.
    juce::MidiBuffer midi;
    for (std::size_t i = 0; i + 3 <= size && i / 3 < maxControllerEvents; i += 3)
    {
        const auto* m = data + size - 3 - i;
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + (m[0] & 0x0f), m[1] & 0x7f, m[2] & 0x7f), (int) i);
    }
    engine->handleMidiControllers (midi);
    if (! engine->midiLearnMap.checkInvariants())
        std::abort();
    return 0;
}
