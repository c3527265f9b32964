// A second program for the settings tests: opens the per-user presets as a window does and
// changes them as the user would, so that several of these running at once show whether
// changes from different processes keep each other's presets.
//
//   SettingsWriterProcess <app-data folder> <prefix> <count>
//       saves "<prefix> 0" .. "<prefix> count-1", one by one.
//   SettingsWriterProcess window <app-data folder> <ready file> <go file> <action> [names and values]
//       reads the library as an opening window does, creates <ready file>, waits for <go file>
//       ("-" for either: no waiting), then adds its project's presets to the library (the
//       opening window's write) and makes one change:
//         open                       nothing more
//         store <name> <lowGain>     saves a new preset
//         rename <old> <new>         renames a preset
//       It prints "taken" when the library refused the change because it holds the name.
//       The project's presets are given as <name>=<lowGain> arguments after the action's.
//   SettingsWriterProcess stress <app-data folder> <prefix> <operations> <seed>
//       random saves, overwrites, renames and deletes of its own presets ("<prefix> n");
//       prints each final preset as "<name>=<lowGain>", then "longest-wait <ms>".
// Exit code 0 when every write succeeded; the failures are printed otherwise.

#include "settings/SettingsFiles.h"

#include <cstdlib>
#include <iostream>
#include <map>

namespace
{
int failures = 0;

void check (const SettingsFileStatus& status)
{
    if (status.code != SettingsFileStatus::Code::ok || status.message.isNotEmpty())
    {
        if (status.code != SettingsFileStatus::Code::ok)
            ++failures;
        std::cerr << status.message << "\n";
    }
}

SettingsPreset presetNamed (const juce::String& name, float lowGain)
{
    SettingsPreset preset;
    preset.name = name;
    preset.lowGain = lowGain;
    return preset;
}

int saveMany (SettingsFiles& files, const juce::String& prefix, int count)
{
    auto loaded = loadEditorSettings (files, juce::ValueTree ("Parameters"));
    auto presets = loaded.presets;
    auto counter = loaded.presetNameCounter;
    check (files.addPresetsToLibrary (presets, counter, loaded.projectPresets));

    for (int i = 0; i < count; ++i)
    {
        const auto preset = presetNamed (prefix + " " + juce::String (i), (float)i / (float)count);
        presets.push_back (preset);
        check (files.savePresetEdit (SettingsPresets::PresetEdit::store (preset), presets, counter));
    }
    return failures == 0 ? 0 : 1;
}

int oneWindow (SettingsFiles& files, const juce::StringArray& args)
{
    // args: ready go action [action arguments] [name=lowGain ...]
    const auto ready = args[0], go = args[1], action = args[2];
    const int actionArguments = action == "open" ? 0 : 2;

    EditorStateChild project;
    for (int i = 3 + actionArguments; i < args.size(); ++i)
        project.presets.push_back (presetNamed (args[i].upToLastOccurrenceOf ("=", false, false),
                                                args[i].fromLastOccurrenceOf ("=", false, false).getFloatValue()));
    juce::ValueTree parameters ("Parameters");
    if (!project.presets.empty())
        EditorStateTree::write (parameters, project);

    auto loaded = loadEditorSettings (files, parameters);
    if (ready != "-")
        juce::File (ready).create();
    if (go != "-")
        while (!juce::File (go).exists())
            juce::Thread::sleep (2);

    auto presets = loaded.presets;
    auto counter = loaded.presetNameCounter;
    check (files.addPresetsToLibrary (presets, counter, loaded.projectPresets));

    SettingsFileStatus status;
    using SettingsPresets::PresetEdit;
    if (action == "store")
    {
        presets.push_back (presetNamed (args[3], args[4].getFloatValue()));
        status = files.savePresetEdit (PresetEdit::store (presets.back()), presets, counter);
    }
    else if (action == "rename")
    {
        const auto at = SettingsPresets::indexOfSettingsPreset (presets, args[3]);
        if (at < 0)
        {
            std::cerr << "no preset " << args[3] << "\n";
            return 1;
        }
        presets[(size_t)at].name = args[4];
        status = files.savePresetEdit (PresetEdit::rename (args[3], presets[(size_t)at]), presets, counter);
    }
    check (status);
    if (status.nameTaken)
        std::cout << "taken" << std::endl;
    return failures == 0 ? 0 : 1;
}

int stress (SettingsFiles& files, const juce::String& prefix, int operations, int seed)
{
    using SettingsPresets::PresetEdit;
    juce::Random random (seed);
    auto loaded = loadEditorSettings (files, juce::ValueTree ("Parameters"));
    auto presets = loaded.presets;
    auto counter = loaded.presetNameCounter;
    check (files.addPresetsToLibrary (presets, counter, loaded.projectPresets));

    std::map<juce::String, float> mine; // what this process's user last did to its own names
    int nextName = 0;
    double longestWaitMs = 0;
    auto timed = [&] (const PresetEdit& edit)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto status = files.savePresetEdit (edit, presets, counter);
        longestWaitMs = juce::jmax (longestWaitMs, juce::Time::getMillisecondCounterHiRes() - start);
        check (status);
        if (status.nameTaken)
        {
            ++failures;
            std::cerr << "refused " << edit.resultingName() << ": only this process uses its names\n";
        }
    };
    auto anyOfMine = [&]
    {
        auto it = mine.begin();
        std::advance (it, random.nextInt ((int)mine.size()));
        return it->first;
    };

