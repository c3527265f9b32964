// Editing on the EQ Settings and Filter Settings pages: the split bar, the band graph, the
// curve previews and the numeric readouts. Every press, drag, release and double-click on
// the editor itself arrives here and is handled in content coordinates (400 x 266), so the
// hot areas stay where they are drawn at any interface scale or host window size.

#include "editor/TarnwellAudioProcessorEditor.h"

#include "editor/EditorColours.h"

#include <cmath>

namespace
{
// Turns presses, drags, releases and double-clicks on the two settings sub-pages into new split
// frequencies, a display ceiling, attenuation floors, band overlaps and curve values, all
// hit-tested in content coordinates. mouseDown picks one target, stores its kind in one drag field
// and keeps a start position and start value; mouseDrag reads whichever field is set and derives
// the new value from the pointer's travel. endSettingsDrag runs from mouseDown, mouseUp and
// mouseDoubleClick, closes exactly the host change gestures the press opened and zeroes every drag
// field. The readouts can also be typed into, and installSettingsReadoutCommits routes their text
// to the same bounding and setting steps. Split and curve values are host parameters, each change
// wrapped in a begin/end gesture; floors, overlaps and the ceiling are editor fields, and the
// floors and overlaps are handed to the processor.
constexpr float minFrequencyHz = 20.0f;
// Keeps the log of the axis top above log(20), so the axis span in splitBarXForFrequency and
// splitBarFrequencyAtX is never zero or negative.
constexpr float minDisplayCeiling = 21.0f;
constexpr float splitGrabRadius = 10.0f;     // a marker is grabbed this close to its line
constexpr float splitBarPressMargin = 14.0f; // presses reach this far beyond the bar's ends
constexpr float bandGraphPressExtra = 8.0f;  // presses reach this far below the band plot
constexpr float splitSeparation = 50.0f;     // the two splits never come closer
constexpr float lowMidSplitMin = 70.0f;
constexpr float midHighSplitMax = 12000.0f;
constexpr float ceilingMin = 8000.0f, ceilingMax = 24000.0f;
constexpr float floorMin = 6.0f, floorMax = 60.0f;
constexpr float curveDisplayScale = 0.08f; // parameter value = 0.08 x display value
// In overlapBandAt a band's weight must exceed this and also exceed each of the other two weights
// by this.
constexpr float bandPickMargin = 0.06f;

/** A typed number; text without one reads as 0, and so does "nan". */
float typedNumber (const juce::String& text)
{
    const auto v = (float)text.getDoubleValue();
    // Infinities pass through unchanged; every caller here clamps the result.
    return std::isnan (v) ? 0.0f : v;
}

float roundToHundredths (float v)
{
    // Example: 0.125 becomes 12.5, rounds to 13 and gives 0.13.
    return std::round (v * 100.0f) / 100.0f;
} // halves away from zero
float roundToTenths (float v)
{
    return std::round (v * 10.0f) / 10.0f;
}
float wholeHz (float v)
{
    // Uses the current rounding mode (to nearest by default). Example: 440.5 gives 440 and 441.5
    // gives 442; fine drags use it so a value moves in whole hertz.
    return (float)std::nearbyint (v);
} // halves to even

bool isAbove (const juce::RangedAudioParameter* parameter, float normalisedThreshold)
{
    // A null parameter counts as not above; getValue is the normalised 0..1 value, so 0.5 is the
    // middle of the parameter's range.
    return parameter != nullptr && parameter->getValue() > normalisedThreshold;
}

juce::Label* firstChildLabel (juce::Component& component)
{
    // Returns the first child that is a Label, else nullptr; showPopup uses it to find the combo
    // box's text label.
    for (auto* child : component.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

//==============================================================================
// Axis, bounds and band pick

juce::Point<float> TarnwellAudioProcessorEditor::toContent (const juce::MouseEvent& e) const
{
    // Uses the event's own component if it has one, else the editor, so presses on child
    // components map into editorContent's space as well.
    return editorContent.getLocalPoint (e.eventComponent != nullptr ? e.eventComponent : this, e.position);
}

float TarnwellAudioProcessorEditor::splitBarXForFrequency (float hz) const
{
    const auto r = splitBarRect.toFloat();
    const float top = std::log (juce::jmax (highDisplayFreq, minDisplayCeiling));
    // Log axis with 20 Hz at the left edge and the display ceiling at the right edge. Example:
    // with a 20000 Hz ceiling and a 300 px bar, 632 Hz lands about 150 px in. The result is not
    // clamped, so frequencies outside the range map beyond the bar.
    return r.getX() + r.getWidth() * (std::log (hz) - std::log (minFrequencyHz)) / (top - std::log (minFrequencyHz));
}

float TarnwellAudioProcessorEditor::splitBarFrequencyAtX (float x) const
{
    const auto r = splitBarRect.toFloat();
    // The position is clamped to the bar, and the width floor of 1 prevents division by zero on an
    // empty bar.
    const float t = juce::jlimit (0.0f, 1.0f, (x - r.getX()) / juce::jmax (r.getWidth(), 1.0f));
    const float top = std::log (juce::jmax (highDisplayFreq, minDisplayCeiling));
    // Inverse of splitBarXForFrequency: t = 0 gives 20 Hz and t = 1 gives the display ceiling.
    return std::exp (std::log (minFrequencyHz) + t * (top - std::log (minFrequencyHz)));
}

float TarnwellAudioProcessorEditor::boundedLowMidSplit (float hz) const
{
    // NaN and anything under 70 Hz become 70 Hz. The cap below is applied afterwards, so it wins
    // whenever the two conflict.
    if (hz < lowMidSplitMin || std::isnan (hz))
        return lowMidSplitMin;
    // Stays 50 Hz under the current mid/high split (3000 Hz if that split reads no value).
    // Example: with the high split at 3000, a typed 5000 becomes 2950.
    return juce::jmin (hz, splitFrequency (midHighSplitParam, 3000.0f) - splitSeparation);
}

float TarnwellAudioProcessorEditor::boundedMidHighSplit (float hz) const
{
    // The floor follows the current low/mid split (300 Hz if none). Example: with the low split at
    // 300, anything under 350 becomes 350.
    const float lowest = splitFrequency (lowMidSplitParam, 300.0f) + splitSeparation;
    if (hz < lowest || std::isnan (hz))
        return lowest;
    // Above the floor, values are capped at 12000 Hz.
    return juce::jmin (hz, midHighSplitMax);
}

int TarnwellAudioProcessorEditor::overlapBandAt (float x) const
{
    const auto r = bandShapeRect.toFloat();
    const float t = juce::jlimit (0.0f, 1.0f, (x - r.getX()) / juce::jmax (r.getWidth(), 1.0f));
    // The exponent sharpens the band shapes as the slope rises: 6 gives 1.2, 12 gives 2.0 and 24
    // gives 3.6.
    const float e = (float)(overlapSlope - 6) * 2.4f / 18.0f + 1.2f;
    // Band widths as fractions of the plot: low and high run from 0.12 at overlap 0 to 0.50 at
    // overlap 100, and mid runs from 0.10 to 0.45.
    const float wL = lowOverlap * 0.38f / 100.0f + 0.12f;
    const float wM = midOverlap * 0.35f / 100.0f + 0.10f;
    const float wH = highOverlap * 0.38f / 100.0f + 0.12f;

    // Low falls from 1 at the left edge to 0 at t = wL, mid peaks at the centre (t = 0.5), and
    // high rises from 0 at t = 1 - wH to 1 at the right edge.
    const float weights[] = {
        std::pow (juce::jlimit (0.0f, 1.0f, 1.0f - t / wL), e),
        std::pow (juce::jlimit (0.0f, 1.0f, 1.0f - std::abs (t - 0.5f) / juce::jmax (wM, 0.001f)), e),
        std::pow (juce::jlimit (0.0f, 1.0f, (t - (1.0f - wH)) / wH), e),
    };

    // A band counts only where it clearly dominates the other two.
    for (int band = 0; band < 3; ++band)
    {
        const float w = weights[band];
        const float other1 = weights[(band + 1) % 3], other2 = weights[(band + 2) % 3];
        // Example: t = 0.05, low overlap 50 (wL = 0.31), slope 12 (e = 2) gives a low weight of
        // about 0.70 while mid and high are 0, so band 1 is returned. Where two weights are close,
        // no band is picked.
        if (w > bandPickMargin && w - other1 > bandPickMargin && w - other2 > bandPickMargin)
            return band + 1;
    }
    return 0;
}

TarnwellAudioProcessorEditor::PresetResetValues TarnwellAudioProcessorEditor::presetResetValues() const
{
    // The reference preset: the one shown in the lists, else the first; none without presets.
    if (settingsPresets.empty())
        return {};

    // An index outside the list falls back to the first preset.
    int index = currentSettingsPresetIndex();
    if (index < 0 || index >= (int) settingsPresets.size())
        index = 0;

    const auto& preset = settingsPresets[(size_t) index];
    // Only the two splits and the three overlaps are reset values; floors and curves are not part
    // of it.
    return { true, preset.lowMidSplit, preset.midHighSplit, preset.lowOverlap, preset.midOverlap, preset.highOverlap };
}

//==============================================================================
// Value setters

void TarnwellAudioProcessorEditor::setSplitParameter (juce::RangedAudioParameter* parameter, float hz)
{
    // A null parameter does nothing. The hertz value is mapped through the parameter's own range.
    // No gesture is opened here, so each caller brackets this call itself.
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (hz));
}

void TarnwellAudioProcessorEditor::setCurveDisplay (int curve, float display, bool followLink)
{
    // Display units run from -1 to 1; the parameter holds 0.08 times that, from -0.08 to 0.08.
    const float value = juce::jlimit (-1.0f, 1.0f, display);
    auto apply = [this, value] (int which)
    {
        auto& shown = which == 1 ? lowCurveDisplay : highCurveDisplay;
        shown = value;
        if (auto* parameter = which == 1 ? lowCurveParam : highCurveParam)
        {
            // Example: display 0.5 sets the parameter to 0.04.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (curveDisplayScale * value));
            // The parameter keeps its own 0.01 steps (0.125 display units): the display, its
            // readout and its preview show the step that is in force, not the value asked for.
            shown = curveDisplayInForce (which);
        }
        // The readout shows two decimals; curve 1 uses readout 0 and curve 2 uses readout 1.
        curveReadouts[(size_t)which - 1].setText (juce::String (shown, 2), juce::dontSendNotification);
    };

    apply (curve);
    // The linked curve gets the same value only when followLink is set and the link parameter is
    // above its normalised midpoint.
    if (followLink && isAbove (curveLinkParam, 0.5f))
        apply (curve == 1 ? 2 : 1);
}

float TarnwellAudioProcessorEditor::curveDisplayInForce (int curve) const
{
    // The raw value is the one the engine reads.
    const auto* id = curve == 1 ? ParamIds::lowCurve : ParamIds::highCurve;
    // The raw value is in the parameter's own units, not normalised.
    auto* raw = processorRef.parameterState.getRawParameterValue (id);
    auto* parameter = processorRef.parameterState.getParameter (id);
    if (raw == nullptr || parameter == nullptr)
        return curve == 1 ? lowCurveDisplay : highCurveDisplay;

    double value = raw->load();
    // A non-finite raw value reads as 0.
    if (! std::isfinite (value))
        return 0.0f;

    // Counted in whole steps of the parameter, so that a step shows exactly (0.01 is 0.125
    // display units) rather than with the rounding noise of the stored value.
    const double interval = parameter->getNormalisableRange().interval;
    if (interval > 0.0)
        value = std::round (value / interval) * interval;
    // Dividing by 0.08 converts back to display units, clamped to -1..1.
    return (float) juce::jlimit (-1.0, 1.0, value / (double) curveDisplayScale);
}

bool TarnwellAudioProcessorEditor::syncCurveDisplays()
{
    bool changed = false;
    for (int curve = 1; curve <= 2; ++curve)
    {
        auto& shown = curve == 1 ? lowCurveDisplay : highCurveDisplay;
        const float inForce = curveDisplayInForce (curve);
        // inForce is computed before the OR, so both curves are always re-read even after the
        // first one has changed.
        changed = changed || inForce != shown;
        shown = inForce;

        // A readout being typed into keeps the typing.
        auto& readout = curveReadouts[(size_t) curve - 1];
        if (! readout.isBeingEdited())
            readout.setText (juce::String (shown, 2), juce::dontSendNotification);
    }
    // True when either shown value moved to match the value in force.
    return changed;
}

void TarnwellAudioProcessorEditor::updateSplitFrequencyReadouts()
{
    // Whole numbers, halves away from zero.
    auto text = [] (float v) { return juce::String ((juce::int64)std::round ((double)v)); };
    splitReadouts[0].setText (text (splitFrequency (lowMidSplitParam, 300.0f)), juce::dontSendNotification);
    splitReadouts[1].setText (text (splitFrequency (midHighSplitParam, 3000.0f)), juce::dontSendNotification);
    // The third readout shows the display ceiling, which is an editor field, not a parameter.
    splitReadouts[2].setText (text (highDisplayFreq), juce::dontSendNotification);
}

float TarnwellAudioProcessorEditor::parseFrequencyText (const juce::String& text)
{
    // Only digits, dots and "k" survive. Example: "2.5 kHz" becomes "2.5k", which reads as 2500. A
    // minus sign is dropped, so negative text reads as positive.
    const auto kept = text.trim().toLowerCase().retainCharacters ("0123456789.k");
    // Text with nothing left reads as 0, which the split bounds then raise to their minimum.
    if (kept.isEmpty())
        return 0.0f;
    if (kept.endsWithChar ('k'))
        return (float)(kept.dropLastCharacters (1).getDoubleValue() * 1000.0);
    return (float)kept.getDoubleValue();
}

void TarnwellAudioProcessorEditor::commitSplitFrequencyEntry (juce::Label& readout,
                                                              juce::RangedAudioParameter* parameter)
{
    const float typed = parseFrequencyText (readout.getText());
    // Any parameter other than the low/mid split, null included, is bounded as the mid/high split.
    const float value = parameter == lowMidSplitParam ? boundedLowMidSplit (typed) : boundedMidHighSplit (typed);
    if (parameter != nullptr)
    {
        // Each typed commit reaches the host as one gesture.
        parameter->beginChangeGesture();
        setSplitParameter (parameter, value);
        parameter->endChangeGesture();
    }
    // The readouts are rewritten from the values in force, so a clamped or unreadable entry is
    // replaced by what was actually set.
    updateSplitFrequencyReadouts();
    repaint();
}

void TarnwellAudioProcessorEditor::installSettingsReadoutCommits()
{
    std::vector<juce::Label*> readouts;
    for (auto& r : splitReadouts)
        readouts.push_back (&r);
    for (auto& r : floorReadouts)
        readouts.push_back (&r);
    for (auto& r : overlapReadouts)
        readouts.push_back (&r);
    for (auto& r : curveReadouts)
        readouts.push_back (&r);

    // No readout opens on a single click; mouseDoubleClick also calls showEditor for the readouts
    // it finds under the pointer.
    for (auto* readout : readouts)
        readout->setEditable (false, true, false); // a double-click opens it; focus loss keeps the text

    for (auto& r : overlapReadouts)
    {
        // Overlap readouts get a transparent background and outline.
        r.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        r.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    }

    // onTextChange fires when an edit commits new text; the split readouts bound and commit the
    // value through their parameter.
    splitReadouts[0].onTextChange = [this] { commitSplitFrequencyEntry (splitReadouts[0], lowMidSplitParam); };
    splitReadouts[1].onTextChange = [this] { commitSplitFrequencyEntry (splitReadouts[1], midHighSplitParam); };
    splitReadouts[2].onTextChange = [this]
    {
        // The ceiling is clamped to 8000..24000 Hz and, having no parameter, opens no gesture.
        // Example: "20k" sets 20000.
        highDisplayFreq = juce::jlimit (ceilingMin, ceilingMax, parseFrequencyText (splitReadouts[2].getText()));
        updateSplitFrequencyReadouts();
        repaint();
    };

    // Pointers to the editor fields let each lambda write only its own band's value.
    float* floors[] = {&lowAttenuation, &midAttenuation, &highAttenuation};
    float* overlaps[] = {&lowOverlap, &midOverlap, &highOverlap};
    for (size_t i = 0; i < 3; ++i)
    {
        auto* floor = floors[i];
        floorReadouts[i].onTextChange = [this, i, floor]
        {
            // The floor is a depth: "-30" and "30" mean the same.
            const float typed = std::abs (typedNumber (floorReadouts[i].getText()));
            *floor = juce::jlimit (floorMin, floorMax, typed);
            // Example: a typed "30" or "-30" gives 30.0, shown as "-30.0". dontSendNotification
            // keeps this from firing onTextChange again.
            floorReadouts[i].setText ("-" + juce::String (*floor, 1), juce::dontSendNotification);
            // The processor always receives all three floors together.
            processorRef.setAttenuationFloors (lowAttenuation, midAttenuation, highAttenuation);
            repaint();
        };

        auto* overlap = overlaps[i];
        overlapReadouts[i].onTextChange = [this, i, overlap]
        {
            *overlap = juce::jlimit (0.0f, 100.0f, typedNumber (overlapReadouts[i].getText()));
            overlapReadouts[i].setText (juce::String (*overlap, 1), juce::dontSendNotification);
            // The processor receives all three overlaps together with the current slope.
            processorRef.setOverlapSettings (lowOverlap, midOverlap, highOverlap, overlapSlope);
            resized();
            repaint();
        };
    }

    for (int curve = 1; curve <= 2; ++curve)
    {
        curveReadouts[(size_t)curve - 1].onTextChange = [this, curve]
        {
            // A typed value is meant for its own curve: the link is not applied. The host sees
            // it as one gesture, like a typed split.
            auto* parameter = curve == 1 ? lowCurveParam : highCurveParam;
            if (parameter != nullptr)
                parameter->beginChangeGesture();
            // setCurveDisplay clamps the typed value to -1..1. Example: "0.5" sets the parameter
            // to 0.04.
            setCurveDisplay (curve, typedNumber (curveReadouts[(size_t)curve - 1].getText()), false);
            if (parameter != nullptr)
                parameter->endChangeGesture();
            repaint();
        };
    }
}

//==============================================================================
// Mouse handling of the editor itself

void TarnwellAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    endSettingsDrag(); // a press never leaves an earlier drag's gestures open
    // fineDrag is set again only when a drag starts with Shift held.
    fineDrag = false;
    const auto p = toContent (e);
    clearHoverTooltip();
    // buttonHeld is set even if the press hits nothing.
    buttonHeld = true;

    if (!settingsPageOpen)
    {
        // With the settings page closed, a press can only toggle the automation panel.
        if (opensAutomationPanelAt (p))
            toggleAutomationPanel();
        return;
    }

    // In a standalone instance with MIDI learn active, a press handled by the learn graph is taken
    // by it.
    if (isStandaloneInstance() && processorRef.midiLearnActive.load() && hitTestMidiLearnGraph (p))
        return;

    const bool shift = e.mods.isShiftDown();

    if (settingsSubPage == eqSettingsPage)
    {
        const auto bar = splitBarRect.toFloat();
        // The bar's reach is widened by 14 on each side, horizontally only; its height is
        // unchanged.
        if (bar.withX (bar.getX() - splitBarPressMargin)
                .withWidth (bar.getWidth() + 2.0f * splitBarPressMargin)
                .contains (p))
        {
            const float lowMarker = splitBarXForFrequency (splitFrequency (lowMidSplitParam, 300.0f));
            const float highMarker = splitBarXForFrequency (splitFrequency (midHighSplitParam, 3000.0f));
            // When both markers are within reach, the low marker wins; the high marker is grabbed
            // only if the low one is not.
            const bool grabLow = std::abs (p.x - lowMarker) <= splitGrabRadius;
            const bool grabHigh = !grabLow && std::abs (p.x - highMarker) <= splitGrabRadius;
            auto* parameter = grabLow ? lowMidSplitParam : midHighSplitParam;

            if ((grabLow || grabHigh) && parameter != nullptr)
            {
                // The start X and start value are used only by fine drags, which move one hertz
                // per pixel.
                splitDragStartX = p.x;
                splitDragStartValue = splitFrequency (parameter, grabLow ? 300.0f : 3000.0f);
                fineDrag = shift;
                lowSplitDragging = grabLow;
                highSplitDragging = grabHigh;
                // This gesture stays open until endSettingsDrag closes it.
                parameter->beginChangeGesture();
                return;
            }
        }

        // Records the drag kind, the start Y and the start value, and makes the drag fine if Shift
        // is held.
        auto startReadoutDrag = [&] (int& kind, int which, float& startY, float& startValue, float value)
        {
            kind = which;
            startY = p.y;
            startValue = value;
            fineDrag = shift;
        };

        // A press on the bar that is not near a marker falls through to the tests below.
        if (splitReadouts[0].getBounds().toFloat().contains (p) && lowMidSplitParam != nullptr)
        {
            startReadoutDrag (frequencyDrag, 1, frequencyDragStartY, frequencyDragStartValue,
                              splitFrequency (lowMidSplitParam, 300.0f));
            lowMidSplitParam->beginChangeGesture();
            return;
        }
        if (splitReadouts[1].getBounds().toFloat().contains (p) && midHighSplitParam != nullptr)
        {
            startReadoutDrag (frequencyDrag, 2, frequencyDragStartY, frequencyDragStartValue,
                              splitFrequency (midHighSplitParam, 3000.0f));
            midHighSplitParam->beginChangeGesture();
            return;
        }
        if (splitReadouts[2].getBounds().toFloat().contains (p))
        {
            // The ceiling readout is drag kind 3 and opens no gesture.
            startReadoutDrag (frequencyDrag, 3, frequencyDragStartY, frequencyDragStartValue, highDisplayFreq);
            return;
        }

        // The floors and overlaps are copied here to serve as start values.
        const float floors[] = {lowAttenuation, midAttenuation, highAttenuation};
        for (int i = 0; i < 3; ++i)
            if (floorReadouts[(size_t)i].getBounds().toFloat().contains (p))
            {
                // Floor drags open no gesture, because the floors are editor fields.
                startReadoutDrag (floorDrag, i + 1, floorDragStartY, floorDragStartValue, floors[i]);
                return;
            }

        const float overlaps[] = {lowOverlap, midOverlap, highOverlap};
        for (int i = 0; i < 3; ++i)
            if (overlapReadouts[(size_t)i].getBounds().toFloat().contains (p))
            {
                startReadoutDrag (overlapReadoutDrag, i + 1, overlapReadoutDragStartY, overlapReadoutDragStartValue,
                                  overlaps[i]);
                return;
            }

        const auto graph = bandShapeRect.toFloat();
        // The graph's reach extends 8 below the plot.
        if (graph.withHeight (graph.getHeight() + bandGraphPressExtra).contains (p))
        {
            const int band = overlapBandAt (p.x);
            // A press in the graph where no band clearly dominates sets the field to 0 and starts
            // nothing.
            overlapGraphDrag = band;
            if (band > 0)
                startReadoutDrag (overlapGraphDrag, band, overlapGraphDragStartY, overlapGraphDragStartValue,
                                  overlaps[band - 1]);
        }
        // Any other press on this page does nothing.
        return;
    }

    if (settingsSubPage == filterSettingsPage)
    {
        int curve = 0;
        // The previews are tested before the readouts.
        if (lowCurvePreviewRect.toFloat().contains (p))
            curve = 1;
        else if (highCurvePreviewRect.toFloat().contains (p))
            curve = 2;
        else if (curveReadouts[0].getBounds().toFloat().contains (p))
            curve = 1;
        else if (curveReadouts[1].getBounds().toFloat().contains (p))
            curve = 2;

        if (curve == 0)
            return;

        fineDrag = shift;
        syncCurveDisplays(); // the drag starts from the value in force, whoever set it last
        beginCurveDrag (curve);
        curveDragStartY = p.y;
        // The start value is read after the sync, so it is the snapped value in force.
        curveDragStartValue = curve == 1 ? lowCurveDisplay : highCurveDisplay;
    }
}

void TarnwellAudioProcessorEditor::beginCurveDrag (int curve)
{
    // own belongs to the curve being dragged; other is the curve the link would move.
    auto* own = curve == 1 ? lowCurveParam : highCurveParam;
    auto* other = curve == 1 ? highCurveParam : lowCurveParam;
    if (own != nullptr)
        own->beginChangeGesture();
    // The release closes exactly the gestures opened here, even if the link changes meanwhile.
    curveGestureOnBoth = isAbove (curveLinkParam, 0.5f) && other != nullptr;
    if (curveGestureOnBoth)
        other->beginChangeGesture();
    // curveDrag is read by mouseDrag and endSettingsDrag.
    curveDrag = curve;
}

void TarnwellAudioProcessorEditor::mouseDrag (const juce::MouseEvent& e)
{
    buttonHeld = true;
    // While the settings page is open, the tooltip state is cleared field by field; otherwise
    // clearHoverTooltip does it.
    if (settingsPageOpen)
    {
        tooltipWindow.hideTip();
        shownTooltipText.clear();
        hoverTooltipText.clear();
        tooltipAnchor = {};
        tooltipBounds = {};
    }
    else
    {
        clearHoverTooltip();
    }

    const auto p = toContent (e);

    // mouseDown clears every drag field and sets at most one, so only one of these branches
    // applies to a drag.
    if (lowSplitDragging || highSplitDragging)
    {
        const float raw =
            fineDrag ? wholeHz (splitDragStartValue + (p.x - splitDragStartX)) : splitBarFrequencyAtX (p.x);
        if (lowSplitDragging)
            setSplitParameter (lowMidSplitParam, boundedLowMidSplit (raw));
        else
            setSplitParameter (midHighSplitParam, boundedMidHighSplit (raw));
        updateSplitFrequencyReadouts();
        repaint();
        return;
    }

    if (frequencyDrag != 0)
    {
        const float dy = frequencyDragStartY - p.y;
        const float raw = fineDrag ? wholeHz (frequencyDragStartValue + dy)
                                   : frequencyDragStartValue * std::pow (2.0f, dy / 100.0f); // an octave per 100
        if (frequencyDrag == 1)
            setSplitParameter (lowMidSplitParam, boundedLowMidSplit (raw));
        else if (frequencyDrag == 2)
            setSplitParameter (midHighSplitParam, boundedMidHighSplit (raw));
        else
        {
            const float clamped = juce::jlimit (ceilingMin, ceilingMax, raw);
            // A fine drag is rounded after the clamp, so the result stays inside 8000..24000.
            highDisplayFreq = fineDrag ? wholeHz (clamped) : clamped;
        }
        updateSplitFrequencyReadouts();
        repaint();
        return;
    }

    if (curveDrag != 0)
    {
        // The link may come on during the drag (from the host or a MIDI controller): the other
        // curve's gesture opens before the link moves it, and the release closes it.
        auto* other = curveDrag == 1 ? highCurveParam : lowCurveParam;
        if (! curveGestureOnBoth && other != nullptr && isAbove (curveLinkParam, 0.5f))
        {
            other->beginChangeGesture();
            curveGestureOnBoth = true;
        }

        const float dy = curveDragStartY - p.y;
        const float value =
            fineDrag ? roundToHundredths (curveDragStartValue + dy * 0.0006f) : curveDragStartValue + dy * 0.006f;
        // followLink is true, so a linked curve moves with the dragged one.
        setCurveDisplay (curveDrag, value, true);
        repaint();
        return;
    }

    if (floorDrag != 0)
    {
        // Dragging down deepens the floor.
        const float down = p.y - floorDragStartY;
        const float value =
            fineDrag ? roundToTenths (floorDragStartValue + down * 0.03f) : floorDragStartValue + down * 0.3f;
        float* floors[] = {&lowAttenuation, &midAttenuation, &highAttenuation};
        auto& floor = *floors[floorDrag - 1];
        floor = juce::jlimit (floorMin, floorMax, value);
        floorReadouts[(size_t)floorDrag - 1].setText ("-" + juce::String (floor, 1), juce::dontSendNotification);
        processorRef.setAttenuationFloors (lowAttenuation, midAttenuation, highAttenuation);
        repaint();
        return;
    }

    // A readout drag takes precedence over a graph drag.
    const int overlapBand = overlapReadoutDrag != 0 ? overlapReadoutDrag : overlapGraphDrag;
    if (overlapBand != 0)
    {
        const float startY = overlapReadoutDrag != 0 ? overlapReadoutDragStartY : overlapGraphDragStartY;
        const float startValue = overlapReadoutDrag != 0 ? overlapReadoutDragStartValue : overlapGraphDragStartValue;
        const float dy = startY - p.y;
        // Coarse drags move 0.6 per pixel up, fine drags 0.06 rounded to tenths. Example: 50 px up
        // from 40 gives 70, clamped below to 100.
        const float value = fineDrag ? roundToTenths (startValue + dy * 0.06f) : startValue + dy * 0.6f;
        float* overlaps[] = {&lowOverlap, &midOverlap, &highOverlap};
        auto& overlap = *overlaps[overlapBand - 1];
        overlap = juce::jlimit (0.0f, 100.0f, value);
        overlapReadouts[(size_t)overlapBand - 1].setText (juce::String (overlap, 1), juce::dontSendNotification);
        processorRef.setOverlapSettings (lowOverlap, midOverlap, highOverlap, overlapSlope);
        resized();
        repaint();
    }
}

void TarnwellAudioProcessorEditor::endSettingsDrag()
{
    // Close exactly the gestures the press opened.
    if (lowSplitDragging || frequencyDrag == 1)
        if (lowMidSplitParam != nullptr)
            lowMidSplitParam->endChangeGesture();
    if (highSplitDragging || frequencyDrag == 2)
        if (midHighSplitParam != nullptr)
            midHighSplitParam->endChangeGesture();
    if (curveDrag != 0)
    {
        auto* own = curveDrag == 1 ? lowCurveParam : highCurveParam;
        auto* other = curveDrag == 1 ? highCurveParam : lowCurveParam;
        if (own != nullptr)
            own->endChangeGesture();
        // The other curve is closed only if its gesture was opened, at the press or during the
        // drag.
        if (curveGestureOnBoth && other != nullptr)
            other->endChangeGesture();
    }

    // Because every field is cleared, a second call closes nothing twice.
    lowSplitDragging = highSplitDragging = curveGestureOnBoth = false;
    frequencyDrag = curveDrag = floorDrag = overlapReadoutDrag = overlapGraphDrag = 0;
}

void TarnwellAudioProcessorEditor::mouseUp (const juce::MouseEvent& e)
{
    fineDrag = false;
    buttonHeld = false;
    // Stamped with the release time.
    targetChangedTime = juce::Time::getMillisecondCounter();

    // Gestures are closed before the title-bar test, so a toggle never happens with a gesture
    // still open.
    endSettingsDrag();

    // The top bar of the content toggles the settings page, wherever the press began.
    if (titleBarRect.toFloat().contains (toContent (e)))
        toggleSettingsPage();
}

void TarnwellAudioProcessorEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (!settingsPageOpen)
        return;

