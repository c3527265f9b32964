/*
 * Checks the settings-preset layer against fixed expectations: a default record's neutral values,
 * the eleven factory presets with their values and order, and the list operations that merge
 * factory and user presets, upsert by exact name, merge two lists and apply a window's edits to
 * the library. Further tests cover the rules for new and renamed preset names, the name counter's
 * range, and how list items map to record indices through item IDs. The last group drives a real
 * engine: applying a preset must raise exactly one gesture per applied parameter and clamp or snap
 * values only on the way in, and a capture applied to a fresh engine must capture back equal. Each
 * test builds its own lists and engine, so no state passes between tests.
 */
#include "settings/SettingsPreset.h"
#include "engine/Parameters.h"
#include "engine/TarnwellAudioProcessor.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <set>

namespace
{
// Gives the names in list order, duplicates and empty names included, so a comparison with
// factoryOrder checks both which names are present and where they stand.
std::vector<juce::String> namesOf (const SettingsPresetList& list)
{
    std::vector<juce::String> names;
    for (const auto& p : list)
        names.push_back (p.name);
    return names;
}

// The expected display order of the factory presets; several tests compare the first eleven
// entries of a merged list against it, so any change of order or name in the factory list has to
// be made here too.
const std::vector<juce::String> factoryOrder{"Default",    "DJ EM", "X1",       "X1+",     "Rain",     "Eclair",
                                             "Eclair Iso", "Dnon",  "NaNuMork", "3D Lift", "WohNzNzNz"};

// Builds a test record with the given name and lowGain; lowOverlap is set to 11, a value no
// factory row and no default record has, so these records never compare equal to either.
SettingsPreset userPreset (const juce::String& name, float lowGain)
{
    SettingsPreset p;
    p.name = name;
    p.lowGain = lowGain;
    p.lowOverlap = 11.0f;
    return p;
}
} // namespace

// Pins every field of a default-constructed record, comparing the floats as one vector so a single
// mismatch shows the whole set; the stored resonance stays 0.707 here, whereas an engine snaps it
// to 0.71 when it is applied.
TEST (SettingsPresetRecord, DefaultsAreTheUnclampedNeutralValues)
{
    const SettingsPreset p;
    EXPECT_TRUE (p.name.isEmpty());
    const std::vector<float> floats{
        p.lowCurve,        p.highCurve,  p.lowMidSplit, p.midHighSplit, p.resonance,      p.outputGain,
        p.highDisplayFreq, p.lowOverlap, p.midOverlap,  p.highOverlap,  p.lowAttenuation, p.midAttenuation,
        p.highAttenuation, p.lowGain,    p.midGain,     p.highGain,     p.filter};
    // Same order as the floats above: two curves, two splits, resonance, output gain, display
    // ceiling, three overlaps, three floors, three gains, filter.
    const std::vector<float> expected{0, 0, 300, 3000, 0.707f, 0, 20000, 35, 35, 35, 60, 60, 60, 0, 0, 0, 0};
    EXPECT_EQ (floats, expected);
    EXPECT_EQ (p.overlapSlope, 12);
    EXPECT_TRUE (p.eqPower);
    EXPECT_TRUE (p.filterPower);
}

