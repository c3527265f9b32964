// The per-user presets file as the user's library, shared by windows and processes: every
// check and change is made against the file as it is, in one hold of its lock; changes
// not yet written are kept; the size limit; the writer's leftovers.

#include "SettingsFilesTestSupport.h"
#include "../FilePermissions.h"
#include "../FileSizeLimit.h"

#include "settings/PresetLibrary.h"
#include "settings/PresetLibraryMessages.h"

#include "../LockTable.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <map>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>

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

TEST_F (PresetLibraryTest, OpeningAnOldProjectNeverRevertsTheLibrary)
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

TEST_F (PresetLibraryTest, DeletesAndRenamesStickWhenAnotherWindowSaves)
{
    using SettingsPresets::PresetEdit;
    SettingsFiles setup (appData, migrator);
    auto list = SettingsPresets::makeFactorySettingsPresets();
    list.push_back (named ("Club", 0.1f));
    list.push_back (named ("Radio", 0.2f));
    ASSERT_TRUE (saveList (setup, list, 1).succeeded());

    TarnwellAudioProcessor engineA, engineB;
    SettingsFiles filesA (appData, migrator), filesB (appData, migrator);
    PresetLibrary libraryB (filesB);
    PresetLibrary libraryA (filesA);
    auto windowA = openAndCloseEditor (filesA, engineA).presets;
    auto windowB = openAndCloseEditor (filesB, engineB).presets;
    int counterA = 1, counterB = 1;

    // Window A deletes "Club" and renames "Radio" to "Radio Mix".
    ASSERT_EQ (libraryA.saveEdit (deleteFrom (windowA, "Club"), windowA, counterA).code,
               SettingsFileStatus::Code::ok);
    auto& radio = windowA[(size_t)SettingsPresets::indexOfSettingsPreset (windowA, "Radio")];
    radio.name = "Radio Mix";
    ASSERT_EQ (libraryA.saveEdit (PresetEdit::rename ("Radio", radio), windowA, counterA).code,
               SettingsFileStatus::Code::ok);
    EXPECT_EQ (userNames (windowA), (std::vector<juce::String>{"Radio Mix"}));

    // Window B, which still shows both, saves "Techno".
    windowB.push_back (named ("Techno", 0.3f));
    const auto saved = libraryB.saveEdit (PresetEdit::store (windowB.back()), windowB, counterB);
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

TEST_F (PresetLibraryTest, AChangeThatCouldNotBeWrittenIsWrittenWithTheNextOne)
{
    using SettingsPresets::PresetEdit;
    SettingsFiles files (appData, migrator);
    PresetLibrary library (files);
    auto window = SettingsPresets::makeFactorySettingsPresets();
    window.push_back (named ("Club", 0.1f));
    int counter = 1;
    ASSERT_TRUE (library.open (window, counter, window).succeeded());

    // Another writer holds the lock for longer than this window waits.
    library.setLockTimeout (100);
    SettingsFiles other (appData, migrator);
    {
        SettingsFileLock held (library.lockFile());
        ASSERT_TRUE (held.acquire (0));
        const auto failed = library.saveEdit (deleteFrom (window, "Club"), window, counter);
        EXPECT_EQ (failed.code, SettingsFileStatus::Code::writeFailed);
        EXPECT_TRUE (failed.message.contains ("locked")) << failed.message;
        EXPECT_TRUE (failed.message.contains ("settings-presets.json")) << failed.message;
        EXPECT_EQ (library.unsavedEdits().size(), 1u);
    }
    PresetFileContents onDisk;
    ASSERT_TRUE (files.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Club"}));

    // "Refresh from disk" meanwhile keeps the window's own change.
    SettingsFileStatus refreshStatus;
    EXPECT_EQ (userNames (library.refreshFromDisk (window, counter, refreshStatus)),
               std::vector<juce::String>{});

    // A lock held only briefly is waited for; the earlier delete goes with the next save.
    library.setLockTimeout (5000);
    std::atomic<bool> locked{false};
    std::thread holder (
        [&locked, &library]
        {
            SettingsFileLock held (library.lockFile());
            held.acquire (5000);
            const auto lockFile = lock_table::identityOf (library.lockFile());
            locked = true;
            lock_table::waitUntil ([&] { return lock_table::aRequestWaitsOn (lockFile); }); // the save waits
        });
    while (!locked)
        juce::Thread::yield();
    window.push_back (named ("Techno", 0.2f));
    const auto saved = library.saveEdit (PresetEdit::store (window.back()), window, counter);
    holder.join();
    EXPECT_EQ (saved.code, SettingsFileStatus::Code::ok) << saved.message;
    EXPECT_TRUE (library.unsavedEdits().empty());
    ASSERT_TRUE (files.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Techno"}));
}

TEST_F (PresetLibraryTest, TwoProcessesSavingAtOnceKeepEveryPreset)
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

TEST_F (PresetLibraryTest, InOtherProcessesANameTheLibraryHoldsIsNeverReplacedByANewSaveOrARename)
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

TEST_F (PresetLibraryTest, AWindowOpeningInAnotherProcessBringsBackNothingDeletedOrRenamedMeanwhile)
{
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("X", 0.1f), named ("Radio", 0.2f)}, 1).succeeded());

    // B (a project of its own, holding "Mine") reads the library; A deletes "X" and renames
    // "Radio"; then B adds its project's presets.
    WaitingWindow b (appData, root, {"open", "Mine=0.3"});
    ASSERT_TRUE (b.waitUntilRead());
    SettingsFiles filesA (appData, migrator);
    PresetLibrary libraryA (filesA);
    auto windowA = loadEditorSettings (filesA, juce::ValueTree ("Parameters")).presets;
    int counter = 1;
    using SettingsPresets::PresetEdit;
    ASSERT_TRUE (libraryA.saveEdit (deleteFrom (windowA, "X"), windowA, counter).succeeded());
    auto& radio = windowA[(size_t)SettingsPresets::indexOfSettingsPreset (windowA, "Radio")];
    radio.name = "Radio Mix";
    ASSERT_TRUE (libraryA.saveEdit (PresetEdit::rename ("Radio", radio), windowA, counter).succeeded());
    ASSERT_TRUE (b.goOnAndFinish()) << b.run.output;

    PresetFileContents onDisk;
    ASSERT_TRUE (filesA.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Radio Mix", "Mine"}));
}

TEST_F (PresetLibraryTest, ManyProcessesChangingTheirOwnPresetsLeaveExactlyTheirFinalPresets)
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
    int longestWaitMs = 0, timeOuts = 0;
    for (auto& run : runs)
    {
        ASSERT_TRUE (run->finish()) << run->output;
        for (const auto& line : juce::StringArray::fromLines (run->output))
        {
            if (line.startsWith ("longest-wait "))
                longestWaitMs =
                    juce::jmax (longestWaitMs, line.fromFirstOccurrenceOf (" ", false, false).getIntValue());
            else if (line.startsWith ("lock-time-outs "))
                timeOuts += line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
            else if (line.contains ("="))
                expected[line.upToLastOccurrenceOf ("=", false, false)] =
                    line.fromLastOccurrenceOf ("=", false, false).getFloatValue();
        }
    }
    // Counted, not timed: how long a turn takes depends on the machine's load.
    std::cout << "longest wait for the lock: " << longestWaitMs << " ms" << std::endl;
    EXPECT_EQ (timeOuts, 0) << "a writer waited out its 5 s while the others took turns";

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

TEST_F (PresetLibraryTest, ALargeLibraryIsReadBackAndASaveBeyondTheLimitIsRefusedAndSaid)
{
    using SettingsPresets::PresetEdit;
    // 10,000 presets of ordinary names: written by saves and read back whole.
    SettingsFiles files (appData, migrator);
    PresetLibrary library (files);
    auto window = SettingsPresets::makeFactorySettingsPresets();
    for (int i = 0; i < 10000; ++i)
        window.push_back (named ("Preset " + juce::String (i + 1), (float)i / 10000.0f));
    int counter = 10001;
    ASSERT_EQ (saveList (files, window, counter).code, SettingsFileStatus::Code::ok);
    window.push_back (named ("One more", 0.5f));
    ASSERT_EQ (library.saveEdit (PresetEdit::store (window.back()), window, counter).code,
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
    for (int i = 0; (i + 1) * (nameLength + 600) < (int)maxLibraryBytes; ++i)
        big.push_back (named (juce::String::repeatedString ("n", nameLength) + juce::String (i), 0.1f));
    ASSERT_EQ (saveList (files, big, 1).code, SettingsFileStatus::Code::ok);
    const auto before = bytesOf (jsonFile());
    big.push_back (named ("Too much " + juce::String::repeatedString ("m", nameLength), 0.2f));
    const auto refused = library.saveEdit (PresetEdit::store (big.back()), big, counter);
    EXPECT_EQ (refused.code, SettingsFileStatus::Code::writeFailed);
    EXPECT_TRUE (refused.message.contains ("Too much")) << refused.message.substring (0, 200);
    EXPECT_TRUE (refused.message.contains ("10 MiB"));
    EXPECT_EQ (bytesOf (jsonFile()), before);
    EXPECT_TRUE (big.back().name.startsWith ("Too much"));
    EXPECT_TRUE (library.unsavedEdits().empty()) << "refused, not retried for ever";
    ASSERT_EQ (files.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok);

    // A library an older version let grow beyond that (up to what is read) is read whole;
    // a delete in it is written, and nothing makes it larger.
    auto older = SettingsPresets::makeFactorySettingsPresets();
    for (int i = 0; (i + 1) * (nameLength + 600) < (int)maxSettingsFileBytes; ++i)
        older.push_back (named (juce::String::repeatedString ("o", nameLength) + juce::String (i), 0.1f));
    writeJson (SettingsJson::toJsonText (older, 1));
    ASSERT_GT (jsonFile().getSize(), maxLibraryBytes);
    SettingsFiles olderFiles (appData, migrator);
    PresetLibrary olderFilesLibrary (olderFiles);
    auto shown = loadEditorSettings (olderFiles, juce::ValueTree ("Parameters")).presets;
    ASSERT_EQ (shown.size(), older.size());
    const auto deleted = olderFilesLibrary.saveEdit (deleteFrom (shown, older.back().name), shown, counter);
    EXPECT_EQ (deleted.code, SettingsFileStatus::Code::ok) << deleted.message.substring (0, 200);
    ASSERT_EQ (files.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok);
    EXPECT_EQ (onDisk.presets.size(), older.size() - 1);
    shown.push_back (named ("Grows " + juce::String::repeatedString ("g", nameLength), 0.2f));
    EXPECT_EQ (olderFilesLibrary.saveEdit (PresetEdit::store (shown.back()), shown, counter).code,
               SettingsFileStatus::Code::writeFailed);
}

TEST_F (PresetLibraryTest, AWriterRemovesTemporaryFilesAKilledWriterLeft)
{
    SettingsFiles files (appData, migrator);
    PresetLibrary library (files);
    ASSERT_TRUE (saveList (files, {named ("Club", 0.1f)}, 1).succeeded());
    const auto leftover = settingsFolder().getChildFile (".settings-presets_temp1a2b3c4d.json");
    const auto other = settingsFolder().getChildFile (".program_ui_defaults_temp1a2b3c4d.xml");
    ASSERT_TRUE (leftover.replaceWithText (R"({"presets": [)"));
    ASSERT_TRUE (other.replaceWithText ("<Program"));

    auto window = SettingsPresets::makeFactorySettingsPresets();
    int counter = 1;
    window.push_back (named ("Techno", 0.2f));
    ASSERT_TRUE (
        library.saveEdit (SettingsPresets::PresetEdit::store (window.back()), window, counter).succeeded());
    EXPECT_FALSE (leftover.exists());
    EXPECT_TRUE (other.exists()) << "only the library writer's own files";
}

TEST_F (PresetLibraryTest, EditsThatCannotBeWrittenAreKeptInAJournalAndWrittenByTheNextWindow)
{
    using SettingsPresets::PresetEdit;
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Warm", 0.5f)}, 1).succeeded());

    // A window saves two presets while another program holds the lock, then closes.
    {
        SettingsFiles files (appData, migrator);
        PresetLibrary library (files);
        library.setLockTimeout (100);
        auto window = openAndCloseEditor (files, *std::make_unique<TarnwellAudioProcessor>()).presets;
        int counter = 1;
        SettingsFileLock held (library.lockFile());
        ASSERT_TRUE (held.acquire (0));
        for (auto preset : {named ("Kept", 0.3f), named ("Warm", -0.5f)})
        {
            window.push_back (preset);
            EXPECT_EQ (library.saveEdit (PresetEdit::store (preset), window, counter).code,
                       SettingsFileStatus::Code::writeFailed);
        }
        EXPECT_EQ (library.writeUnsavedEdits (window, counter).code, SettingsFileStatus::Code::writeFailed);
        const auto kept = library.keepUnsavedEditsInJournal();
        EXPECT_TRUE (kept.message.contains ("\"Kept\", \"Warm\"")) << kept.message;
        EXPECT_TRUE (kept.message.contains ("settings-presets.unsaved-")) << kept.message;
        EXPECT_TRUE (library.unsavedEdits().empty());
        ASSERT_EQ (library.journalFiles().size(), 1);
    }

    // Meanwhile "Warm" was saved elsewhere (0.5 stays); the next window writes the journal:
    // "Kept" goes in, the other "Warm" beside the library's, and the user is told.
    SettingsFiles next (appData, migrator);
    PresetLibrary nextLibrary (next);
    TarnwellAudioProcessor engine;
    auto loaded = loadEditorSettings (next, engine);
    const auto status = nextLibrary.open (loaded.presets, loaded.presetNameCounter, loaded.projectPresets);
    ASSERT_EQ (status.code, SettingsFileStatus::Code::ok);
    EXPECT_TRUE (status.message.contains ("\"Warm (2)\"")) << status.message;
    EXPECT_TRUE (nextLibrary.journalFiles().isEmpty());
    PresetFileContents onDisk;
    ASSERT_TRUE (next.loadSettingsPresets (onDisk).succeeded());
    EXPECT_EQ (userNames (onDisk.presets), (std::vector<juce::String>{"Warm", "Kept", "Warm (2)"}));
    EXPECT_EQ (lowGainOf (onDisk.presets, "Warm"), 0.5f);
    EXPECT_EQ (lowGainOf (onDisk.presets, "Warm (2)"), -0.5f);
    EXPECT_EQ (userNames (loaded.presets), (std::vector<juce::String>{"Warm", "Kept", "Warm (2)"}));
}

//==============================================================================
// Every edit carries the record it expects and is made only where that record still is;
// a file that cannot be read now is never taken for a damaged one.

namespace
{
/** A window: its files object and its list, opened on the library as it is. */
struct Window
{
    Window (const juce::File& appData, SettingsFolderMigrator& migrator,
            const juce::ValueTree& parameters = juce::ValueTree ("Parameters"),
            PresetLibrary::LockFactory makeLock = {})
        : files (appData, migrator), library (files, std::move (makeLock))
    {
        auto loaded = loadEditorSettings (files, parameters);
        presets = loaded.presets;
        counter = loaded.presetNameCounter;
        opened = library.open (presets, counter, loaded.projectPresets);
    }

    SettingsFileStatus save (const SettingsPresets::PresetEdit& edit)
    {
        return library.saveEdit (edit, presets, counter);
    }

    SettingsFileStatus rename (const juce::String& from, const juce::String& to)
    {
        auto& preset = presets[(size_t)SettingsPresets::indexOfSettingsPreset (presets, from)];
        preset.name = to;
        return save (SettingsPresets::PresetEdit::rename (from, preset));
    }

    /** Stores a new preset while another program holds the lock: the change waits. */
    void storeWhileLocked (const SettingsPreset& preset)
    {
        library.setLockTimeout (50);
        SettingsFileLock held (library.lockFile());
        ASSERT_TRUE (held.acquire (0));
        presets.push_back (preset);
        EXPECT_EQ (save (SettingsPresets::PresetEdit::store (preset)).code, SettingsFileStatus::Code::writeFailed);
    }

    SettingsFileStatus overwrite (const juce::String& name, float lowGain)
    {
        auto& preset = presets[(size_t)SettingsPresets::indexOfSettingsPreset (presets, name)];
        const auto previous = preset;
        preset.lowGain = lowGain;
        return save (SettingsPresets::PresetEdit::overwrite (preset, previous));
    }

    SettingsFiles files;
    PresetLibrary library;
    SettingsPresetList presets;
    int counter = 1;
    SettingsFileStatus opened;
};

SettingsPresetList libraryOn (const juce::File& appData)
{
    SettingsFiles reader (appData);
    PresetFileContents contents;
    EXPECT_EQ (reader.loadSettingsPresets (contents).code, SettingsFileStatus::Code::ok);
    return contents.presets;
}
} // namespace

TEST_F (PresetLibraryTest, ADelayedDeleteOrRenameLeavesThePresetAnotherWindowSavedAfterIt)
{
    // The library holds "A"; window 1 deletes or renames it while another program holds the
    // lock, so the change waits (in the window, or in a journal once the window closed);
    // meanwhile window 2 overwrites "A". Written later, window 1's change finds another
    // record under "A": that record stays and the user is told.
    struct Case
    {
        const char* what;
        bool rename, journal;
    };
    for (const auto c :
         {Case{"delete, kept by the window", false, false}, Case{"rename, kept by the window", true, false},
          Case{"delete, kept in a journal", false, true}, Case{"rename, kept in a journal", true, true}})
    {
        SCOPED_TRACE (c.what);
        settingsFolder().deleteRecursively();
        SettingsFiles setup (appData, migrator);
        PresetLibrary setupLibrary (setup);
        ASSERT_TRUE (saveList (setup, {named ("A", 0.1f), named ("Other", 0.2f)}, 1).succeeded());

        Window w1 (appData, migrator), w2 (appData, migrator);
        w1.library.setLockTimeout (50);
        {
            SettingsFileLock held (setupLibrary.lockFile());
            ASSERT_TRUE (held.acquire (0));
            const auto delayed = c.rename ? w1.rename ("A", "B") : w1.save (deleteFrom (w1.presets, "A"));
            ASSERT_EQ (delayed.code, SettingsFileStatus::Code::writeFailed);
            ASSERT_EQ (w1.library.unsavedEdits().size(), 1u);
            if (c.journal)
            {
                ASSERT_EQ (w1.library.keepUnsavedEditsInJournal().code, SettingsFileStatus::Code::writeFailed);
            }
        }
        ASSERT_TRUE (w2.overwrite ("A", 0.9f).succeeded());

        SettingsFileStatus written;
        if (c.journal)
            written = Window (appData, migrator).opened;
        else
            written = w1.save (SettingsPresets::PresetEdit::store (named ("Later", 0.3f)));
        ASSERT_EQ (written.code, SettingsFileStatus::Code::ok) << written.message;
        EXPECT_TRUE (written.message.contains ("\"A\"")) << written.message;

        const auto library = libraryOn (appData);
        EXPECT_EQ (lowGainOf (library, "A"), 0.9f) << "window 2's record is kept";
        EXPECT_EQ (lowGainOf (library, "B"), c.rename ? 0.1f : -99.0f) << "window 1's record under its new name";
        if (!c.journal)
        {
            EXPECT_EQ (lowGainOf (w1.presets, "A"), 0.9f) << "window 1 shows the record that was kept";
        }
        EXPECT_TRUE (setupLibrary.journalFiles().isEmpty());
    }
}

TEST_F (PresetLibraryTest, ALibraryThatCannotBeOpenedNowIsLeftAsItIsAndTheChangeIsKept)
{
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    Window window (appData, migrator);
    const auto before = bytesOf (jsonFile());

    // Every file handle but one in use (a host with many plug-ins and files open): the save
    // takes the last one for the lock, and the library cannot be opened.
    rlimit limits{};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &limits), 0);
    const auto oldLimits = limits;
    constexpr rlim_t spareHandles = 256;
    std::vector<int> handles;
    for (int fd = ::open ("/dev/null", O_RDONLY); fd >= 0; fd = ::open ("/dev/null", O_RDONLY))
    {
        handles.push_back (fd);
        if (handles.size() == 1)
        {
            limits.rlim_cur = (rlim_t)fd + spareHandles;
            ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &limits), 0);
        }
    }
    ::close (handles.back());
    handles.pop_back();

    window.presets.push_back (named ("Techno", 0.2f));
    const auto failed = window.save (SettingsPresets::PresetEdit::store (window.presets.back()));

    for (const int fd : handles)
        ::close (fd);
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &oldLimits), 0);

    EXPECT_EQ (failed.code, SettingsFileStatus::Code::writeFailed);
    EXPECT_TRUE (failed.message.contains ("could not be read just now")) << failed.message;
    EXPECT_TRUE (failed.message.contains ("left as it was")) << failed.message;
    EXPECT_EQ (bytesOf (jsonFile()), before) << "the library is left whole";
    EXPECT_FALSE (settingsFolder().getChildFile ("settings-presets (unreadable).json").exists());
    EXPECT_EQ (window.library.unsavedPresetNames(), juce::StringArray ("Techno"));

    // With handles free again, the kept change is written.
    EXPECT_EQ (window.library.writeUnsavedEdits (window.presets, window.counter).code, SettingsFileStatus::Code::ok);
    EXPECT_EQ (userNames (libraryOn (appData)), (std::vector<juce::String>{"Club", "Techno"}));
}

