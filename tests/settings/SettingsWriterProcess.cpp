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
//   SettingsWriterProcess shared-stress <app-data folder> <id> <operations> <seed> <log file> <lock timeout ms>
//                         [end-at-half-written-journals]
//       windows opened one after another, each making random saves, overwrites, renames and
//       deletes on the names "S0" .. "S7" that every such process uses, with a short lock
//       time-out so that edits wait in the window and go into journals when it closes.
//       Every record it stores is told apart by its values (lowGain <id>, midGain the
//       edit's number). The log gets, one flushed line each, tab-separated:
//         A <n> <kind> <name> <new name> <record> <expected record>   before edit n is tried
//         OK <n>        edit n is in the library (written now or with a later edit)
//         KEPT <n>      edit n is in a journal beside the library
//         PENDING <n>   edit n could not be written; the window keeps it
//         REFUSED <n>   the library holds the name; nothing was changed
//         LOST <n>      edit n was neither written nor kept in a journal
//         OPEN ok|failed, CLOSE   a window opens (its opening write's outcome) and closes
//       A record is written "<lowGain>/<midGain>", "-" for none. Its exit code is 0 unless
//       the edits a window keeps differ from those its log says wait.
//       With "end-at-half-written-journals" after the time-out, the process ends itself (exit
//       code 9, after the line HALF-WRITTEN) the first time it has written the library with
//       journals in it and not yet removed them, as a kill at that moment would.
//   SettingsWriterProcess hold-lock <lock file> <held file> <release file>
//       another program holding the library's lock: takes it, creates <held file>, and keeps
//       it until <release file> exists (at most two minutes, against a test that hangs).
// With TARNWELL_EXIT_AFTER_JOURNALS_MARKED or TARNWELL_EXIT_AFTER_LIBRARY_WRITE set, a program
// ends itself (exit code 9) at that moment of its first transaction that writes the library,
// as a kill there would.
// Exit code 0 when every write succeeded; the failures are printed otherwise.

#include "settings/PresetLibrary.h"
#include "settings/SettingsFiles.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

namespace
{
int failures = 0;

/** What every library of this process runs at the transactions' test points. */
PresetLibrary::Hooks* hooks = nullptr;

/** Ends the program the moment a transaction has written the library, before it removes the
    journals it wrote into it: what a kill at that moment leaves. */
struct ExitAfterLibraryWrite : PresetLibrary::Hooks
{
    void afterLibraryWritten() override { std::_Exit (9); }
};

/** Ends the program the moment a transaction has marked the journals it takes in, before it
    writes the library. */
struct ExitAfterJournalsMarked : PresetLibrary::Hooks
{
    void afterJournalsMarked() override { std::_Exit (9); }
};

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
    PresetLibrary library (files, {}, hooks);
    auto loaded = loadEditorSettings (files, juce::ValueTree ("Parameters"));
    auto presets = loaded.presets;
    auto counter = loaded.presetNameCounter;
    check (library.open (presets, counter, loaded.projectPresets));

    for (int i = 0; i < count; ++i)
    {
        const auto preset = presetNamed (prefix + " " + juce::String (i), (float)i / (float)count);
        presets.push_back (preset);
        check (library.saveEdit (SettingsPresets::PresetEdit::store (preset), presets, counter));
    }
    return failures == 0 ? 0 : 1;
}

int oneWindow (SettingsFiles& files, const juce::StringArray& args)
{
    PresetLibrary library (files, {}, hooks);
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
    check (library.open (presets, counter, loaded.projectPresets));

    SettingsFileStatus status;
    using SettingsPresets::PresetEdit;
    if (action == "store")
    {
        presets.push_back (presetNamed (args[3], args[4].getFloatValue()));
        status = library.saveEdit (PresetEdit::store (presets.back()), presets, counter);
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
        status = library.saveEdit (PresetEdit::rename (args[3], presets[(size_t)at]), presets, counter);
    }
    check (status);
    if (status.nameTaken)
        std::cout << "taken" << std::endl;
    return failures == 0 ? 0 : 1;
}