// The names are checked with ASSERT first, so the per-row loop runs only when the list and the
// rows line up index by index.
TEST (FactoryPresets, ElevenInOrderWithTheirValues)
{
    const auto list = SettingsPresets::makeFactorySettingsPresets();
    ASSERT_EQ (namesOf (list), factoryOrder);

    // One row per factory preset in factoryOrder; ceiling stands for highDisplayFreq and floors
    // for the three attenuation fields. outputGain, eqPower and filterPower have no column because
    // the loop expects 0, true and true for every preset.
    struct Row
    {
        float lowCurve, highCurve, lowMidSplit, midHighSplit, resonance, ceiling, overlaps[3];
        int slope;
        float floors[3], gains[3], filter;
    };
    // clang-format off
    const Row rows[] = {
        { 0, 0, 300, 3000, 0.71f, 20000, { 35, 35, 35 }, 12, { 60, 60, 60 }, { 0, 0, 0 }, 0 },
        { 0, 0, 300, 1300, 0.707f, 13000, { 42, 40, 40 }, 18, { 26, 26, 26 }, { 0, 0, 0 }, 0 },
        { 0, 0, 350, 1500, 0.707f, 10000, { 72, 76, 72 }, 9, { 60, 30, 60 }, { 0, 0, 0 }, 0 },
        { 0, 0, 180, 1100, 0.707f, 3000, { 68, 72, 68 }, 9, { 60, 30, 60 }, { 0, 0, 0 }, 0 },
        { 0, 0, 300, 4000, 0.707f, 12000, { 50, 50, 50 }, 12, { 40, 40, 40 }, { 0, 0, 0 }, 0 },
        { 0, 0, 200, 6800, 0.71f, 20000, { 60, 60, 60 }, 12, { 30, 25, 30 }, { 0, 0, 0 }, 0 },
        { 0, 0, 300, 4000, 0.9f, 20000, { 35, 35, 35 }, 24, { 70, 40, 70 }, { 0, 0, 0 }, 0 },
        { 0, 0, 300, 4000, 0.707f, 8000, { 58, 58, 58 }, 12, { 30, 30, 30 }, { 0, 0, 0 }, 0 },
        { 0, 0.01f, 250, 3500, 0.71f, 20000, { 65.6f, 65.6f, 65.6f }, 9, { 60, 60, 60 }, { 0, 0, 0 }, 0 },
        { 0, 0.01f, 300, 3000, 1.88f, 20000, { 35, 35, 35 }, 12, { 60, 60, 60 }, { -0.28f, 0.09f, 0.22f }, 0.17f },
        { -0.04f, 0.01f, 140.88f, 3692.62f, 0.59f, 20000, { 35, 35, 35 }, 12, { 60, 60, 60 }, { 0.01f, -0.18f, 0.69f }, -0.01f },
    };
    // clang-format on

    for (size_t i = 0; i < list.size(); ++i)
    {
        // Names the preset on any failure in this iteration, since all eleven rows go through the
        // same checks.
        SCOPED_TRACE (list[i].name);
        const auto& p = list[i];
        const auto& r = rows[i];
        EXPECT_EQ (p.lowCurve, r.lowCurve);
        EXPECT_EQ (p.highCurve, r.highCurve);
        EXPECT_EQ (p.lowMidSplit, r.lowMidSplit);
        EXPECT_EQ (p.midHighSplit, r.midHighSplit);
        EXPECT_EQ (p.resonance, r.resonance);
        EXPECT_EQ (p.outputGain, 0.0f);
        EXPECT_EQ (p.highDisplayFreq, r.ceiling);
        EXPECT_EQ (p.lowOverlap, r.overlaps[0]);
        EXPECT_EQ (p.midOverlap, r.overlaps[1]);
        EXPECT_EQ (p.highOverlap, r.overlaps[2]);
        EXPECT_EQ (p.overlapSlope, r.slope);
        EXPECT_EQ (p.lowAttenuation, r.floors[0]);
        EXPECT_EQ (p.midAttenuation, r.floors[1]);
        EXPECT_EQ (p.highAttenuation, r.floors[2]);
        EXPECT_EQ (p.lowGain, r.gains[0]);
        EXPECT_EQ (p.midGain, r.gains[1]);
        EXPECT_EQ (p.highGain, r.gains[2]);
        EXPECT_EQ (p.filter, r.filter);
        EXPECT_TRUE (p.eqPower);
        EXPECT_TRUE (p.filterPower);
    }
    // 0.71 and 0.707 are different stored values.
    EXPECT_NE (list[0].resonance, list[1].resonance);
}

// Merging into nothing must give the factory list equal field by field, not merely the same names.
TEST (FactoryPresets, MergeIntoAnEmptyListGivesTheElevenInDisplayOrder)
{
    SettingsPresetList list;
    SettingsPresets::mergeFactorySettingsPresets (list);
    EXPECT_EQ (namesOf (list), factoryOrder);
    EXPECT_EQ (list, SettingsPresets::makeFactorySettingsPresets());
}

// A stored record counts as a factory preset only on a byte-exact name: a different case, a
// leading, trailing or doubled space makes it a user preset.
TEST (FactoryPresets, MergeRestoresFactoryNamesOnlyOnAnExactMatch)
{
    struct Case
    {
        const char* storedName;
        bool isFactory;
    };
    const Case cases[] = {{"Rain", true},  {"rain", false},      {"Rain ", false},      {" Rain", false},
                          {"RAIN", false}, {"Eclair Iso", true}, {"Eclair  Iso", false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.storedName);
        // Club stands first in the stored list, yet both branches expect it at index 11, so the
        // merge moves the whole factory block ahead of the user presets.
        SettingsPresetList list{userPreset ("Club", 0.5f), userPreset (c.storedName, 0.3f)};
        SettingsPresets::mergeFactorySettingsPresets (list);

        const auto index = SettingsPresets::indexOfSettingsPreset (list, c.storedName);
        ASSERT_GE (index, 0);
        if (c.isFactory)
        {
            // An exact match is absorbed into the factory block: 11 factory presets plus Club
            // gives 12, and the stored record's 0.3 lowGain gives way to the factory record.
            ASSERT_EQ (list.size(), 12u);
            EXPECT_EQ (namesOf (SettingsPresetList (list.begin(), list.begin() + 11)), factoryOrder);
            EXPECT_EQ (list[11].name, "Club");
            const auto factory = SettingsPresets::makeFactorySettingsPresets();
            EXPECT_EQ (list[(size_t)index],
                       factory[(size_t)SettingsPresets::indexOfSettingsPreset (factory, c.storedName)]);
        }
        else
        {
            // A near-miss is kept as a user preset: 11 factory presets plus Club plus the stored
            // record gives 13, with the stored record last at 12 keeping its own values.
            ASSERT_EQ (list.size(), 13u);
            EXPECT_EQ (namesOf (SettingsPresetList (list.begin(), list.begin() + 11)), factoryOrder);
            // A user preset keeps its values and its place after the factory presets.
            EXPECT_EQ (list[11].name, "Club");
            EXPECT_EQ (index, 12);
            EXPECT_EQ (list[12].lowGain, 0.3f);
        }
        // Ties the merge to PresetNames::isFactorySettingsPreset, so both agree on which names
        // count as factory names.
        EXPECT_FALSE (PresetNames::isFactorySettingsPreset (c.storedName) != c.isFactory);
    }
}

