// A state restored while the plug-in window is open (a host loading a project or an undo
// step): the editor shows the restored presets, preferences and learn mode, and its next
// write keeps them instead of putting its own older copies back.

#include "EditorTestSupport.h"
#include "../LibraryLockHeldElsewhere.h"
#include "../WaitingEditsAcrossARestore.h"
#include "engine/PluginState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace editor_test;

namespace
{
constexpr float restoredLowGain = -0.4f;
constexpr float restoredLowCurve = 0.04f; // shown as 0.50 on the Filter Settings page

bool listHas (const juce::ComboBox& combo, const juce::String& text)
{
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText (i) == text)
            return true;
    return false;
}

const SettingsPreset* findPreset (const SettingsPresetList& presets, const juce::String& name)
{
    for (const auto& p : presets)
        if (p.name == name)
            return &p;
    return nullptr;
}

EditorStateChild childInEngine (TarnwellAudioProcessor& engine)
{
    EditorStateChild child;
    EXPECT_TRUE (EditorStateTree::read (engine, child));
    return child;
}

juce::MemoryBlock stateOf (TarnwellAudioProcessor& engine)
{
    juce::MemoryBlock block;
    engine.getStateInformation (block);
    return block;
}

/** A project saved elsewhere: its own preset "FromFile", the main resonance control shown,
    a preset folder chosen, learn mode on, the automation panel open and a low curve set. */
juce::MemoryBlock savedProject (const juce::String& presetFolder)
{
    TarnwellAudioProcessor source;
    EditorStateChild child;
    SettingsPreset fromFile;
    fromFile.name = "FromFile";
    fromFile.lowGain = restoredLowGain;
    child.presets.push_back (fromFile);
    child.preferences.showMainResonanceUi = true;
    child.preferences.presetFilesFolder = presetFolder;
    child.midiLearnActive = true;
    EditorStateTree::write (source, child);

    source.automationPanelOpen.store (true);
    auto* lowCurve = source.parameterState.getParameter (ParamIds::lowCurve);
    lowCurve->setValueNotifyingHost (lowCurve->convertTo0to1 (restoredLowCurve));
    return stateOf (source);
}
} // namespace