    // JUCE reports the double-click after the second release, which has ended the gestures
    // of both clicks' presses: each reset below is a gesture of its own.
    endSettingsDrag();
    const auto p = toContent (e);

    if (settingsSubPage == eqSettingsPage)
    {
        const auto reset = presetResetValues();

        // Unlike the press, the reset uses the bar without its side margins.
        if (splitBarRect.toFloat().contains (p))
        {
            const bool low = splitResetIsLow (p.x);
            auto* parameter = low ? lowMidSplitParam : midHighSplitParam;
            if (reset.available && parameter != nullptr)
            {
                parameter->beginChangeGesture();
                // The preset value is bounded against the other split's current value, as a typed
                // entry would be.
                setSplitParameter (parameter, low ? boundedLowMidSplit (reset.lowMidSplit)
                                                  : boundedMidHighSplit (reset.midHighSplit));
                parameter->endChangeGesture();
                updateSplitFrequencyReadouts();
                repaint();
            }
            return;
        }

        if (bandShapeRect.toFloat().contains (p))
        {
            const int band = overlapBandAt (p.x);
            if (! reset.available || band == 0)
                return;

            const float presetValues[] = {reset.lowOverlap, reset.midOverlap, reset.highOverlap};
            float* overlaps[] = {&lowOverlap, &midOverlap, &highOverlap};
            *overlaps[band - 1] = juce::jlimit (0.0f, 100.0f, presetValues[band - 1]);
            for (size_t i = 0; i < 3; ++i)
                overlapReadouts[i].setText (juce::String (*overlaps[i], 1), juce::dontSendNotification);
            processorRef.setOverlapSettings (lowOverlap, midOverlap, highOverlap, overlapSlope);
            resized();
            repaint();
            return;
        }

        // The split, floor and overlap readouts open their text editor on a double-click here.
        for (auto* group : {&splitReadouts, &floorReadouts, &overlapReadouts})
            for (auto& readout : *group)
                if (readout.getBounds().toFloat().contains (p))
                {
                    readout.showEditor();
                    return;
                }
        return;
    }

