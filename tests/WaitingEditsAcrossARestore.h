#pragma once

// A window whose preset changes wait (another program holds the library's lock) while a
// state is restored in it: the plug-in window's reload and the standalone program's "Load
// a saved state..." are tested with the same cases. In each the user's last change leaves
// "Warm" with a low gain of 0.4; the restored state is the window's own, taken after its
// changes, or one with its own older "Warm" (0.2). After the restore, and once the
// changes are written and the next window opened on the state the restored window left,
// "Warm" is there once, with the last change's values, and no other preset of the user's
// is: nothing doubled, no older record come back as a copy, no renamed preset back under
// its old name.

#include "LibraryLockHeldElsewhere.h"
#include "MessageLoop.h"
#include "editor/TarnwellAudioProcessorEditor.h"
#include "settings/SettingsFiles.h"

#include <gtest/gtest.h>

namespace waiting_edits
{
enum class Changes
{
    twoOverwrites, // "Warm" (0.1) in the library, overwritten to 0.3, then to 0.4
    saveNew,       // a new "Warm" (0.4)
    overwrite,     // "Warm" (0.1) in the library, overwritten to 0.4
    renameOnto     // "A" (0.4) in the library, renamed "Warm"
};

struct Case
{
    const char* what;
    Changes changes;
    bool lockFreeAtRestore;
};

inline const Case cases[] = {
    {"two waiting overwrites, the window's own state restored, lock held", Changes::twoOverwrites, false},
    {"a new preset, a state with its own older record restored, lock held", Changes::saveNew, false},
    {"an overwrite, a state with its own older record restored, lock held", Changes::overwrite, false},
    {"a rename onto the name, a state with its own older record restored, lock held", Changes::renameOnto, false},
    {"two waiting overwrites, the window's own state restored, lock free again", Changes::twoOverwrites, true},
    {"a new preset, a state with its own older record restored, lock free again", Changes::saveNew, true},
    {"an overwrite, a state with its own older record restored, lock free again", Changes::overwrite, true},
    {"a rename onto the name, a state with its own older record restored, lock free again", Changes::renameOnto, true},
};

inline constexpr float libraryValue = 0.1f, firstValue = 0.3f, lastValue = 0.4f, restoredValue = 0.2f;

inline void setLowGain (TarnwellAudioProcessor& engine, float value)
{
    auto* lowGain = engine.parameterState.getParameter (ParamIds::lowGain);
    lowGain->setValueNotifyingHost (lowGain->convertTo0to1 (value));
}

/** Lets the message boxes a change opened come, and closes them. */
inline void closeBoxes()
{
    message_loop::letPostedMessagesRun (3);
    message_loop::dismissAlerts();
}

/** Presses a button of the message box on screen, as the user does; returns once that box
    is gone (what the answer does may open another). */
inline bool answerBox (const juce::String& buttonText)
{
    if (!message_loop::pumpUntil ([] { return message_loop::currentAlertWindow() != nullptr; }))
        return false;
    juce::Component::SafePointer<juce::AlertWindow> box (message_loop::currentAlertWindow());
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && button->getButtonText() == buttonText)
        {
            button->triggerClick();
            return message_loop::pumpUntil ([&box] { return box == nullptr || !box->isCurrentlyModal(); });
        }
    return false;
}

/** Saves the current settings under a new name, or (`overwrite`) over the preset of that
    name, the way the window's Save button and its "Overwrite" answer do. */
inline void save (TarnwellAudioProcessorEditor& e, const juce::String& name, bool overwrite)
{
    if (overwrite)
    {
        e.selectSettingsPreset (SettingsPresets::indexOfSettingsPreset (e.settingsPresets, name), false);
        e.savePresetButton.triggerClick();
        EXPECT_TRUE (answerBox ("Overwrite"));
    }
    else
    {
        e.settingsPresetCombo.setText (name, juce::dontSendNotification);
        e.savePresetButton.triggerClick();
        message_loop::pumpPending();
    }
    closeBoxes();
}

