/*
 * Tests of the engine's saved state blob: round trips through save and restore, the blob's layout,
 * refusal of damaged, hostile or malformed-UTF-8 input, and the restore generation counter. A
 * Snapshot gathers everything a blob carries (parameters, MIDI-learn bindings, lane flags and the
 * cached modes), so a test can compare an engine before and after a restore.
 * makeEverythingNonDefault moves that state away from a new engine's, so a restore that quietly
 * does nothing or half its work shows as a difference. Blobs are built either with JUCE's
 * ValueTree writer or byte by byte with a MemoryOutputStream, to reach layouts JUCE would never
 * write. PluginStateBlob's check, reader and writer are compared against JUCE's own reader and
 * writer.
 */
#include "TestHelpers.h"

#include "engine/PluginState.h"

#include "ThreadCpuTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using testing_support::EngineFixture;

namespace
{
/** Everything the state blob carries, as seen from outside the engine. */
struct Snapshot
{
    // One value per id in midiLearnableIds, in that list's order, read through
    // getRawParameterValue, so two snapshots compare parameter by parameter.
    std::vector<float> parameters;
    // One (channel, controller, idIndex) tuple per MIDI-learn entry, in the order getEntries
    // returns them, so a reordering of bindings also counts as a difference.
    std::vector<std::tuple<int, int, int>> bindings;
    // Fixed order: panel open, the three global flags, power/read/write for each lane group, then
    // each filter lane's read flag last; savedPart depends on the filter lane flags being at the
    // end.
    std::vector<bool> flags;
    // Both are overwritten by snapshot from the engine's cached modes, so -1 never survives into a
    // comparison.
    int clipMode = -1, autoGainMode = -1;

    // Member-wise equality; the float parameters compare exactly, so any rounding introduced by a
    // save and restore fails a test.
    bool operator== (const Snapshot& o) const
    {
        return parameters == o.parameters && bindings == o.bindings && flags == o.flags
               && clipMode == o.clipMode && autoGainMode == o.autoGainMode;
    }

    // Lets gtest print a whole Snapshot in EXPECT_EQ failure messages rather than its raw bytes.
    friend void PrintTo (const Snapshot& s, std::ostream* os)
    {
        *os << "parameters " << testing::PrintToString (s.parameters) << ", bindings "
            << testing::PrintToString (s.bindings) << ", flags " << testing::PrintToString (s.flags)
            << ", clip mode " << s.clipMode << ", auto gain mode " << s.autoGainMode;
    }
};

// Builds the comparison key by loading each atomic from the engine in turn; the order of pushes
// here defines the layout of Snapshot::flags.
Snapshot snapshot (TarnwellAudioProcessor& e)
{
    Snapshot s;
    for (auto* id : midiLearnableIds)
        s.parameters.push_back (e.parameterState.getRawParameterValue (id)->load());

    int count = 0;
    // getEntries reports the number of valid entries through count; only that many are read from
    // the returned entries.
    const auto entries = e.midiLearnMap.getEntries (count);
    for (int i = 0; i < count; ++i)
        s.bindings.emplace_back (entries[(size_t) i].channel, entries[(size_t) i].controller,
                                 entries[(size_t) i].idIndex);

    s.flags.push_back (e.automationPanelOpen.load());
    s.flags.push_back (e.lanes.globalPower.load());
    s.flags.push_back (e.lanes.globalRead.load());
    s.flags.push_back (e.lanes.globalWrite.load());
    // Three flags per lane group, so the flags vector holds 4 + 3 * numLaneGroups entries before
    // the filter lanes are added.
    for (int g = 0; g < numLaneGroups; ++g)
    {
        s.flags.push_back (e.lanes.lanePower[(size_t) g].load());
        s.flags.push_back (e.lanes.laneRead[(size_t) g].load());
        s.flags.push_back (e.lanes.laneWrite[(size_t) g].load());
    }
    // The per-lane filter read flags go last; savedPart cuts exactly filterLaneRead.size() entries
    // off the end because the blob stores a single filterRead for them.
    for (auto& r : e.lanes.filterLaneRead)
        s.flags.push_back (r.load());

    // The cached modes are kept apart from the parameter values, so a restore that sets the
    // parameters but not these caches still shows up as a difference.
    s.clipMode = e.cachedClipMode.load();
    s.autoGainMode = e.cachedAutoGainMode.load();
    return s;
}

/** Moves every parameter, binding and flag away from its default. */
void makeEverythingNonDefault (EngineFixture& f)
{
    // Each value is chosen to differ from what a new engine holds;
    // SaveThenRestoreInAFreshEngineGivesTheSameState asserts only that the snapshot as a whole
    // differs from a new engine's.
    f.setParameter ("lowGain", 0.25f);
    f.setParameter ("midGain", -0.5f);
    f.setParameter ("highGain", 0.75f);
    f.setParameter ("killLow", 1.0f);
    f.setParameter ("killMid", 1.0f);
    f.setParameter ("killHigh", 1.0f);
    f.setParameter ("filterOn", 0.0f);
    f.setParameter ("eqPower", 0.0f);
    f.setParameter ("filterPower", 0.0f);
    f.setParameter ("curveLink", 0.0f);
    f.setParameter ("lowCurve", 0.04f);
    f.setParameter ("highCurve", -0.06f);
    f.setParameter ("lowMidSplit", 450.0f);
    f.setParameter ("midHighSplit", 5100.0f);
    f.setParameter ("filter", -0.33f);
    f.setParameter ("cutCurve", 3.5f);
    f.setParameter ("cutoff", 1234.0f);
    f.setParameter ("resonance", 1.9f);
    f.setParameter ("outputGain", -0.123f);
    f.setParameter ("outputClipMode", 2.0f);
    f.setParameter ("autoGainMode", 3.0f);

    // Four bindings, which is why the layout test expects four children under the bindings tree;
    // they span channels 0 to 15 and controllers up to 127.
    auto& m = f.engine->midiLearnMap;
    m.assignMapping (0, 7, "filter");
    m.assignMapping (3, 1, "outputClipMode");
    m.assignMapping (15, 127, "killLow");
    m.assignMapping (9, 64, "resonance");

    auto& e = *f.engine;
    e.automationPanelOpen.store (true);
    // Global power and write on, read off; together with the lane settings below these give the
    // values array that the layout test expects, in its order.
    e.setGlobalAutomation (true, false, true);
    e.setLaneAutomation (laneLow, true, false, false);
    e.setLaneAutomation (laneMid, false, true, false);
    e.setLaneAutomation (laneHigh, true, true, true);
    e.setLaneAutomation (laneFilter, true, false, true);
    // Only one filter lane reads: the saved "filterRead" is still true.
    e.lanes.filterLaneRead[1].store (true);
    // Recomputes the filter group's read flag from the per-lane flags after the direct store;
    // setLaneAutomation set that group's read off, yet the layout test expects the saved
    // filterRead to be true because lane 1 alone reads.
    e.lanes.updateFilterGroupRead();
}

// Returns the engine's blob exactly as getStateInformation writes it.
juce::MemoryBlock save (TarnwellAudioProcessor& e)
{
    juce::MemoryBlock block;
    e.getStateInformation (block);
    return block;
}

// Hands the whole block to setStateInformation; the size is cast to int as that call expects.
void restore (TarnwellAudioProcessor& e, const juce::MemoryBlock& block)
{
    e.setStateInformation (block.getData(), (int) block.getSize());
}

// Serialises a tree with JUCE's own writer, giving bytes that are laid out as JUCE writes them,
// whatever the engine's writer does.
juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
    // Flushing makes the stream set the external block's size to the bytes written, before the
    // block is copied out as the return value.
    stream.flush();
    return block;
}

// Invalid trees are skipped, so a test can build a root with only a parameter tree, only a flags
// tree, or neither; a root made here never has a bindings tree.
juce::ValueTree rootWith (const juce::ValueTree& parameters, const juce::ValueTree& automationUi)
{
    juce::ValueTree root ("QuilletRoot");
    if (parameters.isValid())
        root.appendChild (parameters, nullptr);
    if (automationUi.isValid())
        root.appendChild (automationUi, nullptr);
    return root;
}
} // namespace

