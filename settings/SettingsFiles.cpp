/*
 * Reads, checks and writes the two per-user settings files, and gathers what an editor reads when
 * it opens. readSettingsText reads a file through FileAccess, and decodeSettingsText turns its
 * bytes into text only when they are well formed. SettingsFiles::readText then runs a format check
 * and sorts each failure into one of two kinds: cannot-read-now, where the file is left alone, or
 * unreadable, where it is moved aside before the next write. write() prepares the folder, sets a
 * damaged file aside and replaces the target through writeFileThroughTemporary. loadEditorSettings
 * merges the JSON library with the parameter tree's child, or falls back to the XML defaults;
 * every load and save first returns noFolderStatus when the folder was judged unusable at
 * construction.
 */
#include "settings/SettingsFiles.h"
#include "settings/SettingsMessageText.h"

#include "engine/FileAccess.h"
#include "engine/PluginState.h"
#include "engine/TarnwellAudioProcessor.h"

#include <cstdlib>
#include <cstring>

juce::String describeSettingsFileLimit()
{
    // Shifting right by 20 divides by 2^20, so 16 << 20 bytes gives "16 MiB"; a limit that is not
    // a whole number of MiB would be rounded down in the message.
    return juce::String (maxSettingsFileBytes >> 20) + " MiB";
}

juce::String describeLibraryLimit()
{
    return juce::String (maxLibraryBytes >> 20) + " MiB";
}

namespace
{
using SettingsMessageText::describe;
} // namespace

//==============================================================================
ParseOutcome readSettingsText (const juce::File& file, juce::String& text)
{
    // The system's sentence as a clause of ours.
    const auto clause = [] (const juce::String& sentence) { return sentence.trimCharactersAtEnd ("."); };

    juce::MemoryBlock bytes;
    // The size limit is handed to the read itself, whose tooLarge outcome is reported below
    // instead of the text being decoded.
    const auto read = FileAccess::readRegularFile (file, maxSettingsFileBytes, bytes);
    using Outcome = FileAccess::ReadResult::Outcome;
    // missing, cannotOpen and incomplete set the third field, which marks the failure as one of
    // the moment; readText turns it into cannotReadNow so the file is never moved aside. tooLarge
    // and notRegular leave it unset, so such a file counts as unreadable.
    switch (read.outcome)
    {
    case Outcome::ok:
        return decodeSettingsText (bytes.getData(), bytes.getSize(), text);
    case Outcome::tooLarge:
        return {false, "larger than " + describeSettingsFileLimit()};
    case Outcome::notRegular:
        // A pipe, a device or a socket in the file's place: nothing to read, ever.
        return {false, read.kind == FileAccess::Kind::folder ? "is a folder" : "not a regular file"};
    // A file that cannot be opened or read now (every file handle in use, no permission,
    // an I/O error, gone a moment ago) says nothing of its content.
    case Outcome::missing:
        return {false, "it was removed while it was read", true};
    case Outcome::cannotOpen:
        return {false, "it cannot be opened: " + clause (read.reason), true};
    case Outcome::incomplete:
        return {false, "it cannot be read: " + clause (read.reason), true};
    }
    // Reached only for an outcome value none of the cases name; it is treated as a failure of the
    // moment, so nothing is moved aside.
    return {false, "it cannot be read", true};
}