int stress (SettingsFiles& files, const juce::String& prefix, int operations, int seed)
{
    PresetLibrary library (files, {}, hooks);
    using SettingsPresets::PresetEdit;
    juce::Random random (seed);
    auto loaded = loadEditorSettings (files, juce::ValueTree ("Parameters"));
    auto presets = loaded.presets;
    auto counter = loaded.presetNameCounter;
    check (library.open (presets, counter, loaded.projectPresets));

    std::map<juce::String, float> mine; // what this process's user last did to its own names
    int nextName = 0;
    double longestWaitMs = 0;
    auto timed = [&] (const PresetEdit& edit)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto status = library.saveEdit (edit, presets, counter);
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
    std::cout << "lock-time-outs " << library.lockTimeOutsWaited() << std::endl;
    return failures == 0 ? 0 : 1;
}

//==============================================================================
/** A record of the shared-stress run as its log writes it: the two values that tell it
    apart (whole numbers, so exact in a float and in the file's text). */
juce::String recordKey (const SettingsPreset& record)
{
    return juce::String (juce::roundToInt (record.lowGain)) + "/" + juce::String (juce::roundToInt (record.midGain));
}

/** The shared-stress log: one line per event, written through to the system at once, so
    that a kill loses no line it had finished. */
class StressLog
{
public:
    explicit StressLog (const juce::File& file) : out (std::fopen (file.getFullPathName().toRawUTF8(), "a")) {}
    ~StressLog()
    {
        if (out != nullptr)
            std::fclose (out);
    }
    bool isOpen() const noexcept { return out != nullptr; }

    void line (const juce::StringArray& fields)
    {
        const auto text = fields.joinIntoString ("\t") + "\n";
        std::fputs (text.toRawUTF8(), out);
        std::fflush (out);
    }

private:
    std::FILE* out;
};

/** One window of the shared-stress run: its settings files, its view of the library and its
    list, changed as the editor changes it before it asks the library to save an edit. */
class StressWindow
{
public:
    StressWindow (const juce::File& appData, int lockTimeoutMs, StressLog& l) : files (appData), log (l)
    {
        library.setLockTimeout (lockTimeoutMs);
        auto loaded = loadEditorSettings (files, juce::ValueTree ("Parameters"));
        presets = loaded.presets;
        counter = loaded.presetNameCounter;
        const auto opened = library.open (presets, counter, loaded.projectPresets);
        log.line ({"OPEN", opened.code == SettingsFileStatus::Code::ok ? "ok" : "failed"});
    }

    /** What the editor does as it closes: one more try, then the journal. */
    void close()
    {
        if (library.unsavedEdits().empty())
            return;
        const auto retried = library.writeUnsavedEdits (presets, counter);
        if (settle (retried, -1))
            return;
        const auto kept = library.keepUnsavedEditsInJournal();
        // Only a journal that was written is named in the message.
        const auto journalWritten = kept.message.contains (PresetEditJournal::filePrefix);
        for (const auto n : pending)
            log.line ({journalWritten ? "KEPT" : "LOST", juce::String (n)});
        pending.clear();
    }

    /** The user presets in the window's list (factory presets are not touched here). */
    std::vector<int> userPresetIndices() const
    {
        std::vector<int> found;
        for (size_t i = 0; i < presets.size(); ++i)
            if (!PresetNames::isFactorySettingsPreset (presets[i].name) && presets[i].name.isNotEmpty())
                found.push_back ((int)i);
        return found;
    }

    /** The shared names the window's list does not hold, so that a save or rename to them
        is taken as the user's typed name. */
    juce::StringArray freeSharedNames() const
    {
        juce::StringArray names;
        for (int i = 0; i < sharedNames; ++i)
            if (SettingsPresets::indexOfSettingsPreset (presets, "S" + juce::String (i)) < 0)
                names.add ("S" + juce::String (i));
        return names;
    }