// Pins down the blob's layout: a root with no properties and three children in a fixed order, and
// flags stored as booleans in a fixed order.
TEST (PluginState, BlobLayoutIsRootWithParametersBindingsAndFlagsInOrder)
{
    EngineFixture f;
    makeEverythingNonDefault (f);
    const auto block = save (*f.engine);
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());

    ASSERT_EQ (tree.getType().toString(), "QuilletRoot");
    EXPECT_EQ (tree.getNumProperties(), 0);
    // Exactly three children: the parameter tree, the bindings tree and the automation flags tree.
    ASSERT_EQ (tree.getNumChildren(), 3);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "Parameters");
    EXPECT_EQ (tree.getChild (1).getType().toString(), "MidiLearn");
    // Four children, one per binding made by makeEverythingNonDefault.
    EXPECT_EQ (tree.getChild (1).getNumChildren(), 4);

    const auto ui = tree.getChild (2);
    EXPECT_EQ (ui.getType().toString(), "AutomationUi");
    // Sixteen names, the four panel and global flags followed by power, read and write for each of
    // the four lane groups; the property order in the tree must match.
    const char* order[] { "panelOpen", "globalPower", "globalRead", "globalWrite", "lowPower", "lowRead",
                          "lowWrite", "midPower", "midRead", "midWrite", "highPower", "highRead",
                          "highWrite", "filterPower", "filterRead", "filterWrite" };
    // Traced from makeEverythingNonDefault: panel on; global on, off, on; low on, off, off; mid
    // off, on, off; high all on; filter power on, read on (lane 1 alone reads), write on.
    const bool values[] { true, true, false, true, true, false, false, false, true, false, true, true, true,
                          true, true, true };
    ASSERT_EQ (ui.getNumProperties(), (int) std::size (order));
    for (int i = 0; i < ui.getNumProperties(); ++i)
    {
        EXPECT_EQ (ui.getPropertyName (i).toString(), order[i]);
        // Each flag must be stored as a bool, not as a number that merely converts to one.
        EXPECT_TRUE (ui.getProperty (order[i]).isBool()) << order[i];
        EXPECT_EQ ((bool) ui.getProperty (order[i]), values[i]) << order[i];
    }
}

// A save restored into a second engine must bring back every part the blob carries, and saving
// that engine must give an equivalent blob.
TEST (PluginState, SaveThenRestoreInAFreshEngineGivesTheSameState)
{
    EngineFixture original;
    makeEverythingNonDefault (original);
    const auto block = save (*original.engine);

    EngineFixture fresh;
    // Keeps the test from passing vacuously: if the two engines already matched, a restore that
    // did nothing would still pass.
    ASSERT_FALSE (snapshot (*fresh.engine) == snapshot (*original.engine));
    restore (*fresh.engine, block);

    const auto a = snapshot (*original.engine);
    auto b = snapshot (*fresh.engine);
    EXPECT_EQ (a.parameters, b.parameters);
    EXPECT_EQ (a.bindings, b.bindings);
    // Clip mode 2 and auto gain mode 3 come from the setParameter calls in
    // makeEverythingNonDefault.
    EXPECT_EQ (a.clipMode, 2);
    EXPECT_EQ (b.clipMode, 2);
    EXPECT_EQ (b.autoGainMode, 3);

    // The flags come back, except that "filterRead" switches all three filter lanes on.
    auto& e = *fresh.engine;
    EXPECT_TRUE (e.automationPanelOpen.load());
    EXPECT_TRUE (e.lanes.globalPower.load());
    EXPECT_FALSE (e.lanes.globalRead.load());
    EXPECT_TRUE (e.lanes.globalWrite.load());
    for (auto& r : e.lanes.filterLaneRead)
        EXPECT_TRUE (r.load());
    // The original had only lane 1 reading, while the restored engine has all three reading;
    // switching lanes 0 and 2 on in the original lets the full flag vectors be compared.
    original.engine->lanes.filterLaneRead[0].store (true);
    original.engine->lanes.filterLaneRead[2].store (true);
    EXPECT_EQ (snapshot (*original.engine).flags, snapshot (e).flags);

    // Saving the restored engine gives the same blob.
    const auto again = save (e);
    // Compared as trees through isEquivalentTo rather than byte for byte.
    const auto firstTree = juce::ValueTree::readFromData (block.getData(), block.getSize());
    const auto secondTree = juce::ValueTree::readFromData (again.getData(), again.getSize());
    EXPECT_TRUE (firstTree.isEquivalentTo (secondTree));
}

// An older blob, the parameter tree alone, must set the parameters and leave bindings and flags as
// they were.
TEST (PluginState, BareParameterTreeRestoresParametersAndKeepsBindingsAndFlags)
{
    EngineFixture source;
    source.setParameter ("filter", 0.5f);
    source.setParameter ("outputClipMode", 1.0f);
    // copyState gives the parameter tree without the root or the other two trees, which is the
    // older layout.
    const auto bare = blobOf (source.engine->parameterState.copyState());

    EngineFixture f;
    makeEverythingNonDefault (f);
    const auto before = snapshot (*f.engine);
    restore (*f.engine, bare);
    const auto after = snapshot (*f.engine);

    EXPECT_EQ (after.bindings, before.bindings);
    EXPECT_EQ (after.flags, before.flags);
    // The restored parameters are the source engine's, including filter at 0.5 and clip mode 1.
    EXPECT_EQ (after.parameters, snapshot (*source.engine).parameters);
    EXPECT_EQ (after.clipMode, 1);
}

