#include "settings/PresetLibrary.h"
#include "settings/PresetLibraryMessages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>

namespace Say = PresetLibraryMessages;

namespace
{
/** Journal files are named "<prefix><id>.json"; while a transaction writes the library
    with their edits in it they are called "<prefix><id>.applied-<hash of that library>",
    so that a writer killed between the library's write and their removal leaves a mark
    the next transaction can read: the library holds them exactly when its text still has
    that hash. */
constexpr const char* appliedMark = ".applied-";
constexpr const char* setAsideMark = " (unreadable)";

juce::String hashOf (const juce::String& libraryText)
{
    return juce::String::toHexString (libraryText.hashCode64());
}

juce::String journalId (const juce::File& journal)
{
    return journal.getFileName()
        .fromFirstOccurrenceOf (PresetEditJournal::filePrefix, false, false)
        .upToFirstOccurrenceOf (".", false, false);
}

juce::File journalNamed (const juce::File& folder, const juce::String& id)
{
    return folder.getChildFile (juce::String (PresetEditJournal::filePrefix) + id + ".json");
}

juce::Array<juce::File> filesMatching (const juce::File& folder, const juce::String& pattern)
{
    juce::Array<juce::File> found;
    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, pattern, juce::File::findFiles))
            found.add (entry.getFile());
    return found;
}

/** Removes what a writer killed in the middle of a write left beside the library: its
    temporary file, ".<name>_temp<hex>" (or, from older versions, ".<name without
    extension>_temp<hex>.<ext>"). Called under the lock, so no writer of the library has one
    in progress; journals are written without the lock, so only their temporaries old
    enough to belong to no live write go. */
void removeLeftoverTemporaries (const juce::File& library)
{
    const auto folder = library.getParentDirectory();
    for (const auto& pattern : {"." + library.getFileName() + "_temp*",
                                "." + library.getFileNameWithoutExtension() + "_temp*" + library.getFileExtension()})
        for (const auto& file : filesMatching (folder, pattern))
            file.deleteFile();

    constexpr juce::int64 liveWriteMs = 60 * 1000;
    const auto cutOff = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (liveWriteMs);
    for (const auto& file : filesMatching (folder, "." + juce::String (PresetEditJournal::filePrefix) + "*_temp*"))
        if (file.getLastModificationTime() < cutOff)
            file.deleteFile();
}

/** In a window's list, the preset an edit left under `name` is called `storedAs`. Returns
    whether the window's preset was renamed. */
bool renameInWindow (SettingsPresetList& window, const juce::String& name, const juce::String& storedAs)
{
    const auto at = SettingsPresets::indexOfSettingsPreset (window, name);
    if (at < 0 || SettingsPresets::indexOfSettingsPreset (window, storedAs) >= 0)
        return false;
    window[(size_t)at].name = storedAs;
    return true;
}

/** One window's edits, made in the order the user made them: an edit of a preset that an
    earlier edit of the same window put in under a free name ("Warm (2)", beside a preset
    saved elsewhere meanwhile) follows it there, as the window's own list does. */
class EditSequence
{
public:
    SettingsPresets::PresetEdit follow (SettingsPresets::PresetEdit edit) const
    {
        const auto moved = movedTo.find (edit.name);
        if (moved == movedTo.end())
            return edit;
        edit.name = moved->second;
        if (edit.kind != SettingsPresets::PresetEdit::Kind::rename)
            edit.record.name = moved->second; // a rename's record carries its new name
        edit.previous.name = moved->second;
        return edit;
    }

    void note (const SettingsPresets::PresetEdit& edit, const SettingsPresets::EditOutcome& outcome)
    {
        if (edit.kind != SettingsPresets::PresetEdit::Kind::store)
            movedTo.erase (edit.name); // deleted, or renamed away
        if (outcome.storedAs.isNotEmpty())
            movedTo[edit.resultingName()] = outcome.storedAs;
    }

private:
    std::map<juce::String, juce::String> movedTo; // the window's name -> the library's
};

/** Makes a window's waiting edits, in their order, in a list the window shows that lacks
    them (the library as read, merged with a project), by the rule every edit follows in
    the library: where the list holds another record than an edit expects, that record
    stays and the edit goes in beside it. Making them a second time changes nothing more. */
void makeWaitingEditsIn (SettingsPresetList& list, const std::vector<SettingsPresets::PresetEdit>& edits)
{
    EditSequence sequence;
    for (const auto& edit : edits)
        sequence.note (edit, SettingsPresets::applyPresetEdit (list, sequence.follow (edit)));
}

/** Whether this process told the user already that the library is written without a lock. */
std::atomic<bool> saidNoLock{false};
} // namespace

//==============================================================================
PresetLibrary::PresetLibrary (SettingsFiles& settingsFiles, LockFactory lockFactory, Hooks* testHooks)
    : files (settingsFiles), makeLock (lockFactory != nullptr ? std::move (lockFactory)
                                                              : [] (const juce::File& file)
                                           { return std::make_unique<SettingsFileLock> (file); }),
      hooks (testHooks)
{
}

juce::File PresetLibrary::lockFile() const
{
    return files.hasFolder() ? files.settingsFolder().getChildFile ("settings-presets.lock") : juce::File();
}

