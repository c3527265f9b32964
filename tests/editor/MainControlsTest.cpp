// What the main page's controls do beyond their attachments: host gestures, fine steps,
// double-click resets, the resonance mirror, kills and section power against the lanes.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace editor_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
// Takes the component's own bounds, so the point is in the knob's local coordinates, which is what
// dragBy, PeerMouse and the mouse events expect.
juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }
} // namespace

// A whole press-drag-release must reach the host as exactly one begin and one end around at least
// one change, and must leave the low-gain lane's touch released afterwards.
TEST (MainControls, AKnobDragIsOneHostGesture)
{
    EditorFixture f;
    HostListener host;
    f.engine->addListener (&host);
    auto& knob = f.editor->lowGainKnob;

    // 50 px up of the 250 px that span the whole -1 .. 1 range.
    dragBy (knob, centreOf (knob), { 0.0f, -50.0f });

    // Parameter index used as the key into the listener's per-parameter counters.
    const int index = indexOf (*f.engine, ParamIds::lowGain);
    EXPECT_EQ (host.begins[index], 1);
    EXPECT_EQ (host.ends[index], 1);
    EXPECT_GT (host.changes[index], 0);
    // 50 px is 0.2 of the 250 px span, and 0.2 of the range's width of 2 is 0.4, the value
    // expected here from a knob at zero.
    EXPECT_NEAR (raw (*f.engine, ParamIds::lowGain), 0.4f, 1e-6f);
    // Lane 0 is checked here for low gain: after the release its touch hold must be cleared again,
    // or the lane would stay held.
    EXPECT_FALSE (f.engine->lanes.touchHold[0].load());
    f.engine->removeListener (&host);
}

TEST (MainControls, ModifierSnapsOutputGainOutsideItsDeadZone)
{
    // Each case pairs a starting value with the value the knob must hold after a modified press
    // and release.
    struct Case
    {
        double start, expected;
    };
    // Each expected value is its start rounded to two decimals, for example -0.3456 to -0.35,
    // 0.0712 to 0.07, 0.5049 to 0.5 and -0.9951 to -1.0; the 0.05 case already lies on that grid.
    const Case cases[] = { { 0.05, 0.05 }, { -0.3456, -0.35 }, { 0.0712, 0.07 }, { 0.5049, 0.5 }, { -0.9951, -1.0 } };

    // Shift and Ctrl must both snap, so every case runs once under each modifier.
    for (auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.start);
            // A fresh fixture per case keeps one case's value and gesture state from leaking into
            // the next.
            EditorFixture f;
            auto& knob = f.editor->outputGainKnob;
            // A fixed 56 px square gives the knob a known centre no matter how the editor laid it
            // out.
            knob.setBounds (0, 0, 56, 56);
            // The starting value goes through the attachment synchronously, so the parameter holds
            // it before the press.
            knob.setValue (c.start, juce::sendNotificationSync);

            const auto p = centreOf (knob);
            // The left button is held together with the modifier for the press and for the
            // zero-length drag.
            const juce::ModifierKeys mods (juce::ModifierKeys::leftButtonModifier | modifier);
            knob.mouseDown (mouseEventAt (knob, p, mods));
            knob.mouseDrag (dragEventAt (knob, p, p, mods));
            // The release carries only the modifier, because the left button is no longer down at
            // that point.
            knob.mouseUp (dragEventAt (knob, p, p, juce::ModifierKeys (modifier)));

            // The parameter keeps single precision, and the knob shows the parameter.
            EXPECT_NEAR (knob.getValue(), c.expected, 1e-6);
            // Checked against the stored parameter as well as the knob, so the snapped value must
            // have reached the engine.
            EXPECT_NEAR (raw (*f.engine, ParamIds::outputGain), (float) c.expected, 1e-6f);
        }
    }

    // Without a modifier nothing snaps.
    EditorFixture f;
    auto& knob = f.editor->outputGainKnob;
    knob.setBounds (0, 0, 56, 56);
    // Set without notification, so only the knob holds the off-grid value and the drag alone could
    // change it.
    knob.setValue (-0.3456, juce::dontSendNotification);
    // A drag of zero length with no modifier must leave the value exactly where it was.
    dragBy (knob, centreOf (knob), { 0.0f, 0.0f }, 1);
    EXPECT_NEAR (knob.getValue(), -0.3456, 1e-6);
}

