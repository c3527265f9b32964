#include "engine/TarnwellAudioProcessor.h"

// JUCE's plug-in wrappers create the engine through this function; the caller owns it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TarnwellAudioProcessor();
}