// Damaged input of every sort must leave the engine exactly as it was; a complete blob with
// trailing bytes must still restore.
TEST (PluginState, UnreadableBytesChangeNothing)
{
    EngineFixture donor;
    makeEverythingNonDefault (donor);
    const auto valid = save (*donor.engine);

    EngineFixture f;
    // A binding and lane flags are set so that a restore that cleared them would show as a
    // difference.
    f.engine->midiLearnMap.assignMapping (1, 2, "midGain");
    f.engine->setLaneAutomation (laneMid, true, true, true);
    const auto before = snapshot (*f.engine);

    // Each entry is cut or malformed at a different point of the tree layout; its own comment
    // names what is wrong.
    const std::vector<std::vector<std::uint8_t>> garbage {
        {},
        { 0 },                                  // empty type name
        { 0, 0, 0, 0 },
        { 'X' },                                // no terminator
        { 'X', 0 },                             // counts missing
        { 'X', 0, 1 },                          // property count without properties
        { 'X', 0, 0, 1 },                       // child count without children
        { 'X', 0, 1, 1, 0, 1 },                 // empty property name
        { 'X', 0, 0x81, 1, 0 },                 // negative property count
        { 0xff, 0xfe, 0x00, 0, 0 },             // type name that is not UTF-8
        { 'X', 0, 1, 'p', 0, 5, 1, 0, 0, 0 },   // an int cut short
        { 'X', 0, 1, 'p', 0, 9, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, // an int whose size says 9 bytes
    };

    for (size_t i = 0; i < garbage.size(); ++i)
    {
        f.engine->setStateInformation (garbage[i].data(), (int) garbage[i].size());
        EXPECT_EQ (snapshot (*f.engine), before) << "garbage " << i;
    }
    // A null pointer, a zero size and a negative size are each ignored.
    f.engine->setStateInformation (nullptr, 100);
    f.engine->setStateInformation (valid.getData(), 0);
    f.engine->setStateInformation (valid.getData(), -5);
    EXPECT_EQ (snapshot (*f.engine), before);

    // Every truncation of a valid blob is damaged: none of them changes anything.
    for (size_t length = 1; length < valid.getSize(); ++length)
    {
        // Every prefix from 1 to size minus 1 byte; ASSERT stops at the first prefix that changes
        // anything rather than reporting each later one.
        f.engine->setStateInformation (valid.getData(), (int) length);
        ASSERT_EQ (snapshot (*f.engine), before) << "truncated to " << length << " of " << valid.getSize();
    }

    // A fixed seed keeps the noise the same on every run; the snapshot is compared once, after all
    // 300 rounds.
    juce::Random random (99);
    for (int round = 0; round < 300; ++round)
    {
        // nextInt (600) plus one gives 1 to 600 bytes, so no round is empty.
        juce::MemoryBlock noise ((size_t) random.nextInt (600) + 1);
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        restore (*f.engine, noise);
    }
    EXPECT_EQ (snapshot (*f.engine), before);

    // The whole blob, followed by bytes of another layer, still restores.
    juce::MemoryBlock padded (valid);
    // Eight bytes after a complete blob; the restore still takes the donor's bindings from it.
    padded.append ("trailing", 8);
    restore (*f.engine, padded);
    EXPECT_EQ (snapshot (*f.engine).bindings, snapshot (*donor.engine).bindings);
}

// An automation tree holding only globalPower must turn that flag on and every missing flag off,
// and a root without a bindings tree must clear the bindings.
TEST (PluginState, GlobalPowerAloneSwitchesEveryOtherFlagOff)
{
    EngineFixture f;
    auto& e = *f.engine;
    e.automationPanelOpen.store (true);
    // Every flag and one binding are set first, so flags that the restore leaves alone would stay
    // on and fail the checks below.
    e.setGlobalAutomation (true, true, true);
    for (int g = 0; g < numLaneGroups; ++g)
        e.setLaneAutomation (g, true, true, true);
    e.midiLearnMap.assignMapping (0, 7, "filter");

    // The flags tree has a single property; every other flag name is missing from it.
    juce::ValueTree ui ("AutomationUi");
    ui.setProperty ("globalPower", true, nullptr);
    // The root holds the current parameter tree and this flags tree, and no bindings tree.
    restore (e, blobOf (rootWith (e.parameterState.copyState(), ui)));

    EXPECT_FALSE (e.automationPanelOpen.load());
    EXPECT_TRUE (e.lanes.globalPower.load());
    EXPECT_FALSE (e.lanes.globalRead.load());
    EXPECT_FALSE (e.lanes.globalWrite.load());
    for (int g = 0; g < numLaneGroups; ++g)
    {
        EXPECT_FALSE (e.lanes.lanePower[(size_t) g].load()) << g;
        EXPECT_FALSE (e.lanes.laneRead[(size_t) g].load()) << g;
        EXPECT_FALSE (e.lanes.laneWrite[(size_t) g].load()) << g;
    }
    for (auto& r : e.lanes.filterLaneRead)
        EXPECT_FALSE (r.load());
    // A root without "MidiLearn" leaves no bindings.
    EXPECT_EQ (e.midiLearnMap.getNumMappings(), 0);
}

// filterRead alone switches on the filter group's read and all three filter lanes; the group's
// power and write, being missing, stay off.
TEST (PluginState, FilterReadSwitchesAllThreeFilterLanesOn)
{
    EngineFixture f;
    auto& e = *f.engine;
    juce::ValueTree ui ("AutomationUi");
    ui.setProperty ("filterRead", true, nullptr);
    restore (e, blobOf (rootWith (e.parameterState.copyState(), ui)));

    for (auto& r : e.lanes.filterLaneRead)
        EXPECT_TRUE (r.load());
    EXPECT_TRUE (e.lanes.laneRead[filterLaneGroup].load());
    EXPECT_FALSE (e.lanes.lanePower[filterLaneGroup].load());
    EXPECT_FALSE (e.lanes.laneWrite[filterLaneGroup].load());
}

// A bare tree whose type matches the bindings tree's type, restored as an older blob, must still
// save and restore to the same state.
TEST (PluginState, AParameterTreeTypedLikeABindingsTreeStillRoundTrips)
{
    // An older blob taken whole as the parameter tree may carry any type, even "MidiLearn".
    EngineFixture f;
    auto& e = *f.engine;
    // Taken whole as the parameter tree, per the comment above, despite its type and its child
    // looking like a binding.
    restore (e, blobOf (juce::ValueTree::fromXml ("<MidiLearn><Map ch=\"1\" cc=\"2\" id=\"lowGain\"/></MidiLearn>")));
    // Whatever bindings that restore left are replaced with a known one, and one lane flag is set,
    // so the round trip below has bindings and flags to keep.
    e.midiLearnMap.clearAllMappings();
    e.midiLearnMap.assignMapping (4, 40, "filter");
    e.setLaneAutomation (laneLow, true, false, false);

    const auto before = snapshot (e);
    // Save followed by restore must return the same snapshot when the parameter tree's type
    // matches the bindings tree's type.
    restore (e, save (e));
    EXPECT_EQ (snapshot (e), before);
}

// A root with no children keeps the parameters and flags and clears the bindings, unlike a bare
// parameter tree, which keeps the bindings.
TEST (PluginState, RootWithoutChildrenKeepsParametersAndFlagsButClearsBindings)
{
    EngineFixture f;
    makeEverythingNonDefault (f);
    const auto before = snapshot (*f.engine);
    // An empty root tree: no parameter tree, no bindings tree, no flags tree.
    restore (*f.engine, blobOf (juce::ValueTree ("QuilletRoot")));
    const auto after = snapshot (*f.engine);
    EXPECT_EQ (after.parameters, before.parameters);
    EXPECT_EQ (after.flags, before.flags);
    EXPECT_TRUE (after.bindings.empty());
}

// A restore made while the lane sync guard is raised must still update the cached modes and the
// previous filter power, but must not mark any lane switch write as pending.
TEST (PluginState, ModeCachesFollowARestoreUnderTheLaneSyncGuard)
{
    EngineFixture source;
    source.setParameter ("outputClipMode", 1.0f);
    source.setParameter ("autoGainMode", 4.0f);
    source.setParameter ("filterPower", 0.0f);
    const auto block = save (*source.engine);

    EngineFixture f;
    auto& e = *f.engine;
    // The guard stays raised until the end of the test body, so the restore and every check below
    // run under it.
    const LaneSyncGuard::ScopedRaise guard (e.lanes.laneSyncGuard);
    restore (e, block);
    EXPECT_EQ (e.cachedClipMode.load(), 1);
    EXPECT_EQ (e.cachedAutoGainMode.load(), 4);
    // filterPower was saved as 0 by the source engine, and the restore copies that into
    // previousFilterPower.
    EXPECT_EQ (e.previousFilterPower.load(), 0.0f);
    // Lane marks stay held back by the guard.
    for (auto& pending : e.lanes.pendingSwitchWrite)
        EXPECT_FALSE (pending.load());
}

//==============================================================================
namespace
{
// Writes an int in JUCE's compressed form, the form the tree format uses for counts and value
// sizes.
void writeCompressed (juce::MemoryOutputStream& out, int value)
{
    out.writeCompressedInt (value);
}

// Writes a chain of depth trees of type "N", each with no properties and one child, ended by one
// with no children. For example deepNesting (2) writes "N",0,1, "N",0,1, "N",0,0: three trees, two
// levels of nesting.
juce::MemoryBlock deepNesting (int depth)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < depth; ++i)
    {
        out.writeString ("N");
        writeCompressed (out, 0);
        writeCompressed (out, 1);
    }
    out.writeString ("N");
    writeCompressed (out, 0);
    writeCompressed (out, 0);
    return out.getMemoryBlock();
}

// A single tree of type "Parameters" with one property named "p" and no children; writeValue must
// write the property's whole value, its size and its bytes, as the cases below do.
juce::MemoryBlock nodeWithProperty (const std::function<void (juce::MemoryOutputStream&)>& writeValue)
{
    juce::MemoryOutputStream out;
    out.writeString ("Parameters");
    writeCompressed (out, 1);
    out.writeString ("p");
    writeValue (out);
    writeCompressed (out, 0);
    return out.getMemoryBlock();
}
} // namespace

// Each hostile blob must fail the check, be refused in under a second of the thread's own
// processor time, and leave the engine unchanged.
TEST (PluginState, HostileBlobsChangeNothingAndReturnQuickly)
{
    struct Hostile
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    std::vector<Hostile> cases;

    // A crash from running out of stack here would stop the whole test binary, not fail just this
    // case.
    cases.push_back ({ "nesting far deeper than any stack", deepNesting (200000) });
    // One level past the limit; ABlobAtTheCheckLimitsSavesToOneTheCheckAccepts shows that the
    // limit itself is accepted.
    cases.push_back ({ "nesting just past the limit", deepNesting (PluginStateBlob::maxNestingDepth + 1) });
    {
        juce::MemoryOutputStream out;
        out.writeString ("Parameters");
        writeCompressed (out, 0);
        // A reader that set aside room for the child count before reading any child would ask for
        // space for about two billion trees; the data ends right after the count.
        writeCompressed (out, std::numeric_limits<int>::max()); // children that are not there
        cases.push_back ({ "a huge child count", out.getMemoryBlock() });
    }
    {
        juce::MemoryOutputStream out;
        out.writeString ("Parameters");
        // The same for the property count: it claims about two billion properties and the data
        // ends.
        writeCompressed (out, std::numeric_limits<int>::max()); // properties that are not there
        cases.push_back ({ "a huge property count", out.getMemoryBlock() });
    }
    {
        juce::MemoryOutputStream out;
        out.writeString ("Parameters");
        out.writeByte ((char) 0x84); // a negative count of magnitude 0x80000000
        out.writeInt (std::numeric_limits<int>::min());
        writeCompressed (out, 0);
        cases.push_back ({ "the most negative count", out.getMemoryBlock() });
    }
    // The value's size claims about two billion bytes, while only one more byte follows.
    cases.push_back ({ "a binary value claiming 2 GB", nodeWithProperty ([] (auto& out) {
                           writeCompressed (out, std::numeric_limits<int>::max());
                           out.writeByte (8);
                       }) });
    // The size claims 1000 bytes but only four follow, with no terminator for the text.
    cases.push_back ({ "a string value longer than the data", nodeWithProperty ([] (auto& out) {
                           writeCompressed (out, 1000);
                           out.writeByte (5);
                           out.write ("abc", 3);
                       }) });
    // The value is six bytes long while its element count claims about two billion elements.
    cases.push_back ({ "an array with a huge element count", nodeWithProperty ([] (auto& out) {
                           writeCompressed (out, 6);
                           out.writeByte (7);
                           writeCompressed (out, std::numeric_limits<int>::max());
                       }) });
    // 100000 arrays, each holding the next one, so a reader that recursed into each array would go
    // as deep.
    cases.push_back ({ "arrays nested far deeper than any stack", nodeWithProperty ([] (auto& out) {
                           constexpr int depth = 100000;
                           for (int i = 0; i < depth; ++i)
                           {
                               out.writeByte ((char) 0x84); // a size that is not known yet: claim the most
                               out.writeInt (0x7fffffff);
                               out.writeByte (7);
                               writeCompressed (out, 1);
                           }
                           writeCompressed (out, 0);
                       }) });
    {
        // maxPropertiesPerTree plus one properties, each named differently and each with a value
        // size of 0; the loop's i <= limit writes exactly the count given.
        juce::MemoryOutputStream out;
        out.writeString ("Parameters");
        writeCompressed (out, PluginStateBlob::maxPropertiesPerTree + 1);
        for (int i = 0; i <= PluginStateBlob::maxPropertiesPerTree; ++i)
        {
            out.writeString ("p" + juce::String (i));
            writeCompressed (out, 0);
        }
        writeCompressed (out, 0);
        cases.push_back ({ "too many properties on one tree", out.getMemoryBlock() });
    }
    {
        // JUCE's reader compares a repeated name's values; two empty binary values pass
        // null pointers to memcmp.
        juce::MemoryOutputStream out;
        out.writeString ("Parameters");
        // Two properties, both named "blob".
        writeCompressed (out, 2);
        for (int i = 0; i < 2; ++i)
        {
            out.writeString ("blob");
            // A size of 1 covers only the kind byte that follows, so the value carries no bytes.
            writeCompressed (out, 1);
            out.writeByte (8); // an empty binary value
        }
        writeCompressed (out, 0);
        cases.push_back ({ "a property name given twice", out.getMemoryBlock() });
    }
    {
        // Many short trees whose property names are all different.
        constexpr int trees = 2000, perTree = 4;
        juce::MemoryOutputStream out;
        out.writeString ("Parameters");
        writeCompressed (out, 0);
        // 2000 trees of 4 properties each, 8000 different names in all; the case expects that to
        // be more than the check accepts, while each tree alone stays small.
        writeCompressed (out, trees);
        for (int t = 0; t < trees; ++t)
        {
            out.writeString ("T");
            writeCompressed (out, perTree);
            for (int i = 0; i < perTree; ++i)
            {
                out.writeString ("n" + juce::String (t * perTree + i));
                writeCompressed (out, 0);
            }
            writeCompressed (out, 0);
        }
        writeCompressed (out, 0);
        cases.push_back ({ "too many distinct names", out.getMemoryBlock() });
    }

    // Non-default state, so that a blob that got partly through a restore would show as a
    // difference.
    EngineFixture f;
    makeEverythingNonDefault (f);
    const auto before = snapshot (*f.engine);

    for (const auto& c : cases)
    {
        // The check must refuse the blob on its own, before the restore is timed.
        EXPECT_FALSE (PluginStateBlob::isReadableValueTree (c.bytes.getData(), c.bytes.getSize())) << c.name;
        // The work of refusing it, in the thread's own processor time: a busy machine
        // stretches elapsed time, not this.
        const auto start = testing_support::threadCpuMs();
        restore (*f.engine, c.bytes);
        // Thread processor time rather than elapsed time, so a loaded test machine does not make
        // this fail.
        EXPECT_LT (testing_support::threadCpuMs() - start, 1000.0) << c.name;
        EXPECT_EQ (snapshot (*f.engine), before) << c.name;
    }
}