    // On any page other than the two settings sub-pages, a double-click does nothing.
    if (settingsSubPage != filterSettingsPage)
        return;

    // Here the readouts are tested before the previews, the reverse of mouseDown.
    for (auto& readout : curveReadouts)
        if (readout.getBounds().toFloat().contains (p))
        {
            readout.showEditor();
            return;
        }

    int curve = 0;
    if (lowCurvePreviewRect.toFloat().contains (p))
        curve = 1;
    else if (highCurvePreviewRect.toFloat().contains (p))
        curve = 2;
    if (curve == 0)
        return;

    // Each curve returns to 0 in a gesture of its own; the other one too while they are linked.
    auto resetCurve = [this] (int which)
    {
        auto* parameter = which == 1 ? lowCurveParam : highCurveParam;
        if (parameter != nullptr)
            parameter->beginChangeGesture();
        // followLink is false; the linked reset is done separately below, so each curve gets a
        // gesture of its own.
        setCurveDisplay (which, 0.0f, false);
        if (parameter != nullptr)
            parameter->endChangeGesture();
    };
    resetCurve (curve);
    if (isAbove (curveLinkParam, 0.5f))
        resetCurve (curve == 1 ? 2 : 1);
    repaint();
}

bool TarnwellAudioProcessorEditor::splitResetIsLow (float x) const
{
    // Left of the low marker the low split, right of the high marker the high split, between
    // them the nearer marker's (halfway: the low split).
    const float lowMarker = splitBarXForFrequency (splitFrequency (lowMidSplitParam, 300.0f));
    const float highMarker = splitBarXForFrequency (splitFrequency (midHighSplitParam, 3000.0f));
    // Example: low marker at 100 and high at 200; x = 150 gives low (a tie), x = 160 gives high, x
    // = 50 gives low and x = 250 gives high.
    return x < lowMarker || (x <= highMarker && std::abs (x - lowMarker) <= std::abs (x - highMarker));
}