ParseOutcome decodeSettingsText (const void* bytes, size_t numBytes, juce::String& text)
{
    // Checked here too, because bytes can reach this function without passing through
    // readSettingsText.
    if ((juce::int64)numBytes > maxSettingsFileBytes)
        return {false, "larger than " + describeSettingsFileLimit()};

    auto* data = static_cast<const char*> (bytes);
    auto size = numBytes;
    // Both are 0 for data under two bytes, so a one-byte file never looks like a UTF-16 byte-order
    // mark.
    const auto b0 = size >= 2 ? (uint8_t)data[0] : 0, b1 = size >= 2 ? (uint8_t)data[1] : 0;
    // JUCE sizes a copy of a string from its decoded characters but copies the raw bytes,
    // so a character in a longer form than the shortest (an "overlong" one) overruns the
    // copy. Only well-formed UTF-8 reaches JUCE's strings and parsers.
    auto wellFormed = [] (const juce::String& decoded)
    {
        return PluginStateBlob::isWellFormedUtf8 (decoded.toRawUTF8(), decoded.getNumBytesAsUTF8())
               && !decoded.containsChar (0);
    };

    // FF FE and FE FF are UTF-16's little- and big-endian byte-order marks; the decoded string is
    // checked afterwards because the raw bytes were never checked.
    if ((b0 == 0xff && b1 == 0xfe) || (b0 == 0xfe && b1 == 0xff))
    {
        // A byte-order mark of UTF-16 (a file saved by another editor).
        const auto decoded = juce::String::createStringFromData (data, (int)size);
        if (!wellFormed (decoded))
            return {false, "not valid UTF-16 text"};
        text = decoded;
        return {true, {}};
    }
    // The UTF-8 byte-order mark is dropped before the check, so a file holding only those 3 bytes
    // yields empty text and succeeds.
    if (size >= 3 && (uint8_t)data[0] == 0xef && (uint8_t)data[1] == 0xbb && (uint8_t)data[2] == 0xbf)
    {
        data += 3;
        size -= 3;
    }
    // A zero byte is refused along with malformed sequences, matching what wellFormed refuses on
    // the UTF-16 path.
    if (std::memchr (data, 0, size) != nullptr || !PluginStateBlob::isWellFormedUtf8 (data, size))
        return {false, "not UTF-8 text"};

    text = juce::String::fromUTF8 (data, (int)size);
    return {true, {}};
}

namespace
{
/** The file a path finally names: a symbolic link is followed (a few levels at most), so
    that replacing the file keeps the link. */
juce::File followLinks (juce::File file)
{
    // A chain longer than 16 links, or a loop, stops at whatever file was reached, and that file
    // may still be a link.
    constexpr int maxLinkLevels = 16;
    for (int i = 0; i < maxLinkLevels && file.isSymbolicLink(); ++i)
        file = file.getLinkedTarget();
    return file;
}
} // namespace

juce::Result writeFileThroughTemporary (const juce::File& target, const void* data, size_t size,
                                       const juce::File& permissionsFrom)
{
    // Replacing the resolved file instead of target leaves a symbolic link at target in place; the
    // trailing period is trimmed so the message reads as a clause inside the caller's parentheses.
    const auto result = FileAccess::replaceWithData (followLinks (target), data, size, permissionsFrom);
    return result.wasOk() ? result : juce::Result::fail (result.getErrorMessage().trimCharactersAtEnd ("."));
}

//==============================================================================
namespace
{
// Parses into a discarded object only to learn whether the text is accepted; loadSettingsPresets
// parses the same text again into the caller's object.
ParseOutcome checkJson (const juce::String& text)
{
    PresetFileContents ignored;
    return SettingsJson::parse (text, ignored);
}

ParseOutcome checkXml (const juce::String& text)
{
    ProgramUiDefaults ignored;
    return ProgramUiDefaultsXml::parse (text, ignored);
}

SettingsFileStatus noFolderStatus()
{
    SettingsFileStatus s;
    s.code = SettingsFileStatus::Code::noFolder;
    s.message = "The system names no folder for settings, so presets and preferences are kept "
                "only in this session and the saved project.";
    return s;
}
} // namespace

// usable is decided once, here, and every path getter and every load and save consults it.
SettingsFiles::SettingsFiles (juce::File appDataFolder, SettingsFolderMigrator& m)
    : appData (std::move (appDataFolder)), usable (isUsableAppDataFolder (appData)), migrator (m)
{
}

juce::File SettingsFiles::defaultAppDataFolder()
{
    // JUCE builds the folder from HOME; an empty or relative HOME would put it at the
    // root or inside the working folder.
    if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] != '/')
        return {};
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return isUsableAppDataFolder (folder) ? folder : juce::File();
}

