#pragma once

// The settings files on disk: reading and writing them, and what an editor reads when it
// opens. Each file's format is in its own header, included here.

#include "settings/EditorStateTree.h"
#include "settings/ProgramUiDefaultsXml.h"
#include "settings/SettingsFolderMigrator.h"
#include "settings/SettingsJson.h"
#include "settings/SettingsParsing.h"
#include "settings/SettingsPreset.h"

#include <juce_data_structures/juce_data_structures.h>

class TarnwellAudioProcessor;

/** Largest settings file that is read: every file the writer writes is read back, and so
    is a preset library an older version let grow to this size. */
inline constexpr juce::int64 maxSettingsFileBytes = 16 << 20;
/** The limit in words, for messages ("16 MiB"). */
juce::String describeSettingsFileLimit();
/** Largest the preset library may grow by a change: a save holds the library's lock while
    it reads, parses and writes the whole file, and at this size that stays well under a
    second (docs/performance.md gives the figures). 10,000 presets of ordinary names take about
    5 MiB, so some 20,000 fit. A larger library an older version wrote is still read, and
    every change that does not make it larger is written. */
inline constexpr juce::int64 maxLibraryBytes = 10 << 20;
/** The library's limit in words ("10 MiB"). */
juce::String describeLibraryLimit();

//==============================================================================
/** The outcome of reading or writing one settings file, with a sentence the editor can show. */
struct SettingsFileStatus
{
    enum class Code
    {
        ok,            // read or written
        missing,       // nothing to read (a first start)
        unreadable,    // the file was read whole but its content was refused; its bytes are kept
        cannotReadNow, // the file exists but could not be opened or read now; it is left as it is
        noFolder,      // the system names no usable per-user folder: nothing is read or written
        writeFailed,   // the file on disk was left as it was
        partlyWritten  // the preset library was written, some changes held back for its size (said)
    };

    Code code = Code::ok;
    juce::File file;
    juce::File backupFile;    // where an unreadable file was moved before a new one was written
    juce::String message;     // a sentence for the user; empty when there is nothing to tell
    bool listChanged = false; // a save took in presets another instance had written: refill the lists
    /** The edit was refused: the library holds a preset of the name it gives, which the
        user was not asked about. The window now holds the library's record of that name. */
    bool nameTaken = false;
    /** A preset the edit stored went in under this free name ("Warm (2)"): a preset of its
        own name was saved elsewhere meanwhile. The window's list holds it under this name
        now. Empty when it kept its own name. */
    juce::String storedAs;

    bool succeeded() const noexcept { return code == Code::ok || code == Code::missing; }
};

/** Reads a file of at most maxSettingsFileBytes as text (UTF-8, with or without byte-order
    mark). Fails for larger files and for bytes that are not valid UTF-8, and (with
    `cannotReadNow`) when the file cannot be opened or read. */
ParseOutcome readSettingsText (const juce::File& file, juce::String& text);

/** The text of a settings file's bytes, as readSettingsText takes it. */
ParseOutcome decodeSettingsText (const void* bytes, size_t numBytes, juce::String& text);

/** Writes bytes through a hidden temporary file in the target's folder that is synced to
    the disk and then replaces the target in one rename. A target that is a symbolic link
    stays one: the file it points to is replaced. Any failure leaves the target as it was. */
juce::Result writeFileThroughTemporary (const juce::File& target, const void* data, size_t size,
                                       const juce::File& permissionsFrom = {});

//==============================================================================
/** The two per-user settings files, read and written plainly (what goes into the preset
    library, and when, is PresetLibrary's). Every read and write is checked and reported; a
    file that exists but cannot be read is never overwritten: it is moved aside to a backup
    name beside it before a new file is written. Message thread only. */
class SettingsFiles
{
public:
    /** `appDataFolder` is normally defaultAppDataFolder(); tests give a temporary folder.
        An unusable folder (empty, the root, directly below the root, or the working
        folder) means no folder: reads find nothing, writes report noFolder. */
    explicit SettingsFiles (juce::File appDataFolder,
                            SettingsFolderMigrator& migrator = SettingsFolderMigrator::processWide());

