// The per-user presets file as the user's library, shared by windows and processes: every
// check and change is made against the file as it is, in one hold of its lock; changes
// not yet written are kept; the size limit; the writer's leftovers.

#include "SettingsFilesTestSupport.h"

#include "settings/PresetLibrary.h"

#include <atomic>
#include <iostream>
#include <map>
#include <thread>

//==============================================================================
// The per-user file is the user's library: it changes only by the user's own edits.

namespace
{
/** A saved project whose state holds the factory presets and `extra`. */
void giveProjectPresets (TarnwellAudioProcessor& engine, const SettingsPresetList& extra)
{
    EditorStateChild state;
    state.presets = SettingsPresets::makeFactorySettingsPresets();
    state.presets.insert (state.presets.end(), extra.begin(), extra.end());
    EditorStateTree::write (engine, state);
}
} // namespace

TEST_F (SettingsFilesTest, OpeningAnOldProjectNeverRevertsTheLibrary)
{
    SettingsFiles library (appData, migrator);
    auto list = SettingsPresets::makeFactorySettingsPresets();
    list.push_back (named ("Club", 0.9f));
    ASSERT_TRUE (saveList (library, list, 3).succeeded());

    // An old project holds its own "Club" (0.1) and a preset only it has.
    TarnwellAudioProcessor oldProject;
    giveProjectPresets (oldProject, {named ("Club", 0.1f), named ("OnlyHere", 0.3f)});

    SettingsFiles window (appData, migrator);
    const auto shown = openAndCloseEditor (window, oldProject);
    EXPECT_EQ (lowGainOf (shown.presets, "Club"), 0.1f) << "the window shows and uses its project's record";

    PresetFileContents onDisk;
    ASSERT_TRUE (library.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (lowGainOf (onDisk.presets, "Club"), 0.9f) << "the library keeps its newer record";
    EXPECT_EQ (lowGainOf (onDisk.presets, "OnlyHere"), 0.3f) << "a project's own preset is added";
    EXPECT_EQ (onDisk.presetNameCounter, 3);

    // Two more windows of that project, one after the other: the file does not flip.
    const auto before = bytesOf (jsonFile());
    for (int i = 0; i < 2; ++i)
    {
        SettingsFiles another (appData, migrator);
        EXPECT_EQ (lowGainOf (openAndCloseEditor (another, oldProject).presets, "Club"), 0.1f);
        EXPECT_EQ (bytesOf (jsonFile()), before);
    }
}

TEST_F (SettingsFilesTest, DeletesAndRenamesStickWhenAnotherWindowSaves)
{
    using SettingsPresets::PresetEdit;
    SettingsFiles setup (appData, migrator);
    auto list = SettingsPresets::makeFactorySettingsPresets();
    list.push_back (named ("Club", 0.1f));
    list.push_back (named ("Radio", 0.2f));
    ASSERT_TRUE (saveList (setup, list, 1).succeeded());

    TarnwellAudioProcessor engineA, engineB;
    SettingsFiles filesA (appData, migrator), filesB (appData, migrator);
    auto windowA = openAndCloseEditor (filesA, engineA).presets;
    auto windowB = openAndCloseEditor (filesB, engineB).presets;
    int counterA = 1, counterB = 1;

    // Window A deletes "Club" and renames "Radio" to "Radio Mix".
    ASSERT_EQ (filesA.savePresetEdit (deleteFrom (windowA, "Club"), windowA, counterA).code,
               SettingsFileStatus::Code::ok);
    auto& radio = windowA[(size_t)SettingsPresets::indexOfSettingsPreset (windowA, "Radio")];
    radio.name = "Radio Mix";
    ASSERT_EQ (filesA.savePresetEdit (PresetEdit::rename ("Radio", radio), windowA, counterA).code,
               SettingsFileStatus::Code::ok);
    EXPECT_EQ (userNames (windowA), (std::vector<juce::String>{"Radio Mix"}));

    // Window B, which still shows both, saves "Techno".
    windowB.push_back (named ("Techno", 0.3f));
    const auto saved = filesB.savePresetEdit (PresetEdit::store (windowB.back()), windowB, counterB);
    ASSERT_EQ (saved.code, SettingsFileStatus::Code::ok);

    PresetFileContents onDisk;
    ASSERT_TRUE (setup.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Radio Mix", "Techno"}));
    EXPECT_EQ (lowGainOf (onDisk.presets, "Radio Mix"), 0.2f);
    EXPECT_EQ (onDisk.presets.size(), 13u);

    // B keeps its project's presets and takes in the renamed one.
    EXPECT_TRUE (saved.listChanged);
    EXPECT_EQ (userNames (windowB), (std::vector<juce::String>{"Club", "Radio", "Techno", "Radio Mix"}));
}

TEST_F (SettingsFilesTest, AChangeThatCouldNotBeWrittenIsWrittenWithTheNextOne)
{
    using SettingsPresets::PresetEdit;
    SettingsFiles files (appData, migrator);
    auto window = SettingsPresets::makeFactorySettingsPresets();
    window.push_back (named ("Club", 0.1f));
    int counter = 1;
    ASSERT_TRUE (files.addPresetsToLibrary (window, counter, window).succeeded());

    // Another writer holds the lock for longer than this window waits.
    files.setLockTimeout (100);
    SettingsFiles other (appData, migrator);
    {
        SettingsFileLock held (files.presetsLockFile());
        ASSERT_TRUE (held.acquire (0));
        const auto failed = files.savePresetEdit (deleteFrom (window, "Club"), window, counter);
        EXPECT_EQ (failed.code, SettingsFileStatus::Code::writeFailed);
        EXPECT_TRUE (failed.message.contains ("locked")) << failed.message;
        EXPECT_TRUE (failed.message.contains ("settings-presets.json")) << failed.message;
        EXPECT_EQ (files.unsavedPresetEdits().size(), 1u);
    }
    PresetFileContents onDisk;
    ASSERT_TRUE (files.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Club"}));

    // "Refresh from disk" meanwhile keeps the window's own change.
    SettingsFileStatus refreshStatus;
    EXPECT_EQ (userNames (refreshPresetsFromDisk (files, window, counter, refreshStatus)),
               std::vector<juce::String>{});

    // A lock held only briefly is waited for; the earlier delete goes with the next save.
    files.setLockTimeout (5000);
    std::atomic<bool> locked{false};
    std::thread holder (
        [&locked, &files]
        {
            SettingsFileLock held (files.presetsLockFile());
            held.acquire (5000);
            locked = true;
            juce::Thread::sleep (200);
        });
    while (!locked)
        juce::Thread::yield();
    window.push_back (named ("Techno", 0.2f));
    const auto saved = files.savePresetEdit (PresetEdit::store (window.back()), window, counter);
    holder.join();
    EXPECT_EQ (saved.code, SettingsFileStatus::Code::ok) << saved.message;
    EXPECT_TRUE (files.unsavedPresetEdits().empty());
    ASSERT_TRUE (files.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Techno"}));
}

TEST_F (SettingsFilesTest, TwoProcessesSavingAtOnceKeepEveryPreset)
{
    constexpr int presetsEach = 40;
    const juce::String writer (TARNWELL_SETTINGS_WRITER);
    juce::ChildProcess first, second;
    ASSERT_TRUE (first.start (juce::StringArray{writer, appData.getFullPathName(), "First", juce::String (presetsEach)},
                              juce::ChildProcess::wantStdErr));
    ASSERT_TRUE (second.start (
        juce::StringArray{writer, appData.getFullPathName(), "Second", juce::String (presetsEach)},
        juce::ChildProcess::wantStdErr));
    const auto firstOutput = first.readAllProcessOutput();
    const auto secondOutput = second.readAllProcessOutput();
    ASSERT_TRUE (first.waitForProcessToFinish (60000));
    ASSERT_TRUE (second.waitForProcessToFinish (60000));
    EXPECT_EQ (first.getExitCode(), 0u) << firstOutput;
    EXPECT_EQ (second.getExitCode(), 0u) << secondOutput;

    SettingsFiles reader (appData, migrator);
    PresetFileContents onDisk;
    ASSERT_EQ (reader.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok);
    int missing = 0;
    for (const auto* prefix : {"First", "Second"})
        for (int i = 0; i < presetsEach; ++i)
            if (SettingsPresets::indexOfSettingsPreset (onDisk.presets, juce::String (prefix) + " " + juce::String (i)) < 0)
                ++missing;
    EXPECT_EQ (missing, 0);
    EXPECT_EQ (onDisk.presets.size(), 11u + 2 * presetsEach);
}

//==============================================================================
// Every decision about the library is taken against the file as it is at that moment, in
// one hold of its lock: windows in other processes.

namespace
{
/** One run of the writer program, started now; `finish` waits for it. */
struct WriterRun
{
    explicit WriterRun (const juce::StringArray& args)
    {
        juce::StringArray command{juce::String (TARNWELL_SETTINGS_WRITER)};
        command.addArray (args);
        started = process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    }

    /** Waits for the end; false when it failed. `output` gets what it printed. */
    bool finish()
    {
        output = process.readAllProcessOutput();
        return started && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
    }

    juce::ChildProcess process;
    bool started = false;
    juce::String output;
};

/** A window of the writer program that reads the library and then waits for `go`. */
struct WaitingWindow
{
    WaitingWindow (const juce::File& appData, const juce::File& folder, const juce::StringArray& action)
        : ready (folder.getChildFile ("ready-" + juce::Uuid().toString())),
          go (folder.getChildFile ("go-" + juce::Uuid().toString())),
          run (
              [&]
              {
                  juce::StringArray args{"window", appData.getFullPathName(), ready.getFullPathName(),
                                         go.getFullPathName()};
                  args.addArray (action);
                  return args;
              }())
    {
    }

    bool waitUntilRead() const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (!ready.exists() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);
        return ready.exists();
    }

    bool goOnAndFinish()
    {
        go.create();
        return run.finish();
    }

    juce::File ready, go;
    WriterRun run;
};

/** A window of the writer program that opens, makes its change and ends. */
bool runWindow (const juce::File& appData, const juce::StringArray& action, juce::String* output = nullptr)
{
    juce::StringArray args{"window", appData.getFullPathName(), "-", "-"};
    args.addArray (action);
    WriterRun run (args);
    const bool ok = run.finish();
    if (output != nullptr)
        *output = run.output;
    return ok;
}
} // namespace

TEST_F (SettingsFilesTest, InOtherProcessesANameTheLibraryHoldsIsNeverReplacedByANewSaveOrARename)
{
    // Window B reads the library; window A (another process) saves "Warm" 0.5; B, still
    // showing its older list, saves "Warm" -0.5: it is refused, as a name of its own list is.
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.25f)}, 1).succeeded());
    {
        WaitingWindow b (appData, root, {"store", "Warm", "-0.5"});
        ASSERT_TRUE (b.waitUntilRead());
        ASSERT_TRUE (runWindow (appData, {"store", "Warm", "0.5"}));
        ASSERT_TRUE (b.goOnAndFinish()) << b.run.output;
        EXPECT_TRUE (b.run.output.contains ("taken")) << b.run.output;
    }
    PresetFileContents onDisk;
    ASSERT_TRUE (setup.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (lowGainOf (onDisk.presets, "Warm"), 0.5f);

    // B renames "Club" onto "Deep", which A saved after B read the library: refused; both
    // records stay.
    {
        WaitingWindow b (appData, root, {"rename", "Club", "Deep"});
        ASSERT_TRUE (b.waitUntilRead());
        juce::String outputA;
        ASSERT_TRUE (runWindow (appData, {"store", "Deep", "-0.75"}, &outputA));
        EXPECT_FALSE (outputA.contains ("taken")) << outputA;
        ASSERT_TRUE (b.goOnAndFinish()) << b.run.output;
        EXPECT_TRUE (b.run.output.contains ("taken")) << b.run.output;
    }
    ASSERT_TRUE (setup.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Club", "Warm", "Deep"}));
    EXPECT_EQ (lowGainOf (onDisk.presets, "Club"), 0.25f);
    EXPECT_EQ (lowGainOf (onDisk.presets, "Deep"), -0.75f);
}

TEST_F (SettingsFilesTest, AWindowOpeningInAnotherProcessBringsBackNothingDeletedOrRenamedMeanwhile)
{
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("X", 0.1f), named ("Radio", 0.2f)}, 1).succeeded());

    // B (a project of its own, holding "Mine") reads the library; A deletes "X" and renames
    // "Radio"; then B adds its project's presets.
    WaitingWindow b (appData, root, {"open", "Mine=0.3"});
    ASSERT_TRUE (b.waitUntilRead());
    SettingsFiles filesA (appData, migrator);
    auto windowA = loadEditorSettings (filesA, juce::ValueTree ("Parameters")).presets;
    int counter = 1;
    using SettingsPresets::PresetEdit;
    ASSERT_TRUE (filesA.savePresetEdit (deleteFrom (windowA, "X"), windowA, counter).succeeded());
    auto& radio = windowA[(size_t)SettingsPresets::indexOfSettingsPreset (windowA, "Radio")];
    radio.name = "Radio Mix";
    ASSERT_TRUE (filesA.savePresetEdit (PresetEdit::rename ("Radio", radio), windowA, counter).succeeded());
    ASSERT_TRUE (b.goOnAndFinish()) << b.run.output;

    PresetFileContents onDisk;
    ASSERT_TRUE (filesA.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Radio Mix", "Mine"}));
}

