#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The power symbol (a ring open at the top with a bar through the gap) drawn by the section
    power buttons and the automation power buttons in place of a text. */
namespace EditorDrawing
{
/** The symbol at size s: a ring of radius s, open at the top, and a vertical bar through
    the gap, 1.26 s long; about 2 s across. Place it with placePowerSymbol. */
juce::Path makePowerSymbolPath (float size);

/** Centres the path's bounding box on area's centre, scaled so that a path made at size 100
    is about max (size, 1) across. */
void placePowerSymbol (juce::Path& path, float size, juce::Rectangle<float> area);

/** The rectangle in which JUCE's own TextButton drawing would put the button's text with
    this font: the symbol takes the text's place. */
juce::Rectangle<int> powerSymbolTextArea (const juce::Button& button, const juce::Font& font);

/** Size at which a symbol sits beside text of this font: the width of "W", at least 3. */
float powerSymbolSize (const juce::Font& font);
} // namespace EditorDrawing
