/*
 * Manages the list of settings presets behind two combo boxes, one on the settings pages and one
 * on the main page, which are always given the same item ID. Records live in settingsPresets, and
 * each edit goes to presetLibrary through saveSettingsPresetsFile, which may also bring in presets
 * other instances saved. The edit is then followed by saveEditorStateToTree and
 * refreshSettingsPresetCombos, which rebuild both lists. The flags presetListUpdating,
 * presetNameCommitting and presetNameEntryClosing make settingsPresetListChanged ignore list
 * changes the code causes itself. Inline name entry runs from beginPresetNameEntry, through the
 * label editor, to commitPresetNameEntry. Dialogs and file-problem boxes are asynchronous and
 * reach the editor only through SafePointers.
 */
#include "editor/TarnwellAudioProcessorEditor.h"

#include "editor/MessageBoxes.h"

namespace
{
constexpr const char* factoryNameMessage = "That name is used by a built-in factory preset.";
constexpr const char* entryNameMessage = "That name is reserved for the preset menu.";

using SafeEditor = juce::Component::SafePointer<TarnwellAudioProcessorEditor>;

/** Runs `action` on the editor two message-loop turns from now, when it still exists. */
void afterTwoTurns (SafeEditor safeThis, std::function<void (TarnwellAudioProcessorEditor&)> action)
{
    // The first posted call runs after the current message, and it posts the second, which runs
    // after whatever that message posted in turn. Both levels stop if the editor has been deleted
    // in the meantime.
    juce::MessageManager::callAsync (
        [safeThis, action]
        {
            if (safeThis == nullptr)
                return;
            juce::MessageManager::callAsync (
                [safeThis, action]
                {
                    if (safeThis != nullptr)
                        action (*safeThis);
                });
        });
}
} // namespace

//==============================================================================
// Construction

void TarnwellAudioProcessorEditor::installPresetListCallbacks()
{
    // Both lists route to the same handler and pass themselves, so it reads the selection of the
    // list that actually changed.
    settingsPresetCombo.onChange = [this] { settingsPresetListChanged (settingsPresetCombo); };
    mainPresetCombo.onChange = [this] { settingsPresetListChanged (mainPresetCombo); };
    // Mode 1 makes the typed name a new preset (save as), and mode 2 renames the preset. A
    // double-click starts save as, and a right-click starts a rename.
    settingsPresetCombo.onDoubleClick = [this] { beginPresetNameEntry (settingsPresetCombo, 1); };
    settingsPresetCombo.onRightClick = [this] { beginPresetNameEntry (settingsPresetCombo, 2); };
    settingsPresetCombo.onLabelEditorHidden = [this]
    {
        // With no entry active, or while a commit is closing the editor itself, the text the
        // editor left is thrown away so that no later read picks it up.
        if (nameEntryMode == 0 || presetNameCommitting)
        {
            settingsPresetCombo.takeClosedEditorText();
            return;
        }

        // The label updates its text and posts the list's change message only after this
        // hook returns; the typed name is acted on after both, so that neither the stale
        // label text nor that change message selects or applies anything.
        presetNameEntryClosing = true;
        afterTwoTurns (SafeEditor (this),
                       [] (TarnwellAudioProcessorEditor& editor)
                       {
                           editor.presetNameEntryClosing = false;
                           editor.commitPresetNameEntry();
                       });
    };

    savePresetButton.onClick = [this] { saveSettingsPreset(); };
    // Rename works as a toggle. With the editor open it commits what was typed, and otherwise it
    // starts a rename unless a previous entry is still closing.
    renamePresetButton.onClick = [this]
    {
        if (settingsPresetCombo.openTextEditor() != nullptr)
            commitPresetNameEntry();
        else if (!presetNameEntryClosing)
            beginPresetNameEntry (settingsPresetCombo, 2);
    };
    deletePresetButton.onClick = [this] { confirmDeleteSettingsPreset(); };

    // Rereads the preset library from disk and rebuilds both lists.
    refreshPresetsButton.onClick = [this] { savePresetsAndRefreshLists(); };
    presetFolderDefaultButton.onClick = [this] { choosePresetFolder(); };
    presetFolderShowButton.onClick = [this] { revealPresetFolder(); };
    motionRecFolderDefaultButton.onClick = [this] { chooseMotionRecFolder(); };
    motionRecFolderShowButton.onClick = [this] { revealMotionRecFolder(); };
}

