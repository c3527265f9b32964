// What the window shows is what the engine plays: a knob taken over from its lane keeps the
// sound it showed, and the filter curves show the values in force, whoever set them. The
// sound is measured through processBlock.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace editor_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;


/** Block n of one input, the same into any engine: tones at 100 Hz, 1 kHz and 8 kHz, so
    that each band, the filter and its resonance change the level. */
void fillTones (juce::AudioBuffer<float>& buffer, int block)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double t = (double) (block * blockSize + i) / sampleRate;
        float v = 0.0f;
        for (double hz : { 100.0, 1000.0, 8000.0 })
            v += 0.15f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * t);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, v);
    }
}

/** The output level, in dB, of the last of `blocks` blocks of the same input: two levels
    measured alike compare the same input once the engine has settled. */
float outputLevelDb (TarnwellAudioProcessor& engine, int blocks)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        fillTones (buffer, b);
        engine.processBlock (buffer, midi);
    }
    return juce::Decibels::gainToDecibels (buffer.getRMSLevel (0, 0, blockSize), -200.0f);
}

/** The level a plain engine gives with one parameter at a value (the others at defaults,
    the filter set as the test sets it). */
float referenceLevelDb (const char* id, float value, float filter)
{
    TarnwellAudioProcessor reference;
    reference.prepareToPlay (sampleRate, blockSize);
    setFromHost (reference, ParamIds::filter, filter);
    setFromHost (reference, id, value);
    return outputLevelDb (reference, 200);
}

/** A click on a button as the user makes it, with the messages it posts handled. */
void click (juce::Button& b)
{
    b.triggerClick();
    pumpUntil ([] { return false; }, 10);
}

/** An editor on a prepared engine whose host stands still at one place, where the lanes
    record and play. */
struct StandingHost
{
    StandingHost()
    {
        engine.prepareToPlay (sampleRate, blockSize);
        playHead.ppq = 1.0;
        engine.setPlayHead (&playHead);
    }

    HostPlayHead playHead; // outlives the engine that points to it
    EditorFixture fixture;
    Editor& editor = *fixture.editor;
    TarnwellAudioProcessor& engine = *fixture.engine;
};
} // namespace

