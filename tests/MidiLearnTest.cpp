/*
 * Checks how controller messages get bound to parameters and what values they then set, through
 * the engine and through MidiLearnMap on its own. The helpers drive the engine by putting one
 * controller event in the fixture's MIDI buffer and processing a single block. Learning happens
 * with learn mode on and a parameter armed, and the learning message also sets that parameter's
 * value. The table-driven EdgeCases test runs each scenario on a fresh engine. It then compares
 * the map's entries in the order getEntries gives them, checks raw parameter values, and checks
 * the map's invariants. Later tests cover choice and float scaling, the arm/learn/disarm cycle,
 * key ordering and clamping, and ValueTree round trips.
 */
#include "TestHelpers.h"

#include "engine/MidiLearnMap.h"

#include <gtest/gtest.h>

#include <vector>

using testing_support::EngineFixture;

namespace
{
// One channel/controller/parameter triple, used both for what the map holds and for what a
// scenario expects, so the two can be compared field by field.
struct Binding
{
    int channel;
    int controller;
    const char* id;
};

// Turns the map's entries into Bindings, keeping the order getEntries hands them out in; the tests
// below rely on that being ascending key order.
std::vector<Binding> bindingsOf (const MidiLearnMap& map)
{
    int count = 0;
    // getEntries reports how many leading entries are in use through count; only those are read.
    const auto entries = map.getEntries (count);
    std::vector<Binding> result;
    for (int i = 0; i < count; ++i)
        result.push_back ({ entries[(size_t) i].channel, entries[(size_t) i].controller,
                            midiLearnableIds[(size_t) entries[(size_t) i].idIndex] });
    return result;
}

juce::MidiBuffer controllerBuffer (int channel, int controller, int value)
{
    juce::MidiBuffer midi;
    // JUCE numbers MIDI channels from 1 while these helpers and the map use 0 to 15, so channel 0
    // here becomes MIDI channel 1.
    midi.addEvent (juce::MidiMessage::controllerEvent (channel + 1, controller, value), 0);
    return midi;
}

void sendController (EngineFixture& f, int channel, int controller, int value)
{
    // Replaces whatever the buffer held, so exactly one controller event reaches the next
    // processed block.
    f.midi = controllerBuffer (channel, controller, value);
    f.process();
    // Cleared afterwards so a later process() call does not replay this controller.
    f.midi.clear();
}

// Runs one complete learn cycle; the controller sent while armed both creates the binding and
// applies `value` to the parameter.
void learn (EngineFixture& f, const char* id, int channel, int controller, int value = 0)
{
    f.engine->setMidiLearnActive (true);
    f.engine->armMidiLearn (id);
    sendController (f, channel, controller, value);
    // Learn mode is switched off again so that later controllers only drive bound parameters and
    // never bind.
    f.engine->setMidiLearnActive (false);
}

float plain (EngineFixture& f, const char* id)
{
    // Reads the raw (plain) parameter value, e.g. a choice index such as 2.0 rather than a
    // normalised 0..1 value.
    return f.engine->parameterState.getRawParameterValue (id)->load();
}

/** One step of a scenario. */
struct Step
{
    // How the scenario loop interprets the other fields of a Step.
    enum Kind
    {
        learnStep,      // learn `id` on (channel, controller) with `value`
        controllerStep, // send (channel, controller, value)
        learnModeOn,    // learn mode on, nothing armed
        restoreStep     // mappingsFromValueTree of the XML in `id`
    };

    Kind kind;
    // For restoreStep this holds XML text to parse rather than a parameter ID; controllerStep and
    // learnModeOn leave it null.
    const char* id = nullptr;
    int channel = 0;
    int controller = 0;
    int value = 0;
};

struct Scenario
{
    // Shown by SCOPED_TRACE so a failure names the scenario it came from.
    const char* name;
    std::vector<Step> steps;
    // Listed in ascending key order (channel * 128 + controller), because bindingsOf returns
    // entries in that order and they are compared position by position.
    std::vector<Binding> expectedBindings;
    // Pairs of parameter ID and expected raw value, read once all steps have run.
    std::vector<std::pair<const char*, float>> expectedValues;
};
} // namespace

