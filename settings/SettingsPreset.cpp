/*
 * Holds the rules and operations for settings presets, which are stored as a vector kept in
 * display order. Typed names are trimmed and checked against the factory names and the
 * program-settings entry before a preset may take them. Edits made in a window (store, rename,
 * remove) are replayed on a library through applyPresetEdit. EditSequence redirects later edits to
 * names that earlier ones moved, and records every touched name so that showIn can copy only those
 * results into a shown list. The rest maps list positions to combo-box item ids and moves values
 * between a preset and the processor's parameters and EQ settings.
 */
#include "settings/SettingsPreset.h"

#include "engine/Parameters.h"
#include "engine/PluginState.h"
#include "engine/TarnwellAudioProcessor.h"

#include <cmath>
#include <limits>
#include <unordered_set>

// Floats compare with ==, so a NaN in any field leaves two records unequal even when they are
// copies, and applyPresetEdit then treats them as different records.
bool SettingsPreset::operator== (const SettingsPreset& o) const noexcept
{
    return name == o.name && lowCurve == o.lowCurve && highCurve == o.highCurve && lowMidSplit == o.lowMidSplit &&
           midHighSplit == o.midHighSplit && resonance == o.resonance && outputGain == o.outputGain &&
           highDisplayFreq == o.highDisplayFreq && lowOverlap == o.lowOverlap && midOverlap == o.midOverlap &&
           highOverlap == o.highOverlap && overlapSlope == o.overlapSlope && lowAttenuation == o.lowAttenuation &&
           midAttenuation == o.midAttenuation && highAttenuation == o.highAttenuation && lowGain == o.lowGain &&
           midGain == o.midGain && highGain == o.highGain && filter == o.filter && eqPower == o.eqPower &&
           filterPower == o.filterPower;
}

//==============================================================================
namespace PresetNames
{
// Exact match with no trimming: callers pass names already trimmed.
bool isFactorySettingsPreset (const juce::String& name)
{
    for (auto* factoryName : factoryNames)
        if (name == factoryName) // String::operator== compares code point by code point
            return true;
    return false;
}

// Trims first, so the entry's name with spaces around it still counts as the entry.
bool isProgramSettingsEntry (const juce::String& name)
{
    return name.trim() == programSettingsEntry;
}

juce::String trimTypedName (const juce::String& typed)
{
    // Names end up in the saved state, which holds well-formed UTF-8 only.
    return PluginStateBlob::toWellFormedText (typed.trim());
}

bool isReservedPresetName (const juce::String& name)
{
    return isFactorySettingsPreset (name) || isProgramSettingsEntry (name);
}

// Expects an already trimmed name. Empty is reported before the reserved checks, and the
// program-settings entry before the factory names.
static NameCheck checkReserved (const juce::String& trimmed)
{
    if (trimmed.isEmpty())
        return NameCheck::empty;
    if (isProgramSettingsEntry (trimmed))
        return NameCheck::reservedEntry;
    if (isFactorySettingsPreset (trimmed))
        return NameCheck::reservedFactory;
    return NameCheck::acceptable;
}

// Example: typed "  My Mix " trims to "My Mix" and returns taken only when some record is named
// exactly "My Mix".
NameCheck checkNewPresetName (const SettingsPresetList& presets, const juce::String& typed)
{
    const auto trimmed = trimTypedName (typed);
    if (const auto reserved = checkReserved (trimmed); reserved != NameCheck::acceptable)
        return reserved;
    return SettingsPresets::indexOfSettingsPreset (presets, trimmed) >= 0 ? NameCheck::taken : NameCheck::acceptable;
}

// An index outside the list reports taken. The unchanged check comes before the factory check, so
// retyping a factory preset's own name returns unchanged rather than reservedFactory. Any other
// name for a factory preset is refused.
NameCheck checkPresetRename (const SettingsPresetList& presets, int index, const juce::String& typed)
{
    if (index < 0 || index >= (int)presets.size())
        return NameCheck::taken;

    const auto& oldName = presets[(size_t)index].name;
    const auto trimmed = trimTypedName (typed);
    if (trimmed.isEmpty())
        return NameCheck::empty;
    if (trimmed == oldName)
        return NameCheck::unchanged;
    if (isFactorySettingsPreset (oldName))
        return NameCheck::reservedFactory;
    if (const auto reserved = checkReserved (trimmed); reserved != NameCheck::acceptable)
        return reserved;
    return SettingsPresets::indexOfSettingsPreset (presets, trimmed) >= 0 ? NameCheck::taken : NameCheck::acceptable;
}

// Example: counter 7 gives "Preset 7".
juce::String defaultPresetName (int presetNameCounter)
{
    return "Preset " + juce::String (presetNameCounter);
}
} // namespace PresetNames

