/*
 * Tests of the engine built by EngineFixture, in four groups. The host parameter list is compared
 * entry by entry against a table kept in host order, and the MIDI-learnable ID table is checked
 * for its order and its lookups. Fixed processor answers and the supported bus layouts are
 * checked. The remaining tests cover the clamping setters, what parameterChanged records in the
 * cached modes and the lane flags with and without the lane-sync guard, and the plain and bool
 * setter helpers. Each test builds its own fixture, so no engine state carries from one test to
 * the next.
 */
#include "TestHelpers.h"

#include <gtest/gtest.h>

using testing_support::EngineFixture;

namespace
{
// Picks which concrete JUCE parameter class a row must cast to, and so which checks in the switch
// below apply.
enum class Kind
{
    floating,
    boolean,
    choice
};

// One expected host parameter. For boolean rows only defaultValue is checked, as 0 or 1. For
// choice rows defaultValue is the default index.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    // Range fields are compared only for floating rows. An interval of 0, as on outputGain, is a
    // continuous range with no snapping grid.
    float start, end, interval, defaultValue;
    // Compared index by index, so both the order and the spelling of each choice matter.
    std::vector<const char*> choices;
};

// The rows are matched by position against getParameters(), so a parameter added to the engine
// needs a row at the same index here. There are 21 rows: lowGain is index 0 and autoGainMode is
// index 20.
const std::vector<ParameterRow> expectedParameters {
    { "lowGain", "Low Gain", Kind::floating, -1, 1, 0.01f, 0, {} },
    { "midGain", "Mid Gain", Kind::floating, -1, 1, 0.01f, 0, {} },
    { "highGain", "High Gain", Kind::floating, -1, 1, 0.01f, 0, {} },
    { "killLow", "Kill Low", Kind::boolean, 0, 1, 1, 0, {} },
    { "killMid", "Kill Mid", Kind::boolean, 0, 1, 1, 0, {} },
    { "killHigh", "Kill High", Kind::boolean, 0, 1, 1, 0, {} },
    { "filterOn", "Filter On", Kind::boolean, 0, 1, 1, 1, {} },
    { "eqPower", "EQ Power", Kind::boolean, 0, 1, 1, 1, {} },
    { "filterPower", "Filter Power", Kind::boolean, 0, 1, 1, 1, {} },
    { "curveLink", "Curve Link", Kind::boolean, 0, 1, 1, 1, {} },
    { "lowCurve", "Low Curve", Kind::floating, -1, 1, 0.01f, 0, {} },
    { "highCurve", "High Curve", Kind::floating, -1, 1, 0.01f, 0, {} },
    { "lowMidSplit", "Low-Mid Split", Kind::floating, 70, 2000, 0.01f, 300, {} },
    { "midHighSplit", "Mid-High Split", Kind::floating, 800, 12000, 0.01f, 3000, {} },
    { "filter", "Filter", Kind::floating, -1, 1, 0.01f, 0, {} },
    { "cutCurve", "Cut Curve", Kind::floating, 1, 5, 0.01f, 2, {} },
    { "cutoff", "Cutoff", Kind::floating, 20, 20000, 0.01f, 1000, {} },
    { "resonance", "Resonance", Kind::floating, 0.1f, 2.82f, 0.01f, 0.707f, {} },
    { "outputGain", "Output gain", Kind::floating, -1, 1, 0.0f, 0, {} },
    { "outputClipMode", "Output limiting", Kind::choice, 0, 2, 1, 0, { "Hard clip", "Soft clip", "Off (no limiting)" } },
    { "autoGainMode", "Auto gain", Kind::choice, 0, 4, 1, 0,
      { "Off", "On RMS", "On Peak", "RMS input limit", "Peak input limit" } },
};
} // namespace