bool SettingsFiles::isUsableAppDataFolder (const juce::File& folder)
{
    // For example "/" and "/config" are refused, since the latter's parent is the root, while
    // "/home/user/.config" passes.
    if (folder.getFullPathName().isEmpty() || folder.isRoot() || folder.getParentDirectory().isRoot())
        return false;
    return folder != juce::File::getCurrentWorkingDirectory();
}

juce::File SettingsFiles::settingsFolder() const
{
    return usable ? appData.getChildFile ("Velmont Sound").getChildFile ("Quillet") : juce::File();
}

juce::File SettingsFiles::legacySettingsFolder() const
{
    return usable ? appData.getChildFile ("VelmontSound").getChildFile ("Quillet") : juce::File();
}

juce::File SettingsFiles::settingsPresetsFile() const
{
    return usable ? settingsFolder().getChildFile ("settings-presets.json") : juce::File();
}

juce::File SettingsFiles::programUiDefaultsFile() const
{
    return usable ? settingsFolder().getChildFile ("program_ui_defaults.xml") : juce::File();
}

// For "settings-presets.json" this tries "settings-presets (unreadable).json", then
// "settings-presets (unreadable) 2.json", "… 3.json", and returns the first name that does not
// exist yet.
juce::File SettingsFiles::backupNameFor (const juce::File& file)
{
    const auto base = file.getFileNameWithoutExtension() + " (unreadable)";
    const auto extension = file.getFileExtension();
    auto candidate = file.getSiblingFile (base + extension);
    for (int n = 2; candidate.exists(); ++n)
        candidate = file.getSiblingFile (base + " " + juce::String (n) + extension);
    return candidate;
}

void SettingsFiles::prepareFolder()
{
    // The result of createDirectory is not checked here; write() checks isDirectory afterwards and
    // reports the failure.
    migrator.migrateOnce (appData);
    if (!settingsFolder().isDirectory())
        settingsFolder().createDirectory();
}

SettingsFileStatus SettingsFiles::readText (const juce::File& file, juce::String& text,
                                            ParseOutcome (*check) (const juce::String&))
{
    SettingsFileStatus status;
    status.file = file;
    // A missing file gets the missing code with an empty message; succeeded() counts it as a
    // success, so a first start shows nothing.
    if (!file.exists())
    {
        status.code = SettingsFileStatus::Code::missing;
        return status;
    }

    auto outcome = readSettingsText (file, text); // a folder there is refused as damaged
    // The format check runs only on decoded text, and its outcome replaces the read's, so the
    // check's own flags decide the code below.
    if (outcome.ok)
        outcome = check (text);
    // This is tested before ok, so a failure of the moment is never reported as unreadable and
    // never leads to a set-aside.
    if (outcome.cannotReadNow)
    {
        status.code = SettingsFileStatus::Code::cannotReadNow;
        status.message = describe (file) + " could not be read just now (" + outcome.reason +
                         "). It is left as it is, and read again the next time it is needed.";
    }
    else if (!outcome.ok)
    {
        status.code = SettingsFileStatus::Code::unreadable;
        status.message = describe (file) + " could not be read (" + outcome.reason +
                         "). It is kept: before a new file is written there, it is moved aside.";
    }
    // When reading and the check both succeed, the code keeps its default ok and text holds the
    // decoded content.
    return status;
}

