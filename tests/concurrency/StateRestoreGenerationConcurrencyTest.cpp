// A host restores states on its own thread while the editor, on the message thread, checks
// the engine's restore count before writing its part of the tree. The count must match the
// tree whenever the state-tree lock is held: otherwise the editor could see a restored
// tree with the old count and write its stale copies over it.

#include "../TestHelpers.h"
#include "settings/SettingsFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
juce::MemoryBlock stateWithMarker (int marker)
{
    TarnwellAudioProcessor source;
    EditorStateChild child;
    child.presetNameCounter = marker;
    EditorStateTree::write (source, child);
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    return blob;
}
} // namespace

TEST (Concurrency, TheRestoreCountMatchesTheTreeUnderTheStateLock)
{
    testing_support::ensureJuceInitialised();
    TarnwellAudioProcessor engine;
    // Odd counts follow a restore of the first state, even ones one of the second.
    const juce::MemoryBlock states[] = { stateWithMarker (11), stateWithMarker (22) };
    const int markers[] = { 11, 22 };

    constexpr int numRestores = 400;
    std::atomic<bool> hostDone { false };
    std::thread host (
        [&]
        {
            for (int i = 0; i < numRestores; ++i)
            {
                const auto& s = states[i % 2];
                engine.setStateInformation (s.getData(), (int) s.getSize());
            }
            hostDone.store (true);
        });

    int checks = 0, mismatches = 0;
    while (! hostDone.load() || checks == 0)
    {
        const juce::ScopedLock lock (engine.stateTreeLock);
        const auto count = engine.getStateRestoreGeneration();
        if (count == 0)
            continue;
        const auto child = engine.parameterState.state.getChildWithName (EditorStateTree::settingsPresetsType);
        const int expected = markers[(count - 1) % 2];
        if (! child.isValid() || (int) child.getProperty ("presetNameCounter") != expected)
            ++mismatches;
        ++checks;
    }
    host.join();

    EXPECT_GT (checks, 0);
    EXPECT_EQ (mismatches, 0);
    EXPECT_EQ (engine.getStateRestoreGeneration(), (juce::uint32) numRestores);
}