juce::Array<juce::File> PresetLibrary::journalFiles() const
{
    juce::Array<juce::File> found;
    if (!files.hasFolder())
        return found;
    for (const auto& file :
         filesMatching (files.settingsFolder(), juce::String (PresetEditJournal::filePrefix) + "*.json"))
        if (!file.getFileName().contains (setAsideMark))
            found.add (file);
    // Oldest first: edits are made in the order they were kept.
    std::stable_sort (found.begin(), found.end(),
                      [] (const juce::File& a, const juce::File& b)
                      { return a.getLastModificationTime() < b.getLastModificationTime(); });
    return found;
}

juce::StringArray PresetLibrary::unsavedPresetNames() const
{
    juce::StringArray names;
    for (const auto& edit : unsaved)
        names.addIfNotAlreadyThere (edit.kind == SettingsPresets::PresetEdit::Kind::rename ? edit.newName : edit.name);
    return names;
}

//==============================================================================
namespace
{
/** What became of the change the user just made. */
enum class NewEditOutcome
{
    made,      // in the library (under a free name when its own was taken meanwhile: said)
    nameTaken, // refused: the library holds the name it gives, which the user was not asked about
    tooLarge,  // refused: with it the library would pass its size limit (said)
    heldBack   // waits behind the window's earlier changes that the size limit held back (kept)
};

/** How an edit meets a name the library holds with a record the user was not asked about:
    the change the user just made is refused (the window asks), every other goes in
    beside it under a free name. */
enum class TakenName
{
    refuse,
    putBeside
};

/** Whether changes are made as they come, or each only when the library stays within its
    size limit with it. */
enum class Budget
{
    unlimited,
    withinLimit
};

/** The name a change is told by: a delete's preset, else the one it leaves. */
juce::String toldName (const SettingsPresets::PresetEdit& edit)
{
    return edit.kind == SettingsPresets::PresetEdit::Kind::remove ? edit.name : edit.resultingName();
}

/** The user's edit as the library must meet it: a preset whose new values the library
    refused for their size still has its earlier record there, and that is what a later
    change of it expects. Takes the preset out of `refusedRecords` (a rename moves it to the
    new name: the window's values stay unwritten). */
SettingsPresets::PresetEdit expectingWhatTheLibraryHolds (std::map<juce::String, SettingsPreset>& refusedRecords,
                                                          SettingsPresets::PresetEdit edit)
{
    using Kind = SettingsPresets::PresetEdit::Kind;
    const auto refused = refusedRecords.find (edit.name);
    if (refused == refusedRecords.end())
        return edit;
    auto held = refused->second;
    refusedRecords.erase (refused);
    if (edit.kind == Kind::remove)
    {
        edit.record = held;
    }
    else if (edit.kind == Kind::store && edit.overwrites)
    {
        edit.previous = held;
    }
    else if (edit.kind == Kind::rename)
    {
        held.name = edit.newName;
        edit.record = held;
        refusedRecords[edit.newName] = held;
    }
    return edit;
}
} // namespace

/** One change of the library, made in one hold of its lock. Each kind of transaction (a
    window opening, a window's edits) is a short sequence of these steps: see open(),
    saveEdit() and writeUnsavedEdits() below. The library is read and parsed once; the
    window's list never stands in for it. The changes are taken first and made together by
    makeChanges(), the one place where edits are applied. What happened is noted in a
    record that PresetLibraryMessages puts in words. A step that returns false has ended
    the transaction without a write: the library is left as it was, failureReason() says
    why and failed() gives the status to report. */
class PresetLibrary::LibraryTransaction
{
public:
    LibraryTransaction (PresetLibrary& presetLibrary, SettingsPresetList& windowPresets, int& windowNameCounter)
        : owner (presetLibrary), files (presetLibrary.files), window (windowPresets), windowCounter (windowNameCounter),
          target (files.settingsPresetsFile()), lock (presetLibrary.makeLock (presetLibrary.lockFile())),
          counter (SettingsPresets::clampPresetNameCounter (windowNameCounter))
    {
        record.library = target;
    }

    /** Takes the lock, clears what killed writers left, and reads the library: read, absent
        or damaged go on (the last two from an empty library); a file that cannot be read now
        fails the transaction as a lock that cannot be had does. The folder must be usable. */
    bool lockAndRead()
    {
        files.prepareFolder();

        const auto timeout = LibraryLockWaitScope::timeoutFor (owner.lockTimeoutMs);
        const bool waitedAlready = timeout != owner.lockTimeoutMs;
        if (!lock->acquire (timeout))
        {
            if (!lock->timedOut())
                return fail (lock->failure());
            if (waitedAlready)
                return fail (Say::waitedAlreadyReason (LibraryLockWaitScope::waitedOutMs()));
            LibraryLockWaitScope::noteTimedOut (timeout);
            if (timeout > 0)
                ++owner.timeOutsWaited;
            return fail (lock->failure());
        }
        if (lock->lockingUnavailable() && !saidNoLock.exchange (true))
            record.fileNotes.push_back ({Record::FileNote::Kind::writtenWithoutLock, {}, {}, lock->failure()});

        removeLeftoverTemporaries (target);
        if (!readLibrary())
            return false;
        settleHalfAppliedJournals();
        libraryOnDisk = library;
        return true;
    }