TEST_F (PresetLibraryTest, WithTheLibraryMissingOrDamagedARenameLeavesOnePresetUnderItsNewName)
{
    for (const bool damaged : {false, true})
    {
        SCOPED_TRACE (damaged ? "damaged" : "missing");
        settingsFolder().deleteRecursively();
        SettingsFiles setup (appData, migrator);
        ASSERT_TRUE (saveList (setup, {named ("A", 0.1f), named ("Other", 0.2f)}, 1).succeeded());
        Window window (appData, migrator);
        if (damaged)
            writeJson (R"({"presets": [)");
        else
            ASSERT_TRUE (jsonFile().deleteFile());

        const auto renamed = window.rename ("A", "B");
        ASSERT_EQ (renamed.code, SettingsFileStatus::Code::ok) << renamed.message;
        EXPECT_FALSE (renamed.nameTaken);
        EXPECT_EQ (userNames (window.presets), (std::vector<juce::String>{"B", "Other"}));
        const auto library = libraryOn (appData);
        EXPECT_EQ (lowGainOf (library, "B"), 0.1f);
        EXPECT_EQ (lowGainOf (library, "A"), -99.0f);
        EXPECT_EQ (settingsFolder().getChildFile ("settings-presets (unreadable).json").existsAsFile(), damaged);
    }
}

namespace
{
/** A library lock that runs a step of the test right before its first try for the lock,
    when that step is set: the moment a transaction begins to wait. */
class LockThatRunsAStepFirst : public SettingsFileLock
{
public:
    LockThatRunsAStepFirst (juce::File lockFile, std::function<void()>& stepBeforeTheWait)
        : SettingsFileLock (std::move (lockFile)), step (stepBeforeTheWait)
    {
    }

protected:
    int tryOpenFileDescriptionLock (int lockFd) override
    {
        if (auto now = std::exchange (step, nullptr))
            now();
        return SettingsFileLock::tryOpenFileDescriptionLock (lockFd);
    }

private:
    std::function<void()>& step;
};

/** The edits the journals beside the library hold, oldest journal first. */
std::vector<SettingsPresets::PresetEdit> editsInJournals (const PresetLibrary& library)
{
    std::vector<SettingsPresets::PresetEdit> all;
    for (const auto& journal : library.journalFiles())
    {
        std::vector<SettingsPresets::PresetEdit> edits;
        EXPECT_TRUE (PresetEditJournal::parse (journal.loadFileAsString(), edits).ok) << journal.getFullPathName();
        all.insert (all.end(), edits.begin(), edits.end());
    }
    return all;
}
} // namespace

