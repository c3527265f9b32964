#pragma once

// One transaction of the preset library: what PresetLibrary does in one hold of the lock
// beside "settings-presets.json" (read, make the changes taken, write, and say what
// happened). Only PresetLibrary uses it.

#include "settings/PresetLibrary.h"
#include "settings/PresetLibraryMessages.h"

/** The files of a folder whose names match `pattern` (no folders, not recursive). */
juce::Array<juce::File> settingsFilesMatching (const juce::File& folder, const juce::String& pattern);

/** One change of the library, made in one hold of its lock. Each kind of transaction (a
    window opening, a window's edits) is a short sequence of these steps: see open(),
    saveEdit() and writeUnsavedEdits() in
    PresetLibrary.cpp. The library is read and parsed once; the
    window's list never stands in for it. The changes are taken first and made together by
    makeChanges(), the one place where edits are applied. What happened is noted in a
    record that PresetLibraryMessages puts in words. A step that returns false has ended
    the transaction without a write: the library is left as it was, failureReason() says
    why and failed() gives the status to report. */
class PresetLibrary::LibraryTransaction
{
public:
    /** What became of the change the user just made. */
    enum class NewEditOutcome
    {
        made,      // in the library (under a free name when its own was taken meanwhile: said)
        nameTaken, // refused: the library holds the name it gives, which the user was not asked about
        tooLarge,  // refused: with it the library would pass its size limit (said)
        heldBack   // waits behind the window's earlier changes that the size limit held back (kept)
    };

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
    bool lockAndRead();

    /** The journals of edits earlier windows could not write, oldest first (an opening
        window). Each goes in whole or stays whole. */
    void takeJournals();

    /** One journal, whole or not at all: an earlier window's, or the one a closing window
        kept its own edits in before it waited for the lock (`whose`). */
    void takeJournal (const juce::File& journal, LibraryTransactionRecord::Whose whose);

    /** This window's edits that could not be written before, oldest first. */
    void takeWindowEdits (const std::vector<SettingsPresets::PresetEdit>& edits);

    /** The change the user just made, after the window's earlier ones; a new name the
        library holds is refused. */
    void takeNewEdit (const SettingsPresets::PresetEdit& edit);

    /** The opening window's project presets the library lacks, and the factory presets. */
    void takeProjectPresets (const SettingsPresetList& projectPresets) { projectCandidates = &projectPresets; }

    /** Makes what was taken, in order: the journals, the window's edits, the project's
        presets. When everything fits the library's size limit, that is all. Near the limit
        the same changes are made once more from the library as read, each only where the
        limit lets it in: a journal whole or not at all, the window's edits in their order
        until one does not fit (it and those after it wait), each project preset on its
        own. What is held back is named and kept where it came from. When what fitted
        leaves the library as it was, the file is left as it is. The transaction ends for
        want of room only when what fitted changes the library and leaves it beyond
        sizeLimit(): one that, as this program writes it, is larger than a settings file
        that is read, and that the changes shrink too little. */
    bool makeChanges();

    /** Writes the library when it changed; the journals it took in go once it is written. */
    bool write();

    /** After an opening's write: the window's list becomes its project's merged with the
        library, factory presets in place, with the window's edits the size limit held back
        made in it, so that it shows them as the user made them. */
    void showOpenedLibrary (const SettingsPresetList& projectPresets);

    /** After an edit's write: the window's presets that went in under a free name take it.
        Returns the name the window's preset called `followed` has now. */
    juce::String followFreeNames (juce::String followed = {});

    /** A new edit refused for its name: the window shows the library's preset of that name,
        so that the user sees what is there; a rename is undone. */
    void showTakenName (const SettingsPresets::PresetEdit& refused);

    /** After an edit's write: the window takes in the library's presets it lacks, except
        those its own edits deleted or renamed. */
    void takeInLibraryPresets();

    /** What became of the new edit (made, unless a step refused or held it back). */
    NewEditOutcome newEditOutcome() const noexcept { return newEdit; }
    /** The library as this transaction left it. */
    const SettingsPresetList& libraryNow() const noexcept { return library; }
    /** This window's edits the size limit held back, in their order: they wait on. */
    const std::vector<SettingsPresets::PresetEdit>& windowEditsHeldBack() const noexcept { return heldBackEdits; }

    /** The status of a transaction that went through, with what it found worth telling. A
        library written with changes held back is partly written; one the size limit left
        as it was is not written. */
    SettingsFileStatus succeeded() const;

    /** The status of a transaction a step ended: why, then what becomes of what it carried,
        then what the transaction found worth telling before it ended. */
    SettingsFileStatus failed (PresetLibraryMessages::Carried carried) const;

