#pragma once

// The preset library's transactions: the lock that writers of "settings-presets.json"
// take in turn, and the journal of edits a window could not write. The transactions
// themselves are SettingsFiles' library operations (addPresetsToLibrary, savePresetEdit,
// writeUnsavedEdits, keepUnsavedEditsInJournal), defined in PresetLibrary.cpp.

#include "settings/SettingsFiles.h"

/** An exclusive lock on a file beside the settings files, held through an open handle and
    given back when the object goes (or the process ends, however it ends). It excludes
    other processes and other handles in this process alike. The file itself stays: taking
    a lock never depends on creating or deleting a file first.

    On Linux waiting is a queue, not a poll: a waiter sleeps in the system's blocking lock
    call and is woken the moment the holder lets go, so busy writers take turns instead of
    one of them missing every chance for its whole time-out. (Elsewhere it retries every
    5 ms.) */
class SettingsFileLock
{
public:
    explicit SettingsFileLock (juce::File lockFile);
    ~SettingsFileLock();

    /** Waits at most `timeoutMs` for the lock; false, with failure() saying why, otherwise. */
    bool acquire (int timeoutMs);

    bool isHeld() const noexcept { return held; }
    juce::String failure() const { return why; }

private:
    bool open();
    void release();

    juce::File file;
    juce::String why;
    bool held = false;
#if JUCE_WINDOWS
    void* handle = nullptr;
#else
    int fd = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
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