// A window that goes keeps its unwritten changes in a journal before it waits for the lock,
// so that nothing that ends its process during the wait (a second signal, a watchdog, a
// kill) loses them. The transaction that then writes them into the library removes the
// journal; a journal another window took in meanwhile is not made a second time (a store
// and a rename of one preset, made twice, would bring the old name back).
TEST_F (PresetLibraryTest, AWindowThatGoesKeepsItsChangesInAJournalBeforeItWaitsForTheLock)
{
    enum class Meanwhile
    {
        nothing,
        anotherWindowOpens,
        theLockStaysHeld
    };
    const struct
    {
        const char* what;
        Meanwhile meanwhile;
    } cases[] = {
        {"the lock is free: the changes go into the library", Meanwhile::nothing},
        {"another window opens first and takes the journal in", Meanwhile::anotherWindowOpens},
        {"another holder keeps the lock: the changes stay in the journal", Meanwhile::theLockStaysHeld},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsFolder().deleteRecursively();
        SettingsFiles setup (appData, migrator);
        ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());

        std::function<void()> stepBeforeTheWait;
        Window w (appData, migrator, juce::ValueTree ("Parameters"),
                  [&stepBeforeTheWait] (const juce::File& lockFile)
                  { return std::make_unique<LockThatRunsAStepFirst> (lockFile, stepBeforeTheWait); });
        ASSERT_TRUE (w.opened.succeeded()) << w.opened.message;

        // "Cold" is saved and renamed to "Hot" while another holder has the lock: both wait.
        w.storeWhileLocked (named ("Cold", 0.4f));
        {
            SettingsFileLock held (w.library.lockFile());
            ASSERT_TRUE (held.acquire (0));
            EXPECT_EQ (w.rename ("Cold", "Hot").code, SettingsFileStatus::Code::writeFailed);
        }
        ASSERT_EQ (w.library.unsavedEdits().size(), 2u);

        SettingsFileLock heldOn (w.library.lockFile());
        if (c.meanwhile == Meanwhile::theLockStaysHeld)
        {
            ASSERT_TRUE (heldOn.acquire (0));
            w.library.setLockTimeout (100);
        }

        std::vector<SettingsPresets::PresetEdit> onDiskWhenTheWaitBegan;
        bool waited = false;
        stepBeforeTheWait = [&]
        {
            waited = true;
            onDiskWhenTheWaitBegan = editsInJournals (w.library);
            if (c.meanwhile == Meanwhile::anotherWindowOpens)
            {
                Window other (appData, migrator);
                EXPECT_TRUE (other.opened.succeeded()) << other.opened.message;
            }
        };
        const auto gone = w.library.keepThenWriteUnsavedEdits (w.presets, w.counter);

        ASSERT_TRUE (waited);
        ASSERT_EQ (onDiskWhenTheWaitBegan.size(), 2u) << "the changes were not on disk when the wait began";
        EXPECT_EQ (onDiskWhenTheWaitBegan[0].record, named ("Cold", 0.4f));
        EXPECT_EQ (onDiskWhenTheWaitBegan[1].newName, "Hot");
        EXPECT_TRUE (w.library.unsavedEdits().empty());
        if (c.meanwhile == Meanwhile::theLockStaysHeld)
        {
            EXPECT_EQ (gone.code, SettingsFileStatus::Code::writeFailed);
            EXPECT_TRUE (gone.message.contains ("\"Hot\"")) << gone.message;
            EXPECT_TRUE (gone.message.contains ("settings-presets.unsaved-")) << gone.message;
            EXPECT_EQ (userNames (libraryOn (appData)), (std::vector<juce::String>{"Club"}));
            EXPECT_EQ (editsInJournals (w.library).size(), 2u);
        }
        else
        {
            EXPECT_TRUE (gone.succeeded()) << gone.message;
            EXPECT_EQ (userNames (libraryOn (appData)), (std::vector<juce::String>{"Club", "Hot"}));
            EXPECT_EQ (lowGainOf (libraryOn (appData), "Hot"), 0.4f);
            EXPECT_TRUE (w.library.journalFiles().isEmpty());
        }
        EXPECT_EQ (settingsFolder().getNumberOfChildFiles (juce::File::findFiles, "*_temp*"), 0);
    }
}

TEST_F (PresetLibraryTest, AJournalGoesIntoTheLibraryOnceThoughItsWriterWasKilledBeforeRemovingIt)
{
    using SettingsPresets::PresetEdit;
    SettingsFiles setup (appData, migrator);
    PresetLibrary setupLibrary (setup);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());

    // A window stores "X" while the lock is held, and closes: "X" waits in a journal.
    {
        Window w (appData, migrator);
        w.storeWhileLocked (named ("X", 0.5f));
        ASSERT_EQ (w.library.keepUnsavedEditsInJournal().code, SettingsFileStatus::Code::writeFailed);
    }

    // The next window writes it into the library and is killed before it removes the journal.
    setenv ("TARNWELL_EXIT_AFTER_LIBRARY_WRITE", "1", 1);
    WriterRun killed ({"window", appData.getFullPathName(), "-", "-", "open"});
    killed.finish();
    unsetenv ("TARNWELL_EXIT_AFTER_LIBRARY_WRITE");
    EXPECT_EQ (killed.process.getExitCode(), 9u) << killed.output;
    ASSERT_EQ (lowGainOf (libraryOn (appData), "X"), 0.5f);

    // The user deletes "X"; a window opening later does not bring it back.
    {
        Window w (appData, migrator);
        ASSERT_TRUE (w.save (deleteFrom (w.presets, "X")).succeeded());
    }
    Window later (appData, migrator);
    EXPECT_TRUE (later.opened.succeeded()) << later.opened.message;
    EXPECT_EQ (userNames (libraryOn (appData)), (std::vector<juce::String>{"Club"}));
    EXPECT_TRUE (later.library.journalFiles().isEmpty());

    // A journal marked by a writer killed before its library write was not written: the next
    // opening window writes it.
    {
        Window w (appData, migrator);
        w.storeWhileLocked (named ("Y", 0.7f));
        ASSERT_EQ (w.library.keepUnsavedEditsInJournal().code, SettingsFileStatus::Code::writeFailed);
    }
    const auto journal = setupLibrary.journalFiles()[0];
    ASSERT_TRUE (
        journal.moveFileTo (journal.getSiblingFile (journal.getFileNameWithoutExtension() + ".applied-1234abcd")));
    Window next (appData, migrator);
    EXPECT_EQ (lowGainOf (libraryOn (appData), "Y"), 0.7f) << next.opened.message;
    EXPECT_EQ (settingsFolder().findChildFiles (juce::File::findFiles, false, "settings-presets.unsaved-*").size(), 0);
}

TEST_F (PresetLibraryTest, ADamagedJournalIsSetAsideAndSaidOnce)
{
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    const auto journal = settingsFolder().getChildFile ("settings-presets.unsaved-damaged.json");
    ASSERT_TRUE (journal.replaceWithText (R"({"edits": [)"));

    Window first (appData, migrator);
    EXPECT_TRUE (first.opened.succeeded());
    EXPECT_TRUE (first.opened.message.contains ("settings-presets.unsaved-damaged.json")) << first.opened.message;
    EXPECT_FALSE (journal.exists());
    const auto aside = settingsFolder().getChildFile ("settings-presets.unsaved-damaged (unreadable).json");
    EXPECT_EQ (aside.loadFileAsString(), R"({"edits": [)") << "its bytes are kept";

    Window second (appData, migrator);
    EXPECT_TRUE (second.opened.succeeded());
    EXPECT_EQ (second.opened.message, juce::String()) << "said once";
    EXPECT_TRUE (aside.existsAsFile());
}

namespace
{
/** The errors a system gives the two lock calls (0: they work). */
struct RefusedLockCalls
{
    int openFileDescriptionLock = 0, flock = 0;
};

/** A lock on a system that refuses the lock calls `refused` names. */
class LockWhereCallsAreRefused : public SettingsFileLock
{
public:
    LockWhereCallsAreRefused (juce::File lockFile, const RefusedLockCalls& refusedCalls)
        : SettingsFileLock (std::move (lockFile)), refused (refusedCalls)
    {
    }

protected:
    int tryOpenFileDescriptionLock (int lockFd) override
    {
        return answer (refused.openFileDescriptionLock,
                       [this, lockFd] { return SettingsFileLock::tryOpenFileDescriptionLock (lockFd); });
    }

    int tryFlock (int lockFd) override
    {
        return answer (refused.flock, [this, lockFd] { return SettingsFileLock::tryFlock (lockFd); });
    }

private:
    template <typename Call> static int answer (int error, Call call)
    {
        if (error == 0)
            return call();
        errno = error;
        return -1;
    }

    const RefusedLockCalls& refused;
};
} // namespace

TEST_F (PresetLibraryTest, WhereTheSystemRefusesLocksTheLibraryIsStillWritten)
{
    RefusedLockCalls refused;
    SettingsFiles setup (appData, migrator);
    PresetLibrary setupLibrary (setup);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    Window window (appData, migrator, juce::ValueTree ("Parameters"),
                   [&refused] (const juce::File& lockFile)
                   { return std::make_unique<LockWhereCallsAreRefused> (lockFile, refused); });
    window.library.setLockTimeout (100);

    // Open-file-description locks refused (an old kernel): flock takes turns instead.
    refused = {EINVAL, 0};
    window.presets.push_back (named ("One", 0.2f));
    EXPECT_EQ (window.save (SettingsPresets::PresetEdit::store (window.presets.back())).code,
               SettingsFileStatus::Code::ok);
    {
        LockWhereCallsAreRefused held (setupLibrary.lockFile(), refused);
        ASSERT_TRUE (held.acquire (0));
        ASSERT_TRUE (held.isHeld());
        window.presets.push_back (named ("Two", 0.3f));
        const auto waited = window.save (SettingsPresets::PresetEdit::store (window.presets.back()));
        EXPECT_EQ (waited.code, SettingsFileStatus::Code::writeFailed) << "the flock excludes the other writer";
        EXPECT_TRUE (waited.message.contains ("locked")) << waited.message;
    }

    // No lock at all (a network folder without a lock service): written anyway, said once.
    refused = {ENOLCK, ENOLCK};
    window.presets.push_back (named ("Three", 0.4f));
    const auto unlocked = window.save (SettingsPresets::PresetEdit::store (window.presets.back()));
    EXPECT_EQ (unlocked.code, SettingsFileStatus::Code::ok) << unlocked.message;
    EXPECT_TRUE (unlocked.message.contains ("without its lock")) << unlocked.message;
    window.presets.push_back (named ("Four", 0.5f));
    const auto again = window.save (SettingsPresets::PresetEdit::store (window.presets.back()));
    EXPECT_EQ (again.code, SettingsFileStatus::Code::ok);
    EXPECT_EQ (again.message, juce::String());
    EXPECT_EQ (userNames (libraryOn (appData)), (std::vector<juce::String>{"Club", "One", "Two", "Three", "Four"}));
}