TEST (ShownValues, TakingALaneOverByAClickKeepsWhatSounds)
{
    struct Case
    {
        const char* name;
        const char* id;
        int lane;
        float recorded, parameter, filter;
    };
    // The filter knob sits where the resonance is heard; the other cases keep it open.
    const Case cases[] = {
        { "lowGainKnob", ParamIds::lowGain, laneLow, -0.5f, 0.3f, 0.0f },
        { "highGainKnob", ParamIds::highGain, laneHigh, 0.8f, -0.6f, 0.0f },
        { "filterKnob", ParamIds::filter, laneFilter, -0.5f, 0.3f, 0.0f },
        { "mainResonanceKnob", ParamIds::resonance, laneResonance, 2.5f, 0.5f, -0.4f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        StandingHost rig;
        auto& e = rig.editor;
        auto& engine = rig.engine;
        e.setShowMainResonanceUi (true);
        if (c.id != ParamIds::filter)
            setFromHost (engine, ParamIds::filter, c.filter);

        // The lane records the value, then plays it back while the parameter holds another.
        e.toggleAutomationPanel();
        click (e.globalPowerButton);
        click (e.globalReadButton);
        click (e.globalWriteButton);
        setFromHost (engine, c.id, c.recorded);
        outputLevelDb (engine, 20);
        click (e.globalWriteButton);
        e.toggleAutomationPanel();
        setFromHost (engine, c.id, c.parameter);
        outputLevelDb (engine, 4);
        e.timerCallback();

        Editor::FineStepSlider* knobs[] = { &e.lowGainKnob, &e.midGainKnob, &e.highGainKnob, &e.filterKnob,
                                            &e.mainResonanceKnob };
        auto& knob = *knobs[c.lane == laneResonance ? 4 : c.lane];
        ASSERT_NEAR (knob.getValue(), c.recorded, 1e-6) << "the knob shows the lane";
        ASSERT_NEAR (raw (engine, c.id), c.parameter, 1e-6f);
        const float lanePlaying = outputLevelDb (engine, 200);

        // A click without movement.
        HostListener host;
        engine.addListener (&host);
        {
            PeerMouse mouse (e);
            mouse.click (knob, { (float) knob.getWidth() / 2.0f, 20.0f });
        }
        EXPECT_FALSE (engine.lanes.laneReadsForPlayback (c.lane)) << "the lane was taken over";
        EXPECT_NEAR (raw (engine, c.id), c.recorded, 1e-6f) << "the value in force became the parameter's";
        EXPECT_NEAR (knob.getValue(), c.recorded, 1e-6);
        EXPECT_EQ (host.sequence[indexOf (engine, c.id)], "bce") << "in one gesture";
        EXPECT_TRUE (host.balanced());
        engine.removeListener (&host);

        // What sounds now is what sounded before the click, and what a plain engine with the
        // shown value gives; the parameter's old value would sound clearly otherwise.
        const float afterClick = outputLevelDb (engine, 200);
        EXPECT_NEAR (afterClick, lanePlaying, 0.05f);
        EXPECT_NEAR (afterClick, referenceLevelDb (c.id, c.recorded, c.filter), 0.05f);
        EXPECT_GT (std::abs (afterClick - referenceLevelDb (c.id, c.parameter, c.filter)), 0.5f);
        e.timerCallback();
        EXPECT_NEAR (knob.getValue(), c.recorded, 1e-6) << "and the knob keeps showing it";
        engine.setPlayHead (nullptr);
    }
}

namespace
{
/** What the low curve's readout reads as a display value, and as the parameter value it stands for. */
float readoutValue (Editor& e) { return (float) e.curveReadouts[0].getText().getDoubleValue(); }
} // namespace

TEST (ShownValues, TheCurveDisplayShowsTheStepInForceAndEachShownValueSoundsItsOwn)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    engine.prepareToPlay (sampleRate, blockSize);
    setFromHost (engine, ParamIds::filter, -0.5f); // the low-pass side, where the low curve acts
    setFromHost (engine, ParamIds::curveLink, 0.0f);
    e.toggleSettingsPage();
    e.showSettingsSubPage (Editor::filterSettingsPage);

    // Fine drags (Shift) downwards of every length up to the whole range: 0.0006 display units
    // a unit. (A release in the top bar would close the page.)
    std::map<juce::String, float> levelOfReadout;
    std::set<float> parameterValues;
    const auto start = e.lowCurvePreviewRect.getPosition().toFloat().translated (20.0f, 4.0f);
    for (int travel = 0; travel <= 1700; travel += 37)
    {
        SCOPED_TRACE (travel);
        setFromHost (engine, ParamIds::lowCurve, 0.0f);
        e.timerCallback();
        {
            PeerMouse mouse (e);
            const juce::ModifierKeys fine (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
            mouse.down (e.editorContent, start, fine);
            mouse.drag (e.editorContent, start.translated (0.0f, (float) travel), fine);
            mouse.up (e.editorContent, start.translated (0.0f, (float) travel));
        }

        // The display, its readout and its preview stand for the parameter's value.
        const float inForce = raw (engine, ParamIds::lowCurve);
        EXPECT_NEAR (e.lowCurveDisplay * 0.08f, inForce, 1e-6f);
        EXPECT_NEAR (readoutValue (e) * 0.08f, inForce, 0.0004f + 1e-6f) << e.curveReadouts[0].getText();
        parameterValues.insert (inForce);

        // Equal readouts sound alike; different readouts sound different.
        const float level = outputLevelDb (engine, 60);
        const auto text = e.curveReadouts[0].getText();
        for (const auto& [otherText, otherLevel] : levelOfReadout)
        {
            if (otherText == text)
                EXPECT_NEAR (level, otherLevel, 0.02f) << text;
            else
                EXPECT_GT (std::abs (level - otherLevel), 0.02f) << text << " against " << otherText;
        }
        levelOfReadout[text] = level;
    }
    EXPECT_EQ (parameterValues.size(), 9u); // 0 .. -0.08 in the parameter's 0.01 steps
    EXPECT_EQ (levelOfReadout.size(), parameterValues.size());
}

TEST (ShownValues, TheCurveDisplayFollowsTheHostAndMidiWithinATick)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    engine.prepareToPlay (sampleRate, blockSize);
    e.toggleSettingsPage();
    e.showSettingsSubPage (Editor::filterSettingsPage);

    // From the host.
    setFromHost (engine, ParamIds::highCurve, -0.05f);
    e.timerCallback();
    EXPECT_NEAR (e.highCurveDisplay, -0.625f, 1e-5f);
    EXPECT_NEAR (e.curveReadouts[1].getText().getDoubleValue() * 0.08, -0.05, 0.0004 + 1e-6);

    // From a MIDI controller, through processBlock: controller 20 on MIDI channel 1 (0 in the
    // map's own numbering) drives lowCurve.
    engine.midiLearnMap.assignMapping (0, 20, ParamIds::lowCurve);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 68), 0); // 68 / 127 of -1 .. 1: 0.07
    buffer.clear();
    engine.processBlock (buffer, midi);
    ASSERT_NEAR (raw (engine, ParamIds::lowCurve), 0.07f, 1e-6f);
    e.timerCallback();
    EXPECT_NEAR (e.lowCurveDisplay, 0.875f, 1e-5f);
    EXPECT_NEAR (e.curveReadouts[0].getText().getDoubleValue() * 0.08, 0.07, 0.0004 + 1e-6);

    // A press without movement leaves the parameter where the controller put it; a drag moves
    // it from there, not from an older display.
    HostListener host;
    engine.addListener (&host);
    const auto start = e.lowCurvePreviewRect.getCentre().toFloat();
    {
        PeerMouse mouse (e);
        mouse.click (e.editorContent, start);
        EXPECT_NEAR (raw (engine, ParamIds::lowCurve), 0.07f, 1e-6f);
        mouse.pause(); // a press of its own, not the second click of a double-click (a reset)
        mouse.down (e.editorContent, start);
        mouse.drag (e.editorContent, start.translated (0.0f, 21.0f)); // 0.126 display units down
        mouse.up (e.editorContent, start.translated (0.0f, 21.0f));
    }
    EXPECT_NEAR (raw (engine, ParamIds::lowCurve), 0.06f, 1e-6f);
    EXPECT_NEAR (e.lowCurveDisplay, 0.75f, 1e-5f);
    EXPECT_TRUE (host.balanced());
    engine.removeListener (&host);

    // A stored project reads as before: the parameter's value is untouched by the editor.
    setFromHost (engine, ParamIds::lowCurve, 0.03f);
    juce::MemoryBlock state;
    engine.getStateInformation (state);
    TarnwellAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (raw (restored, ParamIds::lowCurve), 0.03f, 1e-6f);
}

