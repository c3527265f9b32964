#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** Parameter IDs. Each ID is also the parameter's key in the state tree and its
    MIDI-learn target name. */
namespace ParamIds
{
inline constexpr const char* lowGain = "lowGain";
inline constexpr const char* midGain = "midGain";
inline constexpr const char* highGain = "highGain";
inline constexpr const char* killLow = "killLow";
inline constexpr const char* killMid = "killMid";
inline constexpr const char* killHigh = "killHigh";
inline constexpr const char* filterOn = "filterOn";
inline constexpr const char* eqPower = "eqPower";
inline constexpr const char* filterPower = "filterPower";
inline constexpr const char* curveLink = "curveLink";
inline constexpr const char* lowCurve = "lowCurve";
inline constexpr const char* highCurve = "highCurve";
inline constexpr const char* lowMidSplit = "lowMidSplit";
inline constexpr const char* midHighSplit = "midHighSplit";
inline constexpr const char* filter = "filter";
inline constexpr const char* cutCurve = "cutCurve";
inline constexpr const char* cutoff = "cutoff";
inline constexpr const char* resonance = "resonance";
inline constexpr const char* outputGain = "outputGain";
inline constexpr const char* outputClipMode = "outputClipMode";
inline constexpr const char* autoGainMode = "autoGainMode";
} // namespace ParamIds

inline constexpr int numParameters = 21;

/** The 21 parameters as a host lists them. */
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** The MIDI-learnable parameters, in the fixed order whose index the editor
    writes as the learn target. */
inline constexpr std::array<const char*, numParameters> midiLearnableIds {
    "autoGainMode", "cutCurve",  "cutoff",    "curveLink",  "eqPower",      "filter",         "filterOn",
    "filterPower",  "highCurve", "highGain",  "killHigh",   "killLow",      "killMid",        "lowCurve",
    "lowGain",      "lowMidSplit", "midGain", "midHighSplit", "outputClipMode", "outputGain", "resonance"
};

bool isMidiLearnable (const juce::String& parameterId);
/** The ID at an index of the learnable table; empty for an index outside it. */
juce::String midiLearnableIdAt (int index);
/** The index of an ID in the learnable table, or -1. */
int midiLearnableIndexOf (const juce::String& parameterId);