// The check must accept every kind of value JUCE's writer produces, and nesting right up to the
// limit, and JUCE must read such a blob back to an equivalent tree.
TEST (PluginState, CheckAcceptsEveryValueKindThatJuceWrites)
{
    juce::ValueTree tree ("Parameters");
    juce::MemoryBlock binary;
    binary.append ("\0\1\2\3", 4);
    juce::Array<juce::var> nested { 1, "two", juce::Array<juce::var> { 3.0, true } };
    tree.setProperty ("int", 42, nullptr);
    tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
    tree.setProperty ("double", 0.707, nullptr);
    tree.setProperty ("on", true, nullptr);
    tree.setProperty ("off", false, nullptr);
    tree.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("Pr\xc3\xa9set \xe2\x99\xaa")), nullptr);
    tree.setProperty ("empty", juce::String(), nullptr);
    tree.setProperty ("void", juce::var(), nullptr);
    // undefined and void are separate var states; both are included.
    tree.setProperty ("undefined", juce::var::undefined(), nullptr);
    tree.setProperty ("binary", binary, nullptr);
    tree.setProperty ("array", nested, nullptr);

    // As deep as the limit allows.
    juce::ValueTree leaf = tree;
    // maxNestingDepth children, each below the one before, so the deepest lies exactly at the
    // limit; each carries its depth as a property.
    for (int depth = 1; depth <= PluginStateBlob::maxNestingDepth; ++depth)
    {
        juce::ValueTree child ("Level");
        child.setProperty ("depth", depth, nullptr);
        leaf.appendChild (child, nullptr);
        leaf = child;
    }

    const auto bytes = blobOf (tree);
    ASSERT_TRUE (PluginStateBlob::isReadableValueTree (bytes.getData(), bytes.getSize()));
    EXPECT_TRUE (juce::ValueTree::readFromData (bytes.getData(), bytes.getSize()).isEquivalentTo (tree));

    // A large preset list is no problem either.
    EngineFixture f;
    // The current parameter tree, so the blob restores as a normal one with extra children.
    auto parameters = f.engine->parameterState.copyState();
    juce::ValueTree presets ("SettingsPresets");
    // 2000 presets, but every preset uses only the two names "name" and "lowGain", so the number
    // of distinct names stays small however many presets there are.
    for (int i = 0; i < 2000; ++i)
    {
        juce::ValueTree preset ("Preset");
        preset.setProperty ("name", "Preset " + juce::String (i), nullptr);
        preset.setProperty ("lowGain", 0.01 * (i % 100), nullptr);
        presets.appendChild (preset, nullptr);
    }
    parameters.appendChild (presets, nullptr);
    // A root with the parameter tree alone and no flags tree.
    const auto big = blobOf (rootWith (parameters, {}));
    ASSERT_TRUE (PluginStateBlob::isReadableValueTree (big.getData(), big.getSize()));
    restore (*f.engine, big);
    // The presets are kept as children of the engine's parameter tree after the restore.
    EXPECT_EQ (f.engine->parameterState.state.getChildWithName ("SettingsPresets").getNumChildren(), 2000);
}

// A NaN given where an id is expected must bind nothing and move no parameter, and must be saved
// as the text "nan" so that later saves restore to themselves.
TEST (PluginState, ANanWhereAnIdIsExpectedNamesNothingAndSavesAsText)
{
    // JUCE turns a NaN double into text through an undefined cast; a restore must never
    // hand it one where it looks for an id.
    EngineFixture f;
    const auto newEngine = save (*f.engine);
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    auto root = juce::ValueTree::readFromData (newEngine.getData(), newEngine.getSize());
    // A stray parameter tree and a binding, each with a NaN double as its id, are added to a new
    // engine's blob.
    juce::ValueTree stray ("PARAM");
    stray.setProperty ("id", nan, nullptr);
    stray.setProperty ("value", 0.5, nullptr);
    root.getChild (0).appendChild (stray, nullptr);
    juce::ValueTree binding ("Map");
    binding.setProperty ("ch", 1, nullptr);
    binding.setProperty ("cc", 7, nullptr);
    binding.setProperty ("id", nan, nullptr);
    root.getChildWithName ("MidiLearn").appendChild (binding, nullptr);

    const auto before = snapshot (*f.engine);
    const auto generation = f.engine->getStateRestoreGeneration();
    restore (*f.engine, blobOf (root));
    // The restore generation moves, so this blob was accepted and restored, not refused.
    EXPECT_NE (f.engine->getStateRestoreGeneration(), generation);
    EXPECT_EQ (snapshot (*f.engine), before); // no parameter moved, nothing bound

    const auto saved = save (*f.engine);
    const auto savedTree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    // The stray tree is kept as the last child of the saved parameter tree.
    const auto savedStray = savedTree.getChild (0).getChild (savedTree.getChild (0).getNumChildren() - 1);
    EXPECT_TRUE (savedStray.getProperty ("id").isString());
    EXPECT_EQ (savedStray.getProperty ("id").toString(), "nan");
    // Restoring that save and saving again gives the same bytes, since the id is now the string
    // "nan" rather than a double.
    restore (*f.engine, saved);
    EXPECT_TRUE (save (*f.engine) == saved);

    // textOf turns NaN into "nan", any other number into what juce::var's toString gives, and
    // passes a string through unchanged.
    EXPECT_EQ (PluginStateBlob::textOf (nan), "nan");
    EXPECT_EQ (PluginStateBlob::textOf (0.5), juce::var (0.5).toString());
    EXPECT_EQ (PluginStateBlob::textOf ("cutoff"), "cutoff");
}