    /** The journals of edits earlier windows could not write, oldest first (an opening
        window). Each goes in whole or stays whole. */
    void takeJournals()
    {
        for (const auto& journal : owner.journalFiles())
            takeJournal (journal, Record::Whose::earlierWindow);
    }

    /** One journal, whole or not at all: an earlier window's, or the one a closing window
        kept its own edits in before it waited for the lock (`whose`). */
    void takeJournal (const juce::File& journal, LibraryTransactionRecord::Whose whose)
    {
        juce::String journalText;
        std::vector<SettingsPresets::PresetEdit> edits;
        auto outcome = readSettingsText (journal, journalText);
        if (outcome.ok)
            outcome = PresetEditJournal::parse (journalText, edits);
        if (outcome.cannotReadNow)
        {
            record.fileNotes.push_back ({Record::FileNote::Kind::journalUnreadableNow, journal, {}, outcome.reason});
            return;
        }
        if (!outcome.ok)
        {
            // Named so that no later window takes it for a journal again.
            const auto aside = SettingsFiles::backupNameFor (journal);
            if (journal.moveFileTo (aside))
                record.fileNotes.push_back ({Record::FileNote::Kind::journalSetAside, journal, aside, outcome.reason});
            return;
        }
        journals.push_back ({journal, std::move (edits), whose});
    }

    /** This window's edits that could not be written before, oldest first. */
    void takeWindowEdits (const std::vector<SettingsPresets::PresetEdit>& edits)
    {
        windowEdits.insert (windowEdits.end(), edits.begin(), edits.end());
    }

    /** The change the user just made, after the window's earlier ones; a new name the
        library holds is refused. */
    void takeNewEdit (const SettingsPresets::PresetEdit& edit)
    {
        windowEdits.push_back (edit);
        hasNewEdit = true;
    }

    /** The opening window's project presets the library lacks, and the factory presets. */
    void takeProjectPresets (const SettingsPresetList& projectPresets) { projectCandidates = &projectPresets; }

    /** Makes what was taken, in order: the journals, the window's edits, the project's
        presets. When everything fits the library's size limit, that is all. Near the limit
        the same changes are made once more from the library as read, each only where the
        limit lets it in: a journal whole or not at all, the window's edits in their order
        until one does not fit (it and those after it wait), each project preset on its
        own. What is held back is named and kept where it came from. */
    bool makeChanges()
    {
        makeAll (Budget::unlimited);
        text = SettingsJson::toJsonText (library, counter);
        if (fits())
            return true;
        makeAll (Budget::withinLimit);
        text = SettingsJson::toJsonText (library, counter);
        if (fits())
            return true;
        return fail (Say::tooLargeReason());
    }

    /** Writes the library when it changed; the journals it took in go once it is written. */
    bool write()
    {
        if (nothingNew || (libraryState == LibraryState::read && sameBytes (text, diskText)))
        {
            // Unchanged (a refused edit alone, edits made already): the file is left as it is.
            for (const auto& journal : journalsTaken)
                journal.deleteFile();
            return true;
        }

        // A lock file deleted while this transaction held it: another writer may hold the new
        // one now, so this one does not write.
        if (lock->isHeld() && !lock->stillAtItsPath())
            return fail ("its lock file was removed meanwhile, so another window may be writing it now");
        if (!markJournals (hashOf (text)))
            return fail ("a journal of unsaved presets could not be marked as written");
        if (owner.hooks != nullptr)
            owner.hooks->afterJournalsMarked();
        const auto written = files.writeSettingsPresets (text, libraryState == LibraryState::damaged);
        if (!written.succeeded())
        {
            unmarkJournals();
            failure = written;
            failureWhy = "it could not be written";
            return false;
        }
        status = written;
        if (owner.hooks != nullptr)
            owner.hooks->afterLibraryWritten();
        for (const auto& journal : markedJournals)
            journal.deleteFile();
        return true;
    }

    /** After an opening's write: the window's list becomes its project's merged with the
        library, factory presets in place, with the window's edits the size limit held back
        made in it, so that it shows them as the user made them. */
    void showOpenedLibrary (const SettingsPresetList& projectPresets)
    {
        window = SettingsPresets::mergeSettingsPresetLists (projectPresets, library);
        SettingsPresets::mergeFactorySettingsPresets (window);
        makeWaitingEditsIn (window, heldBackEdits);
        windowCounter = counter;
    }

    /** After an edit's write: the window's presets that went in under a free name take it.
        Returns the name the window's preset called `followed` has now. */
    juce::String followFreeNames (juce::String followed = {})
    {
        for (const auto& [name, storedAs] : storedInWindowAs)
            if (renameInWindow (window, name, storedAs) && name == followed)
                followed = storedAs;
        return followed;
    }