// Covers the main resonance knob and the filter knob, each reset by a double-click, plus a
// double-click delivered without its presses.
TEST (MainControls, DoubleClicksResetInAGestureOfTheirOwn)
{
    EditorFixture f;
    auto& e = *f.editor;
    HostListener host;
    f.engine->addListener (&host);

    // The main resonance knob has to be shown before it is used here; the next step writes it and
    // checks the other resonance knob follows.
    e.setShowMainResonanceUi (true);
    e.mainResonanceKnob.setValue (2.0, juce::sendNotificationSync);
    // Asserted, since a mirror that failed here would make every later comparison between the two
    // knobs meaningless.
    ASSERT_NEAR (e.resonanceKnob.getValue(), 2.0, 1e-6);

    const int resonance = indexOf (*f.engine, ParamIds::resonance);
    // Clears what the listener recorded during setup, so only the double-click's events are
    // counted.
    host.clear();
    {
        // A real double-click: down, up, down (the second click), up.
        PeerMouse mouse (e);
        // The mouse object is scoped so it is destroyed before the assertions run.
        mouse.doubleClick (e.mainResonanceKnob, centreOf (e.mainResonanceKnob));
    }

    // 0.707 reaches the parameter, whose 0.01 grid keeps 0.71; both knobs and readouts agree.
    EXPECT_NEAR (raw (*f.engine, ParamIds::resonance), 0.71f, 1e-6f);
    // The two knobs share the resonance parameter, so after the reset they must show the same
    // value.
    EXPECT_NEAR (e.mainResonanceKnob.getValue(), e.resonanceKnob.getValue(), 1e-6);
    EXPECT_NEAR (e.resonanceKnob.getValue(), 0.71, 1e-6);
    EXPECT_EQ (e.mainResonanceReadout.getText(), e.resonanceReadout.getText());
    // Each click's press is a gesture without a change; the reset follows in its own.
    EXPECT_EQ (host.sequence[resonance], "bebebce");
    // balanced() is checked in addition to the sequence, so no begin is left without its end.
    EXPECT_TRUE (host.balanced());

    // The filter knob returns to its default, with its touch raised and lowered around it.
    e.filterKnob.setValue (0.6, juce::sendNotificationSync);
    const int filter = indexOf (*f.engine, ParamIds::filter);
    host.clear();
    {
        PeerMouse mouse (e);
        // The press lands 20 px below the knob's top edge, horizontally centred, rather than at
        // the centre used elsewhere.
        mouse.doubleClick (e.filterKnob, { (float) e.filterKnob.getWidth() / 2.0f, 20.0f });
    }
    // An exact comparison, since the filter's default is 0.
    EXPECT_EQ (raw (*f.engine, ParamIds::filter), 0.0f);
    EXPECT_EQ (host.sequence[filter], "bebebce");
    EXPECT_TRUE (host.balanced());
    // A touch hold left on the filter lane after the reset would keep the lane held.
    EXPECT_FALSE (f.engine->lanes.touchHold[laneFilter].load());

    // A double-click handed over on its own, without the presses before it, still resets in one gesture.
    e.filterKnob.setValue (0.6, juce::sendNotificationSync);
    host.clear();
    // The final argument gives the event a click count of 2, as the second click of a pair
    // carries.
    e.filterKnob.mouseDoubleClick (mouseEventAt (e.filterKnob, centreOf (e.filterKnob), {}, 2));
    EXPECT_EQ (raw (*f.engine, ParamIds::filter), 0.0f);
    // No presses come first here, so only the reset's own begin, change and end appear.
    EXPECT_EQ (host.sequence[filter], "bce");
    f.engine->removeListener (&host);
}

