#pragma once

#include "settings/SettingsFiles.h"

/** The journal: edits a window could not write to the library before it closed, kept in a
    small file beside it ("settings-presets.unsaved-<id>.json") until a window next opens. */
namespace PresetEditJournal
{
/** Journal files are named "<this><id>.json" in the settings folder. */
inline constexpr const char* filePrefix = "settings-presets.unsaved-";

juce::String toJsonText (const std::vector<SettingsPresets::PresetEdit>& edits);

/** Reads a journal only when it is one as toJsonText writes it: an object holding nothing
    but the list of edits, each of a known kind with the keys of that kind, text where text
    is written, every record whole (every key, each value of its type, no other key) and
    under the name the edit gives it. A delete may lack its record (an earlier version
    wrote none). Anything else is refused whole, with the first thing that is not so as
    the reason: nothing is made of a part of a journal, nor of a default for what it lacks. */
ParseOutcome parse (const juce::String& text, std::vector<SettingsPresets::PresetEdit>& edits);
} // namespace PresetEditJournal
