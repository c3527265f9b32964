// Times the preset library's transactions as a window makes them, on the message thread
// and while holding the library's lock: one save (an overwrite, so that the file changes
// every time) and one opening (the window's read of the file and its opening write), with
// libraries of 100 and 10,000 presets and one as large as the size limit lets it grow.
//
//   build-test/bench/TarnwellLibraryBench [Google Benchmark flags]

#include "settings/PresetLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
/** A library of `count` user presets with ordinary names, in a fresh folder that goes with it. */
class LibraryFolder
{
public:
    explicit LibraryFolder (int count)
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("tarnwell-library-bench-" + juce::Uuid().toString()))
    {
        root.createDirectory();
        auto list = makeList (count, count);
        int counter = count + 1;
        SettingsFiles files (appData(), migrator);
        PresetLibrary library (files);
        const auto project = list;
        library.open (list, counter, project);
    }

    ~LibraryFolder() { root.deleteRecursively(); }

    juce::File appData() const { return root.getChildFile (".config"); }

    /** The factory presets and `count` user presets of a library that will hold `total`. */
    static SettingsPresetList makeList (int count, int total)
    {
        auto list = SettingsPresets::makeFactorySettingsPresets();
        for (int i = 0; i < count; ++i)
            list.push_back (preset ("User preset " + juce::String (i + 1), (float)i / (float)(total + 1)));
        return list;
    }

    /** A user's preset: the band gains, the filter, a split and the resonance set by hand,
        every other value as saved from the defaults. */
    static SettingsPreset preset (const juce::String& name, float lowGain)
    {
        SettingsPreset p;
        p.name = name;
        p.lowGain = lowGain;
        p.midGain = 0.5f - lowGain;
        p.highGain = lowGain * 0.75f;
        p.filter = lowGain - 0.25f;
        p.lowMidSplit = 312.5f + lowGain;
        p.resonance = 0.8125f + lowGain;
        return p;
    }

    SettingsFolderMigrator migrator;

private:
    juce::File root;
};

/** As many presets of ordinary names as the size limit holds, less a small margin so that
    a save still fits: measured on a sample of the same records. */
int presetsAtTheLimit()
{
    constexpr int sample = 2000, roughTotal = 35000;
    const auto bytes = [] (int count)
    { return (double)SettingsJson::toJsonText (LibraryFolder::makeList (count, roughTotal), 1).getNumBytesAsUTF8(); };
    const auto fixed = bytes (0), each = (bytes (sample) - fixed) / sample;
    constexpr double margin = 0.995;
    return (int)(((double)maxLibraryBytes - fixed) / each * margin);
}

int presetCount (int64_t arg)
{
    return arg < 0 ? presetsAtTheLimit() : (int)arg;
}

void BM_Save (benchmark::State& state)
{
    const int count = presetCount (state.range (0));
    LibraryFolder folder (count);
    SettingsFiles files (folder.appData(), folder.migrator);
    PresetLibrary library (files);
    auto loaded = loadEditorSettings (files, juce::ValueTree ("Parameters"));
    auto window = loaded.presets;
    auto counter = loaded.presetNameCounter;
    const auto at = (size_t)SettingsPresets::indexOfSettingsPreset (window, "User preset 1");
    int round = 0;
    for (auto _ : state)
    {
        const auto previous = window[at];
        window[at].lowGain = (float)(++round % 100) / 100.0f;
        const auto status =
            library.saveEdit (SettingsPresets::PresetEdit::overwrite (window[at], previous), window, counter);
        if (status.code != SettingsFileStatus::Code::ok)
            state.SkipWithError (status.message.toRawUTF8());
    }
    state.counters["presets"] = count;
    state.counters["MB"] = (double)files.settingsPresetsFile().getSize() / 1.0e6;
}

void BM_Open (benchmark::State& state)
{
    const int count = presetCount (state.range (0));
    LibraryFolder folder (count);
    for (auto _ : state)
    {
        SettingsFiles files (folder.appData(), folder.migrator);
        PresetLibrary library (files);
        auto loaded = loadEditorSettings (files, juce::ValueTree ("Parameters"));
        const auto status = library.open (loaded.presets, loaded.presetNameCounter, loaded.projectPresets);
        if (!status.succeeded())
            state.SkipWithError (status.message.toRawUTF8());
        benchmark::DoNotOptimize (loaded.presets.data());
    }
    state.counters["presets"] = count;
}
} // namespace

// -1 stands for a library at the size limit.
BENCHMARK (BM_Save)->Arg (100)->Arg (10000)->Arg (-1)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (BM_Open)->Arg (100)->Arg (10000)->Arg (-1)->Unit (benchmark::kMillisecond)->MinTime (1.0);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
