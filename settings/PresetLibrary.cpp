#include "settings/PresetLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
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
#else
bool SettingsFileLock::open()
{
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        why = "its lock file " + describe (file) + " cannot be opened: " + juce::String (std::strerror (errno));
    return fd >= 0;
}

bool SettingsFileLock::acquire (int timeoutMs)
{
    if (held)
        return true;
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
    const auto keptLocked = "another window or program kept it locked for " + secondsText (timeoutMs);

#if !JUCE_LINUX
    // Systems without cancellable open-file-description locks: flock, retried.
    juce::ignoreUnused (cannotLock);
    for (const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            return held = true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail ("its lock file " + describe (file) + " cannot be locked: " + juce::String (std::strerror (errno)));
        if (juce::Time::getMillisecondCounter() >= deadline)
            return fail (keptLocked);
        juce::Thread::sleep (5);
    }
#else
    auto whole = wholeFileWriteLock();
    if (::fcntl (fd, F_OFD_SETLK, &whole) == 0)
        return held = true;
    if (errno != EAGAIN && errno != EACCES)
        return fail (cannotLock (errno));
    if (timeoutMs <= 0)
        return fail (keptLocked);

    // Nobody answers a blocking lock call after a time, so the call waits in a thread of
    // its own while this one waits for that thread, at most the time-out.
    LockWaiter waiter;
    waiter.fd = fd;
    pthread_t thread;
    if (pthread_create (&thread, nullptr, waitForLock, &waiter) != 0)
        return fail ("no thread could be started to wait for its lock file");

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
        return fail (keptLocked);
    }
    if (waiter.result != 0)
        return fail (cannotLock (waiter.error));
    return held = true;
#endif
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
                edits.push_back (PresetEdit::remove (name));
        }
    out = std::move (edits);
    return {true, {}};
}
} // namespace PresetEditJournal

//==============================================================================
juce::File SettingsFiles::presetsLockFile() const
{
    return usable ? settingsFolder().getChildFile ("settings-presets.lock") : juce::File();
}

juce::Array<juce::File> SettingsFiles::journalFiles() const
{
    juce::Array<juce::File> found;
    if (!usable || !settingsFolder().isDirectory())
        return found;
    for (const auto& entry : juce::RangedDirectoryIterator (
             settingsFolder(), false, juce::String (PresetEditJournal::filePrefix) + "*.json", juce::File::findFiles))
        found.add (entry.getFile());
    // Oldest first: edits are made in the order they were kept.
    std::stable_sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
                      { return a.getLastModificationTime() < b.getLastModificationTime(); });
    return found;
}

juce::StringArray SettingsFiles::unsavedPresetNames() const
{
    juce::StringArray names;
    for (const auto& edit : unsavedEdits)
        names.addIfNotAlreadyThere (edit.kind == SettingsPresets::PresetEdit::Kind::rename ? edit.newName : edit.name);
    return names;
}

SettingsFileStatus SettingsFiles::addPresetsToLibrary (SettingsPresetList& presets, int& presetNameCounter,
                                                       const SettingsPresetList& projectPresets)
{
    return updateLibrary (presets, presetNameCounter, &projectPresets, nullptr);
}

SettingsFileStatus SettingsFiles::savePresetEdit (const SettingsPresets::PresetEdit& edit, SettingsPresetList& presets,
                                                  int& presetNameCounter)
{
    return updateLibrary (presets, presetNameCounter, nullptr, &edit);
}

SettingsFileStatus SettingsFiles::writeUnsavedEdits (SettingsPresetList& presets, int& presetNameCounter)
{
    if (unsavedEdits.empty())
        return {};
    return updateLibrary (presets, presetNameCounter, nullptr, nullptr);
}

namespace
{
/** Removes what a writer killed in the middle of a write left: its temporary file beside
    the library (JUCE names it ".<name>_temp<hex>.<ext>"). Called under the lock, so no
    live writer of the library has one in progress. */
void removeLeftoverTemporaries (const juce::File& target)
{
    const auto pattern = "." + target.getFileNameWithoutExtension() + "_temp*" + target.getFileExtension();
    for (const auto& entry :
         juce::RangedDirectoryIterator (target.getParentDirectory(), false, pattern, juce::File::findFiles))
        entry.getFile().deleteFile();
}

/** In a window's list, the preset an edit left under `name` is called `storedAs`. */
void renameInWindow (SettingsPresetList& window, const juce::String& name, const juce::String& storedAs)
{
    const auto at = SettingsPresets::indexOfSettingsPreset (window, name);
    if (at >= 0 && SettingsPresets::indexOfSettingsPreset (window, storedAs) < 0)
        window[(size_t)at].name = storedAs;
}
} // namespace