TEST (EditorStateReload, ARestoreWithTheWindowOpenIsShownAndTheNextWriteKeepsIt)
{
    struct Case
    {
        const char* what;
        bool onHostThread;
    };
    const Case cases[] = { { "restored on the message thread", false }, { "restored on a host thread", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorFixture f;
        auto& e = *f.editor;
        auto& engine = *f.engine;
        const auto presetFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
        ASSERT_FALSE (listHas (e.settingsPresetCombo, "FromFile"));
        ASSERT_FALSE (e.showMainResonanceUi);
        ASSERT_FALSE (e.automationPanelOpen);

        const auto project = savedProject (presetFolder);
        if (c.onHostThread)
        {
            std::thread host ([&] { engine.setStateInformation (project.getData(), (int) project.getSize()); });
            host.join();
            // The editor's own timer takes it up.
            ASSERT_TRUE (pumpUntil ([&] { return listHas (e.mainPresetCombo, "FromFile"); }));
        }
        else
        {
            engine.setStateInformation (project.getData(), (int) project.getSize());
            e.timerCallback();
        }

        // What the window shows: the restored presets (the factory ones beside them), the
        // preferences, the learn mode and the automation panel, the curve readout.
        EXPECT_TRUE (listHas (e.settingsPresetCombo, "FromFile"));
        EXPECT_TRUE (listHas (e.mainPresetCombo, "FromFile"));
        EXPECT_TRUE (listHas (e.mainPresetCombo, "DJ EM"));
        EXPECT_TRUE (e.showMainResonanceUi);
        EXPECT_TRUE (e.mainResoToggle.getToggleState());
        EXPECT_EQ (e.presetFilesFolder, presetFolder);
        EXPECT_TRUE (engine.midiLearnActive.load());
        EXPECT_TRUE (e.automationPanelOpen);
        EXPECT_EQ (e.curveReadouts[0].getText(), "0.50");
        EXPECT_FALSE (e.engineStateRestoredSinceRead());

        // One preference changed afterwards: the engine's state holds it and everything restored.
        const auto generation = engine.getStateRestoreGeneration();
        e.setShowMainFilterGainUi (true);
        EXPECT_EQ (engine.getStateRestoreGeneration(), generation) << "the editor's own write is no restore";

        const auto child = childInEngine (engine);
        const auto* fromFile = findPreset (child.presets, "FromFile");
        ASSERT_NE (fromFile, nullptr);
        EXPECT_FLOAT_EQ (fromFile->lowGain, restoredLowGain);
        EXPECT_TRUE (child.preferences.showMainFilterGainUi);
        EXPECT_TRUE (child.preferences.showMainResonanceUi);
        EXPECT_EQ (child.preferences.presetFilesFolder, presetFolder);
        EXPECT_TRUE (child.midiLearnActive);

        // And so does the next project the host saves.
        TarnwellAudioProcessor reopened;
        const auto saved = stateOf (engine);
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_NE (findPreset (childInEngine (reopened).presets, "FromFile"), nullptr);
    }
}

namespace
{
SettingsPresetList libraryOnDisk (TarnwellAudioProcessorEditor& e)
{
    PresetFileContents contents;
    SettingsFiles files (e.settingsFiles.appDataFolder());
    EXPECT_TRUE (files.loadSettingsPresets (contents).succeeded());
    return contents.presets;
}
} // namespace

TEST (EditorStateReload, ARestoreKeepsTheWindowsUnwrittenChangesAndWritesThemWhenItCan)
{
    // Another program holds the library's lock while the user saves "Kept" and deletes
    // "Old": the window keeps both changes. The host then restores a project (an undo
    // step) with the window open. Once the lock is free, the reopened window writes them;
    // while it is still held, they wait on, and closing the window keeps them beside the
    // library.
    for (const bool lockFreeAtRestore : { true, false })
    {
        SCOPED_TRACE (lockFreeAtRestore ? "the lock is free again at the restore" : "the lock is still held");
        EditorFixture f;
        auto& e = *f.editor;
        e.settingsPresetCombo.setText ("Old", juce::dontSendNotification);
        e.saveSettingsPreset();
        ASSERT_NE (findPreset (libraryOnDisk (e), "Old"), nullptr);

        auto held = std::make_unique<LibraryLockHeldElsewhere> (e.presetLibrary.lockFile());
        ASSERT_TRUE (held->isHeld());
        e.presetLibrary.setLockTimeout (100);
        e.settingsPresetCombo.setText ("Kept", juce::dontSendNotification);
        e.saveSettingsPreset();
        const int old = SettingsPresets::indexOfSettingsPreset (e.settingsPresets, "Old");
        ASSERT_GE (old, 0);
        e.onDeleteSettingsPresetConfirmed (1, old, "Old");
        ASSERT_EQ (e.presetLibrary.unsavedPresetNames(), juce::StringArray ({ "Kept", "Old" }));
        dismissAlerts();
        if (lockFreeAtRestore)
        {
            ASSERT_TRUE (held->release());
        }

        const auto project = savedProject ({});
        f.engine->setStateInformation (project.getData(), (int) project.getSize());
        e.timerCallback();
        ASSERT_TRUE (listHas (e.mainPresetCombo, "FromFile")) << "the window shows the restored project";
        // Written or not, the window shows its changes as the user made them, and so does
        // the state it gives the engine.
        EXPECT_TRUE (listHas (e.mainPresetCombo, "Kept"));
        EXPECT_FALSE (listHas (e.mainPresetCombo, "Old"));
        const auto restored = childInEngine (*f.engine);
        EXPECT_NE (findPreset (restored.presets, "Kept"), nullptr);
        EXPECT_EQ (findPreset (restored.presets, "Old"), nullptr) << "the state does not bring back a deleted preset";

        if (lockFreeAtRestore)
        {
            const auto library = libraryOnDisk (e);
            EXPECT_NE (findPreset (library, "Kept"), nullptr) << "the new preset is written";
            EXPECT_EQ (findPreset (library, "Old"), nullptr) << "the delete is made";
            EXPECT_NE (findPreset (library, "FromFile"), nullptr);
            EXPECT_TRUE (e.presetLibrary.unsavedEdits().empty());
        }
        else
        {
            EXPECT_EQ (e.presetLibrary.unsavedPresetNames(), juce::StringArray ({ "Kept", "Old" }))
                << "the window still keeps its changes";
            dismissAlerts();
            f.closeEditor();
            ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
            EXPECT_EQ (currentAlertWindow()->getName(), "Presets not saved");
            EXPECT_TRUE (currentAlertWindow()->getDescription().contains ("\"Kept\""));
            dismissAlerts();
            ASSERT_TRUE (held->release());
            // The next window opens on the state the restored window gave the engine.
            f.openEditor();
            const auto library = libraryOnDisk (*f.editor);
            EXPECT_NE (findPreset (library, "Kept"), nullptr) << "the next window wrote it";
            EXPECT_EQ (findPreset (library, "Old"), nullptr) << "the deleted preset does not come back";
            EXPECT_FALSE (listHas (f.editor->mainPresetCombo, "Old"));
        }
        dismissAlerts();
    }
}

TEST (EditorStateReload, ARestoreShowsEachWaitingPresetOnceAndItIsWrittenOnce)
{
    // The cases and what must hold are in WaitingEditsAcrossARestore.h.
    for (const auto& c : waiting_edits::cases)
    {
        SCOPED_TRACE (c.what);
        EditorFixture f;
        auto& e = *f.editor;
        waiting_edits::saveWhatTheLibraryHolds (e, *f.engine, c);
        LibraryLockHeldElsewhere held (e.presetLibrary.lockFile());
        ASSERT_TRUE (held.isHeld());
        e.presetLibrary.setLockTimeout (100);
        waiting_edits::makeWaitingChanges (e, *f.engine, c);
        ASSERT_FALSE (e.presetLibrary.unsavedEdits().empty());

        // The host restores a state with the window open.
        const auto state = waiting_edits::restoredState (*f.engine, c);
        if (c.lockFreeAtRestore)
        {
            ASSERT_TRUE (held.release());
        }
        f.engine->setStateInformation (state.getData(), (int) state.getSize());
        e.timerCallback();
        waiting_edits::closeBoxes();
        waiting_edits::expectShownOnce (e, *f.engine);

        // The lock is free: closing the window writes what still waits, and the next
        // window opens on the state the restored one left.
        if (!c.lockFreeAtRestore)
        {
            ASSERT_TRUE (held.release());
        }
        f.closeEditor();
        waiting_edits::closeBoxes();
        EXPECT_TRUE (SettingsFiles (SettingsFiles::defaultAppDataFolder()).settingsPresetsFile().existsAsFile());
        f.openEditor();
        waiting_edits::closeBoxes();
        EXPECT_TRUE (f.editor->presetLibrary.journalFiles().isEmpty()) << "the changes were written, none kept aside";
        waiting_edits::expectWrittenOnce (*f.editor);
    }
}

TEST (EditorStateReload, AnEditMadeBeforeTheEditorSawARestoreGivesWayToIt)
{
    EditorFixture f;
    auto& e = *f.editor;
    const auto presetFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
    const auto project = savedProject (presetFolder);

    // The host restores; before the next timer tick the user changes a preference on the
    // old view. Writing the old copies would lose the restored presets: they are read instead.
    f.engine->setStateInformation (project.getData(), (int) project.getSize());
    e.setShowMainFilterGainUi (true);

    const auto child = childInEngine (*f.engine);
    EXPECT_NE (findPreset (child.presets, "FromFile"), nullptr);
    EXPECT_TRUE (child.preferences.showMainResonanceUi);
    EXPECT_EQ (child.preferences.presetFilesFolder, presetFolder);
    EXPECT_TRUE (child.midiLearnActive);

    // The window shows the restored state, the edit included in none of it.
    EXPECT_TRUE (listHas (e.settingsPresetCombo, "FromFile"));
    EXPECT_FALSE (e.showMainFilterGainUi);
    EXPECT_FALSE (e.mainGainToggle.getToggleState());
    EXPECT_FALSE (child.preferences.showMainFilterGainUi);
    EXPECT_FALSE (e.engineStateRestoredSinceRead());
}

TEST (EditorStateReload, AStateWithoutTheEditorsPartTurnsLearnOffAndKeepsItsParameters)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    engine.setMidiLearnActive (true);
    engine.armMidiLearn (ParamIds::filter);
    e.setShowMainResonanceUi (true);

    // The defaults a new instance starts with: gain strip shown, auto gain "On Peak".
    ProgramUiDefaults defaults;
    defaults.showMainFilterGainUi = true;
    defaults.autoGainModeIndex = 2;
    SettingsFiles files (SettingsFiles::defaultAppDataFolder());
    ASSERT_TRUE (files.saveProgramUiDefaults (defaults).succeeded());

    // A project saved before any window was opened: no editor part, auto gain "On RMS".
    TarnwellAudioProcessor source;
    auto* autoGain = source.parameterState.getParameter (ParamIds::autoGainMode);
    autoGain->setValueNotifyingHost (autoGain->convertTo0to1 (1.0f));
    const auto project = stateOf (source);
    engine.setStateInformation (project.getData(), (int) project.getSize());
    e.timerCallback();

    // No learn mode in the state: off and disarmed, as in a fresh program.
    EXPECT_FALSE (engine.midiLearnActive.load());
    EXPECT_EQ (engine.midiLearnTarget.load(), -1);
    EXPECT_FALSE (e.midiLearnButton.getToggleState());
    // The preferences come from the defaults file, as when a window opens on such a
    // state, but the project's own parameters stand.
    EXPECT_TRUE (e.showMainFilterGainUi);
    EXPECT_FALSE (e.showMainResonanceUi);
    EXPECT_EQ ((int) engine.parameterState.getRawParameterValue (ParamIds::autoGainMode)->load(), 1);
    EXPECT_TRUE (pumpUntil ([&] { return e.autoGainCombo.getSelectedId() == 2; }));
}

