// The MIDI learn interface of the standalone program: clicks arm the clicked control's
// parameter (walking up to the tagged control), graph clicks on the settings pages arm the
// splits and curves, and the next controller message binds through processBlock.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editor_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
// Learn mode is expected only in the standalone wrapper; the last test checks a plug-in wrapper.
constexpr auto standalone = juce::AudioProcessor::wrapperType_Standalone;

// Searches only the direct children and returns the first Label, or nullptr. For a slider or a
// combo box, that Label is the text box.
juce::Label* firstLabelIn (juce::Component& c)
{
    for (auto* child : c.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

/** A press on a component as the content's mouse listener sees it. */
void learnClick (Editor& e, juce::Component& target)
{
    // The event is addressed to the target at its centre but is handed straight to the editor's
    // learn listener. A press on a child component is therefore seen exactly as the content's
    // listener would see it.
    e.midiLearnListener.mouseDown (mouseEventAt (target, target.getLocalBounds().toFloat().getCentre()));
}

void pressContent (Editor& e, float u, float v)
{
    // Content coordinates (u, v) are mapped through the content transform into editor coordinates,
    // so the same point hits the same control at any UI scale.
    e.mouseDown (mouseEventAt (e, juce::Point<float> (u, v).transformedBy (e.getContentTransform())));
}

void releaseContent (Editor& e, float u, float v)
{
    e.mouseUp (mouseEventAt (e, juce::Point<float> (u, v).transformedBy (e.getContentTransform()), {}));
}

// Turns the armed index into its parameter id. The cases below expect an empty string after the
// target is set to -1 and nothing is armed.
juce::String armedId (const TarnwellAudioProcessor& engine)
{
    return midiLearnableIdAt (engine.midiLearnTarget.load());
}
} // namespace

TEST (EditorMidiLearn, ClicksArmTheTaggedControlsParameter)
{
    EditorFixture f (standalone);
    auto& e = *f.editor;
    // A click arms a parameter only while learn mode is on; the end of the test checks the off
    // case.
    f.engine->setMidiLearnActive (true);

    struct Case
    {
        const char* name;
        std::function<juce::Component&()> target;
        const char* expected; // empty: nothing armed
    };
    // A click on a child, such as the low gain knob's text box, arms the parameter of its tagged
    // ancestor. The preset lists and the content itself carry no tag, so nothing is armed. The
    // gain strip's slider arms "outputGain", the same id as the output gain knob.
    const std::vector<Case> cases = {
        {"filter knob", [&]() -> juce::Component& { return e.filterKnob; }, "filter"},
        {"text box of the low gain knob", [&]() -> juce::Component& { return *firstLabelIn (e.lowGainKnob); },
         "lowGain"},
        {"kill button", [&]() -> juce::Component& { return e.killMidButton; }, "killMid"},
        {"EQ power button", [&]() -> juce::Component& { return e.eqPowerButton; }, "eqPower"},
        {"main resonance knob", [&]() -> juce::Component& { return e.mainResonanceKnob; }, "resonance"},
        {"curve link button", [&]() -> juce::Component& { return e.curveLinkButton; }, "curveLink"},
        {"output gain knob", [&]() -> juce::Component& { return e.outputGainKnob; }, "outputGain"},
        {"settings preset list", [&]() -> juce::Component& { return e.settingsPresetCombo; }, ""},
        {"text of the main preset list", [&]() -> juce::Component& { return *firstLabelIn (e.mainPresetCombo); }, ""},
        {"gain strip slider", [&]() -> juce::Component& { return e.gainStrip->slider; }, "outputGain"},
        {"the content itself", [&]() -> juce::Component& { return e.editorContent; }, ""},
    };

    // The text box case dereferences this pointer, so a missing label is caught here rather than
    // crashing inside the loop.
    ASSERT_NE (firstLabelIn (e.lowGainKnob), nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts disarmed, so a target left over from the previous case cannot make it
        // pass.
        f.engine->midiLearnTarget.store (-1);
        learnClick (e, c.target());
        EXPECT_EQ (armedId (*f.engine), juce::String (c.expected));
    }

    // Tagged: the sixteen controls tagged at construction, and the gain strip's slider,
    // which tags itself.
    int tagged = 0;
    // Walks the whole content tree recursively and counts every component that carries the
    // "midiLearnId" property.
    std::function<void (juce::Component&)> count = [&] (juce::Component& c)
    {
        if (c.getProperties().contains ("midiLearnId"))
            ++tagged;
        for (auto* child : c.getChildren())
            count (*child);
    };
    count (e.editorContent);
    EXPECT_EQ (tagged, 17);

    // Learn mode off: nothing is armed.
    f.engine->setMidiLearnActive (false);
    learnClick (e, e.filterKnob);
    EXPECT_EQ (f.engine->midiLearnTarget.load(), -1);
}

TEST (EditorMidiLearn, GraphClicksArmSplitsAndCurvesInContentCoordinates)
{
    struct Case
    {
        const char* name;
        int scalePercent;
        Editor::SettingsSubPage page;
        const char* where;
        float offset;
        const char* expected;
    };
    // The split markers sit at 300 Hz and 3000 Hz on the split bar. A press 8 units from a marker
    // arms that split, and one 12 units away does not. Offsets are in content units, so this holds
    // at 100 % and 200 % alike. The floor readout has no learnable parameter.
    const Case cases[] = {
        {"8 right of the low split marker", 100, Editor::eqSettingsPage, "low marker", 8, "lowMidSplit"},
        {"12 right of the low split marker", 100, Editor::eqSettingsPage, "low marker", 12, ""},
        {"8 left of the high split marker", 100, Editor::eqSettingsPage, "high marker", -8, "midHighSplit"},
        {"low-mid split readout", 100, Editor::eqSettingsPage, "low readout", 0, "lowMidSplit"},
        {"mid-high split readout", 100, Editor::eqSettingsPage, "high readout", 0, "midHighSplit"},
        {"floor readout", 100, Editor::eqSettingsPage, "floor readout", 0, ""},
        {"low curve graph", 100, Editor::filterSettingsPage, "low curve", 0, "lowCurve"},
        {"high curve graph", 100, Editor::filterSettingsPage, "high curve", 0, "highCurve"},
        {"high curve readout", 100, Editor::filterSettingsPage, "high curve readout", 0, "highCurve"},
        {"at 200 %: 8 right of the low split marker", 200, Editor::eqSettingsPage, "low marker", 8, "lowMidSplit"},
        {"at 200 %: high curve graph", 200, Editor::filterSettingsPage, "high curve", 0, "highCurve"},
        {"at 200 %: 12 right of the low split marker", 200, Editor::eqSettingsPage, "low marker", 12, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f (standalone);
        auto& e = *f.editor;
        e.setEditorUiScalePercent (c.scalePercent);
        // The editor is 400 wide at 100 %, and its width scales with the percentage, to 800 at 200
        // %.
        ASSERT_EQ (e.getWidth(), 4 * c.scalePercent);
        // The settings page is opened before a sub-page is chosen.
        e.toggleSettingsPage();
        e.showSettingsSubPage (c.page);
        f.engine->setMidiLearnActive (true);

        const juce::String where (c.where);
        juce::Point<float> p;
        // Every point below is taken in content coordinates and goes through pressContent's
        // transform.
        const float barY = (float)e.splitBarRect.getCentreY();
        if (where == "low marker")
            p = {e.splitBarXForFrequency (300.0f) + c.offset, barY};
        else if (where == "high marker")
            p = {e.splitBarXForFrequency (3000.0f) + c.offset, barY};
        else if (where == "low readout")
            p = e.splitReadouts[0].getBounds().toFloat().getCentre();
        else if (where == "high readout")
            p = e.splitReadouts[1].getBounds().toFloat().getCentre();
        else if (where == "floor readout")
            p = e.floorReadouts[0].getBounds().toFloat().getCentre();
        else if (where == "low curve")
            p = e.lowCurvePreviewRect.toFloat().getCentre();
        else if (where == "high curve")
            p = e.highCurvePreviewRect.toFloat().getCentre();
        else
            p = e.curveReadouts[1].getBounds().toFloat().getCentre();

        pressContent (e, p.x, p.y);
        EXPECT_EQ (armedId (*f.engine), juce::String (c.expected));

        // An armed click is used up; an unarmed one falls through to the normal handling.
        const bool armed = juce::String (c.expected).isNotEmpty();
        // Any of these flags shows that the press went on to the normal drag handling.
        const bool dragStarted =
            e.lowSplitDragging || e.highSplitDragging || e.frequencyDrag != 0 || e.floorDrag != 0 || e.curveDrag != 0;
        if (armed)
        {
            EXPECT_FALSE (dragStarted);
        }
        // The floor readout arms nothing, so its press falls through and sets floorDrag to 1.
        if (where == "floor readout")
        {
            EXPECT_EQ (e.floorDrag, 1);
        }
        // The release ends any drag the press started, before the fixture is destroyed.
        releaseContent (e, p.x, p.y);
    }
}

TEST (EditorMidiLearn, AControllerMessageBindsTheArmedParameterThroughProcessBlock)
{
    EditorFixture f (standalone);
    auto& e = *f.editor;
    auto& engine = *f.engine;
    // processBlock needs a prepared engine. The 256-sample blocks match the buffers built below.
    engine.prepareToPlay (48000.0, 256);

    // The user switches learn mode on with the button on the Program Settings page.
    e.openProgramSettingsPage();
    ASSERT_TRUE (e.midiLearnButton.isVisible());
    ASSERT_TRUE (e.clearMidiButton.isVisible());
    // A synchronous notification runs the button's handler now, which sets the engine flag and
    // shows the badge.
    e.midiLearnButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (engine.midiLearnActive.load());
    EXPECT_TRUE (e.midiBadge.isVisible());
    EXPECT_EQ (e.midiBadge.getBounds(), juce::Rectangle<int> (12, 8, 116, 13));

    e.closeSettingsPage();
    learnClick (e, e.filterKnob);
    // Index 5 is the filter parameter's place among the learnable parameters.
    ASSERT_EQ (engine.midiLearnTarget.load(), 5);

    struct Message
    {
        int channel, controller, value;
        const char* boundId;
        float expectedFilter;
    };
    // MidiMessage channels are 1-based, so each message is built with channel + 1, while the map
    // is looked up by the 0-based channel. The first message binds channel 3, controller 20,
    // applies 127 as the top of the range (1.0) and disarms. The second, now mapped, moves the
    // filter to -1.0. The third has no binding and nothing armed, so the filter stays at -1.0.
    const Message messages[] = {
        {3, 20, 127, "filter", 1.0f}, // binds, applies, disarms
        {3, 20, 0, "filter", -1.0f},  // now mapped: moves the filter
        {5, 21, 127, "", -1.0f},      // unmapped: nothing
    };
    for (const auto& m : messages)
    {
        SCOPED_TRACE (juce::String (m.channel) + "/" + juce::String (m.controller));
        juce::AudioBuffer<float> audio (2, 256);
        audio.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (m.channel + 1, m.controller, m.value), 0);
        engine.processBlock (audio, midi);

        EXPECT_EQ (engine.midiLearnMap.findMapping (m.channel, m.controller), juce::String (m.boundId));
        // The target is -1 after every message, including the first, whose binding used up the
        // arming.
        EXPECT_EQ (engine.midiLearnTarget.load(), -1);
        auto* filter = engine.parameterState.getParameter ("filter");
        // The filter's 0..1 value is converted back to plain units before comparing.
        EXPECT_NEAR (filter->convertFrom0to1 (filter->getValue()), m.expectedFilter, 0.011f);
    }

    // "Clear" removes every binding at once.
    e.openProgramSettingsPage();
    e.clearMidiButton.triggerClick();
    // triggerClick arrives asynchronously, so the test pumps, with a bound, until the map is
    // empty.
    pumpUntil ([&] { return engine.midiLearnMap.getNumMappings() == 0; }, 1000);
    EXPECT_EQ (engine.midiLearnMap.getNumMappings(), 0);

    // Switching learn mode off disarms and hides the badge.
    learnClick (e, e.killLowButton);
    e.midiLearnButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (engine.midiLearnActive.load());
    EXPECT_EQ (engine.midiLearnTarget.load(), -1);
    EXPECT_FALSE (e.midiBadge.isVisible());
}

TEST (EditorMidiLearn, NeverAvailableInAPlugIn)
{
    // Every learn path is checked in the VST3 wrapper: the buttons and badge, clicks on controls,
    // and presses on the split bar.
    EditorFixture f (juce::AudioProcessor::wrapperType_VST3, true); // even with the flag raised
    auto& e = *f.editor;
    f.engine->setMidiLearnActive (true); // restored from a saved state
    e.timerCallback();

    e.openProgramSettingsPage();
    EXPECT_FALSE (e.midiLearnButton.isVisible());
    EXPECT_FALSE (e.clearMidiButton.isVisible());
    EXPECT_FALSE (e.midiBadge.isVisible());
    // The badge gets empty bounds as well as being hidden, so it takes up no area.
    EXPECT_TRUE (e.midiBadge.getBounds().isEmpty());

    e.closeSettingsPage();
    learnClick (e, e.filterKnob);
    EXPECT_EQ (f.engine->midiLearnTarget.load(), -1);

    e.toggleSettingsPage();
    // This is the same point that arms lowMidSplit in the standalone test, 8 units right of the
    // 300 Hz marker.
    const float x = e.splitBarXForFrequency (300.0f) + 8.0f;
    pressContent (e, x, (float)e.splitBarRect.getCentreY());
    EXPECT_EQ (f.engine->midiLearnTarget.load(), -1);
    EXPECT_TRUE (e.lowSplitDragging); // the press is an ordinary marker grab
    releaseContent (e, x, (float)e.splitBarRect.getCentreY());
}