void TarnwellAudioProcessorEditor::loadSettingsAndPresetLists()
{
    // The per-user file, then the state's child (or, without one, the defaults file); the
    // two lists are merged so that presets saved in other projects stay.
    const auto loaded = loadEditorSettings (settingsFiles, processorRef);
    // While a restored state is being reloaded, only the learn mode is taken from the loaded
    // settings. Otherwise the loaded settings are pushed into the engine.
    if (reloadingRestoredState)
        takeLearnModeOfRestoredState (loaded);
    else
        applyLoadedSettingsToEngine (processorRef, loaded);

    settingsPresets = loaded.presets;
    presetNameCounter = loaded.presetNameCounter;
    pendingPresetIndex = loaded.pendingPresetIndex;
    const auto& preferences = loaded.preferences;
    globalTooltipsEnabled = preferences.globalTooltipsEnabled;
    showMainFilterGainUi = preferences.showMainFilterGainUi;
    showMainResonanceUi = preferences.showMainResonanceUi;
    editorUiScalePercent = sanitiseUiScalePercent (preferences.editorUiScalePercent);
    // Only a sanitised 200 percent doubles the scale. Every other value draws at 1.
    uiScaleFactor = editorUiScalePercent == 200 ? 2.0f : 1.0f;
    presetFilesFolder = preferences.presetFilesFolder;
    motionRecFilesFolder = preferences.motionRecFilesFolder;

    // Both file statuses are reported, and any problems they carry are gathered into one box.
    reportSettingsFileStatus (loaded.presetsFileStatus);
    reportSettingsFileStatus (loaded.defaultsFileStatus);

    // The merged list goes to the library before the state tree is written, so the tree stores the
    // list the library holds.
    saveSettingsPresetsFile (loaded.projectPresets);
    saveEditorStateToTree();

    refreshSettingsPresetCombos();
    // The list refresh sets the lists' selection. This keeps selectedPresetIndex in range for it,
    // including when nothing is shown.
    selectedPresetIndex = SettingsPresets::clampPresetIndex (currentSettingsPresetIndex(), (int)settingsPresets.size());
    syncPreferenceButtons();
}

//==============================================================================
// Applying, capturing, selecting

void TarnwellAudioProcessorEditor::applySettingsPreset (const SettingsPreset& preset)
{
    // The engine takes the record's values. The returned display values are cached in the fields
    // below, which the EQ and filter pages paint from.
    const auto applied = SettingsPresets::applySettingsPresetToEngine (processorRef, preset);

    // The curves show the steps their parameters took: a record may hold values between them.
    lowCurveDisplay = curveDisplayInForce (1);
    highCurveDisplay = curveDisplayInForce (2);
    highDisplayFreq = applied.highDisplayFreq;
    lowOverlap = applied.lowOverlap;
    midOverlap = applied.midOverlap;
    highOverlap = applied.highOverlap;
    overlapSlope = applied.overlapSlope;
    lowAttenuation = applied.lowAttenuation;
    midAttenuation = applied.midAttenuation;
    highAttenuation = applied.highAttenuation;

    // A slope between the listed ones shows no item.
    overlapSlopeCombo.setSelectedId (overlapSlope, juce::dontSendNotification);

    // Clears the gain strip's over-level readouts so that a peak from before the preset change is
    // not shown.
    if (gainStrip != nullptr)
    {
        gainStrip->slider.maxOverDb = 0.0f;
        gainStrip->slider.heldOverDb = 0.0f;
        gainStrip->slider.overReadoutCleared = true;
    }

    // Updates the split readouts and then repaints, so the pages show the cached values just set.
    refreshSplitReadouts();
    repaint();
}

SettingsPreset TarnwellAudioProcessorEditor::captureSettingsPreset (const juce::String& name) const
{
    // highDisplayFreq is editor state rather than a parameter, so it is passed in to be captured
    // with the record.
    return SettingsPresets::captureSettingsPreset (processorRef, name, highDisplayFreq);
}

int TarnwellAudioProcessorEditor::currentSettingsPresetIndex() const
{
    // Combines the selected IDs of both lists into one record index, kept below the list size.
    return SettingsPresets::currentSettingsPresetIndex (settingsPresetCombo.getSelectedId(),
                                                        mainPresetCombo.getSelectedId(), (int)settingsPresets.size());
}

void TarnwellAudioProcessorEditor::refreshSettingsPresetCombos()
{
    const int n = (int)settingsPresets.size();

    // What the settings pages' list showed, as a record index; the entry counts as behind
    // the last preset.
    const int shownId = settingsPresetCombo.getSelectedId();
    // Worked numbers with 5 records: the program settings entry gives 5, item ID 3 gives 2, and no
    // selection (ID 0) leaves -1.
    int shown = -1;
    if (shownId == SettingsPresets::programSettingsItemId)
        shown = n;
    else if (shownId > 0)
        shown = shownId - 1;

    const auto items = SettingsPresets::presetListItems (settingsPresets);
    // Set while both lists are cleared and refilled, so settingsPresetListChanged ignores any
    // change that reaches it.
    presetListUpdating = true;
    for (auto* combo :
         {static_cast<juce::ComboBox*> (&settingsPresetCombo), static_cast<juce::ComboBox*> (&mainPresetCombo)})
    {
        combo->clear (juce::dontSendNotification);
        for (const auto& item : items)
            combo->addItem (item.text, item.itemId);
        // The program settings entry is added as the last item unless the generated items already
        // end with it.
        if (items.empty() || items.back().itemId != SettingsPresets::programSettingsItemId)
            combo->addItem (PresetNames::programSettingsEntry, SettingsPresets::programSettingsItemId);
    }

    // With no records, each list selects its first item silently and no preset is chosen or
    // applied.
    if (n == 0)
    {
        for (auto* combo :
             {static_cast<juce::ComboBox*> (&settingsPresetCombo), static_cast<juce::ComboBox*> (&mainPresetCombo)})
            combo->setSelectedItemIndex (0, juce::dontSendNotification);
        presetListUpdating = false;
        return;
    }
    presetListUpdating = false;

    // When a preset or nothing was shown (shown below n), a pending index wins, and the shown one
    // is used only when none is pending. When the entry was shown, the last selected preset is
    // used. A -1 result with nothing pending is then clamped into range.
    int show = shown < n ? (pendingPresetIndex >= 0 ? pendingPresetIndex : shown) : selectedPresetIndex;
    show = SettingsPresets::clampPresetIndex (show, n);
    selectSettingsPreset (show, false);
    // The pending index is used up once the lists have been refilled.
    pendingPresetIndex = -1;
}