    /** Logs the edit, makes it in the window's list as the editor does, and saves it. */
    void store (int n, const SettingsPreset& record)
    {
        presets.push_back (record);
        attempt (n, SettingsPresets::PresetEdit::store (record));
    }

    void overwrite (int n, int index, const SettingsPreset& values)
    {
        const auto previous = presets[(size_t)index];
        auto captured = values;
        captured.name = previous.name;
        presets[(size_t)index] = captured;
        attempt (n, SettingsPresets::PresetEdit::overwrite (captured, previous));
    }

    void rename (int n, int index, const juce::String& newName)
    {
        const auto oldName = presets[(size_t)index].name;
        presets[(size_t)index].name = newName;
        attempt (n, SettingsPresets::PresetEdit::rename (oldName, presets[(size_t)index]));
    }

    void remove (int n, int index)
    {
        const auto removed = presets[(size_t)index];
        presets.erase (presets.begin() + index);
        attempt (n, SettingsPresets::PresetEdit::remove (removed));
    }

    bool hasPendingEdits() const noexcept { return !pending.empty(); }

    SettingsPresetList presets;
    bool consistent = true;

private:
    static constexpr int sharedNames = 8;

    void attempt (int n, const SettingsPresets::PresetEdit& edit)
    {
        using Kind = SettingsPresets::PresetEdit::Kind;
        const char* kind = edit.kind == Kind::rename   ? "rename"
                           : edit.kind == Kind::remove ? "remove"
                           : edit.overwrites           ? "overwrite"
                                                       : "store";
        log.line ({"A", juce::String (n), kind, edit.name, edit.newName, recordKey (edit.record),
                   edit.expectsRecord() ? recordKey (edit.expectedRecord()) : juce::String ("-")});
        const auto status = library.saveEdit (edit, presets, counter);
        if (status.code == SettingsFileStatus::Code::ok && status.nameTaken)
        {
            log.line ({"REFUSED", juce::String (n)});
            settle (status, -1);
        }
        else
        {
            settle (status, n);
        }
    }

    /** After a transaction: every edit it wrote is acknowledged; a failed one keeps the new
        edit (`n`, -1 for none) with the window's others. True when nothing is pending. */
    bool settle (const SettingsFileStatus& status, int n)
    {
        if (status.code == SettingsFileStatus::Code::ok && library.unsavedEdits().empty())
        {
            for (const auto p : pending)
                log.line ({"OK", juce::String (p)});
            pending.clear();
            if (n >= 0)
                log.line ({"OK", juce::String (n)});
            return true;
        }
        if (n >= 0)
        {
            pending.push_back (n);
            log.line ({"PENDING", juce::String (n)});
        }
        if (library.unsavedEdits().size() != pending.size())
        {
            consistent = false;
            std::cerr << "the window keeps " << library.unsavedEdits().size() << " edits, the log "
                      << pending.size() << ": " << status.message << "\n";
        }
        return false;
    }

    SettingsFiles files;
    PresetLibrary library{files, {}, hooks};
    StressLog& log;
    int counter = 1;
    std::vector<int> pending; // numbers of the edits the window keeps, oldest first
};

/** Ends the process when the library was just written with journals in it: they are still
    there, marked as applied ("<journal>.applied-<hash>"). */
struct EndAtHalfWrittenJournals : PresetLibrary::Hooks
{
    EndAtHalfWrittenJournals (StressLog& l, const juce::File& settingsFolder) : log (l), folder (settingsFolder) {}

    void afterLibraryWritten() override
    {
        const auto marked = juce::String (PresetEditJournal::filePrefix) + "*.applied-*";
        if (folder.findChildFiles (juce::File::findFiles, false, marked).isEmpty())
            return;
        log.line ({"HALF-WRITTEN"});
        std::_Exit (9);
    }

