#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <vector>

class TarnwellAudioProcessor;

/** A named snapshot of the sound settings. Values are kept exactly as they were set
    (from a file, a saved state or the current controls); nothing is clamped here.
    Clamping happens only when a preset is applied to the engine. */
struct SettingsPreset
{
    juce::String name;
    float lowCurve = 0.0f;
    float highCurve = 0.0f;
    float lowMidSplit = 300.0f;   // Hz
    float midHighSplit = 3000.0f; // Hz
    float resonance = 0.707f;
    float outputGain = 0.0f;
    float highDisplayFreq = 20000.0f;                                              // Hz, top of the split bar's axis
    float lowOverlap = 35.0f, midOverlap = 35.0f, highOverlap = 35.0f;             // percent
    int overlapSlope = 12;                                                         // dB/oct
    float lowAttenuation = 60.0f, midAttenuation = 60.0f, highAttenuation = 60.0f; // dB
    float lowGain = 0.0f, midGain = 0.0f, highGain = 0.0f;
    float filter = 0.0f;
    bool eqPower = true;
    bool filterPower = true;

    /** Field-by-field equality; floats compare by value (a NaN never equals anything). */
    bool operator== (const SettingsPreset& other) const noexcept;
    bool operator!= (const SettingsPreset& other) const noexcept { return !operator== (other); }
};

using SettingsPresetList = std::vector<SettingsPreset>;

namespace PresetNames
{
/** The entry behind the last preset in both preset lists; it opens the Program Settings page. */
inline constexpr const char* programSettingsEntry = "= Program Settings =";

/** The eleven built-in presets, in the order they are built and upserted. */
inline constexpr std::array<const char*, 11> factoryNames{
    "Default", "DJ EM", "X1", "X1+", "Rain", "Eclair", "Eclair Iso", "Dnon", "NaNuMork", "3D Lift", "WohNzNzNz"};

/** The order of the factory presets after "Default" in the preset lists. */
inline constexpr std::array<const char*, 10> factoryPresetDisplayOrder{
    "DJ EM", "X1", "X1+", "Rain", "Eclair", "Eclair Iso", "Dnon", "NaNuMork", "3D Lift", "WohNzNzNz"};

/** Exact comparison, letter case and white space counting. */
bool isFactorySettingsPreset (const juce::String& name);

/** True when the name, with white space at both ends removed, is "= Program Settings =". */
bool isProgramSettingsEntry (const juce::String& name);

/** A name the user typed: white space removed at both ends. */
juce::String trimTypedName (const juce::String& typed);

/** Reserved for a new or renamed user preset: a factory name (exact) or the list entry. */
bool isReservedPresetName (const juce::String& name);

/** Outcome of checking a typed name before a preset is saved or renamed. */
enum class NameCheck
{
    acceptable,      // the trimmed name may be used
    empty,           // nothing but white space was typed
    reservedEntry,   // "= Program Settings =" ("That name is reserved for the preset menu.")
    reservedFactory, // a factory name ("That name is used by a built-in factory preset.")
    unchanged,       // a rename to the preset's own name
    taken            // another preset already has the name
};

/** The check a new preset's name gets: empty, reserved, or taken by some preset. */
NameCheck checkNewPresetName (const SettingsPresetList& presets, const juce::String& typed);

/** The check a rename gets. A factory preset is never renamed (reservedFactory), and an
    index outside the list gives `taken` so that nothing happens. */
NameCheck checkPresetRename (const SettingsPresetList& presets, int index, const juce::String& typed);

/** "Preset " followed by the counter, the name "Save" proposes for an empty combo text. */
juce::String defaultPresetName (int presetNameCounter);
} // namespace PresetNames