TEST_F (PresetLibraryTest, ALockFileReplacedWhileHeldIsLockedAnew)
{
    ASSERT_TRUE (settingsFolder().createDirectory());
    const auto lockFile = settingsFolder().getChildFile ("settings-presets.lock");
    auto first = std::make_unique<SettingsFileLock> (lockFile);
    ASSERT_TRUE (first->acquire (0));
    const auto oldFile = lock_table::identityOf (lockFile);
    ASSERT_TRUE (oldFile.isNotEmpty());

    // A waiter opens the lock file and waits; meanwhile the user clears the folder and a
    // third writer takes a lock on the new file.
    std::atomic<bool> thirdHolds{false}, waiterDone{false}, waiterGotIt{false}, heldWithTheThird{false};
    std::thread waiter (
        [&]
        {
            SettingsFileLock lock (lockFile);
            if (lock.acquire (60000))
            {
                heldWithTheThird = thirdHolds.load();
                waiterGotIt = true;
            }
            waiterDone = true;
        });
    if (!lock_table::waitUntil ([&] { return lock_table::aRequestWaitsOn (oldFile); }))
    {
        first.reset();
        waiter.join();
        FAIL() << "the waiter never waited on the lock file";
    }
    ASSERT_TRUE (lockFile.deleteFile());
    EXPECT_FALSE (first->stillAtItsPath()) << "the holder can tell that its lock no longer excludes anyone";
    auto third = std::make_unique<SettingsFileLock> (lockFile);
    ASSERT_TRUE (third->acquire (0));
    thirdHolds = true;
    EXPECT_TRUE (third->stillAtItsPath());
    const auto newFile = lock_table::identityOf (lockFile);
    ASSERT_TRUE (newFile.isNotEmpty());

    // The first holder lets go: the waiter's lock on the old file excludes nobody, so it
    // must open the new file and wait for the third there.
    first.reset();
    const bool settled =
        lock_table::waitUntil ([&] { return waiterDone.load() || lock_table::aRequestWaitsOn (newFile); });
    EXPECT_FALSE (waiterDone.load()) << "the waiter went on while the third held the lock";
    thirdHolds = false;
    third.reset();
    waiter.join();
    EXPECT_TRUE (settled);
    EXPECT_TRUE (waiterGotIt.load());
    EXPECT_FALSE (heldWithTheThird.load()) << "two holders at once";
}

TEST_F (PresetLibraryTest, ALibraryThatIsASymbolicLinkStaysOne)
{
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    const auto kept = root.getChildFile ("dotfiles").getChildFile ("presets.json");
    ASSERT_TRUE (kept.getParentDirectory().createDirectory());
    ASSERT_TRUE (jsonFile().moveFileTo (kept));
    ASSERT_TRUE (kept.createSymbolicLink (jsonFile(), true));

    Window window (appData, migrator);
    window.presets.push_back (named ("Techno", 0.2f));
    ASSERT_EQ (window.save (SettingsPresets::PresetEdit::store (window.presets.back())).code,
               SettingsFileStatus::Code::ok);
    EXPECT_TRUE (jsonFile().isSymbolicLink());
    EXPECT_EQ (jsonFile().getLinkedTarget(), kept);
    EXPECT_TRUE (kept.loadFileAsString().contains ("Techno"));
}

TEST_F (PresetLibraryTest, AJournalTemporaryFileAKilledWriterLeftIsRemovedOnceOld)
{
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    const auto old = settingsFolder().getChildFile (".settings-presets.unsaved-abc_temp1a2b3c4d.json");
    const auto live = settingsFolder().getChildFile (".settings-presets.unsaved-def_temp5e6f7a8b.json");
    ASSERT_TRUE (old.replaceWithText (R"({"edits": [)"));
    ASSERT_TRUE (live.replaceWithText (R"({"edits": [)"));
    ASSERT_TRUE (old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5)));

    Window window (appData, migrator);
    EXPECT_TRUE (window.opened.succeeded());
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (live.exists()) << "a journal being written right now is left alone";
}

TEST_F (PresetLibraryTest, AnOpeningThatCannotWriteSaysWhereItsPresetsStay)
{
    SettingsFiles setup (appData, migrator);
    PresetLibrary setupLibrary (setup);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    SettingsFileLock held (setupLibrary.lockFile());
    ASSERT_TRUE (held.acquire (0));

    SettingsFiles files (appData, migrator);
    PresetLibrary library (files);
    library.setLockTimeout (50);
    SettingsPresetList window, project{named ("OnlyInTheProject", 0.3f)};
    int counter = 1;
    const auto status = library.open (window, counter, project);
    EXPECT_EQ (status.code, SettingsFileStatus::Code::writeFailed);
    EXPECT_TRUE (status.message.contains ("when a window next opens")) << status.message;
    EXPECT_FALSE (status.message.contains ("next change")) << "an opening keeps no change to write later";
}

TEST_F (PresetLibraryTest, RefreshFromDiskKeepsTheWindowsOwnUnwrittenPreset)
{
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    Window window (appData, migrator);
    window.storeWhileLocked (named ("Warm", -0.5f));
    // Another window saves its own "Warm" meanwhile.
    Window other (appData, migrator);
    other.presets.push_back (named ("Warm", 0.5f));
    ASSERT_TRUE (other.save (SettingsPresets::PresetEdit::store (other.presets.back())).succeeded());

    SettingsFileStatus status;
    const auto refreshed = window.library.refreshFromDisk (window.presets, window.counter, status);
    EXPECT_EQ (lowGainOf (refreshed, "Warm"), -0.5f) << "the window's own unwritten preset stays as it has it";
    EXPECT_EQ (lowGainOf (refreshed, "Club"), 0.1f);
}

TEST_F (PresetLibraryTest, AWindowsLaterChangesFollowItsPresetThatWentInUnderAFreeName)
{
    // Window A saves "S1" and then changes it again while another program holds the lock;
    // meanwhile window B saves its own "S1". A's preset goes in as "S1 (2)", and A's later
    // change is made to that preset, not to B's: kept by the window or in a journal.
    using SettingsPresets::PresetEdit;
    struct Case
    {
        const char* what;
        int change; // 0 delete, 1 overwrite, 2 rename
        bool journal;
        std::vector<juce::String> names;
    };
    const Case cases[] = {
        {"delete", 0, false, {"S1"}},
        {"overwrite", 1, false, {"S1", "S1 (2)"}},
        {"rename", 2, false, {"S1", "Renamed"}},
        {"delete, from a journal", 0, true, {"S1"}},
        {"overwrite, from a journal", 1, true, {"S1", "S1 (2)"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsFolder().deleteRecursively();
        SettingsFiles setup (appData, migrator);
        PresetLibrary setupLibrary (setup);
        ASSERT_TRUE (saveList (setup, {}, 1).succeeded());
        Window a (appData, migrator), b (appData, migrator);
        a.storeWhileLocked (named ("S1", 0.1f));
        {
            SettingsFileLock held (setupLibrary.lockFile());
            ASSERT_TRUE (held.acquire (0));
            const auto later = c.change == 0   ? a.save (deleteFrom (a.presets, "S1"))
                               : c.change == 1 ? a.overwrite ("S1", 0.3f)
                                               : a.rename ("S1", "Renamed");
            ASSERT_EQ (later.code, SettingsFileStatus::Code::writeFailed);
            if (c.journal)
            {
                ASSERT_EQ (a.library.keepUnsavedEditsInJournal().code, SettingsFileStatus::Code::writeFailed);
            }
        }
        b.presets.push_back (named ("S1", 0.2f));
        ASSERT_TRUE (b.save (PresetEdit::store (b.presets.back())).succeeded());

        const auto written =
            c.journal ? Window (appData, migrator).opened : a.library.writeUnsavedEdits (a.presets, a.counter);
        ASSERT_EQ (written.code, SettingsFileStatus::Code::ok) << written.message;
        const auto library = libraryOn (appData);
        EXPECT_EQ (userNames (library), c.names);
        EXPECT_EQ (lowGainOf (library, "S1"), 0.2f) << "B's preset is kept";
        if (c.change == 1)
        {
            EXPECT_EQ (lowGainOf (library, "S1 (2)"), 0.3f);
        }
        if (c.change == 2)
        {
            EXPECT_EQ (lowGainOf (library, "Renamed"), 0.1f);
        }
        if (!c.journal)
        {
            auto shown = userNames (a.presets), expected = c.names;
            std::sort (shown.begin(), shown.end());
            std::sort (expected.begin(), expected.end());
            EXPECT_EQ (shown, expected) << "window A shows the same";
        }
    }
}

//==============================================================================
// What the library's messages say is what happened; near the size limit what fits is made.

TEST_F (PresetLibraryTest, AnActionThatWaitedForTheLockOnceSaysSoOnItsLaterTries)
{
    SettingsFiles setup (appData, migrator);
    PresetLibrary setupLibrary (setup);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    Window window (appData, migrator);
    window.library.setLockTimeout (100);
    SettingsFileLock held (setupLibrary.lockFile());
    ASSERT_TRUE (held.acquire (0));

    const LibraryLockWaitScope oneAction;
    window.presets.push_back (named ("First", 0.2f));
    const auto first = window.save (SettingsPresets::PresetEdit::store (window.presets.back()));
    EXPECT_TRUE (first.message.contains ("kept it locked for 0.1 seconds")) << first.message;
    window.presets.push_back (named ("Second", 0.3f));
    const auto second = window.save (SettingsPresets::PresetEdit::store (window.presets.back()));
    EXPECT_EQ (second.code, SettingsFileStatus::Code::writeFailed);
    EXPECT_FALSE (second.message.contains ("0.0 seconds")) << second.message;
    EXPECT_TRUE (second.message.contains ("held its lock, and this action had already waited 0.1 seconds"))
        << second.message;
}

TEST_F (PresetLibraryTest, ADamagedLibraryThatIsASymbolicLinkIsSetAsideBesideTheLinkedFileAndStaysALink)
{
    const auto kept = root.getChildFile ("dotfiles").getChildFile ("presets.json");
    ASSERT_TRUE (kept.getParentDirectory().createDirectory());
    ASSERT_TRUE (kept.replaceWithText (R"({"presets": [{"name": "Typed by hand", )"));
    ASSERT_TRUE (settingsFolder().createDirectory());
    ASSERT_TRUE (kept.createSymbolicLink (jsonFile(), true));

    Window window (appData, migrator);
    ASSERT_TRUE (window.opened.succeeded()) << window.opened.message;
    const auto aside = kept.getSiblingFile ("presets (unreadable).json");
    EXPECT_TRUE (window.opened.message.contains (aside.getFullPathName())) << window.opened.message;
    EXPECT_EQ (aside.loadFileAsString(), R"({"presets": [{"name": "Typed by hand", )");
    EXPECT_TRUE (jsonFile().isSymbolicLink());
    EXPECT_EQ (jsonFile().getLinkedTarget(), kept);
    EXPECT_FALSE (settingsFolder().getChildFile ("settings-presets (unreadable).json").exists());

    // Later saves go through the link.
    window.presets.push_back (named ("Techno", 0.2f));
    ASSERT_TRUE (window.save (SettingsPresets::PresetEdit::store (window.presets.back())).succeeded());
    EXPECT_TRUE (jsonFile().isSymbolicLink());
    EXPECT_TRUE (kept.loadFileAsString().contains ("Techno"));
}

TEST_F (PresetLibraryTest, ALibraryWrittenAnewAfterDamageKeepsThePermissionsOfTheDamagedOne)
{
    // The damaged content is moved aside, so the new library is a new file; it must not
    // open up to others a library its owner had kept private.
    for (const bool throughLink : {false, true})
    {
        SCOPED_TRACE (throughLink ? "through a link" : "a plain file");
        settingsFolder().deleteRecursively();
        ASSERT_TRUE (settingsFolder().createDirectory());
        const auto file = throughLink ? root.getChildFile ("private").getChildFile ("presets.json") : jsonFile();
        file.getParentDirectory().deleteRecursively();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (R"({"presets": [{"name": "Typed by hand", )"));
        if (throughLink)
        {
            ASSERT_TRUE (file.createSymbolicLink (jsonFile(), true));
        }
        ASSERT_TRUE (testing_support::setPermissions (file, 0600));

        testing_support::ScopedUmask mask (022);
        Window window (appData, migrator);
        ASSERT_TRUE (window.opened.succeeded()) << window.opened.message;
        EXPECT_TRUE (window.opened.message.contains ("unreadable")) << window.opened.message;
        EXPECT_EQ (testing_support::permissionsOf (file), (mode_t)0600)
            << std::oct << testing_support::permissionsOf (file);
        EXPECT_EQ (jsonFile().isSymbolicLink(), throughLink);
    }
}

namespace
{
/** The parameter tree of a saved project whose list holds `presets`. */
juce::ValueTree projectHolding (const SettingsPresetList& presets)
{
    juce::ValueTree parameters ("Parameters");
    EditorStateChild state;
    state.presets = presets;
    EditorStateTree::write (parameters, state);
    return parameters;
}

/** A journal beside the library, as a window that could not write its edits leaves it,
    made `age` seconds ago. */
juce::File writeJournal (const juce::File& folder, const juce::String& id, const juce::String& text, int age)
{
    const auto journal = folder.getChildFile (juce::String (PresetEditJournal::filePrefix) + id + ".json");
    EXPECT_TRUE (journal.replaceWithText (text, false, false, nullptr));
    EXPECT_TRUE (journal.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (age)));
    return journal;
}
} // namespace

