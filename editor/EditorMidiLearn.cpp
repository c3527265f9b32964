// MIDI learn in the standalone program: with learn mode on, a click on a control (or on a
// graph element of the settings pages) arms that control's parameter in the engine, and the
// next controller message the engine receives is bound to it.

#include "editor/TarnwellAudioProcessorEditor.h"

#include "engine/Parameters.h"

namespace
{
// Property key under which each learnable control carries its parameter ID; pickMidiLearnTarget
// reads it back from the clicked component or one of its ancestors.
const juce::Identifier midiLearnIdProperty ("midiLearnId");
// Horizontal distance from a split marker within which a press on the bar arms that marker's
// split.
constexpr float splitGrabRadius = 10.0f;
// Widens the split bar's press area by this much on each side, so presses just beside the bar
// still count.
constexpr float splitBarPressMargin = 14.0f;
} // namespace

void TarnwellAudioProcessorEditor::setMidiLearnId (juce::Component& component, const juce::String& id)
{
    component.getProperties().set (midiLearnIdProperty, id);
}

void TarnwellAudioProcessorEditor::tagMidiLearnControls()
{
    setMidiLearnId (lowGainKnob, ParamIds::lowGain);
    setMidiLearnId (midGainKnob, ParamIds::midGain);
    setMidiLearnId (highGainKnob, ParamIds::highGain);
    setMidiLearnId (killLowButton, ParamIds::killLow);
    setMidiLearnId (killMidButton, ParamIds::killMid);
    setMidiLearnId (killHighButton, ParamIds::killHigh);
    setMidiLearnId (filterOnButton, ParamIds::filterOn);
    setMidiLearnId (eqPowerButton, ParamIds::eqPower);
    setMidiLearnId (filterPowerButton, ParamIds::filterPower);
    setMidiLearnId (filterKnob, ParamIds::filter);
    setMidiLearnId (curveLinkButton, ParamIds::curveLink);
    setMidiLearnId (resonanceKnob, ParamIds::resonance);
    // Both resonance knobs carry the same ID, so learning on either binds the one parameter.
    setMidiLearnId (mainResonanceKnob, ParamIds::resonance);
    setMidiLearnId (outputGainKnob, ParamIds::outputGain);
    setMidiLearnId (curveReadouts[0], ParamIds::lowCurve);
    setMidiLearnId (curveReadouts[1], ParamIds::highCurve);
}

void TarnwellAudioProcessorEditor::pickMidiLearnTarget (juce::Component* clicked)
{
    // Walks up from the clicked component, so a click on an inner part of a control still finds
    // the control's tag; the nearest tagged ancestor decides.
    for (auto* c = clicked; c != nullptr; c = c->getParentComponent())
    {
        // A list cannot stand for one parameter.
        if (dynamic_cast<juce::ComboBox*> (c) != nullptr)
            return;

        const auto* id = c->getProperties().getVarPointer (midiLearnIdProperty);
        if (id != nullptr && id->isString())
        {
            // A tag that isMidiLearnable rejects arms nothing, yet the walk still stops here, so
            // no higher ancestor's tag is tried.
            if (isMidiLearnable (id->toString()))
                processorRef.armMidiLearn (id->toString());
            return;
        }
    }
}

bool TarnwellAudioProcessorEditor::hitTestMidiLearnGraph (juce::Point<float> p)
{
    // Arms the parameter and returns true, so each hit test below can end in one statement.
    auto arm = [this] (const char* id)
    {
        processorRef.armMidiLearn (id);
        return true;
    };

    if (settingsSubPage == eqSettingsPage)
    {
        const auto bar = splitBarRect.toFloat();
        // A bar under one pixel wide has no layout yet and is skipped. For example, a bar at x 100
        // and 200 wide takes presses from 86 to 314.
        if (splitBarRect.getWidth() >= 1 && bar.withX (bar.getX() - splitBarPressMargin)
                                                .withWidth (bar.getWidth() + 2.0f * splitBarPressMargin)
                                                .contains (p))
        {
            // The low-mid marker is tested first, so a press within reach of both markers arms the
            // low-mid split.
            if (std::abs (p.x - splitBarXForFrequency (splitFrequency (lowMidSplitParam, 300.0f))) <= splitGrabRadius)
                return arm (ParamIds::lowMidSplit);
            if (std::abs (p.x - splitBarXForFrequency (splitFrequency (midHighSplitParam, 3000.0f))) <= splitGrabRadius)
                return arm (ParamIds::midHighSplit);
        }
        // The readouts arm their splits even where the press is off the bar.
        if (splitReadouts[0].getBounds().toFloat().contains (p))
            return arm (ParamIds::lowMidSplit);
        if (splitReadouts[1].getBounds().toFloat().contains (p))
            return arm (ParamIds::midHighSplit);
        return false;
    }

    if (settingsSubPage == filterSettingsPage)
    {
        // The curve readouts let clicks through to the editor, so their tags are honoured here.
        if (lowCurvePreviewRect.toFloat().contains (p) || curveReadouts[0].getBounds().toFloat().contains (p))
            return arm (ParamIds::lowCurve);
        if (highCurvePreviewRect.toFloat().contains (p) || curveReadouts[1].getBounds().toFloat().contains (p))
            return arm (ParamIds::highCurve);
    }
    // Pages other than the EQ and filter settings pages arm nothing here.
    return false;
}

void MidiLearnMouseListener::mouseDown (const juce::MouseEvent& e)
{
    // Learn applies only in the standalone program and only while the engine's learn flag is set.
    if (owner.isStandaloneInstance() && owner.processorRef.midiLearnActive.load())
        owner.pickMidiLearnTarget (e.eventComponent);
}