    /** A new edit refused for its name: the window shows the library's preset of that name,
        so that the user sees what is there; a rename is undone. */
    void showTakenName (const SettingsPresets::PresetEdit& refused)
    {
        using Kind = SettingsPresets::PresetEdit::Kind;
        status.listChanged = true;
        const auto& taken = library[(size_t)SettingsPresets::indexOfSettingsPreset (library, refused.resultingName())];
        if (refused.kind == Kind::rename)
        {
            renameInWindow (window, refused.newName, refused.name);
            window.push_back (taken);
        }
        else if (const auto at = SettingsPresets::indexOfSettingsPreset (window, refused.name); at >= 0)
        {
            window[(size_t)at] = taken;
        }
        else
        {
            window.push_back (taken);
        }
    }

    /** After an edit's write: the window takes in the library's presets it lacks, except
        those its own edits deleted or renamed. */
    void takeInLibraryPresets()
    {
        if (SettingsPresets::takeInLibraryPresets (window, library, leftOut))
            status.listChanged = true;
        windowCounter = counter;
    }

    /** What became of the new edit (made, unless a step refused or held it back). */
    NewEditOutcome newEditOutcome() const noexcept { return newEdit; }
    /** The library as this transaction left it. */
    const SettingsPresetList& libraryNow() const noexcept { return library; }
    /** This window's edits the size limit held back, in their order: they wait on. */
    const std::vector<SettingsPresets::PresetEdit>& windowEditsHeldBack() const noexcept { return heldBackEdits; }

    /** The status of a transaction that went through, with what it found worth telling. A
        library written with changes held back is partly written; one the size limit left
        as it was is not written. */
    SettingsFileStatus succeeded() const
    {
        auto result = status;
        result.file = target;
        if (record.heldBackAny())
            result.code = nothingNew ? SettingsFileStatus::Code::writeFailed : SettingsFileStatus::Code::partlyWritten;
        const auto notices = Say::notices (record);
        if (!notices.isEmpty())
        {
            result.listChanged = true;
            result.message = withNotices (result.message, notices);
        }
        return result;
    }

    /** The status of a transaction a step ended: why, then what becomes of what it carried,
        then what the transaction found worth telling before it ended. */
    SettingsFileStatus failed (Say::Carried carried) const
    {
        auto result = failure;
        result.file = target;
        result.message << " " << Say::whatBecomesOf (carried, endedForRoom());
        result.message = withNotices (result.message, Say::notices (fileNotesOnly()));
        return result;
    }

    /** Why a step ended the transaction, in words for later messages. */
    juce::String failureReason() const { return failureWhy; }
    /** The step that ended it found no room in the library. */
    bool endedForRoom() const noexcept { return failureWhy == Say::tooLargeReason(); }

private:
    using Record = LibraryTransactionRecord;

    enum class LibraryState
    {
        read,
        absent,
        damaged
    };

    /** A journal taken in: its file, its edits, and whose they are. */
    struct TakenJournal
    {
        juce::File file;
        std::vector<SettingsPresets::PresetEdit> edits;
        Record::Whose whose = Record::Whose::earlierWindow;
    };

    /** What making one edit changed, to take it back, and by how many bytes it grew the
        library's text. An edit changes at most the record under its name and appends at
        most one. */
    struct Made
    {
        SettingsPresets::PresetEdit followed;
        SettingsPresets::EditOutcome outcome;
        size_t count = 0;
        int at = -1;
        SettingsPreset held;
        juce::int64 grown = 0;
    };

    /** The library text's size as changes are made, against its limit. */
    struct ByteBudget
    {
        bool counting = false;
        juce::int64 used = 0, limit = 0, around = 0;
        int counter = 1;

        /** What a record adds to the text, the ", " before it included. */
        juce::int64 recordBytes (const SettingsPreset& record) const
        {
            return (juce::int64)SettingsJson::toJsonText ({record}, counter).getNumBytesAsUTF8() - around + 2;
        }
        /** Whether the library stays within the limit when it grows by `grown` (a change
            that does not make it larger always does). */
        bool lets (juce::int64 grown) const { return !counting || grown <= 0 || used + grown <= limit; }
    };

    ByteBudget budgetFor (Budget budget) const
    {
        ByteBudget bytes;
        bytes.counting = budget == Budget::withinLimit;
        bytes.counter = counter;
        if (bytes.counting)
        {
            bytes.around = (juce::int64)SettingsJson::toJsonText ({}, counter).getNumBytesAsUTF8();
            bytes.used = (juce::int64)SettingsJson::toJsonText (libraryOnDisk, counter).getNumBytesAsUTF8();
            bytes.limit = juce::jmax (maxLibraryBytes, diskBytes);
        }
        return bytes;
    }

    /** Every change taken, from the library as read. */
    void makeAll (Budget budget)
    {
        library = libraryOnDisk;
        auto fileNotes = std::move (record.fileNotes);
        record = {};
        record.library = target;
        record.fileNotes = std::move (fileNotes);
        journalsTaken.clear();
        heldBackEdits.clear();
        storedInWindowAs.clear();
        leftOut.clear();
        ownEdits = {};
        newEdit = NewEditOutcome::made;

        auto bytes = budgetFor (budget);
        for (const auto& journal : journals)
            makeJournal (journal, bytes);
        makeWindowEdits (bytes);
        if (projectCandidates != nullptr)
            addProjectPresets (bytes);
        nothingNew = bytes.counting && libraryState == LibraryState::read && library == libraryOnDisk;
    }