// Checks the engine's own reader against JUCE's reader and its own writer against JUCE's writer,
// on fixed seeds and on thousands of byte-changed blobs that the check still accepts.
TEST (PluginState, StateIsReadAndWrittenAsJuceReadsAndWritesIt)
{
    // The restore reads a checked blob with its own reader, and the save writes with its own
    // writer. Whatever the check passes, the reader must build the tree JUCE's reader
    // builds (same types, names, order, value kinds and bits; compared through the bytes
    // each tree writes), and the writer must write the bytes JUCE's writer writes.
    juce::ValueTree kinds ("Parameters");
    juce::MemoryBlock binary;
    binary.append ("\0\1\2\3", 4);
    kinds.setProperty ("int", -42, nullptr);
    kinds.setProperty ("int64", -((juce::int64) 1 << 40), nullptr);
    kinds.setProperty ("double", 0.707, nullptr);
    // A NaN value, which must be carried through with its bits, not just as some NaN.
    kinds.setProperty ("nan", std::numeric_limits<double>::quiet_NaN(), nullptr);
    kinds.setProperty ("on", true, nullptr);
    kinds.setProperty ("off", false, nullptr);
    kinds.setProperty ("text", juce::String (juce::CharPointer_UTF8 ("Pr\xc3\xa9set \xe2\x99\xaa \xf0\x9f\x8e\xa7")), nullptr);
    kinds.setProperty ("empty", juce::String(), nullptr);
    kinds.setProperty ("void", juce::var(), nullptr);
    kinds.setProperty ("binary", binary, nullptr);
    // An empty binary value, beside the four-byte one above.
    kinds.setProperty ("noBytes", juce::MemoryBlock(), nullptr);
    // The array holds a number, a string, a nested array and an empty array.
    kinds.setProperty ("array", juce::Array<juce::var> { 1, "two", juce::Array<juce::var> { 3.0, true }, juce::Array<juce::var>() }, nullptr);
    juce::ValueTree leaf = kinds;
    // Five levels whose types alternate, Level at odd depths and PARAM at even ones, each with id
    // and value properties, so trees that look like parameters also sit where no parameters live.
    for (int depth = 1; depth <= 5; ++depth)
    {
        juce::ValueTree child (depth % 2 == 0 ? "PARAM" : "Level");
        child.setProperty ("id", "level" + juce::String (depth), nullptr);
        child.setProperty ("value", depth * 0.5, nullptr);
        leaf.appendChild (child, nullptr);
        leaf = child;
    }

    EngineFixture f;
    const auto newEngine = save (*f.engine);
    makeEverythingNonDefault (f);
    // Four seeds: a new engine's save, a save with everything moved off its defaults, the kinds
    // tree alone as an older blob, and the kinds tree inside a full root.
    std::vector<juce::MemoryBlock> seeds { newEngine, save (*f.engine), blobOf (kinds),
                                           blobOf (rootWith (f.engine->parameterState.copyState(), kinds)) };

    // A value of a kind JUCE does not know is skipped, by both, to a void.
    juce::MemoryOutputStream unknownKind;
    unknownKind.writeString ("T");
    unknownKind.writeCompressedInt (1);
    unknownKind.writeString ("odd");
    // A value size of 4 covers the kind byte and the three bytes after it.
    unknownKind.writeCompressedInt (4);
    unknownKind.writeByte (99);
    unknownKind.write ("abc", 3);
    unknownKind.writeCompressedInt (0);
    seeds.push_back (unknownKind.getMemoryBlock());

    // Bytes after the tree are ignored.
    auto trailing = seeds[1];
    // Five bytes after a complete blob.
    trailing.append ("\x05junk", 5);
    seeds.push_back (trailing);

    auto expectSameTree = [] (const juce::MemoryBlock& blob, const std::string& where)
    {
        const auto ours = PluginStateBlob::readValueTree (blob.getData(), blob.getSize());
        const auto juces = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
        // An ASSERT failing inside this lambda returns from the lambda only, and the caller goes
        // on to the next blob.
        ASSERT_TRUE (ours.isValid()) << where;
        // Bytes rather than isEquivalentTo: they hold each value's kind and bits, and a NaN
        // equals itself.
        const auto juceBytes = blobOf (juces);
        // Both trees are written with JUCE's writer and the bytes compared, which compares each
        // value's kind and bits rather than what equality would say of them.
        EXPECT_TRUE (blobOf (ours) == juceBytes) << where << "\n"
                                                << ours.toXmlString() << "\n" << juces.toXmlString();

        // The save's writer, likewise, writes what JUCE's writes.
        juce::MemoryOutputStream written;
        // The same JUCE-read tree through the engine's writer must give exactly JUCE's bytes.
        PluginStateBlob::writeValueTree (juces, written);
        EXPECT_TRUE (written.getMemoryBlock() == juceBytes) << where;
    };

    for (size_t i = 0; i < seeds.size(); ++i)
    {
        ASSERT_TRUE (PluginStateBlob::isReadableValueTree (seeds[i].getData(), seeds[i].getSize())) << "seed " << i;
        expectSameTree (seeds[i], "seed " + std::to_string (i));
    }

    // Bytes changed as a fuzzer would, kept where the check still passes: other numbers,
    // letters, counts and kinds.
    juce::Random random (20261215);
    int checked = 0;
    // The loop stops at the first failure, so one fault does not flood the output with thousands
    // of messages.
    for (int attempt = 0; attempt < 20000 && ! testing::Test::HasFailure(); ++attempt)
    {
        // A random seed, with one to three random bytes overwritten at random places.
        auto blob = seeds[(size_t) random.nextInt ((int) seeds.size())];
        auto* bytes = static_cast<std::uint8_t*> (blob.getData());
        for (int flips = 1 + random.nextInt (3); flips > 0; --flips)
            bytes[random.nextInt ((int) blob.getSize())] = (std::uint8_t) random.nextInt (256);
        // Blobs that the check refuses are skipped: the comparison only has to hold for what the
        // check lets through.
        if (PluginStateBlob::isReadableValueTree (blob.getData(), blob.getSize()))
        {
            expectSameTree (blob, "changed blob " + std::to_string (attempt));
            ++checked;
        }
    }
    // At least 2000 of the 20000 attempts must pass the check, so that enough changed blobs are
    // compared for the test to mean something.
    EXPECT_GT (checked, 2000);
}