// Only the first record under a factory name joins the factory block: the first Rain (0.1) takes
// the factory values, while the second Rain stays after A with its 0.4, giving 11 + A + Rain = 13.
TEST (FactoryPresets, ASecondRecordWithAFactoryNameStaysAmongTheUserPresets)
{
    SettingsPresetList list{userPreset ("Rain", 0.1f), userPreset ("A", 0.2f), userPreset ("Rain", 0.4f)};
    SettingsPresets::mergeFactorySettingsPresets (list);
    ASSERT_EQ (list.size(), 13u);
    EXPECT_EQ (list[4].name, "Rain");
    EXPECT_EQ (list[4].lowGain, 0.0f); // factory values again
    EXPECT_EQ (list[11].name, "A");
    EXPECT_EQ (list[12].name, "Rain");
    EXPECT_EQ (list[12].lowGain, 0.4f);
}

TEST (SettingsPresetList, UpsertReplacesTheFirstExactNameOrAppends)
{
    SettingsPresetList list{userPreset ("A", 0.1f), userPreset ("B", 0.2f), userPreset ("A", 0.3f)};
    SettingsPresets::upsertSettingsPreset (list, userPreset ("A", 0.9f));
    EXPECT_EQ (list[0].lowGain, 0.9f);
    EXPECT_EQ (list[2].lowGain, 0.3f);

    SettingsPresets::upsertSettingsPreset (list, userPreset ("a", 0.5f));
    ASSERT_EQ (list.size(), 4u);
    EXPECT_EQ (list[3].name, "a");
}

// The merge keeps the first list's records in their order and then appends the second list's
// records whose names it lacks; for Club, present in both, the first list's 0.2 beats the file's
// 0.7.
TEST (SettingsPresetList, MergeOfTwoListsKeepsEveryPresetAndPrefersTheFirst)
{
    const SettingsPresetList state{userPreset ("Techno", 0.1f), userPreset ("Club", 0.2f)};
    const SettingsPresetList file{userPreset ("Club", 0.7f), userPreset ("Radio", 0.3f), userPreset ("House", 0.4f)};

    const auto merged = SettingsPresets::mergeSettingsPresetLists (state, file);
    EXPECT_EQ (namesOf (merged), (std::vector<juce::String>{"Techno", "Club", "Radio", "House"}));
    EXPECT_EQ (merged[1].lowGain, 0.2f); // the preferred list's record wins
    EXPECT_EQ (merged[2].lowGain, 0.3f);
}

