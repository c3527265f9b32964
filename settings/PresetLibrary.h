#pragma once

// The preset library: "settings-presets.json", shared by every window of every project and
// process, and what a window asks of it (open, save an edit, write or keep what it could
// not write yet). The lock that its writers take in turn and the journal of edits a window
// could not write live here too; SettingsFiles only reads and writes the files. The rules
// the library keeps are in docs/preset-library.md.

#include "settings/SettingsFiles.h"

#include <functional>
#include <map>
#include <memory>

/** An exclusive lock on a file beside the settings files, held through an open handle and
    given back when the object goes (or the process ends, however it ends). It excludes
    other processes and other handles in this process alike. The file itself stays: taking
    a lock never depends on creating or deleting a file first.

    On Linux waiting is a queue, not a poll: a waiter sleeps in the system's blocking lock
    call and is woken the moment the holder lets go, so busy writers take turns instead of
    one of them missing every chance for its whole time-out. Where the system refuses those
    locks (old kernels, network folders) flock is retried every 5 ms, as on other systems;
    where no lock can be had at all, acquire() succeeds without one and says so, so that
    the library can still be written. A lock file deleted or replaced while held is taken
    anew: the lock always stands on the file at the path. */
class SettingsFileLock
{
public:
    explicit SettingsFileLock (juce::File lockFile);
    virtual ~SettingsFileLock();

    /** Waits at most `timeoutMs` for the lock; false, with failure() saying why, otherwise. */
    bool acquire (int timeoutMs);

    bool isHeld() const noexcept { return held; }
    juce::String failure() const { return why; }
    /** The last acquire() gave up because another holder kept the lock for the time-out. */
    bool timedOut() const noexcept { return waitedOut; }
    /** The last acquire() succeeded without a lock: none can be had on this system or
        folder (failure() says why). */
    bool lockingUnavailable() const noexcept { return unavailable; }

    /** Whether the lock stands on the file now at the lock file's path: false once the file
        was deleted or replaced while held, when a new holder may already have taken a lock
        on the new one. */
    bool stillAtItsPath() const;

protected:
    /** The system's two lock calls on the open lock file, neither of them waiting: 0 when
        the lock was taken, -1 with errno set otherwise. A test's lock stands for a system
        that refuses one or both by giving other answers. */
    virtual int tryOpenFileDescriptionLock (int fd);
    virtual int tryFlock (int fd);

private:
    bool open();
    void release();
    bool lockOnce (int timeoutMs);

    juce::File file;
    juce::String why;
    bool held = false, waitedOut = false, unavailable = false;
#if JUCE_WINDOWS
    void* handle = nullptr;
#else
    int fd = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};

/** One user action (a reset that closes one window and builds another, say) waits out the
    library lock's time-out at most once: while an object of this lives on a thread, a wait
    that timed out makes every later one there try without waiting. Scopes nest: an inner
    one belongs to the outer one's action. */
class LibraryLockWaitScope
{
public:
    LibraryLockWaitScope();
    ~LibraryLockWaitScope();

    /** `timeoutMs`, or 0 once the current action has waited out a time-out. */
    static int timeoutFor (int timeoutMs) noexcept;
    /** The current action waited `waitedMs` for the lock and gave up. */
    static void noteTimedOut (int waitedMs) noexcept;
    /** How long the current action already waited for the lock in vain; 0 when it has not. */
    static int waitedOutMs() noexcept;

private:
    const bool joined;
    bool timedOut = false;
    int waited = 0;

    JUCE_DECLARE_NON_COPYABLE (LibraryLockWaitScope)
};

/** The journal: edits a window could not write to the library before it closed, kept in a
    small file beside it ("settings-presets.unsaved-<id>.json") until a window next opens. */
namespace PresetEditJournal
{
/** Journal files are named "<this><id>.json" in the settings folder. */
inline constexpr const char* filePrefix = "settings-presets.unsaved-";

juce::String toJsonText (const std::vector<SettingsPresets::PresetEdit>& edits);
ParseOutcome parse (const juce::String& text, std::vector<SettingsPresets::PresetEdit>& edits);
} // namespace PresetEditJournal

//==============================================================================
/** The library as one window sees it. Each change is one transaction under the lock file
    beside the library: it reads the file as it is at that moment, decides against it, makes
    the change and writes it back, so that no other window's saves are lost and no preset
    the user did not touch here is changed. After a write the window's list takes in the
    library's presets it lacks (status.listChanged) and the counter is the larger of the
    two. A change that could not be written is kept and written with the next one, when the
    window closes, or (kept in a journal beside the library) when a window next opens.
    Message thread only. */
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

    /** An opening window: applies the journals of edits earlier windows could not write,
        then adds the presets of its project's own list (`projectPresets`, the state's; empty
        without one) that the library lacks and the factory presets. Records the window read
        from the file are no candidates. On success `presets` becomes the project's list
        merged with the library (the project's record winning on the same name), factory
        presets in place. A file that is missing or damaged is written anew (a damaged one
        is kept beside it); one that cannot be read now is left as it is. Edits this window
        had not written yet (a window reopened on a restored state) are made after the
        journals and before the project's presets; what could not be made waits as before. */
    SettingsFileStatus open (SettingsPresetList& presets, int& presetNameCounter,
                             const SettingsPresetList& projectPresets);

    /** A change the user made in the window: `presets` already shows it. The edit is made
        only where the library still holds the record the window held (see applyPresetEdit);
        what it could not touch is said. A store of a new preset or a rename onto a name the
        library holds (whoever saved it) is refused (status.nameTaken): the window's list
        gets the library's record of that name back in place of its own, and a rename is
        undone in it. */
    SettingsFileStatus saveEdit (const SettingsPresets::PresetEdit& edit, SettingsPresetList& presets,
                                 int& presetNameCounter);

    /** Tries once more to write this window's changes that are not in the file yet. */
    SettingsFileStatus writeUnsavedEdits (SettingsPresetList& presets, int& presetNameCounter);

    /** Moves this window's unwritten changes into a journal file beside the library, which
        the next opening window writes into it. The message names the presets and says
        where they are kept, or that they could not be kept. Empty status without changes. */
    SettingsFileStatus keepUnsavedEditsInJournal();

    /** "Refresh from disk...": reads the file and merges it with the window's list (the
        file's record winning on the same name, the window's other presets kept), then the
        factory presets. This window's changes that are not in the file yet are made in the
        file's list first, so they stay as the window has them. On a failed read the list
        comes back unchanged. */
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
    class LibraryTransaction; // PresetLibrary.cpp

    SettingsFiles& files;
    const LockFactory makeLock;
    Hooks* const hooks;
    int lockTimeoutMs = 5000;
    int timeOutsWaited = 0;
    // This window's changes not yet written to the file, oldest first, and why the last
    // attempt failed.
    std::vector<SettingsPresets::PresetEdit> unsaved;
    juce::String lastFailure;
    // The library as this window last read it: a record found there that it held then is
    // another version the window did not show, not one saved since.
    SettingsPresetList libraryAsRead;
    // This window's presets whose new values the library refused for their size, with the
    // record the library holds for each: the window's later changes of one expect that.
    std::map<juce::String, SettingsPreset> libraryRecordOfRefused;

    JUCE_DECLARE_NON_COPYABLE (PresetLibrary)
};