void TarnwellAudioProcessorEditor::selectSettingsPreset (int index, bool apply)
{
    // Out-of-range indices are ignored, so this does nothing on an empty list.
    if (index < 0 || index >= (int)settingsPresets.size())
        return;

    // By item ID: a record without a name has no item, so positions and indices differ.
    const int itemId = SettingsPresets::itemIdForPresetIndex (settingsPresets, index);
    // Both lists are set silently under the guard. Applying, when wanted, happens only once,
    // below.
    presetListUpdating = true;
    settingsPresetCombo.setSelectedId (itemId, juce::dontSendNotification);
    mainPresetCombo.setSelectedId (itemId, juce::dontSendNotification);
    presetListUpdating = false;

    // The selection also becomes the pending index, so a later refill of the lists keeps showing
    // it.
    pendingPresetIndex = selectedPresetIndex = index;
    // Taken before the write, which reads the list anew when a restored state came in.
    const auto preset = settingsPresets[(size_t)index];
    saveEditorStateToTree();

    // Passing false only moves the selection. The save, rename and name-entry paths use this so
    // the engine keeps its current settings.
    if (apply)
        applySettingsPreset (preset);
}

void TarnwellAudioProcessorEditor::settingsPresetListChanged (juce::ComboBox& changedList)
{
    // Ignores changes made by a refill, a name commit, or a closing name editor, so that only a
    // user's choice selects and applies a preset.
    if (presetListUpdating || presetNameCommitting || presetNameEntryClosing)
        return;

    const int itemId = changedList.getSelectedId();
    // Choosing the program settings entry opens that page instead of selecting a preset.
    if (itemId == SettingsPresets::programSettingsItemId)
    {
        openProgramSettingsPage();
        return;
    }

    // An ID that maps to no record gives a negative index and is ignored.
    const int index = SettingsPresets::presetIndexForItemId (itemId, (int)settingsPresets.size());
    if (index >= 0)
        selectSettingsPreset (index, true);
}

bool TarnwellAudioProcessorEditor::stepMainPresetByWheel (float deltaY)
{
    // Returns true only when the main list actually moved to another preset.
    if (deltaY == 0.0f)
        return false;

    // The presets in list order as the list shows them (records without a name have no item).
    std::vector<int> shown;
    for (size_t i = 0; i < settingsPresets.size(); ++i)
        if (settingsPresets[i].name.isNotEmpty())
            shown.push_back ((int)i);
    const int m = (int)shown.size();
    // Gives up when there is no named preset, or when the list holds no more items than the named
    // presets.
    if (m <= 0 || m >= mainPresetCombo.getNumItems())
        return false;

    int b = SettingsPresets::presetIndexForItemId (mainPresetCombo.getSelectedId(), (int)settingsPresets.size());
    if (b >= 0)
    {
        // Converts the record index to its position among the shown presets.
        b = (int)(std::find (shown.begin(), shown.end(), b) - shown.begin());
    }
    else if (mainPresetCombo.getSelectedId() == SettingsPresets::programSettingsItemId)
    {
        // The entry is shown: step from the preset selected before.
        const int selected = SettingsPresets::clampPresetIndex (selectedPresetIndex, (int)settingsPresets.size());
        // Takes the first shown preset at or after the last selected record, or the last shown one
        // when there is none.
        const auto at = std::lower_bound (shown.begin(), shown.end(), selected);
        b = at == shown.end() ? m - 1 : (int)(at - shown.begin());
    }
    else
    {
        // With nothing known, a step up lands on the first preset and a step down on the last.
        b = -1;
    }

    // Wraps at both ends. With 3 shown presets, a step up from position 2 gives 0, and a step down
    // from position 0 gives 2.
    const int c = deltaY > 0.0f ? (b >= m - 1 ? 0 : b + 1) : (b <= 0 ? m - 1 : b - 1);
    // With a single shown preset the step lands where it started, so nothing changes and false is
    // returned.
    if (c == b || c < 0 || c >= m)
        return false;

    // Sends the change synchronously, so settingsPresetListChanged runs now and applies the
    // preset.
    mainPresetCombo.setSelectedId (SettingsPresets::itemIdForPresetIndex (settingsPresets, shown[(size_t)c]),
                                   juce::sendNotificationSync);
    return true;
}

//==============================================================================
// The inline name entry

