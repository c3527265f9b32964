// The editor's construction, sizes and content mapping, and its effect on the engine.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editor_test;
using Wrapper = juce::AudioProcessor::WrapperType;

namespace
{
// One row of the table: the wrapper kind handed to the fixture, the standalone flag it is built
// with, and what isStandaloneInstance must then report. The name labels failures through
// SCOPED_TRACE.
struct WrapperCase
{
    Wrapper type;
    bool runningStandalone;
    bool expectStandalone;
    const char* name;
};

// Per these rows, a standalone instance is expected only when the flag is set and the wrapper is
// Standalone or Undefined. A VST3 wrapper never counts as standalone, even with the flag set.
const WrapperCase wrapperCases[] = {
    { juce::AudioProcessor::wrapperType_VST3, false, false, "VST3" },
    { juce::AudioProcessor::wrapperType_VST3, true, false, "VST3 with the standalone flag" },
    { juce::AudioProcessor::wrapperType_Standalone, true, true, "Standalone" },
    { juce::AudioProcessor::wrapperType_Standalone, false, false, "Standalone before the window marks it" },
    { juce::AudioProcessor::wrapperType_Undefined, true, true, "Undefined, running standalone" },
    { juce::AudioProcessor::wrapperType_Undefined, false, false, "Undefined" },
};
} // namespace

TEST (EditorShell, ConstructsAndDestructsRepeatedlyInEveryWrapperKind)
{
    for (const auto& c : wrapperCases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f (c.type, c.runningStandalone);
        // Each round closes and reopens the editor on the same fixture. Every freshly built editor
        // must therefore again report its kind, no AU wrapper and the base size of 400 x 266.
        for (int round = 0; round < 4; ++round)
        {
            ASSERT_NE (f.editor, nullptr);
            EXPECT_EQ (f.editor->isStandaloneInstance(), c.expectStandalone);
            EXPECT_FALSE (f.editor->isAudioUnitWrapper());
            EXPECT_EQ (f.editor->getWidth(), 400);
            EXPECT_EQ (f.editor->getHeight(), 266);
            // A timer tick runs on each instance before it is closed, so closing follows at least
            // one tick.
            f.editor->timerCallback();
            f.closeEditor();
            f.openEditor();
        }
    }
}

TEST (EditorShell, CreateEditorBuildsThePlainEditorWithSeventeenAttachments)
{
    EditorFixture f;
    auto& e = *f.editor;
    // The cast to the AU subclass gives null, which shows the plain editor class was built for
    // this wrapper.
    EXPECT_EQ (dynamic_cast<TarnwellAudioProcessorEditorAU*> (f.editor.get()), nullptr);

    // Each attached control shows its parameter's value and writes it back.
    auto* lowGain = f.engine->parameterState.getParameter (ParamIds::lowGain);
    // setValueNotifyingHost takes a normalised value, so the real value 0.5 is converted first.
    // The knob then follows through its attachment.
    lowGain->setValueNotifyingHost (lowGain->convertTo0to1 (0.5f));
    EXPECT_NEAR (e.lowGainKnob.getValue(), 0.5, 1e-6);

    // The main resonance knob and resonanceKnob are both attached to the resonance parameter.
    // Setting one writes the parameter, and the other then shows 1.5 too.
    e.mainResonanceKnob.setValue (1.5, juce::sendNotificationSync);
    EXPECT_NEAR (f.engine->parameterState.getRawParameterValue (ParamIds::resonance)->load(), 1.5f, 1e-6f);
    EXPECT_NEAR (e.resonanceKnob.getValue(), 1.5, 1e-6);

    // The gain strip's slider and the output gain knob share one parameter, so moving the strip
    // moves the knob.
    e.gainStrip->slider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_NEAR (e.outputGainKnob.getValue(), 0.5, 1e-6);

    e.killMidButton.triggerClick();
    // The test runs the message loop until killMid reads above 0.5, rather than checking straight
    // after the click.
    pumpUntil ([&] { return f.engine->parameterState.getRawParameterValue (ParamIds::killMid)->load() > 0.5f; });
    EXPECT_GT (f.engine->parameterState.getRawParameterValue (ParamIds::killMid)->load(), 0.5f);

    // Combo item IDs start at 1 while the parameter's raw value is the choice index, so ID 3
    // stores 2.
    e.autoGainCombo.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ ((int) f.engine->parameterState.getRawParameterValue (ParamIds::autoGainMode)->load(), 2);

    // The texts of the output gain controls are the gain texts, installed after the attachment.
    e.outputGainKnob.setValue (1.0, juce::sendNotificationSync);
    EXPECT_EQ (e.outputGainKnob.getTextFromValue (1.0), "+20.0 dB");
    // At -1.0 the strip's slider shows minus infinity rather than a number of dB.
    EXPECT_EQ (e.gainStrip->slider.getTextFromValue (-1.0), juce::String::fromUTF8 (u8"-\u221e"));
}