TEST (MidiLearn, EdgeCases)
{
    using S = Step;
    // Bool parameters switch at 64 (63 off, 64 on). The three-choice clip mode splits at 31/32 and
    // 95/96. Restoring drops IDs that do not match exactly, including different case, and children
    // that are not Map. It clamps channel 20 to 15 and controller 300 to 127, and reads a Map
    // without ch/cc as (0, 0). A tree not typed MidiLearn still empties the map.
    const std::vector<Scenario> scenarios {
        { "a second parameter takes over a controller",
          { { S::learnStep, "filter", 0, 7 }, { S::learnStep, "resonance", 0, 7 } },
          { { 0, 7, "resonance" } },
          {} },
        { "a parameter keeps only its newest controller",
          { { S::learnStep, "filter", 0, 7 }, { S::learnStep, "filter", 0, 8 } },
          { { 0, 8, "filter" } },
          {} },
        { "64 turns a bool on",
          { { S::learnStep, "killLow", 2, 20, 0 }, { S::controllerStep, nullptr, 2, 20, 64 } },
          { { 2, 20, "killLow" } },
          { { "killLow", 1.0f } } },
        { "63 turns a bool off",
          { { S::learnStep, "eqPower", 2, 20, 127 }, { S::controllerStep, nullptr, 2, 20, 63 } },
          { { 2, 20, "eqPower" } },
          { { "eqPower", 0.0f } } },
        { "0 is hard clip", { { S::learnStep, "outputClipMode", 0, 1, 0 } }, { { 0, 1, "outputClipMode" } },
          { { "outputClipMode", 0.0f } } },
        { "31 is hard clip", { { S::learnStep, "outputClipMode", 0, 1, 127 }, { S::controllerStep, nullptr, 0, 1, 31 } },
          { { 0, 1, "outputClipMode" } }, { { "outputClipMode", 0.0f } } },
        { "32 is soft clip", { { S::learnStep, "outputClipMode", 0, 1, 32 } }, { { 0, 1, "outputClipMode" } },
          { { "outputClipMode", 1.0f } } },
        { "95 is soft clip", { { S::learnStep, "outputClipMode", 0, 1, 95 } }, { { 0, 1, "outputClipMode" } },
          { { "outputClipMode", 1.0f } } },
        { "96 is off", { { S::learnStep, "outputClipMode", 0, 1, 96 } }, { { 0, 1, "outputClipMode" } },
          { { "outputClipMode", 2.0f } } },
        { "127 is off", { { S::learnStep, "outputClipMode", 0, 1, 127 } }, { { 0, 1, "outputClipMode" } },
          { { "outputClipMode", 2.0f } } },
        { "an unknown or wrongly cased id restores no binding",
          { { S::restoreStep,
              "<MidiLearn><Map ch=\"0\" cc=\"5\" id=\"bogus\"/><Map ch=\"1\" cc=\"6\" id=\"Filter\"/></MidiLearn>" } },
          {},
          {} },
        { "channel 20 binds channel 15, controller 300 binds 127",
          { { S::restoreStep,
              "<MidiLearn><Map ch=\"20\" cc=\"9\" id=\"filter\"/><Map ch=\"3\" cc=\"300\" id=\"midGain\"/>"
              "<Other ch=\"1\" cc=\"1\" id=\"lowGain\"/><Map id=\"highGain\"/></MidiLearn>" } },
          { { 0, 0, "highGain" }, { 3, 127, "midGain" }, { 15, 9, "filter" } },
          {} },
        { "a tree of another type leaves the map empty",
          { { S::learnStep, "filter", 0, 7 },
            { S::restoreStep, "<Parameters><Map ch=\"0\" cc=\"5\" id=\"lowGain\"/></Parameters>" } },
          {},
          {} },
        { "learn mode with nothing armed keeps bound controllers acting",
          { { S::learnStep, "filter", 0, 7, 0 }, { S::learnModeOn }, { S::controllerStep, nullptr, 0, 7, 127 },
            { S::controllerStep, nullptr, 0, 9, 127 } },
          { { 0, 7, "filter" } },
          { { "filter", 1.0f } } },
    };

    for (const auto& scenario : scenarios)
    {
        SCOPED_TRACE (scenario.name);
        // A fresh engine per scenario, so no binding or parameter value carries over from the
        // scenario before.
        EngineFixture f (48000.0, 64);

        for (const auto& step : scenario.steps)
        {
            switch (step.kind)
            {
                case Step::learnStep: learn (f, step.id, step.channel, step.controller, step.value); break;
                case Step::controllerStep: sendController (f, step.channel, step.controller, step.value); break;
                case Step::learnModeOn: f.engine->setMidiLearnActive (true); break;
                case Step::restoreStep:
                    // The step's id string is parsed as XML; fromXml of text that fails to parse
                    // gives an invalid tree, which mappingsFromValueTree receives as is.
                    f.engine->midiLearnMap.mappingsFromValueTree (juce::ValueTree::fromXml (step.id));
                    break;
            }
        }

        const auto bindings = bindingsOf (f.engine->midiLearnMap);
        // ASSERT rather than EXPECT, so the indexed loop below never reads past the shorter
        // vector.
        ASSERT_EQ (bindings.size(), scenario.expectedBindings.size());
        for (size_t i = 0; i < bindings.size(); ++i)
        {
            EXPECT_EQ (bindings[i].channel, scenario.expectedBindings[i].channel);
            EXPECT_EQ (bindings[i].controller, scenario.expectedBindings[i].controller);
            EXPECT_STREQ (bindings[i].id, scenario.expectedBindings[i].id);
        }
        for (const auto& [id, value] : scenario.expectedValues)
            EXPECT_FLOAT_EQ (plain (f, id), value) << id;
        // Run after every scenario, including the restores, so that clamping and dropping on
        // restore leave the map's internal structure consistent too.
        EXPECT_TRUE (f.engine->midiLearnMap.checkInvariants());
    }
}