void TarnwellAudioProcessorEditor::beginPresetNameEntry (SettingsPresetComboBox& combo, int mode)
{
    const int n = (int)settingsPresets.size();
    int index = currentSettingsPresetIndex();
    // When the entry or nothing is selected, the last selected preset is selected silently in both
    // lists, and the name entry works on that preset.
    if (index < 0)
    {
        if (n == 0)
            return;
        index = SettingsPresets::clampPresetIndex (selectedPresetIndex, n);
        const int itemId = SettingsPresets::itemIdForPresetIndex (settingsPresets, index);
        presetListUpdating = true;
        settingsPresetCombo.setSelectedId (itemId, juce::dontSendNotification);
        mainPresetCombo.setSelectedId (itemId, juce::dontSendNotification);
        presetListUpdating = false;
    }

    nameEntryIndex = index;
    // A factory preset keeps its name: its entry saves a new preset.
    nameEntryMode = PresetNames::isFactorySettingsPreset (settingsPresets[(size_t)index].name) ? 1 : mode;

    combo.hidePopup();
    // Editable text lets the combo's label open a text editor.
    combo.setEditableText (true);

    SafeEditor safeThis (this);
    // The label editor opens one message turn later. Keyboard focus and select-all follow a turn
    // after that, and again after 50 ms while the text editor still exists. The first step stops
    // if the entry was cancelled in the meantime.
    juce::MessageManager::callAsync (
        [safeThis]
        {
            if (safeThis == nullptr || safeThis->nameEntryMode == 0)
                return;
            if (auto* label = safeThis->settingsPresetCombo.textLabel())
                label->showEditor();

            juce::MessageManager::callAsync (
                [safeThis]
                {
                    if (safeThis == nullptr)
                        return;
                    if (auto* editor = safeThis->settingsPresetCombo.openTextEditor())
                    {
                        auto focusAndSelect = [] (juce::TextEditor& e)
                        {
                            e.grabKeyboardFocus();
                            e.selectAll();
                        };
                        focusAndSelect (*editor);
                        juce::Component::SafePointer<juce::TextEditor> safeEditor (editor);
                        juce::Timer::callAfterDelay (50,
                                                     [safeEditor, focusAndSelect]
                                                     {
                                                         if (safeEditor != nullptr)
                                                             focusAndSelect (*safeEditor);
                                                     });
                    }
                });
        });
}

// Tries the open text editor first. It then takes the text kept from a closed editor, which is
// used up by the read. Next come the first child Label's editor or text, and finally the combo's
// own text, each trimmed.
juce::String TarnwellAudioProcessorEditor::presetNameEntryText (juce::ComboBox& combo)
{
    if (auto* presetCombo = dynamic_cast<SettingsPresetComboBox*> (&combo))
    {
        if (auto* editor = presetCombo->openTextEditor())
            return PresetNames::trimTypedName (editor->getText());
        if (presetCombo->hasClosedEditorText())
            return PresetNames::trimTypedName (presetCombo->takeClosedEditorText());
    }

    for (auto* child : combo.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            if (auto* editor = label->getCurrentTextEditor())
                return PresetNames::trimTypedName (editor->getText());
            return PresetNames::trimTypedName (label->getText());
        }
    return PresetNames::trimTypedName (combo.getText());
}

void TarnwellAudioProcessorEditor::commitPresetNameEntry()
{
    // Blocks re-entry while a commit runs, and does nothing when no entry is active.
    if (presetNameCommitting || nameEntryMode == 0)
        return;

    const int n = (int)settingsPresets.size();
    const int index = nameEntryIndex;
    const int mode = nameEntryMode;
    const bool wasFactory =
        index >= 0 && index < n && PresetNames::isFactorySettingsPreset (settingsPresets[(size_t)index].name);
    // The entry state is cleared before anything else, so calls made during the commit see no
    // active entry.
    nameEntryMode = 0;
    nameEntryIndex = -1;

    const auto name = presetNameEntryText (settingsPresetCombo);

    // Committed from "Rename" while the editor is still open: close it without letting
    // the label take the typed text.
    if (auto* label = settingsPresetCombo.textLabel(); label != nullptr && label->isBeingEdited())
        label->hideEditor (true);
    // Leaves the combo non-editable and drops any leftover closed-editor text so that a later read
    // cannot reuse it.
    settingsPresetCombo.setEditableText (false);
    settingsPresetCombo.takeClosedEditorText();

    // Escape restores the old text before the entry closes: a name left as it was is no
    // new name, also for a factory preset, whose save-as would name it reserved.
    const bool unchanged = index >= 0 && index < n && name == settingsPresets[(size_t)index].name;

    // Held across the dispatch below, so list changes and the label-hidden hook that it triggers
    // do nothing.
    presetNameCommitting = true;
    // Worked case: renaming "Warm" and typing "Warm" again only reselects that preset. An empty
    // name does the same.
    if (name.isEmpty() || unchanged)
    {
        if (index >= 0)
            selectSettingsPreset (index, false);
    }
    else if (wasFactory || mode == 1)
    {
        saveSettingsPresetAs (name, index);
    }
    else if (mode == 2)
    {
        renameSettingsPreset (index, name);
    }
    presetNameCommitting = false;
}

//==============================================================================
// Save, save as, overwrite, rename, delete

void TarnwellAudioProcessorEditor::renameSettingsPreset (int index, const juce::String& name)
{
    if (index < 0 || index >= (int)settingsPresets.size())
        return;

    // Only an acceptable name is stored. Any other name leaves the record untouched, and the
    // preset is just reselected.
    if (PresetNames::checkPresetRename (settingsPresets, index, name) == PresetNames::NameCheck::acceptable)
    {
        auto& preset = settingsPresets[(size_t)index];
        const auto oldName = preset.name;
        // The stored name is the trimmed form of what was typed.
        preset.name = PresetNames::trimTypedName (name);
        // A name the library holds (another window saved it) is refused as one in this
        // list is: the rename is undone and the list shows the library's preset.
        saveSettingsPresetsFile (SettingsPresets::PresetEdit::rename (oldName, settingsPresets[(size_t)index]));
        saveEditorStateToTree();
        refreshSettingsPresetCombos();
    }
    // Reselects on every path without applying, so the engine keeps its settings.
    selectSettingsPreset (index, false);
}