TEST (EditorShell, ControlsCarryTheirTextsAndNames)
{
    EditorFixture f;
    auto& e = *f.editor;

    EXPECT_EQ (e.killLowButton.getButtonText(), "LOW");
    EXPECT_EQ (e.killHighButton.getTooltip(), "Kill High band");
    EXPECT_EQ (e.filterOnButton.getButtonText(), "FILT");
    EXPECT_EQ (e.curveLinkButton.getTooltip(), "Link Low/High curves");
    EXPECT_TRUE (e.lowGainKnob.getTooltip().startsWith ("Low band gain\n"));
    EXPECT_TRUE (e.filterKnob.getTooltip().startsWith ("Filter cutoff\n"));
    EXPECT_EQ (e.laneReadButtons[1].getTooltip(), "Mid Automation Read");
    EXPECT_EQ (e.laneClearButtons[0].getTooltip(), "Clear Low automation");
    EXPECT_EQ (e.laneClearButtons[3].getTooltip(), "Clear filter automation (cutoff, resonance, FILT on/off)");
    EXPECT_EQ (e.lanePowerButtons[2].getName(), "QuilletLaneAutomationPower");
    EXPECT_EQ (e.globalPowerButton.getName(), "QuilletGlobalAutomationPower");
    EXPECT_EQ (e.exportMotionRecButton.getButtonText(), juce::String::fromUTF8 (u8"\u2191"));
    // The slope combo offers five items, and ID 12 is selected on a new editor.
    EXPECT_EQ (e.overlapSlopeCombo.getNumItems(), 5);
    EXPECT_EQ (e.overlapSlopeCombo.getSelectedId(), 12);
    EXPECT_EQ (e.outputLimitingCombo.getItemText (2), "Off (no limiting)");
    EXPECT_EQ (e.loopLengthCombo.getItemText (8), "256 bars");
    // The readouts show the default split, floor, overlap and curve values, each in its own number
    // format.
    EXPECT_EQ (e.splitReadouts[0].getText(), "300");
    EXPECT_EQ (e.splitReadouts[2].getText(), "20000");
    EXPECT_EQ (e.floorReadouts[1].getText(), "-60.0");
    EXPECT_EQ (e.overlapReadouts[2].getText(), "35.0");
    EXPECT_EQ (e.curveReadouts[0].getText(), "0.00");
}