// Both directions are checked: the plain resonance knob driving the main one, then the main one
// driving the plain one and the parameter.
TEST (MainControls, ResonanceKnobsMirrorEachOther)
{
    EditorFixture f;
    auto& e = *f.editor;

    e.resonanceKnob.setValue (1.2, juce::sendNotificationSync);
    // The main knob is still hidden at this point and follows all the same.
    EXPECT_NEAR (e.mainResonanceKnob.getValue(), 1.2, 1e-6) << "through the shared parameter";

    e.setShowMainResonanceUi (true);
    e.mainResonanceKnob.setValue (2.5, juce::sendNotificationSync);
    EXPECT_NEAR (e.resonanceKnob.getValue(), 2.5, 1e-6);
    EXPECT_NEAR (raw (*f.engine, ParamIds::resonance), 2.5f, 1e-6f);
    // The main readout must print the value with the same formatting that the resonance knob uses.
    EXPECT_EQ (e.mainResonanceReadout.getText(), e.resonanceKnob.getTextFromValue (2.5));
}

TEST (MainControls, KillsAndFiltTakeTheirLanesOutOfPlayback)
{
    // Each case sets the global read and the mid group's read button, then states what the mid
    // read must be after a click on the mid kill.
    struct Case
    {
        const char* name;
        bool globalRead;
        bool midRead;
        bool expectMidReadAfter;
    };
    // All three cases expect the mid lane to stop reading after the click, whatever the global
    // read was.
    const Case cases[] = {
        { "mid R on, global read off", false, true, false },
        { "mid R on, global read on", true, true, false },
        { "mid R off", false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        // The button is set quietly and then pushed to the engine explicitly, so engine and button
        // start out agreeing.
        e.laneReadButtons[1].setToggleState (c.midRead, juce::dontSendNotification);
        e.pushAutomationLaneState();
        // The global read is set after the push, so it differs per case without being pushed
        // itself.
        e.globalReadButton.setToggleState (c.globalRead, juce::dontSendNotification);

        e.killMidButton.triggerClick();
        // The click reaches the parameter asynchronously, so the test pumps until the kill is on
        // before checking.
        pumpUntil ([&] { return raw (*f.engine, ParamIds::killMid) > 0.5f; });
        EXPECT_GT (raw (*f.engine, ParamIds::killMid), 0.5f) << "the kill itself toggles";
        EXPECT_EQ (e.laneReadButtons[1].getToggleState(), c.expectMidReadAfter);
        // Both the editor's read button and the engine's own lane flag must have turned off.
        EXPECT_EQ (f.engine->lanes.laneRead[1].load(), c.expectMidReadAfter);
    }

    // FILT with global read on stops the filterOn lane only.
    EditorFixture f;
    auto& e = *f.editor;
    for (auto& b : e.laneReadButtons)
        b.setToggleState (true, juce::dontSendNotification);
    // Every lane group starts reading, so the assertion that follows expects the global read to be
    // on.
    e.pushAutomationLaneState();
    ASSERT_TRUE (e.globalReadButton.getToggleState());
    e.filterOnButton.triggerClick();
    pumpUntil ([&] { return raw (*f.engine, ParamIds::filterOn) < 0.5f; });
    // Only the filterOn lane drops out; the filter and resonance lanes stay in playback.
    EXPECT_FALSE (f.engine->isFilterLaneRead (laneFilterOn));
    EXPECT_TRUE (f.engine->isFilterLaneRead (laneFilter));
    EXPECT_TRUE (f.engine->isFilterLaneRead (laneResonance));
    // The timer tick refreshes the buttons from the engine, so the group button shows the engine's
    // state.
    e.timerCallback();
    // Group 3 covers filterOn, filter and resonance; with two of its lanes still reading the
    // button stays on.
    EXPECT_TRUE (e.laneReadButtons[3].getToggleState()) << "the group still reads";
}

TEST (MainControls, OnlyAUsersClickOnAKillOrFiltTakesItsLaneOutOfPlayback)
{
    // Names a switch by its parameter, the lane group its click takes over, and the editor member
    // that is its button.
    struct Switch
    {
        const char* id;
        int group;
        UserClickButton Editor::* button;
    };
    // Groups 0 to 2 are the three kills and group 3 is the filter group holding FILT.
    const Switch switches[] = { { ParamIds::killLow, 0, &Editor::killLowButton },
                                { ParamIds::killMid, 1, &Editor::killMidButton },
                                { ParamIds::killHigh, 2, &Editor::killHighButton },
                                { ParamIds::filterOn, 3, &Editor::filterOnButton } };
    enum class Source
    {
        hostOnMessageThread,
        hostOnAnotherThread,
        midiControllerOnTheAudioThread
    };

    for (const auto& sw : switches)
    {
        SCOPED_TRACE (sw.id);
        EditorFixture f;
        auto& e = *f.editor;
        auto& engine = *f.engine;
        // Resolves the pointer to member on this editor.
        auto& button = e.*(sw.button);
        // Prepared so the audio thread case can call processBlock with a 256-sample buffer.
        engine.prepareToPlay (48000.0, 256);
        engine.midiLearnMap.assignMapping (0, 20, sw.id); // controller 20 on MIDI channel 1

        // Every group reads, so the global read is on too.
        for (auto& b : e.laneReadButtons)
            b.setToggleState (true, juce::dontSendNotification);
        e.pushAutomationLaneState();
        ASSERT_TRUE (e.globalReadButton.getToggleState());

        // True only when the engine reads the lane and both the group's read button and the global
        // read button are on.
        auto reading = [&]
        {
            // Groups below 3 have one lane flag each; the filter group is judged by its filterOn
            // lane.
            const bool engineReads = sw.group < 3 ? engine.lanes.laneRead[(size_t) sw.group].load()
                                                  : engine.isFilterLaneRead (laneFilterOn);
            return engineReads && e.laneReadButtons[(size_t) sw.group].getToggleState()
                   && e.globalReadButton.getToggleState();
        };

        auto* parameter = engine.parameterState.getParameter (sw.id);
        bool on = raw (engine, sw.id) > 0.5f;
        // The message thread appears twice, so the switch toggles four times and ends in the state
        // it started from.
        for (auto source : { Source::hostOnMessageThread, Source::hostOnAnotherThread,
                             Source::midiControllerOnTheAudioThread, Source::hostOnMessageThread })
        {
            // Each route flips the expected state, so every route has to cause a real change.
            on = ! on;
            SCOPED_TRACE ((int) source);
            SCOPED_TRACE (on);
            if (source == Source::hostOnMessageThread)
            {
                parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
            }
            else
            {
                // Both off-thread routes run on a separate thread, which is joined before any
                // check.
                std::thread other ([&]
                {
                    if (source == Source::hostOnAnotherThread)
                    {
                        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
                        return;
                    }
                    // A cleared stereo block of 256 samples carries the controller message at
                    // sample 0.
                    juce::AudioBuffer<float> buffer (2, 256);
                    buffer.clear();
                    juce::MidiBuffer midi;
                    // JUCE numbers the channel from 1 here; 127 turns the switch on and 0 turns it
                    // off.
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, on ? 127 : 0), 0);
                    engine.processBlock (buffer, midi);
                });
                other.join();
            }

            // The button follows the parameter (its attachment runs its click callback).
            ASSERT_TRUE (pumpUntil ([&] { return button.getToggleState() == on; }));
            EXPECT_EQ (raw (engine, sw.id) > 0.5f, on);
            // Refreshes the buttons from the engine before the read state is checked.
            e.timerCallback();
            EXPECT_TRUE (reading()) << "a change that is not the user's click leaves the lane reading";
        }

        // The user's own click still takes the lane over, and toggles the switch.
        {
            PeerMouse mouse (e);
            mouse.click (button, button.getLocalBounds().getCentre().toFloat());
        }
        // After four flips on is back at the starting state, so the click must leave the opposite.
        EXPECT_EQ (raw (engine, sw.id) > 0.5f, ! on);
        // The user's click takes the lane out of playback in the engine.
        EXPECT_FALSE (sw.group < 3 ? engine.lanes.laneRead[(size_t) sw.group].load()
                                   : engine.isFilterLaneRead (laneFilterOn));
        if (sw.group < 3)
            EXPECT_FALSE (e.laneReadButtons[(size_t) sw.group].getToggleState());
        else
            EXPECT_TRUE (engine.isFilterLaneRead (laneFilter)) << "FILT leaves the filter knob's lane reading";

        // So do the two actions through which assistive technology clicks it.
        for (auto action : { juce::AccessibilityActionType::toggle, juce::AccessibilityActionType::press })
        {
            SCOPED_TRACE (action == juce::AccessibilityActionType::toggle ? "toggle" : "press");
            // Each action starts from every group reading, since the click before already turned
            // one lane off.
            for (auto& b : e.laneReadButtons)
                b.setToggleState (true, juce::dontSendNotification);
            e.pushAutomationLaneState();
            ASSERT_TRUE (reading());
            const bool before = raw (engine, sw.id) > 0.5f;
            // A fresh handler is taken for each action, so its state reflects the parameter at
            // that moment.
            const auto handler = button.createAccessibilityHandler(); // the one a screen reader gets
            ASSERT_NE (handler, nullptr);
            EXPECT_TRUE (handler->getCurrentState().isCheckable());
            EXPECT_EQ (handler->getCurrentState().isChecked(), before);
            // invoke returns false for an action the handler lacks, so both actions must be
            // offered.
            EXPECT_TRUE (handler->getActions().invoke (action));
            EXPECT_TRUE (pumpUntil ([&] { return (raw (engine, sw.id) > 0.5f) != before; }));
            // As with a mouse click, the action must take the lane out of playback.
            EXPECT_FALSE (reading());
        }
    }
}