/** What the library holds before the lock is taken. */
inline void saveWhatTheLibraryHolds (TarnwellAudioProcessorEditor& e, TarnwellAudioProcessor& engine, const Case& c)
{
    if (c.changes == Changes::saveNew)
        return;
    setLowGain (engine, c.changes == Changes::renameOnto ? lastValue : libraryValue);
    save (e, c.changes == Changes::renameOnto ? "A" : "Warm", false);
}

/** The user's changes while the lock is held elsewhere: they wait. */
inline void makeWaitingChanges (TarnwellAudioProcessorEditor& e, TarnwellAudioProcessor& engine, const Case& c)
{
    switch (c.changes)
    {
    case Changes::twoOverwrites:
        setLowGain (engine, firstValue);
        save (e, "Warm", true);
        setLowGain (engine, lastValue);
        save (e, "Warm", true);
        break;
    case Changes::saveNew:
        setLowGain (engine, lastValue);
        save (e, "Warm", false);
        break;
    case Changes::overwrite:
        setLowGain (engine, lastValue);
        save (e, "Warm", true);
        break;
    case Changes::renameOnto:
        e.renameSettingsPreset (SettingsPresets::indexOfSettingsPreset (e.settingsPresets, "A"), "Warm");
        closeBoxes();
        break;
    }
}

inline juce::MemoryBlock stateOf (TarnwellAudioProcessor& engine)
{
    juce::MemoryBlock block;
    engine.getStateInformation (block);
    return block;
}

/** The state the host restores: the window's own, taken now (after its changes), or one
    whose list has its own older "Warm" (and, before a rename, the "A" the user renamed). */
inline juce::MemoryBlock restoredState (TarnwellAudioProcessor& engine, const Case& c)
{
    if (c.changes == Changes::twoOverwrites)
        return stateOf (engine);
    TarnwellAudioProcessor source;
    EditorStateChild child;
    SettingsPreset own;
    own.name = "Warm";
    own.lowGain = restoredValue;
    child.presets.push_back (own);
    if (c.changes == Changes::renameOnto)
    {
        SettingsPreset a;
        a.name = "A";
        a.lowGain = lastValue;
        child.presets.push_back (a);
    }
    EditorStateTree::write (source, child);
    return stateOf (source);
}

/** The names of the user's presets in a list, the factory ones left out. */
inline juce::StringArray userPresetNames (const SettingsPresetList& presets)
{
    juce::StringArray names;
    for (const auto& p : presets)
        if (!PresetNames::isFactorySettingsPreset (p.name))
            names.add (p.name);
    return names;
}

/** `presets` holds, of the user's presets, "Warm" alone, with the last change's values. */
inline void expectWarmOnceAsLastChanged (const SettingsPresetList& presets, const char* where)
{
    EXPECT_EQ (userPresetNames (presets).joinIntoString (", ").toStdString(), "Warm") << where;
    const auto at = SettingsPresets::indexOfSettingsPreset (presets, "Warm");
    if (at >= 0)
    {
        EXPECT_NEAR (presets[(size_t)at].lowGain, lastValue, 1.0e-4f) << where;
    }
}

inline SettingsPresetList presetsInEngine (TarnwellAudioProcessor& engine)
{
    EditorStateChild child;
    EXPECT_TRUE (EditorStateTree::read (engine, child));
    return child.presets;
}

inline SettingsPresetList libraryOnDisk()
{
    PresetFileContents contents;
    SettingsFiles files (SettingsFiles::defaultAppDataFolder());
    EXPECT_TRUE (files.loadSettingsPresets (contents).succeeded());
    return contents.presets;
}

/** Right after the restore: the window's list and the state it gave the engine. */
inline void expectShownOnce (TarnwellAudioProcessorEditor& e, TarnwellAudioProcessor& engine)
{
    expectWarmOnceAsLastChanged (e.settingsPresets, "the window's list");
    expectWarmOnceAsLastChanged (presetsInEngine (engine), "the state in the engine");
}

/** Once the changes are written and the next window opened on the state the restored
    window left. */
inline void expectWrittenOnce (TarnwellAudioProcessorEditor& next)
{
    expectWarmOnceAsLastChanged (libraryOnDisk(), "the library");
    expectWarmOnceAsLastChanged (next.settingsPresets, "the next window's list");
}
} // namespace waiting_edits
