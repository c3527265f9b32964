#include "settings/PresetLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace
{
juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

juce::String describe (const juce::File& file)
{
    return quoted (file.getFileName());
}

juce::String quotedList (const juce::StringArray& names)
{
    juce::StringArray q;
    for (const auto& n : names)
        q.add (quoted (n));
    return q.joinIntoString (", ");
}

juce::String secondsText (int milliseconds)
{
    return juce::String ((double)milliseconds / 1000.0, 1) + " seconds";
}

#if JUCE_LINUX
/** The whole lock file, exclusively. Open-file-description locks: like flock they belong
    to the open file, so two handles in one process exclude each other (a process-owned
    fcntl lock would not), and unlike flock their blocking wait can be cancelled. */
struct flock wholeFileWriteLock()
{
    struct flock whole
    {
    };
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    return whole;
}

/** A waiter thread's task: sleep in the blocking lock call until the holder lets go. The
    call is a cancellation point, which is how a wait that outlasts its time-out ends. */
struct LockWaiter
{
    int fd = -1;
    int result = -1;
    int error = 0;
};

void* waitForLock (void* argument)
{
    auto* waiter = static_cast<LockWaiter*> (argument);
    auto whole = wholeFileWriteLock();
    int result;
    do
        result = ::fcntl (waiter->fd, F_OFD_SETLKW, &whole);
    while (result != 0 && errno == EINTR);
    waiter->error = result == 0 ? 0 : errno;
    waiter->result = result;
    return nullptr;
}
#endif
} // namespace

//==============================================================================
SettingsFileLock::SettingsFileLock (juce::File lockFile) : file (std::move (lockFile)) {}

SettingsFileLock::~SettingsFileLock()
{
    release();
}

#if JUCE_WINDOWS
bool SettingsFileLock::open()
{
    handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        handle = nullptr;
        why = "its lock file " + describe (file) + " cannot be opened";
        return false;
    }
    return true;
}