TEST_F (SettingsFilesTest, ManyProcessesChangingTheirOwnPresetsLeaveExactlyTheirFinalPresets)
{
    // Random saves, overwrites, renames and deletes, each process on names of its own, all
    // at once: the file ends with exactly what each process's user did last, and the lock
    // is a queue: no writer waits out its time-out while the others take turns.
    constexpr int processes = 6, operations = 80;
    std::vector<std::unique_ptr<WriterRun>> runs;
    for (int i = 0; i < processes; ++i)
        runs.push_back (
            std::make_unique<WriterRun> (juce::StringArray{"stress", appData.getFullPathName(), "P" + juce::String (i),
                                                           juce::String (operations), juce::String (1234 + i)}));

    std::map<juce::String, float> expected;
    int longestWaitMs = 0;
    for (auto& run : runs)
    {
        ASSERT_TRUE (run->finish()) << run->output;
        for (const auto& line : juce::StringArray::fromLines (run->output))
        {
            if (line.startsWith ("longest-wait "))
                longestWaitMs =
                    juce::jmax (longestWaitMs, line.fromFirstOccurrenceOf (" ", false, false).getIntValue());
            else if (line.contains ("="))
                expected[line.upToLastOccurrenceOf ("=", false, false)] =
                    line.fromLastOccurrenceOf ("=", false, false).getFloatValue();
        }
    }
    std::cout << "longest wait for the lock: " << longestWaitMs << " ms" << std::endl;
    EXPECT_LT (longestWaitMs, 4000) << "a writer nearly waited out its 5 s";

    PresetFileContents onDisk;
    SettingsFiles reader (appData, migrator);
    ASSERT_EQ (reader.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok);
    std::map<juce::String, float> found;
    for (const auto& p : onDisk.presets)
        if (!PresetNames::isFactorySettingsPreset (p.name))
            found[p.name] = p.lowGain;
    EXPECT_EQ (found.size(), expected.size());
    for (const auto& [name, value] : expected)
    {
        ASSERT_EQ (found.count (name), 1u) << name << " is missing";
        EXPECT_NEAR (found[name], value, 1.0e-6f) << name;
    }
    for (const auto& [name, value] : found)
        EXPECT_EQ (expected.count (name), 1u) << name << " is back although its process deleted or renamed it";
}