SettingsFileStatus SettingsFiles::updateLibrary (SettingsPresetList& presets, int& presetNameCounter,
                                                 const SettingsPresetList* openingProjectPresets,
                                                 const SettingsPresets::PresetEdit* newEdit)
{
    using SettingsPresets::PresetEdit;
    if (!usable)
    {
        unsavedEdits.clear(); // there is no library to make them in
        return noFolder();
    }
    prepareFolder();

    const auto target = settingsPresetsFile();
    auto failed = [&] (const juce::String& why, const juce::String& consequence)
    {
        if (newEdit != nullptr)
            unsavedEdits.push_back (*newEdit);
        lastLibraryFailure = why;
        SettingsFileStatus status;
        status.code = SettingsFileStatus::Code::writeFailed;
        status.file = target;
        status.message =
            "Could not save " + describe (target) + " (" + why + "). The file on disk was left as it was" + consequence;
        return status;
    };
    const juce::String keptForLater = "; this window keeps its presets and writes them to the file with its next "
                                      "change, or when it closes.";

    SettingsFileLock lock (presetsLockFile());
    if (!lock.acquire (lockTimeoutMs))
        return failed (lock.failure(), keptForLater);

    // Under the lock no other writer is in the middle of a write: what is there is left over.
    removeLeftoverTemporaries (target);

    // The library as it is now, whoever wrote it last. A file that is missing or cannot be
    // read is made anew: by an opening window from its project's presets, by an edit from
    // the window's list (an unreadable file is moved aside by write()).
    auto counter = SettingsPresets::clampPresetNameCounter (presetNameCounter);
    SettingsPresetList library;
    bool libraryRead = false;
    juce::String diskText;
    if (target.existsAsFile())
    {
        PresetFileContents disk;
        if (readSettingsText (target, diskText).ok && SettingsJson::parse (diskText, disk).ok)
        {
            library = std::move (disk.presets);
            counter = juce::jmax (counter, disk.presetNameCounter);
            libraryRead = true;
        }
    }
    if (!libraryRead && openingProjectPresets == nullptr)
        library = presets;

    juce::StringArray leftOut, notices;
    std::vector<std::pair<juce::String, juce::String>> renamedInLibrary; // made in the window once written
    auto noteStoredAs = [&] (const PresetEdit& edit, const SettingsPresets::EditOutcome& outcome)
    {
        if (outcome.storedAs.isEmpty())
            return;
        const auto name = edit.resultingName();
        renamedInLibrary.emplace_back (name, outcome.storedAs);
        notices.add ("The preset " + quoted (name) + ", which could not be written earlier, is in the library as " +
                     quoted (outcome.storedAs) + ": a preset called " + quoted (name) +
                     " was saved there meanwhile and is kept as it is.");
    };

    // Edits earlier windows could not write, then this window's: each against the library
    // as it now is, and none replacing a preset the user was not asked about.
    juce::Array<juce::File> journalsApplied;
    if (openingProjectPresets != nullptr)
    {
        for (const auto& journalFile : journalFiles())
        {
            juce::String text;
            std::vector<PresetEdit> journalEdits;
            if (!readSettingsText (journalFile, text).ok || !PresetEditJournal::parse (text, journalEdits).ok)
            {
                notices.add ("The journal of unsaved presets " + describe (journalFile) +
                             " could not be read; it is left where it is.");
                continue;
            }
            for (const auto& edit : journalEdits)
                noteStoredAs (edit, SettingsPresets::applyPresetEdit (library, edit));
            journalsApplied.add (journalFile);
        }
    }
    for (const auto& edit : unsavedEdits)
    {
        noteStoredAs (edit, SettingsPresets::applyPresetEdit (library, edit));
        if (edit.kind != PresetEdit::Kind::store)
            leftOut.add (edit.name);
    }

    const auto libraryBeforeNewEdit = library;
    bool nameTaken = false;
    if (newEdit != nullptr)
    {
        nameTaken = SettingsPresets::applyPresetEdit (library, *newEdit, true).refused;
        if (!nameTaken && newEdit->kind != PresetEdit::Kind::store)
            leftOut.add (newEdit->name);
    }
    if (openingProjectPresets != nullptr)
        SettingsPresets::addMissingPresets (library, *openingProjectPresets);

    auto text = SettingsJson::toJsonText (library, counter);
    bool newEditTooLarge = false;
    if ((juce::int64)text.getNumBytesAsUTF8() > maxSettingsFileBytes && newEdit != nullptr && !nameTaken)
    {
        // Refused alone: the library takes the rest, the window keeps the preset.
        newEditTooLarge = true;
        library = libraryBeforeNewEdit;
        text = SettingsJson::toJsonText (library, counter);
    }
    const auto tooLargeMessage = [&] (const juce::String& what)
    {
        return what + " not saved in the library: " + describe (target) + " would be larger than " +
               describeSettingsFileLimit() + ", which is as large as it may be. This window keeps it in its list " +
               "and its project; delete presets you no longer need to make room.";
    };
    if (newEditTooLarge && unsavedEdits.empty() && journalsApplied.isEmpty())
    {
        // Nothing else to write: the file is not touched.
        SettingsFileStatus status;
        status.code = SettingsFileStatus::Code::writeFailed;
        status.file = target;
        status.message = tooLargeMessage ("The preset " + quoted (newEdit->resultingName()) + " was");
        return status;
    }
    if ((juce::int64)text.getNumBytesAsUTF8() > maxSettingsFileBytes)
    {
        auto status = failed ("it would be larger than " + describeSettingsFileLimit(), keptForLater);
        if (newEditTooLarge)
            unsavedEdits.pop_back(); // refused on its own, below
        if (newEditTooLarge)
            status.message << "\n\n" << tooLargeMessage ("The preset " + quoted (newEdit->resultingName()) + " was");
        return status;
    }

    // Nothing changed (a refused edit alone, an opening window whose presets are all there):
    // the file is left as it is.
    auto status = libraryRead && text == diskText ? SettingsFileStatus{} : write (target, text, checkPresetsJson);
    status.file = target;
    if (!status.succeeded())
    {
        // The journals stay for the next window; this window's edits stay with it.
        if (newEdit != nullptr && !newEditTooLarge)
            unsavedEdits.push_back (*newEdit);
        lastLibraryFailure = "it could not be written";
        status.message << keptForLater.replace ("; this", " This");
        return status;
    }

    unsavedEdits.clear();
    for (const auto& journalFile : journalsApplied)
        journalFile.deleteFile();
    // This window's own edits that went in under a free name carry it in the window too.
    for (const auto& [name, storedAs] : renamedInLibrary)
        if (openingProjectPresets == nullptr)
            renameInWindow (presets, name, storedAs);

    if (nameTaken)
    {
        // The window shows the library's preset of that name, so the user sees what is
        // there; a rename is undone.
        status.nameTaken = true;
        const auto& taken = library[(size_t)SettingsPresets::indexOfSettingsPreset (library, newEdit->resultingName())];
        if (newEdit->kind == PresetEdit::Kind::rename)
        {
            renameInWindow (presets, newEdit->newName, newEdit->name);
            presets.push_back (taken);
        }
        else if (const auto at = SettingsPresets::indexOfSettingsPreset (presets, newEdit->name); at >= 0)
        {
            presets[(size_t)at] = taken;
        }
        else
        {
            presets.push_back (taken);
        }
        status.listChanged = true;
    }

    if (openingProjectPresets != nullptr)
    {
        presets = SettingsPresets::mergeSettingsPresetLists (*openingProjectPresets, library);
        SettingsPresets::mergeFactorySettingsPresets (presets);
    }
    else if (SettingsPresets::takeInLibraryPresets (presets, library, leftOut))
    {
        status.listChanged = true;
    }
    presetNameCounter = counter;

    if (newEditTooLarge)
        notices.add (tooLargeMessage ("The preset " + quoted (newEdit->resultingName()) + " was"));
    if (!notices.isEmpty())
    {
        status.listChanged = true;
        status.message =
            (status.message.isNotEmpty() ? status.message + "\n\n" : juce::String()) + notices.joinIntoString ("\n\n");
    }
    return status;
}

SettingsFileStatus SettingsFiles::keepUnsavedEditsInJournal()
{
    SettingsFileStatus status;
    if (unsavedEdits.empty())
        return status;

    const auto names = quotedList (unsavedPresetNames());
    const auto why = lastLibraryFailure.isNotEmpty() ? lastLibraryFailure : juce::String ("it could not be written");
    status.file = settingsPresetsFile();
    status.code = SettingsFileStatus::Code::writeFailed;

    juce::String keptWhy;
    if (usable)
    {
        prepareFolder();
        // A file of its own for every write: a journal an opening window already wrote
        // into the library is never written again.
        const auto journal = settingsFolder().getChildFile (juce::String (PresetEditJournal::filePrefix) +
                                                            juce::Uuid().toString() + ".json");
        const auto text = PresetEditJournal::toJsonText (unsavedEdits);
        const auto result =
            writeFileThroughTemporary (journal, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        if (result.wasOk())
        {
            status.message = "These presets could not be written to the library " + describe (status.file) + " (" +
                             why + "): " + names + ". They are kept beside it in " + describe (journal) +
                             " and written to the library the next time a window of the program or the plug-in opens.";
            unsavedEdits.clear();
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
    unsavedEdits.clear();
    return status;
}