bool SettingsFileLock::acquire (int timeoutMs)
{
    // Not built on this system's test machines: the plain retry of earlier versions.
    constexpr int retryMs = 5;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    if (!open())
        return false;
    for (;;)
    {
        OVERLAPPED whole{};
        if (LockFileEx (handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
            return held = true;
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
            why = "its lock file " + describe (file) + " cannot be locked";
        else if (juce::Time::getMillisecondCounter() >= deadline)
            why = "another window or program kept it locked for " + secondsText (timeoutMs);
        if (why.isNotEmpty())
        {
            release();
            return false;
        }
        juce::Thread::sleep (retryMs);
    }
}

void SettingsFileLock::release()
{
    if (handle == nullptr)
        return;
    if (held)
    {
        OVERLAPPED whole{};
        UnlockFileEx (handle, 0, 1, 0, &whole);
    }
    CloseHandle (handle);
    handle = nullptr;
    held = false;
}

bool SettingsFileLock::stillAtItsPath() const
{
    return true; // a file held open here cannot be deleted
}

int SettingsFileLock::tryOpenFileDescriptionLock (int)
{
    return -1;
}

int SettingsFileLock::tryFlock (int)
{
    return -1;
}
#else
namespace
{
/** Errors that say the system or the folder offers no such lock at all (as opposed to a
    lock another holder has). */
bool refusesLocking (int error)
{
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
           || error == ENOTSUP
#endif
        ;
}

#if JUCE_LINUX
/** Waits in the blocking lock call on a thread of its own, at most `timeoutMs`; nobody
    answers a blocking lock call after a time, so the waiting thread is cancelled then.
    Returns 0, ETIMEDOUT or the call's error. */
int waitForOfdLock (int fd, int timeoutMs)
{
    LockWaiter waiter;
    waiter.fd = fd;
    pthread_t thread;
    if (pthread_create (&thread, nullptr, waitForLock, &waiter) != 0)
        return EAGAIN;

    timespec deadline{};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (long)(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }

    if (pthread_clockjoin_np (thread, nullptr, CLOCK_MONOTONIC, &deadline) != 0)
    {
        pthread_cancel (thread);
        pthread_join (thread, nullptr);
        // Had the lock come just as the wait was cancelled, closing the file gives it back.
        return ETIMEDOUT;
    }
    return waiter.result == 0 ? 0 : waiter.error;
}
#endif
} // namespace

int SettingsFileLock::tryOpenFileDescriptionLock (int lockFd)
{
#if JUCE_LINUX
    auto whole = wholeFileWriteLock();
    return ::fcntl (lockFd, F_OFD_SETLK, &whole);
#else
    juce::ignoreUnused (lockFd);
    errno = ENOSYS;
    return -1;
#endif
}

int SettingsFileLock::tryFlock (int lockFd)
{
    return ::flock (lockFd, LOCK_EX | LOCK_NB);
}

bool SettingsFileLock::open()
{
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        why = "its lock file " + describe (file) + " cannot be opened: " + juce::String (std::strerror (errno));
    return fd >= 0;
}

bool SettingsFileLock::stillAtItsPath() const
{
    struct stat locked
    {
    }, atPath{};
    return ::fstat (fd, &locked) == 0 && ::stat (file.getFullPathName().toRawUTF8(), &atPath) == 0 &&
           locked.st_dev == atPath.st_dev && locked.st_ino == atPath.st_ino;
}

bool SettingsFileLock::acquire (int timeoutMs)
{
    if (held || unavailable)
        return true;
    waitedOut = false;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);
    constexpr int maxReopenings = 16;
    for (int reopenings = 0;; ++reopenings)
    {
        if (!lockOnce ((int)(deadline - juce::jmin (deadline, juce::Time::getMillisecondCounter()))))
            return false;
        // A lock file deleted or replaced while another holder wrote (the user cleared the
        // folder): a lock on the old file excludes nobody who opens the path now. Take it anew.
        if (unavailable || stillAtItsPath())
            return true;
        release();
        if (reopenings == maxReopenings)
        {
            why = "its lock file " + describe (file) + " kept being replaced";
            return false;
        }
    }
}

bool SettingsFileLock::lockOnce (int timeoutMs)
{
    if (!open())
        return false;

    auto fail = [this] (const juce::String& reason)
    {
        why = reason;
        release();
        return false;
    };
    auto cannotLock = [this] (int error)
    { return "its lock file " + describe (file) + " cannot be locked: " + juce::String (std::strerror (error)); };
    auto keptLocked = [this, timeoutMs]
    {
        waitedOut = true;
        return "another window or program kept it locked for " + secondsText (juce::jmax (0, timeoutMs));
    };

#if JUCE_LINUX
    if (tryOpenFileDescriptionLock (fd) == 0)
        return held = true;
    if (errno != EAGAIN && errno != EACCES && !refusesLocking (errno))
        return fail (cannotLock (errno));
    if (!refusesLocking (errno))
    {
        if (timeoutMs <= 0)
            return fail (keptLocked());
        const int error = waitForOfdLock (fd, timeoutMs);
        if (error == 0)
            return held = true;
        if (error == ETIMEDOUT)
            return fail (keptLocked());
        if (!refusesLocking (error))
            return fail (error == EAGAIN ? juce::String ("no thread could be started to wait for its lock file")
                                         : cannotLock (error));
    }
    // The system refuses open-file-description locks here: flock, retried, as elsewhere.
#endif
    for (const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);;)
    {
        if (tryFlock (fd) == 0)
            return held = true;
        if (refusesLocking (errno))
        {
            // No lock can be had at all: writing without one beats a library that can
            // never be written again.
            why = "the system offers no file lock there: " + juce::String (std::strerror (errno));
            unavailable = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail (cannotLock (errno));
        if (juce::Time::getMillisecondCounter() >= deadline)
            return fail (keptLocked());
        juce::Thread::sleep (5);
    }
}

void SettingsFileLock::release()
{
    if (fd >= 0)
        ::close (fd); // gives the lock back
    fd = -1;
    held = false;
}
#endif

//==============================================================================
namespace PresetEditJournal
{
namespace
{
constexpr const char* editsKey = "edits";
constexpr const char* kindKey = "kind";
constexpr const char* nameKey = "name";
constexpr const char* newNameKey = "newName";
constexpr const char* recordKey = "record";
constexpr const char* previousKey = "previous";
} // namespace

juce::String toJsonText (const std::vector<SettingsPresets::PresetEdit>& edits)
{
    using Kind = SettingsPresets::PresetEdit::Kind;
    juce::Array<juce::var> array;
    for (const auto& edit : edits)
    {
        auto* object = new juce::DynamicObject();
        juce::var entry (object);
        const char* kind = edit.kind == Kind::rename   ? "rename"
                           : edit.kind == Kind::remove ? "remove"
                           : edit.overwrites           ? "overwrite"
                                                       : "store";
        object->setProperty (kindKey, kind);
        object->setProperty (nameKey, edit.name);
        object->setProperty (newNameKey, edit.newName);
        if (!edit.recordUnknown)
            object->setProperty (recordKey, SettingsJson::presetToVar (edit.record));
        if (edit.overwrites)
            object->setProperty (previousKey, SettingsJson::presetToVar (edit.previous));
        array.add (entry);
    }
    auto* root = new juce::DynamicObject();
    juce::var rootVar (root);
    root->setProperty (editsKey, array);
    return juce::JSON::toString (rootVar, true);
}

ParseOutcome parse (const juce::String& text, std::vector<SettingsPresets::PresetEdit>& out)
{
    using SettingsPresets::PresetEdit;
    juce::var root;
    if (const auto outcome = SettingsJson::parseObject (text, root); !outcome.ok)
        return outcome;

    std::vector<PresetEdit> edits;
    if (const auto* array = root.getProperty (editsKey, {}).getArray())
        for (const auto& entry : *array)
        {
            if (entry.getDynamicObject() == nullptr)
                continue;
            const auto kind = entry.getProperty (kindKey, {}).toString();
            const auto record = SettingsJson::presetFromVar (entry.getProperty (recordKey, {}));
            const auto name = entry.getProperty (nameKey, {}).toString();
            if (kind == "store")
                edits.push_back (PresetEdit::store (record));
            else if (kind == "overwrite")
                edits.push_back (
                    PresetEdit::overwrite (record, SettingsJson::presetFromVar (entry.getProperty (previousKey, {}))));
            else if (kind == "rename")
                edits.push_back (PresetEdit::rename (name, record));
            else if (kind == "remove")
            {
                // The record the window deleted (a journal of an older version holds none:
                // then nothing in the library matches it, and nothing is deleted).
                auto removed = record;
                removed.name = name;
                edits.push_back (PresetEdit::remove (removed));
                edits.back().recordUnknown = !entry.getProperty (recordKey, {}).isObject();
            }
        }
    out = std::move (edits);
    return {true, {}};
}
} // namespace PresetEditJournal

//==============================================================================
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

/** Set while a LibraryLockWaitScope's action has waited out the lock once. */
thread_local LibraryLockWaitScope* currentLockWaitScope = nullptr;
std::atomic<bool> saidNoLock{false};
} // namespace

