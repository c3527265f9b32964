/*
 * Draws and drives the gain strip's value boxes and its output gain slider. GainReadoutLookAndFeel
 * creates a DraggableGainReadoutLabel as each slider's text box, paints it with one dark rounded
 * background, and lifts the box under rotary knobs. The label turns a vertical mouse drag into
 * slider values. It wraps the drag in one slider drag gesture, which opens once the pointer passes
 * a small threshold and closes on release. MainHiFiGainSliderLookAndFeel gives a linear slider its
 * whole bounds as track, then draws a thin line with a round thumb.
 */
#include "editor/GainStripLookAndFeels.h"

#include "editor/GainMeter.h"
#include "editor/TarnwellAudioProcessorEditor.h"

//==============================================================================
DraggableGainReadoutLabel::DraggableGainReadoutLabel (juce::Slider& owningSlider) : slider (owningSlider) {}

void DraggableGainReadoutLabel::mouseDown (const juce::MouseEvent& e)
{
    // The second press of a double-click belongs to the label's own text entry; a knob dimmed
    // by its section power does not move, through its box either.
    if (e.getNumberOfClicks() > 1 || ! slider.isEnabled())
        return;

    // Arming only records the start; the value does not change until the pointer passes
    // dragThreshold, so a plain click leaves the knob alone.
    armed = true;
    valueAtDown = slider.getValue();
    downPosition = e.getPosition();
}

void DraggableGainReadoutLabel::mouseDrag (const juce::MouseEvent& e)
{
    // Past 4 pixels (rounded distance) from the press the drag starts, and the slider's drag
    // gesture is opened once, here, not on every move.
    if (armed && ! dragging
        && juce::roundToInt (e.position.getDistanceFrom (downPosition.toFloat())) > dragThreshold)
    {
        dragging = true;
        dragNotification = std::make_unique<juce::Slider::ScopedDragNotification> (slider);
    }

    if (! dragging)
        return;

    const double start = slider.getMinimum();
    const double end = slider.getMaximum();
    // Upward movement increases the value, and 120 pixels span the whole range, counted from the
    // value at the press rather than summed per event. For a range of -1 .. 1, a 30-pixel drag up
    // adds 30 * 2 / 120 = 0.5.
    double v = valueAtDown + (double) (downPosition.y - e.getPosition().y) * (end - start) / pixelsForFullRange;
    v = GainMeter::limitTo (v, start, end);
    // With a modifier held the clamped value snaps to the nearest 0.01, so 0.4567 becomes 0.46.
    if (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown())
        v = std::round (v * 100.0) / 100.0;

    // Listeners are notified synchronously, so each step reaches them inside the open drag
    // gesture.
    slider.setValue (v, juce::sendNotificationSync);
}

void DraggableGainReadoutLabel::mouseUp (const juce::MouseEvent&)
{
    // Resetting the notification ends the gesture opened in mouseDrag; a click without a drag
    // never opened one.
    if (dragging)
        dragNotification.reset();

    armed = false;
    dragging = false;
}

void DraggableGainReadoutLabel::mouseDoubleClick (const juce::MouseEvent& e)
{
    // A double-click whose first press switched the knob's section on opens no text entry:
    // the user clicked for the power.
    if (!continuesSectionPowerClick (*this, e))
        juce::Label::mouseDoubleClick (e);
}

void DraggableGainReadoutLabel::enablementChanged()
{
    // The slider re-marks its box editable when it is enabled again, which would make a single
    // click edit and a lost focus discard the typing. Runs after the slider's own handler.
    if (isEditable() && ! (isEditableOnDoubleClick() && ! isEditableOnSingleClick() && ! doesLossOfFocusDiscardChanges()))
        setEditable (false, true, false);
    juce::Label::enablementChanged();
}

void DraggableGainReadoutLabel::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    // Deliberately empty: a value box must not change the knob by scrolling past it.
}

//==============================================================================
void GainReadoutLookAndFeel::drawReadoutBackground (juce::Graphics& g, float x, float y, float w, float h)
{
    // Boxes narrower than 3 pixels or shorter than 1 draw nothing.
    if (w - 2.0f < 1.0f || h < 1.0f)
        return;

    const juce::Rectangle<float> box (x + 1.5f, y + 0.5f, std::max (w - 3.0f, 0.0f), std::max (h - 1.0f, 0.0f));
    // The corner radius is capped at 2.5: a 60 by 20 box gives min (20, 58) * 0.48 = 9.6, so 2.5.
    const float corner = std::min (std::min (h, w - 2.0f) * 0.48f, 2.5f);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff242424), box.getY(), juce::Colour (0xff0e0e0e),
                                                       box.getBottom()));
    g.fillRoundedRectangle (box, corner);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 41));
    g.drawRoundedRectangle (box, corner, 1.0f);

    // The highlight line sits just inside the outline, at most 1 pixel in, and is drawn only when
    // the box leaves room for it.
    const float g0 = std::min (corner + 0.25f, 1.0f);
    const float innerWidth = box.getWidth() - 2.0f * g0;
    const float innerHeight = box.getHeight() - 2.0f * (g0 + 0.25f);
    if (innerWidth > 2.0f && innerHeight > 1.5f)
    {
        const float lineY = box.getY() + g0 + 0.75f;
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 11));
        g.drawLine (box.getX() + g0 + 0.4f * corner, lineY, box.getX() + g0 + innerWidth - 0.4f * corner, lineY, 0.75f);
    }
}

void GainReadoutLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    drawReadoutBackground (g, 0.0f, 0.0f, (float) width, (float) height);
}

// Empty, because drawReadoutBackground already draws the outline along with the editor's
// background.
void GainReadoutLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

void GainReadoutLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const int w = label.getWidth();
    const int h = label.getHeight();
    drawReadoutBackground (g, 0.0f, 0.0f, (float) w, (float) h);

    // While the text editor is open it draws the text, so only the background is painted here.
    if (label.isBeingEdited())
        return;

    // isEnabled covers the parents too: a knob dimmed by its section power dims its box.
    auto colour = label.findColour (juce::Label::textColourId);
    if (! label.isEnabled())
        colour = colour.withMultipliedAlpha (0.55f);

    g.setColour (colour);
    g.setFont (getLabelFont (label));
    // Text is inset 4 pixels at the sides and 1 at top and bottom, fitted into at most two lines.
    g.drawFittedText (label.getText(), juce::Rectangle<int> (4, 1, std::max (w - 8, 0), std::max (h - 2, 0)),
                      label.getJustificationType(), 2, label.getMinimumHorizontalScale());
}

juce::Label* GainReadoutLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = new DraggableGainReadoutLabel (slider);
    label->setJustificationType (juce::Justification::centred);
    label->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    // Editable on double-click only, keeping typed text when focus is lost; enablementChanged
    // restores this mode.
    label->setEditable (false, true, false);

    // The label and its text editor take the slider's text box colours, so one set of slider
    // colours styles both.
    label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::Label::backgroundColourId, slider.findColour (juce::Slider::textBoxBackgroundColourId));
    label->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    label->setColour (juce::TextEditor::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::TextEditor::backgroundColourId, slider.findColour (juce::Slider::textBoxBackgroundColourId));
    label->setColour (juce::TextEditor::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    label->setColour (juce::TextEditor::highlightColourId, slider.findColour (juce::Slider::textBoxHighlightColourId));
    return label;
}

juce::Slider::SliderLayout GainReadoutLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V4::getSliderLayout (slider);

    // Only rotary knobs with a visible box below change: the box moves up 8 pixels and the knob
    // area loses 8 in height, never below zero, so 80 becomes 72.
    if (slider.getSliderStyle() == juce::Slider::RotaryVerticalDrag
        && slider.getTextBoxPosition() == juce::Slider::TextBoxBelow && layout.textBoxBounds.getHeight() > 0)
    {
        layout.textBoxBounds.translate (0, -textBoxLift);
        layout.sliderBounds.setHeight (std::max (layout.sliderBounds.getHeight() - textBoxLift, 0));
    }
    return layout;
}

//==============================================================================
juce::Slider::SliderLayout MainHiFiGainSliderLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // The whole slider is the track area: the thumb's own geometry keeps it inside by its
    // radius, so the drawn thumb and the drag rule share one coordinate system.
    juce::Slider::SliderLayout layout;
    // No text box bounds are set, so the slider gets no box area.
    layout.sliderBounds = slider.getLocalBounds();
    return layout;
}

void MainHiFiGainSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                      float sliderPos, float, float, juce::Slider::SliderStyle,
                                                      juce::Slider& slider)
{
    const float r = (float) thumbRadius;
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    const float centreLine = fy + fh / 2.0f - 6.0f;
    // The track sits 6 pixels above the vertical centre, kept at least the thumb radius plus half
    // a pixel from top and bottom; the top limit wins when both apply. With y 0, height 40 and
    // radius 7 the centre line is 14, within 7.5 .. 32.5, so the track is at 14.
    const float ty = fy + r + 0.5f > centreLine ? fy + r + 0.5f : std::min (fy + fh - r - 0.5f, centreLine);

    {
        juce::Graphics::ScopedSaveState state (g);
        // The clip cuts the bottom 2 pixels (keeping at least 1 row) for the track only; the saved
        // state restores it before the thumb is drawn.
        g.reduceClipRegion (x, y, width, std::max (height - 2, 1));
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        g.drawLine (fx + r, ty, fx + fw - r, ty, 1.0f);
    }

    float tx;
    // A MainFilterGainSlider places its thumb itself; any other slider clamps JUCE's position so
    // the whole thumb stays inside.
    if (auto* gainSlider = dynamic_cast<TarnwellAudioProcessorEditor::MainFilterGainSlider*> (&slider))
        tx = gainSlider->drawnThumbX (fx, fw);
    else
        tx = GainMeter::limitTo (sliderPos, fx + r, fx + fw - r);

    const juce::Rectangle<float> thumb (tx - r, ty - r, 2.0f * r, 2.0f * r);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.fillEllipse (thumb);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 107));
    g.drawEllipse (thumb, 1.0f);
}