TEST (EditorStateReload, APresetChosenInTheOldListIsTheOneAppliedWhenARestoreShortensTheList)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;

    // Three presets of the user's behind the factory ones; the last is the one chosen.
    for (const auto* name : { "Mine 1", "Mine 2", "Mine 3" })
    {
        SettingsPreset mine;
        mine.name = name;
        mine.midGain = -0.7f;
        e.settingsPresets.push_back (mine);
    }
    e.refreshSettingsPresetCombos();
    const int chosen = (int) e.settingsPresets.size() - 1;
    ASSERT_EQ (e.settingsPresets[(size_t) chosen].name, "Mine 3");

    // A project holding the factory presets alone is restored, and the library file is
    // gone: the restored list is shorter than the index chosen in the old one.
    ASSERT_TRUE (e.settingsFiles.settingsPresetsFile().deleteFile());
    TarnwellAudioProcessor source;
    EditorStateChild child;
    child.presets = SettingsPresets::makeFactorySettingsPresets();
    EditorStateTree::write (source, child);
    const auto project = stateOf (source);
    engine.setStateInformation (project.getData(), (int) project.getSize());

    // Chosen before the editor noticed: what was clicked is applied, and the lists show
    // the restored state.
    e.selectSettingsPreset (chosen, true);
    EXPECT_FLOAT_EQ (engine.parameterState.getRawParameterValue (ParamIds::midGain)->load(), -0.7f);
    EXPECT_LT ((int) e.settingsPresets.size(), chosen + 1);
    EXPECT_FALSE (listHas (e.mainPresetCombo, "Mine 3"));
    EXPECT_FALSE (e.engineStateRestoredSinceRead());
}