namespace
{
/** Adds the current settings as a new preset and selects it without applying. False when
    the library holds the name (another window saved it): nothing is added, the list shows
    the library's preset of that name instead, and the caller asks as for a name of its own
    list. */
bool addCapturedPreset (TarnwellAudioProcessorEditor& editor, const juce::String& name)
{
    // The counter and the shown preset's name are remembered so that a refused save can restore
    // both.
    const int counterBefore = editor.presetNameCounter;
    const int shownBefore = editor.currentSettingsPresetIndex();
    const auto shownName = shownBefore >= 0 ? editor.settingsPresets[(size_t)shownBefore].name : juce::String();
    // Advances the counter used for default names before the capture is added.
    editor.presetNameCounter = SettingsPresets::nextPresetNameCounter (counterBefore);
    editor.settingsPresets.push_back (editor.captureSettingsPreset (name));
    const auto status =
        editor.saveSettingsPresetsFile (SettingsPresets::PresetEdit::store (editor.settingsPresets.back()));
    if (status.nameTaken)
    {
        // Nothing was added: the counter stays and so does the selection; the list shows the
        // library's preset of that name.
        editor.presetNameCounter = counterBefore;
        // The pending index points at the previously shown preset, found by its name, so the
        // refill keeps showing it.
        editor.pendingPresetIndex = SettingsPresets::indexOfSettingsPreset (editor.settingsPresets, shownName);
    }
    else
    {
        // On success, the pending index points at the new preset, found by its name.
        editor.pendingPresetIndex = SettingsPresets::indexOfSettingsPreset (editor.settingsPresets, name);
    }
    editor.saveEditorStateToTree();
    editor.refreshSettingsPresetCombos();
    if (status.nameTaken)
        return false;
    // A save may take in presets other instances wrote: find the new one by its name.
    editor.selectSettingsPreset (SettingsPresets::indexOfSettingsPreset (editor.settingsPresets, name), false);
    return true;
}

/** Stores the current settings under an existing preset's name. */
int overwritePreset (TarnwellAudioProcessorEditor& editor, const juce::String& name, bool refillAlways)
{
    // Returns -1 and changes nothing when no record has that name. Otherwise it returns the index
    // the stored preset ended up at.
    const int i = SettingsPresets::indexOfSettingsPreset (editor.settingsPresets, name);
    if (i < 0)
        return -1;
    // The old record is passed along with the new one, so the library edit knows what was
    // replaced.
    const auto previous = editor.settingsPresets[(size_t)i];
    const auto captured = editor.captureSettingsPreset (name);
    editor.settingsPresets[(size_t)i] = captured;
    const auto status = editor.saveSettingsPresetsFile (SettingsPresets::PresetEdit::overwrite (captured, previous));
    const bool listChanged = status.listChanged;
    editor.saveEditorStateToTree();
    // The preset just stored, by the name the save put it under: its own, or (another window
    // saved that name meanwhile) the free name it went in with. Never by its values: other
    // presets may hold the same.
    const int at = SettingsPresets::indexOfSettingsPreset (editor.settingsPresets,
                                                           status.storedAs.isNotEmpty() ? status.storedAs : name);
    // Save as always refills the lists. A plain save refills them only when the write changed the
    // list.
    if (refillAlways || listChanged)
    {
        editor.pendingPresetIndex = at;
        editor.refreshSettingsPresetCombos();
    }
    // Selects the stored preset without applying it, since the engine already holds those values.
    editor.selectSettingsPreset (at, false);
    return at;
}

// Expects an already trimmed name, and covers both the program settings entry and the factory
// names.
bool isReservedOrFactory (const juce::String& trimmed)
{
    return PresetNames::isProgramSettingsEntry (trimmed) || PresetNames::isFactorySettingsPreset (trimmed);
}
} // namespace

