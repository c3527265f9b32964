#pragma once

#include "settings/SettingsFiles.h"

/** The journal: edits a window could not write to the library before it closed, kept in a
    small file beside it ("settings-presets.unsaved-<id>.json") until a window next opens. */
namespace PresetEditJournal
{
/** Journal files are named "<this><id>.json" in the settings folder. */
inline constexpr const char* filePrefix = "settings-presets.unsaved-";

juce::String toJsonText (const std::vector<SettingsPresets::PresetEdit>& edits);
ParseOutcome parse (const juce::String& text, std::vector<SettingsPresets::PresetEdit>& edits);
} // namespace PresetEditJournal