//==============================================================================
LibraryLockWaitScope::LibraryLockWaitScope() : joined (currentLockWaitScope != nullptr)
{
    if (!joined)
        currentLockWaitScope = this;
}

LibraryLockWaitScope::~LibraryLockWaitScope()
{
    if (!joined)
        currentLockWaitScope = nullptr;
}

int LibraryLockWaitScope::timeoutFor (int timeoutMs) noexcept
{
    return currentLockWaitScope != nullptr && currentLockWaitScope->timedOut ? 0 : timeoutMs;
}

void LibraryLockWaitScope::noteTimedOut (int waitedMs) noexcept
{
    if (currentLockWaitScope != nullptr && !currentLockWaitScope->timedOut)
    {
        currentLockWaitScope->timedOut = true;
        currentLockWaitScope->waited = waitedMs;
    }
}

int LibraryLockWaitScope::waitedOutMs() noexcept
{
    return currentLockWaitScope != nullptr && currentLockWaitScope->timedOut ? currentLockWaitScope->waited : 0;
}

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
    tooLarge   // refused: with it the library would pass its size limit (said)
};

/** What the size limit let into the library. */
enum class Fitted
{
    everything,
    notEverything, // what did not fit is named, and kept where it came from
    nothingNew     // what fitted leaves the library as it was: the file is not touched
};

/** What an opening that could not write tells about its project's presets. */
juce::String openingNotWrittenNote()
{
    return "Nothing was added to it now: this project's presets stay in the project and go into the library "
           "when a window next opens.";
}