// index is the preset the entry started from. Each path that adds nothing ends with that preset
// selected again.
void TarnwellAudioProcessorEditor::saveSettingsPresetAs (const juce::String& name, int index)
{
    const auto n = PresetNames::trimTypedName (name);
    const int count = (int)settingsPresets.size();
    auto reselect = [this, index]
    {
        if (index >= 0)
            selectSettingsPreset (index, false);
    };

    if (n.isEmpty())
    {
        reselect();
        return;
    }
    if (isReservedOrFactory (n))
    {
        showPresetNameReserved (factoryNameMessage);
        reselect();
        return;
    }
    // Typing the current name of its own non-factory preset needs no save and just reselects it.
    if (index >= 0 && index < count && !PresetNames::isFactorySettingsPreset (settingsPresets[(size_t)index].name) &&
        settingsPresets[(size_t)index].name == n)
    {
        reselect();
        return;
    }

    // A name the library holds, whoever saved it, is asked about as one of this list is.
    if (SettingsPresets::indexOfSettingsPreset (settingsPresets, n) < 0 && addCapturedPreset (*this, n))
        return;

    SafeEditor safeThis (this);
    // Button results are 1 for Save As, 2 for Overwrite and 0 for Cancel. Cancel and a closed
    // editor fall back to reselecting the starting preset.
    askPresetAlreadyExists (n,
                            [safeThis, n, index] (int result)
                            {
                                auto* editor = safeThis.getComponent();
                                if (editor == nullptr)
                                    return;
                                if (result == 2)
                                {
                                    overwritePreset (*editor, n, true);
                                }
                                else if (result == 1)
                                {
                                    // A name typed here goes back through saveSettingsPresetAs, so
                                    // every check above runs again on it. Empty or reserved names
                                    // just reselect.
                                    editor->askSaveAsPresetName (
                                        n,
                                        [safeThis, index] (int saveResult, juce::String text)
                                        {
                                            auto* e = safeThis.getComponent();
                                            if (e == nullptr)
                                                return;
                                            const auto typed = PresetNames::trimTypedName (text);
                                            if (saveResult == 1 && typed.isNotEmpty() && !isReservedOrFactory (typed))
                                                e->saveSettingsPresetAs (typed, index);
                                            else if (index >= 0)
                                                e->selectSettingsPreset (index, false);
                                        });
                                }
                                else if (index >= 0)
                                {
                                    editor->selectSettingsPreset (index, false);
                                }
                            });
    // Runs at once while the box is still open, so the list shows the starting preset while the
    // question is pending.
    reselect();
}

void TarnwellAudioProcessorEditor::saveSettingsPreset()
{
    // Takes the name from the settings list's text. An empty text gets the default name built from
    // the counter.
    auto n = PresetNames::trimTypedName (settingsPresetCombo.getText());
    if (n.isEmpty())
        n = PresetNames::defaultPresetName (presetNameCounter);

    if (isReservedOrFactory (n))
    {
        // A factory name gets the factory message, and the program settings entry's own name gets
        // the entry message.
        showPresetNameReserved (PresetNames::isFactorySettingsPreset (n) ? factoryNameMessage : entryNameMessage);
        return;
    }

    // A name the library holds, whoever saved it, is asked about as one of this list is.
    if (SettingsPresets::indexOfSettingsPreset (settingsPresets, n) < 0 && addCapturedPreset (*this, n))
        return;

    SafeEditor safeThis (this);
    askPresetAlreadyExists (n,
                            [safeThis, n] (int result)
                            {
                                auto* editor = safeThis.getComponent();
                                if (editor == nullptr)
                                    return;
                                if (result == 2)
                                {
                                    // The names are unchanged: the lists are refilled only when other instances'
                                    // presets came in with the write.
                                    overwritePreset (*editor, n, false);
                                }
                                else if (result == 1)
                                {
                                    editor->askSaveAsPresetName (
                                        n,
                                        [safeThis] (int saveResult, juce::String text)
                                        {
                                            auto* e = safeThis.getComponent();
                                            // Cancel, or any result other than Save, does nothing.
                                            if (e == nullptr || saveResult != 1)
                                                return;
                                            const auto typed = PresetNames::trimTypedName (text);
                                            // Only a new, non-reserved name is added. A name
                                            // already in the list is dropped without another
                                            // question.
                                            if (typed.isNotEmpty() && !isReservedOrFactory (typed) &&
                                                SettingsPresets::indexOfSettingsPreset (e->settingsPresets, typed) < 0)
                                                addCapturedPreset (*e, typed);
                                        });
                                }
                            });
}

void TarnwellAudioProcessorEditor::confirmDeleteSettingsPreset()
{
    const int index = currentSettingsPresetIndex();
    // Does nothing when no preset is shown. Factory presets cannot be deleted.
    if (index < 0)
        return;
    const auto name = settingsPresets[(size_t)index].name;
    if (PresetNames::isFactorySettingsPreset (name))
        return;

    SafeEditor safeThis (this);
    MessageBoxes::showAsync (juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle ("Delete preset")
                                 .withMessage ("Are you sure you want to delete this preset?\n\n\""
                                              + MessageBoxes::shortName (name, this) + "\"")
                                 .withButton ("Yes")
                                 .withButton ("No")
                                 .withAssociatedComponent (this),
                             [safeThis, index, name] (int result)
                             {
                                 if (safeThis != nullptr)
                                     safeThis->onDeleteSettingsPresetConfirmed (result, index, name);
                             });
}

void TarnwellAudioProcessorEditor::onDeleteSettingsPresetConfirmed (int result, int index, const juce::String& name)
{
    // Only "Yes", result 1, deletes. An index that is now out of range is ignored.
    if (result != 1 || index < 0 || index >= (int)settingsPresets.size())
        return;
    // The list may have changed while the box was open.
    if (settingsPresets[(size_t)index].name != name)
        return;

    // The record is copied before the erase because the library edit needs it.
    const auto removed = settingsPresets[(size_t)index];
    settingsPresets.erase (settingsPresets.begin() + index);
    saveSettingsPresetsFile (SettingsPresets::PresetEdit::remove (removed));
    saveEditorStateToTree();
    refreshSettingsPresetCombos();
}

//==============================================================================
// The dialogs

