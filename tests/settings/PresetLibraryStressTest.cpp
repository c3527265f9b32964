// Many processes editing the same preset names at once, some of them killed: the library
// keeps every preset a process was told it saved, unless an edit that expected exactly that
// record removed or replaced it.

#include "SettingsFilesTestSupport.h"

#include "settings/PresetLibrary.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace
{
/** One edit as a writer's log has it. */
struct LoggedEdit
{
    juce::String process, number, kind, name, newName, record, expected;
    juce::String acknowledged; // "OK" (in the library) or "KEPT" (in a journal); empty: not told
};

/** A record as the writer's log writes it ("<lowGain>/<midGain>", whole numbers). */
juce::String recordKey (const SettingsPreset& record)
{
    const auto whole = [] (float v) { return v == (float)juce::roundToInt (v); };
    if (!whole (record.lowGain) || !whole (record.midGain))
        return "not stored by a writer: lowGain " + juce::String (record.lowGain) + ", midGain " +
               juce::String (record.midGain);
    return juce::String (juce::roundToInt (record.lowGain)) + "/" + juce::String (juce::roundToInt (record.midGain));
}

/** Counts of what the logs say happened, so that a run that exercised nothing is seen. */
struct LogCounts
{
    int attempts = 0, written = 0, kept = 0, pending = 0, refused = 0, lost = 0, halfWritten = 0;
};

/** Reads a writer's log into `edits` (by "<process>:<number>"). A line a kill cut off is
    not there: every line is written whole and at once. */
void readLog (const juce::File& log, const juce::String& process, std::map<juce::String, LoggedEdit>& edits,
              LogCounts& counts)
{
    for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
    {
        juce::StringArray f;
        f.addTokens (line, "\t", "");
        if (f.size() == 7 && f[0] == "A")
        {
            edits[process + ":" + f[1]] = {process, f[1], f[2], f[3], f[4], f[5], f[6], {}};
            ++counts.attempts;
        }
        else if (f.size() == 2 && (f[0] == "OK" || f[0] == "KEPT"))
        {
            edits[process + ":" + f[1]].acknowledged = f[0];
            ++(f[0] == "OK" ? counts.written : counts.kept);
        }
        else if (f.size() == 1)
        {
            counts.halfWritten += f[0] == "HALF-WRITTEN" ? 1 : 0;
        }
        else if (f.size() == 2)
        {
            counts.pending += f[0] == "PENDING" ? 1 : 0;
            counts.refused += f[0] == "REFUSED" ? 1 : 0;
            counts.lost += f[0] == "LOST" ? 1 : 0;
        }
    }
}

int linesIn (const juce::File& file)
{
    return file.loadFileAsString().retainCharacters ("\n").length();
}

/** A writer process of the shared-stress run with its log, and when it is to be killed. */
struct StressWriter
{
    std::unique_ptr<juce::ChildProcess> process = std::make_unique<juce::ChildProcess>();
    int id = 0;
    juce::File log;
    int killAfterLines = 0;  // 0: runs to its end
    juce::uint32 killAt = 0; // set once the log reached killAfterLines
    bool running = true, killed = false, endsAtHalfWrittenJournals = false;
    juce::String output;

    ~StressWriter()
    {
        if (process->isRunning())
            process->kill(); // an assertion ended the test early: leave no writer behind
    }
};
} // namespace