namespace
{
/** What the window shows of a lane-driven parameter: its knob's value, or its button's state
    as 0 or 1. */
float shownValue (Editor& e, const char* id)
{
    const std::pair<const char*, juce::Slider*> knobs[] = { { ParamIds::lowGain, &e.lowGainKnob },
                                                            { ParamIds::filter, &e.filterKnob },
                                                            { ParamIds::resonance, &e.resonanceKnob } };
    for (const auto& [knobId, knob] : knobs)
        if (juce::String (knobId) == id)
            return (float) knob->getValue();
    const std::pair<const char*, juce::Button*> buttons[] = { { ParamIds::killLow, &e.killLowButton },
                                                              { ParamIds::filterOn, &e.filterOnButton } };
    for (const auto& [buttonId, button] : buttons)
        if (juce::String (buttonId) == id)
            return button->getToggleState() ? 1.0f : 0.0f;
    ADD_FAILURE() << "no control for " << id;
    return 0.0f;
}

/** What the engine puts in force for a lane-driven parameter after its lane step. */
float valueInForce (TarnwellAudioProcessor& engine, const char* id)
{
    auto& lanes = engine.lanes;
    const std::pair<const char*, int> values[] = { { ParamIds::lowGain, laneLow },
                                                   { ParamIds::filter, laneFilter },
                                                   { ParamIds::resonance, laneResonance } };
    for (const auto& [valueId, lane] : values)
        if (juce::String (valueId) == id)
            return lanes.effectiveValues[(size_t) lane].load();
    const std::pair<const char*, int> switches[] = { { ParamIds::killLow, laneLow }, { ParamIds::filterOn, laneFilterOn } };
    for (const auto& [switchId, lane] : switches)
        if (juce::String (switchId) == id)
            return lanes.effectiveSwitches[(size_t) lane].load() ? 1.0f : 0.0f;
    ADD_FAILURE() << "no lane for " << id;
    return 0.0f;
}
} // namespace