TEST (MidiLearn, ChoiceSplitOverEveryControllerValue)
{
    EngineFixture f (48000.0, 64);
    // Learning with the default value 0 already sets clip mode to 0; the loop then walks every
    // controller value on the same binding.
    learn (f, "outputClipMode", 0, 1);
    for (int value = 0; value <= 127; ++value)
    {
        sendController (f, 0, 1, value);
        // The split matches round(2 * value / 127): 31 gives 0.488, which rounds to 0, and 32
        // gives 0.504, which rounds to 1. 95 gives 1.496, which rounds to 1, and 96 gives 1.512,
        // which rounds to 2.
        const int expected = value <= 31 ? 0 : (value <= 95 ? 1 : 2);
        EXPECT_EQ (juce::roundToInt (plain (f, "outputClipMode")), expected) << value;
        // cachedClipMode must follow the parameter within the same processed block, not a block
        // later.
        EXPECT_EQ (f.engine->cachedClipMode.load(), expected) << value;
    }

    // Five choices: index = round (4 x), so the steps sit at 4 x = 0.5, 1.5, 2.5, 3.5.
    learn (f, "autoGainMode", 0, 2);
    // Pairs of controller value and expected index at each side of each step. For example, 15
    // gives 4 * 15 / 127 = 0.472, which rounds to 0, and 16 gives 0.504, which rounds to 1. 111
    // gives 3.496, which rounds to 3, and 112 gives 3.528, which rounds to 4.
    const std::pair<int, int> fiveWay[] { { 0, 0 }, { 15, 0 }, { 16, 1 }, { 47, 1 }, { 48, 2 },
                                          { 79, 2 }, { 80, 3 }, { 111, 3 }, { 112, 4 }, { 127, 4 } };
    for (const auto& [value, index] : fiveWay)
    {
        sendController (f, 0, 2, value);
        EXPECT_EQ (juce::roundToInt (plain (f, "autoGainMode")), index) << value;
    }
}

TEST (MidiLearn, FloatParametersFollowTheControllerAcrossTheirRange)
{
    EngineFixture f (48000.0, 64);
    // Controller values 0 and 127 must reach each parameter's range ends exactly, e.g. lowMidSplit
    // 70 to 2000 and filter -1 to 1.
    const std::tuple<const char*, int, float> cases[] {
        { "filter", 0, -1.0f },         { "filter", 127, 1.0f },       { "lowMidSplit", 0, 70.0f },
        { "lowMidSplit", 127, 2000.0f }, { "cutoff", 127, 20000.0f },   { "resonance", 0, 0.1f },
        { "outputGain", 127, 1.0f },    { "cutCurve", 127, 5.0f },
    };
    int controller = 0;
    for (const auto& [id, value, expected] : cases)
    {
        // Each case binds a fresh controller (0, 1, 2, …) on channel 1, and the learning message
        // itself sets the value checked next. filter is learned twice, on controllers 0 and 1.
        learn (f, id, 1, controller, value);
        EXPECT_NEAR (plain (f, id), expected, 1.0e-4f) << id << " " << value;
        ++controller;
    }

    // A middle value lands on the parameter's own step.
    sendController (f, 1, 1, 64); // filter (its newest controller): -1 + 2 * 64 / 127 = 0.00787 -> 0.01
    EXPECT_NEAR (plain (f, "filter"), 0.01f, 1.0e-5f);
}