TEST_F (PresetLibraryTest, ProcessesEditingSharedNamesAndKilledAtRandomLoseNoSavedPreset)
{
    // Eight writers at once on the names "S0" .. "S7", each window waiting at most 25 ms for
    // the lock, which this test also holds now and then: edits wait in windows and go into
    // journals. Three writers are killed at random moments and each is replaced by a new
    // one, whose opening window writes the journals the others left.
    constexpr int atOnce = 8, operations = 40, killed = 3, replacementOperations = 25, lockTimeoutMs = 25;
    constexpr juce::uint32 deadlineMs = 300000; // against a hang only: a busy machine is slow

    int seed = (int)(juce::Time::currentTimeMillis() % 1000000);
    if (const char* given = std::getenv ("TARNWELL_STRESS_SEED"))
        seed = juce::String (given).getIntValue();
    std::cout << "stress seed " << seed << " (TARNWELL_STRESS_SEED=" << seed << " repeats the plan)" << std::endl;
    SCOPED_TRACE ("TARNWELL_STRESS_SEED=" + std::to_string (seed));
    juce::Random random (seed);

    ASSERT_TRUE (settingsFolder().createDirectory());
    SettingsFiles files (appData, migrator);
    const auto lockFile = PresetLibrary (files).lockFile();
    const auto started = juce::Time::getMillisecondCounter();

    std::vector<std::unique_ptr<StressWriter>> writers;
    auto start = [&] (int ops, int killAfterLines, bool endAtHalfWrittenJournals = false)
    {
        auto w = std::make_unique<StressWriter>();
        w->id = (int)writers.size() + 1;
        w->log = root.getChildFile ("writer-" + juce::String (w->id) + ".log");
        w->killAfterLines = killAfterLines;
        juce::StringArray args{juce::String (TARNWELL_SETTINGS_WRITER),
                               "shared-stress",
                               appData.getFullPathName(),
                               juce::String (w->id),
                               juce::String (ops),
                               juce::String (seed + 7919 * w->id),
                               w->log.getFullPathName(),
                               juce::String (lockTimeoutMs)};
        if (endAtHalfWrittenJournals)
            args.add ("end-at-half-written-journals");
        w->endsAtHalfWrittenJournals = endAtHalfWrittenJournals;
        const bool ok = w->process->start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        writers.push_back (std::move (w));
        return ok;
    };
    // At least two log lines per edit: a kill anywhere from the first window to well into
    // the run, always before the writer's end.
    for (int i = 0; i < atOnce; ++i)
        ASSERT_TRUE (start (operations, i < killed ? 8 + random.nextInt (operations * 3 / 2) : 0));

    // Another program takes the lock now and then and holds it longer than any writer waits
    // (60 .. 200 ms), in turn with the writers.
    std::atomic<bool> stopHolding{false};
    std::atomic<int> holds{0};
    std::thread holder (
        [&, holderRandom = juce::Random (seed + 1)]() mutable
        {
            // Ends within a few milliseconds of being told to.
            auto sleepUnlessStopped = [&stopHolding] (int ms)
            {
                for (; ms > 0 && !stopHolding; ms -= 5)
                    juce::Thread::sleep (5);
            };
            while (!stopHolding)
            {
                sleepUnlessStopped (30 + holderRandom.nextInt (100));
                SettingsFileLock held (lockFile);
                if (!stopHolding && held.acquire (200))
                {
                    ++holds;
                    sleepUnlessStopped (60 + holderRandom.nextInt (140));
                }
            }
        });
    struct JoinAtEnd
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~JoinAtEnd()
        {
            stop = true;
            if (thread.joinable())
                thread.join(); // an assertion ended the test early
        }
    } joinHolder{stopHolding, holder};

    int replaced = 0;
    for (bool anyRunning = true; anyRunning;)
    {
        ASSERT_LT (juce::Time::getMillisecondCounter() - started, deadlineMs) << "the writers did not finish";
        juce::Thread::sleep (3);
        const auto now = juce::Time::getMillisecondCounter();

        anyRunning = false;
        for (size_t i = 0; i < writers.size(); ++i)
        {
            auto& w = *writers[i];
            if (!w.running)
                continue;
            if (w.killAfterLines > 0 && w.killAt == 0 && linesIn (w.log) >= w.killAfterLines)
                w.killAt = now + (juce::uint32)random.nextInt (20);
            if (w.killAt != 0 && now >= w.killAt && w.process->isRunning())
            {
                w.process->kill(); // SIGKILL
                w.killed = true;
            }
            if (w.process->isRunning())
            {
                anyRunning = true;
                continue;
            }
            w.running = false;
            w.output = w.process->readAllProcessOutput();
            const auto exitCode = w.process->getExitCode();
            if (!w.killed && !(w.endsAtHalfWrittenJournals && exitCode == 9))
                EXPECT_EQ (exitCode, 0u) << "writer " << w.id << ": " << w.output;
            else if (w.killed && replaced < killed)
            {
                // The first replacement ends itself the moment it has written journals into
                // the library and not yet removed them, as a kill at that moment would.
                ASSERT_TRUE (start (replacementOperations, 0, replaced == 0));
                ++replaced;
                anyRunning = true;
            }
        }
    }
    stopHolding = true;
    holder.join();

    // One more window opens: it writes the journals still beside the library.
    SettingsFiles last (appData, migrator);
    PresetLibrary lastLibrary (last);
    auto loaded = loadEditorSettings (last, juce::ValueTree ("Parameters"));
    const auto opened = lastLibrary.open (loaded.presets, loaded.presetNameCounter, loaded.projectPresets);
    ASSERT_EQ (opened.code, SettingsFileStatus::Code::ok) << opened.message;
    PresetFileContents onDisk;
    ASSERT_EQ (last.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok) << "the final file parses";
    EXPECT_TRUE (lastLibrary.journalFiles().isEmpty());
    // Nothing else is left beside the library: no journal marked as being written, none set
    // aside (every journal was written whole, through a temporary file), and no library set
    // aside as damaged.
    for (const auto& f : settingsFolder().findChildFiles (juce::File::findFiles, false))
    {
        const auto name = f.getFileName();
        EXPECT_FALSE (name.startsWith (PresetEditJournal::filePrefix)) << name << " is left beside the library";
        EXPECT_FALSE (name.contains ("(unreadable)")) << name << " was set aside";
    }

    std::map<juce::String, LoggedEdit> edits;
    LogCounts counts;
    int killedCount = 0;
    for (const auto& w : writers)
    {
        readLog (w->log, juce::String (w->id), edits, counts);
        killedCount += w->killed ? 1 : 0;
    }

    // What the writers tried to store, and the records their deletes and overwrites expected.
    std::set<juce::String> storedValues, expectedByDropping;
    for (const auto& [key, edit] : edits)
    {
        if (edit.kind == "store" || edit.kind == "overwrite")
            storedValues.insert (edit.record);
        if (edit.kind == "remove" || edit.kind == "overwrite")
            expectedByDropping.insert (edit.expected);
    }

    // (a) Every user record in the library was stored by some writer.
    std::set<juce::String> inLibrary;
    int userRecords = 0;
    for (const auto& record : onDisk.presets)
    {
        if (PresetNames::isFactorySettingsPreset (record.name))
            continue;
        ++userRecords;
        const auto key = recordKey (record);
        inLibrary.insert (key);
        EXPECT_EQ (storedValues.count (key), 1u) << record.name << " (" << key << ") was stored by no writer";
    }

    // (b) Every record a writer was told it saved (written or kept in a journal) is still
    // there, under some name, unless an edit that expected exactly it deleted or replaced it.
    int acknowledgedStores = 0;
    for (const auto& [key, edit] : edits)
    {
        if (edit.acknowledged.isEmpty() || (edit.kind != "store" && edit.kind != "overwrite"))
            continue;
        ++acknowledgedStores;
        EXPECT_TRUE (inLibrary.count (edit.record) == 1 || expectedByDropping.count (edit.record) == 1)
            << "writer " << edit.process << " edit " << edit.number << ": " << edit.kind << " " << edit.name << " ("
            << edit.record << "), " << (edit.acknowledged == "OK" ? "written" : "kept in a journal")
            << ", is missing, and no delete or overwrite expected it";
    }

    // (c) A record an acknowledged delete expected is gone, unless a rename carried it in
    // again (a rename of a record the library no longer holds puts the window's record in).
    std::set<juce::String> renamedValues;
    for (const auto& [key, edit] : edits)
        if (edit.kind == "rename")
            renamedValues.insert (edit.record);
    for (const auto& [key, edit] : edits)
        if (edit.kind == "remove" && edit.acknowledged.isNotEmpty() && inLibrary.count (edit.expected) == 1
            && renamedValues.count (edit.expected) == 0)
            ADD_FAILURE() << "writer " << edit.process << " edit " << edit.number << " deleted " << edit.name << " ("
                          << edit.expected << "), which is still in the library";

    const auto elapsed = juce::Time::getMillisecondCounter() - started;
    std::cout << writers.size() << " writers, " << killedCount << " killed; " << counts.attempts << " edits tried, "
              << counts.written << " written, " << counts.kept << " kept in journals, " << counts.pending
              << " waited in a window, " << counts.refused << " refused, " << counts.lost << " lost at closing; "
              << userRecords << " user presets in the library; " << elapsed << " ms; the lock held " << holds
              << " times; " << counts.halfWritten << " writer ended with journals half written" << std::endl;

    // The run did what it is for: writers were killed, edits waited, and saves were made.
    EXPECT_EQ (killedCount, killed);
    EXPECT_GT (counts.pending, 0);
    EXPECT_GT (acknowledgedStores, 0);
    EXPECT_EQ (counts.lost, 0) << "a journal could not be written";
}