SettingsFileStatus SettingsFiles::write (const juce::File& target, const juce::String& text, bool setAsideDamaged)
{
    // write checks this itself because writeSettingsPresets calls it with no check of its own.
    if (!usable)
        return noFolderStatus();

    prepareFolder();
    SettingsFileStatus status;
    status.file = target;
    // Sets status and returns a copy of it; at the failed write below the copy is dropped and
    // status is extended instead.
    auto fail = [&status, &target] (const juce::String& why)
    {
        status.code = SettingsFileStatus::Code::writeFailed;
        status.message = "Could not save " + describe (target) + " (" + why + "). The file on disk was left as it was.";
        return status;
    };

    if (!settingsFolder().isDirectory())
        return fail ("its folder cannot be created");
    // A folder with the target's name is refused before anything is moved.
    if (target.isDirectory())
        return fail ("a folder has its name");

    // A symbolic link stays one: the file it names is set aside and written anew.
    const auto damaged = followLinks (target);
    // When target is a link, the kept file lies beside the link's target, not beside target, so
    // the messages below give full paths.
    const bool linked = damaged != target;
    // A missing file has nothing to set aside, so setAsideDamaged on a first write simply writes.
    if (setAsideDamaged && damaged.existsAsFile())
    {
        // A file whose content was refused may hold presets typed by hand: keep its bytes.
        const auto backup = backupNameFor (damaged);
        // If the move fails nothing has been written, and the damaged file stays where it was.
        if (!damaged.moveFileTo (backup))
            return fail ("the unreadable file could not be moved aside");
        status.backupFile = backup;
    }
    // Beside a linked file, the full path says where.
    const auto where = [linked] (const juce::File& f)
    { return linked ? "\"" + f.getFullPathName() + "\"" : describe (f); };

    // The new library is as private as the damaged one was.
    const auto result =
        writeFileThroughTemporary (target, text.toRawUTF8(), text.getNumBytesAsUTF8(), status.backupFile);
    // After a successful set-aside, the refused bytes now exist only under the backup name, so the
    // failure message says where they are.
    if (result.failed())
    {
        fail (result.getErrorMessage());
        if (status.backupFile != juce::File())
            status.message << " The unreadable file was kept as " << where (status.backupFile) << ".";
        return status;
    }

    // Without a backup the message stays empty and the code stays ok.
    if (status.backupFile != juce::File())
        status.message = linked ? describe (target) + " could not be read; the file it links to, " + where (damaged) +
                                      ", was kept as " + where (status.backupFile) + " and a new one was written there."
                                : describe (target) + " could not be read; it was kept as " +
                                      describe (status.backupFile) + " and a new file was written.";
    return status;
}

SettingsFileStatus SettingsFiles::loadSettingsPresets (PresetFileContents& out)
{
    if (!usable)
        return noFolderStatus();
    prepareFolder();

    juce::String text;
    // lastRead changes only after a successful read; a missing or failed read keeps the records of
    // the previous one.
    auto status = readText (settingsPresetsFile(), text, checkJson);
    if (status.code == SettingsFileStatus::Code::ok)
    {
        // Its outcome is ignored because checkJson already accepted this same text.
        SettingsJson::parse (text, out);
        lastRead = out.presets;
    }
    return status;
}

SettingsFileStatus SettingsFiles::noFolder()
{
    return noFolderStatus();
}

SettingsFileStatus SettingsFiles::writeSettingsPresets (const juce::String& text, bool setAsideDamaged)
{
    return write (settingsPresetsFile(), text, setAsideDamaged);
}

SettingsFileStatus SettingsFiles::loadProgramUiDefaults (ProgramUiDefaults& out)
{
    if (!usable)
        return noFolderStatus();
    prepareFolder();

    juce::String text;
    auto status = readText (programUiDefaultsFile(), text, checkXml);
    if (status.code == SettingsFileStatus::Code::ok)
        ProgramUiDefaultsXml::parse (text, out);
    return status;
}

SettingsFileStatus SettingsFiles::saveProgramUiDefaults (const ProgramUiDefaults& defaults)
{
    if (!usable)
        return noFolderStatus();
    prepareFolder();

    // Only a file whose content was refused is set aside; one that cannot be read now
    // (its bytes unknown) is not replaced.
    juce::String existing;
    const auto target = programUiDefaultsFile();
    // The existing file is read only to choose the write's mode: an unreadable file is set aside,
    // while a missing or readable one is simply replaced.
    const auto found = readText (target, existing, checkXml);
    if (found.code == SettingsFileStatus::Code::cannotReadNow)
    {
        // Copied from found so the file path carries over; only the code and the message change.
        auto status = found;
        status.code = SettingsFileStatus::Code::writeFailed;
        status.message = "Could not save " + describe (target) +
                         " (it could not be read just now, so it was not replaced). The file on disk was left as "
                         "it was; the preferences are written with their next change.";
        return status;
    }
    return write (target, ProgramUiDefaultsXml::toXmlText (defaults),
                  found.code == SettingsFileStatus::Code::unreadable);
}