//==============================================================================
// The overlap slope choice

void OverlapSlopeComboBox::showPopup()
{
    const int current = getSelectedId();
    juce::PopupMenu menu;
    // Item IDs are the slope values themselves, and the current one is ticked.
    for (int slope : {6, 9, 12, 18, 24})
        menu.addItem (slope, juce::String (slope) + " dB/oct", true, slope == current);

    auto* editor = findParentComponentOfClass<TarnwellAudioProcessorEditor>();
    // Uses the editor's popup look and feel when the combo sits inside the editor, else the
    // combo's own.
    juce::LookAndFeel& popupLook =
        editor != nullptr ? static_cast<juce::LookAndFeel&> (editor->overlapSlopePopupLookAndFeel) : getLookAndFeel();
    menu.setLookAndFeel (&popupLook);

    auto* textLabel = firstChildLabel (*this);
    // Menu options come from the look and feel when the combo has a text label, else they only
    // target the combo.
    auto options = textLabel != nullptr ? popupLook.getOptionsForComboBoxPopupMenu (*this, *textLabel)
                                        : juce::PopupMenu::Options().withTargetComponent (this);
    // Items are the font height plus 8, but at least 26.
    const int itemHeight = juce::jmax (juce::roundToInt (popupLook.getPopupMenuFont().getHeight() + 8.0f), 26);
    // The menu is at least as wide as the combo and never narrower than 108.
    options = options.withMinimumWidth (juce::jmax (getWidth(), 108))
                  .withItemThatMustBeVisible (current)
                  .withStandardItemHeight (itemHeight);

    // The callback may run after the combo is deleted; the SafePointer then reads null and the
    // result is ignored.
    juce::Component::SafePointer<OverlapSlopeComboBox> safeThis (this);
    menu.showMenuAsync (options,
                        [safeThis] (int result)
                        {
                            if (safeThis == nullptr)
                                return;
                            safeThis->hidePopup();
                            if (result != 0)
                                safeThis->setSelectedId (result, juce::sendNotificationSync);
                        });

    // bringPopupToFrontLater is called only under the Audio Unit wrapper, after the menu is shown.
    if (editor != nullptr && editor->isAudioUnitWrapper())
        TarnwellAudioProcessorEditor::bringPopupToFrontLater ({});
}

juce::Font OverlapSlopePopupLookAndFeel::getPopupMenuFont()
{
    // In the units of the page: JUCE draws a combo's list at the scale its combo is drawn at,
    // so the list grows with the interface by itself.
    return juce::Font (itemFontHeight);
}