    for (int i = 0; i < operations; ++i)
    {
        const int choice = mine.empty() ? 0 : random.nextInt (4);
        const auto value = (float)random.nextInt (1000) / 1000.0f;
        if (choice == 0)
        {
            const auto name = prefix + " " + juce::String (nextName++);
            presets.push_back (presetNamed (name, value));
            mine[name] = value;
            timed (PresetEdit::store (presets.back()));
        }
        else
        {
            const auto name = anyOfMine();
            const auto at = SettingsPresets::indexOfSettingsPreset (presets, name);
            if (at < 0)
            {
                ++failures;
                std::cerr << "the window lost " << name << "\n";
                continue;
            }
            if (choice == 1)
            {
                const auto previous = presets[(size_t)at];
                presets[(size_t)at].lowGain = value;
                mine[name] = value;
                timed (PresetEdit::overwrite (presets[(size_t)at], previous));
            }
            else if (choice == 2)
            {
                const auto newName = prefix + " " + juce::String (nextName++);
                presets[(size_t)at].name = newName;
                mine[newName] = mine[name];
                mine.erase (name);
                timed (PresetEdit::rename (name, presets[(size_t)at]));
            }
            else
            {
                const auto removed = presets[(size_t)at];
                presets.erase (presets.begin() + at);
                mine.erase (name);
                timed (PresetEdit::remove (removed));
            }
        }
    }

    for (const auto& [name, value] : mine)
        std::cout << name << "=" << value << "\n";
    std::cout << "longest-wait " << juce::roundToInt (longestWaitMs) << std::endl;
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::ScopedJuceInitialiser_GUI juce;
    // Ends the program the moment a transaction has written the library, before it removes
    // the journals it wrote into it: what a kill at that moment leaves.
    if (std::getenv ("TARNWELL_EXIT_AFTER_LIBRARY_WRITE") != nullptr)
        SettingsFiles::afterLibraryWrittenForTesting = [] { std::_Exit (9); };
    if (args.size() >= 5 && args[0] == "window")
    {
        SettingsFiles files{juce::File (args[1])};
        args.removeRange (0, 2);
        return oneWindow (files, args);
    }
    if (args.size() == 5 && args[0] == "stress")
    {
        SettingsFiles files{juce::File (args[1])};
        return stress (files, args[2], args[3].getIntValue(), args[4].getIntValue());
    }
    if (args.size() == 3)
    {
        SettingsFiles files{juce::File (args[0])};
        return saveMany (files, args[1], args[2].getIntValue());
    }
    std::cerr << "usage: see the comment at the top of SettingsWriterProcess.cpp\n";
    return 2;
}