TEST (ShownValues, ALaneThatStopsPlayingShowsItsParametersAtOnceWhateverStopsIt)
{
    // Lanes record one set of values; with writing off the host then sets the parameters to
    // others, which the lanes override while they play. Whatever stops a lane playing, its
    // controls show at once what the engine plays from then on: the parameters' values. Only
    // global power off first makes the values that were playing the parameters' own.
    struct Recorded
    {
        const char* id;
        float recorded, parameter;
    };
    struct Group
    {
        const char* name;
        int group;
        std::vector<Recorded> controls;
    };
    const Group groups[] = {
        { "low", laneLow, { { ParamIds::lowGain, -0.5f, 0.3f }, { ParamIds::killLow, 1.0f, 0.0f } } },
        { "filter",
          filterLaneGroup,
          { { ParamIds::filter, -0.5f, 0.3f }, { ParamIds::resonance, 2.0f, 0.9f }, { ParamIds::filterOn, 0.0f, 1.0f } } },
    };

    struct Route
    {
        const char* name;
        std::function<void (Editor&, int group)> stop;
        bool commits;
    };
    const Route routes[] = {
        { "lane R off", [&] (Editor& e, int g) { click (e.laneReadButtons[(size_t) g]); }, false },
        { "global R off", [&] (Editor& e, int) { click (e.globalReadButton); }, false },
        { "lane power off", [&] (Editor& e, int g) { click (e.lanePowerButtons[(size_t) g]); }, false },
        { "Clear lane, Yes",
          [&] (Editor& e, int g)
          {
              click (e.laneClearButtons[(size_t) g]);
              ASSERT_TRUE (clickAlertButton ("Yes"));
          },
          false },
        { "Clear all, Yes",
          [&] (Editor& e, int)
          {
              click (e.clearAllLanesButton);
              ASSERT_TRUE (clickAlertButton ("Yes"));
          },
          false },
        { "global power off", [&] (Editor& e, int) { click (e.globalPowerButton); }, true },
    };

    for (const auto& group : groups)
        for (const auto& route : routes)
        {
            SCOPED_TRACE (juce::String (group.name) + " group, " + route.name);
            StandingHost rig;
            auto& e = rig.editor;
            auto& engine = rig.engine;
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            const auto play = [&] (int blocks)
            {
                for (int b = 0; b < blocks; ++b)
                {
                    fillTones (buffer, b);
                    engine.processBlock (buffer, midi);
                }
            };

            e.toggleAutomationPanel();
            click (e.globalPowerButton);
            click (e.globalReadButton);
            click (e.globalWriteButton);
            for (const auto& c : group.controls)
                setFromHost (engine, c.id, c.recorded);
            play (20);
            click (e.globalWriteButton);
            for (const auto& c : group.controls)
                setFromHost (engine, c.id, c.parameter);
            play (4);
            e.timerCallback();
            for (const auto& c : group.controls)
            {
                SCOPED_TRACE (c.id);
                ASSERT_NEAR (shownValue (e, c.id), c.recorded, 1e-6f) << "the control shows its lane";
                ASSERT_NEAR (valueInForce (engine, c.id), c.recorded, 1e-6f) << "which plays";
                ASSERT_NEAR (raw (engine, c.id), c.parameter, 1e-6f);
            }

            // No tick from here to the first look: the route alone must put the values on.
            e.stopTimer();
            route.stop (e, group.group);
            ASSERT_FALSE (engine.lanes.globalPower.load() && engine.lanes.lanePower[(size_t) group.group].load()
                          && engine.lanes.laneReadsForPlayback (group.group))
                << "the lane no longer plays";
            for (const auto& c : group.controls)
            {
                SCOPED_TRACE (c.id);
                const float plays = route.commits ? c.recorded : c.parameter;
                EXPECT_NEAR (shownValue (e, c.id), plays, 1e-6f) << "at once";
                EXPECT_NEAR (raw (engine, c.id), plays, 1e-6f);
            }

            // What the controls show is what the engine plays, block after block and tick after tick.
            for (int round = 0; round < 3; ++round)
            {
                play (4);
                e.timerCallback();
                for (const auto& c : group.controls)
                {
                    SCOPED_TRACE (c.id);
                    EXPECT_NEAR (valueInForce (engine, c.id), shownValue (e, c.id), 1e-6f) << "round " << round;
                }
            }
            engine.setPlayHead (nullptr);
        }
}