    /** Makes one edit of a sequence in the library: the one way every change goes in. */
    Made make (EditSequence& sequence, const SettingsPresets::PresetEdit& edit, TakenName takenName,
               const ByteBudget& bytes)
    {
        Made made;
        made.followed = sequence.follow (edit);
        made.count = library.size();
        made.at = SettingsPresets::indexOfSettingsPreset (library, made.followed.name);
        if (made.at >= 0)
            made.held = library[(size_t)made.at];
        made.outcome = SettingsPresets::applyPresetEdit (library, made.followed, takenName == TakenName::refuse);
        if (bytes.counting)
        {
            if (library.size() < made.count)
            {
                made.grown = -bytes.recordBytes (made.held);
            }
            else
            {
                for (auto k = made.count; k < library.size(); ++k)
                    made.grown += bytes.recordBytes (library[k]);
                if (made.at >= 0)
                    made.grown += bytes.recordBytes (library[(size_t)made.at]) - bytes.recordBytes (made.held);
            }
        }
        return made;
    }

    /** Takes made edits back, the last first. */
    void takeBack (const std::vector<Made>& made)
    {
        for (auto m = made.rbegin(); m != made.rend(); ++m)
        {
            if (library.size() > m->count)
                library.erase (library.begin() + (std::ptrdiff_t)m->count, library.end());
            if (library.size() < m->count)
                library.insert (library.begin() + m->at, m->held);
            else if (m->at >= 0)
                library[(size_t)m->at] = m->held;
        }
    }

    /** A journal's edits, all of them or, when they do not fit together, none. */
    void makeJournal (const TakenJournal& journal, ByteBudget& bytes)
    {
        EditSequence sequence;
        std::vector<Made> made;
        juce::int64 grown = 0;
        for (const auto& edit : journal.edits)
        {
            made.push_back (make (sequence, edit, TakenName::putBeside, bytes));
            sequence.note (edit, made.back().outcome);
            grown += made.back().grown;
        }
        if (!bytes.lets (grown))
        {
            takeBack (made);
            Record::HeldBackJournal held{journal.file, {}};
            for (const auto& edit : journal.edits)
                held.names.addIfNotAlreadyThere (toldName (edit));
            record.heldBackJournals.push_back (held);
            return;
        }
        bytes.used += grown;
        journalsTaken.add (journal.file);
        for (const auto& m : made)
            note (m, journal.whose);
    }

    /** The window's edits in their order: once one is held back, the later ones wait with
        it. The new edit alone too large for the library is refused, not kept. */
    void makeWindowEdits (ByteBudget& bytes)
    {
        for (size_t i = 0; i < windowEdits.size(); ++i)
        {
            const auto& edit = windowEdits[i];
            const bool isNew = hasNewEdit && i + 1 == windowEdits.size();
            if (!heldBackEdits.empty())
            {
                holdBack (ownEdits.follow (edit), isNew);
                continue;
            }
            auto made = make (ownEdits, edit, isNew ? TakenName::refuse : TakenName::putBeside, bytes);
            if (!bytes.lets (made.grown))
            {
                takeBack ({made});
                if (isNew)
                    refuseNewEditForSize (made.followed);
                else
                    holdBack (made.followed, false);
                continue;
            }
            bytes.used += made.grown;
            ownEdits.note (edit, made.outcome);
            if (isNew && made.outcome.refused)
                newEdit = NewEditOutcome::nameTaken;
            note (made, Record::Whose::thisWindow);
        }
    }

    void holdBack (const SettingsPresets::PresetEdit& edit, bool isNew)
    {
        heldBackEdits.push_back (edit);
        record.windowChangesHeldBack.addIfNotAlreadyThere (toldName (edit));
        if (isNew)
            newEdit = NewEditOutcome::heldBack;
    }

    /** The new edit alone would pass the limit: refused on its own, said, and not kept. */
    void refuseNewEditForSize (const SettingsPresets::PresetEdit& edit)
    {
        newEdit = NewEditOutcome::tooLarge;
        record.newEditTooLarge = edit.resultingName();
        // The library keeps the record it held: the window's later changes of this preset
        // expect that one, not the values that were never written.
        if (edit.overwrites)
            owner.libraryRecordOfRefused.emplace (edit.name, edit.previous);
    }

    /** The project's presets the library lacks, each when it fits, then the factory presets. */
    void addProjectPresets (ByteBudget& bytes)
    {
        if (!bytes.counting)
        {
            SettingsPresets::addMissingPresets (library, *projectCandidates);
            return;
        }
        std::set<juce::String> held;
        for (const auto& preset : library)
            held.insert (preset.name);
        for (const auto& preset : *projectCandidates)
        {
            if (PresetNames::isFactorySettingsPreset (preset.name) || held.count (preset.name) > 0)
                continue;
            const auto grown = bytes.recordBytes (preset);
            if (!bytes.lets (grown))
            {
                record.projectPresetsHeldBack.addIfNotAlreadyThere (preset.name);
                continue;
            }
            held.insert (preset.name);
            library.push_back (preset);
            bytes.used += grown;
            record.written.addIfNotAlreadyThere (preset.name);
        }
        SettingsPresets::mergeFactorySettingsPresets (library);
    }