// A press on the filter power overlay must switch the filter section on in one host gesture.
TEST (MainControls, OverlayClickIsOneHostGesture)
{
    EditorFixture f;
    auto& e = *f.editor;
    HostListener host;
    f.engine->addListener (&host);

    auto* power = f.engine->parameterState.getParameter (ParamIds::filterPower);
    // Switched off by the host; the timer tick that follows shows the overlay.
    power->setValueNotifyingHost (0.0f);
    e.timerCallback();
    ASSERT_TRUE (e.filterPowerOverlay.isVisible());

    // The press alone, with no release, already switches the power on.
    e.filterPowerOverlay.mouseDown (mouseEventAt (e.filterPowerOverlay, { 5.0f, 5.0f }));
    const int index = power->getParameterIndex();
    EXPECT_GT (raw (*f.engine, ParamIds::filterPower), 0.5f);
    EXPECT_EQ (host.begins[index], 1);
    EXPECT_EQ (host.ends[index], 1);
    // The power button follows the parameter straight away.
    EXPECT_TRUE (e.filterPowerButton.getToggleState());
    f.engine->removeListener (&host);
}

namespace
{
/** The value box of a main knob (a child of the knob). */
juce::Label* valueBoxOf (juce::Slider& knob)
{
    // Returns the first Label child and nullptr when there is none, which callers assert against.
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

/** Every parameter's normalised value, in the engine's order. */
std::vector<float> parameterValues (TarnwellAudioProcessor& engine)
{
    // Collected by index, so two snapshots can be compared element by element.
    std::vector<float> values;
    for (auto* parameter : engine.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

/** Both sections switched off by the host, the main page with the resonance knob and the
    gain strip, the section controls away from their defaults. */
void dimBothSections (Editor& e, TarnwellAudioProcessor& engine)
{
    // Both main-page extras are shown so their controls take part in the dimming.
    e.setShowMainFilterGainUi (true);
    e.setShowMainResonanceUi (true);
    setFromHost (engine, ParamIds::lowGain, 0.3f);
    setFromHost (engine, ParamIds::midGain, -0.2f);
    setFromHost (engine, ParamIds::highGain, 0.4f);
    setFromHost (engine, ParamIds::filter, 0.5f);
    setFromHost (engine, ParamIds::resonance, 1.5f);
    // Every section control is set to a value other than its default before both powers go off.
    setFromHost (engine, ParamIds::eqPower, 0.0f);
    setFromHost (engine, ParamIds::filterPower, 0.0f);
    // A timer tick makes the overlays and enabled states follow the host's changes.
    e.timerCallback();
}
} // namespace

// No mouse route, direct or through the window, may change a parameter, send a host event or hold
// a lane while both sections are off.
TEST (MainControls, ADimmedControlChangesNothingByAnyRoute)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    dimBothSections (e, engine);
    ASSERT_TRUE (e.eqPowerOverlay.isVisible());
    ASSERT_TRUE (e.filterPowerOverlay.isVisible());
    ASSERT_FALSE (e.mainResonanceKnob.isEnabled());
    // Snapshot of every parameter, compared whole at the end.
    const auto before = parameterValues (engine);
    HostListener host;
    engine.addListener (&host);

    // JUCE hands mouse events to disabled components too: each control gets them directly,
    // as it would under its overlay's edge.
    std::vector<std::pair<const char*, juce::Component*>> controls = {
        {"lowGainKnob", &e.lowGainKnob},
        {"midGainKnob", &e.midGainKnob},
        {"highGainKnob", &e.highGainKnob},
        {"filterKnob", &e.filterKnob},
        {"mainResonanceKnob", &e.mainResonanceKnob},
        {"lowGainKnob's value box", valueBoxOf (e.lowGainKnob)},
        {"filterKnob's value box", valueBoxOf (e.filterKnob)},
        {"killLowButton", &e.killLowButton},
        {"killHighButton", &e.killHighButton},
        {"filterOnButton", &e.filterOnButton},
    };
    // (none)
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    for (const auto& [name, control] : controls)
    {
        SCOPED_TRACE (name);
        ASSERT_NE (control, nullptr);
        const auto p = control->getLocalBounds().getCentre().toFloat();

        // Drags with the left and then the right button, moving 6 px sideways and 30 px up.
        for (auto mods : {left, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)})
            dragBy (*control, p, {6.0f, -30.0f}, 5, mods);

        // A double-click as JUCE delivers it: down, up, down (the second click), up, then the
        // double-click.
        control->mouseDown (mouseEventAt (*control, p, left, 1));
        control->mouseUp (mouseEventAt (*control, p, {}, 1));
        control->mouseDown (mouseEventAt (*control, p, left, 2));
        control->mouseUp (mouseEventAt (*control, p, {}, 2));
        // The double-click event comes last, after the two presses and releases that precede it.
        control->mouseDoubleClick (mouseEventAt (*control, p, {}, 2));

        // A vertical wheel step of 0.5, neither reversed, smooth nor inertial.
        control->mouseWheelMove (mouseEventAt (*control, p, {}),
                                 juce::MouseWheelDetails{0.0f, 0.5f, false, false, false});
        // The value boxes are also checked for not having entered text editing.
        if (auto* label = dynamic_cast<juce::Label*> (control))
        {
            EXPECT_FALSE (label->isBeingEdited());
        }
    }

    // Through the window: the lower part of the main resonance knob lies over the automation
    // bar, outside the dimmed overlay, where the bar's click layer leaves clicks to the knob.
    const auto knobInContent = e.mainResonanceKnob.getBounds();
    // Three pixels above the knob's bottom edge, horizontally centred, in the content's
    // coordinates.
    const juce::Point<float> lowPart ((float)knobInContent.getCentreX(), (float)knobInContent.getBottom() - 3.0f);
    ASSERT_FALSE (e.filterPowerOverlay.getBounds().toFloat().contains (lowPart));
    ASSERT_TRUE (e.automationGrillRect.toFloat().contains (lowPart));
    // These three asserts establish that the point lies outside the overlay, inside the automation
    // bar, and that a hit test there finds the knob.
    ASSERT_EQ (e.editorContent.getComponentAt (lowPart.roundToInt()), &e.mainResonanceKnob);
    {
        PeerMouse mouse (e);
        for (auto mods : {left, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)})
        {
            // Each button gets a double-click, then a press dragged up 4, 12 and 30 px and
            // released.
            mouse.doubleClick (e.editorContent, lowPart, mods);
            // The pause keeps the next press from counting as a further click of the double-click.
            mouse.pause();
            mouse.down (e.editorContent, lowPart, mods);
            for (float d : {4.0f, 12.0f, 30.0f})
                mouse.drag (e.editorContent, lowPart + juce::Point<float> (0.0f, -d), mods);
            mouse.up (e.editorContent, lowPart + juce::Point<float> (0.0f, -30.0f));
            mouse.pause();
        }
        mouse.wheel (e.editorContent, lowPart, 0.5f);
    }
    // A last tick, so any deferred update would land before the checks.
    e.timerCallback();