TEST_F (SettingsFilesTest, ALargeLibraryIsReadBackAndASaveBeyondTheLimitIsRefusedAndSaid)
{
    using SettingsPresets::PresetEdit;
    // 10,000 presets of ordinary names: written by saves and read back whole.
    SettingsFiles files (appData, migrator);
    auto window = SettingsPresets::makeFactorySettingsPresets();
    for (int i = 0; i < 10000; ++i)
        window.push_back (named ("Preset " + juce::String (i + 1), (float)i / 10000.0f));
    int counter = 10001;
    ASSERT_EQ (saveList (files, window, counter).code, SettingsFileStatus::Code::ok);
    window.push_back (named ("One more", 0.5f));
    ASSERT_EQ (files.savePresetEdit (PresetEdit::store (window.back()), window, counter).code,
               SettingsFileStatus::Code::ok);
    std::cout << "10,001 user presets: " << jsonFile().getSize() << " bytes" << std::endl;
    PresetFileContents onDisk;
    ASSERT_EQ (files.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok);
    EXPECT_EQ (onDisk.presets.size(), 11u + 10001u);

    // At the limit: a save that would pass it is refused, the file stays whole and readable,
    // the window keeps the preset and the user is told.
    ASSERT_TRUE (jsonFile().deleteFile());
    const int nameLength = 1 << 20;
    auto big = SettingsPresets::makeFactorySettingsPresets();
    for (int i = 0; (i + 1) * (nameLength + 600) < (int)maxSettingsFileBytes; ++i)
        big.push_back (named (juce::String::repeatedString ("n", nameLength) + juce::String (i), 0.1f));
    ASSERT_EQ (saveList (files, big, 1).code, SettingsFileStatus::Code::ok);
    const auto before = bytesOf (jsonFile());
    big.push_back (named ("Too much " + juce::String::repeatedString ("m", nameLength), 0.2f));
    const auto refused = files.savePresetEdit (PresetEdit::store (big.back()), big, counter);
    EXPECT_TRUE (refused.message.contains ("Too much")) << refused.message.substring (0, 200);
    EXPECT_TRUE (refused.message.contains ("16 MiB"));
    EXPECT_EQ (bytesOf (jsonFile()), before);
    EXPECT_TRUE (big.back().name.startsWith ("Too much"));
    EXPECT_TRUE (files.unsavedPresetEdits().empty()) << "refused, not retried for ever";
    ASSERT_EQ (files.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok);
}