TEST_F (PresetLibraryTest, AWindowShowingAnotherVersionOfAPresetIsToldTheLibraryKeptItsOwn)
{
    // The library holds "Club" (0.9) from before this window opened; the window shows its
    // old project's "Club" (0.1). Nobody saves anything meanwhile: the library's version
    // is kept, and the message says that, not that someone saved it.
    struct Case
    {
        const char* what;
        int change; // 0 delete, 1 overwrite, 2 rename
    };
    for (const auto c : {Case{"delete", 0}, Case{"overwrite", 1}, Case{"rename", 2}})
    {
        SCOPED_TRACE (c.what);
        settingsFolder().deleteRecursively();
        SettingsFiles setup (appData, migrator);
        ASSERT_TRUE (saveList (setup, {named ("Club", 0.9f)}, 1).succeeded());

        Window window (appData, migrator, projectHolding ({named ("Club", 0.1f)}));
        ASSERT_EQ (lowGainOf (window.presets, "Club"), 0.1f);
        const auto status = c.change == 0   ? window.save (deleteFrom (window.presets, "Club"))
                            : c.change == 1 ? window.overwrite ("Club", 0.3f)
                                            : window.rename ("Club", "Disco");
        ASSERT_TRUE (status.succeeded()) << status.message;
        EXPECT_TRUE (status.message.contains ("another version of \"Club\"") ||
                     status.message.contains ("\"Club\" keeps its name: it is another version"))
            << status.message;
        EXPECT_FALSE (status.message.contains ("saved there")) << status.message;
        EXPECT_EQ (lowGainOf (libraryOn (appData), "Club"), 0.9f);
    }
}

TEST_F (PresetLibraryTest, ADeleteAnEarlierVersionKeptWithoutItsRecordIsNotTakenForAnotherSave)
{
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    // An earlier version's journal: its delete names the preset but holds no record.
    writeJournal (settingsFolder(), "earlier", R"({"edits": [{"kind": "remove", "name": "Club", "newName": ""}]})", 10);

    Window window (appData, migrator);
    ASSERT_TRUE (window.opened.succeeded()) << window.opened.message;
    EXPECT_TRUE (window.opened.message.contains ("earlier version")) << window.opened.message;
    EXPECT_TRUE (window.opened.message.contains ("\"Club\"")) << window.opened.message;
    EXPECT_FALSE (window.opened.message.contains ("saved there")) << window.opened.message;
    EXPECT_EQ (lowGainOf (libraryOn (appData), "Club"), 0.1f) << "not knowing which version, it deletes none";
    EXPECT_TRUE (window.library.journalFiles().isEmpty());
}

namespace
{
/** How often `part` stands in `text`. */
int timesIn (const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + part.length(), part))
        ++count;
    return count;
}
} // namespace

TEST_F (PresetLibraryTest, AJournalThatIsNotAsTheProgramWritesItIsSetAsideWholeAndNothingIsMadeOfIt)
{
    // The journal the program writes for a store of "Warm", an overwrite of "Club" and a
    // rename of "Club" to "Disco", then damaged one way. Made whole, it would change the
    // library; damaged, none of it goes in, nothing is made of what it lacks, and it is
    // set aside and named once. The good journals before and after it go in.
    using SettingsPresets::PresetEdit;
    using Edits = juce::Array<juce::var>;
    const auto entry = [] (Edits& edits, int i) { return edits.getReference (i).getDynamicObject(); };
    const auto recordOf = [entry] (Edits& edits, int i) { return entry (edits, i)->getProperty ("record").getDynamicObject(); };
    struct Case
    {
        const char* what;
        std::function<void (juce::DynamicObject& journal, Edits& edits)> damage;
    };
    const Case cases[] = {
        {"edits that are text", [] (juce::DynamicObject& journal, Edits&) { journal.setProperty ("edits", "Warm"); }},
        {"edits that are an object",
         [] (juce::DynamicObject& journal, Edits& edits) { journal.setProperty ("edits", edits[0]); }},
        {"no edits", [] (juce::DynamicObject& journal, Edits&) { journal.removeProperty ("edits"); }},
        {"a key beside the edits", [] (juce::DynamicObject& journal, Edits&) { journal.setProperty ("note", true); }},
        {"an entry that is a number", [] (juce::DynamicObject&, Edits& edits) { edits.insert (1, 5); }},
        {"an entry of an unknown kind",
         [entry] (juce::DynamicObject&, Edits& edits) { entry (edits, 1)->setProperty ("kind", "merge"); }},
        {"an entry whose kind is not text",
         [entry] (juce::DynamicObject&, Edits& edits) { entry (edits, 0)->setProperty ("kind", 1); }},
        {"a store without its record",
         [entry] (juce::DynamicObject&, Edits& edits) { entry (edits, 0)->removeProperty ("record"); }},
        {"a rename without its record",
         [entry] (juce::DynamicObject&, Edits& edits) { entry (edits, 2)->removeProperty ("record"); }},
        {"an overwrite without the record it replaces",
         [entry] (juce::DynamicObject&, Edits& edits) { entry (edits, 1)->removeProperty ("previous"); }},
        {"a record whose name is a number",
         [recordOf] (juce::DynamicObject&, Edits& edits) { recordOf (edits, 0)->setProperty ("name", 5); }},
        {"a record without one of its values",
         [recordOf] (juce::DynamicObject&, Edits& edits) { recordOf (edits, 0)->removeProperty ("lowGain"); }},
        {"a record value of another type",
         [recordOf] (juce::DynamicObject&, Edits& edits) { recordOf (edits, 0)->setProperty ("lowGain", "loud"); }},
        {"a rename whose old name is not text",
         [entry] (juce::DynamicObject&, Edits& edits) { entry (edits, 2)->setProperty ("name", 5); }},
        {"a store under another name than its record's",
         [entry] (juce::DynamicObject&, Edits& edits) { entry (edits, 0)->setProperty ("name", "Cold"); }},
        {"an entry with a key no edit holds",
         [entry] (juce::DynamicObject&, Edits& edits) { entry (edits, 0)->setProperty ("note", "x"); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsFolder().deleteRecursively();
        SettingsFiles setup (appData, migrator);
        ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
        const auto libraryBefore = libraryOn (appData);

        auto club = named ("Club", 0.3f), disco = named ("Disco", 0.3f);
        juce::var parsed;
        ASSERT_TRUE (juce::JSON::parse (PresetEditJournal::toJsonText ({PresetEdit::store (named ("Warm", 0.4f)),
                                                                        PresetEdit::overwrite (club, named ("Club", 0.1f)),
                                                                        PresetEdit::rename ("Club", disco)}),
                                        parsed)
                         .wasOk());
        c.damage (*parsed.getDynamicObject(), *parsed["edits"].getArray());
        const auto damagedText = juce::JSON::toString (parsed, true);
        writeJournal (settingsFolder(), "before", PresetEditJournal::toJsonText ({PresetEdit::store (named ("Early", 0.5f))}), 30);
        const auto damaged = writeJournal (settingsFolder(), "damaged", damagedText, 20);
        writeJournal (settingsFolder(), "after", PresetEditJournal::toJsonText ({PresetEdit::store (named ("Late", 0.6f))}), 10);

        Window window (appData, migrator);
        ASSERT_TRUE (window.opened.succeeded()) << window.opened.message;
        const auto& message = window.opened.message;
        EXPECT_EQ (timesIn (message, "settings-presets.unsaved-damaged.json"), 1) << message;
        EXPECT_EQ (timesIn (message, "settings-presets.unsaved-damaged (unreadable).json"), 1) << message;
        EXPECT_FALSE (damaged.exists());
        const auto aside = settingsFolder().getChildFile ("settings-presets.unsaved-damaged (unreadable).json");
        EXPECT_EQ (aside.loadFileAsString(), damagedText) << "set aside whole";

        // The library is as it was, with the good journals' presets: none of the damaged
        // one's, and none made of what it lacks.
        auto expected = libraryBefore;
        expected.push_back (named ("Early", 0.5f));
        expected.push_back (named ("Late", 0.6f));
        SettingsPresets::mergeFactorySettingsPresets (expected);
        auto library = libraryOn (appData);
        SettingsPresets::rebuildDisplayOrder (library);
        EXPECT_EQ (userNames (library), userNames (expected));
        EXPECT_TRUE (library == expected);
        EXPECT_TRUE (window.library.journalFiles().isEmpty());

        Window next (appData, migrator);
        EXPECT_TRUE (next.opened.succeeded());
        EXPECT_EQ (next.opened.message, juce::String()) << "said once";
        EXPECT_EQ (aside.loadFileAsString(), damagedText);
    }
}

namespace
{
/** The name of a filler preset of a library near the limit. */
juce::String fillerName (int i)
{
    return juce::String::repeatedString ("n", 1 << 20) + juce::String (i);
}

/** Writes a library of the factory presets (unless told not to), `presets` and large
    fillers ("n...0", "n...1", ...) that is exactly `room` bytes smaller than the limit. */
void writeLibraryWithRoom (const juce::File& file, const SettingsPresetList& presets, juce::int64 room,
                           bool withFactoryPresets = true)
{
    auto list = withFactoryPresets ? SettingsPresets::makeFactorySettingsPresets() : SettingsPresetList{};
    list.insert (list.end(), presets.begin(), presets.end());
    for (int i = 0; (i + 2) * ((1 << 20) + 600) < (int)maxLibraryBytes; ++i)
        list.push_back (named (fillerName (i), 0.1f));
    const auto size = (juce::int64)SettingsJson::toJsonText (list, 1).getNumBytesAsUTF8();
    list.back().name += juce::String::repeatedString ("n", (int)(maxLibraryBytes - room - size));
    const auto text = SettingsJson::toJsonText (list, 1);
    ASSERT_EQ ((juce::int64)text.getNumBytesAsUTF8(), maxLibraryBytes - room);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr));
}

/** A name of a million CJK letters, then `i`: 3 MiB in UTF-8 written as themselves, 6 MiB
    as this program writes them (each escaped, "\\u97f3"). */
juce::String wideName (int i)
{
    return juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar)0x97f3), 1 << 20) +
           juce::String (i);
}

/** The library's text as a text editor saves it: in UTF-8, the letters beyond ASCII of each
    name written as themselves, where this program escapes each. */
std::string withLettersAsThemselves (const SettingsPresetList& list)
{
    auto text = SettingsJson::toJsonText (list, 1).toStdString();
    for (const auto& preset : list)
    {
        const auto escaped = "\"" + juce::JSON::escapeString (preset.name).toStdString() + "\"";
        const auto itself = "\"" + preset.name.toStdString() + "\"";
        if (escaped != itself)
            if (const auto at = text.find (escaped); at != std::string::npos)
                text.replace (at, escaped.size(), itself);
    }
    return text;
}

/** Writes a library as a text editor saves it (see withLettersAsThemselves), exactly
    `bytes` long: the factory presets, `presets`, `wide` presets of wideName, and large
    fillers ("n...0", ...). */