namespace SettingsPresets
{
/** Highest value kept for the counter behind "Preset N"; files can hold any number. */
inline constexpr int maxPresetNameCounter = 1000000;
inline constexpr int minPresetNameCounter = 1;
int clampPresetNameCounter (double value) noexcept;
/** The counter after one preset was added under a default name, never beyond the maximum. */
int nextPresetNameCounter (int counter) noexcept;

/** The eleven factory presets with their values, in table order. */
SettingsPresetList makeFactorySettingsPresets();

/** The index of the first preset with exactly this name, or -1. */
int indexOfSettingsPreset (const SettingsPresetList& presets, const juce::String& name);

/** Replaces the values (and name) of the first preset of the same name, or appends a copy. */
void upsertSettingsPreset (SettingsPresetList& presets, const SettingsPreset& preset);

/** Appends the first not yet taken preset of that name to `built` and marks it taken. */
void takeSettingsPresetByName (const SettingsPresetList& source, const juce::String& name, SettingsPresetList& built,
                               std::vector<bool>& taken);

/** "Default", the other ten factory presets in display order, then every other preset in
    its existing order; each record at most once. */
void rebuildDisplayOrder (SettingsPresetList& presets);

/** Upserts the eleven factory presets (restoring their values) and rebuilds the display order. */
void mergeFactorySettingsPresets (SettingsPresetList& presets);

/** Combines two lists so that no preset of either is lost: every record of `preferred`
    in its order, then every record of `other` whose name `preferred` does not hold, in
    its order. On the same name the record of `preferred` wins. */
SettingsPresetList mergeSettingsPresetLists (const SettingsPresetList& preferred, const SettingsPresetList& other);

//==============================================================================
// The per-user file is the user's library of presets; each project keeps its own copy of
// the list in its state. The library changes only by what the user does in a window.

/** One change the user made to a window's preset list, to be made in the library too.
    Every edit carries the record it expects to find in the library and is made only where
    that record is still there: a preset another window saved since is never replaced,
    renamed or dropped by it. */
struct PresetEdit
{
    enum class Kind
    {
        store,  // a new preset, or (`overwrites`) new values for a preset of that name
        rename, // `name` is now called `newName`
        remove  // `name` was deleted
    };

    Kind kind = Kind::store;
    juce::String name;     // the preset stored or removed; the old name of a rename
    juce::String newName;  // a rename's new name
    /** The window's record after the change: a store's values, a rename's record under its
        new name, the record a delete removed. */
    SettingsPreset record;
    /** A store that replaces a preset the user chose to overwrite; `previous` is the record
        the window held under that name when the user chose. */
    bool overwrites = false;
    SettingsPreset previous;
    /** A delete from a journal an earlier version wrote, which did not note the record the
        window deleted: nothing in the library is taken for it, so nothing is deleted. */
    bool recordUnknown = false;

    /** A new preset under a name the window's list does not hold. */
    static PresetEdit store (const SettingsPreset& record);
    /** New values for a preset the user chose to overwrite (`previous`: what it held). */
    static PresetEdit overwrite (const SettingsPreset& record, const SettingsPreset& previous);
    static PresetEdit rename (const juce::String& oldName, const SettingsPreset& renamed);
    /** The window deleted `removed` (its record as the window held it). */
    static PresetEdit remove (const SettingsPreset& removed);

    /** The record the edit expects the library to hold under `name`: an overwrite's
        `previous`, a rename's record under its old name, a delete's record. (A new preset
        expects the name to be free.) */
    SettingsPreset expectedRecord() const;
    bool expectsRecord() const noexcept { return kind != Kind::store || overwrites; }