namespace
{
/** A project saved without a window (no editor part, mid gain 0.75) whose parameter tree
    also holds `numNames` distinct property names "n0", "n1", ... under children "T". */
juce::MemoryBlock projectWithNames (int numNames)
{
    TarnwellAudioProcessor source;
    auto* midGain = source.parameterState.getParameter (ParamIds::midGain);
    midGain->setValueNotifyingHost (midGain->convertTo0to1 (0.75f));
    const auto saved = stateOf (source);
    auto root = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    auto parameters = root.getChild (0);
    juce::ValueTree holder;
    for (int i = 0; i < numNames; ++i)
    {
        if (i % 200 == 0)
            parameters.appendChild (holder = juce::ValueTree ("T"), nullptr);
        holder.setProperty ("n" + juce::String (i), i, nullptr);
    }
    juce::MemoryOutputStream out;
    root.writeToStream (out);
    return out.getMemoryBlock();
}

/** How many of the names "n0", "n1", ... the parameter tree holds, and whether they are the
    first ones. */
std::pair<int, bool> namesKept (TarnwellAudioProcessor& engine, int numNames)
{
    std::vector<bool> present ((size_t) numNames, false);
    for (const auto& child : engine.parameterState.state)
        for (int i = 0; i < child.getNumProperties(); ++i)
            if (const auto name = child.getPropertyName (i).toString(); name.startsWith ("n"))
                present[(size_t) name.substring (1).getIntValue()] = true;
    const auto count = (int) std::count (present.begin(), present.end(), true);
    const bool firstOnes = std::find (present.begin(), present.end(), false) - present.begin() == count;
    return { count, firstOnes };
}

void collectNames (const juce::ValueTree& tree, std::set<juce::String>& names)
{
    names.insert (tree.getType().toString());
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.insert (tree.getPropertyName (i).toString());
    for (const auto& child : tree)
        collectNames (child, names);
}
} // namespace

