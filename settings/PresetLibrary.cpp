#include "settings/PresetLibrary.h"
#include "settings/LibraryTransaction.h"
#include "settings/PresetLibraryMessages.h"

#include <algorithm>
#include <map>

namespace Say = PresetLibraryMessages;

namespace
{
constexpr const char* setAsideMark = " (unreadable)";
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
         settingsFilesMatching (files.settingsFolder(), juce::String (PresetEditJournal::filePrefix) + "*.json"))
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
    // it shows the edits that wait as the library will take them, so that it (and the state
    // written from it) holds each preset the user changed once, as the last change left it.
    SettingsPresets::showWaitingEdits (presets, libraryAsRead, unsaved);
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
            if (t.newEditOutcome() == LibraryTransaction::NewEditOutcome::nameTaken)
                t.showTakenName (edit);
            t.takeInLibraryPresets();
            auto status = t.succeeded();
            status.nameTaken = t.newEditOutcome() == LibraryTransaction::NewEditOutcome::nameTaken;
            if (storedAs != edit.resultingName())
                status.storedAs = storedAs;
            return status;
        }
    }
    // Nothing was written: the edit waits with the others (a name the library holds then
    // goes in beside it, as every waiting change does), unless it was refused for its size.
    if (t.newEditOutcome() != LibraryTransaction::NewEditOutcome::tooLarge)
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