//==============================================================================
namespace SettingsPresets
{
// NaN gives the minimum, and an infinity gives the nearer bound. Other values are clamped and then
// truncated by the cast, so 3.9 becomes 3.
int clampPresetNameCounter (double value) noexcept
{
    if (std::isnan (value))
        return minPresetNameCounter;
    return (int)juce::jlimit ((double)minPresetNameCounter, (double)maxPresetNameCounter, value);
}

// Stops at the maximum instead of wrapping. The jlimit also pulls an out-of-range counter back
// into range, so a counter below the minimum comes back at least at the minimum.
int nextPresetNameCounter (int counter) noexcept
{
    return juce::jlimit (minPresetNameCounter, maxPresetNameCounter,
                         counter < maxPresetNameCounter ? counter + 1 : counter);
}

namespace
{
// One factory preset per row. The three floors become the attenuation fields, and outputGain and
// both power switches are the same for every row and set in makeFactorySettingsPresets.
struct FactoryRow
{
    const char* name;
    float lowCurve, highCurve, lowMidSplit, midHighSplit, resonance, highDisplayFreq;
    float lowOverlap, midOverlap, highOverlap;
    int overlapSlope;
    float lowFloor, midFloor, highFloor;
    float lowGain, midGain, highGain, filter;
};

// Values as the presets were voiced; some lie outside what applying accepts (the
// "X1+" ceiling, the "Eclair Iso" floors) and are clamped only when applied.
// clang-format off
constexpr std::array<FactoryRow, 11> factoryRows { {
    { "Default", 0.0f, 0.0f, 300.0f, 3000.0f, 0.71f, 20000.0f, 35.0f, 35.0f, 35.0f, 12, 60.0f, 60.0f, 60.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { "DJ EM", 0.0f, 0.0f, 300.0f, 1300.0f, 0.707f, 13000.0f, 42.0f, 40.0f, 40.0f, 18, 26.0f, 26.0f, 26.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { "X1", 0.0f, 0.0f, 350.0f, 1500.0f, 0.707f, 10000.0f, 72.0f, 76.0f, 72.0f, 9, 60.0f, 30.0f, 60.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { "X1+", 0.0f, 0.0f, 180.0f, 1100.0f, 0.707f, 3000.0f, 68.0f, 72.0f, 68.0f, 9, 60.0f, 30.0f, 60.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { "Rain", 0.0f, 0.0f, 300.0f, 4000.0f, 0.707f, 12000.0f, 50.0f, 50.0f, 50.0f, 12, 40.0f, 40.0f, 40.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { "Eclair", 0.0f, 0.0f, 200.0f, 6800.0f, 0.71f, 20000.0f, 60.0f, 60.0f, 60.0f, 12, 30.0f, 25.0f, 30.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { "Eclair Iso", 0.0f, 0.0f, 300.0f, 4000.0f, 0.9f, 20000.0f, 35.0f, 35.0f, 35.0f, 24, 70.0f, 40.0f, 70.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { "Dnon", 0.0f, 0.0f, 300.0f, 4000.0f, 0.707f, 8000.0f, 58.0f, 58.0f, 58.0f, 12, 30.0f, 30.0f, 30.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { "NaNuMork", 0.0f, 0.01f, 250.0f, 3500.0f, 0.71f, 20000.0f, 65.6f, 65.6f, 65.6f, 9, 60.0f, 60.0f, 60.0f, 0.0f, 0.0f, 0.0f, 0.0f },
    { "3D Lift", 0.0f, 0.01f, 300.0f, 3000.0f, 1.88f, 20000.0f, 35.0f, 35.0f, 35.0f, 12, 60.0f, 60.0f, 60.0f, -0.28f, 0.09f, 0.22f, 0.17f },
    { "WohNzNzNz", -0.04f, 0.01f, 140.88f, 3692.62f, 0.59f, 20000.0f, 35.0f, 35.0f, 35.0f, 12, 60.0f, 60.0f, 60.0f, 0.01f, -0.18f, 0.69f, -0.01f },
} };
// clang-format on
} // namespace

// Keeps the rows' order. Each preset gets outputGain 0 with EQ and filter power on, and the values
// are taken as they stand, with clamping left to editorValuesForPreset.
SettingsPresetList makeFactorySettingsPresets()
{
    SettingsPresetList list;
    list.reserve (factoryRows.size());
    for (const auto& row : factoryRows)
    {
        SettingsPreset p;
        p.name = row.name;
        p.lowCurve = row.lowCurve;
        p.highCurve = row.highCurve;
        p.lowMidSplit = row.lowMidSplit;
        p.midHighSplit = row.midHighSplit;
        p.resonance = row.resonance;
        p.outputGain = 0.0f;
        p.highDisplayFreq = row.highDisplayFreq;
        p.lowOverlap = row.lowOverlap;
        p.midOverlap = row.midOverlap;
        p.highOverlap = row.highOverlap;
        p.overlapSlope = row.overlapSlope;
        p.lowAttenuation = row.lowFloor;
        p.midAttenuation = row.midFloor;
        p.highAttenuation = row.highFloor;
        p.lowGain = row.lowGain;
        p.midGain = row.midGain;
        p.highGain = row.highGain;
        p.filter = row.filter;
        p.eqPower = true;
        p.filterPower = true;
        list.push_back (p);
    }
    return list;
}

// Linear scan with exact comparison: the first of any records sharing a name wins, and -1 means
// none.
int indexOfSettingsPreset (const SettingsPresetList& presets, const juce::String& name)
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return (int)i;
    return -1;
}

// A record whose name is held replaces the first holder in its place. Otherwise it goes at the
// end.
void upsertSettingsPreset (SettingsPresetList& presets, const SettingsPreset& preset)
{
    const auto index = indexOfSettingsPreset (presets, preset.name);
    if (index >= 0)
        presets[(size_t)index] = preset;
    else
        presets.push_back (preset);
}

// taken must be as long as source. Each call takes at most one record, the first untaken one with
// the name, so records that share a name are taken one per call. A name with no match changes
// nothing.
void takeSettingsPresetByName (const SettingsPresetList& source, const juce::String& name, SettingsPresetList& built,
                               std::vector<bool>& taken)
{
    for (size_t i = 0; i < source.size(); ++i)
    {
        if (!taken[i] && source[i].name == name)
        {
            built.push_back (source[i]);
            taken[i] = true;
            return;
        }
    }
}

// Order: the first factory name, then factoryPresetDisplayOrder, then every record not yet taken,
// in its current order. The taken flags keep a name listed in both places from being copied twice.
void rebuildDisplayOrder (SettingsPresetList& presets)
{
    SettingsPresetList built;
    built.reserve (presets.size());
    std::vector<bool> taken (presets.size(), false);

    takeSettingsPresetByName (presets, PresetNames::factoryNames[0], built, taken);
    for (auto* name : PresetNames::factoryPresetDisplayOrder)
        takeSettingsPresetByName (presets, name, built, taken);
    for (size_t i = 0; i < presets.size(); ++i)
        if (!taken[i])
            built.push_back (presets[i]);

    presets = std::move (built);
}

// Factory values overwrite any record with a factory name, so changes made to such a record are
// replaced. Missing factory presets are added, and all of them move to their display places.
void mergeFactorySettingsPresets (SettingsPresetList& presets)
{
    for (const auto& factory : makeFactorySettingsPresets())
        upsertSettingsPreset (presets, factory);
    rebuildDisplayOrder (presets);
}

namespace
{
/** The names of a list, for lookups that stay quick in a library of many thousand presets. */
std::unordered_set<juce::String> namesIn (const SettingsPresetList& presets)
{
    // Records sharing a name give one entry.
    std::unordered_set<juce::String> names;
    names.reserve (presets.size());
    for (const auto& p : presets)
        names.insert (p.name);
    return names;
}
} // namespace

// Every preferred record is kept, in order. A record from other is added only when no preferred
// record has its name, so preferred {A, B} with other {B, C} gives {A, B, C}, with the preferred
// B.
SettingsPresetList mergeSettingsPresetLists (const SettingsPresetList& preferred, const SettingsPresetList& other)
{
    SettingsPresetList merged (preferred);
    const auto preferredNames = namesIn (preferred);
    for (const auto& record : other)
        if (preferredNames.count (record.name) == 0)
            merged.push_back (record);
    return merged;
}

// For a store, the edit's name and the record's name are the same.
PresetEdit PresetEdit::store (const SettingsPreset& record)
{
    PresetEdit e;
    e.kind = Kind::store;
    e.name = record.name;
    e.record = record;
    return e;
}

// name holds the old name, while both newName and the record carry the new one.
PresetEdit PresetEdit::rename (const juce::String& oldName, const SettingsPreset& renamed)
{
    PresetEdit e;
    e.kind = Kind::rename;
    e.name = oldName;
    e.newName = renamed.name;
    e.record = renamed;
    return e;
}

PresetEdit PresetEdit::remove (const SettingsPreset& removed)
{
    PresetEdit e;
    e.kind = Kind::remove;
    e.name = removed.name;
    e.record = removed;
    return e;
}

// A store that expects previous under the name and replaces it.
PresetEdit PresetEdit::overwrite (const SettingsPreset& record, const SettingsPreset& previous)
{
    auto e = store (record);
    e.overwrites = true;
    e.previous = previous;
    return e;
}

// An overwrite expects previous. Otherwise the edit's record is expected under the edit's name,
// which for a rename is the record with its old name.
SettingsPreset PresetEdit::expectedRecord() const
{
    if (overwrites)
        return previous;
    auto held = record;
    held.name = name;
    return held;
}

// A remove leaves no name behind, so the result is empty.
juce::String PresetEdit::resultingName() const
{
    switch (kind)
    {
    case Kind::store:
        return name;
    case Kind::rename:
        return newName;
    case Kind::remove:
        break;
    }
    return {};
}

namespace
{
/** The first of "name (2)", "name (3)", ... that the list does not hold or, given `sameAs`,
    that holds a record with its values (an edit made already under that name). */
juce::String nameBeside (const SettingsPresetList& presets, const juce::String& name, const SettingsPreset* sameAs)
{
    // The loop ends, because a list of n records holds at most n candidates. Example: with "Mix
    // (2)" held with other values and "Mix (3)" free, "Mix" gives "Mix (3)". If sameAs matches
    // "Mix (2)", it gives "Mix (2)".
    for (int n = 2;; ++n)
    {
        const auto candidate = name + " (" + juce::String (n) + ")";
        const auto at = indexOfSettingsPreset (presets, candidate);
        if (at < 0)
            return candidate;
        if (sameAs != nullptr)
        {
            auto renamed = *sameAs;
            renamed.name = candidate;
            if (presets[(size_t)at] == renamed)
                return candidate;
        }
    }
}
} // namespace

// The name itself when it is free. Otherwise the first free "name (n)".
juce::String freePresetName (const SettingsPresetList& presets, const juce::String& name)
{
    return indexOfSettingsPreset (presets, name) < 0 ? name : nameBeside (presets, name, nullptr);
}

namespace
{
/** Puts the record in beside the preset that holds `name`, under the first free name of
    "name (2)", "name (3)", ...; nothing when one of those holds the record already (the
    edit was made before). */
void putBeside (SettingsPresetList& library, const SettingsPreset& record, const juce::String& name,
                EditOutcome& outcome)
{
    auto beside = record;
    beside.name = nameBeside (library, name, &record);
    // nameBeside returned a name already held, which means that record holds the same values.
    // storedAs stays empty and nothing is added.
    if (indexOfSettingsPreset (library, beside.name) >= 0)
        return;
    outcome.storedAs = beside.name;
    library.push_back (beside);
}
} // namespace

// holdsExpected tells whether the name still holds what the window last saw. A record changed
// elsewhere since then is never overwritten: the edit is refused or goes in beside it. Example: a
// store of "Mix" whose expected values differ from the library's "Mix" adds "Mix (2)" and reports
// it in storedAs.
EditOutcome applyPresetEdit (SettingsPresetList& library, const PresetEdit& edit, bool refuseTakenName)
{
    EditOutcome outcome;
    const auto at = indexOfSettingsPreset (library, edit.name);
    // Whether the library still holds, under the edit's name, the record the window held.
    const bool holdsExpected =
        at >= 0 && edit.expectsRecord() && !edit.recordUnknown && library[(size_t)at] == edit.expectedRecord();

    switch (edit.kind)
    {
        case PresetEdit::Kind::store:
            if (at < 0)
                library.push_back (edit.record); // a free name (or a preset deleted since: nothing is lost)
            else if (library[(size_t)at] == edit.record)
                break; // made already (a second attempt), or the same values saved elsewhere
            else if (holdsExpected)
                library[(size_t)at] = edit.record;
            else if (refuseTakenName && !edit.overwrites)
                outcome.refused = true;
            else
                putBeside (library, edit.record, edit.name, outcome);
            break;

        case PresetEdit::Kind::rename:
        {
            // keptOther marks that the old name holds a record other than the expected one, and
            // that record is left in place.
            if (edit.newName == edit.name)
                break; // no change (only a hand-made journal holds one)
            outcome.keptOther = at >= 0 && !holdsExpected;
            if (const auto atNew = indexOfSettingsPreset (library, edit.newName); atNew >= 0)
            {
                // The new name is taken. If it already holds the renamed record, the rename was
                // made before. Under refuseTakenName the outcome is replaced wholesale.
                if (library[(size_t)atNew] == edit.record)
                    outcome.keptOther = false; // made already
                else if (refuseTakenName)
                    outcome = {true, {}, false};
                else if (holdsExpected)
                    library[(size_t)at].name = outcome.storedAs = nameBeside (library, edit.newName, nullptr);
                else
                    putBeside (library, edit.record, edit.newName, outcome);
            }
            else if (holdsExpected)
            {
                library[(size_t)at].name = edit.newName; // keeps its place
            }
            else
            {
                // The expected record is not at the old name, so the renamed record is added under
                // its new name and anything at the old name stays.
                library.push_back (edit.record);
            }
            break;
        }

        case PresetEdit::Kind::remove:
            // Only the record the window saw is erased. A different record under the name is kept
            // and reported.
            if (holdsExpected)
                library.erase (library.begin() + at);
            else
                outcome.keptOther = at >= 0;
            break;
    }
    return outcome;
}

// Edits hold names as the window knew them. When an earlier edit in the sequence put a record
// beside its name, this edit is redirected to that name. A rename's record keeps its new name, and
// previous is renamed so that expectedRecord compares against the moved record.
PresetEdit EditSequence::follow (PresetEdit edit) const
{
    const auto moved = movedTo.find (edit.name);
    if (moved == movedTo.end())
        return edit;
    edit.name = moved->second;
    if (edit.kind != PresetEdit::Kind::rename)
        edit.record.name = moved->second; // a rename's record carries its new name
    edit.previous.name = moved->second;
    return edit;
}

// Applies the edit without recording anything, so callers can try an edit before deciding to note
// it.
EditSequence::Made EditSequence::make (SettingsPresetList& list, const PresetEdit& edit, bool refuseTakenName) const
{
    Made made;
    made.followed = follow (edit);
    made.outcome = applyPresetEdit (list, made.followed, refuseTakenName);
    return made;
}

// The movedTo keys use the unfollowed edit's names. Example: a store of "Mix" placed as "Mix (2)"
// maps "Mix" to "Mix (2)", so a later rename of "Mix" acts on "Mix (2)". A rename or remove drops
// the old name's mapping first.
void EditSequence::note (const PresetEdit& edit, const Made& made)
{
    if (edit.kind != PresetEdit::Kind::store)
        movedTo.erase (edit.name); // deleted, or renamed away
    if (made.outcome.storedAs.isNotEmpty())
        movedTo[edit.resultingName()] = made.outcome.storedAs;
    if (made.outcome.refused)
        return; // nothing changed
    // Every name whose record may have changed is kept for showIn: the followed name, the
    // resulting name and any name placed beside.
    touched.addIfNotAlreadyThere (made.followed.name);
    if (made.followed.kind != PresetEdit::Kind::remove)
        touched.addIfNotAlreadyThere (made.followed.resultingName());
    if (made.outcome.storedAs.isNotEmpty())
        touched.addIfNotAlreadyThere (made.outcome.storedAs);
}

EditSequence::Made EditSequence::makeAndNote (SettingsPresetList& list, const PresetEdit& edit)
{
    const auto made = make (list, edit);
    note (edit, made);
    return made;
}

// Only touched names are copied. A name missing from madeIn is erased from shown, one in both is
// replaced in place, and one only in madeIn is appended. Records that no edit touched stay as they
// were in shown.
void EditSequence::showIn (SettingsPresetList& shown, const SettingsPresetList& madeIn) const
{
    for (const auto& name : touched)
    {
        const auto inShown = indexOfSettingsPreset (shown, name);
        const auto inMade = indexOfSettingsPreset (madeIn, name);
        if (inMade < 0)
        {
            if (inShown >= 0)
                shown.erase (shown.begin() + inShown);
        }
        else if (inShown >= 0)
        {
            shown[(size_t)inShown] = madeIn[(size_t)inMade];
        }
        else
        {
            shown.push_back (madeIn[(size_t)inMade]);
        }
    }
}

// library is taken by value: the edits are replayed on a copy, and shown receives only the touched
// results.
void showWaitingEdits (SettingsPresetList& shown, SettingsPresetList library, const std::vector<PresetEdit>& edits)
{
    EditSequence sequence;
    for (const auto& edit : edits)
        sequence.makeAndNote (library, edit);
    sequence.showIn (shown, library);
}

// A project record is added only when its name is not a factory name and not yet held. Among
// project records that share a name, the first one wins.
void addMissingPresets (SettingsPresetList& library, const SettingsPresetList& projectPresets)
{
    auto held = namesIn (library);
    for (const auto& record : projectPresets)
        if (!PresetNames::isFactorySettingsPreset (record.name) && held.insert (record.name).second)
            library.push_back (record);
    // The factory presets with their factory values, in their places.
    mergeFactorySettingsPresets (library);
}

// Appends each library record whose name the window lacks and that is not in leftOut, keeping
// library order. Returns whether any record was added.
bool takeInLibraryPresets (SettingsPresetList& window, const SettingsPresetList& library,
                           const juce::StringArray& leftOut)
{
    bool changed = false;
    auto shown = namesIn (window);
    for (const auto& record : library)
    {
        if (leftOut.contains (record.name) || !shown.insert (record.name).second)
            continue;
        window.push_back (record);
        changed = true;
    }
    return changed;
}

//==============================================================================
std::vector<PresetListItem> presetListItems (const SettingsPresetList& presets)
{
    // The item id is the index plus one, so the ids stay tied to positions even where a nameless
    // record gets no item. The program-settings entry always comes last, and the extra slot
    // reserved is for it.
    std::vector<PresetListItem> items;
    items.reserve (presets.size() + 1);
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name.isNotEmpty())
            items.push_back ({(int)i + 1, presets[i].name});
    items.push_back ({programSettingsItemId, PresetNames::programSettingsEntry});
    return items;
}

// Example: item id 3 gives index 2. Id 0, the program-settings id and ids above numPresets all
// give -1.
int presetIndexForItemId (int itemId, int numPresets) noexcept
{
    if (itemId >= 1 && itemId <= numPresets && itemId != programSettingsItemId)
        return itemId - 1;
    return -1;
}

// Returns 0 for an index outside the list or a nameless record, since neither has an item.
int itemIdForPresetIndex (const SettingsPresetList& presets, int index)
{
    if (index < 0 || index >= (int)presets.size() || presets[(size_t)index].name.isEmpty())
        return 0;
    return index + 1;
}

// The settings combo's choice wins, and the main combo is the fallback. With no presets, or no
// preset chosen in either combo, the result is -1.
int currentSettingsPresetIndex (int settingsComboItemId, int mainComboItemId, int numPresets) noexcept
{
    if (numPresets <= 0)
        return -1;
    if (const auto i = presetIndexForItemId (settingsComboItemId, numPresets); i >= 0)
        return i;
    return presetIndexForItemId (mainComboItemId, numPresets);
}

// With no presets this still returns 0, so the caller must check that the list is not empty.
// Example: index 7 with 5 presets gives 4.
int clampPresetIndex (int index, int numPresets) noexcept
{
    return juce::jlimit (0, juce::jmax (0, numPresets - 1), index);
}

//==============================================================================
namespace
{
// Example: a curve of 0.04 shows as 0.5, and anything beyond ±0.08 shows as ±1.
constexpr float curveDisplayScale = 0.08f; // a curve parameter of 0.08 shows as 1.0
// Applying limits: a factory highDisplayFreq of 3000 becomes 8000, and a floor of 70 becomes 60.
constexpr float minHighDisplayFreq = 8000.0f, maxHighDisplayFreq = 24000.0f;
constexpr float maxOverlapPercent = 100.0f;
constexpr int minOverlapSlope = 6, maxOverlapSlope = 24;
constexpr float minFloorDb = 6.0f, maxFloorDb = 60.0f;

// A clamp with a defined answer for NaN (which slips through any comparison).
float clampOr (float value, float low, float high, float fallback) noexcept
{
    return std::isnan (value) ? fallback : juce::jlimit (low, high, value);
}

float numberOr (float value, float fallback) noexcept
{
    return std::isnan (value) ? fallback : value;
}
} // namespace

// Clamps the values the editor and engine both use. NaN falls back to the default preset's value,
// or to 0 for the curves. overlapSlope is an int, so it is only clamped to 6..24.
AppliedEqSettings editorValuesForPreset (const SettingsPreset& p)
{
    const SettingsPreset defaults;
    AppliedEqSettings a;
    a.lowCurveDisplay = clampOr (p.lowCurve / curveDisplayScale, -1.0f, 1.0f, 0.0f);
    a.highCurveDisplay = clampOr (p.highCurve / curveDisplayScale, -1.0f, 1.0f, 0.0f);
    a.highDisplayFreq = clampOr (p.highDisplayFreq, minHighDisplayFreq, maxHighDisplayFreq, defaults.highDisplayFreq);
    a.lowOverlap = clampOr (p.lowOverlap, 0.0f, maxOverlapPercent, defaults.lowOverlap);
    a.midOverlap = clampOr (p.midOverlap, 0.0f, maxOverlapPercent, defaults.midOverlap);
    a.highOverlap = clampOr (p.highOverlap, 0.0f, maxOverlapPercent, defaults.highOverlap);
    a.overlapSlope = juce::jlimit (minOverlapSlope, maxOverlapSlope, p.overlapSlope);
    a.lowAttenuation = clampOr (p.lowAttenuation, minFloorDb, maxFloorDb, defaults.lowAttenuation);
    a.midAttenuation = clampOr (p.midAttenuation, minFloorDb, maxFloorDb, defaults.midAttenuation);
    a.highAttenuation = clampOr (p.highAttenuation, minFloorDb, maxFloorDb, defaults.highAttenuation);
    return a;
}

// The value is snapped to a legal value and normalised, then sent inside begin and end gesture
// calls so the host records one edit. An id with no parameter is skipped silently.
void setPlainParameterAsGesture (TarnwellAudioProcessor& processor, const char* parameterId, float plainValue)
{
    auto* parameter = processor.parameterState.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter->endChangeGesture();
}

void setBoolParameterAsGesture (TarnwellAudioProcessor& processor, const char* parameterId, bool on)
{
    auto* parameter = processor.parameterState.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
    parameter->endChangeGesture();
}

// NaN fields take the default preset's values. Overlap and floors go through the processor's
// setters already clamped by editorValuesForPreset, and those clamped values are returned so the
// editor shows what the engine received.
AppliedEqSettings applySettingsPresetToEngine (TarnwellAudioProcessor& processor, const SettingsPreset& p)
{
    const SettingsPreset d;
    setPlainParameterAsGesture (processor, ParamIds::lowCurve, numberOr (p.lowCurve, d.lowCurve));
    setPlainParameterAsGesture (processor, ParamIds::highCurve, numberOr (p.highCurve, d.highCurve));
    setPlainParameterAsGesture (processor, ParamIds::lowMidSplit, numberOr (p.lowMidSplit, d.lowMidSplit));
    setPlainParameterAsGesture (processor, ParamIds::midHighSplit, numberOr (p.midHighSplit, d.midHighSplit));
    setPlainParameterAsGesture (processor, ParamIds::resonance, numberOr (p.resonance, d.resonance));
    setPlainParameterAsGesture (processor, ParamIds::outputGain, numberOr (p.outputGain, d.outputGain));

    const auto applied = editorValuesForPreset (p);
    processor.setOverlapSettings (applied.lowOverlap, applied.midOverlap, applied.highOverlap, applied.overlapSlope);
    processor.setAttenuationFloors (applied.lowAttenuation, applied.midAttenuation, applied.highAttenuation);

    setPlainParameterAsGesture (processor, ParamIds::lowGain, numberOr (p.lowGain, d.lowGain));
    setPlainParameterAsGesture (processor, ParamIds::midGain, numberOr (p.midGain, d.midGain));
    setPlainParameterAsGesture (processor, ParamIds::highGain, numberOr (p.highGain, d.highGain));
    setPlainParameterAsGesture (processor, ParamIds::filter, numberOr (p.filter, d.filter));
    setBoolParameterAsGesture (processor, ParamIds::eqPower, p.eqPower);
    setBoolParameterAsGesture (processor, ParamIds::filterPower, p.filterPower);
    return applied;
}

// Each value falls back to the default preset's value when its parameter is missing.
// highDisplayFreq comes from the caller, not from the engine.
SettingsPreset captureSettingsPreset (const TarnwellAudioProcessor& processor, const juce::String& name,
                                      float highDisplayFreq)
{
    const auto& state = processor.parameterState;
    SettingsPreset p;
    p.name = name;

    auto plainValueOf = [&state] (const char* id, float fallback)
    {
        if (auto* parameter = state.getParameter (id))
        {
            const auto& range = parameter->getNormalisableRange();
            // The normalised value is clamped before it is converted, so the result stays within
            // the parameter's range.
            const auto normalised = juce::jlimit (0.0f, 1.0f, parameter->getValue());
            return range.snapToLegalValue (range.convertFrom0to1 (normalised));
        }
        return fallback;
    };
    auto rawValueOf = [&state] (const char* id, float fallback)
    {
        // Gains and filter are read raw, without snapping, so a value the host set between steps
        // is kept as it is.
        if (auto* raw = state.getRawParameterValue (id))
            return raw->load();
        return fallback;
    };
    auto switchOf = [&state] (const char* id, bool fallback)
    {
        // A switch counts as on above the halfway point.
        if (auto* parameter = state.getParameter (id))
            return parameter->getValue() > 0.5f;
        return fallback;
    };

    p.lowCurve = plainValueOf (ParamIds::lowCurve, p.lowCurve);
    p.highCurve = plainValueOf (ParamIds::highCurve, p.highCurve);
    p.lowMidSplit = plainValueOf (ParamIds::lowMidSplit, p.lowMidSplit);
    p.midHighSplit = plainValueOf (ParamIds::midHighSplit, p.midHighSplit);
    p.resonance = plainValueOf (ParamIds::resonance, p.resonance);
    p.outputGain = plainValueOf (ParamIds::outputGain, p.outputGain);
    p.highDisplayFreq = highDisplayFreq;

    // The engine's EQ settings, not the editor's copy: they are what the user hears.
    p.lowOverlap = processor.lowOverlap.load();
    p.midOverlap = processor.midOverlap.load();
    p.highOverlap = processor.highOverlap.load();
    p.overlapSlope = processor.overlapSlope.load();
    p.lowAttenuation = processor.lowAttenuation.load();
    p.midAttenuation = processor.midAttenuation.load();
    p.highAttenuation = processor.highAttenuation.load();

    p.lowGain = rawValueOf (ParamIds::lowGain, p.lowGain);
    p.midGain = rawValueOf (ParamIds::midGain, p.midGain);
    p.highGain = rawValueOf (ParamIds::highGain, p.highGain);
    p.filter = rawValueOf (ParamIds::filter, p.filter);
    p.eqPower = switchOf (ParamIds::eqPower, p.eqPower);
    p.filterPower = switchOf (ParamIds::filterPower, p.filterPower);
    return p;
}
} // namespace SettingsPresets