// The three Club records differ only in lowGain: 0.1 is what the window held, 0.6 what was saved
// elsewhere, 0.9 the window's new values. overwrite and remove carry the record the window last
// held, so the library can tell whether the disk record changed since.
TEST (SettingsPresetList, AWindowsEditsChangeOnlyWhatTheyName)
{
    using SettingsPresets::PresetEdit;
    const auto club = userPreset ("Club", 0.1f), clubElsewhere = userPreset ("Club", 0.6f),
               clubHere = userPreset ("Club", 0.9f), radio = userPreset ("Radio", 0.2f),
               radioMixHere = userPreset ("Radio Mix", 0.25f), radioMixElsewhere = userPreset ("Radio Mix", 0.5f),
               house = userPreset ("House", 0.3f), fresh = userPreset ("Fresh", 0.4f);
    // Copies a record under a new name with its values kept, to spell out the suffixed records the
    // edits are expected to produce.
    auto renamed = [] (SettingsPreset p, const char* name)
    {
        p.name = name;
        return p;
    };
    struct Case
    {
        const char* what;
        SettingsPresetList disk;
        PresetEdit edit;
        SettingsPresetList expected;
    };
    // No case drops a record: when the disk holds different values under the name, the window's
    // record goes in with a " (2)" suffix, while the same values add nothing. In the rename onto a
    // taken name, the disk's Radio record keeps its place and becomes "Radio Mix (2)" beside the
    // other Radio Mix.
    const Case cases[] = {
        {"a new preset is appended", {club, radio}, PresetEdit::store (fresh), {club, radio, fresh}},
        {"an overwrite replaces the values in place",
         {club, radio},
         PresetEdit::overwrite (clubHere, club),
         {clubHere, radio}},
        {"an overwrite of a preset deleted elsewhere brings it back",
         {radio},
         PresetEdit::overwrite (clubHere, club),
         {radio, clubHere}},
        {"an overwrite of a preset changed elsewhere since keeps that change and goes in beside it",
         {clubElsewhere, radio},
         PresetEdit::overwrite (clubHere, club),
         {clubElsewhere, radio, renamed (clubHere, "Club (2)")}},
        {"a new preset under a name saved elsewhere goes in beside it",
         {clubElsewhere},
         PresetEdit::store (clubHere),
         {clubElsewhere, renamed (clubHere, "Club (2)")}},
        {"a new preset the library holds with the same values changes nothing",
         {clubHere},
         PresetEdit::store (clubHere),
         {clubHere}},
        {"a delete drops the record the window held", {club, radio}, PresetEdit::remove (club), {radio}},
        {"a delete leaves a record saved under the name since",
         {clubElsewhere, radio},
         PresetEdit::remove (club),
         {clubElsewhere, radio}},
        {"a delete of a preset already gone changes nothing", {radio}, PresetEdit::remove (club), {radio}},
        {"a rename keeps the library's place and values",
         {club, radio, house},
         PresetEdit::rename ("Radio", renamed (radio, "Radio Mix")),
         {club, renamed (radio, "Radio Mix"), house}},
        {"a rename onto a name saved elsewhere keeps that preset and both records",
         {renamed (radioMixHere, "Radio"), radioMixElsewhere},
         PresetEdit::rename ("Radio", radioMixHere),
         {renamed (radioMixHere, "Radio Mix (2)"), radioMixElsewhere}},
        {"a rename of a preset the library lacks adds the window's record",
         {club},
         PresetEdit::rename ("Radio", radioMixHere),
         {club, radioMixHere}},
        {"a rename leaves a record saved under the old name since and adds the window's",
         {radio, house},
         PresetEdit::rename ("Radio", radioMixHere),
         {radio, house, radioMixHere}},
        {"a rename of a record saved elsewhere since, onto a taken name, adds the window's beside",
         {radio, radioMixElsewhere},
         PresetEdit::rename ("Radio", radioMixHere),
         {radio, radioMixElsewhere, renamed (radioMixHere, "Radio Mix (2)")}},
        {"the names compare exactly",
         {userPreset ("club", 0.3f)},
         PresetEdit::remove (club),
         {userPreset ("club", 0.3f)}},
    };
    // Each edit is applied twice, with the list checked after each; the second pass must leave the
    // list as it was, so an edit has to recognise its own earlier result, such as the suffixed
    // copy or the dropped record.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto library = c.disk;
        SettingsPresets::applyPresetEdit (library, c.edit);
        EXPECT_EQ (library, c.expected);
        // A change made twice (written again after a failed write) changes nothing more.
        SettingsPresets::applyPresetEdit (library, c.edit);
        EXPECT_EQ (library, c.expected);
    }

    // Made at once from a window, an edit onto a name the library holds, which the user was
    // not asked about, is refused and changes nothing; what the user chose goes in.
    struct AtOnce
    {
        const char* what;
        SettingsPresetList disk;
        PresetEdit edit;
        bool refused;
        SettingsPresetList expected;
    };
    // With the third argument true, the same store and rename that above went in as " (2)" copies
    // are instead reported refused, while an overwrite still goes in, beside the disk record when
    // that record changed since.
    const AtOnce atOnce[] = {
        {"a new preset under a name saved elsewhere",
         {clubElsewhere},
         PresetEdit::store (clubHere),
         true,
         {clubElsewhere}},
        {"a rename onto a name saved elsewhere",
         {radio, radioMixElsewhere},
         PresetEdit::rename ("Radio", radioMixHere),
         true,
         {radio, radioMixElsewhere}},
        {"an overwrite the user chose", {club}, PresetEdit::overwrite (clubHere, club), false, {clubHere}},
        {"an overwrite of a record saved elsewhere since goes in beside it",
         {clubElsewhere},
         PresetEdit::overwrite (clubHere, club),
         false,
         {clubElsewhere, renamed (clubHere, "Club (2)")}},
        {"a new name", {club}, PresetEdit::store (fresh), false, {club, fresh}},
    };
    for (const auto& c : atOnce)
    {
        SCOPED_TRACE (c.what);
        auto library = c.disk;
        // Both the refused flag and the list are checked, so a refusal must leave the disk list
        // exactly as it was.
        EXPECT_EQ (SettingsPresets::applyPresetEdit (library, c.edit, true).refused, c.refused);
        EXPECT_EQ (library, c.expected);
    }
}

