#pragma once

// The editor's state inside the engine's parameter tree: the "SettingsPresets" child.

#include "settings/SettingsPreset.h"

#include <juce_data_structures/juce_data_structures.h>

class TarnwellAudioProcessor;

/** The interface preferences that travel with the saved state and the defaults file. */
struct EditorPreferences
{
    bool globalTooltipsEnabled = false;
    bool showMainFilterGainUi = false;
    bool showMainResonanceUi = false;
    int editorUiScalePercent = 100; // 100 or 200
    juce::String presetFilesFolder;
    juce::String motionRecFilesFolder;

    bool operator== (const EditorPreferences& o) const noexcept
    {
        return globalTooltipsEnabled == o.globalTooltipsEnabled && showMainFilterGainUi == o.showMainFilterGainUi &&
               showMainResonanceUi == o.showMainResonanceUi && editorUiScalePercent == o.editorUiScalePercent &&
               presetFilesFolder == o.presetFilesFolder && motionRecFilesFolder == o.motionRecFilesFolder;
    }
};

/** Any stored scale other than 200 % is 100 %. */
int sanitiseUiScalePercent (int percent) noexcept;

/** The "SettingsPresets" child of the parameter tree: the list, the preferences, the
    counter, the selection and the MIDI-learn mode. */
struct EditorStateChild
{
    SettingsPresetList presets;
    int presetNameCounter = 1;
    int selectedPresetIndex = -1; // written: the index to select; read: the pending index
    EditorPreferences preferences;
    bool midiLearnActive = false;
};

namespace EditorStateTree
{
inline const juce::Identifier settingsPresetsType{"SettingsPresets"};
inline const juce::Identifier presetType{"Preset"};

juce::ValueTree toValueTree (const EditorStateChild& state);
EditorStateChild fromValueTree (const juce::ValueTree& child);

/** Reads the first "SettingsPresets" child of the parameter tree; false when there is none. */
bool read (const juce::ValueTree& parameterTree, EditorStateChild& out);

/** Removes every "SettingsPresets" child and appends one new child built from `state`.
    The child is built first, so the tree changes in one remove-and-append step. */
void write (juce::ValueTree& parameterTree, const EditorStateChild& state);

/** The same on the engine's parameter tree, holding the engine's state-tree lock so
    that a host saving or restoring the state on another thread never sees the tree
    half changed. What the editor calls. */
bool read (TarnwellAudioProcessor& processor, EditorStateChild& out);
void write (TarnwellAudioProcessor& processor, const EditorStateChild& state);
} // namespace EditorStateTree
