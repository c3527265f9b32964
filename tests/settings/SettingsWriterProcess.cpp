// A second program for the settings tests: opens the per-user presets as a window does and
// saves presets one by one, each as the user's own change, so that two of these running
// at once show whether saves from different processes keep each other's presets.
//
// Arguments: <application-data folder> <name prefix> <number of presets>
// Exit code 0 when every save succeeded; the failures are printed otherwise.

#include "settings/SettingsFiles.h"

#include <iostream>

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: SettingsWriterProcess <app-data folder> <prefix> <count>\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;

    SettingsFiles files (juce::File (juce::String::fromUTF8 (argv[1])));
    const auto prefix = juce::String::fromUTF8 (argv[2]);
    const auto count = juce::String (argv[3]).getIntValue();

    auto loaded = loadEditorSettings (files, juce::ValueTree ("Parameters"));
    auto presets = loaded.presets;
    auto counter = loaded.presetNameCounter;
    int failures = 0;
    auto check = [&failures] (const SettingsFileStatus& status)
    {
        if (status.code != SettingsFileStatus::Code::ok)
        {
            ++failures;
            std::cerr << status.message << "\n";
        }
    };
    check (files.addPresetsToLibrary (presets, counter));

    for (int i = 0; i < count; ++i)
    {
        SettingsPreset preset;
        preset.name = prefix + " " + juce::String (i);
        preset.lowGain = (float)i / (float)count;
        presets.push_back (preset);
        check (files.savePresetEdit (SettingsPresets::PresetEdit::store (preset), presets, counter));
    }
    return failures == 0 ? 0 : 1;
}