void TarnwellAudioProcessorEditor::askPresetAlreadyExists (const juce::String& name, std::function<void (int)> onResult)
{
    // The message is fitted to the box's look and feel, with a shortened name.
    const auto message = MessageBoxes::fitMessage (
        "A preset named \"" + MessageBoxes::shortName (name, this) +
            "\" already exists.\n\nChoose Save As to enter a new preset name, or Overwrite to replace it.",
        this, MessageBoxes::boxLookAndFeel(), true);
    auto* window = MessageBoxes::boxLookAndFeel().createAlertWindow (
        "Preset already exists", message, "Save As", "Overwrite", "Cancel", juce::MessageBoxIconType::WarningIcon, 3,
        this);
    // Centres the box on the editor only while the editor is on screen. The next call keeps it
    // within the screen either way.
    if (isShowing())
        window->centreAroundComponent (this, window->getWidth(), window->getHeight());
    MessageBoxes::keepOnScreen (*window, this);

    SafeEditor safeThis (this);
    // The window is deleted when dismissed. The result reaches onResult only if the editor still
    // exists and a callback was given.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis, onResult] (int result)
                                 {
                                     if (safeThis != nullptr && onResult)
                                         onResult (result);
                                 }),
                             true);
}

void TarnwellAudioProcessorEditor::askSaveAsPresetName (const juce::String& proposed,
                                                        std::function<void (int, juce::String)> onResult)
{
    // The window is given to the modal state below, which deletes it when it is dismissed.
    auto* window =
        new juce::AlertWindow ("Save As Preset", "Enter a new preset name:", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("presetName", proposed, "Name:");
    // Save returns 1 and Cancel returns 0, and the callers treat only 1 as a save.
    window->addButton ("Save", 1);
    window->addButton ("Cancel", 0);

    SafeEditor safeThis (this);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis, safeWindow, onResult] (int result)
                                 {
                                     if (safeThis == nullptr || !onResult)
                                         return;
                                     // Reads the text through a SafePointer, so an already deleted
                                     // window gives an empty name.
                                     const auto text = safeWindow != nullptr
                                                           ? safeWindow->getTextEditorContents ("presetName")
                                                           : juce::String();
                                     onResult (result, text);
                                 }),
                             true);
}

void TarnwellAudioProcessorEditor::showPresetNameReserved (const juce::String& message)
{
    MessageBoxes::showAsync (juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle ("Preset name reserved")
                                 .withMessage (message)
                                 .withButton ("OK")
                                 .withAssociatedComponent (this));
}

//==============================================================================
// Files and the editor state

void TarnwellAudioProcessorEditor::saveSettingsPresetsFile (const SettingsPresetList& projectPresets)
{
    // Opens the library with the current list, the counter and the project's presets, and reports
    // the resulting file status.
    reportSettingsFileStatus (presetLibrary.open (settingsPresets, presetNameCounter, projectPresets));
}

SettingsFileStatus TarnwellAudioProcessorEditor::saveSettingsPresetsFile (const SettingsPresets::PresetEdit& edit)
{
    // The list and counter are passed with the edit, so the save can take in presets written
    // elsewhere. The status is both reported and returned to the caller.
    const auto status = presetLibrary.saveEdit (edit, settingsPresets, presetNameCounter);
    reportSettingsFileStatus (status);
    return status;
}

SettingsFileStatus TarnwellAudioProcessorEditor::keepUnsavedPresetEdits (bool retry)
{
    // A retry keeps the unsaved edits and then writes them. Otherwise the edits are only kept in
    // the journal.
    if (retry)
        return presetLibrary.keepThenWriteUnsavedEdits (settingsPresets, presetNameCounter);
    return presetLibrary.keepUnsavedEditsInJournal();
}

juce::String TarnwellAudioProcessorEditor::titleForUnsavedPresets (const SettingsFileStatus& status)
{
    return status.succeeded() ? "Settings files" : "Presets not saved";
}

EditorStateChild TarnwellAudioProcessorEditor::makeEditorStateChild() const
{
    EditorStateChild state;
    state.presets = settingsPresets;
    state.presetNameCounter = presetNameCounter;
    const int n = (int)settingsPresets.size();
    const int current = currentSettingsPresetIndex();
    // When the entry or nothing is shown, the stored index falls back to the last selected preset,
    // clamped to the list.
    state.selectedPresetIndex = current >= 0 ? current : SettingsPresets::clampPresetIndex (selectedPresetIndex, n);
    state.preferences.globalTooltipsEnabled = globalTooltipsEnabled;
    state.preferences.showMainFilterGainUi = showMainFilterGainUi;
    state.preferences.showMainResonanceUi = showMainResonanceUi;
    state.preferences.editorUiScalePercent = editorUiScalePercent;
    state.preferences.presetFilesFolder = presetFilesFolder;
    state.preferences.motionRecFilesFolder = motionRecFilesFolder;
    // The learn flag is read from the processor's atomic at the moment the child is built.
    state.midiLearnActive = processorRef.midiLearnActive.load();
    return state;
}

void TarnwellAudioProcessorEditor::saveEditorStateToTree()
{
    SettingsFileStatus status;
    // Reports a status only when this returns true.
    if (writeEditorStateUnlessRestored (status))
        reportSettingsFileStatus (status);
}