//==============================================================================
LoadedEditorSettings loadEditorSettings (SettingsFiles& files, const juce::ValueTree& parameterTree)
{
    LoadedEditorSettings loaded;

    PresetFileContents file;
    loaded.presetsFileStatus = files.loadSettingsPresets (file);
    // Only ok counts, so on a missing file the file's lists, counter and pending index stay at
    // their defaults.
    const bool fileRead = loaded.presetsFileStatus.code == SettingsFileStatus::Code::ok;
    if (fileRead)
    {
        loaded.presets = file.presets;
        loaded.presetNameCounter = file.presetNameCounter;
        loaded.pendingPresetIndex = file.pendingPresetIndex;
    }

    EditorStateChild state;
    // With a state child the XML file is never read, and defaultsFileStatus keeps its
    // default-constructed ok code.
    if (EditorStateTree::read (parameterTree, state))
    {
        // The state's list wins on the same name; presets saved in other projects, which
        // only the file holds, stay.
        loaded.stateHadChild = true;
        loaded.projectPresets = state.presets;
        loaded.presets =
            SettingsPresets::mergeSettingsPresetLists (state.presets, fileRead ? file.presets : SettingsPresetList{});
        // For example, a state counter of 4 and a file counter of 7 give 7; when the file was not
        // read, the state's value is taken as it is.
        loaded.presetNameCounter =
            fileRead ? juce::jmax (state.presetNameCounter, file.presetNameCounter) : state.presetNameCounter;
        // The state's selection replaces the pending index taken from the file above.
        loaded.pendingPresetIndex = state.selectedPresetIndex;
        loaded.preferences = state.preferences;
        loaded.midiLearnActive = state.midiLearnActive;
    }
    else
    {
        ProgramUiDefaults defaults;
        loaded.defaultsFileStatus = files.loadProgramUiDefaults (defaults);
        if (loaded.defaultsFileStatus.code == SettingsFileStatus::Code::ok)
        {
            loaded.defaultsFileRead = true;
            loaded.programUiDefaults = defaults;
            ProgramUiDefaultsXml::applyToPreferences (defaults, loaded.preferences);
        }
    }

    // Factory presets are merged into both branches' lists as the last step.
    SettingsPresets::mergeFactorySettingsPresets (loaded.presets);
    return loaded;
}

LoadedEditorSettings loadEditorSettings (SettingsFiles& files, TarnwellAudioProcessor& processor)
{
    // The child is copied under the engine's lock, and the lock is released at the closing brace,
    // so the file reads that follow run without holding it.
    juce::ValueTree parameterTreeCopy ("Parameters");
    {
        const juce::ScopedLock treeLock (processor.stateTreeLock);
        const auto child = processor.parameterState.state.getChildWithName (EditorStateTree::settingsPresetsType);
        if (child.isValid())
            parameterTreeCopy.appendChild (child.createCopy(), nullptr);
    }
    return loadEditorSettings (files, parameterTreeCopy);
}

void applyLoadedSettingsToEngine (TarnwellAudioProcessor& processor, const LoadedEditorSettings& loaded)
{
    // A state child wins; the defaults file's choices reach the engine only when there was no
    // child and that file was read.
    if (loaded.stateHadChild)
        processor.setMidiLearnActive (loaded.midiLearnActive);
    else if (loaded.defaultsFileRead)
        ProgramUiDefaultsXml::applyChoicesToEngine (processor, loaded.programUiDefaults);
}

SettingsFileStatus saveEditorState (SettingsFiles& files, TarnwellAudioProcessor& processor,
                                    const EditorStateChild& state)
{
    // The tree is written before the file, and only the file's status is returned.
    EditorStateTree::write (processor, state);
    return files.saveProgramUiDefaults (ProgramUiDefaultsXml::fromEditor (state.preferences, processor));
}
