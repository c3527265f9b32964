#pragma once

// The preset library's file format, "settings-presets.json", and the guarded JSON parse
// every settings JSON text goes through.

#include "settings/SettingsParsing.h"
#include "settings/SettingsPreset.h"

/** What "settings-presets.json" holds. */
struct PresetFileContents
{
    SettingsPresetList presets;
    int presetNameCounter = 1;   // kept within 1 .. 1,000,000
    int pendingPresetIndex = -1; // the file's "selectedPresetIndex", when present
};

namespace SettingsJson
{
/** One record as a JSON object, keys in the file's order; a non-finite float is null. */
juce::var presetToVar (const SettingsPreset& preset);
/** A record from a JSON object: missing or null keys take their defaults, other types
    are converted as a JUCE var converts them. */
SettingsPreset presetFromVar (const juce::var& object);

/** The whole file: one line, "presetNameCounter" then "presets". */
juce::String toJsonText (const SettingsPresetList& presets, int presetNameCounter);

/** Parses outside text that must be a JSON object, with the guards JUCE's parser needs:
    refuses text nested deeper than maxSettingsNestingDepth or holding a number the parser
    cannot read before the parser sees it, and joins escaped surrogate pairs first. */
ParseOutcome parseObject (const juce::String& text, juce::var& root);

/** Reads the file's text. Refuses text nested deeper than maxSettingsNestingDepth before
    JUCE's parser sees it, and text that is not a JSON object. */
ParseOutcome parse (const juce::String& text, PresetFileContents& out);

/** The text with each escaped UTF-16 surrogate pair inside a string ("\ud83c\udfa7", as
    JUCE's writer escapes a character beyond U+FFFF) replaced by the character itself, and
    each surrogate escape that is not part of a pair by U+FFFD. JUCE's parser decodes each
    escape alone and would make text of them that is not UTF-8. Other escapes, "\\u"
    among them, are left as they are. */
juce::String joinSurrogateEscapes (const juce::String& text);

/** The deepest nesting of arrays and objects, counting outside strings only. */
int nestingDepth (const juce::String& text);

/** True when, outside strings, a number has more than 18 digits before its point or
    exponent (JUCE's parser would overflow gathering them) or a minus sign is not
    followed by a digit (JUCE's parser would read past it, past the end of the text). */
bool hasUnreadableNumber (const juce::String& text);
} // namespace SettingsJson