    /** The name the edit gives a preset: the stored name or a rename's new name; empty
        for a delete. */
    juce::String resultingName() const;
};

/** What making an edit in the library did. */
struct EditOutcome
{
    /** The user was not asked about the library's preset of the edit's name: a store of a
        new preset onto a name the library holds with other values, or a rename onto a name
        the library holds. Nothing was changed. Only an edit made with `refuseTakenName`. */
    bool refused = false;
    /** An edit that could not be made under its own name without replacing a preset the
        user was not asked about went in under this free name instead ("Name (2)"). */
    juce::String storedAs;
    /** A delete or rename found another record under the name than the one the window held
        (saved elsewhere since): that record was left as it is. */
    bool keptOther = false;
};

/** `name` when the list does not hold it, else the first of "name (2)", "name (3)", ...
    that it does not hold. */
juce::String freePresetName (const SettingsPresetList& presets, const juce::String& name);

/** Makes one edit in the library as it is on disk now, only where the library still holds
    the record the edit expects; no edit replaces, renames or drops another record:
    - store: appends the record when the library lacks the name, and changes nothing when
      it holds the same record. An overwrite replaces the library's preset when it is still
      the one the user chose to overwrite. Otherwise the library holds another record under
      the name: a new preset made with `refuseTakenName` changes nothing (`refused`; the
      window asks the user), every other store goes in under a free name;
    - rename: the library's preset of the old name, when it is the window's record, takes
      the new name and keeps its place; otherwise (gone, or another record, which stays)
      the window's record goes in under the new name. When the library already holds the
      new name with another record: with `refuseTakenName` nothing changes, else the
      window's record takes a free name beside it;
    - remove: drops the preset of that name when it is the window's record.
    Making an edit a second time changes nothing more. */
EditOutcome applyPresetEdit (SettingsPresetList& library, const PresetEdit& edit, bool refuseTakenName = false);

/** The rule for a sequence of edits, one window's or one journal's, made in the order the
    user made them: each is made by applyPresetEdit, and an edit of a preset that an earlier
    edit of the sequence put in under a free name ("Warm (2)", beside a preset saved
    elsewhere meanwhile) follows it there, as the window's own list does. The library makes
    every change by it, and a window shows the changes that wait by it (showWaitingEdits). */
class EditSequence
{
public:
    /** An edit of the sequence as it is made: the edit it became by following, and what
        making that did. */
    struct Made
    {
        PresetEdit followed;
        EditOutcome outcome;
    };

    /** `edit`, the next of the sequence, as it is made: under the name where an earlier
        edit of the sequence put its preset. */
    PresetEdit follow (PresetEdit edit) const;

    /** Makes `edit`, the next of the sequence, in `list`. Until it is noted, the sequence's
        later edits do not follow it: an edit taken back again is not noted. */
    Made make (SettingsPresetList& list, const PresetEdit& edit, bool refuseTakenName = false) const;

    /** `edit` (as the user made it) went in as `made`: the later edits follow it. */
    void note (const PresetEdit& edit, const Made& made);

    /** Makes `edit` and notes it. */
    Made makeAndNote (SettingsPresetList& list, const PresetEdit& edit);

    /** The names, in the list the noted edits were made in, that they gave a record or
        took one from. */
    const juce::StringArray& namesTouched() const noexcept { return touched; }