TEST (EditorStateReload, AStateWithAsManyNamesAsARestoreAcceptsSavesToOneANewEngineLoads)
{
    // The most names a restore accepts, the engine's own counted in.
    int low = 0, high = PluginStateBlob::maxDistinctNames;
    while (low < high)
    {
        const int middle = (low + high + 1) / 2;
        const auto blob = projectWithNames (middle);
        if (PluginStateBlob::engineAcceptsBlob (blob.getData(), blob.getSize()))
            low = middle;
        else
            high = middle - 1;
    }
    const int most = low;
    ASSERT_GT (most, PluginStateBlob::maxDistinctNames - 64);
    const auto project = projectWithNames (most);

    // Without a window the state saves whole.
    {
        TarnwellAudioProcessor engine;
        engine.setStateInformation (project.getData(), (int) project.getSize());
        EXPECT_EQ (namesKept (engine, most), std::make_pair (most, true));
        const auto saved = stateOf (engine);
        TarnwellAudioProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (namesKept (reopened, most), std::make_pair (most, true));
    }

    struct Case
    {
        const char* what;
        bool windowOpenAtRestore;
    };
    const Case cases[] = { { "window opened after the restore", false }, { "restored with the window open", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorFixture f;
        auto& engine = *f.engine;
        if (! c.windowOpenAtRestore)
            f.closeEditor();
        engine.setStateInformation (project.getData(), (int) project.getSize());
        if (c.windowOpenAtRestore)
            f.editor->timerCallback();
        else
            f.openEditor();
        ASSERT_NE (findPreset (childInEngine (engine).presets, "DJ EM"), nullptr) << "the editor wrote its part";
        std::set<juce::String> editorNames;
        collectNames (engine.parameterState.state.getChildWithName (EditorStateTree::settingsPresetsType), editorNames);

        // The save restores in a new engine: the parameters, the editor's part and all but
        // the last of the other names, as few left out as the limit requires.
        const auto saved = stateOf (engine);
        EXPECT_TRUE (PluginStateBlob::engineAcceptsBlob (saved.getData(), saved.getSize()));
        TarnwellAudioProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_FLOAT_EQ (reopened.parameterState.getRawParameterValue (ParamIds::midGain)->load(), 0.75f);
        EXPECT_NE (findPreset (childInEngine (reopened).presets, "DJ EM"), nullptr);
        const auto [kept, firstOnes] = namesKept (reopened, most);
        EXPECT_TRUE (firstOnes);
        EXPECT_LT (kept, most);
        EXPECT_GE (kept, most - (int) editorNames.size());

        // And it saves again as it is, with the window open too.
        EXPECT_EQ (stateOf (reopened), saved);
        EXPECT_EQ (stateOf (engine), saved);
    }
}