TEST (MidiLearn, LearnCycleBindsOnceDisarmsAndKeepsLearnModeOn)
{
    EngineFixture f (48000.0, 64);
    auto& e = *f.engine;
    e.setMidiLearnActive (true);
    e.armMidiLearn ("filter");
    // Arming stores the parameter's index in the learnable table as the target.
    EXPECT_EQ (e.midiLearnTarget.load(), midiLearnableIndexOf ("filter"));

    // Notes and other messages before the controller are ignored; the controller binds.
    f.midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    f.midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 1);
    // Channel 4 in JUCE numbering is channel 3 in the map, hence findMapping (3, 21) below.
    f.midi.addEvent (juce::MidiMessage::controllerEvent (4, 21, 127), 2);
    // A second controller in the same block must not bind, because the first one already disarmed
    // the target.
    f.midi.addEvent (juce::MidiMessage::controllerEvent (4, 22, 0), 3);
    f.process();
    f.midi.clear();

    // Learn mode stays on after a binding; only the armed target is cleared, to -1.
    EXPECT_TRUE (e.midiLearnActive.load());
    EXPECT_EQ (e.midiLearnTarget.load(), -1);
    EXPECT_EQ (e.midiLearnMap.findMapping (3, 21), "filter");
    EXPECT_EQ (e.midiLearnMap.findMapping (3, 22), "");
    EXPECT_EQ (e.midiLearnMap.getNumMappings(), 1);
    EXPECT_FLOAT_EQ (plain (f, "filter"), 1.0f);

    // Turning learn mode off disarms; arming something unlearnable disarms too.
    e.armMidiLearn ("resonance");
    // Turning learn mode off clears the target that was armed just before.
    e.setMidiLearnActive (false);
    EXPECT_EQ (e.midiLearnTarget.load(), -1);
    e.armMidiLearn ("notAParameter");
    EXPECT_EQ (e.midiLearnTarget.load(), -1);

    // Arming does not need learn mode, but only learn mode binds.
    e.armMidiLearn ("lowGain");
    // With learn mode off, an armed target does not capture this controller, and the target stays
    // armed.
    sendController (f, 0, 30, 127);
    EXPECT_EQ (e.midiLearnMap.findMapping (0, 30), "");
    EXPECT_EQ (e.midiLearnTarget.load(), midiLearnableIndexOf ("lowGain"));

    e.clearMidiMappings();
    EXPECT_EQ (e.midiLearnMap.getNumMappings(), 0);
    // The former binding of (3, 21) is gone, so value 0 leaves filter at the 1.0 set earlier.
    sendController (f, 3, 21, 0);
    EXPECT_FLOAT_EQ (plain (f, "filter"), 1.0f);
}

TEST (MidiLearn, TargetOutsideTheTableDropsTheMessageAndStaysArmed)
{
    EngineFixture f (48000.0, 64);
    auto& e = *f.engine;
    e.setMidiLearnActive (true);
    // Stores an index directly, bypassing armMidiLearn, which sets -1 for IDs it does not know.
    e.midiLearnTarget.store (21);
    sendController (f, 0, 7, 127);
    // The controller is dropped without binding, and the target is kept rather than cleared.
    EXPECT_EQ (e.midiLearnTarget.load(), 21);
    EXPECT_EQ (e.midiLearnMap.getNumMappings(), 0);
}

