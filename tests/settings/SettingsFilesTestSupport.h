#pragma once

// The settings-file tests' fixture: HOME at a fresh folder per test, and small helpers.

#include "settings/PresetLibrary.h"
#include "settings/SettingsFiles.h"

#include "engine/TarnwellAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace settings_testing
{
/** Adds a copy of a list to the library, as an opening window of a project holding that
    list does (most tests do not look at what the save took in). */
inline SettingsFileStatus saveList (SettingsFiles& files, SettingsPresetList list, int counter)
{
    const auto project = list;
    return PresetLibrary (files).open (list, counter, project);
}

/** Every test runs with HOME at a fresh temporary folder, so nothing touches the real
    user's files; JUCE reads HOME on each call. */
class SettingsFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* home = std::getenv ("HOME"))
            oldHome = home;
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getChildFile ("tarnwell-settings-test-" + juce::Uuid().toString());
        ASSERT_TRUE (root.createDirectory());
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        appData = root.getChildFile (".config");
    }

    void TearDown() override
    {
        if (oldHome.isNotEmpty())
            setenv ("HOME", oldHome.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
        root.deleteRecursively();
    }

    juce::File settingsFolder() const { return appData.getChildFile ("Velmont Sound").getChildFile ("Quillet"); }
    juce::File jsonFile() const { return settingsFolder().getChildFile ("settings-presets.json"); }
    juce::File xmlFile() const { return settingsFolder().getChildFile ("program_ui_defaults.xml"); }

    void writeJson (const juce::String& text)
    {
        ASSERT_TRUE (settingsFolder().createDirectory());
        ASSERT_TRUE (jsonFile().replaceWithText (text, false, false, nullptr));
    }
    void writeXml (const juce::String& text)
    {
        ASSERT_TRUE (settingsFolder().createDirectory());
        ASSERT_TRUE (xmlFile().replaceWithText (text, false, false, nullptr));
    }

    static juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }

    /** Everything an editor does with the files when it opens and closes: read, merge,
        write the JSON file, the state child and the XML file. */
    LoadedEditorSettings openAndCloseEditor (SettingsFiles& files, TarnwellAudioProcessor& engine)
    {
        auto loaded = loadEditorSettings (files, engine);
        applyLoadedSettingsToEngine (engine, loaded);
        PresetLibrary (files).open (loaded.presets, loaded.presetNameCounter, loaded.projectPresets);
        EditorStateChild child;
        child.presets = loaded.presets;
        child.presetNameCounter = loaded.presetNameCounter;
        child.preferences = loaded.preferences;
        child.midiLearnActive = engine.midiLearnActive.load();
        child.selectedPresetIndex = 0;
        saveEditorState (files, engine, child);
        return loaded;
    }

    juce::String oldHome;
    juce::File root, appData;
    SettingsFolderMigrator migrator; // a fresh once-only guard per test
};

/** The preset library's tests: the same fresh HOME and settings folder. */
class PresetLibraryTest : public SettingsFilesTest
{
};

inline SettingsPreset named (const juce::String& name, float lowGain)
{
    SettingsPreset p;
    p.name = name;
    p.lowGain = lowGain;
    return p;
}

inline std::vector<juce::String> userNames (const SettingsPresetList& list)
{
    std::vector<juce::String> names;
    for (const auto& p : list)
        if (!PresetNames::isFactorySettingsPreset (p.name))
            names.push_back (p.name);
    return names;
}

/** Deletes the preset of that name from a window's list, as the user does, and gives the
    edit that says so (it carries the record the window held). */
inline SettingsPresets::PresetEdit deleteFrom (SettingsPresetList& window, const juce::String& name)
{
    const auto at = SettingsPresets::indexOfSettingsPreset (window, name);
    EXPECT_GE (at, 0) << name;
    const auto removed = at >= 0 ? window[(size_t)at] : SettingsPreset{};
    if (at >= 0)
        window.erase (window.begin() + at);
    return SettingsPresets::PresetEdit::remove (removed);
}

/** The lowGain of the preset of that name, or -99 when the list has none. */
inline float lowGainOf (const SettingsPresetList& list, const juce::String& name)
{
    const auto at = SettingsPresets::indexOfSettingsPreset (list, name);
    return at >= 0 ? list[(size_t)at].lowGain : -99.0f;
}
} // namespace settings_testing

using namespace settings_testing;
