#pragma once

// What a transaction of the preset library did, as it records it, and the words the user
// reads about it. The transaction decides; this part only says.

#include "settings/PresetEditJournal.h"

/** What one transaction of the library did that the user may need to know. */
struct LibraryTransactionRecord
{
    /** Whose change an edit is: this window's, or one an earlier window kept in a journal. */
    enum class Whose
    {
        thisWindow,
        earlierWindow
    };

    /** An edit that went in, but not quite as the user made it (a free name, a preset kept). */
    struct EditNote
    {
        SettingsPresets::PresetEdit edit; // as it was made
        SettingsPresets::EditOutcome outcome;
        Whose whose = Whose::thisWindow;
        /** The library's record under the edit's name (`heldNameWhenRead`) or under the
            name it gives (`heldNewNameWhenRead`) is the one this window read there last: the
            window showed another version all along, and nobody saved it since. */
        bool heldNameWhenRead = false, heldNewNameWhenRead = false;
    };

    /** What reading the library and its journals found. */
    struct FileNote
    {
        enum class Kind
        {
            writtenWithoutLock,   // `reason`: why no lock can be had
            journalUnreadableNow, // `file`, `reason`
            journalSetAside       // `file` could not be read (`reason`), kept as `aside`
        };
        Kind kind;
        juce::File file, aside;
        juce::String reason;
    };

    /** A journal the size limit held back whole, and the presets its changes touch. */
    struct HeldBackJournal
    {
        juce::File journal;
        juce::StringArray names;
    };

    juce::File library;
    std::vector<FileNote> fileNotes;
    std::vector<EditNote> editNotes;
    /** The presets whose changes went in now: said when others were held back. */
    juce::StringArray written;
    std::vector<HeldBackJournal> heldBackJournals;
    juce::StringArray windowChangesHeldBack, projectPresetsHeldBack;
    /** Factory presets an opening could not put into the library (every window lists them
        all the same). */
    juce::StringArray factoryPresetsHeldBack;
    /** The change the user just made, refused on its own for its size (not kept). */
    juce::String newEditTooLarge;

    bool heldBackAny() const
    {
        return !heldBackJournals.empty() || !windowChangesHeldBack.isEmpty() || !projectPresetsHeldBack.isEmpty() ||
               !factoryPresetsHeldBack.isEmpty() || newEditTooLarge.isNotEmpty();
    }
};

namespace PresetLibraryMessages
{
/** Names, each quoted, in one list: every library message lists names through this. */
juce::String quotedList (const juce::StringArray& names);

/** Everything the record holds worth telling, a paragraph each: what reading found, edits
    that went in otherwise than made, then what was written and held back. */
juce::StringArray notices (const LibraryTransactionRecord& record);

/** Why a change waits when the size limit held it back. */
juce::String tooLargeReason();
/** Why a try did not wait for the lock: the action had waited it out once already. */
juce::String waitedAlreadyReason (int waitedMs);

/** What a transaction that ended without a write carried, for what becomes of it. */
enum class Carried
{
    projectPresets,                 // an opening: its project's presets
    projectPresetsAndWindowChanges, // an opening of a window that keeps changes it could not write
    windowChanges                   // an edit: the window's changes
};

/** The library was left as it was, and why. */
juce::String leftAsItWas (const juce::File& library, const juce::String& why);
/** What becomes of what a transaction that did not write carried (`forRoom`: it ended
    for lack of room in the library). */
juce::String whatBecomesOf (Carried carried, bool forRoom);

/** This window's unwritten changes of `names` went into `journal` (the last try found
    `why`; `whenThereIsRoom`: it was the size limit). */
juce::String keptInJournal (const juce::File& library, const juce::String& why, const juce::StringArray& names,
                            const juce::File& journal, bool whenThereIsRoom);
/** ... and could not be kept either (`keptWhy`). */
juce::String notKept (const juce::String& why, const juce::String& keptWhy, const juce::StringArray& names);
} // namespace PresetLibraryMessages
