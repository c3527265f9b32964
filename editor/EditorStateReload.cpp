// Following a state restored while the editor is open. The editor keeps working copies of
// its presets and preferences; a host loading a project or an undo step, or the standalone
// window loading a file, replaces the engine's tree under them. Those copies are then read
// again, so that the window shows the restored state and its next write keeps it.

#include "editor/TarnwellAudioProcessorEditor.h"

namespace
{
constexpr float curveDisplayScale = 0.08f; // parameter value = 0.08 x display value

float curveDisplayOf (const juce::RangedAudioParameter* parameter, float current)
{
    if (parameter == nullptr)
        return current;
    return juce::jlimit (-1.0f, 1.0f, parameter->convertFrom0to1 (parameter->getValue()) / curveDisplayScale);
}
} // namespace

bool TarnwellAudioProcessorEditor::engineStateRestoredSinceRead() const noexcept
{
    return processorRef.getStateRestoreGeneration() != settingsReadAtRestoreGeneration;
}

bool TarnwellAudioProcessorEditor::writeEditorStateUnlessRestored (SettingsFileStatus& status)
{
    {
        // The check and the write under one hold of the lock that setStateInformation
        // takes: a restore on a host thread lands either before (and is seen here) or after
        // (and replaces what is written here), never between the two.
        const juce::ScopedLock treeLock (processorRef.stateTreeLock);
        if (! engineStateRestoredSinceRead())
        {
            status = saveEditorState (settingsFiles, processorRef, makeEditorStateChild());
            return true;
        }
    }

    // The editor's copies predate the restored state: an edit made on them gives way to
    // it. Outside the lock, since reading the settings files takes a while.
    reloadAfterStateRestore();
    return false;
}

void TarnwellAudioProcessorEditor::takeLearnModeOfRestoredState (const LoadedEditorSettings& loaded)
{
    processorRef.setMidiLearnActive (loaded.stateHadChild && loaded.midiLearnActive);
}

void TarnwellAudioProcessorEditor::reloadAfterStateRestore()
{
    // A write made while reading (construction's own) finds the count in step; a further
    // restore during the reload skips that write and is read again at the next timer tick.
    if (reloadingRestoredState)
        return;
    const juce::ScopedValueSetter<bool> reloading (reloadingRestoredState, true);

    // The count before the tree: a restore in between is read now and once more later.
    settingsReadAtRestoreGeneration = processorRef.getStateRestoreGeneration();

    // A name being typed refers to a place in the old list: the entry is dropped.
    nameEntryMode = 0;
    nameEntryIndex = -1;
    if (auto* label = settingsPresetCombo.textLabel(); label != nullptr && label->isBeingEdited())
        label->hideEditor (true);
    settingsPresetCombo.setEditableText (false);
    settingsPresetCombo.takeClosedEditorText();

    // Presets, preferences, folders and learn mode, as construction reads them; both lists
    // are refilled and the Program Settings page's controls set.
    loadSettingsAndPresetLists();

    // Everything else the editor took from the engine when it was built.
    syncAutomationLaneButtons();
    lowCurveDisplay = curveDisplayOf (lowCurveParam, lowCurveDisplay);
    highCurveDisplay = curveDisplayOf (highCurveParam, highCurveDisplay);
    refreshSplitReadouts();

    clearHoverTooltip();
    updateTimerRate();
    updateMidiLearnBadge();
    updatePageVisibility();
    updateEditorSizeForScale();
    resized();
    repaint();
}
