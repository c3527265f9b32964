#pragma once

// The interface defaults file, "program_ui_defaults.xml", and the checks that keep JUCE's
// XML parser safe on it.

#include "settings/EditorStateTree.h"
#include "settings/SettingsParsing.h"

class TarnwellAudioProcessor;

/** What "program_ui_defaults.xml" holds: the preferences a new instance starts with. */
struct ProgramUiDefaults
{
    int editorUiScalePercent = 100;
    bool showMainFilterGainUi = false;
    bool showMainResonanceUi = false;
    bool globalTooltipsEnabled = false;
    int autoGainModeIndex = 0; // clamped to the parameter's choices when applied
    int outputClipModeIndex = 0;
};

namespace ProgramUiDefaultsXml
{
inline constexpr const char* rootTag = "ProgramUiDefaults";

/** The whole document in JUCE's default XML text format (declaration, "\r\n" line ends). */
juce::String toXmlText (const ProgramUiDefaults& defaults);

/** Reads the document. Refuses a DOCTYPE (its entities would be expanded), deep nesting,
    text that is no XML and a root element with another tag. */
ParseOutcome parse (const juce::String& text, ProgramUiDefaults& out);

/** The leading-character rule of the boolean attributes: 1, t, T, y or Y after white space. */
bool attributeIsTrue (const juce::String& value);

/** The defaults of the current preferences and the engine's two choice indices. */
ProgramUiDefaults fromEditor (const EditorPreferences& preferences, const TarnwellAudioProcessor& processor);

/** Sets the two choice parameters to the stored indices, clamped to their choices, through
    the host-notifying interface (no gesture: nobody is dragging a control). */
void applyChoicesToEngine (TarnwellAudioProcessor& processor, const ProgramUiDefaults& defaults);

/** Copies the stored preferences over the editor's (the folder settings are not stored here). */
void applyToPreferences (const ProgramUiDefaults& defaults, EditorPreferences& preferences);
} // namespace ProgramUiDefaultsXml