TEST (EditorShell, PluginHidesTheStandaloneControls)
{
    EditorFixture plugin;
    // In a plug-in window the tempo label and the loop length combo are disabled.
    EXPECT_FALSE (plugin.editor->tempoLabel.isEnabled());
    EXPECT_FALSE (plugin.editor->loopLengthCombo.isEnabled());

    EditorFixture standalone (juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_TRUE (standalone.editor->loopLengthCombo.isEnabled());
    // The standalone editor also reports itself opaque.
    EXPECT_TRUE (standalone.editor->isOpaque());
}

//==============================================================================
TEST (EditorSize, InterfaceScaleSetsTheSizeByWrapperKind)
{
    {
        SCOPED_TRACE ("standalone follows the scale both ways");
        EditorFixture f (juce::AudioProcessor::wrapperType_Standalone);
        // At 200 % the size doubles: 400 x 2 = 800 and 266 x 2 = 532. The fit factor stays 1 and
        // the content transform is a plain scale of 2.
        f.editor->setEditorUiScalePercent (200);
        EXPECT_EQ (f.editor->getBounds().getWidth(), 800);
        EXPECT_EQ (f.editor->getHeight(), 532);
        EXPECT_EQ (f.editor->uiScaleFactor, 2.0f);
        EXPECT_EQ (f.editor->fitFactor, 1.0f);
        EXPECT_EQ (f.editor->getContentTransform(), juce::AffineTransform::scale (2.0f));
        f.editor->setEditorUiScalePercent (100);
        EXPECT_EQ (f.editor->getWidth(), 400);
        EXPECT_EQ (f.editor->getHeight(), 266);
    }
    {
        SCOPED_TRACE ("a plug-in window only grows");
        EditorFixture f;
        f.editor->setEditorUiScalePercent (200);
        EXPECT_EQ (f.editor->getWidth(), 800);
        EXPECT_EQ (f.editor->getHeight(), 532);
        // Going back to 100 % leaves a plug-in window at 800 x 532.
        f.editor->setEditorUiScalePercent (100);
        EXPECT_EQ (f.editor->getWidth(), 800);
        EXPECT_EQ (f.editor->getHeight(), 532);
    }
    {
        SCOPED_TRACE ("150 % counts as 100 %");
        EditorFixture f (juce::AudioProcessor::wrapperType_Standalone);
        // A request for 150 % leaves the scale factor at 1, so the width stays 400.
        f.editor->setEditorUiScalePercent (150);
        EXPECT_EQ (f.editor->uiScaleFactor, 1.0f);
        EXPECT_EQ (f.editor->getWidth(), 400);
    }
}

TEST (EditorSize, HostEnlargedEditorKeepsItsSizeAndCentresTheContent)
{
    EditorFixture f;
    auto& e = *f.editor;

    e.setSize (600, 300);
    // The size the host gave is kept. The fit is set by the height, since 300 / 266 is about 1.128
    // and 600 / 400 is 1.5. The content is therefore about 451 wide and is centred horizontally
    // with no vertical offset.
    e.updateEditorSizeForScale();
    EXPECT_EQ (e.getWidth(), 600);
    EXPECT_EQ (e.getHeight(), 300);
    EXPECT_NEAR (e.fitFactor, 300.0f / 266.0f, 1e-5f);
    const auto t = e.getContentTransform();
    EXPECT_NEAR (t.mat00, 1.12782f, 1e-4f);
    EXPECT_FLOAT_EQ (t.mat02, 74.0f); // (600 - round (451.13)) / 2, truncated
    EXPECT_FLOAT_EQ (t.mat12, 0.0f);

    // 1000 x 532 at 200 %: factor 1, scale 2, the content from x 100 to 900.
    e.setEditorUiScalePercent (200);
    e.setSize (1000, 532);
    EXPECT_FLOAT_EQ (e.fitFactor, 1.0f);
    // The corners of the 400 x 266 base content are mapped through the transform to find where the
    // content lands in the window.
    const auto left = juce::Point<float> (0.0f, 0.0f).transformedBy (e.getContentTransform());
    const auto right = juce::Point<float> (400.0f, 266.0f).transformedBy (e.getContentTransform());
    EXPECT_FLOAT_EQ (left.x, 100.0f);
    EXPECT_FLOAT_EQ (right.x, 900.0f);
    EXPECT_FLOAT_EQ (right.y, 532.0f);

    // A host offering less than the base size gets the base size.
    e.setEditorUiScalePercent (100);
    // Asking for 300 x 200 at 100 % is refused: the editor snaps back to 400 x 266.
    e.setSize (300, 200);
    EXPECT_EQ (e.getWidth(), 400);
    EXPECT_EQ (e.getHeight(), 266);
}

//==============================================================================
TEST (EditorEngine, ReopeningTheEditorKeepsTheEngineEqSettingsAndItsSound)
{
    EditorFixture withEditor;
    // The slope goes through the combo, while the floor is set both on the editor's field and on
    // the engine. Two close and reopen cycles then follow.
    withEditor.editor->overlapSlopeCombo.setSelectedId (24, juce::sendNotificationSync);
    withEditor.editor->lowAttenuation = 20.0f;
    withEditor.engine->setAttenuationFloors (20.0f, 60.0f, 60.0f);
    withEditor.closeEditor();
    withEditor.openEditor();
    withEditor.closeEditor();
    withEditor.openEditor();

    EXPECT_EQ (withEditor.engine->overlapSlope.load(), 24);
    EXPECT_EQ (withEditor.engine->lowAttenuation.load(), 20.0f);
    EXPECT_EQ (withEditor.editor->overlapSlopeCombo.getSelectedId(), 24);
    // An attenuation of 20 is shown on the readout as the floor -20.0.
    EXPECT_EQ (withEditor.editor->floorReadouts[0].getText(), "-20.0");

    // The same settings set directly give the same output, sample for sample.
    EditorFixture reference;
    // The reference engine gets the same settings straight through its setters, with its editor
    // closed. The three overlaps of 35 match the default overlap readout.
    reference.closeEditor();
    reference.engine->setOverlapSettings (35.0f, 35.0f, 35.0f, 24);
    reference.engine->setAttenuationFloors (20.0f, 60.0f, 60.0f);

    juce::AudioBuffer<float> outputs[2];
    TarnwellAudioProcessor* engines[] = { withEditor.engine.get(), reference.engine.get() };
    // Both engines get the same low gain, sample rate, block size and Random seed of 7. Their
    // inputs are therefore identical, and any difference in output comes from the engine state.
    for (int i = 0; i < 2; ++i)
    {
        auto& engine = *engines[i];
        auto* lowGain = engine.parameterState.getParameter (ParamIds::lowGain);
        lowGain->setValueNotifyingHost (lowGain->convertTo0to1 (-0.8f));
        engine.setRateAndBufferSizeDetails (48000.0, 512);
        engine.prepareToPlay (48000.0, 512);
        juce::Random random (7);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        outputs[i].setSize (2, 512 * 8);
        // Eight blocks of 512 samples are processed and copied one after another into a
        // 4096-sample output per engine.
        for (int block = 0; block < 8; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 512; ++n)
                    buffer.setSample (ch, n, random.nextFloat() * 0.5f - 0.25f);
            engine.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                outputs[i].copyFrom (ch, block * 512, buffer, ch, 0, 512);
        }
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < outputs[0].getNumSamples(); ++n)
            ASSERT_EQ (outputs[0].getSample (ch, n), outputs[1].getSample (ch, n)) << "channel " << ch << " sample " << n;
}