TEST (ShownValues, AControlUnderAPlayingLaneShowsTheLaneWhileTheHostAutomatesItsParameter)
{
    // A lane plays its recorded value (R on, W off) while the host automates the parameter
    // every 10 ms, from the message thread or, as a host's audio thread does, from another
    // thread, with the editor's own timer running. Between any two messages the control shows
    // what the engine plays, not the host's value; the moment the lane stops, it shows the
    // host's last value, which the engine plays from then on.
    struct Case
    {
        const char* id;
        int group;
        float recorded, hostA, hostB;
    };
    const Case cases[] = {
        { ParamIds::lowGain, laneLow, -0.5f, 0.3f, 0.6f },
        { ParamIds::filter, filterLaneGroup, -0.5f, 0.3f, 0.7f },
        { ParamIds::resonance, filterLaneGroup, 2.0f, 0.9f, 1.5f },
        { ParamIds::killLow, laneLow, 1.0f, 0.0f, 1.0f },
        { ParamIds::filterOn, filterLaneGroup, 0.0f, 1.0f, 0.0f },
    };
    struct Route
    {
        const char* name;
        std::function<void (TarnwellAudioProcessor&, const char*, float)> set;
    };
    const Route routes[] = {
        { "from the message thread", [] (TarnwellAudioProcessor& engine, const char* id, float v) { setFromHost (engine, id, v); } },
        { "from another thread",
          [] (TarnwellAudioProcessor& engine, const char* id, float v)
          { std::thread ([&] { setFromHost (engine, id, v); }).join(); } },
    };

    for (const auto& c : cases)
        for (const auto& route : routes)
        {
            SCOPED_TRACE (juce::String (c.id) + ", " + route.name);
            StandingHost rig;
            auto& e = rig.editor;
            auto& engine = rig.engine;
            e.setShowMainFilterGainUi (true);
            e.setShowMainResonanceUi (true);
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            int block = 0;
            const auto play = [&] (int blocks)
            {
                for (int b = 0; b < blocks; ++b)
                {
                    fillTones (buffer, block++);
                    engine.processBlock (buffer, midi);
                }
            };

            // Every control of the parameter: both resonance knobs show it.
            const auto shown = [&]
            {
                std::vector<float> values { shownValue (e, c.id) };
                if (juce::String (c.id) == ParamIds::resonance)
                    values.push_back ((float) e.mainResonanceKnob.getValue());
                return values;
            };

            e.toggleAutomationPanel();
            click (e.globalPowerButton);
            click (e.globalReadButton);
            click (e.globalWriteButton);
            setFromHost (engine, c.id, c.recorded);
            play (20);
            click (e.globalWriteButton);
            e.toggleAutomationPanel();
            play (4);
            ASSERT_NEAR (valueInForce (engine, c.id), c.recorded, 1e-6f) << "the lane plays";

            // The host automates; the engine plays a block now and then; the message loop runs
            // (the editor's timer with it) and the controls are sampled between its messages.
            int samples = 0, off = 0, hostChanges = 0;
            juce::String firstOff;
            const auto sample = [&] (const char* when)
            {
                const float plays = valueInForce (engine, c.id);
                for (float v : shown())
                {
                    ++samples;
                    if (std::abs (v - plays) > 1e-6f && off++ == 0)
                        firstOff << when << ": shows " << v << ", plays " << plays;
                }
                return false;
            };
            // Over 20 ticks of the editor's timer (counted, so that a busy machine makes the
            // run longer, never thinner); the time limit is against a hang only.
            const double ticksBefore = e.lastMeterTickMs;
            double lastTick = ticksBefore;
            int ticks = 0;
            const auto hangLimit = juce::Time::getMillisecondCounter() + 60000;
            while ((ticks < 20 || samples <= 200 || hostChanges < 20) &&
                   juce::Time::getMillisecondCounter() < hangLimit)
            {
                route.set (engine, c.id, hostChanges++ % 2 == 0 ? c.hostA : c.hostB);
                sample ("after a host change");
                play (1);
                sample ("after a block");
                pumpUntil ([&] { return sample ("between messages"); }, 10);
                if (e.lastMeterTickMs != lastTick)
                {
                    lastTick = e.lastMeterTickMs;
                    ++ticks;
                }
            }
            EXPECT_EQ (off, 0) << "of " << samples << " samples; first " << firstOff;
            EXPECT_GT (samples, 200);
            EXPECT_GE (hostChanges, 20);
            EXPECT_GE (ticks, 20) << "the editor's timer ran";
            EXPECT_NE (e.lastMeterTickMs, ticksBefore) << "the editor's timer ran";
            const float lastHostValue = (hostChanges - 1) % 2 == 0 ? c.hostA : c.hostB;
            ASSERT_NEAR (raw (engine, c.id), lastHostValue, 1e-6f) << "the parameter has the host's value";

            // The lane stops: the host's value shows at once, and plays.
            e.stopTimer();
            e.toggleAutomationPanel();
            click (e.laneReadButtons[(size_t) c.group]);
            for (float v : shown())
                EXPECT_NEAR (v, lastHostValue, 1e-6f) << "the host's value, at once";
            play (1);
            EXPECT_NEAR (valueInForce (engine, c.id), lastHostValue, 1e-6f);
            engine.setPlayHead (nullptr);
        }
}