// Covers both directions between an opening window and the library: addMissingPresets takes from
// the window only what the library lacks, and takeInLibraryPresets gives the window what it lacks
// from the library.
TEST (SettingsPresetList, AnOpeningWindowAddsOnlyWhatTheLibraryLacks)
{
    const auto clubLibrary = userPreset ("Club", 0.9f), clubProject = userPreset ("Club", 0.1f),
               techno = userPreset ("Techno", 0.2f);
    // Index 4 is Rain in factoryOrder; its lowGain is changed so the test can see the factory
    // values come back.
    auto rainEdited = SettingsPresets::makeFactorySettingsPresets()[4];
    rainEdited.lowGain = 0.5f;

    SettingsPresetList library{clubLibrary, rainEdited};
    auto window = SettingsPresets::makeFactorySettingsPresets();
    window.push_back (clubProject);
    window.push_back (techno);
    // The library starts with Club at 0.9 and the edited Rain; afterwards it holds 11 factory
    // presets, then its own Club, then Techno: 13 records. The window's Club at 0.1 is not taken
    // since the library has that name.
    SettingsPresets::addMissingPresets (library, window);

    // The factory presets stand first, in their order, as in every list.
    ASSERT_EQ (library.size(), 13u);
    EXPECT_EQ (library[4], SettingsPresets::makeFactorySettingsPresets()[4]) << "factory values come back";
    EXPECT_EQ (library[11], clubLibrary) << "a project's older record never overwrites the library's";
    EXPECT_EQ (library[12], techno);

    // The window takes in what the library has and it lacks, except what it left out.
    SettingsPresetList windowB{clubProject};
    // Club is already in the window and Radio is in the excluded names, so only Techno is appended
    // after the window's own Club; the call returns true because the window gained a record.
    EXPECT_TRUE (SettingsPresets::takeInLibraryPresets (windowB, {clubLibrary, techno, userPreset ("Radio", 0)},
                                                        juce::StringArray{"Radio"}));
    EXPECT_EQ (windowB, (SettingsPresetList{clubProject, techno}));
    // A second call that brings nothing new returns false, so the return value says whether the
    // window changed.
    EXPECT_FALSE (SettingsPresets::takeInLibraryPresets (windowB, {clubLibrary}, {}));
}

// Typed names are trimmed of surrounding whitespace before any check, while comparisons stay
// case-sensitive: " Rain " and " Club\t" are caught, "rain" and "club" are acceptable.
TEST (PresetNames, RulesForNewNamesAndRenames)
{
    using PresetNames::NameCheck;
    // Default sits at index 0, so the rename cases can try renaming a record with a factory name.
    const SettingsPresetList list{userPreset ("Default", 0), userPreset ("Club", 0), userPreset ("Radio", 0)};

    struct NewCase
    {
        const char* typed;
        NameCheck expected;
    };
    const NewCase newCases[] = {
        {"", NameCheck::empty},
        {"   ", NameCheck::empty},
        {"= Program Settings =", NameCheck::reservedEntry},
        {"  = Program Settings =  ", NameCheck::reservedEntry},
        {"Rain", NameCheck::reservedFactory},
        {" Rain ", NameCheck::reservedFactory},
        {"rain", NameCheck::acceptable},
        {"Club", NameCheck::taken},
        {" Club\t", NameCheck::taken},
        {"club", NameCheck::acceptable},
        {"Night Set", NameCheck::acceptable},
    };
    for (const auto& c : newCases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (PresetNames::checkNewPresetName (list, c.typed), c.expected);
    }

    struct RenameCase
    {
        int index;
        const char* typed;
        NameCheck expected;
    };
    // Retyping a preset's own name, after trimming, is unchanged rather than taken; the factory
    // name at index 0 can't be renamed to anything; an index past the list's end reports taken.
    const RenameCase renameCases[] = {
        {1, "  Club  ", NameCheck::unchanged},
        {1, "club", NameCheck::acceptable},
        {1, "Radio", NameCheck::taken},
        {1, "Rain", NameCheck::reservedFactory},
        {1, "= Program Settings =", NameCheck::reservedEntry},
        {1, " ", NameCheck::empty},
        {0, "My Default", NameCheck::reservedFactory}, // a factory preset keeps its name
        {7, "Anything", NameCheck::taken},             // outside the list: nothing happens
    };
    for (const auto& c : renameCases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (PresetNames::checkPresetRename (list, c.index, c.typed), c.expected);
    }

    // defaultPresetName formats the counter as "Preset N"; isProgramSettingsEntry trims but
    // compares case exactly; trimTypedName strips tabs and newlines as well as spaces.
    EXPECT_EQ (PresetNames::defaultPresetName (7), "Preset 7");
    EXPECT_TRUE (PresetNames::isProgramSettingsEntry (" = Program Settings = "));
    EXPECT_FALSE (PresetNames::isProgramSettingsEntry ("= program settings ="));
    EXPECT_EQ (PresetNames::trimTypedName ("\t Club \n"), "Club");
}