    EXPECT_EQ (parameterValues (engine), before);
    // Every parameter the listener saw must have an empty sequence, gestures without changes
    // included.
    for (const auto& [index, sequence] : host.sequence)
        EXPECT_EQ (sequence, "") << engine.getParameters()[index]->getName (40);
    // 1.5 is the resonance set while dimming.
    EXPECT_NEAR (e.mainResonanceKnob.getValue(), 1.5, 1e-6);
    // No lane may be left with its touch hold raised.
    for (int lane = 0; lane < numAutomationLanes; ++lane)
        EXPECT_FALSE (engine.lanes.touchHold[(size_t)lane].load()) << lane;
    engine.removeListener (&host);
}

// A double-click whose first press lands on a section's overlay turns the section on, and its
// second press, on the control just enabled, must change nothing else.
TEST (MainControls, AClickOnADimmedSectionOnlySwitchesItOnTheSecondPressOfADoubleClickIncluded)
{
    struct Case
    {
        const char* name;
        bool eqSection;
        // Gives the control to press and the point on it, in the control's own coordinates.
        std::function<std::pair<juce::Component*, juce::Point<float>> (Editor&)> place;
        const char* id; // the control's parameter
    };
    // 14 px from the knob's top edge, horizontally centred.
    auto knobTop = [] (juce::Slider& k) {
        return std::make_pair<juce::Component*, juce::Point<float>> (&k, {(float)k.getWidth() / 2.0f, 14.0f});
    };
    auto centre = [] (juce::Component* c)
    {
        const auto middle = c->getLocalBounds().getCentre().toFloat();
        return std::make_pair (c, middle);
    };
    // EQ and filter cases both include a knob and a value box, so each overlay is checked over
    // both kinds.
    const Case cases[] = {
        {"lowGainKnob", true, [&] (Editor& e) { return knobTop (e.lowGainKnob); }, ParamIds::lowGain},
        {"midGainKnob's value box", true, [&] (Editor& e) { return centre (valueBoxOf (e.midGainKnob)); },
         ParamIds::midGain},
        {"filterKnob", false, [&] (Editor& e) { return knobTop (e.filterKnob); }, ParamIds::filter},
        {"mainResonanceKnob", false, [&] (Editor& e) { return knobTop (e.mainResonanceKnob); }, ParamIds::resonance},
        {"filterKnob's value box", false, [&] (Editor& e) { return centre (valueBoxOf (e.filterKnob)); },
         ParamIds::filter},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        auto& engine = *f.engine;
        dimBothSections (e, engine);
        // Each case uses the overlay and power parameter of its own section.
        auto& overlay = c.eqSection ? e.eqPowerOverlay : e.filterPowerOverlay;
        const auto* powerId = c.eqSection ? ParamIds::eqPower : ParamIds::filterPower;
        const auto [control, at] = c.place (e);
        ASSERT_NE (control, nullptr);
        // The same screen point expressed in the overlay's coordinates, so the first click hits
        // the overlay at the place the control will later occupy.
        const auto onOverlay = overlay.getLocalPoint (control, at);
        // Fails the case early if the point is not actually covered, which would invalidate it.
        ASSERT_EQ (e.editorContent.getComponentAt (e.editorContent.getLocalPoint (control, at).roundToInt()), &overlay)
            << "the overlay covers the point";
        const auto before = parameterValues (engine);
        HostListener host;
        engine.addListener (&host);

        {
            PeerMouse mouse (e);
            // This first click switches the section's power on.
            mouse.click (overlay, onOverlay);
            e.timerCallback(); // the tick between the clicks hides the overlay and enables the section
            ASSERT_FALSE (overlay.isVisible());
            ASSERT_TRUE (control->isEnabled());

            // The second press lands on the control just enabled, trembles a little and is
            // released; JUCE counts it as the second click and reports the double-click to it.
            mouse.down (*control, at);
            mouse.drag (*control, at + juce::Point<float> (1.0f, -2.0f));
            mouse.up (*control, at + juce::Point<float> (1.0f, -2.0f));
        }

        // The power switch alone must appear as one begin, change and end.
        EXPECT_EQ (host.sequence[indexOf (engine, powerId)], "bce") << "the power, in one gesture";
        EXPECT_GT (raw (engine, powerId), 0.5f);
        // Every parameter other than the power must be unchanged and silent towards the host.
        for (auto* parameter : engine.getParameters())
        {
            const int index = parameter->getParameterIndex();
            if (index == indexOf (engine, powerId))
                continue;
            EXPECT_EQ (parameter->getValue(), before[(size_t)index]) << parameter->getName (40);
            EXPECT_EQ (host.sequence[index], "") << parameter->getName (40);
        }
        // The second press must not open a value box for editing.
        if (auto* label = dynamic_cast<juce::Label*> (control))
        {
            EXPECT_FALSE (label->isBeingEdited());
        }
        // The trembling second press must not raise any lane's touch hold.
        for (int lane = 0; lane < numAutomationLanes; ++lane)
            EXPECT_FALSE (engine.lanes.touchHold[(size_t)lane].load()) << lane;

        // The next press is the control's again.
        host.clear();
        {
            PeerMouse mouse (e);
            // The pause ensures this press starts a new click rather than a third of the earlier
            // ones.
            mouse.pause();
            mouse.down (*control, at);
            // Drags up 6, 14 and 30 px, far enough that the parameter must change.
            for (float d : {6.0f, 14.0f, 30.0f})
                mouse.drag (*control, at + juce::Point<float> (0.0f, -d));
            mouse.up (*control, at + juce::Point<float> (0.0f, -30.0f));
        }
        const int controlIndex = indexOf (engine, c.id);
        // The control now changes its parameter again.
        EXPECT_NE (engine.getParameters()[controlIndex]->getValue(), before[(size_t)controlIndex]);
        EXPECT_EQ (host.begins[controlIndex], 1) << host.sequence[controlIndex];
        // Every change has to fall inside the single gesture.
        EXPECT_EQ (host.changesOutsideGesture[controlIndex], 0) << host.sequence[controlIndex];
        EXPECT_TRUE (host.balanced());
        engine.removeListener (&host);
    }
}