    /** JUCE's per-user application-data folder (on Linux "~/.config" from HOME). */
    static juce::File defaultAppDataFolder();
    static bool isUsableAppDataFolder (const juce::File& folder);

    bool hasFolder() const noexcept { return usable; }
    juce::File appDataFolder() const { return appData; }
    juce::File settingsFolder() const;
    juce::File legacySettingsFolder() const;
    juce::File settingsPresetsFile() const;
    juce::File programUiDefaultsFile() const;

    SettingsFileStatus loadSettingsPresets (PresetFileContents& out);
    /** The records the last successful loadSettingsPresets read (none before one). */
    const SettingsPresetList& presetsLastRead() const noexcept { return lastRead; }

    /** Writes the library's text (PresetLibrary decides what), first moving a damaged file
        at its place aside when told to. */
    SettingsFileStatus writeSettingsPresets (const juce::String& text, bool setAsideDamaged);

    SettingsFileStatus loadProgramUiDefaults (ProgramUiDefaults& out);
    SettingsFileStatus saveProgramUiDefaults (const ProgramUiDefaults& defaults);

    /** The name an unreadable file is moved to: "<name> (unreadable).<ext>", numbered
        when that exists too. */
    static juce::File backupNameFor (const juce::File& file);

    /** The status of every read and write when there is no settings folder. */
    static SettingsFileStatus noFolder();

    /** Moves the files of older versions' folder once and creates the folder. */
    void prepareFolder();

private:
    SettingsFileStatus readText (const juce::File& file, juce::String& text,
                                 ParseOutcome (*check) (const juce::String&));
    /** Writes the text; first moves a damaged file at the target aside when told to. */
    SettingsFileStatus write (const juce::File& target, const juce::String& text, bool setAsideDamaged);

    juce::File appData;
    bool usable = false;
    SettingsFolderMigrator& migrator;
    SettingsPresetList lastRead;
};

//==============================================================================
/** What an editor reads when it opens, and the statuses to show. */
struct LoadedEditorSettings
{
    SettingsPresetList presets; // merged, factory presets in place, display order
    int presetNameCounter = 1;
    int pendingPresetIndex = -1;
    EditorPreferences preferences;
    bool stateHadChild = false;    // preferences and MIDI-learn mode came from the state
    bool midiLearnActive = false;  // from the state; false without a child
    bool defaultsFileRead = false; // preferences and choices came from the XML file
    ProgramUiDefaults programUiDefaults;
    SettingsFileStatus presetsFileStatus, defaultsFileStatus;
    /** The project's own presets: the state's list, empty without a state child. The only
        presets an opening window may add to the library. */
    SettingsPresetList projectPresets;
};

/** The editor's start: the JSON file, then the first "SettingsPresets" child of the
    parameter tree or, without one, the XML file. The state's list and the file's list are
    merged (every user preset of both kept, the state's record winning on the same name),
    then the factory presets are merged in and the list is put in display order. Nothing
    is written and the engine is not touched. */
LoadedEditorSettings loadEditorSettings (SettingsFiles& files, const juce::ValueTree& parameterTree);

/** The same with the engine's parameter tree, read under the engine's state-tree lock. */
LoadedEditorSettings loadEditorSettings (SettingsFiles& files, TarnwellAudioProcessor& processor);

/** What the editor's start hands the engine: the MIDI-learn mode of a state child (off
    also disarms the learn target), or the two choices of the defaults file. */
void applyLoadedSettingsToEngine (TarnwellAudioProcessor& processor, const LoadedEditorSettings& loaded);

/** Writes the editor state: the "SettingsPresets" child of the engine's parameter tree
    (under the engine's state-tree lock), then "program_ui_defaults.xml" from the
    preferences and the engine's two choices. Returns the file's status. */
SettingsFileStatus saveEditorState (SettingsFiles& files, TarnwellAudioProcessor& processor,
                                    const EditorStateChild& state);
