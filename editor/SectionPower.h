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

/** Follows the clicks inside the editor to tell which presses continue a click whose earlier
    press switched a dimmed section back on. JUCE counts clicks across components: once the
    overlay hides, the second press of a double-click reaches the control that was under it,
    and after its release that control receives the double-click. The user clicked to switch
    the power on, so the controls hand such presses, their drags, releases and double-clicks
    to no one. Listens to every nested child of the editor's content; the overlay's click
    tells it through `switchedOn`. */
class SectionPowerClickChain : public juce::MouseListener
{
public:
    /** The press being handled switched a section on. */
    void switchedOn() noexcept { pressSwitchedOn = true; }

    /** For a control's mouseDown, before this listener has seen the press (a component
        receives its own press before its parents' listeners): true when the press is a
        further click of one that switched a section on. */
    bool continuesPowerClick (const juce::MouseEvent& press) const noexcept
    {
        return press.getNumberOfClicks() > 1 && chainSwitchedOn;
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        chainSwitchedOn = continuesPowerClick (e) || pressSwitchedOn;
        pressSwitchedOn = false;
    }

private:
    bool chainSwitchedOn = false; // some press of the current multiple click switched a section on
    bool pressSwitchedOn = false;
};

/** Whether a press on a control of the editor continues a click that switched a section on
    (SectionPowerClickChain); false outside an editor. Asked in the control's mouseDown. */
bool continuesSectionPowerClick (const juce::Component& control, const juce::MouseEvent& press);