    StressLog& log;
    const juce::File folder;
};

int sharedStress (const juce::File& appData, int id, int operations, int seed, const juce::File& logFile,
                  int lockTimeoutMs, bool endAtHalfWritten)
{
    StressLog log (logFile);
    if (!log.isOpen())
    {
        std::cerr << "cannot open " << logFile.getFullPathName() << "\n";
        return 1;
    }
    EndAtHalfWrittenJournals endAtHalfWrittenJournals (log, SettingsFiles (appData).settingsFolder());
    if (endAtHalfWritten)
        hooks = &endAtHalfWrittenJournals;
    juce::Random random (seed);
    bool consistent = true;
    int n = 0;
    while (n < operations)
    {
        StressWindow window (appData, lockTimeoutMs, log);
        for (int edits = 3 + random.nextInt (10); edits > 0 && n < operations; --edits)
        {
            // Values no other edit of any process stores.
            SettingsPreset values;
            values.lowGain = (float)id;
            values.midGain = (float)++n;

            const auto own = window.userPresetIndices();
            const auto free = window.freeSharedNames();
            const auto choice = random.nextInt (100);
            if (own.empty() || (choice < 35 && !free.isEmpty()))
            {
                if (free.isEmpty())
                    continue;
                values.name = free[random.nextInt (free.size())];
                window.store (n, values);
            }
            else if (choice < 60)
            {
                window.overwrite (n, own[(size_t)random.nextInt ((int)own.size())], values);
            }
            else if (choice < 72 && !free.isEmpty())
            {
                window.rename (n, own[(size_t)random.nextInt ((int)own.size())], free[random.nextInt (free.size())]);
            }
            else
            {
                window.remove (n, own[(size_t)random.nextInt ((int)own.size())]);
            }
            juce::Thread::sleep (random.nextInt (4));
            // The user closes windows whose saves fail, too: their edits go into journals.
            if (window.hasPendingEdits() && random.nextInt (3) == 0)
                break;
        }
        window.close();
        consistent = consistent && window.consistent;
        log.line ({"CLOSE"});
    }
    return consistent ? 0 : 1;
}
/** Holds the lock until told to let go: what another program does while it writes. */
int holdLock (const juce::File& lockFile, const juce::File& held, const juce::File& release)
{
    SettingsFileLock lock (lockFile);
    if (!lock.acquire (60000))
    {
        std::cerr << lock.failure() << "\n";
        return 1;
    }
    held.create();
    for (const auto start = juce::Time::getMillisecondCounter();
         !release.exists() && juce::Time::getMillisecondCounter() - start < 120000;)
        juce::Thread::sleep (5);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::ScopedJuceInitialiser_GUI juce;
    ExitAfterLibraryWrite exitAfterLibraryWrite;
    if (std::getenv ("TARNWELL_EXIT_AFTER_LIBRARY_WRITE") != nullptr)
        hooks = &exitAfterLibraryWrite;
    ExitAfterJournalsMarked exitAfterJournalsMarked;
    if (std::getenv ("TARNWELL_EXIT_AFTER_JOURNALS_MARKED") != nullptr)
        hooks = &exitAfterJournalsMarked;
    if (args.size() == 4 && args[0] == "hold-lock")
        return holdLock (juce::File (args[1]), juce::File (args[2]), juce::File (args[3]));
    if (args.size() >= 5 && args[0] == "window")
    {
        SettingsFiles files{juce::File (args[1])};
        args.removeRange (0, 2);
        return oneWindow (files, args);
    }
    if ((args.size() == 7 || args.size() == 8) && args[0] == "shared-stress")
        return sharedStress (juce::File (args[1]), args[2].getIntValue(), args[3].getIntValue(), args[4].getIntValue(),
                             juce::File (args[5]), args[6].getIntValue(), args[7] == "end-at-half-written-journals");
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
