#pragma once

// The preset library: "settings-presets.json", shared by every window of every project and
// process, and what a window asks of it (open, save an edit, write or keep what it could
// not write yet). Its writers take turns through SettingsFileLock; edits a window could not
// write wait in a PresetEditJournal; PresetLibraryMessages puts what a transaction did in
// words; SettingsFiles only reads and writes the files. The rules the library keeps are in
// docs/preset-library.md.

#include "settings/PresetEditJournal.h"
#include "settings/SettingsFileLock.h"
#include "settings/SettingsFiles.h"

#include <functional>
#include <map>
#include <memory>

//==============================================================================
/** The library as one window sees it. Each change is one transaction under the lock file
    beside the library: it reads the file as it is at that moment, decides against it, makes
    the change and writes it back, so that no other window's saves are lost and no preset
    the user did not touch here is changed. After a write the window's list takes in the
    library's presets it lacks (status.listChanged) and the counter is the larger of the
    two. A change that could not be written is kept and written with the next one, when the
    window reopens on a restored state, when it closes, or (kept in a journal beside the
    library) when a window next opens. Near the library's size limit what does not fit is
    held back and named: a journal whole, a window's changes from the first that does not
    fit on, in their order. Message thread only. */
class PresetLibrary
{
public:
    /** Makes the lock a transaction takes on the lock file: a SettingsFileLock unless a
        test gives another. */
    using LockFactory = std::function<std::unique_ptr<SettingsFileLock> (const juce::File& lockFile)>;

    /** What a test may do at given moments of a transaction; nothing by default. */
    struct Hooks
    {
        virtual ~Hooks() = default;
        /** The journals taken in are marked as written, the library is not written yet. */
        virtual void afterJournalsMarked() {}
        /** Right after the library was written, before the journals it took in are removed
            (a test program ends itself there, as a kill could). */
        virtual void afterLibraryWritten() {}
    };

    /** `files` gives the library's path and writes it; it, and `hooks` when given, must
        outlive this. */
    explicit PresetLibrary (SettingsFiles& files, LockFactory makeLock = {}, Hooks* hooks = nullptr);

    /** An opening window: makes the journals of edits earlier windows could not write,
        then this window's own edits it had not written yet (a window reopened on a restored
        state keeps them), then adds the presets of its project's own list (`projectPresets`,
        the state's; empty without one) that the library lacks and the factory presets.
        Records the window read from the file are no candidates, and neither is a project
        preset under a name this window's edits touched: those edits are newer than any
        state restored in it. On success `presets` becomes the project's list merged with
        the library (the project's record winning on the same name, except under the names
        this window's edits touched, where the library's stands), factory presets in place.
        A file that is missing or damaged is written anew (a damaged one is kept beside it);
        one that cannot be read now is left as it is. What could not be made waits as
        before: this window's edits for its next try, a journal whole for a later opening.
        Whether the opening wrote or not, `presets` shows this window's edits that still
        wait as the library will take them (SettingsPresets::showWaitingEdits), so that each
        preset the user changed shows once, as the last change left it. */
    SettingsFileStatus open (SettingsPresetList& presets, int& presetNameCounter,
                             const SettingsPresetList& projectPresets);

    /** A change the user made in the window: `presets` already shows it. The edit is made
        only where the library still holds the record the window held (see applyPresetEdit);
        what it could not touch is said. A store of a new preset or a rename onto a name the
        library holds (whoever saved it) is refused (status.nameTaken): the window's list
        gets the library's record of that name back in place of its own, and a rename is
        undone in it. When the library is not written, the change waits with the window's
        others (a name taken meanwhile then goes in beside, under a free name), unless it
        was refused for its size. */
    SettingsFileStatus saveEdit (const SettingsPresets::PresetEdit& edit, SettingsPresetList& presets,
                                 int& presetNameCounter);

    /** Tries once more to write this window's changes that are not in the file yet. */
    SettingsFileStatus writeUnsavedEdits (SettingsPresetList& presets, int& presetNameCounter);

    /** Moves this window's unwritten changes into a journal file beside the library, which
        the next opening window writes into it. The message names the presets and says
        where they are kept, or that they could not be kept. Empty status without changes. */
    SettingsFileStatus keepUnsavedEditsInJournal();

    /** A window that goes (closes, quits, is built anew): its unwritten changes go into a
        journal first, before any wait for the lock, so that nothing that ends the process
        meanwhile loses them; then one transaction writes that journal into the library and
        removes it, as an opening window takes in a journal (whole or not at all). What it
        cannot write stays in the journal for the next opening window, and the message says
        so. Where no journal can be written, the library is tried once more with the changes
        as they are, then the journal. Empty status without changes. */
    SettingsFileStatus keepThenWriteUnsavedEdits (SettingsPresetList& presets, int& presetNameCounter);

    /** "Refresh from disk...": reads the file and merges it with the window's list (the
        file's record winning on the same name, the window's other presets kept), then the
        factory presets. This window's changes that are not in the file yet stay as the
        window has them: under each name they touch, the window's record (or, where the
        window no longer holds the name, none) stands in place of the file's. They are not
        made in the list as an edit is: a preset saved elsewhere under one of those names
        shows once the changes are written. On a failed read the list comes back unchanged. */
    SettingsPresetList refreshFromDisk (const SettingsPresetList& current, int& presetNameCounter,
                                        SettingsFileStatus& status);

    /** Changes made in this window that are not in the file yet (a write failed), oldest first. */
    const std::vector<SettingsPresets::PresetEdit>& unsavedEdits() const noexcept { return unsaved; }

    /** The names of the presets those changes store, rename or delete, each once. */
    juce::StringArray unsavedPresetNames() const;

    /** The journal files beside the library, oldest first. */
    juce::Array<juce::File> journalFiles() const;

    /** The lock file that writers of the library take in turn. */
    juce::File lockFile() const;

    /** Longest wait for another writer to finish before a write is given up and reported;
        5 seconds unless set. Within one LibraryLockWaitScope it is waited out at most once. */
    void setLockTimeout (int milliseconds) noexcept { lockTimeoutMs = juce::jmax (0, milliseconds); }

    /** How many of this window's library transactions waited out the lock's whole time-out
        (a try without waiting, once the action waited out one already, is not counted). */
    int lockTimeOutsWaited() const noexcept { return timeOutsWaited; }

private:
    class LibraryTransaction; // LibraryTransaction.h

    SettingsFiles& files;
    const LockFactory makeLock;
    Hooks* const hooks;
    int lockTimeoutMs = 5000;
    int timeOutsWaited = 0;
    /** After a write: the window's edits the size limit held back wait on. */
    void noteWhatWaits (const std::vector<SettingsPresets::PresetEdit>& heldBack);
    void noteFailure (const juce::String& why, bool forRoom);
    /** Writes this window's unwritten changes into a new journal file beside the library. */
    juce::Result writeJournal (juce::File& journal) const;

    // This window's changes not yet written to the file, oldest first, and why the last
    // try left them there (`lastTryFoundNoRoom`: the size limit held them back).
    std::vector<SettingsPresets::PresetEdit> unsaved;
    juce::String lastFailure;
    bool lastTryFoundNoRoom = false;
    // The library as this window last read it: a record found there that it held then is
    // another version the window did not show, not one saved since.
    SettingsPresetList libraryAsRead;
    // This window's presets whose new values the library refused for their size, with the
    // record the library holds for each: the window's later changes of one expect that.
    std::map<juce::String, SettingsPreset> libraryRecordOfRefused;

    JUCE_DECLARE_NON_COPYABLE (PresetLibrary)
};
