#pragma once

// The preset record's keys and the conversions of stored values, shared by the library's
// JSON file and the editor state tree, which hold the same records.

#include "settings/SettingsPreset.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace PresetRecordFields
{
// The record's keys in the order the files and the state write them, with the members
// they hold. Seventeen floats, the slope and the two switches.
struct FloatField
{
    const char* key;
    float SettingsPreset::*member;
};

inline constexpr std::array<FloatField, 7> floatFieldsBeforeSlope{{
    {"lowCurve", &SettingsPreset::lowCurve},
    {"highCurve", &SettingsPreset::highCurve},
    {"lowMidSplit", &SettingsPreset::lowMidSplit},
    {"midHighSplit", &SettingsPreset::midHighSplit},
    {"resonance", &SettingsPreset::resonance},
    {"outputGain", &SettingsPreset::outputGain},
    {"highDisplayFreq", &SettingsPreset::highDisplayFreq},
}};

inline constexpr std::array<FloatField, 3> overlapFields{{
    {"lowOverlap", &SettingsPreset::lowOverlap},
    {"midOverlap", &SettingsPreset::midOverlap},
    {"highOverlap", &SettingsPreset::highOverlap},
}};

inline constexpr std::array<FloatField, 7> floatFieldsAfterSlope{{
    {"lowAttenuation", &SettingsPreset::lowAttenuation},
    {"midAttenuation", &SettingsPreset::midAttenuation},
    {"highAttenuation", &SettingsPreset::highAttenuation},
    {"lowGain", &SettingsPreset::lowGain},
    {"midGain", &SettingsPreset::midGain},
    {"highGain", &SettingsPreset::highGain},
    {"filter", &SettingsPreset::filter},
}};

inline constexpr const char* nameKey = "name";
inline constexpr const char* overlapSlopeKey = "overlapSlope";
inline constexpr const char* eqPowerKey = "eqPower";
inline constexpr const char* filterPowerKey = "filterPower";
inline constexpr const char* missingNameDefault = "Preset";

inline constexpr const char* presetNameCounterKey = "presetNameCounter";
inline constexpr const char* presetsKey = "presets";
inline constexpr const char* selectedPresetIndexKey = "selectedPresetIndex";

/** Visits every key of a record in file order with a callback per kind. */
template <typename FloatFn, typename IntFn, typename BoolFn>
void forEachValueField (FloatFn&& onFloat, IntFn&& onSlope, BoolFn&& onBool)
{
    for (const auto& f : floatFieldsBeforeSlope)
        onFloat (f);
    for (const auto& f : overlapFields)
        onFloat (f);
    onSlope();
    for (const auto& f : floatFieldsAfterSlope)
        onFloat (f);
    onBool (eqPowerKey, &SettingsPreset::eqPower);
    onBool (filterPowerKey, &SettingsPreset::filterPower);
}

bool isMissing (const juce::var& v) noexcept;

// A stored number as a float. Missing, null, NaN and a number beyond the float range
// (narrowing it would be undefined) take the default: a record read from a file holds
// finite values only, as one written and read back does (a non-finite float is written
// as null).
float toFloat (const juce::var& v, float fallback);

// A stored integer; a number beyond the int range saturates instead of overflowing.
int toInt (const juce::var& v, int fallback);

bool toBool (const juce::var& v, bool fallback);

// Text stored in the state must be well-formed UTF-8 (the engine refuses a state holding
// anything else), so every text is made so where a record or the child is built.
juce::String toText (const juce::var& v);

juce::String toName (const juce::var& v);

juce::var floatToVar (float value);

/** The value-tree name of a record key. Identifiers are made once: building one looks
    the text up in JUCE's global string pool under its lock. */
const juce::Identifier& identifierFor (const char* key);

/** Reads one record through any key lookup (JSON object or value-tree properties). */
template <typename Lookup> SettingsPreset presetFromLookup (Lookup&& lookup)
{
    SettingsPreset p;
    p.name = toName (lookup (nameKey));
    forEachValueField ([&] (const FloatField& f) { p.*f.member = toFloat (lookup (f.key), p.*f.member); },
                       [&] { p.overlapSlope = toInt (lookup (overlapSlopeKey), p.overlapSlope); },
                       [&] (const char* key, bool SettingsPreset::*member)
                       { p.*member = toBool (lookup (key), p.*member); });
    return p;
}
} // namespace PresetRecordFields
