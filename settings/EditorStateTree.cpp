/*
 * Converts the editor's state to and from the "SettingsPresets" child of the engine's parameter
 * tree and stores it there. toValueTree writes the counter, the preferences, the selection, the
 * learn mode and one "Preset" child per preset. fromValueTree reads them back, with a default for
 * each missing or unreadable property. The overloads that take the engine copy or replace the
 * child while holding its state-tree lock, so anyone else holding that lock never sees the tree
 * with the child half replaced.
 */
#include "settings/EditorStateTree.h"
#include "settings/PresetRecordFields.h"

#include "engine/TarnwellAudioProcessor.h"

using namespace PresetRecordFields;

int sanitiseUiScalePercent (int percent) noexcept
{
    // Only an exact 200 survives; a stored 150 or 0 becomes 100.
    return percent == 200 ? 200 : 100;
}

namespace EditorStateTree
{
namespace
{
const juce::Identifier globalTooltipsEnabledKey{"globalTooltipsEnabled"};
const juce::Identifier showMainFilterGainUiKey{"showMainFilterGainUi"};
const juce::Identifier showMainResonanceUiKey{"showMainResonanceUi"};
const juce::Identifier editorUiScalePercentKey{"editorUiScalePercent"};
const juce::Identifier presetFilesFolderKey{"presetFilesFolder"};
const juce::Identifier motionRecFilesFolderKey{"motionRecFilesFolder"};
const juce::Identifier midiLearnActiveKey{"midiLearnActive"};
const juce::Identifier presetNameCounterId{presetNameCounterKey};
const juce::Identifier selectedPresetIndexId{selectedPresetIndexKey};
} // namespace

juce::ValueTree toValueTree (const EditorStateChild& s)
{
    juce::ValueTree child (settingsPresetsType);
    // The counter goes through the same clamp here as when it is read, so a saved tree holds a
    // value that reading leaves unchanged.
    child.setProperty (presetNameCounterId, SettingsPresets::clampPresetNameCounter (s.presetNameCounter), nullptr);
    child.setProperty (globalTooltipsEnabledKey, s.preferences.globalTooltipsEnabled, nullptr);
    child.setProperty (showMainFilterGainUiKey, s.preferences.showMainFilterGainUi, nullptr);
    child.setProperty (showMainResonanceUiKey, s.preferences.showMainResonanceUi, nullptr);
    child.setProperty (editorUiScalePercentKey, s.preferences.editorUiScalePercent, nullptr);
    child.setProperty (presetFilesFolderKey, toText (s.preferences.presetFilesFolder), nullptr);
    child.setProperty (motionRecFilesFolderKey, toText (s.preferences.motionRecFilesFolder), nullptr);
    child.setProperty (midiLearnActiveKey, s.midiLearnActive, nullptr);
    child.setProperty (selectedPresetIndexId, s.selectedPresetIndex, nullptr);

    for (const auto& p : s.presets)
    {
        juce::ValueTree preset (presetType);
        preset.setProperty (identifierFor (nameKey), toText (p.name), nullptr);
        // forEachValueField calls the first function for each float field, the second once for the
        // overlap slope and the third for each bool field; each value goes under its key through
        // identifierFor, the same lookup presetFromLookup is given when the tree is read.
        forEachValueField ([&] (const FloatField& f)
                           { preset.setProperty (identifierFor (f.key), floatToVar (p.*f.member), nullptr); },
                           [&] { preset.setProperty (identifierFor (overlapSlopeKey), p.overlapSlope, nullptr); },
                           [&] (const char* key, bool SettingsPreset::*member)
                           { preset.setProperty (identifierFor (key), p.*member, nullptr); });
        child.appendChild (preset, nullptr);
    }
    return child;
}

EditorStateChild fromValueTree (const juce::ValueTree& child)
{
    EditorStateChild s;
    const auto counter = child.getProperty (presetNameCounterId);
    // A missing counter reads as 1, the default of a new EditorStateChild; any value that is
    // present goes through the clamp.
    s.presetNameCounter = isMissing (counter) ? 1 : SettingsPresets::clampPresetNameCounter ((double)counter);
    s.selectedPresetIndex = toInt (child.getProperty (selectedPresetIndexId), -1);
    s.preferences.globalTooltipsEnabled = toBool (child.getProperty (globalTooltipsEnabledKey), false);
    s.preferences.showMainFilterGainUi = toBool (child.getProperty (showMainFilterGainUiKey), false);
    s.preferences.showMainResonanceUi = toBool (child.getProperty (showMainResonanceUiKey), false);
    // A missing scale reads as 100, and a present one other than 200 becomes 100 as well.
    s.preferences.editorUiScalePercent =
        sanitiseUiScalePercent (toInt (child.getProperty (editorUiScalePercentKey), 100));
    s.preferences.presetFilesFolder = toText (child.getProperty (presetFilesFolderKey));
    s.preferences.motionRecFilesFolder = toText (child.getProperty (motionRecFilesFolderKey));
    s.midiLearnActive = toBool (child.getProperty (midiLearnActiveKey), false);

    // Only children of type "Preset" become presets, in tree order; children of any other type are
    // skipped.
    for (const auto& preset : child)
        if (preset.hasType (presetType))
            s.presets.push_back (
                presetFromLookup ([&preset] (const char* key) { return preset.getProperty (identifierFor (key)); }));
    return s;
}

bool read (const juce::ValueTree& parameterTree, EditorStateChild& out)
{
    const auto child = parameterTree.getChildWithName (settingsPresetsType);
    // On false, out is left as it was.
    if (!child.isValid())
        return false;
    out = fromValueTree (child);
    return true;
}

// The loop runs from the last child down, so removing one child does not shift the children still
// to be visited.
static void replaceChildren (juce::ValueTree& parameterTree, const juce::ValueTree& child)
{
    // A restored state may carry several children of this type; one is kept.
    for (int i = parameterTree.getNumChildren(); --i >= 0;)
        if (parameterTree.getChild (i).hasType (settingsPresetsType))
            parameterTree.removeChild (i, nullptr);
    parameterTree.appendChild (child, nullptr);
}

void write (juce::ValueTree& parameterTree, const EditorStateChild& state)
{
    replaceChildren (parameterTree, toValueTree (state));
}

bool read (TarnwellAudioProcessor& processor, EditorStateChild& out)
{
    // The child is copied under the lock and parsed after the lock is released, so the lock is
    // held only for the copy.
    juce::ValueTree copy;
    {
        const juce::ScopedLock treeLock (processor.stateTreeLock);
        copy = processor.parameterState.state.getChildWithName (settingsPresetsType).createCopy();
    }
    if (!copy.isValid())
        return false;
    out = fromValueTree (copy);
    return true;
}

void write (TarnwellAudioProcessor& processor, const EditorStateChild& state)
{
    // The child is built before the lock is taken, keeping the locked part to the
    // remove-and-append; tree is a handle on the engine's own state, so the change lands there.
    const auto child = toValueTree (state);
    const juce::ScopedLock treeLock (processor.stateTreeLock);
    auto tree = processor.parameterState.state;
    replaceChildren (tree, child);
}
} // namespace EditorStateTree
