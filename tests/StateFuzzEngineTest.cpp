// The state fuzz target keeps one engine and brings it back to a new engine's state before
// each input instead of constructing one. That is only sound if nothing its checks observe
// tells the two apart: the outcome of every check, the bytes each save gives, the
// parameters, bindings and flags, and the learn mode that decides what controllers do.

#include "fuzz/StateFuzzChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace stateFuzz;

namespace
{
using Bytes = std::vector<std::uint8_t>;

/** Everything the fuzz target's checks can see of an engine. */
struct Seen
{
    juce::MemoryBlock saved;
    Observed observed;
    bool learnActive = false;
    int learnTarget = -1;
};

Seen seen (TarnwellAudioProcessor& engine)
{
    Seen s;
    engine.getStateInformation (s.saved);
    s.observed = observe (engine);
    s.learnActive = engine.midiLearnActive.load();
    s.learnTarget = engine.midiLearnTarget.load();
    return s;
}

void expectSame (const Seen& renewed, const Seen& fresh, const std::string& where)
{
    SCOPED_TRACE (where);
    EXPECT_TRUE (renewed.saved == fresh.saved) << "saved bytes differ: " << renewed.saved.getSize() << " and "
                                               << fresh.saved.getSize() << " bytes\n"
        << juce::ValueTree::readFromData (renewed.saved.getData(), renewed.saved.getSize()).toXmlString() << "\n"
        << juce::ValueTree::readFromData (fresh.saved.getData(), fresh.saved.getSize()).toXmlString();
    EXPECT_TRUE (renewed.observed == fresh.observed);
    EXPECT_EQ (renewed.learnActive, fresh.learnActive);
    EXPECT_EQ (renewed.learnTarget, fresh.learnTarget);
}

Bytes bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    const auto* data = static_cast<const std::uint8_t*> (out.getData());
    return Bytes (data, data + out.getDataSize());
}

Bytes join (const std::vector<Bytes>& steps)
{
    Bytes input;
    for (const auto& step : steps)
    {
        if (! input.empty())
            input.insert (input.end(), std::begin (stepSeparator), std::end (stepSeparator));
        input.insert (input.end(), step.begin(), step.end());
    }
    return input;
}

/** Blobs that touch what a parameter's JUCE adapter remembers besides its value: values a
    parameter cannot take (out of range, between steps, not a number), a missing value or
    parameter, a parameter given twice, and a parameter tree alone (an older blob). */
std::vector<Bytes> awkwardBlobs()
{
    TarnwellAudioProcessor source;
    juce::MemoryBlock newState;
    source.getStateInformation (newState);
    const auto root = juce::ValueTree::readFromData (newState.getData(), newState.getSize());

    auto withParameter = [&root] (const char* id, const juce::var& value, bool remove = false)
    {
        auto copy = root.createCopy();
        auto parameters = copy.getChild (0);
        auto child = parameters.getChildWithProperty ("id", id);
        if (remove)
            parameters.removeChild (child, nullptr);
        else if (value.isVoid())
            child.removeProperty ("value", nullptr);
        else
            child.setProperty ("value", value, nullptr);
        return copy;
    };

    std::vector<Bytes> blobs;
    blobs.push_back (bytesOf (root));
    blobs.push_back (bytesOf (withParameter (ParamIds::killLow, 0.3)));
    blobs.push_back (bytesOf (withParameter (ParamIds::killLow, 1.0)));
    blobs.push_back (bytesOf (withParameter (ParamIds::lowGain, 1.0e9)));
    blobs.push_back (bytesOf (withParameter (ParamIds::lowGain, -1.0e9)));
    blobs.push_back (bytesOf (withParameter (ParamIds::lowGain, std::numeric_limits<double>::quiet_NaN())));
    blobs.push_back (bytesOf (withParameter (ParamIds::lowGain, "not a number")));
    blobs.push_back (bytesOf (withParameter (ParamIds::outputClipMode, 0.4)));
    blobs.push_back (bytesOf (withParameter (ParamIds::outputClipMode, 2.0)));
    blobs.push_back (bytesOf (withParameter (ParamIds::resonance, juce::var())));
    blobs.push_back (bytesOf (withParameter (ParamIds::resonance, {}, true)));

    auto twice = root.createCopy();
    auto second = twice.getChild (0).getChildWithProperty ("id", ParamIds::midGain).createCopy();
    second.setProperty ("value", 0.25, nullptr);
    twice.getChild (0).appendChild (second, nullptr);
    blobs.push_back (bytesOf (twice));

    blobs.push_back (bytesOf (withParameter (ParamIds::killLow, 0.3).getChild (0).createCopy()));
    return blobs;
}

std::vector<Bytes> corpusInputs()
{
    std::vector<Bytes> inputs;
    for (const auto& file : juce::File (TARNWELL_STATE_FUZZ_CORPUS).findChildFiles (juce::File::findFiles, false))
    {
        juce::MemoryBlock block;
        if (file.loadFileAsData (block))
        {
            const auto* data = static_cast<const std::uint8_t*> (block.getData());
            inputs.emplace_back (data, data + block.getSize());
        }
    }
    return inputs;
}
} // namespace