    /** Notes what an edit that went in did: what the user should know, and what the window
        must follow of its own edits (a free name it went in under, or a preset it deleted
        or renamed that it must not take back in). */
    void note (const Made& made, Record::Whose whose)
    {
        const auto& edit = made.followed;
        const auto& outcome = made.outcome;
        if (outcome.refused)
            return;
        record.written.addIfNotAlreadyThere (toldName (edit));
        if (outcome.storedAs.isNotEmpty() || outcome.keptOther)
            record.editNotes.push_back (
                {edit, outcome, whose, heldBefore (edit.name), heldBefore (edit.resultingName())});
        if (whose != Record::Whose::thisWindow)
            return;
        if (outcome.storedAs.isNotEmpty())
            storedInWindowAs.emplace_back (edit.resultingName(), outcome.storedAs);
        if (!outcome.keptOther && edit.kind != SettingsPresets::PresetEdit::Kind::store)
            leftOut.add (edit.name);
    }

    /** Whether the library's record under `name` is the one this window read there last:
        the window showed another version of it all along, and nobody saved it since. */
    bool heldBefore (const juce::String& name) const
    {
        const auto now = SettingsPresets::indexOfSettingsPreset (library, name);
        const auto before = SettingsPresets::indexOfSettingsPreset (owner.libraryAsRead, name);
        return now >= 0 && before >= 0 && library[(size_t)now] == owner.libraryAsRead[(size_t)before];
    }

    bool readLibrary()
    {
        libraryState = LibraryState::absent;
        if (!target.exists())
            return true;

        auto outcome = readSettingsText (target, diskText); // a folder there is refused as damaged
        PresetFileContents disk;
        if (outcome.ok)
            outcome = SettingsJson::parse (diskText, disk);
        if (outcome.cannotReadNow)
            return fail ("it could not be read just now: " + outcome.reason);
        if (!outcome.ok)
        {
            // Set aside when written; the new library starts empty.
            libraryState = LibraryState::damaged;
            diskText = {};
            return true;
        }
        library = std::move (disk.presets);
        counter = juce::jmax (counter, disk.presetNameCounter);
        diskBytes = (juce::int64)diskText.getNumBytesAsUTF8();
        libraryState = LibraryState::read;
        return true;
    }

    /** Journals a killed writer left marked as applied: gone when the library holds them,
        named back to be applied by the next opening window otherwise. */
    void settleHalfAppliedJournals()
    {
        const auto folder = target.getParentDirectory();
        const auto found =
            filesMatching (folder, juce::String (PresetEditJournal::filePrefix) + "*" + appliedMark + "*");
        if (found.isEmpty())
            return;
        const auto holdsHash = appliedMark + hashOf (diskText);
        for (const auto& marked : found)
        {
            if (libraryState == LibraryState::read && marked.getFileName().endsWith (holdsHash))
                marked.deleteFile();
            else
                marked.moveFileTo (journalNamed (folder, journalId (marked)));
        }
    }

    /** Marks the journals taken in with the hash of the library about to be written. False,
        with every mark taken back, when one could not be marked. */
    bool markJournals (const juce::String& hash)
    {
        for (const auto& journal : journalsTaken)
        {
            const auto marked = journal.getSiblingFile (juce::String (PresetEditJournal::filePrefix) +
                                                        journalId (journal) + appliedMark + hash);
            if (!journal.moveFileTo (marked))
            {
                unmarkJournals();
                return false;
            }
            markedJournals.add (marked);
        }
        return true;
    }

    void unmarkJournals()
    {
        for (const auto& marked : markedJournals)
            marked.moveFileTo (journalNamed (marked.getParentDirectory(), journalId (marked)));
        markedJournals.clear();
    }

    /** Within the library's limit, or no larger than the library was (one an older version
        let grow beyond it shrinks by deletes, and takes changes of its presets). */
    bool fits() const
    {
        const auto size = (juce::int64)text.getNumBytesAsUTF8();
        return size <= maxLibraryBytes || size <= diskBytes;
    }

    /** Equal text, compared as bytes: quick on a large library. */
    static bool sameBytes (const juce::String& a, const juce::String& b)
    {
        const auto size = a.getNumBytesAsUTF8();
        return size == b.getNumBytesAsUTF8() && std::memcmp (a.toRawUTF8(), b.toRawUTF8(), size) == 0;
    }

    /** The record with what reading found alone (a transaction that did not write). */
    Record fileNotesOnly() const
    {
        Record found;
        found.library = target;
        found.fileNotes = record.fileNotes;
        return found;
    }

    /** `message` followed by the notices, a paragraph each. */
    static juce::String withNotices (const juce::String& message, const juce::StringArray& notices)
    {
        if (notices.isEmpty())
            return message;
        return (message.isNotEmpty() ? message + "\n\n" : juce::String()) + notices.joinIntoString ("\n\n");
    }

