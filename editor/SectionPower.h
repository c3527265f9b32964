#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The look of the EQ and filter section power buttons: only the power symbol, in blue, dim
    when off, turning red with the output's clip glow. The editor timer writes both fields. */
struct PowerSectionToggleLookAndFeel : public juce::LookAndFeel_V4
{
    float glowAmount = 0.0f; // the clip glow, 0 .. 1
    float glowIntensity =
        1.0f; // 1.0, or 1.65 (brighter red, full sooner) when the gain strip is not there to show clipping

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The symbol's colour for a button state and glow: alpha 184 on, 97 off, 235 and 148
        while highlighted or held down. */
    static juce::Colour symbolColour (bool toggledOn, bool highlightedOrDown, float glowAmount, float glowIntensity);
};

/** The look of the automation power buttons: the power symbol in the button's text colour
    where JUCE would draw its text; the background stays JUCE's. */
struct AutomationPowerToggleLookAndFeel : public juce::LookAndFeel_V4
{
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
};

/** Lies over a section whose power is off: dims the controls under it, and a click on it
    switches the section back on through onClick. */
struct SectionPowerOverlay : public juce::Component
{
    std::function<void()> onClick;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};