// clampPresetNameCounter turns a stored double into an int from 1 to 1000000: 3.9 is truncated to
// 3, zero, negatives, -1e300 and NaN give 1, and 1e6 or more gives 1000000.
TEST (PresetNames, CounterStaysWithinItsRange)
{
    struct Case
    {
        double stored;
        int expected;
    };
    const Case cases[] = {{7, 7},   {0, 1},     {-40, 1}, {1e12, 1000000}, {1e6, 1000000}, {std::nan (""), 1},
                          {3.9, 3}, {-1e300, 1}};
    for (const auto& c : cases)
        EXPECT_EQ (SettingsPresets::clampPresetNameCounter (c.stored), c.expected) << c.stored;

    // The increment stops at the same 1000000 ceiling instead of wrapping.
    EXPECT_EQ (SettingsPresets::nextPresetNameCounter (1), 2);
    EXPECT_EQ (SettingsPresets::nextPresetNameCounter (1000000), 1000000);
}

// Item IDs are record index plus one, so the nameless record at index 1 leaves a gap: A is 1, C is
// 3, D is 4, and the program settings entry comes last with its own ID.
TEST (PresetLists, ItemsGoByRecordIndexAndSkipNamelessRecords)
{
    const SettingsPresetList list{userPreset ("A", 0), userPreset ("", 0), userPreset ("C", 0), userPreset ("D", 0)};
    const auto items = SettingsPresets::presetListItems (list);
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].itemId, 1);
    EXPECT_EQ (items[1].itemId, 3);
    EXPECT_EQ (items[1].text, "C");
    EXPECT_EQ (items[2].itemId, 4);
    EXPECT_EQ (items[3].itemId, SettingsPresets::programSettingsItemId);
    EXPECT_EQ (items[3].text, "= Program Settings =");

    // The entry "D" stands at position 2 but is record 3: selection goes by ID.
    EXPECT_EQ (SettingsPresets::presetIndexForItemId (items[2].itemId, (int)list.size()), 3);
    // The program settings entry maps to -1, meaning no preset.
    EXPECT_EQ (SettingsPresets::presetIndexForItemId (SettingsPresets::programSettingsItemId, (int)list.size()), -1);
    // A nameless record has no item, so its ID is 0, the same as for index 9 past the list.
    EXPECT_EQ (SettingsPresets::itemIdForPresetIndex (list, 1), 0);
    EXPECT_EQ (SettingsPresets::itemIdForPresetIndex (list, 3), 4);
    EXPECT_EQ (SettingsPresets::itemIdForPresetIndex (list, 9), 0);

    struct Case
    {
        int settingsId, mainId, numPresets, expected;
    };
    // A settings-list ID other than 0 is used ahead of the main list's ID and becomes its index by
    // subtracting one, so 2 gives 1 and main 4 gives 3; 0 in both, the program settings ID, 12
    // with 11 presets, and any ID with no presets all give -1.
    const Case cases[] = {
        {0, 4, 11, 3},                                       // only the main list shows preset 3
        {2, 4, 11, 1},                                       // the settings list goes first
        {0, 0, 11, -1},                                      // neither
        {SettingsPresets::programSettingsItemId, 0, 11, -1}, // the entry is no preset
        {12, 0, 11, -1},                                     // an ID beyond the list
        {1, 1, 0, -1},                                       // an empty list
    };
    for (const auto& c : cases)
        EXPECT_EQ (SettingsPresets::currentSettingsPresetIndex (c.settingsId, c.mainId, c.numPresets), c.expected);

    // Pins an index into 0 to size minus one, and gives 0 for an empty list rather than -1.
    EXPECT_EQ (SettingsPresets::clampPresetIndex (-3, 5), 0);
    EXPECT_EQ (SettingsPresets::clampPresetIndex (9, 5), 4);
    EXPECT_EQ (SettingsPresets::clampPresetIndex (2, 0), 0);
}

//==============================================================================
namespace
{
/** Counts the host's view of gestures and value changes per parameter index. */
struct GestureCounter : juce::AudioProcessorListener
{
    // Counts every value change the host hears per index, so a parameter set twice during one
    // apply shows as 2.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Marks the index as open; a second begin before its end fails, which catches nested or
    // overlapping gestures on one parameter.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++begins[index];
        EXPECT_EQ (open.count (index), 0u) << "nested gesture on " << index;
        open.insert (index);
    }
    // An end must close a gesture a begin opened; once every gesture has ended, the open set is
    // empty.
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++ends[index];
        EXPECT_EQ (open.count (index), 1u) << "end without begin on " << index;
        open.erase (index);
    }

    std::map<int, int> begins, ends, changes;
    std::set<int> open;
};

// Looks up a parameter's host index by its ID; each ID passed must exist in the engine's parameter
// state, as the pointer is used directly.
int indexOf (TarnwellAudioProcessor& engine, const char* id)
{
    return engine.parameterState.getParameter (id)->getParameterIndex();
}