//==============================================================================
// Names and string values must be well-formed UTF-8: JUCE writes a name by its decoded
// length but copies its raw bytes, so a name in a longer form than its characters need
// would be saved without its terminator and every later save read one byte off.
namespace
{
using Bytes = std::vector<std::uint8_t>;

// A named byte sequence, used for the malformed and well-formed UTF-8 tables and for the surrogate
// cases.
struct Utf8Case
{
    const char* name;
    Bytes bytes;
};

// Built once and shared by the tests below; each entry's name states what is wrong with it.
const std::vector<Utf8Case>& malformedUtf8()
{
    static const std::vector<Utf8Case> cases {
        { "overlong '2' in two bytes", { 0xc0, 0xb2 } },
        { "overlong U+007F in two bytes", { 0xc1, 0xbf } },
        { "overlong '2' in three bytes", { 0xe0, 0x80, 0xb2 } },
        { "overlong U+07FF in three bytes", { 0xe0, 0x9f, 0xbf } },
        { "overlong '2' in four bytes", { 0xf0, 0x80, 0x80, 0xb2 } },
        { "overlong U+FFFF in four bytes", { 0xf0, 0x8f, 0xbf, 0xbf } },
        { "high surrogate U+D800", { 0xed, 0xa0, 0x80 } },
        { "low surrogate U+DFFF", { 0xed, 0xbf, 0xbf } },
        { "U+110000, above the last code point", { 0xf4, 0x90, 0x80, 0x80 } },
        { "lead byte F5", { 0xf5, 0x80, 0x80, 0x80 } },
        { "five-byte form", { 0xf8, 0x88, 0x80, 0x80, 0x80 } },
        { "byte FE", { 0xfe } },
        { "byte FF", { 0xff } },
        { "two-byte sequence cut at the end", { 0xc3 } },
        { "three-byte sequence cut at the end", { 0xe2, 0x82 } },
        { "four-byte sequence cut at the end", { 0xf0, 0x9f, 0x98 } },
        { "two-byte sequence cut by a letter", { 0xc3, 'A' } },
        { "bare continuation byte 80", { 0x80 } },
        { "bare continuation byte BF", { 0xbf } },
        { "continuation byte after a whole character", { 0xc3, 0xa9, 0xa9 } },
    };
    return cases;
}

// Code points at the edges of each encoded length and around the surrogate range, each of which
// must be accepted.
const std::vector<Utf8Case>& wellFormedUtf8()
{
    static const std::vector<Utf8Case> cases {
        { "U+007F", { 0x7f } },
        { "U+0080", { 0xc2, 0x80 } },
        { "U+07FF", { 0xdf, 0xbf } },
        { "U+0800", { 0xe0, 0xa0, 0x80 } },
        { "U+D7FF", { 0xed, 0x9f, 0xbf } },
        { "U+E000", { 0xee, 0x80, 0x80 } },
        { "U+FFFF", { 0xef, 0xbf, 0xbf } },
        { "U+10000", { 0xf0, 0x90, 0x80, 0x80 } },
        { "U+10FFFF", { 0xf4, 0x8f, 0xbf, 0xbf } },
    };
    return cases;
}

/** Stands for a name or a text in a blob that JUCE writes; it is then replaced byte
    for byte, so the sizes written before string values stay right. */
const juce::String placeholder ("Zq7PlaceHoldr");

/** The placeholder's length in bytes: the sequence at the end, letters before it. */
Bytes textEndingWith (const Bytes& sequence)
{
    // With the 13-byte placeholder, a 1-byte sequence gives 12 'a' bytes followed by that byte;
    // every sequence used here is at most 6 bytes long, well under 13.
    const auto length = (size_t) placeholder.getNumBytesAsUTF8();
    Bytes text (length - sequence.size(), 'a');
    text.insert (text.end(), sequence.begin(), sequence.end());
    return text;
}

// Writes text over the placeholder's bytes in a copy of blob; since the replacement has the same
// length, every size and count written before it stays right.
juce::MemoryBlock withPlaceholderReplaced (const juce::MemoryBlock& blob, const Bytes& text)
{
    juce::MemoryBlock result (blob);
    auto* bytes = static_cast<std::uint8_t*> (result.getData());
    const auto* pattern = placeholder.toRawUTF8();
    const auto patternLength = (size_t) placeholder.getNumBytesAsUTF8();
    int replaced = 0;
    for (size_t i = 0; i + patternLength <= result.getSize(); ++i)
        if (std::memcmp (bytes + i, pattern, patternLength) == 0)
        {
            std::memcpy (bytes + i, text.data(), patternLength);
            ++replaced;
        }
    // Exactly one occurrence is expected, so a blob where the placeholder did not land, or landed
    // twice, fails the test here.
    EXPECT_EQ (replaced, 1);
    return result;
}

/** Blobs the engine may be handed, each with the placeholder at a different place. */
struct BlobPlace
{
    // A description of where the placeholder sits, used in failure messages.
    const char* name;
    // When false, the restored text is not expected anywhere in a later save.
    bool keptInSave; // false where the engine writes that part anew from its own state
    // Builds the blob from an engine's current state, with the placeholder at this place.
    std::function<juce::MemoryBlock (TarnwellAudioProcessor&)> make;
    // Only string values are mended when they hold encoded surrogates; names that hold them stay
    // refused.
    bool isStringValue = false; // a string value rather than a type or property name
};

/** A UTF-16 surrogate encoded on its own: what JUCE made of one "\u" escape of a pair. */
bool isEncodedSurrogate (const Bytes& bytes)
{
    // Three bytes, 0xED followed by a byte of at least 0xA0 and then a continuation byte.
    return bytes.size() == 3 && bytes[0] == 0xed && bytes[1] >= 0xa0 && (bytes[2] & 0xc0) == 0x80;
}

// Seven places for text: the root's type in an older blob, a child's type, two property names, and
// three string values.
std::vector<BlobPlace> placesForText()
{
    // Turns an edit of the saved tree into a maker: save the engine, read the blob, apply the
    // edit, write it again. Child 0 is the parameter tree, 1 the bindings and 2 the flags, as the
    // layout test shows.
    auto savedWith = [] (std::function<void (juce::ValueTree&)> change) {
        return [change] (TarnwellAudioProcessor& e) {
            const auto saved = save (e);
            auto root = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
            change (root);
            return blobOf (root);
        };
    };

    return {
        { "type of an older blob's parameter tree", true, [] (TarnwellAudioProcessor& e) {
             // The placeholder becomes the root's own type, with the parameter tree's properties
             // and children copied under it, as in a bare older blob.
             juce::ValueTree tree { juce::Identifier (placeholder) };
             tree.copyPropertiesAndChildrenFrom (e.parameterState.copyState(), nullptr);
             return blobOf (tree);
         } },
        { "type of a child in the parameter tree", true, savedWith ([] (juce::ValueTree& root) {
              root.getChild (0).appendChild (juce::ValueTree { juce::Identifier (placeholder) }, nullptr);
          }) },
        { "property name in the parameter tree", true, savedWith ([] (juce::ValueTree& root) {
              root.getChild (0).setProperty (juce::Identifier (placeholder), 1, nullptr);
          }) },
        { "property name in the lane flags", false, savedWith ([] (juce::ValueTree& root) {
              root.getChild (2).setProperty (juce::Identifier (placeholder), true, nullptr);
          }) },
        { "string value in a settings preset", true, savedWith ([] (juce::ValueTree& root) {
              juce::ValueTree presets ("SettingsPresets");
              juce::ValueTree preset ("Preset");
              preset.setProperty ("name", placeholder, nullptr);
              presets.appendChild (preset, nullptr);
              root.getChild (0).appendChild (presets, nullptr);
          }), true },
        { "string inside an array value", true, savedWith ([] (juce::ValueTree& root) {
              root.getChild (0).setProperty ("list", juce::Array<juce::var> { 1, placeholder, true }, nullptr);
          }), true },
        { "parameter ID of a binding", false, savedWith ([] (juce::ValueTree& root) {
              // Needs the engine to hold at least one binding; the tests that use this place first
              // call makeEverythingNonDefault, which makes four.
              root.getChild (1).getChild (0).setProperty ("id", placeholder, nullptr);
          }), true },
    };
}

/** The state as the blob carries it: the three filter lanes share one saved read flag. */
Snapshot savedPart (TarnwellAudioProcessor& e)
{
    // The blob stores one filterRead for all three filter lanes, so only the per-lane filter read
    // flags at the end of the flags vector are dropped.
    auto s = snapshot (e);
    s.flags.resize (s.flags.size() - e.lanes.filterLaneRead.size());
    return s;
}

/** Saves, restores that blob and saves again: the two blobs and the state must match.
    A refused blob would change nothing and pass that, so it must also pass the check
    and give a new engine the same state. */
void expectSaveRestoresToItself (TarnwellAudioProcessor& e, const std::string& context)
{
    // The first save, and the state as the blob carries it, taken before the round trip.
    const auto first = save (e);
    const auto before = savedPart (e);
    restore (e, first);
    const auto second = save (e);
    EXPECT_TRUE (first == second) << context << ": the saved blob does not save again as it was";
    EXPECT_EQ (savedPart (e), before) << context;

    // A refused blob would leave the engine unchanged and so pass the checks above; checking that
    // it passes the check and sets up a new engine in the same way rules that out.
    EXPECT_TRUE (PluginStateBlob::isReadableValueTree (first.getData(), first.getSize())) << context;
    EngineFixture fresh;
    restore (*fresh.engine, first);
    EXPECT_EQ (savedPart (*fresh.engine), before) << context;
}

// Each byte as two hex digits followed by a space, for failure messages.
std::string hexOf (const Bytes& bytes)
{
    std::string text;
    for (auto b : bytes)
        text += juce::String::toHexString ((int) b).paddedLeft ('0', 2).toStdString() + " ";
    return text;
}
} // namespace

// The engine's UTF-8 check must refuse every malformed case and accept every well-formed one and
// the empty text.
TEST (PluginState, Utf8CheckFollowsRfc3629)
{
    for (const auto& c : malformedUtf8())
        EXPECT_FALSE (PluginStateBlob::isWellFormedUtf8 (c.bytes.data(), c.bytes.size())) << c.name;
    for (const auto& c : wellFormedUtf8())
    {
        EXPECT_TRUE (PluginStateBlob::isWellFormedUtf8 (c.bytes.data(), c.bytes.size())) << c.name;
        // Well-formed text is what JUCE writes back: its decoded length is its length.
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (c.bytes.data()), (int) c.bytes.size());
        // When a decoded string's UTF-8 byte count equals the input's, JUCE writes back as many
        // bytes as it read.
        EXPECT_EQ (text.getNumBytesAsUTF8(), c.bytes.size()) << c.name;
    }
    EXPECT_TRUE (PluginStateBlob::isWellFormedUtf8 ("", 0));
    // Characters of one, two, three and four bytes; sizeof minus 1 leaves out the array's
    // terminator.
    const char mixed[] = "Pr\xc3\xa9set \xe2\x99\xaa \xf0\x9f\x8e\xa7";
    EXPECT_TRUE (PluginStateBlob::isWellFormedUtf8 (mixed, sizeof (mixed) - 1));
    // Cut anywhere inside the last character, the text is malformed.
    for (size_t cut = 1; cut <= 3; ++cut)
        EXPECT_FALSE (PluginStateBlob::isWellFormedUtf8 (mixed, sizeof (mixed) - 1 - cut)) << cut;
}

