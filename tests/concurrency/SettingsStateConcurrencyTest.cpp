// The editor rewrites the "SettingsPresets" child of the parameter tree after every
// preset edit while a host saves (and restores) the state on another thread. Built
// under ThreadSanitizer, any data race fails it; every saved state must carry exactly
// one complete child.

#include "../TestHelpers.h"
#include "settings/SettingsFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
int settingsChildrenIn (const juce::MemoryBlock& blob, int& presetsInFirst)
{
    const auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    const auto parameters = root.getChild (0);
    int count = 0;
    presetsInFirst = -1;
    for (const auto& child : parameters)
    {
        if (child.hasType (EditorStateTree::settingsPresetsType))
        {
            if (count == 0)
                presetsInFirst = child.getNumChildren();
            ++count;
        }
    }
    return count;
}
} // namespace

TEST (Concurrency, StateSavesRacingAThousandPresetEdits)
{
    testing_support::ensureJuceInitialised();
    TarnwellAudioProcessor engine;

    EditorStateChild state;
    state.presets = SettingsPresets::makeFactorySettingsPresets();
    EditorStateTree::write (engine, state);

    std::atomic<bool> stop{false};
    std::atomic<int> saves{0}, incomplete{0};

    std::thread host (
        [&]
        {
            juce::MemoryBlock restoreFrom;
            engine.getStateInformation (restoreFrom);
            while (!stop.load())
            {
                juce::MemoryBlock blob;
                engine.getStateInformation (blob);
                int presets = 0;
                if (settingsChildrenIn (blob, presets) != 1 || presets < 11)
                    incomplete.fetch_add (1);
                if (saves.fetch_add (1) % 16 == 15)
                    engine.setStateInformation (restoreFrom.getData(), (int)restoreFrom.getSize());
                // Saves follow each other closely, but not back to back: a host that saved
                // without pause would only measure how the mutex hands over.
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
        });

    for (int edit = 0; edit < 1000; ++edit)
    {
        SettingsPreset p;
        p.name = "Edit " + juce::String (edit);
        p.lowGain = (float)(edit % 100) / 100.0f;
        state.presets.push_back (p);
        if (state.presets.size() > 40)
            state.presets.erase (state.presets.begin() + 11);
        state.selectedPresetIndex = edit % 20;
        EditorStateTree::write (engine, state);

        EditorStateChild back;
        ASSERT_TRUE (EditorStateTree::read (engine, back));
        EXPECT_GE (back.presets.size(), 11u);
    }

    // Let the host save at least a few times after the last edit.
    const auto savesAfterEdits = saves.load();
    while (saves.load() < savesAfterEdits + 3)
        std::this_thread::yield();
    stop.store (true);
    host.join();

    EXPECT_GT (saves.load(), 3);
    EXPECT_EQ (incomplete.load(), 0);

    juce::MemoryBlock finalState;
    engine.getStateInformation (finalState);
    int presets = 0;
    EXPECT_EQ (settingsChildrenIn (finalState, presets), 1);
}
