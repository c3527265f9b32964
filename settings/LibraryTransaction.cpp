/*
 * Runs one change of the shared preset library file. lockAndRead takes the library lock, removes
 * leftover temporaries, reads the file and settles journals that a killed writer left marked. The
 * take methods gather other windows' journals and this window's edits, and makeChanges applies
 * them to the library as read: first with no size budget, then, when the text is too large, again
 * while holding back what does not fit. write marks the applied journals with the hash of the new
 * text, writes the file, then deletes the journals; the show methods adjust the window's list, and
 * succeeded or failed turn the record into a status.
 */
#include "settings/LibraryTransaction.h"

#include <atomic>
#include <cstring>
#include <set>

namespace Say = PresetLibraryMessages;

juce::Array<juce::File> settingsFilesMatching (const juce::File& folder, const juce::String& pattern)
{
    // Only files directly inside the folder are listed; a folder that is absent gives an empty
    // list.
    juce::Array<juce::File> found;
    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, pattern, juce::File::findFiles))
            found.add (entry.getFile());
    return found;
}

namespace
{
/** Journal files are named "<prefix><id>.json"; while a transaction writes the library
    with their edits in it they are called "<prefix><id>.applied-<hash of that library>",
    so that a writer killed between the library's write and their removal leaves a mark
    the next transaction can read: the library holds them exactly when its text still has
    that hash. */
constexpr const char* appliedMark = ".applied-";

juce::String hashOf (const juce::String& libraryText)
{
    // settleHalfAppliedJournals compares this against the hash of the text it finds on disk.
    return juce::String::toHexString (libraryText.hashCode64());
}

juce::String journalId (const juce::File& journal)
{
    // Example: "<prefix>abc.json" and "<prefix>abc.applied-1f" both give "abc", so a marked
    // journal can be renamed back under its own id.
    return journal.getFileName()
        .fromFirstOccurrenceOf (PresetEditJournal::filePrefix, false, false)
        .upToFirstOccurrenceOf (".", false, false);
}

juce::File journalNamed (const juce::File& folder, const juce::String& id)
{
    return folder.getChildFile (juce::String (PresetEditJournal::filePrefix) + id + ".json");
}

/** Removes what a writer killed in the middle of a write left beside the library: its
    temporary file, ".<name>_temp<hex>" (or, from older versions, ".<name without
    extension>_temp<hex>.<ext>"). Called under the lock, so no writer of the library has one
    in progress; journals are written without the lock, so only their temporaries old
    enough to belong to no live write go. */
void removeLeftoverTemporaries (const juce::File& library)
{
    const auto folder = library.getParentDirectory();
    // The library's temporaries are removed whatever their age, because under the lock no write of
    // the library can still be using one.
    for (const auto& pattern : {"." + library.getFileName() + "_temp*",
                                "." + library.getFileNameWithoutExtension() + "_temp*" + library.getFileExtension()})
        for (const auto& file : settingsFilesMatching (folder, pattern))
            file.deleteFile();

    constexpr juce::int64 liveWriteMs = 60 * 1000;
    // A journal temporary younger than a minute may belong to a write still running in another
    // window, so it stays.
    const auto cutOff = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (liveWriteMs);
    for (const auto& file :
         settingsFilesMatching (folder, "." + juce::String (PresetEditJournal::filePrefix) + "*_temp*"))
        if (file.getLastModificationTime() < cutOff)
            file.deleteFile();
}

/** In a window's list, the preset an edit left under `name` is called `storedAs`. Returns
    whether the window's preset was renamed. */
bool renameInWindow (SettingsPresetList& window, const juce::String& name, const juce::String& storedAs)
{
    const auto at = SettingsPresets::indexOfSettingsPreset (window, name);
    // Nothing is renamed when the window lacks the name or already holds storedAs, so two window
    // presets never end up sharing a name.
    if (at < 0 || SettingsPresets::indexOfSettingsPreset (window, storedAs) >= 0)
        return false;
    window[(size_t)at].name = storedAs;
    return true;
}

/** The name a change is told by: a delete's preset, else the one it leaves. */
juce::String toldName (const SettingsPresets::PresetEdit& edit)
{
    return edit.kind == SettingsPresets::PresetEdit::Kind::remove ? edit.name : edit.resultingName();
}

/** Whether this process told the user already that the library is written without a lock. */
std::atomic<bool> saidNoLock{false};
} // namespace