// A damaged blob whose root name holds an overlong character must be refused, and every later save
// must still carry the bindings and flags that were there before.
TEST (PluginState, AnOverlongNameIsRefusedAndLaterSavesKeepBindingsAndFlags)
{
    // A host restores a valid state with three bindings and some lane flags ...
    EngineFixture donor;
    auto& d = *donor.engine;
    d.midiLearnMap.assignMapping (0, 7, "filter");
    d.midiLearnMap.assignMapping (2, 11, "lowGain");
    d.midiLearnMap.assignMapping (15, 127, "killHigh");
    d.automationPanelOpen.store (true);
    d.setGlobalAutomation (true, true, false);
    d.setLaneAutomation (laneMid, true, true, true);
    donor.setParameter ("filter", -0.4f);

    EngineFixture f;
    auto& e = *f.engine;
    // The engine takes the donor's state through a normal save and restore, giving three bindings
    // and the donor's lane flags.
    restore (e, save (d));
    const auto restored = snapshot (e);
    ASSERT_EQ (restored.bindings.size(), 3u);

    // ... then a damaged blob whose root is not "QuilletRoot", named with an overlong "2"
    // (C0 B2), holding what looks like a parameter.
    juce::MemoryOutputStream out;
    out.write ("NR\xc0\xb2ot", 7); // the name and its terminator, as the damaged blob holds them
    writeCompressed (out, 1);
    out.writeString ("x");
    // One property named "x" with the int 3, written with JUCE's own value writer.
    juce::var (3).writeToStream (out);
    // Two child trees, each written whole by JUCE, that look like parameters for filter and
    // cutoff.
    writeCompressed (out, 2);
    for (auto [id, value] : { std::pair { "filter", 0.5 }, std::pair { "cutoff", 800.0 } })
    {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", id, nullptr);
        param.setProperty ("value", value, nullptr);
        param.writeToStream (out);
    }
    const auto blob = out.getMemoryBlock();

    EXPECT_FALSE (PluginStateBlob::isReadableValueTree (blob.getData(), blob.getSize()));
    restore (e, blob);
    // Neither the parameters named by the child trees nor anything else has changed.
    EXPECT_EQ (snapshot (e), restored);

    // Every later save restores to itself, bindings and flags included.
    for (int round = 0; round < 3; ++round)
        expectSaveRestoresToItself (e, "round " + std::to_string (round));
    EXPECT_EQ (snapshot (e), restored);

    // A fresh engine given the saved blob gets the bindings and flags too.
    EngineFixture later;
    // A new engine restored from the saved blob gets the same bindings and flags.
    restore (*later.engine, save (e));
    EXPECT_EQ (snapshot (*later.engine).bindings, restored.bindings);
    EXPECT_EQ (snapshot (*later.engine).flags, restored.flags);
}

// Malformed UTF-8 at any of the places must make the check refuse the blob, and restoring it must
// leave the state and the next save exactly as before.
TEST (PluginState, MalformedUtf8AnywhereInTheBlobChangesNothing)
{
    EngineFixture f;
    makeEverythingNonDefault (f);
    auto& e = *f.engine;
    const auto before = snapshot (e);
    const auto saved = save (e);

    for (const auto& place : placesForText())
    {
        // Built once for each place; the engine stays unchanged through the cases, since every
        // restore below must be refused.
        const auto blob = place.make (e);
        for (const auto& c : malformedUtf8())
        {
            const auto context = std::string (place.name) + ", " + c.name + " (" + hexOf (c.bytes) + ")";
            const auto bad = withPlaceholderReplaced (blob, textEndingWith (c.bytes));
            // The check refuses encoded surrogates too, including those in string values, which
            // the restore mends rather than refuses.
            EXPECT_FALSE (PluginStateBlob::isReadableValueTree (bad.getData(), bad.getSize())) << context;
            // A lone surrogate in a string value is mended instead (tested below).
            if (place.isStringValue && isEncodedSurrogate (c.bytes))
                continue;
            restore (e, bad);
            EXPECT_EQ (snapshot (e), before) << context;
            // Byte-identical saves, a stricter comparison than the snapshot above.
            EXPECT_TRUE (save (e) == saved) << context;
        }
    }
}

// Encoded surrogates in string values are mended to U+FFFD so the blob loads; in names they stay
// refused.
TEST (PluginState, SurrogatesSavedOneByOneInTextAreMendedAndTheProjectLoads)
{
    // Earlier saves could hold a name with a character beyond U+FFFF as two separately
    // encoded surrogates ("\ud83c\udfa7" read one escape at a time). Such a project loads
    // with U+FFFD for each surrogate instead of being refused whole.
    const std::vector<Utf8Case> cases {
        { "surrogate pair of U+1F3A7", { 0xed, 0xa0, 0xbc, 0xed, 0xbe, 0xa7 } },
        { "lone high surrogate", { 0xed, 0xa0, 0xbd } },
        { "lone low surrogate", { 0xed, 0xb4, 0xa5 } },
    };
    // U+FFFD in UTF-8: three bytes, the same length as one encoded surrogate.
    const Bytes replacement { 0xef, 0xbf, 0xbd };

    for (const auto& place : placesForText())
    {
        if (! place.isStringValue)
            continue;
        for (const auto& c : cases)
        {
            const auto context = std::string (place.name) + ", " + c.name;
            // A new source engine for each case, so one case's restore cannot affect another's
            // blob.
            EngineFixture source;
            makeEverythingNonDefault (source);
            const auto blob = withPlaceholderReplaced (place.make (*source.engine), textEndingWith (c.bytes));

            EngineFixture f;
            auto& e = *f.engine;
            restore (e, blob);
            // The source's parameters arriving in the new engine shows the blob was mended and
            // restored, not refused.
            EXPECT_EQ (snapshot (e).parameters, snapshot (*source.engine).parameters) << context;

            // What the blob carried on is the text with U+FFFD where each surrogate stood.
            Bytes mended (textEndingWith (c.bytes).size() - c.bytes.size(), 'a');
            // One replacement per three-byte surrogate: two for the pair, one for each lone
            // surrogate, so the mended text keeps the placeholder's 13 bytes.
            for (size_t i = 0; i < c.bytes.size() / 3; ++i)
                mended.insert (mended.end(), replacement.begin(), replacement.end());
            const auto saved = save (e);
            const auto* begin = static_cast<const std::uint8_t*> (saved.getData());
            const bool kept = std::search (begin, begin + saved.getSize(), mended.begin(), mended.end())
                              != begin + saved.getSize();
            // Mended text appears in the save only where that part is carried on; a binding's id
            // is a string value but is written anew from the engine's own bindings.
            EXPECT_EQ (kept, place.keptInSave) << context;

            expectSaveRestoresToItself (e, context);
        }
    }

    // Surrogates in a type or property name, or beside other malformed text, stay refused.
    EngineFixture f;
    auto& e = *f.engine;
    const auto before = save (e);
    juce::MemoryBlock nameWithSurrogate;
    // Each name place overwrites nameWithSurrogate, so the blob tested is the last one, the
    // property name in the lane flags, which a new engine's save also holds.
    for (const auto& place : placesForText())
        if (! place.isStringValue)
            nameWithSurrogate = withPlaceholderReplaced (place.make (e), textEndingWith ({ 0xed, 0xa0, 0xbc }));
    // repairSurrogateText refuses a surrogate in a name rather than mending it.
    EXPECT_FALSE (PluginStateBlob::repairSurrogateText (nameWithSurrogate));
    restore (e, nameWithSurrogate);
    EXPECT_TRUE (save (e) == before);
}

// Well-formed text at every place must pass the check, be kept byte for byte where the save
// carries that part on, and restore to itself.
TEST (PluginState, WellFormedUtf8IsKeptAndEverySaveRestoresToItself)
{
    for (const auto& place : placesForText())
    {
        for (const auto& c : wellFormedUtf8())
        {
            const auto context = std::string (place.name) + ", " + c.name;
            EngineFixture f;
            makeEverythingNonDefault (f);
            auto& e = *f.engine;
            // The same bytes are used for the blob and for the search in the save below.
            const auto text = textEndingWith (c.bytes);
            const auto good = withPlaceholderReplaced (place.make (e), text);
            ASSERT_TRUE (PluginStateBlob::isReadableValueTree (good.getData(), good.getSize())) << context;
            restore (e, good);

            // The text is kept byte for byte where the saved blob carries that part on.
            const auto saved = save (e);
            const auto* begin = static_cast<const std::uint8_t*> (saved.getData());
            const bool kept = std::search (begin, begin + saved.getSize(), text.begin(), text.end())
                              != begin + saved.getSize();
            EXPECT_EQ (kept, place.keptInSave) << context;

            expectSaveRestoresToItself (e, context);
        }
    }
}

// A string value must be exactly one text with a single terminator at its end; anything else is
// refused.
TEST (PluginState, StringValuesMustBeOneTerminatedText)
{
    EngineFixture f;
    makeEverythingNonDefault (f);
    auto& e = *f.engine;
    const auto before = snapshot (e);

    // A bare "Parameters" tree with one property named "name"; the value's size is the payload
    // plus one, for the kind byte written first.
    auto withTextValue = [&] (const Bytes& payload) {
        juce::MemoryOutputStream out;
        out.writeString ("Parameters");
        writeCompressed (out, 1);
        out.writeString ("name");
        writeCompressed (out, (int) payload.size() + 1);
        out.writeByte (5);
        out.write (payload.data(), payload.size());
        writeCompressed (out, 0);
        return out.getMemoryBlock();
    };

    struct Row
    {
        const char* name;
        Bytes payload;
        bool readable;
    };
    // Rows 0 and 1 are the only readable ones; each other row's name says what is wrong.
    const Row rows[] {
        { "text and its terminator", { 'a', 'b', 0 }, true },
        { "just the terminator (an empty text)", { 0 }, true },
        { "no bytes at all", {}, false },
        { "no terminator", { 'a', 'b' }, false },
        { "a zero inside the text", { 'a', 0, 'b', 0 }, false },
        { "two terminators", { 'a', 0, 0 }, false },
        { "an overlong character", { 'a', 0xc0, 0xb2, 0 }, false },
    };
    for (const auto& row : rows)
    {
        const auto blob = withTextValue (row.payload);
        EXPECT_EQ (PluginStateBlob::isReadableValueTree (blob.getData(), blob.getSize()), row.readable) << row.name;
    }

    // A refused one changes nothing; an accepted one saves back as it came.
    restore (e, withTextValue (rows[3].payload));
    EXPECT_EQ (snapshot (e), before);
    // Row 0 is accepted; as a bare parameter tree it puts "name" on the engine's parameter tree,
    // and it is read as "ab".
    restore (e, withTextValue (rows[0].payload));
    EXPECT_EQ (e.parameterState.state.getProperty ("name").toString(), "ab");
    expectSaveRestoresToItself (e, "text value");
}

