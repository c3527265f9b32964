/*
 * Draws a file name, without a final ".more", at the largest font height that fits the label,
 * shrinking from the area's height; a name still too wide scrolls under the pointer. mouseMove and
 * paint work out the fitted height the same way, so the scroll range matches the width that is
 * drawn. Leaving the label or setting a new name puts the text back at its start.
 */
#include "editor/EditorWidgets.h"

namespace
{
constexpr float largestLabelFontHeight = 15.950001f;
constexpr float smallestLabelFontHeight = 6.0f;
constexpr float labelFontStep = 0.94f;
constexpr int labelFitAttempts = 16;
} // namespace

void MotionRecFileLabel::setMotionRecFileName (const juce::String& name)
{
    displayedFileName = name;
    scrollOffset = 0.0f;
    repaint();
}

juce::Rectangle<int> MotionRecFileLabel::textArea() const
{
    // Insets of 2 at the sides and 1 at top and bottom, clamped so that a tiny label gives an
    // empty area rather than a negative size.
    return { 2, 1, juce::jmax (getWidth() - 4, 0), juce::jmax (getHeight() - 2, 0) };
}

juce::String MotionRecFileLabel::stripMoreExtension (const juce::String& name)
{
    if (name.endsWithIgnoreCase (".more"))
        return name.dropLastCharacters (5);
    return name;
}

float MotionRecFileLabel::textWidth (const juce::String& text, float fontHeight)
{
    juce::Font font (fontHeight);
    font.setTypefaceStyle ("Regular");
    return font.getStringWidthFloat (text);
}

float MotionRecFileLabel::fitMotionRecLabelFontHeight (juce::Rectangle<int> area, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;

    // Starts at the area's height less 2, capped at the largest height; a start already at or
    // below 6 is returned at once by the first check.
    float s = juce::jmin (juce::jmax ((float) area.getHeight() - 2.0f, 1.0f), largestLabelFontHeight);
    const float limit = juce::jmax ((float) area.getWidth() - 2.0f, 1.0f);
    for (int attempt = 0; attempt < labelFitAttempts; ++attempt)
    {
        if (textWidth (text, s) <= limit || s <= smallestLabelFontHeight)
            return s;
        s *= labelFontStep;
    }
    // From the largest height, 15 steps of 6 % reach about 6.3 and the 16th about 5.9, which is
    // raised to 6.
    return juce::jmax (s, smallestLabelFontHeight);
}

void MotionRecFileLabel::mouseMove (const juce::MouseEvent& e)
{
    const auto area = textArea();
    const auto text = stripMoreExtension (displayedFileName);
    float newOffset = 0.0f;

    if (! area.isEmpty() && text.isNotEmpty())
    {
        const float w = textWidth (text, fitMotionRecLabelFontHeight (area, text));
        if (w > (float) area.getWidth())
        {
            const float position = juce::jlimit (0.0f, 1.0f, (float) e.x / (float) juce::jmax (getWidth(), 1));
            // The pointer's fraction across the label scales the overflow plus 4: a label 100 wide
            // (area 96), text 150 wide and the pointer at 50 give 0.5 x 58 = 29.
            newOffset = position * juce::jmax (w - (float) area.getWidth() + 4.0f, 0.0f);
            scrollOffset = newOffset;
            repaint();
            return;
        }
    }

    if (scrollOffset != newOffset)
    {
        scrollOffset = newOffset;
        repaint();
    }
}

void MotionRecFileLabel::mouseExit (const juce::MouseEvent&)
{
    scrollOffset = 0.0f;
    repaint();
}

void MotionRecFileLabel::paint (juce::Graphics& g)
{
    const auto area = textArea();
    const auto text = stripMoreExtension (displayedFileName);
    if (area.isEmpty() || text.isEmpty())
        return;

    const float s = fitMotionRecLabelFontHeight (area, text);
    if (s <= 0.0f)
        return;

    juce::Font font (s);
    font.setTypefaceStyle ("Regular");
    g.setFont (font);
    g.reduceClipRegion (getLocalBounds());
    g.setColour (juce::Colour (0xc7ffffff));
    g.drawText (text, juce::Rectangle<float> (2.0f - scrollOffset, 1.0f, font.getStringWidthFloat (text) + 4.0f,
                                              (float) area.getHeight()),
                juce::Justification::centredLeft, false);
}
