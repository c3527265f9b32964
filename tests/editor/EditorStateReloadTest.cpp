// A state restored while the plug-in window is open (a host loading a project or an undo
// step): the editor shows the restored presets, preferences and learn mode, and its next
// write keeps them instead of putting its own older copies back.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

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