TEST_F (SettingsFilesTest, AWriterRemovesTemporaryFilesAKilledWriterLeft)
{
    SettingsFiles files (appData, migrator);
    ASSERT_TRUE (saveList (files, {named ("Club", 0.1f)}, 1).succeeded());
    const auto leftover = settingsFolder().getChildFile (".settings-presets_temp1a2b3c4d.json");
    const auto other = settingsFolder().getChildFile (".program_ui_defaults_temp1a2b3c4d.xml");
    ASSERT_TRUE (leftover.replaceWithText (R"({"presets": [)"));
    ASSERT_TRUE (other.replaceWithText ("<Program"));

    auto window = SettingsPresets::makeFactorySettingsPresets();
    int counter = 1;
    window.push_back (named ("Techno", 0.2f));
    ASSERT_TRUE (
        files.savePresetEdit (SettingsPresets::PresetEdit::store (window.back()), window, counter).succeeded());
    EXPECT_FALSE (leftover.exists());
    EXPECT_TRUE (other.exists()) << "only the library writer's own files";
}

TEST_F (SettingsFilesTest, EditsThatCannotBeWrittenAreKeptInAJournalAndWrittenByTheNextWindow)
{
    using SettingsPresets::PresetEdit;
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Warm", 0.5f)}, 1).succeeded());

    // A window saves two presets while another program holds the lock, then closes.
    {
        SettingsFiles files (appData, migrator);
        files.setLockTimeout (100);
        auto window = openAndCloseEditor (files, *std::make_unique<TarnwellAudioProcessor>()).presets;
        int counter = 1;
        SettingsFileLock held (files.presetsLockFile());
        ASSERT_TRUE (held.acquire (0));
        for (auto preset : {named ("Kept", 0.3f), named ("Warm", -0.5f)})
        {
            window.push_back (preset);
            EXPECT_EQ (files.savePresetEdit (PresetEdit::store (preset), window, counter).code,
                       SettingsFileStatus::Code::writeFailed);
        }
        EXPECT_EQ (files.writeUnsavedEdits (window, counter).code, SettingsFileStatus::Code::writeFailed);
        const auto kept = files.keepUnsavedEditsInJournal();
        EXPECT_TRUE (kept.message.contains ("\"Kept\", \"Warm\"")) << kept.message;
        EXPECT_TRUE (kept.message.contains ("settings-presets.unsaved-")) << kept.message;
        EXPECT_TRUE (files.unsavedPresetEdits().empty());
        ASSERT_EQ (files.journalFiles().size(), 1);
    }

    // Meanwhile "Warm" was saved elsewhere (0.5 stays); the next window writes the journal:
    // "Kept" goes in, the other "Warm" beside the library's, and the user is told.
    SettingsFiles next (appData, migrator);
    TarnwellAudioProcessor engine;
    auto loaded = loadEditorSettings (next, engine);
    const auto status = next.addPresetsToLibrary (loaded.presets, loaded.presetNameCounter, loaded.projectPresets);
    ASSERT_EQ (status.code, SettingsFileStatus::Code::ok);
    EXPECT_TRUE (status.message.contains ("\"Warm (2)\"")) << status.message;
    EXPECT_TRUE (next.journalFiles().isEmpty());
    PresetFileContents onDisk;
    ASSERT_TRUE (next.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Warm", "Kept", "Warm (2)"}));
    EXPECT_EQ (lowGainOf (onDisk.presets, "Warm"), 0.5f);
    EXPECT_EQ (lowGainOf (onDisk.presets, "Warm (2)"), -0.5f);
    EXPECT_EQ (userNames (loaded.presets), (std::vector<juce::String>{"Warm", "Kept", "Warm (2)"}));
}