// Converts the parameter's normalised 0 to 1 value back to its plain range, so tests compare in
// the same units the presets store.
float plainValue (TarnwellAudioProcessor& engine, const char* id)
{
    auto* p = engine.parameterState.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}
} // namespace

// 3D Lift has non-zero curves, gains, filter and a 1.88 resonance; the listener must see one
// begin, one end and one change on each of the twelve applied parameters and no gesture anywhere
// else.
TEST (ApplyPreset, EachOfTheTwelveParametersGetsExactlyOneGesture)
{
    TarnwellAudioProcessor engine;
    GestureCounter counter;
    engine.addListener (&counter);

    const auto factory = SettingsPresets::makeFactorySettingsPresets();
    SettingsPresets::applySettingsPresetToEngine (
        engine, factory[(size_t)SettingsPresets::indexOfSettingsPreset (factory, "3D Lift")]);
    // Removed before the counter, declared after the engine, is destroyed while the engine still
    // holds it as a listener.
    engine.removeListener (&counter);

    const char* applied[] = {ParamIds::lowCurve,  ParamIds::highCurve,  ParamIds::lowMidSplit, ParamIds::midHighSplit,
                             ParamIds::resonance, ParamIds::outputGain, ParamIds::lowGain,     ParamIds::midGain,
                             ParamIds::highGain,  ParamIds::filter,     ParamIds::eqPower,     ParamIds::filterPower};
    std::set<int> appliedIndices;
    for (auto* id : applied)
    {
        const auto i = indexOf (engine, id);
        appliedIndices.insert (i);
        EXPECT_EQ (counter.begins[i], 1) << id;
        EXPECT_EQ (counter.ends[i], 1) << id;
        EXPECT_EQ (counter.changes[i], 1) << id;
    }
    // Every index that saw a begin must be one of the twelve, so applying a preset touches no
    // other parameter.
    for (const auto& [index, count] : counter.begins)
        EXPECT_TRUE (appliedIndices.count (index) == 1) << "gesture on unrelated parameter " << index;
    EXPECT_TRUE (counter.open.empty());

    // 1.88, -0.28 and 0.17 come from the 3D Lift row and must survive the trip through normalised
    // values within float tolerance.
    EXPECT_FLOAT_EQ (plainValue (engine, ParamIds::resonance), 1.88f);
    EXPECT_FLOAT_EQ (plainValue (engine, ParamIds::lowGain), -0.28f);
    EXPECT_FLOAT_EQ (plainValue (engine, ParamIds::filter), 0.17f);
}

// Applying returns the values the engine took, while the preset record keeps its stored ones: X1+
// stores a 3000 ceiling that comes back as 8000, and Eclair Iso's stored 70 floors become 60 on
// the engine and in the result while its 40 and slope 24 pass unchanged.
TEST (ApplyPreset, ClampsOnlyWhenApplied)
{
    const auto factory = SettingsPresets::makeFactorySettingsPresets();
    const auto& x1plus = factory[(size_t)SettingsPresets::indexOfSettingsPreset (factory, "X1+")];
    const auto& eclairIso = factory[(size_t)SettingsPresets::indexOfSettingsPreset (factory, "Eclair Iso")];

    TarnwellAudioProcessor engine;
    const auto x1 = SettingsPresets::applySettingsPresetToEngine (engine, x1plus);
    EXPECT_EQ (x1.highDisplayFreq, 8000.0f);
    EXPECT_EQ (x1plus.highDisplayFreq, 3000.0f);

    const auto iso = SettingsPresets::applySettingsPresetToEngine (engine, eclairIso);
    EXPECT_EQ (engine.lowAttenuation.load(), 60.0f);
    EXPECT_EQ (engine.midAttenuation.load(), 40.0f);
    EXPECT_EQ (engine.highAttenuation.load(), 60.0f);
    EXPECT_EQ (iso.lowAttenuation, 60.0f);
    EXPECT_EQ (engine.overlapSlope.load(), 24);
    EXPECT_EQ (eclairIso.lowAttenuation, 70.0f);
    EXPECT_EQ (eclairIso.highAttenuation, 70.0f);
}