void writeLibraryWithLetters (const juce::File& file, const SettingsPresetList& presets, int wide, juce::int64 bytes)
{
    auto list = SettingsPresets::makeFactorySettingsPresets();
    list.insert (list.end(), presets.begin(), presets.end());
    for (int i = 0; i < wide; ++i)
        list.push_back (named (wideName (i), 0.1f));
    const auto size = [&list] { return (juce::int64)withLettersAsThemselves (list).size(); };
    for (int i = 0; size() + 2 * ((1 << 20) + 600) < bytes; ++i)
        list.push_back (named (fillerName (i), 0.1f));
    list.push_back (named ("Last", 0.1f));
    list.back().name += juce::String::repeatedString ("n", (int)(bytes - size()));
    const auto text = withLettersAsThemselves (list);
    ASSERT_EQ ((juce::int64)text.size(), bytes);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
}
} // namespace

TEST_F (PresetLibraryTest, AfterAnOverwriteRefusedForSizeTheWindowsChangesOfThatPresetExpectTheLibrarysRecord)
{
    // The library is 2 bytes under the limit; the window's overwrite of "Club" would make
    // it larger and is refused. The library holds "Club" as before, and the window's next
    // change of it expects that record: a delete is made, and so is an overwrite once
    // there is room.
    for (const bool overwriteAgain : {false, true})
    {
        SCOPED_TRACE (overwriteAgain ? "overwrite once there is room" : "delete");
        settingsFolder().deleteRecursively();
        writeLibraryWithRoom (jsonFile(), {named ("Club", 0.0f)}, 2);
        Window window (appData, migrator);
        ASSERT_TRUE (window.opened.succeeded()) << window.opened.message.substring (0, 300);

        const auto refused = window.overwrite ("Club", 0.123456f);
        ASSERT_EQ (refused.code, SettingsFileStatus::Code::writeFailed);
        ASSERT_TRUE (refused.message.contains ("was not saved in the library")) << refused.message;
        ASSERT_EQ (lowGainOf (libraryOn (appData), "Club"), 0.0f);

        SettingsFileStatus status;
        if (overwriteAgain)
        {
            ASSERT_TRUE (window.save (deleteFrom (window.presets, fillerName (0))).succeeded());
            status = window.overwrite ("Club", 0.5f);
        }
        else
        {
            status = window.save (deleteFrom (window.presets, "Club"));
        }
        EXPECT_EQ (status.code, SettingsFileStatus::Code::ok) << status.message;
        EXPECT_TRUE (status.message.isEmpty()) << status.message;
        const auto library = libraryOn (appData);
        EXPECT_EQ (lowGainOf (library, "Club"), overwriteAgain ? 0.5f : -99.0f);
        EXPECT_EQ (lowGainOf (library, "Club (2)"), -99.0f);
    }
}

TEST_F (PresetLibraryTest, NearTheLimitAnOpeningMakesWhatFitsAndKeepsBackWhatDoesNot)
{
    // The library is 300 bytes under the limit. An older journal deletes "Gone"; a 2 kB
    // preset "Big..." comes from a newer journal (beside a small one that alone would fit)
    // or from the opening project. The delete is made and said; the newer journal stays
    // whole, the project keeps "Big...", both named; the opening after it does not make the
    // delete again.
    using SettingsPresets::PresetEdit;
    const auto big = named ("Big" + juce::String::repeatedString ("b", 2000), 0.4f);
    for (const bool fromProject : {false, true})
    {
        SCOPED_TRACE (fromProject ? "the project brings it" : "a journal brings it");
        settingsFolder().deleteRecursively();
        const auto gone = named ("Gone", 0.1f);
        writeLibraryWithRoom (jsonFile(), {gone}, 300);
        writeJournal (settingsFolder(), "older", PresetEditJournal::toJsonText ({PresetEdit::remove (gone)}), 20);
        if (!fromProject)
            writeJournal (
                settingsFolder(), "newer",
                PresetEditJournal::toJsonText ({PresetEdit::store (named ("Small", 0.2f)), PresetEdit::store (big)}),
                10);

        Window window (appData, migrator,
                       projectHolding (fromProject ? SettingsPresetList{big} : SettingsPresetList{}));
        const auto& opened = window.opened;
        // Named by its start and end, shortened in the middle as every long name in a message.
        const auto bigNamed = "\"Big" + juce::String::repeatedString ("b", 20);
        EXPECT_TRUE (opened.message.contains (bigNamed)) << opened.message.substring (0, 300);
        EXPECT_TRUE (opened.message.contains ("would be larger than 10 MiB")) << opened.message.substring (0, 300);
        EXPECT_FALSE (opened.message.contains ("when a window next opens")) << opened.message.substring (0, 300);
        EXPECT_TRUE (opened.message.contains ("were written to the library \"settings-presets.json\": \"Gone\""))
            << opened.message.substring (0, 300);
        EXPECT_EQ (opened.code, SettingsFileStatus::Code::partlyWritten);

        const auto library = libraryOn (appData);
        EXPECT_EQ (lowGainOf (library, "Gone"), -99.0f) << "a delete always fits";
        EXPECT_EQ (lowGainOf (library, big.name), -99.0f);
        EXPECT_LE (jsonFile().getSize(), maxLibraryBytes);
        if (fromProject)
        {
            EXPECT_EQ (lowGainOf (window.presets, big.name), 0.4f) << "the project keeps it";
            EXPECT_TRUE (window.library.journalFiles().isEmpty());
        }
        else
        {
            EXPECT_EQ (lowGainOf (library, "Small"), -99.0f) << "a journal goes in whole or not at all";
            const auto journals = window.library.journalFiles();
            ASSERT_EQ (journals.size(), 1) << "the journal that did not fit stays";
            std::vector<PresetEdit> kept;
            ASSERT_TRUE (PresetEditJournal::parse (journals[0].loadFileAsString(), kept).ok);
            ASSERT_EQ (kept.size(), 2u);
            EXPECT_EQ (kept[0].name, "Small");
            EXPECT_EQ (kept[1].name, big.name);
        }

        // The next opening finds nothing more to make; "Big..." is still named.
        const auto before = bytesOf (jsonFile());
        Window next (appData, migrator, projectHolding (fromProject ? SettingsPresetList{big} : SettingsPresetList{}));
        EXPECT_TRUE (next.opened.message.contains (bigNamed)) << next.opened.message.substring (0, 300);
        EXPECT_EQ (bytesOf (jsonFile()), before);
    }
}