    /** Why a step ended the transaction, in words for later messages. */
    juce::String failureReason() const { return failureWhy; }
    /** The step that ended it found no room in the library. */
    bool endedForRoom() const noexcept { return failureWhy == PresetLibraryMessages::tooLargeReason(); }

private:
    using Record = LibraryTransactionRecord;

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
    struct Made : SettingsPresets::EditSequence::Made
    {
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

    ByteBudget budgetFor (Budget budget);

    /** The size of the library as read, in the form this program writes it (counted once).
        A file written otherwise (by hand, by a text editor that writes letters beyond ASCII
        as themselves where this program escapes them) may be much smaller on disk. */
    juce::int64 bytesAsRead();

    /** The most the library's text may hold: the size limit, or, for a library larger
        already, what it held as read (as this program writes it, or on disk if that is
        more), so that a change that makes it no larger always fits; but never more than a
        settings file that is read, so that what is written is read back. */
    juce::int64 sizeLimit();

    /** Every change taken, from the library as read. */
    void makeAll (Budget budget);

    /** Makes one edit of a sequence in the library: the one way every change goes in. */
    Made make (const SettingsPresets::EditSequence& sequence, const SettingsPresets::PresetEdit& edit,
               TakenName takenName, const ByteBudget& bytes);

    /** Takes made edits back, the last first. */
    void takeBack (const std::vector<Made>& made);

    /** A journal's edits, all of them or, when they do not fit together, none. */
    void makeJournal (const TakenJournal& journal, ByteBudget& bytes);

    /** The window's edits in their order: once one is held back, the later ones wait with
        it. The new edit alone too large for the library is refused, not kept. */
    void makeWindowEdits (ByteBudget& bytes);

    void holdBack (const SettingsPresets::PresetEdit& edit, bool isNew);

    /** The new edit alone would pass the limit: refused on its own, said, and not kept. */
    void refuseNewEditForSize (const SettingsPresets::PresetEdit& edit);

    /** The project's presets the library lacks, each when it fits, then the factory presets. */
    void addProjectPresets (ByteBudget& bytes);

    /** Near the limit: each factory preset the library lacks, or holds with other values,
        when it fits (counted in the same budget as every other change; one that does not
        fit is named), then the display order. */
    void addFactoryPresets (ByteBudget& bytes);

    /** Notes what an edit that went in did: what the user should know, and what the window
        must follow of its own edits (a free name it went in under, or a preset it deleted
        or renamed that it must not take back in). */
    void note (const Made& made, Record::Whose whose);

    /** Whether the library's record under `name` is the one this window read there last:
        the window showed another version of it all along, and nobody saved it since. */
    bool heldBefore (const juce::String& name) const;

    bool readLibrary();

    /** Journals a killed writer left marked as applied: gone when the library holds them,
        named back to be applied by the next opening window otherwise. */
    void settleHalfAppliedJournals();

    /** Marks the journals taken in with the hash of the library about to be written. False,
        with every mark taken back, when one could not be marked. */
    bool markJournals (const juce::String& hash);

    void unmarkJournals();

    /** Within sizeLimit(): within the library's limit, or no larger than the library was
        (one an older version let grow beyond it, or one written more compactly than this
        program writes it, shrinks by deletes and takes changes of its presets). */
    bool fits();

    /** Equal text, compared as bytes: quick on a large library. */
    static bool sameBytes (const juce::String& a, const juce::String& b);

    /** The record with what reading found alone (a transaction that did not write). */
    Record fileNotesOnly() const;

    /** `message` followed by the notices, a paragraph each. */
    static juce::String withNotices (const juce::String& message, const juce::StringArray& notices);

    /** Ends the transaction without a write: the library is left as it was. */
    bool fail (const juce::String& why);

    PresetLibrary& owner;
    SettingsFiles& files;
    SettingsPresetList& window;
    int& windowCounter;
    const juce::File target;
    const std::unique_ptr<SettingsFileLock> lock;

    LibraryState libraryState = LibraryState::absent;
    juce::String diskText, text;
    juce::int64 diskBytes = 0, readBytes = -1;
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
    SettingsPresets::EditSequence ownEdits;
    std::vector<SettingsPresets::PresetEdit> heldBackEdits;
    juce::Array<juce::File> journalsTaken, markedJournals;
    juce::StringArray leftOut;                                           // the window's deletes and renames
    std::vector<std::pair<juce::String, juce::String>> storedInWindowAs; // own edits that took a free name

    SettingsFileStatus status, failure;
    juce::String failureWhy;
};
