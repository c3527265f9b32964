/*
 * Draws the registered filter knobs as a ring with a value arc and a round thumb, and hands every
 * other slider to LookAndFeel_V4 unchanged. drawRotarySlider first checks the slider's address
 * against the three knob pointers. getSliderLayout moves the value box of rotary-vertical-drag
 * sliders closer to the knob, and the link button's font is capped in size.
 */
#include "editor/EditorLookAndFeels.h"

#include <cmath>

bool FilterKnobLookAndFeel::isRegistered (const juce::Slider& slider) const noexcept
{
    // Only addresses are compared, so a cleared (null) pointer never matches a real slider, and
    // that slider falls back to the default drawing.
    return &slider == outputGainKnob || &slider == resonanceKnob || &slider == mainResonanceKnob;
}

void FilterKnobLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                              float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                              juce::Slider& slider)
{
    if (!isRegistered (slider))
    {
        juce::LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, sliderPosProportional, rotaryStartAngle,
                                                rotaryEndAngle, slider);
        return;
    }

    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    const auto thumb = slider.findColour (juce::Slider::thumbColourId);

    // Linear interpolation between the two angles: with a start of -2.5, an end of 2.5 and a
    // position of 0.4, the result is -2.5 + 0.4 * 5 = -0.5 radians.
    const auto toAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // A 10-unit margin on every side, as LookAndFeel_V4 leaves, so the thumb is never cut off.
    const auto areaWidth = (float)juce::jmax (width - 20, 0);
    const auto areaHeight = (float)juce::jmax (height - 20, 0);
    // For an 80 x 100 slider the area is 60 x 80, so the radius is 30 and the line width is
    // min(15, 8) = 8.
    const auto radius = juce::jmin (areaWidth, areaHeight) * 0.5f;

    auto lineWidth = juce::jmin (radius * 0.5f, 8.0f);

    if (&slider == mainResonanceKnob)
        lineWidth *= mainResonanceLineScale;

    const juce::Point<float> centre ((float)x + 10.0f + areaWidth * 0.5f, (float)y + 10.0f + areaHeight * 0.5f);
    // Insetting by half the stroke keeps the stroke's outer edge on the radius.
    const auto arcRadius = radius - lineWidth * 0.5f;

    // isEnabled is false when the slider or any parent is disabled: a dimmed section.
    const auto enabled = slider.isEnabled();
    const auto alphaFactor = enabled ? 1.0f : disabledAlpha;
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path backgroundArc;
    backgroundArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle,
                                 true);
    g.setColour (outline.withMultipliedAlpha (alphaFactor));
    g.strokePath (backgroundArc, stroke);

    // A disabled knob shows only its dimmed track and thumb, with no value arc.
    if (enabled)
    {
        juce::Path valueArc;
        valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, toAngle, true);
        g.setColour (fill);
        g.strokePath (valueArc, stroke);
    }

    // Arc angles run clockwise from twelve o'clock, while cos and sin start at three o'clock,
    // hence the quarter-turn shift.
    const auto thumbAngle = toAngle - juce::MathConstants<float>::halfPi;
    const juce::Point<float> thumbPoint (centre.x + arcRadius * std::cos (thumbAngle),
                                         centre.y + arcRadius * std::sin (thumbAngle));
    // The thumb is 1.64 line widths across, for example 13.12 units for a line width of 8.
    const auto thumbDiameter = 2.0f * lineWidth * 0.82f;

    g.setColour (thumb.withMultipliedAlpha (alphaFactor));
    g.fillEllipse (juce::Rectangle<float> (thumbDiameter, thumbDiameter).withCentre (thumbPoint));
}

juce::Slider::SliderLayout FilterKnobLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    auto layout = juce::LookAndFeel_V4::getSliderLayout (slider);

    constexpr int valueBoxLift = 8;

    // A zero text box height means the box is hidden, and such sliders keep their full knob area.
    if (slider.getSliderStyle() == juce::Slider::RotaryVerticalDrag &&
        slider.getTextBoxPosition() == juce::Slider::TextBoxBelow && layout.textBoxBounds.getHeight() > 0)
    {
        layout.sliderBounds.setHeight (layout.sliderBounds.getHeight() - valueBoxLift);
        layout.textBoxBounds.setTop (layout.textBoxBounds.getY() - valueBoxLift);
    }

    return layout;
}

juce::Font LinkButtonLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // A button height of 16 gives 8.8; heights of about 18 or more stop at 10.
    return juce::Font (juce::jmin ((float)buttonHeight * 0.55f, 10.0f), juce::Font::plain);
}