TEST_F (PresetLibraryTest, NearTheLimitWithoutTheFactoryPresetsAnOpeningCountsThemAndMakesWhatFits)
{
    // A library 4,000 bytes under the limit that lacks the factory presets (5,093 bytes of
    // them). The factory presets count in the opening's budget like every other change:
    // what fits goes in (a journal that only deletes always does, a small project preset
    // does), the factory presets that do not fit are named, and go in when a window opens
    // and there is room.
    using SettingsPresets::PresetEdit;
    const auto gone = named ("Gone", 0.1f);
    const auto small = named ("Small", 0.2f);
    constexpr juce::int64 room = 4000;
    const auto factoryBytes =
        (juce::int64)SettingsJson::toJsonText (SettingsPresets::makeFactorySettingsPresets(), 1).getNumBytesAsUTF8() -
        (juce::int64)SettingsJson::toJsonText ({}, 1).getNumBytesAsUTF8();
    ASSERT_GT (factoryBytes, room) << "they do not all fit";

    struct Case
    {
        const char* what;
        bool deletingJournal, projectPreset;
    };
    const Case cases[] = {{"a journal that only deletes, and a small project preset", true, true},
                          {"nothing to make but the factory presets", false, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsFolder().deleteRecursively();
        writeLibraryWithRoom (jsonFile(), {gone}, room, false);
        if (c.deletingJournal)
            writeJournal (settingsFolder(), "deletes", PresetEditJournal::toJsonText ({PresetEdit::remove (gone)}), 10);

        Window window (appData, migrator,
                       projectHolding (c.projectPreset ? SettingsPresetList{small} : SettingsPresetList{}));
        const auto& opened = window.opened;
        const auto said = opened.message.substring (0, 2000);
        EXPECT_EQ (opened.code, SettingsFileStatus::Code::partlyWritten) << said;
        const auto library = libraryOn (appData);
        EXPECT_LE (jsonFile().getSize(), maxLibraryBytes);
        EXPECT_EQ (lowGainOf (library, "Gone"), c.deletingJournal ? -99.0f : 0.1f) << "a delete always fits";
        EXPECT_TRUE (window.library.journalFiles().isEmpty());
        EXPECT_EQ (lowGainOf (library, "Small"), c.projectPreset ? 0.2f : -99.0f);
        EXPECT_FALSE (said.contains ("This project's presets")) << said;

        // Each factory preset is in the library or named; every window lists them all.
        int namedInMessage = 0;
        for (const auto* name : PresetNames::factoryNames)
        {
            const bool inLibrary = SettingsPresets::indexOfSettingsPreset (library, name) >= 0;
            namedInMessage += inLibrary ? 0 : 1;
            EXPECT_NE (inLibrary, said.contains (juce::String ("\"") + name + "\"")) << name << ": " << said;
            EXPECT_GE (SettingsPresets::indexOfSettingsPreset (window.presets, name), 0) << name;
        }
        EXPECT_GT (namedInMessage, 0);
        EXPECT_TRUE (said.contains ("The factory presets ")) << said;
        EXPECT_TRUE (said.contains ("would be larger than 10 MiB")) << said;
        EXPECT_TRUE (said.contains ("go into the library when a window opens and there is room")) << said;

        // When there is room (a large preset deleted), the next opening puts them in.
        ASSERT_TRUE (window.save (deleteFrom (window.presets, fillerName (0))).succeeded());
        Window next (appData, migrator);
        EXPECT_EQ (next.opened.code, SettingsFileStatus::Code::ok) << next.opened.message.substring (0, 500);
        EXPECT_TRUE (next.opened.message.isEmpty()) << next.opened.message.substring (0, 500);
        const auto roomy = libraryOn (appData);
        for (const auto& factory : SettingsPresets::makeFactorySettingsPresets())
        {
            const auto at = SettingsPresets::indexOfSettingsPreset (roomy, factory.name);
            ASSERT_GE (at, 0) << factory.name;
            EXPECT_TRUE (roomy[(size_t)at] == factory) << factory.name;
        }
    }
}

TEST_F (PresetLibraryTest, ALibrarySmallerOnDiskThanAsThisProgramWritesItTakesEveryChangeThatMakesItNoLarger)
{
    // A library saved by a text editor, a name's letters beyond ASCII written as themselves,
    // 1,000 bytes under the limit on disk: as this program writes it (each such letter
    // escaped), it is beyond the limit already. An opening makes what makes it no larger
    // (a journal that deletes "Gone") and keeps back, and names, the project's "Small"; a
    // window's delete is written, its new preset is refused; the library never grows
    // beyond what it held as read.
    using SettingsPresets::PresetEdit;
    const auto gone = named ("Gone", 0.1f), other = named ("Other", 0.3f), small = named ("Small", 0.2f);
    writeLibraryWithLetters (jsonFile(), {gone, other}, 1, maxLibraryBytes - 1000);
    const auto asRead = (juce::int64)SettingsJson::toJsonText (libraryOn (appData), 1).getNumBytesAsUTF8();
    ASSERT_GT (asRead, maxLibraryBytes);
    ASSERT_LE (asRead, maxSettingsFileBytes);
    writeJournal (settingsFolder(), "deletes", PresetEditJournal::toJsonText ({PresetEdit::remove (gone)}), 10);

    Window window (appData, migrator, projectHolding ({small}));
    const auto said = window.opened.message.substring (0, 2000);
    EXPECT_EQ (window.opened.code, SettingsFileStatus::Code::partlyWritten) << said;
    EXPECT_TRUE (said.contains ("were written to the library \"settings-presets.json\": \"Gone\"")) << said;
    EXPECT_TRUE (said.contains ("This project's presets \"Small\" were not added to the library")) << said;
    EXPECT_TRUE (said.contains ("go into the library when a window opens and there is room")) << said;
    auto library = libraryOn (appData);
    EXPECT_EQ (lowGainOf (library, "Gone"), -99.0f) << "a delete always fits";
    EXPECT_EQ (lowGainOf (library, "Small"), -99.0f);
    EXPECT_EQ (lowGainOf (window.presets, "Small"), 0.2f) << "the project keeps it";
    EXPECT_TRUE (window.library.journalFiles().isEmpty());
    EXPECT_LT (jsonFile().getSize(), asRead);

    const auto deleted = window.save (deleteFrom (window.presets, "Other"));
    EXPECT_EQ (deleted.code, SettingsFileStatus::Code::ok) << deleted.message.substring (0, 500);
    EXPECT_EQ (lowGainOf (libraryOn (appData), "Other"), -99.0f);
    EXPECT_TRUE (window.library.unsavedEdits().empty());

    const auto sizeBefore = jsonFile().getSize();
    window.presets.push_back (named ("Grows", 0.5f));
    const auto grows = window.save (PresetEdit::store (window.presets.back()));
    EXPECT_EQ (grows.code, SettingsFileStatus::Code::writeFailed) << grows.message.substring (0, 500);
    EXPECT_TRUE (grows.message.contains ("\"Grows\" was not saved in the library")) << grows.message.substring (0, 500);
    EXPECT_EQ (lowGainOf (libraryOn (appData), "Grows"), -99.0f);
    EXPECT_EQ (jsonFile().getSize(), sizeBefore);
}

TEST_F (PresetLibraryTest, NoChangeIsWrittenIntoALibraryTooLargeToBeReadBack)
{
    // A library saved by a text editor, 13 MiB, four names of a million CJK letters written
    // as themselves: as this program writes it, some 25 MiB, more than the 16 MiB a settings
    // file may have to be read. An opening with nothing to make says nothing. A window's
    // delete of a small preset is not written (the library would not be read again, and
    // would be set aside as damaged), nor is the next; the window keeps them, and once the
    // library is small enough to be read back they are written together.
    writeLibraryWithLetters (jsonFile(), {named ("Gone", 0.1f)}, 4, 13 << 20);
    const auto before = bytesOf (jsonFile());
    Window window (appData, migrator);
    EXPECT_EQ (window.opened.code, SettingsFileStatus::Code::ok) << window.opened.message.substring (0, 500);
    EXPECT_TRUE (window.opened.message.isEmpty()) << window.opened.message.substring (0, 500);

    for (const auto& name : {juce::String ("Gone"), wideName (0)})
    {
        const auto refused = window.save (deleteFrom (window.presets, name));
        EXPECT_EQ (refused.code, SettingsFileStatus::Code::writeFailed) << refused.message.substring (0, 500);
        EXPECT_TRUE (refused.message.contains ("This window keeps its changes")) << refused.message.substring (0, 500);
        EXPECT_EQ (bytesOf (jsonFile()), before);
    }
    EXPECT_EQ (window.library.unsavedEdits().size(), 2u);

    const auto written = window.save (deleteFrom (window.presets, wideName (1)));
    EXPECT_EQ (written.code, SettingsFileStatus::Code::ok) << written.message.substring (0, 500);
    EXPECT_TRUE (window.library.unsavedEdits().empty());
    EXPECT_LE (jsonFile().getSize(), maxSettingsFileBytes);
    const auto library = libraryOn (appData);
    EXPECT_EQ (lowGainOf (library, "Gone"), -99.0f);
    EXPECT_LT (SettingsPresets::indexOfSettingsPreset (library, wideName (0)), 0);
    EXPECT_LT (SettingsPresets::indexOfSettingsPreset (library, wideName (1)), 0);
    EXPECT_GE (SettingsPresets::indexOfSettingsPreset (library, wideName (2)), 0);
    EXPECT_GE (SettingsPresets::indexOfSettingsPreset (library, "Default"), 0);
}

TEST_F (PresetLibraryTest, AnOpeningNearTheLimitThatCannotWriteTheLibraryLeavesItsJournalsAsTheyWere)
{
    // The library cannot be written: the journals taken in stay as they were (unmarked),
    // and the journal that did not fit stays whole, so that the next opening makes each
    // edit once.
    using SettingsPresets::PresetEdit;
    const auto big = named ("Big" + juce::String::repeatedString ("b", 2000), 0.4f);
    const auto gone = named ("Gone", 0.1f);
    writeLibraryWithRoom (jsonFile(), {gone}, 300);
    writeJournal (settingsFolder(), "older", PresetEditJournal::toJsonText ({PresetEdit::remove (gone)}), 20);
    writeJournal (settingsFolder(), "newer",
                  PresetEditJournal::toJsonText ({PresetEdit::store (named ("Small", 0.2f)), PresetEdit::store (big)}),
                  10);
    const auto libraryBefore = bytesOf (jsonFile());
    {
        // Room for a journal, not for the library.
        ScopedFileSizeLimit noRoom (64 * 1024);
        ASSERT_TRUE (noRoom.isActive());
        Window failed (appData, migrator, projectHolding ({}));
        EXPECT_EQ (bytesOf (jsonFile()), libraryBefore);
        EXPECT_EQ (failed.library.journalFiles().size(), 2) << "only the journals it came with";
    }

    // With room again for the library (not for "Big..."): "Gone" out, the newer journal
    // still kept back whole.
    Window next (appData, migrator, projectHolding ({}));
    const auto library = libraryOn (appData);
    EXPECT_EQ (lowGainOf (library, "Gone"), -99.0f);
    EXPECT_EQ (lowGainOf (library, "Small"), -99.0f) << next.opened.message.substring (0, 400);
    EXPECT_EQ (lowGainOf (library, "Small (2)"), -99.0f);
    const auto journals = next.library.journalFiles();
    ASSERT_EQ (journals.size(), 1);
    std::vector<PresetEdit> kept;
    ASSERT_TRUE (PresetEditJournal::parse (journals[0].loadFileAsString(), kept).ok);
    ASSERT_EQ (kept.size(), 2u);
    EXPECT_EQ (kept[1].name, big.name);
}

namespace
{
/** The bytes a record adds to the library's text, the ", " before it included. */
juce::int64 bytesInLibrary (const SettingsPreset& record)
{
    return (juce::int64)SettingsJson::toJsonText ({record, record}, 1).getNumBytesAsUTF8() -
           (juce::int64)SettingsJson::toJsonText ({record}, 1).getNumBytesAsUTF8();
}

/** The journals beside the library, marked ones included, and their texts. */
std::map<juce::String, juce::String> journalTexts (const juce::File& folder)
{
    std::map<juce::String, juce::String> texts;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false,
                                                   juce::String (PresetEditJournal::filePrefix) + "*"))
        texts[file.getFileName()] = file.loadFileAsString();
    return texts;
}
} // namespace

TEST_F (PresetLibraryTest, AKillWhileAnOpeningWritesNearTheLimitNeverMakesAnEditTwice)
{
    // Near the limit, an older journal deletes "Gone" (which fits), a newer one saves
    // "Warm" and then changes it; the change does not fit. The opening writes the library
    // and is killed: after marking the journals it takes in, or once the library is
    // written. Once there is room, the next opening makes every edit exactly once.
    using SettingsPresets::PresetEdit;
    const auto gone = named ("Gone", 0.5f);
    const auto warm = named ("Warm", 0.25f);
    auto warmer = warm;
    warmer.lowGain = 0.1f; // a longer number: the overwrite makes the record larger
    auto renamed = warm;
    renamed.name = "Warm in the evening";
    struct Case
    {
        const char* what;
        PresetEdit second;
        std::vector<juce::String> expectedNames;
        float expectedLowGain;
    };
    const Case cases[] = {
        {"a save and an overwrite", PresetEdit::overwrite (warmer, warm), {"Warm"}, 0.1f},
        {"a save and a rename", PresetEdit::rename ("Warm", renamed), {"Warm in the evening"}, 0.25f},
    };
    for (const auto& c : cases)
        for (const auto* moment : {"TARNWELL_EXIT_AFTER_JOURNALS_MARKED", "TARNWELL_EXIT_AFTER_LIBRARY_WRITE"})
        {
            SCOPED_TRACE (juce::String (c.what) + ", " + moment);
            settingsFolder().deleteRecursively();
            // Room for the save (with the delete's), not for the second edit too.
            const auto grows = bytesInLibrary (c.second.record) - bytesInLibrary (warm);
            ASSERT_GE (grows, 2);
            const auto room = bytesInLibrary (warm) - bytesInLibrary (gone) + grows / 2;
            ASSERT_GE (room, 0);
            writeLibraryWithRoom (jsonFile(), {gone}, room);
            writeJournal (settingsFolder(), "older", PresetEditJournal::toJsonText ({PresetEdit::remove (gone)}), 20);
            const auto warmJournal = PresetEditJournal::toJsonText ({PresetEdit::store (warm), c.second});
            writeJournal (settingsFolder(), "newer", warmJournal, 10);

            setenv (moment, "1", 1);
            WriterRun killed ({"window", appData.getFullPathName(), "-", "-", "open"});
            killed.finish();
            unsetenv (moment);
            ASSERT_EQ (killed.process.getExitCode(), 9u) << killed.output;

            // What the kill left: the journal that did not fit, as it was, and no copy of
            // any of its edits.
            const auto left = journalTexts (settingsFolder());
            int holdingWarm = 0;
            for (const auto& [name, text] : left)
                if (text.contains ("\"Warm\""))
                {
                    ++holdingWarm;
                    EXPECT_EQ (text, warmJournal) << name;
                }
            EXPECT_EQ (holdingWarm, 1);

            // The user makes room; the next opening makes what waits, once.
            {
                Window w (appData, migrator);
                ASSERT_TRUE (w.save (deleteFrom (w.presets, fillerName (0))).succeeded());
            }
            Window next (appData, migrator);
            EXPECT_TRUE (next.opened.succeeded()) << next.opened.message.substring (0, 400);
            const auto library = libraryOn (appData);
            std::vector<juce::String> warmNames;
            for (const auto& name : userNames (library))
                if (name.startsWith ("Warm") || name == "Gone")
                    warmNames.push_back (name);
            EXPECT_EQ (warmNames, c.expectedNames);
            EXPECT_EQ (lowGainOf (library, c.expectedNames[0]), c.expectedLowGain);
            EXPECT_TRUE (next.library.journalFiles().isEmpty());
        }
}

TEST_F (PresetLibraryTest, AJournalThatDoesNotFitStaysWholeAndItsDeleteStaysWithIt)
{
    // A journal saves "Warm", deletes it and saves "Cold"; the library has no room for a
    // preset. The journal stays as it is, its presets named; once there is room, "Cold"
    // goes in and the deleted "Warm" does not come back.
    using SettingsPresets::PresetEdit;
    const auto warm = named ("Warm", 0.25f);
    writeLibraryWithRoom (jsonFile(), {}, 2);
    const auto text = PresetEditJournal::toJsonText (
        {PresetEdit::store (warm), PresetEdit::remove (warm), PresetEdit::store (named ("Cold", 0.5f))});
    const auto journal = writeJournal (settingsFolder(), "warm-cold", text, 10);
    const auto libraryBefore = bytesOf (jsonFile());
    {
        Window full (appData, migrator);
        EXPECT_EQ (bytesOf (jsonFile()), libraryBefore);
        EXPECT_EQ (journalTexts (settingsFolder()),
                   (std::map<juce::String, juce::String>{{journal.getFileName(), text}}));
        EXPECT_TRUE (full.opened.message.contains ("\"Cold\"")) << full.opened.message.substring (0, 400);
        ASSERT_TRUE (full.save (deleteFrom (full.presets, fillerName (0))).succeeded());
    }
    Window next (appData, migrator);
    const auto library = libraryOn (appData);
    EXPECT_EQ (lowGainOf (library, "Cold"), 0.5f) << next.opened.message.substring (0, 400);
    EXPECT_EQ (lowGainOf (library, "Warm"), -99.0f) << "the delete came with the save";
    EXPECT_TRUE (next.library.journalFiles().isEmpty());
}