    /** In a window's list `shown`, under each name the noted edits touched, what they left
        in `madeIn`, the list they were made in: its record in place of the one `shown`
        holds (appended where `shown` lacks the name), or no record where they left none.
        The user's last edit of a preset thus stands over any other record of its name that
        `shown` holds, such as a restored state's own older one. */
    void showIn (SettingsPresetList& shown, const SettingsPresetList& madeIn) const;

private:
    std::map<juce::String, juce::String> movedTo; // the window's name -> the library's
    juce::StringArray touched;
};

/** A window's list with the window's changes that wait to be written: `shown` is its
    project's list merged with the library, factory presets in place; `library` is the
    library the changes will be made in (as the window last read it). The changes are made
    there in their order by the sequence rule, and `shown` takes what they left under each
    name they touched (EditSequence::showIn): each preset the user changed shows once, as
    the user's last change left it, also over a restored state that holds an older record
    of its name. Making them a second time changes nothing more. */
void showWaitingEdits (SettingsPresetList& shown, SettingsPresetList library, const std::vector<PresetEdit>& edits);

/** What an opening window gives the library: each preset of its project's own list (the
    state's) whose name the library lacks is appended, and the factory presets are put in
    with their factory values. Presets the window read from the library are no candidates:
    what another window deleted or renamed meanwhile does not come back. The factory
    presets then stand first, in display order (rebuildDisplayOrder). */
void addMissingPresets (SettingsPresetList& library, const SettingsPresetList& projectPresets);

/** Appends to a window's list the library's presets whose names it lacks and which are
    not among `leftOut` (names the window itself just deleted or renamed). Returns true
    when anything was appended. The window's own presets keep their values. */
bool takeInLibraryPresets (SettingsPresetList& window, const SettingsPresetList& library,
                           const juce::StringArray& leftOut);

//==============================================================================
// The two preset lists. Each preset with a non-empty name is one item whose ID is its
// record index + 1; the "= Program Settings =" entry follows with its own ID. Selection
// goes by item ID, so a record without a name (only a hand-edited file holds one) does
// not shift the meaning of the items behind it.
inline constexpr int programSettingsItemId = 999001;

struct PresetListItem
{
    int itemId = 0;
    juce::String text;
};

std::vector<PresetListItem> presetListItems (const SettingsPresetList& presets);

/** The record index an item ID stands for, or -1 (the entry, no selection, or stale IDs). */
int presetIndexForItemId (int itemId, int numPresets) noexcept;
/** The item ID of a record; 0 (no item) when the index is outside the list or the record
    has no name. */
int itemIdForPresetIndex (const SettingsPresetList& presets, int index);

/** The preset selected in the lists: the settings page's list first, then the main
    page's, each given as its selected item ID; -1 when neither shows a preset. */
int currentSettingsPresetIndex (int settingsComboItemId, int mainComboItemId, int numPresets) noexcept;

/** `index` clamped to 0 .. max(0, numPresets - 1). */
int clampPresetIndex (int index, int numPresets) noexcept;

//==============================================================================
// Applying and capturing, against the engine. Message thread only.

/** What an applied preset leaves in the editor's own fields, already clamped as the
    editor shows and keeps them. */
struct AppliedEqSettings
{
    float lowCurveDisplay = 0.0f, highCurveDisplay = 0.0f;                         // -1 .. 1
    float highDisplayFreq = 20000.0f;                                              // 8000 .. 24000 Hz
    float lowOverlap = 35.0f, midOverlap = 35.0f, highOverlap = 35.0f;             // 0 .. 100 %
    int overlapSlope = 12;                                                         // 6 .. 24 dB/oct
    float lowAttenuation = 60.0f, midAttenuation = 60.0f, highAttenuation = 60.0f; // 6 .. 60 dB
};

/** The editor's clamps of a preset's editor-side values, without touching the engine. */
AppliedEqSettings editorValuesForPreset (const SettingsPreset& preset);

/** Sets the twelve parameters of a preset, each as one complete host gesture, and sends
    the clamped EQ settings to the engine, in the editor's order: curves, splits,
    resonance, output gain; EQ settings; band gains, filter, the two power switches.
    Returns the clamped values for the editor's own fields and readouts. A value that
    is not a number counts as its field's default. */
AppliedEqSettings applySettingsPresetToEngine (TarnwellAudioProcessor& processor, const SettingsPreset& preset);

/** A preset of the current values under `name`; `highDisplayFreq` is the editor's. */
SettingsPreset captureSettingsPreset (const TarnwellAudioProcessor& processor, const juce::String& name,
                                      float highDisplayFreq);

/** Begin gesture, clamped and snapped value notifying the host, end gesture. Unknown IDs
    do nothing. */
void setPlainParameterAsGesture (TarnwellAudioProcessor& processor, const char* parameterId, float plainValue);
void setBoolParameterAsGesture (TarnwellAudioProcessor& processor, const char* parameterId, bool on);
} // namespace SettingsPresets
