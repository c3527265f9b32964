/*
 * Turns what a library transaction did, or why it could not write, into sentences for the user.
 * notices walks a LibraryTransactionRecord: its file notes first, then a note for each edit that
 * went in other than asked, then, only when the size limit held something back, what was written
 * and what waits where. The other functions each build one reason or closing sentence;
 * keptInJournal and notKept serve PresetLibrary's journal keeping, and tooLargeReason its note of
 * edits held back. Every list of names goes through quotedList.
 */
#include "settings/PresetLibraryMessages.h"
#include "settings/SettingsMessageText.h"
#include "settings/ShortText.h"

namespace PresetLibraryMessages
{
using SettingsMessageText::describe;
using SettingsMessageText::quoted;
using SettingsMessageText::secondsText;

juce::String quotedList (const juce::StringArray& names)
{
    // A message lists at most ten names, each of at most 60 characters, so that the box
    // that shows it keeps what follows the list in view.
    constexpr int maxNames = 10;
    constexpr float maxNameCharacters = 60.0f;
    juce::StringArray q;
    // Names past the tenth are added as empty strings, so q keeps the full count while only ten
    // carry text: 13 names give 10 quoted, shortened names and 3 empty entries.
    for (const auto& n : names)
        q.add (q.size() < maxNames ? quoted (ShortText::shortenedInMiddle (n, &ShortText::characterCount, maxNameCharacters))
                                   : juce::String());
    return ShortText::listWithMore (q, maxNames);
}

namespace
{
using Record = LibraryTransactionRecord;
using Kind = SettingsPresets::PresetEdit::Kind;

juce::String fileNote (const Record& record, const Record::FileNote& note)
{
    // A kind outside the three cases falls through to the empty string below.
    switch (note.kind)
    {
        case Record::FileNote::Kind::writtenWithoutLock:
            return describe (record.library) + " is written without its lock, which cannot be had here (" +
                   note.reason + "): windows saving at the same moment may undo each other's changes.";
        case Record::FileNote::Kind::journalUnreadableNow:
            return "The presets kept in " + describe (note.file) + " could not be read just now (" + note.reason +
                   "); they stay there for the next window that opens.";
        case Record::FileNote::Kind::journalSetAside:
            return "The presets kept in " + describe (note.file) + " could not be read (" + note.reason +
                   "). The file is kept as " + describe (note.aside) + " and not read again.";
    }
    return {};
}

juce::String storedAsNote (const Record::EditNote& note)
{
    const auto name = note.edit.resultingName();
    // Three reasons in order: an edit from a journal, where the other version is measured against
    // the window that wrote it; this window, when the library already held the name at its last
    // read; otherwise a preset saved there since.
    return "The preset " + quoted (name) + " is in the library as " + quoted (note.outcome.storedAs) + ": " +
           (note.whose == Record::Whose::earlierWindow
                ? "the library holds another version of " + quoted (name) +
                      " than the window that could not write it then had"
            : note.heldNewNameWhenRead ? "the library holds another version of " + quoted (name) +
                                               " than this window showed (it did so already when this "
                                               "window last read it)"
                                         : "a preset called " + quoted (name) + " was saved there meanwhile") +
           ", which is kept as it is.";
}

juce::String notDeletedNote (const Record::EditNote& note)
{
    const auto name = quoted (note.edit.name);
    const auto notDeleted = "The preset " + name + " was not deleted from the library: ";
    // Checked before whose: a delete read from a journal without its record gives no version to
    // compare, so this reason stands whatever window made it.
    if (note.edit.recordUnknown)
        return notDeleted +
               "it was deleted in a window of an earlier version of the program that could not "
               "write it then, and that version did not note which version of " +
               name + " it deleted, so the library's is kept. Delete it again if it is not needed.";
    // The journal case, then the two cases of this window's own delete, as in storedAsNote.
    if (note.whose == Record::Whose::earlierWindow)
        return notDeleted + "the library holds another version of " + name +
               " than the one deleted in a window that could not write it then, and that version is kept.";
    if (note.heldNameWhenRead)
        return notDeleted + "the library holds another version of " + name +
               " than the one this window showed (it did so already when this window last read it), and "
               "that version is kept.";
    return notDeleted + "a preset called " + name + " was saved there since it was deleted here, and it is kept.";
}

juce::String notRenamedNote (const Record::EditNote& note)
{
    const auto name = quoted (note.edit.name);
    // An empty storedAs means the renamed preset went in under the new name the edit asked for.
    const auto renamedAs = "; the renamed preset is in the library as " +
                           quoted (note.outcome.storedAs.isNotEmpty() ? note.outcome.storedAs : note.edit.newName) +
                           ".";
    if (note.whose == Record::Whose::earlierWindow)
        return "The library's preset " + name + " keeps its name: it is another version than the one renamed " +
               "in a window that could not write it then" + renamedAs;
    if (note.heldNameWhenRead)
        return "The library's preset " + name + " keeps its name: it is another version than the one this " +
               "window showed (it was so already when this window last read it)" + renamedAs;
    return "The library's preset " + name + " was saved there since it was renamed here, and keeps its name" +
           renamedAs;
}

juce::String wouldBeTooLarge (const Record& record)
{
    return describe (record.library) + " would be larger than " + describeLibraryLimit() +
           ", which is as large as it may be.";
}
} // namespace

// Nothing is said of an edit that went in as asked.
juce::StringArray notices (const Record& record)
{
    juce::StringArray said;
    for (const auto& note : record.fileNotes)
        said.add (fileNote (record, note));
    for (const auto& note : record.editNotes)
    {
        // Refused edits get no note here; a new edit refused for its size is told through
        // newEditTooLarge below.
        if (note.outcome.refused)
            continue;
        if (note.outcome.storedAs.isNotEmpty())
            said.add (storedAsNote (note));
        // keptOther on a delete says it was not deleted; on any other kind the rename text is
        // used.
        if (note.outcome.keptOther)
            said.add (note.edit.kind == Kind::remove ? notDeletedNote (note) : notRenamedNote (note));
    }

    // Without anything held back, the only size message is for the new edit, in one sentence that
    // ends with its own advice.
    if (record.heldBackJournals.empty() && record.windowChangesHeldBack.isEmpty() &&
        record.projectPresetsHeldBack.isEmpty() && record.factoryPresetsHeldBack.isEmpty())
    {
        if (record.newEditTooLarge.isNotEmpty())
            said.add ("The preset " + quoted (record.newEditTooLarge) + " was not saved in the library: " +
                      wouldBeTooLarge (record) +
                      " This window keeps it in its list and its project; delete presets you no longer need to "
                      "make room.");
        return said;
    }

    // The size limit held changes back: what went in, then what waits and where.
    if (!record.written.isEmpty())
        said.add ("The changes of these presets were written to the library " + describe (record.library) +
                  ": " + quotedList (record.written) + ". Those named below were held back.");
    // Ends with the full stop of wouldBeTooLarge, so each held-back message reads "…were not
    // written to the library: <library> would be larger than <limit>, which is as large as it may
    // be. They stay…".
    const auto tooLarge = ": " + wouldBeTooLarge (record);
    // Closes the last sentence of each held-back message, after the text that says when the
    // changes go in.
    const juce::String makeRoom = "; delete presets you no longer need to make room.";
    // One message for each journal held back, as journals go in whole or not at all.
    for (const auto& held : record.heldBackJournals)
        said.add ("The changes kept in " + describe (held.journal) + " (of the presets " + quotedList (held.names) +
                  ") were not written to the library" + tooLarge +
                  " They stay kept there, all together, and go into the library when a window opens and there is "
                  "room" +
                  makeRoom);
    // Edits the limit held back stay in this window.
    if (!record.windowChangesHeldBack.isEmpty())
        said.add ("This window's changes of the presets " + quotedList (record.windowChangesHeldBack) +
                  " were not written to the library" + tooLarge +
                  " This window keeps them, in the order they were made, and writes them with its next change or "
                  "when it closes, when there is room" +
                  makeRoom);
    if (!record.projectPresetsHeldBack.isEmpty())
        said.add ("This project's presets " + quotedList (record.projectPresetsHeldBack) +
                  " were not added to the library" + tooLarge +
                  " They stay in this project and go into the library when a window opens and there is room" +
                  makeRoom);
    if (!record.factoryPresetsHeldBack.isEmpty())
        said.add ("The factory presets " + quotedList (record.factoryPresetsHeldBack) +
                  " were not put into the library" + tooLarge +
                  " Every window lists them all the same, with their factory values; they go into the library when "
                  "a window opens and there is room" +
                  makeRoom);
    if (record.newEditTooLarge.isNotEmpty())
        said.add ("The preset " + quoted (record.newEditTooLarge) + " was not saved in the library" + tooLarge +
                  " This window keeps it in its list and its project" + makeRoom);
    return said;
}

juce::String tooLargeReason()
{
    // No full stop: it is put in brackets inside other messages, as lastFailure becomes their why.
    return "it would be larger than " + describeLibraryLimit();
}

juce::String waitedAlreadyReason (int waitedMs)
{
    // secondsText gives the wait that was already spent, in waitedMs, as text.
    return "another window or program held its lock, and this action had already waited " + secondsText (waitedMs) +
           " for it, so it did not wait again";
}

juce::String leftAsItWas (const juce::File& library, const juce::String& why)
{
    // why stands in brackets.
    return "Could not save " + describe (library) + " (" + why + "). The file on disk was left as it was.";
}

// windowChanges gives only windowKeeps; the two project cases give the project sentence, and
// projectPresetsAndWindowChanges adds windowKeeps after it. With forRoom false and both: "…go into
// the library when a window next opens. This window keeps its changes…".
juce::String whatBecomesOf (Carried carried, bool forRoom)
{
    const juce::String windowKeeps =
        "This window keeps its changes and writes them to the file with its next change or when it closes.";
    if (carried == Carried::windowChanges)
        return windowKeeps;
    juce::String said = "Nothing was added to it now: this project's presets stay in the project and go into the "
                        "library ";
    // forRoom tells whether the size limit or something else stopped the write, and so when the
    // presets can go in.
    said << (forRoom ? "when there is room; delete presets you no longer need to make room."
                     : "when a window next opens.");
    if (carried == Carried::projectPresetsAndWindowChanges)
        said << " " << windowKeeps;
    return said;
}

// whenThereIsRoom chooses between two ends: the journal waits for room (with advice to delete
// presets), or only for the next opening window.
juce::String keptInJournal (const juce::File& library, const juce::String& why, const juce::StringArray& names,
                            const juce::File& journal, bool whenThereIsRoom)
{
    return "These presets could not be written to the library " + describe (library) + " (" + why +
           "): " + quotedList (names) + ". They are kept beside it in " + describe (journal) +
           (whenThereIsRoom ? " and written to the library when a window of the program or the plug-in opens and "
                              "there is room; delete presets you no longer need to make room."
                            : " and written to the library the next time a window of the program or the plug-in "
                              "opens.");
}

juce::String notKept (const juce::String& why, const juce::String& keptWhy, const juce::StringArray& names)
{
    // keptWhy is the journal write's own error, beside why, the library's.
    return "These presets could not be written to the library (" + why + "), nor kept beside it (" + keptWhy +
           "): " + quotedList (names) + ". They are not in the library.";
}
} // namespace PresetLibraryMessages