    /** Ends the transaction without a write: the library is left as it was. */
    bool fail (const juce::String& why)
    {
        failureWhy = why;
        failure.code = SettingsFileStatus::Code::writeFailed;
        failure.message = Say::leftAsItWas (target, why);
        return false;
    }

    PresetLibrary& owner;
    SettingsFiles& files;
    SettingsPresetList& window;
    int& windowCounter;
    const juce::File target;
    const std::unique_ptr<SettingsFileLock> lock;

    LibraryState libraryState = LibraryState::absent;
    juce::String diskText, text;
    juce::int64 diskBytes = 0;
    SettingsPresetList library, libraryOnDisk;
    int counter;

    // What was taken, in the order it is made.
    std::vector<TakenJournal> journals;
    std::vector<SettingsPresets::PresetEdit> windowEdits; // the new edit last, when there is one
    bool hasNewEdit = false;
    const SettingsPresetList* projectCandidates = nullptr;

    // What making it did.
    Record record;
    NewEditOutcome newEdit = NewEditOutcome::made;
    bool nothingNew = false; // what fitted leaves the library as it was: the file is not touched
    EditSequence ownEdits;
    std::vector<SettingsPresets::PresetEdit> heldBackEdits;
    juce::Array<juce::File> journalsTaken, markedJournals;
    juce::StringArray leftOut;                                           // the window's deletes and renames
    std::vector<std::pair<juce::String, juce::String>> storedInWindowAs; // own edits that took a free name

    SettingsFileStatus status, failure;
    juce::String failureWhy;
};

SettingsFileStatus PresetLibrary::open (SettingsPresetList& presets, int& presetNameCounter,
                                        const SettingsPresetList& projectPresets)
{
    if (!files.hasFolder())
        return SettingsFiles::noFolder();
    libraryAsRead = files.presetsLastRead(); // what the window's first read found
    LibraryTransaction t (*this, presets, presetNameCounter);
    if (t.lockAndRead())
    {
        // The rule every edit follows: the journals earlier windows left, then this window's
        // own unwritten edits (a window reopened on a restored state keeps them), then the
        // project's presets.
        t.takeJournals();
        t.takeWindowEdits (unsaved);
        t.takeProjectPresets (projectPresets);
        if (t.makeChanges() && t.write())
        {
            noteWhatWaits (t.windowEditsHeldBack());
            libraryAsRead = t.libraryNow();
            libraryRecordOfRefused.clear();
            t.showOpenedLibrary (projectPresets);
            return t.succeeded();
        }
    }
    // The window's list is the library as read without the lock, merged with its project:
    // its edits that wait are made in it, so that it (and the state written from it) shows
    // them as the user made them.
    makeWaitingEditsIn (presets, unsaved);
    noteFailure (t.failureReason(), t.endedForRoom());
    return t.failed (unsaved.empty() ? Say::Carried::projectPresets : Say::Carried::projectPresetsAndWindowChanges);
}

SettingsFileStatus PresetLibrary::saveEdit (const SettingsPresets::PresetEdit& userEdit, SettingsPresetList& presets,
                                            int& presetNameCounter)
{
    if (!files.hasFolder())
    {
        unsaved.clear(); // there is no library to make them in
        return SettingsFiles::noFolder();
    }
    const auto edit = expectingWhatTheLibraryHolds (libraryRecordOfRefused, userEdit);
    LibraryTransaction t (*this, presets, presetNameCounter);
    if (t.lockAndRead())
    {
        t.takeWindowEdits (unsaved);
        t.takeNewEdit (edit);
        if (t.makeChanges() && t.write())
        {
            noteWhatWaits (t.windowEditsHeldBack());
            libraryAsRead = t.libraryNow();
            // The new edit's preset follows the renames, so that the window can select it by
            // the name it now has.
            const auto storedAs = t.followFreeNames (edit.resultingName());
            if (t.newEditOutcome() == NewEditOutcome::nameTaken)
                t.showTakenName (edit);
            t.takeInLibraryPresets();
            auto status = t.succeeded();
            status.nameTaken = t.newEditOutcome() == NewEditOutcome::nameTaken;
            if (storedAs != edit.resultingName())
                status.storedAs = storedAs;
            return status;
        }
    }
    // Nothing was written: the edit waits with the others (a name the library holds then
    // goes in beside it, as every waiting change does), unless it was refused for its size.
    if (t.newEditOutcome() != NewEditOutcome::tooLarge)
        unsaved.push_back (edit);
    noteFailure (t.failureReason(), t.endedForRoom());
    return t.failed (Say::Carried::windowChanges);
}

SettingsFileStatus PresetLibrary::writeUnsavedEdits (SettingsPresetList& presets, int& presetNameCounter)
{
    if (unsaved.empty())
        return {};
    if (!files.hasFolder())
        return SettingsFiles::noFolder();
    LibraryTransaction t (*this, presets, presetNameCounter);
    if (t.lockAndRead())
    {
        t.takeWindowEdits (unsaved);
        if (t.makeChanges() && t.write())
        {
            noteWhatWaits (t.windowEditsHeldBack());
            libraryAsRead = t.libraryNow();
            t.followFreeNames();
            t.takeInLibraryPresets();
            return t.succeeded();
        }
    }
    noteFailure (t.failureReason(), t.endedForRoom());
    return t.failed (Say::Carried::windowChanges);
}