// A blob at a limit of the check must, once the engine has wrapped it in its own trees and added
// what a save adds, still be accepted by the check.
TEST (PluginState, ABlobAtTheCheckLimitsSavesToOneTheCheckAccepts)
{
    // Restored into an engine with bindings and flags, a blob at a limit of the check is
    // saved with the engine's own trees around it; the check must accept that save too.
    auto restoreAndCheckSave = [] (const juce::MemoryBlock& blob, const std::string& context) {
        EngineFixture f;
        makeEverythingNonDefault (f);
        ASSERT_TRUE (PluginStateBlob::isReadableValueTree (blob.getData(), blob.getSize())) << context;
        restore (*f.engine, blob);
        expectSaveRestoresToItself (*f.engine, context);
    };

    // An older blob nested exactly to maxNestingDepth.
    restoreAndCheckSave (deepNesting (PluginStateBlob::maxNestingDepth), "an older tree nested to the limit");

    // A parameter's tree: the parameter state adds "value" when saving if it is missing.
    auto parameterTreeWith = [] (int numExtraProperties, bool withValue) {
        juce::ValueTree param ("PARAM");
        param.setProperty ("id", "filter", nullptr);
        if (withValue)
            param.setProperty ("value", 0.25, nullptr);
        for (int i = 0; i < numExtraProperties; ++i)
            param.setProperty ("extra" + juce::String (i), i, nullptr);
        juce::ValueTree parameters ("Parameters");
        parameters.appendChild (param, nullptr);
        return blobOf (parameters);
    };
    const int limit = PluginStateBlob::maxPropertiesPerTree;
    // limit - 2 extras plus id make limit - 1 properties; the save adds value, making exactly the
    // limit.
    restoreAndCheckSave (parameterTreeWith (limit - 2, false), "one property short of the limit, no value");
    // limit - 2 extras plus id and value make exactly the limit.
    restoreAndCheckSave (parameterTreeWith (limit - 2, true), "at the limit with a value");
    // limit - 1 extras plus id make the limit already, and a save would add value to reach limit +
    // 1, so the check refuses it ahead of time.
    const auto full = parameterTreeWith (limit - 1, false);
    EXPECT_FALSE (PluginStateBlob::isReadableValueTree (full.getData(), full.getSize()))
        << "at the limit without a value, which a save would add";

    // As many distinct names as the check accepts.
    auto treeWithNames = [] (int numNames) {
        juce::ValueTree parameters ("Parameters");
        juce::ValueTree holder;
        for (int i = 0; i < numNames; ++i)
        {
            if (i % 200 == 0)
                parameters.appendChild (holder = juce::ValueTree ("T"), nullptr);
            holder.setProperty ("n" + juce::String (i), i, nullptr);
        }
        return blobOf (parameters);
    };
    // Counts down from maxDistinctNames to the largest number of names the check accepts, since
    // the blob's other types and names count towards the same limit.
    int most = PluginStateBlob::maxDistinctNames;
    while (most > 0)
    {
        const auto blob = treeWithNames (most);
        if (PluginStateBlob::isReadableValueTree (blob.getData(), blob.getSize()))
            break;
        --most;
    }
    // The largest accepted count must be within 64 of the limit, the room left for the blob's own
    // types and names.
    EXPECT_GT (most, PluginStateBlob::maxDistinctNames - 64);
    restoreAndCheckSave (treeWithNames (most), "as many names as accepted");
}

// Every accepted restore, from any thread, moves the restore generation by exactly one; refused
// bytes, saves, parameter changes and edits of the tree's children do not move it.
TEST (PluginState, EveryRestoreAndNothingElseMovesTheRestoreGeneration)
{
    EngineFixture donor;
    makeEverythingNonDefault (donor);
    const auto valid = save (*donor.engine);
    const auto bare = blobOf (donor.engine->parameterState.copyState());
    // An int cut short, a blob the check refuses.
    const std::uint8_t garbage[] = { 'X', 0, 1, 'p', 0, 5, 1, 0, 0, 0 };

    EngineFixture f;
    auto& engine = *f.engine;

    struct Case
    {
        const char* what;
        std::function<void()> action;
        // How far the generation is expected to move for this action.
        juce::uint32 moves;
    };
    const Case cases[] = {
        { "a whole blob", [&] { restore (engine, valid); }, 1 },
        { "an older blob: the parameter tree alone", [&] { restore (engine, bare); }, 1 },
        { "the same blob again", [&] { restore (engine, valid); }, 1 },
        { "damaged bytes", [&] { engine.setStateInformation (garbage, (int) sizeof (garbage)); }, 0 },
        { "no bytes", [&] { engine.setStateInformation (valid.getData(), 0); }, 0 },
        { "a save", [&] { save (engine); }, 0 },
        { "a parameter change", [&] { f.setParameter ("lowGain", 0.5f); }, 0 },
        { "an edit of the tree's own children, as the editor makes",
          [&]
          {
              // The lock is held while the parameter tree's children are edited.
              const juce::ScopedLock lock (engine.stateTreeLock);
              engine.parameterState.state.appendChild (juce::ValueTree ("SettingsPresets"), nullptr);
          },
          0 },
        { "a restore on another thread",
          [&]
          {
              // Joined before the generation is read, so the count is read after the restore has
              // finished.
              std::thread host ([&] { restore (engine, valid); });
              host.join();
          },
          1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = engine.getStateRestoreGeneration();
        c.action();
        // Unsigned subtraction gives the right count even if the generation wraps around.
        EXPECT_EQ (engine.getStateRestoreGeneration() - before, c.moves);
    }
}

// A stored value the parameter cannot take must be read as the value in force and saved as that,
// the same way in an engine that has restored other states and in a new one.
TEST (PluginState, AValueAParameterCannotTakeIsSavedAsTheValueInForceInANewAndAUsedEngine)
{
    // A used engine has restored other states before, and JUCE's parameter adapters remember
    // what they were given: a save must write the value in force, not the value as it came.
    struct Case
    {
        const char* id;
        juce::var stored;
        // The expected plain value; the -1 for resonance is not used, since that case reads the
        // value from the saved tree instead.
        float inForce; // plain value
    };
    const Case cases[] {
        { ParamIds::killLow, 0.3, 0.0f },       // between a switch's two positions
        { ParamIds::outputClipMode, 0.4, 0.0f }, // between two choices
        { ParamIds::lowGain, "not a number", 0.0f },
        { ParamIds::resonance, juce::var(), -1.0f }, // no value: the parameter's own (read below)
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        TarnwellAudioProcessor fresh, used;
        // used has restored states before: its parameter was set to 1.0 and then a new engine's
        // state was restored over it.
        used.setPlainParameterValue (c.id, 1.0f);
        restore (used, save (fresh));
        // The new engine's blob, read as a tree so that one parameter's value can be changed or
        // removed.
        auto root = juce::ValueTree::readFromData (save (fresh).getData(), save (fresh).getSize());
        auto child = root.getChild (0).getChildWithProperty ("id", c.id);
        // For the void case, the value the new engine saved for resonance before it is removed;
        // otherwise inForce. killLow given 0.3, between the switch's positions, for example, is
        // expected at 0.0.
        const float expected = c.stored.isVoid() ? (float) child.getProperty ("value") : c.inForce;
        if (c.stored.isVoid())
            child.removeProperty ("value", nullptr);
        else
            child.setProperty ("value", c.stored, nullptr);
        const auto blob = blobOf (root);

        for (auto* engine : { &fresh, &used })
        {
            // The same blob is restored into both engines, and each must read and save the same
            // value.
            restore (*engine, blob);
            EXPECT_FLOAT_EQ (engine->parameterState.getRawParameterValue (c.id)->load(), expected);
            const auto saved = save (*engine);
            const auto savedChild = juce::ValueTree::readFromData (saved.getData(), saved.getSize())
                                        .getChild (0)
                                        .getChildWithProperty ("id", c.id);
            // Saved as a double, whatever kind the blob gave.
            EXPECT_TRUE (savedChild.getProperty ("value").isDouble());
            EXPECT_FLOAT_EQ ((float) savedChild.getProperty ("value"), expected);
        }
        // After the same blob, the new and the used engine must save identical bytes.
        EXPECT_TRUE (save (fresh) == save (used));
    }
}