void TarnwellAudioProcessorEditor::savePresetsAndRefreshLists()
{
    // Reads the file (hand edits, presets other instances saved) into the lists; the
    // selection follows its preset by name.
    const int n = (int)settingsPresets.size();
    // Remembers the selected preset's name so that the selection can follow that preset after the
    // reread reorders or changes the list.
    const int before = SettingsPresets::clampPresetIndex (selectedPresetIndex, n);
    const auto selectedName = n > 0 ? settingsPresets[(size_t)before].name : juce::String();

    SettingsFileStatus status;
    settingsPresets = presetLibrary.refreshFromDisk (settingsPresets, presetNameCounter, status);
    reportSettingsFileStatus (status);

    const int found = SettingsPresets::indexOfSettingsPreset (settingsPresets, selectedName);
    // Uses the preset found by name. If it is gone, the old position is used, clamped to the new
    // list size.
    selectedPresetIndex = found >= 0 ? found : SettingsPresets::clampPresetIndex (before, (int)settingsPresets.size());
    saveEditorStateToTree();
    // Set as pending so the refill shows the followed preset.
    pendingPresetIndex = selectedPresetIndex;
    refreshSettingsPresetCombos();
}

void TarnwellAudioProcessorEditor::reportSettingsFileStatus (const SettingsFileStatus& status)
{
    // Problems are keyed by the file's full path.
    const auto key = status.file.getFullPathName();
    if (status.message.isEmpty())
    {
        // A later success on the same file ends its problem: a new failure is told again.
        if (status.succeeded() && key.isNotEmpty())
            for (int i = reportedFileMessages.size(); --i >= 0;)
                if (reportedFileMessages[i].startsWith (key + "\n"))
                    reportedFileMessages.remove (i);
        return;
    }

    // The same path and message are told only once, until a success on that file clears the
    // record.
    const auto entry = key + "\n" + status.message;
    if (reportedFileMessages.contains (entry))
        return;
    reportedFileMessages.add (entry);

    // Only the first message of a batch schedules the box. Later messages in the same action join
    // the pending list.
    const bool first = pendingFileMessages.isEmpty();
    // A long path keeps its start and its file name, and the cause after it stays in view.
    pendingFileMessages.addIfNotAlreadyThere (
        key.isEmpty() ? status.message : status.message.replace (key, MessageBoxes::shortPath (key, this)));
    if (!first)
        return;

    // One box for everything the same action found, shown once the action is over.
    SafeEditor safeThis (this);
    // The box appears one message turn later and joins the batch with blank lines. The shown
    // messages are copied to settingsFileMessagesShown before the pending list is cleared.
    juce::MessageManager::callAsync (
        [safeThis]
        {
            if (safeThis == nullptr || safeThis->pendingFileMessages.isEmpty())
                return;
            const auto text = safeThis->pendingFileMessages.joinIntoString ("\n\n");
            safeThis->settingsFileMessagesShown.addArray (safeThis->pendingFileMessages);
            safeThis->pendingFileMessages.clear();
            MessageBoxes::showAsync (juce::MessageBoxOptions()
                                         .withIconType (juce::MessageBoxIconType::WarningIcon)
                                         .withTitle ("Settings files")
                                         .withMessage (text)
                                         .withButton ("OK")
                                         .withAssociatedComponent (safeThis.getComponent()));
        });
}

//==============================================================================
// Folder settings

juce::File TarnwellAudioProcessorEditor::presetFolder() const
{
    return FolderSettings::folderForSetting (presetFilesFolder);
}

void TarnwellAudioProcessorEditor::choosePresetFolder()
{
    // The chooser is held in a member so it outlives this call while its async dialog is open.
    folderChooser = std::make_unique<juce::FileChooser> ("Preset .vqn folder", presetFolder(), "*", true);
    SafeEditor safeThis (this);
    // Only directories can be picked. The result is handed over only while the editor exists.
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safeThis] (const juce::FileChooser& chooser)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->onFolderChosen (true, chooser.getResult());
                                });
}

void TarnwellAudioProcessorEditor::chooseMotionRecFolder()
{
    folderChooser = std::make_unique<juce::FileChooser> ("MotionRec .more folder", motionRecFolder(), "*", true);
    SafeEditor safeThis (this);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safeThis] (const juce::FileChooser& chooser)
                                {
                                    if (safeThis != nullptr)
                                        safeThis->onFolderChosen (false, chooser.getResult());
                                });
}

void TarnwellAudioProcessorEditor::onFolderChosen (bool presetRow, const juce::File& chosen)
{
    // A cancelled chooser gives an empty path.
    if (chosen.getFullPathName().isEmpty() || !chosen.isDirectory())
        return;
    (presetRow ? presetFilesFolder : motionRecFilesFolder) = chosen.getFullPathName();
    saveEditorStateToTree();
}

void TarnwellAudioProcessorEditor::revealPresetFolder()
{
    revealFolderOrReport (presetFolder());
}

void TarnwellAudioProcessorEditor::revealMotionRecFolder()
{
    revealFolderOrReport (motionRecFolder());
}

void TarnwellAudioProcessorEditor::revealFolderOrReport (const juce::File& folder)
{
    if (FolderSettings::revealFolder (folder, folderLauncher))
        return;

    // An empty path gets a fixed sentence in place of the folder's shortened path.
    const auto where = folder.getFullPathName().isEmpty() ? juce::String ("The system names no such folder.")
                                                          : MessageBoxes::shortPath (folder.getFullPathName(), this);
    MessageBoxes::showAsync (juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle ("Show folder")
                                 .withMessage ("The folder could not be opened.\n\n" + where)
                                 .withButton ("OK")
                                 .withAssociatedComponent (this));
}