void PresetLibrary::noteWhatWaits (const std::vector<SettingsPresets::PresetEdit>& heldBack)
{
    unsaved = heldBack;
    if (!unsaved.empty())
        noteFailure (Say::tooLargeReason(), true);
}

void PresetLibrary::noteFailure (const juce::String& why, bool forRoom)
{
    lastFailure = why;
    lastTryFoundNoRoom = forRoom;
}

juce::Result PresetLibrary::writeJournal (juce::File& journal) const
{
    if (!files.hasFolder())
        return juce::Result::fail ("the system names no folder for settings");
    files.prepareFolder();
    // A file of its own for every write: a journal an opening window already wrote into
    // the library is never written again.
    journal = files.settingsFolder().getChildFile (juce::String (PresetEditJournal::filePrefix) +
                                                   juce::Uuid().toString() + ".json");
    const auto text = PresetEditJournal::toJsonText (unsaved);
    return writeFileThroughTemporary (journal, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

SettingsFileStatus PresetLibrary::keepUnsavedEditsInJournal()
{
    SettingsFileStatus status;
    if (unsaved.empty())
        return status;

    const auto names = unsavedPresetNames();
    const auto why = lastFailure.isNotEmpty() ? lastFailure : juce::String ("it could not be written");
    status.file = files.settingsPresetsFile();
    status.code = SettingsFileStatus::Code::writeFailed;

    juce::File journal;
    const auto kept = writeJournal (journal);
    status.message = kept.wasOk() ? Say::keptInJournal (status.file, why, names, journal, lastTryFoundNoRoom)
                                  : Say::notKept (why, kept.getErrorMessage(), names);
    unsaved.clear();
    return status;
}

SettingsFileStatus PresetLibrary::keepThenWriteUnsavedEdits (SettingsPresetList& presets, int& presetNameCounter)
{
    if (unsaved.empty())
        return {};

    // On disk first: from here on, whatever ends the process while it waits for the lock
    // (a second signal, a watchdog, a kill) leaves the changes kept for the next window.
    const auto names = unsavedPresetNames();
    juce::File journal;
    if (!writeJournal (journal).wasOk())
    {
        // No journal can be had now: the library once more, then the journal once more.
        auto status = writeUnsavedEdits (presets, presetNameCounter);
        return unsaved.empty() ? status : keepUnsavedEditsInJournal();
    }
    unsaved.clear();

    // The journal goes in as an opening window takes one in: whole or not at all, and
    // marked while the library is written, so that no end of the process can make its
    // edits twice. Another window that opened meanwhile may have taken it in already.
    LibraryTransaction t (*this, presets, presetNameCounter);
    if (t.lockAndRead())
    {
        if (!journal.existsAsFile())
            return {};
        t.takeJournal (journal, LibraryTransactionRecord::Whose::thisWindow);
        if (t.makeChanges() && t.write())
        {
            libraryAsRead = t.libraryNow();
            t.followFreeNames();
            t.takeInLibraryPresets();
            return t.succeeded(); // one the size limit held back stays whole in the journal, and says so
        }
    }
    noteFailure (t.failureReason(), t.endedForRoom());
    SettingsFileStatus status;
    status.file = files.settingsPresetsFile();
    status.code = SettingsFileStatus::Code::writeFailed;
    status.message = Say::keptInJournal (status.file, lastFailure, names, journal, lastTryFoundNoRoom);
    return status;
}

SettingsPresetList PresetLibrary::refreshFromDisk (const SettingsPresetList& current, int& presetNameCounter,
                                                   SettingsFileStatus& status)
{
    PresetFileContents file;
    status = files.loadSettingsPresets (file);
    if (status.code != SettingsFileStatus::Code::ok)
        return current;

    // The window's own changes that are not on disk yet stay as the window has them: under
    // each name they touch, the window's record (or none) stands in place of the file's.
    juce::StringArray touched;
    for (const auto& edit : unsaved)
    {
        touched.addIfNotAlreadyThere (edit.name);
        if (edit.kind == SettingsPresets::PresetEdit::Kind::rename)
            touched.addIfNotAlreadyThere (edit.newName);
    }
    for (const auto& name : touched)
    {
        const auto inFile = SettingsPresets::indexOfSettingsPreset (file.presets, name);
        if (inFile < 0)
            continue;
        if (const auto inWindow = SettingsPresets::indexOfSettingsPreset (current, name); inWindow >= 0)
            file.presets[(size_t)inFile] = current[(size_t)inWindow];
        else
            file.presets.erase (file.presets.begin() + inFile);
    }
    // The file's records now stand in the window: none is an unwritten version any more.
    libraryRecordOfRefused.clear();
    libraryAsRead = files.presetsLastRead();
    auto merged = SettingsPresets::mergeSettingsPresetLists (file.presets, current);
    SettingsPresets::mergeFactorySettingsPresets (merged);
    presetNameCounter = juce::jmax (presetNameCounter, file.presetNameCounter);
    return merged;
}
