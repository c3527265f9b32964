#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A minimise or close button of the main window's own title bar. */
class DocumentWindowChromeButton : public juce::Button
{
public:
    static constexpr juce::uint32 titleBarColour = 0xff263238;
    /** Alpha of the drawing colour while pressed or disabled. */
    static constexpr juce::uint8 dimmedAlpha = 0x99;

    DocumentWindowChromeButton (const juce::String& name, juce::Colour colour, const juce::Path& normalShape,
                                const juce::Path& toggledShape);

    juce::Colour getColour() const noexcept { return colour; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour colour;
    juce::Path normalShape, toggledShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DocumentWindowChromeButton)
};