TEST (MidiLearn, MapOperationsKeepKeyOrderAndInvariants)
{
    MidiLearnMap map;
    // An empty map answers an empty string for any key.
    EXPECT_EQ (map.findMapping (0, 0), "");

    // Unlearnable IDs do nothing; out-of-range keys are clamped.
    map.assignMapping (0, 1, "bogus");
    // Negative keys are clamped up to (0, 0), and (99, 999) is clamped down to (15, 127).
    map.assignMapping (-3, -1, "lowGain");
    map.assignMapping (99, 999, "midGain");
    map.assignMapping (5, 64, "highGain");
    map.assignMapping (5, 3, "filter");
    EXPECT_EQ (map.findMapping (0, 0), "lowGain");
    EXPECT_EQ (map.findMapping (15, 127), "midGain");
    // findMapping clamps its query too, so (200, 500) finds the entry stored at (15, 127).
    EXPECT_EQ (map.findMapping (200, 500), "midGain");
    EXPECT_EQ (map.getNumMappings(), 4);

    const auto bindings = bindingsOf (map);
    ASSERT_EQ (bindings.size(), 4u);
    // Key order is channel * 128 + controller: lowGain 0, filter 643, highGain 704, midGain 2047.
    EXPECT_STREQ (bindings[0].id, "lowGain");
    EXPECT_STREQ (bindings[1].id, "filter");
    EXPECT_STREQ (bindings[2].id, "highGain");
    EXPECT_STREQ (bindings[3].id, "midGain");

    // Every ID bound, then each rebound elsewhere: never more than one key per ID.
    juce::Random random (11);
    for (int round = 0; round < 2000; ++round)
    {
        map.assignMapping (random.nextInt (16), random.nextInt (128),
                           midiLearnableIdAt (random.nextInt ((int) midiLearnableIds.size())));
        ASSERT_TRUE (map.checkInvariants());
        ASSERT_LE (map.getNumMappings(), MidiLearnMap::capacity);
    }

    // The tree lists the entries in key order with "ch", "cc", "id" in that order.
    const auto tree = map.mappingsToValueTree();
    EXPECT_EQ (tree.getType().toString(), "MidiLearn");
    ASSERT_EQ (tree.getNumChildren(), map.getNumMappings());
    int lastKey = -1;
    for (const auto& child : tree)
    {
        EXPECT_EQ (child.getType().toString(), "Map");
        ASSERT_EQ (child.getNumProperties(), 3);
        EXPECT_EQ (child.getPropertyName (0).toString(), "ch");
        EXPECT_EQ (child.getPropertyName (1).toString(), "cc");
        EXPECT_EQ (child.getPropertyName (2).toString(), "id");
        // The same key formula as the map's ordering; strictly increasing keys also mean no key is
        // listed twice.
        const int key = (int) child["ch"] * 128 + (int) child["cc"];
        EXPECT_GT (key, lastKey);
        lastKey = key;
        EXPECT_EQ (map.findMapping (child["ch"], child["cc"]), child["id"].toString());
    }

    MidiLearnMap copy;
    copy.mappingsFromValueTree (tree);
    // Restoring and saving again must give an equivalent tree, so the save/restore pair loses
    // nothing.
    EXPECT_TRUE (copy.mappingsToValueTree().isEquivalentTo (tree));

    map.clearAllMappings();
    EXPECT_EQ (map.getNumMappings(), 0);
    EXPECT_EQ (map.mappingsToValueTree().getNumChildren(), 0);
}

TEST (MidiLearn, RestoredKeysOutsideTheIntegerRangeAreClamped)
{
    // A damaged state may hold any double; one beyond int's range is still only "too big".
    juce::ValueTree tree ("MidiLearn");
    const auto addMap = [&tree] (const juce::var& ch, const juce::var& cc, const char* id) {
        juce::ValueTree map ("Map");
        map.setProperty ("ch", ch, nullptr);
        map.setProperty ("cc", cc, nullptr);
        map.setProperty ("id", id, nullptr);
        tree.appendChild (map, nullptr);
    };
    // Each Map gets doubles far outside int range. The expected results show channel 1e10 clamped
    // to 15 and controller -1e10 clamped to 0. NaN lands on 0, infinity on 127, and fractions drop
    // toward zero (5.9 to 5, 3.7 to 3).
    addMap (1.0e10, -1.0e10, "filter");
    addMap (-1.0e10, 1.0e10, "lowGain");
    addMap (std::numeric_limits<double>::quiet_NaN(), 5.9, "midGain");
    addMap (3.7, std::numeric_limits<double>::infinity(), "highGain");

    MidiLearnMap map;
    map.mappingsFromValueTree (tree);
    EXPECT_EQ (map.findMapping (15, 0), "filter");
    EXPECT_EQ (map.findMapping (0, 127), "lowGain");
    EXPECT_EQ (map.findMapping (0, 5), "midGain");
    EXPECT_EQ (map.findMapping (3, 127), "highGain");
    EXPECT_EQ (map.getNumMappings(), 4);
    EXPECT_TRUE (map.checkInvariants());
}
