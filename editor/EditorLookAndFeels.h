#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws the three knobs that show no value box: the Filter Settings page's output gain and
    resonance knobs and the main page's resonance knob (with a thinner ring). Any other slider
    given this look-and-feel is drawn as LookAndFeel_V4 draws it. The editor owns the object,
    fills the three pointers after creating the knobs and clears them before the knobs go. */
class FilterKnobLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** JUCE's layout, except that a rotary-vertical-drag slider with its value box below gives
        8 units of its knob area to the value box, drawing the value nearer the ring. */
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    juce::Slider* outputGainKnob = nullptr;    // Filter Settings page
    juce::Slider* resonanceKnob = nullptr;     // Filter Settings page
    juce::Slider* mainResonanceKnob = nullptr; // main page; drawn thinner

    /** Line width of a registered knob's ring relative to the standard ring. */
    static constexpr float mainResonanceLineScale = 0.68f;
    /** Alpha factor of a registered knob that is disabled, itself or through a parent. */
    static constexpr float disabledAlpha = 0.38f;

private:
    bool isRegistered (const juce::Slider&) const noexcept;
};

/** The curve link button's look-and-feel: a plain font of at most 10 units that fits the
    small "=" button. */
class LinkButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
};