TEST (EditorEngine, ClosingTheWindowMidDragReleasesTheTouch)
{
    EditorFixture f;
    auto& knob = f.editor->lowGainKnob;
    f.editor->updatePageVisibility();
    // A mouse-down at the knob's centre, with no matching mouse-up, sets the low lane's touch
    // hold.
    knob.mouseDown (mouseEventAt (knob, knob.getLocalBounds().getCentre().toFloat()));
    ASSERT_TRUE (f.engine->lanes.touchHold[0].load());

    f.closeEditor();
    // Closing the editor in the middle of the drag must clear that hold.
    EXPECT_FALSE (f.engine->lanes.touchHold[0].load());
}

TEST (EditorEngine, TouchTakesAReadingLaneOver)
{
    EditorFixture f;
    auto& e = *f.editor;
    for (int g = 0; g < 4; ++g)
        e.laneReadButtons[(size_t) g].setToggleState (true, juce::dontSendNotification);
    e.globalPowerButton.setToggleState (true, juce::dontSendNotification);
    e.pushAutomationLaneState();
    ASSERT_TRUE (e.globalReadButton.getToggleState());
    ASSERT_TRUE (f.engine->lanes.laneRead[0].load());

    // Starting a drag on the low gain knob holds lane 0 and takes it out of read, both on the
    // button and in the engine. The global read button turns off as well.
    e.lowGainKnob.onDragStart();
    EXPECT_TRUE (f.engine->lanes.touchHold[0].load());
    EXPECT_FALSE (e.laneReadButtons[0].getToggleState());
    EXPECT_FALSE (f.engine->lanes.laneRead[0].load());
    EXPECT_FALSE (e.globalReadButton.getToggleState());
    // Ending the drag releases the hold.
    e.lowGainKnob.onDragEnd();
    EXPECT_FALSE (f.engine->lanes.touchHold[0].load());

    // A writing group keeps its read.
    e.laneWriteButtons[1].setToggleState (true, juce::dontSendNotification);
    e.globalReadButton.setToggleState (true, juce::dontSendNotification);
    // With lane 1 set to write, a drag on the mid gain knob leaves lane 1's read toggle on.
    e.midGainKnob.onDragStart();
    EXPECT_TRUE (e.laneReadButtons[1].getToggleState());
    e.midGainKnob.onDragEnd();
}