TEST (StateFuzzEngine, ARenewedEngineIsIndistinguishableFromANewOne)
{
    const auto corpus = corpusInputs();
    ASSERT_GE (corpus.size(), 10u);
    const auto awkward = awkwardBlobs();

    // The seeds, each awkward blob after each other one (a parameter's memory of earlier
    // values shows only in a second restore), and seeds with bytes changed as a fuzzer would.
    std::vector<Bytes> inputs (corpus);
    for (const auto& first : awkward)
        for (const auto& second : awkward)
            inputs.push_back (join ({ first, second }));
    juce::Random random (20261214);
    for (const auto& seed : corpus)
        for (int variant = 0; variant < 8 && ! seed.empty(); ++variant)
        {
            auto changed = seed;
            for (int flips = 1 + random.nextInt (4); flips > 0; --flips)
                changed[(size_t) random.nextInt ((int) changed.size())] = (std::uint8_t) random.nextInt (256);
            inputs.push_back (join ({ awkward[(size_t) random.nextInt ((int) awkward.size())], changed }));
        }

    ReusedEngine reused, renewedForProbe;
    NewEngineProbe probe;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const auto where = "input " + std::to_string (i);

        // What the previous inputs left, and learn mode armed on top: the renewal must undo it.
        reused.get().setMidiLearnActive (true);
        reused.get().armMidiLearn (ParamIds::midGain);
        reused.get().midiLearnMap.assignMapping (2, 9, ParamIds::highGain);

        auto& renewed = reused.asNew();
        ASSERT_TRUE (reused.isAsNew()) << where;
        const auto freshEngine = std::make_unique<ReusedEngine>();
        auto& fresh = freshEngine->get();
        expectSame (seen (renewed), seen (fresh), where + ", before its steps");

        const auto steps = splitSteps (inputs[i].data(), inputs[i].size());
        for (size_t s = 0; s < steps.size(); ++s)
        {
            const auto stepWhere = where + ", step " + std::to_string (s);
            // The new engine's check of the saved blob gets a new engine too, which has not
            // checked a new engine's own state yet: a step a new engine refuses gets every
            // check there, while the kept probe has them behind it after the first such step.
            NewEngineProbe newProbe;
            const auto* renewedFailure = runStep (reused, probe, steps[s].first, steps[s].second);
            const auto* freshFailure = runStep (*freshEngine, newProbe, steps[s].first, steps[s].second);
            EXPECT_EQ (std::string (renewedFailure != nullptr ? renewedFailure : ""),
                       std::string (freshFailure != nullptr ? freshFailure : ""))
                << stepWhere;
            expectSame (seen (renewed), seen (fresh), stepWhere);

            // A renewed engine takes this state as a new engine does, and the probe's kept
            // answer for it is the new engine's.
            juce::MemoryBlock saved;
            fresh.getStateInformation (saved);
            auto& renewedProbe = renewedForProbe.asNew();
            renewedProbe.setStateInformation (saved.getData(), (int) saved.getSize());
            TarnwellAudioProcessor newEngine;
            newEngine.setStateInformation (saved.getData(), (int) saved.getSize());
            const auto newEngineSeen = seen (newEngine);
            expectSame (seen (renewedProbe), newEngineSeen, stepWhere + ", given to a renewed engine");
            EXPECT_TRUE (probe.restored (saved) == newEngineSeen.observed) << stepWhere;

            if (renewedFailure != nullptr || freshFailure != nullptr || HasFailure())
                break;
        }
        if (HasFailure())
            break;
    }
}

TEST (StateFuzzEngine, ARefusedStepLeavesANewEngineNewAndItsStateIsCheckedOnce)
{
    TarnwellAudioProcessor source;
    juce::MemoryBlock newState;
    source.getStateInformation (newState);
    const auto* newBytes = static_cast<const std::uint8_t*> (newState.getData());

    Bytes truncated (newBytes, newBytes + newState.getSize() / 2);
    Bytes overlongName (newBytes, newBytes + newState.getSize());
    overlongName[1] = 0xc1; // "QuilletRoot" with a non-shortest UTF-8 form inside
    const std::vector<Bytes> refused { {}, { 0x00 }, truncated, overlongName, Bytes (300, 0xff) };

    NewEngineProbe probe;
    for (size_t i = 0; i < refused.size(); ++i)
    {
        SCOPED_TRACE ("refused blob " + std::to_string (i));
        ReusedEngine engine;
        ASSERT_TRUE (engine.isAsNew());
        EXPECT_EQ (runStep (engine, probe, refused[i].data(), refused[i].size()), nullptr);
        // The first such step ran the whole round trip on the new engine's own state;
        // that left the engine a used one. Every later one skips it and stays new.
        EXPECT_TRUE (probe.newEngineStateChecked);
        EXPECT_EQ (engine.isAsNew(), i > 0);
        juce::MemoryBlock saved;
        engine.get().getStateInformation (saved);
        EXPECT_TRUE (saved == newState);
    }

    // Anything that may change what the engine does makes it a used one, and renewing it
    // makes it new again.
    auto changes = std::vector<std::function<void (TarnwellAudioProcessor&)>> {
        [&] (TarnwellAudioProcessor& e) { e.setStateInformation (newState.getData(), (int) newState.getSize()); },
        [] (TarnwellAudioProcessor& e) { e.setMidiLearnActive (true); },
        [] (TarnwellAudioProcessor& e) { e.midiLearnMap.assignMapping (2, 9, ParamIds::highGain); },
    };
    ReusedEngine engine;
    for (size_t i = 0; i < changes.size(); ++i)
    {
        SCOPED_TRACE ("change " + std::to_string (i));
        changes[i] (engine.get());
        EXPECT_FALSE (engine.isAsNew());
        engine.renewIfUsed();
        EXPECT_TRUE (engine.isAsNew());
        EXPECT_TRUE (seen (engine.get()).saved == newState);
    }
}
