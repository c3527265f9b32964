#include "settings/PresetRecordFields.h"

#include "engine/PluginState.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

namespace PresetRecordFields
{
bool isMissing (const juce::var& v) noexcept
{
    return v.isVoid() || v.isUndefined();
}

float toFloat (const juce::var& v, float fallback)
{
    if (isMissing (v))
        return fallback;
    const auto d = (double)v;
    if (! (std::abs (d) <= (double)FLT_MAX))
        return fallback;
    return (float)d;
}

int toInt (const juce::var& v, int fallback)
{
    if (isMissing (v))
        return fallback;
    if (v.isInt())
        return (int)v;
    const auto d = (double)v;
    if (std::isnan (d))
        return fallback;
    return (int)juce::jlimit ((double)INT_MIN, (double)INT_MAX, d);
}

bool toBool (const juce::var& v, bool fallback)
{
    return isMissing (v) ? fallback : (bool)v;
}

juce::String toText (const juce::var& v)
{
    return PluginStateBlob::toWellFormedText (PluginStateBlob::textOf (v));
}

juce::String toName (const juce::var& v)
{
    return isMissing (v) ? juce::String (missingNameDefault) : toText (v);
}

juce::var floatToVar (float value)
{
    // The JSON writer prints null for a non-finite double; the state writes the same.
    return std::isfinite (value) ? juce::var ((double)value) : juce::var();
}

const juce::Identifier& identifierFor (const char* key)
{
    static const auto table = []
    {
        std::vector<std::pair<const char*, juce::Identifier>> t;
        t.emplace_back (nameKey, nameKey);
        forEachValueField ([&] (const FloatField& f) { t.emplace_back (f.key, f.key); },
                           [&] { t.emplace_back (overlapSlopeKey, overlapSlopeKey); },
                           [&] (const char* k, bool SettingsPreset::*) { t.emplace_back (k, k); });
        return t;
    }();
    // Compared by text: a key's literal may stand at another address in each source file
    // that names it.
    for (const auto& [text, identifier] : table)
        if (std::strcmp (text, key) == 0)
            return identifier;
    jassertfalse; // every key of a record is in the table
    static const juce::Identifier unknown ("unknown");
    return unknown;
}
} // namespace PresetRecordFields