/** What an edit that could not be written tells about the window's changes. */
juce::String editsKeptNote()
{
    return "This window keeps its changes and writes them to the file with its next change or when it closes.";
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
    window's list never stands in for it. A step that returns false has ended the
    transaction without a write: the library is left as it was, failureReason() says why
    and failed() gives the status to report. */
class PresetLibrary::LibraryTransaction
{
public:
    LibraryTransaction (PresetLibrary& presetLibrary, SettingsPresetList& windowPresets, int& windowNameCounter)
        : owner (presetLibrary), files (presetLibrary.files), window (windowPresets), windowCounter (windowNameCounter),
          target (files.settingsPresetsFile()), lock (presetLibrary.makeLock (presetLibrary.lockFile())),
          counter (SettingsPresets::clampPresetNameCounter (windowNameCounter))
    {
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
                return fail ("another window or program held its lock, and this action had already waited " +
                             secondsText (LibraryLockWaitScope::waitedOutMs()) + " for it, so it did not wait again");
            LibraryLockWaitScope::noteTimedOut (timeout);
            if (timeout > 0)
                ++owner.timeOutsWaited;
            return fail (lock->failure());
        }
        if (lock->lockingUnavailable() && !saidNoLock.exchange (true))
            fileNotices.add (describe (target) + " is written without its lock, which cannot be had here (" +
                             lock->failure() + "): windows saving at the same moment may undo each other's changes.");

        removeLeftoverTemporaries (target);
        if (!readLibrary())
            return false;
        settleHalfAppliedJournals();
        libraryOnDisk = library;
        return true;
    }

    /** The edits earlier windows could not write, oldest first (an opening window). */
    void applyJournals()
    {
        for (const auto& journal : owner.journalFiles())
        {
            juce::String journalText;
            std::vector<SettingsPresets::PresetEdit> edits;
            auto outcome = readSettingsText (journal, journalText);
            if (outcome.ok)
                outcome = PresetEditJournal::parse (journalText, edits);
            if (outcome.cannotReadNow)
            {
                fileNotices.add ("The presets kept in " + describe (journal) + " could not be read just now (" +
                                 outcome.reason + "); they stay there for the next window that opens.");
                continue;
            }
            if (!outcome.ok)
            {
                // Named so that no later window takes it for a journal again.
                const auto aside = SettingsFiles::backupNameFor (journal);
                if (journal.moveFileTo (aside))
                    fileNotices.add ("The presets kept in " + describe (journal) + " could not be read (" +
                                     outcome.reason + "). The file is kept as " + describe (aside) +
                                     " and not read again.");
                continue;
            }
            EditSequence sequence;
            const int index = journalsApplied.size();
            journalsApplied.add (journal);
            journalEdits.push_back (edits);
            for (const auto& edit : edits)
            {
                changes.push_back ({Change::From::journal, index, edit});
                apply (sequence, edit, false, false);
            }
        }
    }

    /** This window's edits that could not be written before, oldest first. */
    void applyUnsavedEdits()
    {
        for (const auto& edit : owner.unsaved)
        {
            changes.push_back ({Change::From::unsaved, -1, edit});
            apply (ownEdits, edit, true, false);
        }
    }

    /** The change the user just made; a new name the library holds is refused. */
    void applyNewEdit (const SettingsPresets::PresetEdit& edit)
    {
        changes.push_back ({Change::From::newEdit, -1, edit});
        newEdit = apply (ownEdits, edit, true, true).refused ? NewEditOutcome::nameTaken : NewEditOutcome::made;
    }

    /** The opening window's project presets the library lacks, and the factory presets. */
    void addProjectPresets (const SettingsPresetList& projectPresets)
    {
        projectCandidates = &projectPresets;
        SettingsPresets::addMissingPresets (library, projectPresets);
    }

    /** The text to write, within the size limit. When everything does not fit, the changes
        are made once more from the library as read, in the same order, each only when the
        library stays within the limit with it (a delete always fits); what does not fit is
        named and kept where it came from: a new edit is refused (not kept), an unwritten
        edit stays with the window, a journal's edit in a journal, a project's preset in the
        project. */
    bool withinLimit()
    {
        text = SettingsJson::toJsonText (library, counter);
        if (fits())
            return true;
        makeWhatFits();
        text = SettingsJson::toJsonText (library, counter);
        if (fits())
            return true;
        return fail ("it would be larger than " + describeLibraryLimit());
    }

    /** Writes the library when it changed; the journals it took in go once it is written. */
    bool write()
    {
        if (!keepJournalEditsThatDidNotFit())
            return failWithoutLeftovers ("the presets of a journal that did not fit could not be kept beside it");
        if (fitted == Fitted::nothingNew || (libraryState == LibraryState::read && sameBytes (text, diskText)))
        {
            // Unchanged (a refused edit alone, edits made already): the file is left as it is.
            for (const auto& journal : journalsApplied)
                journal.deleteFile();
            return true;
        }

        // A lock file deleted while this transaction held it: another writer may hold the new
        // one now, so this one does not write.
        if (lock->isHeld() && !lock->stillAtItsPath())
            return failWithoutLeftovers ("its lock file was removed meanwhile, so another window may be writing it now");
        if (!markJournals (hashOf (text)))
            return failWithoutLeftovers ("a journal of unsaved presets could not be marked as written");
        if (owner.hooks != nullptr)
            owner.hooks->afterJournalsMarked();
        const auto written = files.writeSettingsPresets (text, libraryState == LibraryState::damaged);
        if (!written.succeeded())
        {
            unmarkJournals();
            removeLeftoverJournals();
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

    /** The journals of left-over edits are written before the library; when the library is
        not written after all, the journals they came from stay whole, so the left-over copies
        go again (kept both, their edits would be made twice). */
    void removeLeftoverJournals()
    {
        for (const auto& journal : leftoverJournals)
            journal.deleteFile();
        leftoverJournals.clear();
    }

    bool failWithoutLeftovers (const juce::String& why)
    {
        removeLeftoverJournals();
        return fail (why);
    }

    /** After an opening's write: the window's list becomes its project's merged with the
        library, factory presets in place. */
    void showOpenedLibrary (const SettingsPresetList& projectPresets)
    {
        window = SettingsPresets::mergeSettingsPresetLists (projectPresets, library);
        SettingsPresets::mergeFactorySettingsPresets (window);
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

    /** What became of the new edit (made, unless a step refused it). */
    NewEditOutcome newEditOutcome() const noexcept { return newEdit; }
    /** The library as this transaction left it. */
    const SettingsPresetList& libraryNow() const noexcept { return library; }
    /** This window's unwritten edits that did not fit: they wait on. */
    std::vector<SettingsPresets::PresetEdit> unsavedEditsThatDidNotFit() const { return unsavedThatDidNotFit; }

    /** The status of a transaction that went through, with what it found worth telling. */
    SettingsFileStatus succeeded() const
    {
        auto result = status;
        result.file = target;
        if (fitted != Fitted::everything)
            result.code = SettingsFileStatus::Code::writeFailed;
        if (!toldNotices().isEmpty())
        {
            result.listChanged = true;
            result.message = withNotices (result.message);
        }
        return result;
    }

    /** The status of a transaction a step ended: why, then `whatHappensNext` to what was not
        written, then what the transaction found worth telling before it ended. */
    SettingsFileStatus failed (const juce::String& whatHappensNext) const
    {
        auto result = failure;
        result.file = target;
        result.message << " " << whatHappensNext;
        if (!toldNotices().isEmpty())
            result.message = withNotices (result.message);
        return result;
    }

    /** Why a step ended the transaction, in words for later messages. */
    juce::String failureReason() const { return failureWhy; }

private:
    enum class LibraryState
    {
        read,
        absent,
        damaged
    };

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

    /** Marks the applied journals with the hash of the library about to be written. False,
        with every mark taken back, when one could not be marked. */
    bool markJournals (const juce::String& hash)
    {
        for (const auto& journal : journalsApplied)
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

    /** The changes made anew from the library as read, each only when it fits: see
        withinLimit. */
    void makeWhatFits()
    {
        using From = Change::From;
        library = libraryOnDisk;
        notices.clear();
        storedInWindowAs.clear();
        leftOut.clear();
        ownEdits = {};
        newEdit = NewEditOutcome::made;
        bool leftOutSome = false;

        // The text's size is followed record by record: the records' texts, ", " between
        // two, and the rest of the file around them.
        const auto bytesOf = [this] (const SettingsPresetList& list)
        { return (juce::int64)SettingsJson::toJsonText (list, counter).getNumBytesAsUTF8(); };
        const auto aroundBytes = bytesOf ({});
        const auto recordBytes = [&] (const SettingsPreset& record) { return bytesOf ({record}) - aroundBytes; };
        const auto sizeWith = [aroundBytes] (juce::int64 recordsBytes, size_t count)
        { return aroundBytes + recordsBytes + 2 * (juce::int64)juce::jmax ((size_t)1, count) - 2; };
        const auto limit = juce::jmax (maxLibraryBytes, diskBytes);
        auto recordsBytes = bytesOf (library) - sizeWith (0, library.size());

        std::map<int, EditSequence> journalSequences;
        juce::StringArray unsavedNames, projectNames;
        std::map<int, juce::StringArray> journalNames;
        for (const auto& change : changes)
        {
            auto& sequence = change.from == From::journal ? journalSequences[change.journal] : ownEdits;
            const auto followed = sequence.follow (change.edit);
            const auto count = library.size();
            const auto at = SettingsPresets::indexOfSettingsPreset (library, followed.name);
            const auto held = at >= 0 ? library[(size_t)at] : SettingsPreset{};
            const auto outcome = SettingsPresets::applyPresetEdit (library, followed, change.from == From::newEdit);

            juce::int64 grown = 0;
            if (library.size() < count)
            {
                grown = -recordBytes (held); // a delete
            }
            else
            {
                for (auto k = count; k < library.size(); ++k)
                    grown += recordBytes (library[k]);
                if (at >= 0)
                    grown += recordBytes (library[(size_t)at]) - recordBytes (held);
            }
            if (grown > 0 && sizeWith (recordsBytes + grown, library.size()) > limit)
            {
                // Taken back: appended records go, a changed one gets its old record back.
                library.erase (library.begin() + (std::ptrdiff_t)count, library.end());
                if (at >= 0)
                    library[(size_t)at] = held;
                leftOutSome = true;
                const auto name = followed.kind == SettingsPresets::PresetEdit::Kind::remove ? followed.name
                                                                                             : followed.resultingName();
                if (change.from == From::journal)
                {
                    journalEditsThatDidNotFit[change.journal].push_back (followed);
                    journalNames[change.journal].addIfNotAlreadyThere (name);
                }
                else if (change.from == From::unsaved)
                {
                    unsavedThatDidNotFit.push_back (followed);
                    unsavedNames.addIfNotAlreadyThere (name);
                }
                else
                {
                    refuseNewEditForSize (change.edit);
                }
                continue;
            }
            recordsBytes += grown;
            sequence.note (change.edit, outcome);
            noteOutcome (followed, outcome, change.from != From::journal);
            if (change.from == From::newEdit && outcome.refused)
                newEdit = NewEditOutcome::nameTaken;
        }

        if (projectCandidates != nullptr)
        {
            std::set<juce::String> held;
            for (const auto& record : library)
                held.insert (record.name);
            for (const auto& record : *projectCandidates)
            {
                if (PresetNames::isFactorySettingsPreset (record.name) || held.count (record.name) > 0)
                    continue;
                const auto bytes = recordBytes (record);
                if (sizeWith (recordsBytes + bytes, library.size() + 1) > limit)
                {
                    leftOutSome = true;
                    projectNames.addIfNotAlreadyThere (record.name);
                    continue;
                }
                held.insert (record.name);
                library.push_back (record);
                recordsBytes += bytes;
            }
            SettingsPresets::mergeFactorySettingsPresets (library);
        }

        const auto tooLarge = ": " + describe (target) + " would be larger than " + describeLibraryLimit() +
                              ", which is as large as it may be.";
        const juce::String makeRoom = "; delete presets you no longer need to make room.";
        for (const auto& [journal, names] : journalNames)
            notices.add ("The presets " + quotedList (names) + " kept in " + describe (journalsApplied[journal]) +
                         " were not written to the library" + tooLarge +
                         " They stay kept there and go into the library at a later opening if there is room then" +
                         makeRoom);
        if (!unsavedNames.isEmpty())
            notices.add ("This window's changes of the presets " + quotedList (unsavedNames) +
                         " were not written to the library" + tooLarge +
                         " This window keeps them and writes them with its next change or when it closes, if there "
                         "is room then" +
                         makeRoom);
        if (!projectNames.isEmpty())
            notices.add ("This project's presets " + quotedList (projectNames) + " were not added to the library" +
                         tooLarge +
                         " They stay in this project and go into the library at a later opening if there is room "
                         "then" +
                         makeRoom);
        // Nothing that fits changes the library: the file is not touched.
        fitted = libraryState == LibraryState::read && library == libraryOnDisk ? Fitted::nothingNew
                 : leftOutSome                                                  ? Fitted::notEverything
                                                                                : Fitted::everything;
    }

    /** The new edit alone would pass the limit: refused on its own, said, and not kept. */
    void refuseNewEditForSize (const SettingsPresets::PresetEdit& edit)
    {
        newEdit = NewEditOutcome::tooLarge;
        notices.add (tooLargeNotice (edit));
        // The library keeps the record it held: the window's later changes of this preset
        // expect that one, not the values that were never written.
        if (edit.overwrites)
            owner.libraryRecordOfRefused.emplace (edit.name, edit.previous);
    }

    juce::String tooLargeNotice (const SettingsPresets::PresetEdit& edit) const
    {
        return "The preset " + quoted (edit.resultingName()) + " was not saved in the library: " + describe (target) +
               " would be larger than " + describeLibraryLimit() +
               ", which is as large as it may be. This window keeps it in its list and its project; "
               "delete presets you no longer need to make room.";
    }

    /** Before the journals taken in are removed: the edits of each that did not fit go into
        a journal of their own, which keeps the original's place among the journals. A
        journal none of whose edits fitted stays as it is. */
    bool keepJournalEditsThatDidNotFit()
    {
        juce::Array<juce::File> applied;
        for (int j = 0; j < journalsApplied.size(); ++j)
        {
            const auto& journal = journalsApplied.getReference (j);
            const auto left = journalEditsThatDidNotFit.find (j);
            if (left == journalEditsThatDidNotFit.end())
            {
                applied.add (journal);
                continue;
            }
            if (left->second.size() == journalEdits[(size_t)j].size())
                continue;
            const auto kept = journalNamed (journal.getParentDirectory(), juce::Uuid().toString());
            const auto keptText = PresetEditJournal::toJsonText (left->second);
            if (writeFileThroughTemporary (kept, keptText.toRawUTF8(), keptText.getNumBytesAsUTF8()).failed())
                return false;
            leftoverJournals.add (kept);
            kept.setLastModificationTime (journal.getLastModificationTime());
            applied.add (journal);
        }
        journalsApplied = applied;
        journalEditsThatDidNotFit.clear();
        return true;
    }

    /** Equal text, compared as bytes: quick on a large library. */
    static bool sameBytes (const juce::String& a, const juce::String& b)
    {
        const auto size = a.getNumBytesAsUTF8();
        return size == b.getNumBytesAsUTF8() && std::memcmp (a.toRawUTF8(), b.toRawUTF8(), size) == 0;
    }

    /** Makes one edit of a window's sequence in the library, and notes what it did. */
    SettingsPresets::EditOutcome apply (EditSequence& sequence, const SettingsPresets::PresetEdit& edit, bool ownWindow,
                                        bool refuseTakenName)
    {
        const auto followed = sequence.follow (edit);
        const auto outcome = SettingsPresets::applyPresetEdit (library, followed, refuseTakenName);
        sequence.note (edit, outcome);
        noteOutcome (followed, outcome, ownWindow);
        return outcome;
    }

    /** Notes what an edit did: what the user should know, and what the window must follow. */
    void noteOutcome (const SettingsPresets::PresetEdit& edit, const SettingsPresets::EditOutcome& outcome,
                      bool ownWindow)
    {
        notices.addArray (outcomeNotices (edit, outcome, ownWindow));
        if (ownWindow)
            noteForWindow (edit, outcome);
    }

    /** What the window must follow of one of its own edits: a free name it went in under,
        or a preset it deleted or renamed that it must not take back in. */
    void noteForWindow (const SettingsPresets::PresetEdit& edit, const SettingsPresets::EditOutcome& outcome)
    {
        if (outcome.refused)
            return;
        if (outcome.storedAs.isNotEmpty())
            storedInWindowAs.emplace_back (edit.resultingName(), outcome.storedAs);
        if (!outcome.keptOther && edit.kind != SettingsPresets::PresetEdit::Kind::store)
            leftOut.add (edit.name);
    }

    /** What an edit did that the user should know. */
    juce::StringArray outcomeNotices (const SettingsPresets::PresetEdit& edit,
                                      const SettingsPresets::EditOutcome& outcome, bool ownWindow) const
    {
        using Kind = SettingsPresets::PresetEdit::Kind;
        juce::StringArray said;
        if (outcome.refused)
            return said;
        const auto name = edit.resultingName();
        if (outcome.storedAs.isNotEmpty())
        {
            said.add ("The preset " + quoted (name) + " is in the library as " + quoted (outcome.storedAs) + ": " +
                      (!ownWindow ? "the library holds another version of " + quoted (name) +
                                        " than the window that could not write it then had"
                       : heldBefore (name) ? "the library holds another version of " + quoted (name) +
                                                 " than this window showed (it did so already when this "
                                                 "window last read it)"
                                           : "a preset called " + quoted (name) + " was saved there meanwhile") +
                      ", which is kept as it is.");
        }
        if (outcome.keptOther)
            said.add (edit.kind == Kind::remove ? whyNotDeleted (edit, ownWindow)
                                                : whyNotRenamed (edit, outcome, ownWindow));
        return said;
    }

    /** Whether the library's record under `name` is the one this window read there last:
        the window showed another version of it all along, and nobody saved it since. */
    bool heldBefore (const juce::String& name) const
    {
        const auto now = SettingsPresets::indexOfSettingsPreset (library, name);
        const auto before = SettingsPresets::indexOfSettingsPreset (owner.libraryAsRead, name);
        return now >= 0 && before >= 0 && library[(size_t)now] == owner.libraryAsRead[(size_t)before];
    }

    juce::String whyNotDeleted (const SettingsPresets::PresetEdit& edit, bool ownWindow) const
    {
        const auto name = quoted (edit.name);
        const auto notDeleted = "The preset " + name + " was not deleted from the library: ";
        if (edit.recordUnknown)
            return notDeleted +
                   "it was deleted in a window of an earlier version of the program that could not "
                   "write it then, and that version did not note which version of " +
                   name + " it deleted, so the library's is kept. Delete it again if it is not needed.";
        if (!ownWindow)
            return notDeleted + "the library holds another version of " + name +
                   " than the one deleted in a window that could not write it then, and that version is kept.";
        if (heldBefore (edit.name))
            return notDeleted + "the library holds another version of " + name +
                   " than the one this window showed (it did so already when this window last read it), and "
                   "that version is kept.";
        return notDeleted + "a preset called " + name + " was saved there since it was deleted here, and it is kept.";
    }

    juce::String whyNotRenamed (const SettingsPresets::PresetEdit& edit, const SettingsPresets::EditOutcome& outcome,
                                bool ownWindow) const
    {
        const auto name = quoted (edit.name);
        const auto renamedAs = "; the renamed preset is in the library as " +
                               quoted (outcome.storedAs.isNotEmpty() ? outcome.storedAs : edit.newName) + ".";
        if (!ownWindow)
            return "The library's preset " + name + " keeps its name: it is another version than the one renamed " +
                   "in a window that could not write it then" + renamedAs;
        if (heldBefore (edit.name))
            return "The library's preset " + name + " keeps its name: it is another version than the one this " +
                   "window showed (it was so already when this window last read it)" + renamedAs;
        return "The library's preset " + name + " was saved there since it was renamed here, and keeps its name" +
               renamedAs;
    }

    /** The notices of the library and its journals, then those of the changes. */
    juce::StringArray toldNotices() const
    {
        auto told = fileNotices;
        told.addArray (notices);
        return told;
    }

    /** `message` followed by the notices, a paragraph each. */
    juce::String withNotices (const juce::String& message) const
    {
        return (message.isNotEmpty() ? message + "\n\n" : juce::String()) + toldNotices().joinIntoString ("\n\n");
    }

    /** Ends the transaction without a write: the library is left as it was. */
    bool fail (const juce::String& why)
    {
        failureWhy = why;
        failure.code = SettingsFileStatus::Code::writeFailed;
        failure.message =
            "Could not save " + describe (target) + " (" + why + "). The file on disk was left as it was.";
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

    NewEditOutcome newEdit = NewEditOutcome::made;
    Fitted fitted = Fitted::everything;
    EditSequence ownEdits;
    juce::Array<juce::File> journalsApplied, markedJournals, leftoverJournals;

    /** One change this transaction makes, in the order it makes them. */
    struct Change
    {
        enum class From
        {
            journal,
            unsaved,
            newEdit,
            project
        };
        From from;
        int journal; // index into journalsApplied
        SettingsPresets::PresetEdit edit;
    };
    std::vector<Change> changes;
    std::vector<std::vector<SettingsPresets::PresetEdit>> journalEdits;                // each journal's edits
    std::map<int, std::vector<SettingsPresets::PresetEdit>> journalEditsThatDidNotFit; // by journal
    std::vector<SettingsPresets::PresetEdit> unsavedThatDidNotFit;
    const SettingsPresetList* projectCandidates = nullptr;
    juce::StringArray fileNotices, notices, leftOut;                     // what reading found; what the changes did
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
        t.applyJournals();
        t.applyUnsavedEdits();
        t.addProjectPresets (projectPresets);
        if (t.withinLimit() && t.write())
        {
            unsaved = t.unsavedEditsThatDidNotFit();
            libraryAsRead = t.libraryNow();
            libraryRecordOfRefused.clear();
            t.showOpenedLibrary (projectPresets);
            return t.succeeded();
        }
    }
    lastFailure = t.failureReason();
    return t.failed (openingNotWrittenNote());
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
        t.applyUnsavedEdits();
        t.applyNewEdit (edit);
        if (t.withinLimit() && t.write())
        {
            unsaved = t.unsavedEditsThatDidNotFit();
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
    // A refused edit is not tried again; one that was not refused waits with the others.
    if (t.newEditOutcome() == NewEditOutcome::made)
        unsaved.push_back (edit);
    lastFailure = t.failureReason();
    return t.failed (editsKeptNote());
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
        t.applyUnsavedEdits();
        if (t.withinLimit() && t.write())
        {
            unsaved = t.unsavedEditsThatDidNotFit();
            libraryAsRead = t.libraryNow();
            t.followFreeNames();
            t.takeInLibraryPresets();
            return t.succeeded();
        }
    }
    lastFailure = t.failureReason();
    return t.failed (editsKeptNote());
}

SettingsFileStatus PresetLibrary::keepUnsavedEditsInJournal()
{
    SettingsFileStatus status;
    if (unsaved.empty())
        return status;

    const auto names = quotedList (unsavedPresetNames());
    const auto why = lastFailure.isNotEmpty() ? lastFailure : juce::String ("it could not be written");
    status.file = files.settingsPresetsFile();
    status.code = SettingsFileStatus::Code::writeFailed;

    juce::String keptWhy;
    if (files.hasFolder())
    {
        files.prepareFolder();
        // A file of its own for every write: a journal an opening window already wrote
        // into the library is never written again.
        const auto journal = files.settingsFolder().getChildFile (juce::String (PresetEditJournal::filePrefix) +
                                                            juce::Uuid().toString() + ".json");
        const auto text = PresetEditJournal::toJsonText (unsaved);
        const auto result = writeFileThroughTemporary (journal, text.toRawUTF8(), text.getNumBytesAsUTF8());
        if (result.wasOk())
        {
            status.message = "These presets could not be written to the library " + describe (status.file) + " (" +
                             why + "): " + names + ". They are kept beside it in " + describe (journal) +
                             " and written to the library the next time a window of the program or the plug-in opens.";
            unsaved.clear();
            return status;
        }
        keptWhy = result.getErrorMessage();
    }
    else
    {
        keptWhy = "the system names no folder for settings";
    }
    status.message = "These presets could not be written to the library (" + why + "), nor kept beside it (" + keptWhy +
                     "): " + names + ". They are not in the library.";
    unsaved.clear();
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