//==============================================================================
bool PresetLibrary::LibraryTransaction::lockAndRead()
{
    files.prepareFolder();

    const auto timeout = LibraryLockWaitScope::timeoutFor (owner.lockTimeoutMs);
    const bool waitedAlready = timeout != owner.lockTimeoutMs;
    // On a timeout, a scope that has waited already is told how long it waited out; otherwise the
    // timeout is noted in the scope and, when it was a real wait, counted on the owner.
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
    // The exchange lets only the first transaction of the process note that the library is written
    // without a lock.
    if (lock->lockingUnavailable() && !saidNoLock.exchange (true))
        record.fileNotes.push_back ({Record::FileNote::Kind::writtenWithoutLock, {}, {}, lock->failure()});

    // Temporaries are cleared before the read; journals are settled after it, because settling
    // needs the text read and libraryState.
    removeLeftoverTemporaries (target);
    if (!readLibrary())
        return false;
    settleHalfAppliedJournals();
    // libraryOnDisk is the snapshot that each pass of makeAll starts again from.
    libraryOnDisk = library;
    return true;
}

void PresetLibrary::LibraryTransaction::takeJournals()
{
    for (const auto& journal : owner.journalFiles())
        takeJournal (journal, Record::Whose::earlierWindow);
}

void PresetLibrary::LibraryTransaction::takeJournal (const juce::File& journal, Record::Whose whose)
{
    juce::String journalText;
    std::vector<SettingsPresets::PresetEdit> edits;
    auto outcome = readSettingsText (journal, journalText);
    if (outcome.ok)
        outcome = PresetEditJournal::parse (journalText, edits);
    // A journal that cannot be read now stays where it is, untaken, so a later transaction can try
    // it again.
    if (outcome.cannotReadNow)
    {
        record.fileNotes.push_back ({Record::FileNote::Kind::journalUnreadableNow, journal, {}, outcome.reason});
        return;
    }
    // If the move fails, the journal is neither taken nor noted.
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

void PresetLibrary::LibraryTransaction::takeWindowEdits (const std::vector<SettingsPresets::PresetEdit>& edits)
{
    windowEdits.insert (windowEdits.end(), edits.begin(), edits.end());
}

void PresetLibrary::LibraryTransaction::takeNewEdit (const SettingsPresets::PresetEdit& edit)
{
    // The new edit is recognised as the last entry of windowEdits, so it has to be taken after
    // takeWindowEdits.
    windowEdits.push_back (edit);
    hasNewEdit = true;
}

bool PresetLibrary::LibraryTransaction::makeChanges()
{
    // When the first pass's text fits, no budget is ever counted; otherwise the counting pass
    // holds back journals, edits and presets that would push the text past sizeLimit.
    makeAll (Budget::unlimited);
    text = SettingsJson::toJsonText (library, counter);
    if (fits())
        return true;
    makeAll (Budget::withinLimit);
    text = SettingsJson::toJsonText (library, counter);
    // Nothing that fitted changes the library: the file is left as it is, whatever its size.
    if (nothingNew || fits())
        return true;
    return fail (Say::tooLargeReason());
}

bool PresetLibrary::LibraryTransaction::write()
{
    // When the file is left unchanged, the taken journals' edits are already in it, so those
    // journals are deleted.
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
    // Marking before the write lets settleHalfAppliedJournals decide after a kill: a marked
    // journal whose hash matches the library's text was written and is removed, and any other is
    // renamed back.
    if (!markJournals (hashOf (text)))
        return fail ("a journal of unsaved presets could not be marked as written");
    if (owner.hooks != nullptr)
        owner.hooks->afterJournalsMarked();
    const auto written = files.writeSettingsPresets (text, libraryState == LibraryState::damaged);
    if (!written.succeeded())
    {
        // After a failed write the journals get their .json names back, so their edits are taken
        // again next time.
        unmarkJournals();
        failure = written;
        failureWhy = "it could not be written";
        return false;
    }
    status = written;
    if (owner.hooks != nullptr)
        owner.hooks->afterLibraryWritten();
    // The journals are deleted only after a successful write; a kill before this point leaves
    // marks that match the new text.
    for (const auto& journal : markedJournals)
        journal.deleteFile();
    return true;
}

void PresetLibrary::LibraryTransaction::showOpenedLibrary (const SettingsPresetList& projectPresets)
{
    // The window's list is rebuilt from the project's presets merged with the library, then the
    // factory presets, then this window's own edits and the held-back ones laid over it.
    window = SettingsPresets::mergeSettingsPresetLists (projectPresets, library);
    SettingsPresets::mergeFactorySettingsPresets (window);
    ownEdits.showIn (window, library);
    SettingsPresets::showWaitingEdits (window, library, heldBackEdits);
    windowCounter = counter;
}

juce::String PresetLibrary::LibraryTransaction::followFreeNames (juce::String followed)
{
    // Example: with ("Bass", "Bass 2") recorded, the window's "Bass" becomes "Bass 2", and a
    // followed "Bass" comes back as "Bass 2"; other names come back unchanged.
    for (const auto& [name, storedAs] : storedInWindowAs)
        if (renameInWindow (window, name, storedAs) && name == followed)
            followed = storedAs;
    return followed;
}

void PresetLibrary::LibraryTransaction::showTakenName (const SettingsPresets::PresetEdit& refused)
{
    using Kind = SettingsPresets::PresetEdit::Kind;
    status.listChanged = true;
    // The refused edit's resulting name is expected to be in the library; the record held there is
    // what the window is shown.
    const auto& taken = library[(size_t)SettingsPresets::indexOfSettingsPreset (library, refused.resultingName())];
    // A refused rename goes back to its old name in the window, with the library's holder of the
    // new name added beside it; for any other refused edit, the library's record replaces the
    // window's or is added.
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

void PresetLibrary::LibraryTransaction::takeInLibraryPresets()
{
    if (SettingsPresets::takeInLibraryPresets (window, library, leftOut))
        status.listChanged = true;
    windowCounter = counter;
}

SettingsFileStatus PresetLibrary::LibraryTransaction::succeeded() const
{
    auto result = status;
    result.file = target;
    // Work held back makes the status "partly written", or "write failed" when nothing new reached
    // the file.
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

SettingsFileStatus PresetLibrary::LibraryTransaction::failed (Say::Carried carried) const
{
    auto result = failure;
    result.file = target;
    result.message << " " << Say::whatBecomesOf (carried, endedForRoom());
    result.message = withNotices (result.message, Say::notices (fileNotesOnly()));
    return result;
}

PresetLibrary::LibraryTransaction::ByteBudget PresetLibrary::LibraryTransaction::budgetFor (Budget budget)
{
    ByteBudget bytes;
    bytes.counting = budget == Budget::withinLimit;
    bytes.counter = counter;
    if (bytes.counting)
    {
        // around is the size of an empty library's text with this counter, meaning the part of the
        // file that is not preset records.
        bytes.around = (juce::int64)SettingsJson::toJsonText ({}, counter).getNumBytesAsUTF8();
        bytes.used = bytesAsRead();
        bytes.limit = sizeLimit();
    }
    return bytes;
}

juce::int64 PresetLibrary::LibraryTransaction::bytesAsRead()
{
    // This is computed once per transaction (a value below zero means not yet), because it
    // serialises the whole library as read.
    if (readBytes < 0)
        readBytes = (juce::int64)SettingsJson::toJsonText (libraryOnDisk, counter).getNumBytesAsUTF8();
    return readBytes;
}

juce::int64 PresetLibrary::LibraryTransaction::sizeLimit()
{
    // The file's own size counts too: text with more in it than this program writes (spaces,
    // longer numbers) is smaller once written.
    const auto larger = juce::jmax (diskBytes, bytesAsRead());
    // The limit is the larger of maxLibraryBytes and the library's own size, that size capped at
    // maxSettingsFileBytes; a library already over the usual limit may therefore keep its size but
    // not grow.
    return juce::jmax (maxLibraryBytes, juce::jmin (larger, maxSettingsFileBytes));
}

void PresetLibrary::LibraryTransaction::makeAll (Budget budget)
{
    library = libraryOnDisk;
    // The file notes come from lockAndRead and takeJournal, which run once, so they survive the
    // reset; everything else is rebuilt on each pass.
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
    // nothingNew is set only on the counting pass, when the library came out equal to the one
    // read: every change was either held back or already in it.
    nothingNew = bytes.counting && libraryState == LibraryState::read && library == libraryOnDisk;
}

PresetLibrary::LibraryTransaction::Made
PresetLibrary::LibraryTransaction::make (const SettingsPresets::EditSequence& sequence,
                                         const SettingsPresets::PresetEdit& edit, TakenName takenName,
                                         const ByteBudget& bytes)
{
    Made made;
    made.count = library.size();
    // made.at is where the preset named by the edit (followed through earlier edits) sits before
    // the change, and held is its record then, kept for takeBack.
    made.at = SettingsPresets::indexOfSettingsPreset (library, sequence.follow (edit).name);
    if (made.at >= 0)
        made.held = library[(size_t)made.at];
    static_cast<SettingsPresets::EditSequence::Made&> (made) =
        sequence.make (library, edit, takenName == TakenName::refuse);
    if (bytes.counting)
    {
        // A remove shrinks the library, so its growth is minus the removed record's bytes;
        // otherwise each appended record counts in full and a replaced record counts by its change
        // in size.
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

void PresetLibrary::LibraryTransaction::takeBack (const std::vector<Made>& made)
{
    // Changes are undone in reverse, so each Made meets the library as it left it: appended
    // records are trimmed, a removed record is reinserted at its index, and a changed record is
    // restored.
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

void PresetLibrary::LibraryTransaction::makeJournal (const TakenJournal& journal, ByteBudget& bytes)
{
    SettingsPresets::EditSequence sequence;
    std::vector<Made> made;
    juce::int64 grown = 0;
    for (const auto& edit : journal.edits)
    {
        // With putBeside, a journal edit whose name is taken is stored under another name rather
        // than refused.
        made.push_back (make (sequence, edit, TakenName::putBeside, bytes));
        sequence.note (edit, made.back());
        grown += made.back().grown;
    }
    // A journal goes in whole or not at all: if its total growth does not fit, all its edits are
    // taken back and the file stays on disk, held back under the names it touches.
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
    // journalsTaken lists the journals that write marks and then deletes.
    journalsTaken.add (journal.file);
    for (const auto& m : made)
        note (m, journal.whose);
}

void PresetLibrary::LibraryTransaction::makeWindowEdits (ByteBudget& bytes)
{
    for (size_t i = 0; i < windowEdits.size(); ++i)
    {
        const auto& edit = windowEdits[i];
        const bool isNew = hasNewEdit && i + 1 == windowEdits.size();
        // Once one edit is held back, every later edit is held back too, as a later edit may build
        // on an earlier one.
        if (!heldBackEdits.empty())
        {
            holdBack (ownEdits.follow (edit), isNew);
            continue;
        }
        // Only the new edit is refused when its name is taken; earlier window edits are stored
        // beside the taken name.
        auto made = make (ownEdits, edit, isNew ? TakenName::refuse : TakenName::putBeside, bytes);
        if (!bytes.lets (made.grown))
        {
            takeBack ({made});
            // A new edit that is too large is refused outright, while an older edit that does not
            // fit is held back for a later write.
            if (isNew)
                refuseNewEditForSize (made.followed);
            else
                holdBack (made.followed, false);
            continue;
        }
        bytes.used += made.grown;
        ownEdits.note (edit, made);
        if (isNew && made.outcome.refused)
            newEdit = NewEditOutcome::nameTaken;
        note (made, Record::Whose::thisWindow);
    }
}

void PresetLibrary::LibraryTransaction::holdBack (const SettingsPresets::PresetEdit& edit, bool isNew)
{
    heldBackEdits.push_back (edit);
    record.windowChangesHeldBack.addIfNotAlreadyThere (toldName (edit));
    if (isNew)
        newEdit = NewEditOutcome::heldBack;
}

void PresetLibrary::LibraryTransaction::refuseNewEditForSize (const SettingsPresets::PresetEdit& edit)
{
    newEdit = NewEditOutcome::tooLarge;
    record.newEditTooLarge = edit.resultingName();
    // The library keeps the record it held: the window's later changes of this preset
    // expect that one, not the values that were never written.
    if (edit.overwrites)
        owner.libraryRecordOfRefused.emplace (edit.name, edit.previous);
}

void PresetLibrary::LibraryTransaction::addProjectPresets (ByteBudget& bytes)
{
    // The window's own changes are newer than its project's list (a restored state may hold
    // an older record of a name the user changed since): no project preset goes in under a
    // name they touched.
    auto touched = ownEdits.namesTouched();
    // Held-back edits count as touched too: the name each starts from and, unless it removes, the
    // name it leaves.
    for (const auto& edit : heldBackEdits)
    {
        touched.addIfNotAlreadyThere (edit.name);
        if (edit.kind != SettingsPresets::PresetEdit::Kind::remove)
            touched.addIfNotAlreadyThere (edit.resultingName());
    }
    SettingsPresetList candidates;
    for (const auto& preset : *projectCandidates)
        if (!touched.contains (preset.name))
            candidates.push_back (preset);

    // Without a budget, addMissingPresets adds whatever is missing; the counting pass adds presets
    // one at a time, so each can be held back on its own.
    if (!bytes.counting)
    {
        SettingsPresets::addMissingPresets (library, candidates);
        return;
    }
    std::set<juce::String> held;
    for (const auto& preset : library)
        held.insert (preset.name);
    for (const auto& preset : candidates)
    {
        // Factory names are left to addFactoryPresets, and a name the library already holds is
        // never replaced.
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
    addFactoryPresets (bytes);
}

void PresetLibrary::LibraryTransaction::addFactoryPresets (ByteBudget& bytes)
{
    for (const auto& factory : SettingsPresets::makeFactorySettingsPresets())
    {
        const auto at = SettingsPresets::indexOfSettingsPreset (library, factory.name);
        // A factory preset that is present and unchanged costs nothing and is skipped; a different
        // record under a factory name is replaced, costing the difference in size.
        if (at >= 0 && library[(size_t)at] == factory)
            continue;
        const auto grown = bytes.recordBytes (factory) - (at >= 0 ? bytes.recordBytes (library[(size_t)at]) : 0);
        if (!bytes.lets (grown))
        {
            record.factoryPresetsHeldBack.add (factory.name);
            continue;
        }
        if (at >= 0)
            library[(size_t)at] = factory;
        else
            library.push_back (factory);
        bytes.used += grown;
    }
    SettingsPresets::rebuildDisplayOrder (library);
}

void PresetLibrary::LibraryTransaction::note (const Made& made, Record::Whose whose)
{
    const auto& edit = made.followed;
    const auto& outcome = made.outcome;
    if (outcome.refused)
        return;
    record.written.addIfNotAlreadyThere (toldName (edit));
    // An edit note is kept only when the edit was stored under another name or kept another
    // preset, together with whether each of its names still holds the record the owner last read.
    if (outcome.storedAs.isNotEmpty() || outcome.keptOther)
        record.editNotes.push_back ({edit, outcome, whose, heldBefore (edit.name), heldBefore (edit.resultingName())});
    // The bookkeeping below is for this window's own list, so it applies only to this window's
    // edits.
    if (whose != Record::Whose::thisWindow)
        return;
    if (outcome.storedAs.isNotEmpty())
        storedInWindowAs.emplace_back (edit.resultingName(), outcome.storedAs);
    if (!outcome.keptOther && edit.kind != SettingsPresets::PresetEdit::Kind::store)
        leftOut.add (edit.name);
}

bool PresetLibrary::LibraryTransaction::heldBefore (const juce::String& name) const
{
    const auto now = SettingsPresets::indexOfSettingsPreset (library, name);
    const auto before = SettingsPresets::indexOfSettingsPreset (owner.libraryAsRead, name);
    // True only when the name is in both lists and its records are equal.
    return now >= 0 && before >= 0 && library[(size_t)now] == owner.libraryAsRead[(size_t)before];
}

bool PresetLibrary::LibraryTransaction::readLibrary()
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
        // The damaged text is dropped, so write never takes the new text for unchanged by
        // comparing it with this one.
        diskText = {};
        return true;
    }
    library = std::move (disk.presets);
    // The counter only goes up: it keeps the larger of the one held and the file's.
    counter = juce::jmax (counter, disk.presetNameCounter);
    diskBytes = (juce::int64)diskText.getNumBytesAsUTF8();
    libraryState = LibraryState::read;
    return true;
}

void PresetLibrary::LibraryTransaction::settleHalfAppliedJournals()
{
    const auto folder = target.getParentDirectory();
    const auto found =
        settingsFilesMatching (folder, juce::String (PresetEditJournal::filePrefix) + "*" + appliedMark + "*");
    if (found.isEmpty())
        return;
    // Example: "<prefix>abc.applied-<h>", with h the hash of the text now read, was written into
    // this library and is deleted; any other, and every one when the library was not read, goes
    // back to "<prefix>abc.json" to be taken again.
    const auto holdsHash = appliedMark + hashOf (diskText);
    for (const auto& marked : found)
    {
        if (libraryState == LibraryState::read && marked.getFileName().endsWith (holdsHash))
            marked.deleteFile();
        else
            marked.moveFileTo (journalNamed (folder, journalId (marked)));
    }
}

bool PresetLibrary::LibraryTransaction::markJournals (const juce::String& hash)
{
    for (const auto& journal : journalsTaken)
    {
        const auto marked = journal.getSiblingFile (juce::String (PresetEditJournal::filePrefix) + journalId (journal) +
                                                    appliedMark + hash);
        // One failed rename undoes every mark made so far, leaving all journals under their .json
        // names.
        if (!journal.moveFileTo (marked))
        {
            unmarkJournals();
            return false;
        }
        markedJournals.add (marked);
    }
    return true;
}

void PresetLibrary::LibraryTransaction::unmarkJournals()
{
    for (const auto& marked : markedJournals)
        marked.moveFileTo (journalNamed (marked.getParentDirectory(), journalId (marked)));
    markedJournals.clear();
}

bool PresetLibrary::LibraryTransaction::fits()
{
    // The cheaper tests run first; sizeLimit is reached only when both fail, since it may
    // serialise the library as read.
    const auto size = (juce::int64)text.getNumBytesAsUTF8();
    // The file's own size first: counting the library as read takes writing it out.
    return size <= maxLibraryBytes || size <= juce::jmin (diskBytes, maxSettingsFileBytes) || size <= sizeLimit();
}

bool PresetLibrary::LibraryTransaction::sameBytes (const juce::String& a, const juce::String& b)
{
    const auto size = a.getNumBytesAsUTF8();
    // The texts are compared as UTF-8 bytes, so text equal in meaning but different in its bytes
    // counts as different.
    return size == b.getNumBytesAsUTF8() && std::memcmp (a.toRawUTF8(), b.toRawUTF8(), size) == 0;
}

PresetLibrary::LibraryTransaction::Record PresetLibrary::LibraryTransaction::fileNotesOnly() const
{
    Record found;
    found.library = target;
    // Only the file notes are carried, so a failed transaction's message tells what happened to
    // files and not to edits it never wrote.
    found.fileNotes = record.fileNotes;
    return found;
}

juce::String PresetLibrary::LibraryTransaction::withNotices (const juce::String& message,
                                                             const juce::StringArray& notices)
{
    if (notices.isEmpty())
        return message;
    return (message.isNotEmpty() ? message + "\n\n" : juce::String()) + notices.joinIntoString ("\n\n");
}

bool PresetLibrary::LibraryTransaction::fail (const juce::String& why)
{
    failureWhy = why;
    failure.code = SettingsFileStatus::Code::writeFailed;
    // Returns false so that callers can end with "return fail (...)".
    failure.message = Say::leftAsItWas (target, why);
    return false;
}
