#include "editor/TarnwellAudioProcessorEditor.h"

#include "settings/SettingsPreset.h"
#include "engine/ParameterRanges.h"

bool continuesSectionPowerClick (const juce::Component& control, const juce::MouseEvent& press)
{
    const auto* editor = control.findParentComponentOfClass<TarnwellAudioProcessorEditor>();
    return editor != nullptr && editor->sectionPowerClicks.continuesPowerClick (press);
}

std::unique_ptr<juce::AccessibilityHandler> UserClickButton::createAccessibilityHandler()
{
    // JUCE's own handler toggles by setting the toggle state, which would look like a change
    // from the parameter; this one marks both of its actions as the user's.
    struct Handler : public juce::AccessibilityHandler
    {
        explicit Handler (UserClickButton& b)
            : juce::AccessibilityHandler (b, juce::AccessibilityRole::button, actionsFor (b)), button (b)
        {
        }

        static juce::AccessibilityActions actionsFor (UserClickButton& b)
        {
            return juce::AccessibilityActions()
                .addAction (juce::AccessibilityActionType::press, [&b] { b.triggerClick(); })
                .addAction (juce::AccessibilityActionType::toggle,
                            [&b] {
                                b.asUserInput ([&b] { b.setToggleState (! b.getToggleState(), juce::sendNotification); });
                            });
        }

        juce::AccessibleState getCurrentState() const override
        {
            auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
            return button.getToggleState() ? state.withChecked() : state;
        }

        juce::String getTitle() const override
        {
            const auto title = juce::AccessibilityHandler::getTitle();
            return title.isEmpty() ? button.getButtonText() : title;
        }

        juce::String getHelp() const override { return button.getTooltip(); }

        UserClickButton& button;
    };

    return std::make_unique<Handler> (*this);
}

void TarnwellAudioProcessorEditor::installMainControlCallbacks()
{
    // The attachment has already toggled the parameter when onClick runs. Only the user's own
    // click takes a lane out of playback: onClick also runs when the attachment follows a
    // change from the host or a MIDI controller, and those must leave the read flags alone.
    //
    // A control whose lane plays shows the lane, whatever changed its parameter: the host's
    // automation and MIDI controllers reach the controls through their attachments at once,
    // between ticks, and the engine goes on playing the lane all the same.
    UserClickButton* killButtons[] = { &killLowButton, &killMidButton, &killHighButton };
    for (int group = 0; group < 3; ++group)
        killButtons[group]->onClick = [this, group, button = killButtons[group]]
        {
            if (button->isUserClick())
                releaseLaneReadOnKill (group);
            keepLaneSwitchOnButton (*button, group);
        };

    filterOnButton.onClick = [this]
    {
        if (filterOnButton.isUserClick() && globalReadButton.getToggleState())
            processorRef.clearFilterLaneRead (laneFilterOn);
        keepLaneSwitchOnButton (filterOnButton, laneFilterOn);
    };

    const std::pair<FineStepSlider*, int> laneKnobs[] = {
        { &lowGainKnob, laneLow }, { &midGainKnob, laneMid }, { &highGainKnob, laneHigh }, { &filterKnob, laneFilter }
    };
    for (auto [knob, lane] : laneKnobs)
        knob->onValueChange = [this, knob = knob, lane = lane] { keepLaneValueOnKnob (*knob, lane); };

    // The two resonance knobs mirror each other; the guard stops the echo.
    resonanceKnob.onValueChange = [this]
    {
        keepLaneValueOnKnob (resonanceKnob, laneResonance);
        resonanceReadout.setText (resonanceKnob.getTextFromValue (resonanceKnob.getValue()), juce::dontSendNotification);
        if (mirrorSyncGuard || ! showMainResonanceUi)
            return;
        const juce::ScopedValueSetter<bool> guard (mirrorSyncGuard, true);
        showResonanceOnMainKnob();
    };

    mainResonanceKnob.onValueChange = [this]
    {
        // Held to the lane, it passes nothing on: the other knob has the same parameter
        // change from its own attachment, and a notified mirror would write the lane's value
        // into the parameter.
        const bool heldToLane = keepLaneValueOnKnob (mainResonanceKnob, laneResonance);
        mainResonanceReadout.setText (mainResonanceKnob.getTextFromValue (mainResonanceKnob.getValue()),
                                      juce::dontSendNotification);
        if (mirrorSyncGuard || heldToLane)
            return;
        const juce::ScopedValueSetter<bool> guard (mirrorSyncGuard, true);
        resonanceKnob.setValue (mainResonanceKnob.getValue(), juce::sendNotificationSync);
    };

    // The reset to 0.707; the knob brackets it in one drag, and so in one host gesture, like
    // the double-click reset of the other knobs.
    mainResonanceKnob.doubleClickAction = [this]
    { mainResonanceKnob.setValue (ResonanceRange::defaultValue, juce::sendNotificationSync); };

    // A click on a dimmed section switches its power back on; the host records the click
    // as a gesture of its own. The rest of that click (the second press of a double-click,
    // which lands on the control just enabled) goes to no control.
    eqPowerOverlay.onClick = [this]
    {
        sectionPowerClicks.switchedOn();
        SettingsPresets::setBoolParameterAsGesture (processorRef, ParamIds::eqPower, true);
    };
    filterPowerOverlay.onClick = [this]
    {
        sectionPowerClicks.switchedOn();
        SettingsPresets::setBoolParameterAsGesture (processorRef, ParamIds::filterPower, true);
    };
}

void TarnwellAudioProcessorEditor::releaseLaneReadOnKill (int group)
{
    auto& read = laneReadButtons[(size_t) group];
    if (! read.getToggleState())
        return;

    read.setToggleState (false, juce::dontSendNotification);
    pushAutomationLaneState();
}

juce::Component* TarnwellAudioProcessorEditor::controlOverAutomationBar (juce::Point<float> contentPoint)
{
    // The main resonance knob and the gain strip's slider reach a few units down into the
    // automation bar; where they are drawn, a click is theirs.
    if (settingsPageOpen || ! automationGrillHitRect().toFloat().contains (contentPoint))
        return nullptr;

    if (mainResonanceKnob.isVisible() && mainResonanceKnob.getBounds().toFloat().contains (contentPoint))
        return &mainResonanceKnob;

    if (gainStrip != nullptr && gainStrip->isVisible())
    {
        auto& slider = gainStrip->slider;
        if (editorContent.getLocalArea (gainStrip.get(), slider.getBounds()).toFloat().contains (contentPoint))
            return &slider;
    }
    return nullptr;
}

bool TarnwellAudioProcessorEditor::opensAutomationPanelAt (juce::Point<float> contentPoint)
{
    return ! settingsPageOpen && automationGrillHitRect().toFloat().contains (contentPoint)
           && controlOverAutomationBar (contentPoint) == nullptr;
}

void TarnwellAudioProcessorEditor::showResonanceOnMainKnob()
{
    // Without notification: the main knob's attachment and callback take no part in it.
    mainResonanceKnob.setValue (resonanceKnob.getValue(), juce::dontSendNotification);
    mainResonanceReadout.setText (resonanceKnob.getTextFromValue (resonanceKnob.getValue()),
                                  juce::dontSendNotification);
}