TEST (Parameters, LayoutMatchesTableInHostOrder)
{
    EngineFixture f;
    const auto& params = f.engine->getParameters();
    // ASSERT ends the test on a count mismatch, so the loop never reads expectedParameters past
    // its end.
    ASSERT_EQ (params.size(), (int) expectedParameters.size());

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& row = expectedParameters[(size_t) i];
        // SCOPED_TRACE tags any failure inside this iteration with the row's ID, so a mismatch
        // names the parameter.
        SCOPED_TRACE (row.id);
        // Every host parameter must derive from AudioProcessorParameterWithID. Otherwise the
        // ASSERT returns from the test before the null pointer is used.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), juce::String (row.id));
        // A maximum length of 100 is far above the longest name, so no name is truncated before
        // the comparison.
        EXPECT_EQ (withId->getName (100), juce::String (row.name));
        EXPECT_EQ (withId->getVersionHint(), 0);
        EXPECT_TRUE (withId->getLabel().isEmpty());

        switch (row.kind)
        {
            case Kind::floating:
            {
                auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
                ASSERT_NE (p, nullptr);
                EXPECT_FLOAT_EQ (p->range.start, row.start);
                EXPECT_FLOAT_EQ (p->range.end, row.end);
                EXPECT_FLOAT_EQ (p->range.interval, row.interval);
                // A skew of 1 means the range maps linearly to 0..1.
                EXPECT_FLOAT_EQ (p->range.skew, 1.0f);
                EXPECT_FLOAT_EQ (p->get(), row.defaultValue);
                // The default is compared in normalised form. For example, lowMidSplit's 300 in
                // 70..2000 with skew 1 gives (300 - 70) / 1930, about 0.119.
                EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue(), p->convertTo0to1 (row.defaultValue));
                break;
            }
            case Kind::boolean:
            {
                auto* p = dynamic_cast<juce::AudioParameterBool*> (params[i]);
                ASSERT_NE (p, nullptr);
                // The stored bool is compared with defaultValue > 0.5, so a table value of 1 means
                // the parameter defaults to on.
                EXPECT_EQ (p->get(), row.defaultValue > 0.5f);
                // For a bool, the normalised default is the raw 0 or 1 itself.
                EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue(), row.defaultValue);
                break;
            }
            case Kind::choice:
            {
                auto* p = dynamic_cast<juce::AudioParameterChoice*> (params[i]);
                ASSERT_NE (p, nullptr);
                ASSERT_EQ (p->choices.size(), (int) row.choices.size());
                for (size_t c = 0; c < row.choices.size(); ++c)
                    EXPECT_EQ (p->choices[(int) c], juce::String (row.choices[c]));
                // Both choice rows default to index 0.
                EXPECT_EQ (p->getIndex(), (int) row.defaultValue);
                break;
            }
        }

        // Every parameter is in the state tree under its ID.
        EXPECT_NE (f.engine->parameterState.getParameter (row.id), nullptr);
    }
}

// The learnable IDs must come out in case-sensitive byte order. "cutCurve" sorts before "cutoff"
// because 'C' (0x43) is lower than 'o'. The index, the ID-at-index and the membership lookups must
// all agree with that order.
TEST (Parameters, MidiLearnableTableOrderAndLookups)
{
    const std::vector<const char*> expected { "autoGainMode", "cutCurve",   "cutoff",   "curveLink", "eqPower",
                                              "filter",       "filterOn",   "filterPower", "highCurve", "highGain",
                                              "killHigh",     "killLow",    "killMid",  "lowCurve",  "lowGain",
                                              "lowMidSplit",  "midGain",    "midHighSplit", "outputClipMode",
                                              "outputGain",   "resonance" };
    // Also 21, the same count as the host parameters. Together with the loop below, this makes the
    // two ID sets equal.
    ASSERT_EQ (midiLearnableIds.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_STREQ (midiLearnableIds[i], expected[i]);
        EXPECT_EQ (midiLearnableIdAt ((int) i), juce::String (expected[i]));
        EXPECT_EQ (midiLearnableIndexOf (expected[i]), (int) i);
        EXPECT_TRUE (isMidiLearnable (expected[i]));
    }

    // Every host parameter is learnable, and nothing else is.
    EngineFixture f;
    for (auto* p : f.engine->getParameters())
        EXPECT_TRUE (isMidiLearnable (dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->getParameterID()));

    EXPECT_FALSE (isMidiLearnable ("byps"));
    // Differs from "lowGain" only by the case of its first letter, so membership is
    // case-sensitive.
    EXPECT_FALSE (isMidiLearnable ("LowGain"));
    // Indices just outside 0..20 give an empty string rather than failing.
    EXPECT_TRUE (midiLearnableIdAt (-1).isEmpty());
    EXPECT_TRUE (midiLearnableIdAt (21).isEmpty());
    // An unknown or empty ID gives -1.
    EXPECT_EQ (midiLearnableIndexOf (""), -1);
}

