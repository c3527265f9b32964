// Feeds arbitrary bytes to the plug-in state restore: a host may hand over anything.

#include "engine/TarnwellAudioProcessor.h"

#include <cstddef>
#include <cstdint>

namespace
{
TarnwellAudioProcessor* engine = nullptr;
}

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

    // Whatever was restored must save again.
    juce::MemoryBlock saved;
    engine->getStateInformation (saved);
    return 0;
}