// Each case changes one or a few fields on a default record and checks both the engine and the
// returned record.
TEST (ApplyPreset, EdgeValuesTable)
{
    struct Case
    {
        const char* what;
        SettingsPreset preset;
        float resonance, lowCurveParam, lowCurveDisplay;
        int engineSlope;
    };
    // Builds a default record and lets a lambda change it, so each case names only the fields
    // under test.
    auto with = [] (auto change)
    {
        SettingsPreset p;
        change (p);
        return p;
    };
    // Resonance 0.707 becomes 0.71 on the parameter; the low curve parameter keeps -0.04 or 0.2
    // while lowCurveDisplay shows -0.5 or 1; slope 7 stays, 99 becomes 24; NaN in resonance, curve
    // and overlap falls back to 0.71, 0 and a real number.
    const Case cases[] = {
        {"resonance snaps to the 0.01 grid", with ([] (auto& p) { p.resonance = 0.707f; }), 0.71f, 0.0f, 0.0f, 12},
        {"curve -0.04 shows -0.5", with ([] (auto& p) { p.lowCurve = -0.04f; }), 0.71f, -0.04f, -0.5f, 12},
        {"curve 0.2 shows 1", with ([] (auto& p) { p.lowCurve = 0.2f; }), 0.71f, 0.2f, 1.0f, 12},
        {"slope 7 is kept", with ([] (auto& p) { p.overlapSlope = 7; }), 0.71f, 0.0f, 0.0f, 7},
        {"slope 99 is 24", with ([] (auto& p) { p.overlapSlope = 99; }), 0.71f, 0.0f, 0.0f, 24},
        {"not-a-number counts as the default",
         with ([] (auto& p) { p.resonance = p.lowCurve = p.lowOverlap = std::numeric_limits<float>::quiet_NaN(); }),
         0.71f, 0.0f, 0.0f, 12},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TarnwellAudioProcessor engine;
        const auto applied = SettingsPresets::applySettingsPresetToEngine (engine, c.preset);
        // Parameter values are read back through their normalised form, hence the 1e-5 tolerance.
        EXPECT_NEAR (plainValue (engine, ParamIds::resonance), c.resonance, 1e-5f);
        EXPECT_NEAR (plainValue (engine, ParamIds::lowCurve), c.lowCurveParam, 1e-5f);
        EXPECT_FLOAT_EQ (applied.lowCurveDisplay, c.lowCurveDisplay);
        EXPECT_EQ (engine.overlapSlope.load(), c.engineSlope);
        EXPECT_EQ (applied.overlapSlope, c.engineSlope);
        // Overlap is read from the engine's own field and from the returned record, and neither
        // may keep the NaN.
        EXPECT_FALSE (std::isnan (engine.lowOverlap.load()));
        EXPECT_FALSE (std::isnan (applied.lowOverlap));
    }
}

// Sets parameters and the engine's overlap and floor settings directly, then captures; the name
// and the 15000 ceiling come from the caller, and the capture stores them as given.
TEST (CapturePreset, TakesParametersAndTheEnginesEqSettings)
{
    TarnwellAudioProcessor engine;
    engine.setPlainParameterValue (ParamIds::lowCurve, 0.05f);
    engine.setPlainParameterValue (ParamIds::lowMidSplit, 412.0f);
    engine.setPlainParameterValue (ParamIds::resonance, 1.5f);
    engine.setPlainParameterValue (ParamIds::outputGain, -0.25f);
    engine.setPlainParameterValue (ParamIds::midGain, 0.33f);
    engine.setPlainParameterValue (ParamIds::filter, -0.5f);
    engine.setBoolParameterValue (ParamIds::eqPower, false);
    // Low, mid and high overlap, then slope, as the captured lowOverlap 12.5, highOverlap 80 and
    // slope 18 show.
    engine.setOverlapSettings (12.5f, 20.0f, 80.0f, 18);
    // Low, mid and high floors; the captured midAttenuation of 20 matches the second argument.
    engine.setAttenuationFloors (10.0f, 20.0f, 30.0f);

    const auto p = SettingsPresets::captureSettingsPreset (engine, "Night", 15000.0f);
    EXPECT_EQ (p.name, "Night");
    // Parameter values come back on their 0.01 grid, within float rounding.
    EXPECT_NEAR (p.lowCurve, 0.05f, 1e-6f);
    EXPECT_NEAR (p.lowMidSplit, 412.0f, 1e-3f);
    EXPECT_NEAR (p.resonance, 1.5f, 1e-6f);
    EXPECT_NEAR (p.outputGain, -0.25f, 1e-6f);
    EXPECT_NEAR (p.midGain, 0.33f, 1e-6f);
    EXPECT_NEAR (p.filter, -0.5f, 1e-6f);
    EXPECT_FALSE (p.eqPower);
    // filterPower was never set, so it keeps its default true.
    EXPECT_TRUE (p.filterPower);
    EXPECT_EQ (p.highDisplayFreq, 15000.0f);
    EXPECT_EQ (p.lowOverlap, 12.5f);
    EXPECT_EQ (p.highOverlap, 80.0f);
    EXPECT_EQ (p.overlapSlope, 18);
    EXPECT_EQ (p.midAttenuation, 20.0f);

    // Applying the capture to a fresh engine reproduces the sound settings.
    TarnwellAudioProcessor other;
    SettingsPresets::applySettingsPresetToEngine (other, p);
    // A capture from an engine that received p must equal p field by field, so capture and apply
    // invert each other for values already on the parameter grid.
    EXPECT_EQ (SettingsPresets::captureSettingsPreset (other, "Night", 15000.0f), p);
}
