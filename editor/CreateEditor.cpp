#include "editor/TarnwellAudioProcessorEditor.h"

// The engine's editor factory lives with the editor, so that the engine's own sources
// never include interface code.
juce::AudioProcessorEditor* TarnwellAudioProcessor::createEditor()
{
    if (wrapperType == wrapperType_AudioUnit || wrapperType == wrapperType_AudioUnitv3)
        return new TarnwellAudioProcessorEditorAU (*this);
    return new TarnwellAudioProcessorEditor (*this);
}