TEST_F (PresetLibraryTest, AWindowsChangesGoInInOrderOnceOneIsHeldBackTheLaterOnesWaitWithIt)
{
    // The window could not write "Big" (2 kB) and then "Small"; the library has room for
    // "Small" alone. Neither goes in, nor does the window's next save "Tiny": they wait in
    // the order they were made, and go in together once there is room.
    const auto big = named ("Big" + juce::String::repeatedString ("b", 2000), 0.4f);
    const auto small = named ("Small", 0.2f), tiny = named ("Tiny", 0.3f);
    writeLibraryWithRoom (jsonFile(), {}, bytesInLibrary (small) + bytesInLibrary (tiny) + 10);
    Window w (appData, migrator);
    ASSERT_TRUE (w.opened.succeeded()) << w.opened.message.substring (0, 300);
    w.storeWhileLocked (big);
    w.storeWhileLocked (small);

    const auto retried = w.library.writeUnsavedEdits (w.presets, w.counter);
    EXPECT_NE (retried.code, SettingsFileStatus::Code::ok);
    auto library = libraryOn (appData);
    EXPECT_EQ (lowGainOf (library, "Small"), -99.0f) << retried.message.substring (0, 400);
    EXPECT_EQ (w.library.unsavedPresetNames().joinIntoString ("|"), big.name + "|Small");

    w.presets.push_back (tiny);
    const auto saved = w.save (SettingsPresets::PresetEdit::store (w.presets.back()));
    EXPECT_NE (saved.code, SettingsFileStatus::Code::ok);
    EXPECT_EQ (lowGainOf (libraryOn (appData), "Tiny"), -99.0f) << saved.message.substring (0, 400);
    EXPECT_EQ (w.library.unsavedPresetNames().joinIntoString ("|"), big.name + "|Small|Tiny");

    ASSERT_TRUE (w.save (deleteFrom (w.presets, fillerName (0))).succeeded());
    library = libraryOn (appData);
    EXPECT_EQ (lowGainOf (library, big.name), 0.4f);
    EXPECT_EQ (lowGainOf (library, "Small"), 0.2f);
    EXPECT_EQ (lowGainOf (library, "Tiny"), 0.3f);
    EXPECT_TRUE (w.library.unsavedEdits().empty());
}

TEST_F (PresetLibraryTest, ChangesKeptForWantOfRoomSaySoAndNotWhatAnEarlierTryFound)
{
    // A save waited out the lock; when the window closes the lock is free but the library
    // has no room. The journal's message gives the reason this try found, and says the
    // presets go in when there is room.
    const auto big = named ("Big" + juce::String::repeatedString ("b", 2000), 0.4f);
    writeLibraryWithRoom (jsonFile(), {}, 300);
    Window w (appData, migrator);
    w.storeWhileLocked (big);

    const auto retried = w.library.writeUnsavedEdits (w.presets, w.counter);
    ASSERT_EQ (w.library.unsavedPresetNames(), juce::StringArray (big.name)) << retried.message.substring (0, 300);
    const auto kept = w.library.keepUnsavedEditsInJournal();
    EXPECT_TRUE (kept.message.contains ("would be larger than 10 MiB")) << kept.message.substring (0, 300);
    EXPECT_TRUE (kept.message.contains ("there is room")) << kept.message.substring (0, 300);
    EXPECT_FALSE (kept.message.contains ("locked")) << kept.message.substring (0, 300);
    EXPECT_FALSE (kept.message.contains ("the next time a window")) << kept.message.substring (0, 300);
}

TEST_F (PresetLibraryTest, ANewPresetWhoseNameWasTakenWhileTheLibraryCouldNotBeWrittenWaitsWithTheOthers)
{
    // Window one has a change waiting. Window two saves "Dub"; window one saves its own
    // "Dub" while the library cannot be written (the disk is full). Window one keeps it
    // with its other changes, and once the library can be written it goes in beside
    // window two's, under a free name, and is said.
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    Window one (appData, migrator), two (appData, migrator);
    one.storeWhileLocked (named ("Wait", 0.3f));
    two.presets.push_back (named ("Dub", 0.2f));
    ASSERT_EQ (two.save (SettingsPresets::PresetEdit::store (two.presets.back())).code, SettingsFileStatus::Code::ok);

    one.presets.push_back (named ("Dub", 0.7f));
    SettingsFileStatus failed;
    {
        ScopedFileSizeLimit noRoom (1024);
        ASSERT_TRUE (noRoom.isActive());
        failed = one.save (SettingsPresets::PresetEdit::store (one.presets.back()));
    }
    EXPECT_EQ (failed.code, SettingsFileStatus::Code::writeFailed);
    EXPECT_TRUE (failed.message.contains ("keeps its changes")) << failed.message;
    EXPECT_EQ (one.library.unsavedPresetNames().joinIntoString ("|"), "Wait|Dub");

    const auto written = one.library.writeUnsavedEdits (one.presets, one.counter);
    EXPECT_TRUE (written.message.contains ("\"Dub (2)\"")) << written.message;
    EXPECT_TRUE (one.library.unsavedEdits().empty());
    const auto library = libraryOn (appData);
    EXPECT_EQ (lowGainOf (library, "Dub"), 0.2f) << "window two's is kept";
    EXPECT_EQ (lowGainOf (library, "Dub (2)"), 0.7f);
    EXPECT_EQ (lowGainOf (library, "Wait"), 0.3f);
    EXPECT_EQ (lowGainOf (one.presets, "Dub (2)"), 0.7f) << "the window shows its preset under the name it took";
}

TEST_F (PresetLibraryTest, AWindowReopenedWhileItsChangesWaitShowsThemAsTheUserMadeThem)
{
    // The window saved "Kept" and deleted "Old" while it could not write them; the host
    // restores a state, and the window reopens on the library as read merged with it. The
    // opening cannot write them either (the lock is held elsewhere, or the library has no
    // room for "Kept"): the window's list shows them all the same, so that the state
    // written from it holds "Kept" and does not bring back "Old".
    const auto kept = named ("Kept" + juce::String::repeatedString ("k", 2000), 0.4f);
    for (const bool lockHeld : {true, false})
    {
        SCOPED_TRACE (lockHeld ? "the lock is held elsewhere" : "the library has no room");
        appData.deleteRecursively();
        if (lockHeld)
        {
            SettingsFiles setup (appData, migrator);
            ASSERT_TRUE (saveList (setup, {named ("Old", 0.1f)}, 1).succeeded());
        }
        else
        {
            writeLibraryWithRoom (jsonFile(), {named ("Old", 0.1f)}, 100);
        }
        Window w (appData, migrator);
        ASSERT_TRUE (w.opened.succeeded()) << w.opened.message.substring (0, 300);
        w.storeWhileLocked (kept);
        {
            SettingsFileLock held (w.library.lockFile());
            ASSERT_TRUE (held.acquire (0));
            ASSERT_EQ (w.save (deleteFrom (w.presets, "Old")).code, SettingsFileStatus::Code::writeFailed);
        }
        ASSERT_EQ (w.library.unsavedPresetNames(), juce::StringArray (kept.name, "Old"));

        SettingsFileLock held (w.library.lockFile());
        if (lockHeld)
        {
            ASSERT_TRUE (held.acquire (0));
        }
        auto restored = loadEditorSettings (w.files, juce::ValueTree ("Parameters"));
        w.presets = restored.presets;
        ASSERT_GE (SettingsPresets::indexOfSettingsPreset (w.presets, "Old"), 0) << "read from the library";
        const auto reopened = w.library.open (w.presets, w.counter, restored.projectPresets);
        EXPECT_NE (reopened.code, SettingsFileStatus::Code::ok) << reopened.message.substring (0, 300);
        EXPECT_EQ (lowGainOf (w.presets, kept.name), 0.4f);
        EXPECT_LT (SettingsPresets::indexOfSettingsPreset (w.presets, "Old"), 0);
        EXPECT_EQ (w.library.unsavedPresetNames(), juce::StringArray (kept.name, "Old")) << "they still wait";
        EXPECT_EQ (lowGainOf (libraryOn (appData), "Old"), 0.1f) << "the library is left as it was";
    }
}

TEST_F (PresetLibraryTest, AnOpeningThatCannotWriteSaysTheWindowKeepsItsOwnChanges)
{
    // A window reopened on a restored state keeps the changes it could not write; an
    // opening that fails says so beside what becomes of the project's presets.
    SettingsFiles setup (appData, migrator);
    ASSERT_TRUE (saveList (setup, {named ("Club", 0.1f)}, 1).succeeded());
    Window w (appData, migrator);
    w.storeWhileLocked (named ("Kept", 0.4f));
    SettingsFileLock held (w.library.lockFile());
    ASSERT_TRUE (held.acquire (0));
    const auto reopened = w.library.open (w.presets, w.counter, {});
    EXPECT_EQ (reopened.code, SettingsFileStatus::Code::writeFailed);
    EXPECT_TRUE (reopened.message.contains ("this project's presets stay in the project and go into the library when "
                                            "a window next opens"))
        << reopened.message;
    EXPECT_TRUE (reopened.message.contains ("This window keeps its changes and writes them to the file with its next "
                                            "change or when it closes"))
        << reopened.message;

    // An opening that ends for want of room says when they go in: when there is room. The
    // library, saved by a text editor with letters beyond ASCII written as themselves, would
    // be larger as this program writes it than a settings file that is read back, so a
    // delete of a small preset ("Gone", an earlier window's kept in a journal, or this
    // window's own that waits) leaves nothing that can be written, and the project's
    // "Small" cannot go in either.
    using SettingsPresets::PresetEdit;
    for (const bool windowChanges : {false, true})
    {
        SCOPED_TRACE (windowChanges ? "the window keeps a delete" : "a journal deletes");
        appData.deleteRecursively();
        const auto gone = named ("Gone", 0.1f), small = named ("Small", 0.2f);
        writeLibraryWithLetters (jsonFile(), {gone}, 4, 13 << 20);
        if (!windowChanges)
            writeJournal (settingsFolder(), "deletes", PresetEditJournal::toJsonText ({PresetEdit::remove (gone)}), 10);
        const auto before = bytesOf (jsonFile());

        Window window (appData, migrator, projectHolding ({small}));
        auto opening = window.opened;
        if (windowChanges)
        {
            ASSERT_EQ (window.save (deleteFrom (window.presets, "Gone")).code, SettingsFileStatus::Code::writeFailed);
            ASSERT_EQ (window.library.unsavedPresetNames(), juce::StringArray ("Gone"));
            opening = window.library.open (window.presets, window.counter, {small});
        }
        const auto said = opening.message.substring (0, 2000);
        EXPECT_EQ (opening.code, SettingsFileStatus::Code::writeFailed) << said;
        EXPECT_TRUE (said.contains ("(it would be larger than 10 MiB). The file on disk was left as it was.")) << said;
        EXPECT_TRUE (said.contains ("this project's presets stay in the project and go into the library when there "
                                    "is room; delete presets you no longer need to make room."))
            << said;
        EXPECT_FALSE (said.contains ("when a window next opens")) << said;
        EXPECT_EQ (said.contains ("This window keeps its changes and writes them to the file with its next change or "
                                  "when it closes"),
                   windowChanges)
            << said;

        EXPECT_EQ (bytesOf (jsonFile()), before);
        EXPECT_EQ (window.library.journalFiles().size(), windowChanges ? 0 : 1);
        EXPECT_EQ (window.library.unsavedPresetNames(), windowChanges ? juce::StringArray ("Gone") : juce::StringArray());
        EXPECT_EQ (lowGainOf (window.presets, "Small"), 0.2f) << "the project keeps it";
        EXPECT_EQ (lowGainOf (window.presets, "Gone"), windowChanges ? -99.0f : 0.1f);
    }
}
