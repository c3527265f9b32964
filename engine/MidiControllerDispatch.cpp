// Controller messages on the audio thread: learning binds, bound controllers set parameters.

#include "engine/TarnwellAudioProcessor.h"

#include <cmath>

namespace
{
constexpr int controllerStatus = 0xb0;
constexpr int controllerMessageBytes = 3;
constexpr float maxDataByte = 127.0f;

juce::AudioProcessor::ChangeDetails nonParameterStateChange()
{
    return juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true);
}

/** Converts a controller value in 0 .. 1 to the parameter's normalised value and sets it. */
void applyControllerValue (juce::RangedAudioParameter* parameter, float value)
{
    if (parameter == nullptr)
        return;

    // NaN is not in 0 .. 1 either; it counts as the bottom of the range.
    const float x = value >= 0.0f ? juce::jmin (value, 1.0f) : 0.0f;

    float normalised = 0.0f;
    if (dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr)
    {
        normalised = x;
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        normalised = x >= 0.5f ? 1.0f : 0.0f;
    }
    else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        const int numChoices = choice->choices.size();
        if (numChoices > 1)
        {
            // Rounded half to even, as the default floating-point rounding mode does.
            const int index = juce::jlimit (0, numChoices - 1, (int) std::nearbyint ((float) (numChoices - 1) * x));
            normalised = choice->convertTo0to1 ((float) index);
        }
    }
    else
    {
        return;
    }

    parameter->setValueNotifyingHost (normalised);
}
} // namespace

void TarnwellAudioProcessor::handleMidiControllers (const juce::MidiBuffer& midiMessages)
{
    for (const auto metadata : midiMessages)
    {
        if (metadata.numBytes < controllerMessageBytes)
            continue;

        const auto* bytes = metadata.data;
        if ((bytes[0] & 0xf0) != controllerStatus)
            continue;

        const int channel = bytes[0] & 0x0f;
        const int controller = bytes[1];
        const float value = (float) bytes[2] / maxDataByte;

        int target = midiLearnTarget.load();
        if (midiLearnActive.load() && target >= 0)
        {
            // A target outside the table drops the message and stays armed.
            if (target >= (int) midiLearnableIds.size())
                continue;

            midiLearnMap.assignMappingIndex (channel, controller, target);
            // Disarm only the target just bound: if the editor armed another one
            // meanwhile, that arming stands and the next controller binds it. The
            // exchange works on a copy: a failed one would overwrite the bound target.
            int expected = target;
            midiLearnTarget.compare_exchange_strong (expected, -1);
            setParameterFromMidi (target, value);
            updateHostDisplay (nonParameterStateChange());
            continue;
        }

        const int bound = midiLearnMap.findMappingIndex (channel, controller);
        if (bound >= 0)
            setParameterFromMidi (bound, value);
    }
}

void TarnwellAudioProcessor::setParameterFromMidi (const juce::String& parameterId, float value)
{
    applyControllerValue (parameterState.getParameter (parameterId), value);
}

void TarnwellAudioProcessor::setParameterFromMidi (int learnableIndex, float value)
{
    if (learnableIndex < 0 || learnableIndex >= (int) midiLearnableIds.size())
        return;

    // Looked up through the raw ID, so the audio thread builds no string.
    applyControllerValue (parameterState.getParameter (juce::StringRef (midiLearnableIds[(size_t) learnableIndex])),
                          value);
}

void TarnwellAudioProcessor::armMidiLearn (const juce::String& parameterId)
{
    midiLearnTarget.store (midiLearnableIndexOf (parameterId));
}

void TarnwellAudioProcessor::setMidiLearnActive (bool on)
{
    midiLearnActive.store (on);
    if (! on)
        midiLearnTarget.store (-1);
}

void TarnwellAudioProcessor::clearMidiMappings()
{
    midiLearnMap.clearAllMappings();
    updateHostDisplay (nonParameterStateChange());
}