TEST (Processor, FixedAnswers)
{
    EngineFixture f;
    auto& e = *f.engine;
    EXPECT_EQ (e.getName(), juce::String ("Quillet"));
    EXPECT_EQ (e.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (e.acceptsMidi());
    EXPECT_FALSE (e.producesMidi());
    EXPECT_FALSE (e.isMidiEffect());
    EXPECT_TRUE (e.hasEditor());
    EXPECT_EQ (e.getNumPrograms(), 1);
    EXPECT_EQ (e.getCurrentProgram(), 0);
    EXPECT_EQ (e.getBypassParameter(), nullptr);
    EXPECT_EQ (e.getLatencySamples(), 0);

    // In-range and out-of-range indices behave alike: names stay empty, renaming has no effect,
    // and the current program stays 0.
    for (int index : { -1, 0, 1, 99 })
    {
        EXPECT_TRUE (e.getProgramName (index).isEmpty());
        e.setCurrentProgram (index);
        EXPECT_EQ (e.getCurrentProgram(), 0);
        e.changeProgramName (index, "renamed");
        EXPECT_TRUE (e.getProgramName (index).isEmpty());
    }

    // With the default fixture, each direction has one bus of two channels.
    EXPECT_EQ (e.getBus (true, 0)->getName(), juce::String ("Input"));
    EXPECT_EQ (e.getBus (false, 0)->getName(), juce::String ("Output"));
    EXPECT_EQ (e.getTotalNumInputChannels(), 2);
    EXPECT_EQ (e.getTotalNumOutputChannels(), 2);
}

TEST (Processor, BusesLayoutSupport)
{
    EngineFixture f;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set input, output;
        bool supported;
    };
    // Accepted only when the output is stereo and the input is mono or stereo. Surround sets on
    // either side and a disabled input are rejected.
    const Case cases[] {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::create5point1(), Set::stereo(), false },
        { Set::stereo(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (f.engine->isBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (Processor, OverlapSettingsAreClamped)
{
    EngineFixture f;
    struct Case
    {
        float low, mid, high;
        int slope;
        float expLow, expMid, expHigh;
        int expSlope;
    };
    // Each row holds the low, mid and high overlap and the slope passed in, then the values
    // expected back. The rows show overlaps clamped to 0..100 and the slope clamped to 6..24. For
    // example, -5, 150, 3 becomes 0, 100, 6. A slope of 7 is kept, so the slope is not snapped to
    // a step.
    const Case cases[] {
        { -5, 150, 50, 3, 0, 100, 50, 6 },
        { 10, 20, 30, 30, 10, 20, 30, 24 },
        { 35, 35, 35, 7, 35, 35, 35, 7 },
        { 0, 100, 0, 24, 0, 100, 0, 24 },
    };
    for (const auto& c : cases)
    {
        // The same engine serves every row, so each call overwrites the previous row's values.
        f.engine->setOverlapSettings (c.low, c.mid, c.high, c.slope);
        EXPECT_FLOAT_EQ (f.engine->lowOverlap.load(), c.expLow);
        EXPECT_FLOAT_EQ (f.engine->midOverlap.load(), c.expMid);
        EXPECT_FLOAT_EQ (f.engine->highOverlap.load(), c.expHigh);
        EXPECT_EQ (f.engine->overlapSlope.load(), c.expSlope);
    }
}

TEST (Processor, AttenuationFloorsAreClamped)
{
    EngineFixture f;
    // The low floor starts at 60.
    EXPECT_FLOAT_EQ (f.engine->lowAttenuation.load(), 60.0f);
    // The rows show floors clamped to 6..60: 0 becomes 6, 100 becomes 60, and 30 is kept.
    f.engine->setAttenuationFloors (0, 100, 30);
    EXPECT_FLOAT_EQ (f.engine->lowAttenuation.load(), 6.0f);
    EXPECT_FLOAT_EQ (f.engine->midAttenuation.load(), 60.0f);
    EXPECT_FLOAT_EQ (f.engine->highAttenuation.load(), 30.0f);
}

TEST (Processor, ParameterChangedCachesModesEvenUnderLaneSyncGuard)
{
    EngineFixture f;
    auto& e = *f.engine;
    EXPECT_EQ (e.cachedClipMode.load(), 0);
    EXPECT_EQ (e.cachedAutoGainMode.load(), 0);

    {
        // ScopedRaise keeps the guard raised only for this block. The check after the block shows
        // it lowered again.
        const LaneSyncGuard::ScopedRaise guard (e.lanes.laneSyncGuard);
        f.setParameter ("outputClipMode", 1);
        f.setParameter ("autoGainMode", 3);
        // The mode caches are updated even while the guard is raised.
        EXPECT_EQ (e.cachedClipMode.load(), 1);
        EXPECT_EQ (e.cachedAutoGainMode.load(), 3);

        // Under the guard a kill change records nothing.
        f.setParameter ("killLow", 1);
        f.setParameter ("lowGain", 0.5f);
        EXPECT_FALSE (e.lanes.pendingSwitchWrite[laneLow].load());
        // The fixture starts each countdown at 0, so a 0 here means the lowGain change above was
        // not recorded.
        EXPECT_EQ (e.lanes.touchCountdown[laneLow].load(), 0);
    }

    EXPECT_FALSE (e.lanes.laneSyncGuard.isRaised());
    f.setParameter ("outputClipMode", 2);
    // Caching still works once the guard is down.
    EXPECT_EQ (e.cachedClipMode.load(), 2);
}

TEST (Processor, ParameterChangedMarksLanes)
{
    EngineFixture f;
    auto& e = *f.engine;
    struct Case
    {
        const char* id;
        int lane;
        bool isSwitch;
    };
    // Continuous parameters restart their lane's touch countdown. Switch parameters record a
    // pending write and the new value.
    const Case cases[] { { "lowGain", laneLow, false },         { "midGain", laneMid, false },
                         { "highGain", laneHigh, false },       { "filter", laneFilter, false },
                         { "resonance", laneResonance, false }, { "killLow", laneLow, true },
                         { "killMid", laneMid, true },          { "killHigh", laneHigh, true },
                         { "filterOn", laneFilterOn, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        if (c.isSwitch)
        {
            auto* p = e.parameterState.getParameter (c.id);
            // The switch is flipped from its current state so that a real change reaches
            // parameterChanged. next is true when the switch is currently off.
            const bool next = p->getValue() < 0.5f;
            p->setValueNotifyingHost (next ? 1.0f : 0.0f);
            EXPECT_TRUE (e.lanes.pendingSwitchWrite[(size_t) c.lane].load());
            EXPECT_EQ (e.lanes.pendingSwitchValue[(size_t) c.lane].load(), next);
        }
        else
        {
            // The countdown is zeroed first, so a 48 afterwards can only come from this change.
            e.lanes.touchCountdown[(size_t) c.lane].store (0);
            f.setParameter (c.id, 0.3f);
            EXPECT_EQ (e.lanes.touchCountdown[(size_t) c.lane].load(), 48);
        }
    }
}

TEST (Processor, RisingFilterPowerClearsOnceAndTracksPrevious)
{
    EngineFixture f;
    auto& e = *f.engine;
    // filterPower defaults to on, so the tracked previous value starts at 1.
    EXPECT_FLOAT_EQ (e.previousFilterPower.load(), 1.0f);

    // A repeated "on" while already on is not a rising edge.
    e.parameterChanged ("filterPower", 1.0f);
    EXPECT_FLOAT_EQ (e.previousFilterPower.load(), 1.0f);

    e.parameterChanged ("filterPower", 0.0f);
    // A falling edge is recorded as 0.
    EXPECT_FLOAT_EQ (e.previousFilterPower.load(), 0.0f);

    // Even under the lane-sync guard the edge is tracked.
    const LaneSyncGuard::ScopedRaise guard (e.lanes.laneSyncGuard);
    e.parameterChanged ("filterPower", 1.0f);
    EXPECT_FLOAT_EQ (e.previousFilterPower.load(), 1.0f);
}

TEST (Processor, SetParameterHelpers)
{
    EngineFixture f;
    auto& e = *f.engine;
    e.setBoolParameterValue ("killMid", true);
    // The bool setter writes through to the raw value, which is read with 0.5 as the on/off
    // threshold.
    EXPECT_GT (e.parameterState.getRawParameterValue ("killMid")->load(), 0.5f);
    e.setBoolParameterValue ("killMid", false);
    EXPECT_LT (e.parameterState.getRawParameterValue ("killMid")->load(), 0.5f);

    struct Case
    {
        const char* id;
        float in, expected;
    };
    const Case cases[] {
        { "resonance", 0.707f, 0.71f },   // snapped to the 0.01 grid from the range start
        { "resonance", 9.0f, 2.82f },      // clamped
        { "lowMidSplit", 10.0f, 70.0f },   // clamped at the bottom
        { "lowGain", -0.333f, -0.33f },
        { "outputGain", 0.1234f, 0.1234f } // continuous
    };
    for (const auto& c : cases)
    {
        e.setPlainParameterValue (c.id, c.in);
        // A tolerance of 1e-4 absorbs float rounding in the grid arithmetic. For example,
        // lowGain's -0.333 lands on -0.33 of the 0.01 grid that starts at -1.
        EXPECT_NEAR (e.parameterState.getRawParameterValue (c.id)->load(), c.expected, 1e-4f) << c.id;
    }

    // Unknown IDs do nothing.
    e.setPlainParameterValue ("nonsense", 1.0f);
    // There is no assertion: the test only needs both calls to return.
    e.setBoolParameterValue ("nonsense", true);
}
