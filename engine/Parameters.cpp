/*
 * Builds the plugin's parameter layout and maps parameter IDs to and from their place in the
 * MIDI-learnable list. createParameterLayout adds every float, bool and choice parameter, each
 * with version hint 0, and float controls use a linear range. The MIDI-learn lookups all go
 * through midiLearnableIds: midiLearnableIndexOf scans it, midiLearnableIdAt reads it by index
 * with a bounds check, and isMidiLearnable is true whenever midiLearnableIndexOf finds a match.
 */
#include "engine/Parameters.h"

#include "engine/ParameterRanges.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Every float control moves in steps of 0.01 of its own unit.
constexpr float stepSize = 0.01f;

// A skew of 1.0 keeps the range linear. An interval of 0 leaves the control continuous, as output
// gain uses below.
std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, float low, float high,
                                                      float interval, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                        juce::NormalisableRange<float> (low, high, interval, 1.0f),
                                                        defaultValue);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    // The choice entries follow the engine's numbering: the clip modes run hard, soft, off as in
    // ClipMode, and the auto gain entries run off to peak input limit as in AutoGain::Mode.
    // Reordering a list would therefore change which mode each index selects.
    layout.add (makeFloat (ParamIds::lowGain, "Low Gain", -1.0f, 1.0f, stepSize, 0.0f),
                makeFloat (ParamIds::midGain, "Mid Gain", -1.0f, 1.0f, stepSize, 0.0f),
                makeFloat (ParamIds::highGain, "High Gain", -1.0f, 1.0f, stepSize, 0.0f),
                makeBool (ParamIds::killLow, "Kill Low", false),
                makeBool (ParamIds::killMid, "Kill Mid", false),
                makeBool (ParamIds::killHigh, "Kill High", false),
                makeBool (ParamIds::filterOn, "Filter On", true),
                makeBool (ParamIds::eqPower, "EQ Power", true),
                makeBool (ParamIds::filterPower, "Filter Power", true),
                makeBool (ParamIds::curveLink, "Curve Link", true),
                makeFloat (ParamIds::lowCurve, "Low Curve", -1.0f, 1.0f, stepSize, 0.0f),
                makeFloat (ParamIds::highCurve, "High Curve", -1.0f, 1.0f, stepSize, 0.0f),
                makeFloat (ParamIds::lowMidSplit, "Low-Mid Split", 70.0f, 2000.0f, stepSize, 300.0f),
                makeFloat (ParamIds::midHighSplit, "Mid-High Split", 800.0f, 12000.0f, stepSize, 3000.0f),
                makeFloat (ParamIds::filter, "Filter", -1.0f, 1.0f, stepSize, 0.0f),
                makeFloat (ParamIds::cutCurve, "Cut Curve", 1.0f, 5.0f, stepSize, 2.0f),
                makeFloat (ParamIds::cutoff, "Cutoff", 20.0f, 20000.0f, stepSize, 1000.0f),
                makeFloat (ParamIds::resonance, "Resonance", ResonanceRange::minimum, ResonanceRange::maximum, stepSize,
                          ResonanceRange::defaultValue),
                // Output gain is continuous: the gain strip shows fractions of a decibel.
                makeFloat (ParamIds::outputGain, "Output gain", -1.0f, 1.0f, 0.0f, 0.0f),
                std::make_unique<juce::AudioParameterChoice> (
                    juce::ParameterID { ParamIds::outputClipMode, 0 }, "Output limiting",
                    juce::StringArray { "Hard clip", "Soft clip", "Off (no limiting)" }, 0),
                std::make_unique<juce::AudioParameterChoice> (
                    juce::ParameterID { ParamIds::autoGainMode, 0 }, "Auto gain",
                    juce::StringArray { "Off", "On RMS", "On Peak", "RMS input limit", "Peak input limit" }, 0));
    return layout;
}

bool isMidiLearnable (const juce::String& parameterId)
{
    return midiLearnableIndexOf (parameterId) >= 0;
}

juce::String midiLearnableIdAt (int index)
{
    // A negative index or one past the end returns an empty string instead of reading outside the
    // list.
    if (index < 0 || index >= (int) midiLearnableIds.size())
        return {};
    return midiLearnableIds[(size_t) index];
}

int midiLearnableIndexOf (const juce::String& parameterId)
{
    // The scan returns the first match, so an ID listed twice reports its first index. It returns
    // -1 when the ID is absent.
    for (size_t i = 0; i < midiLearnableIds.size(); ++i)
        if (parameterId == midiLearnableIds[i])
            return (int) i;
    return -1;
}
