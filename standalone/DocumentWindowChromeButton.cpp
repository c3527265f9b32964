#include "standalone/DocumentWindowChromeButton.h"

DocumentWindowChromeButton::DocumentWindowChromeButton (const juce::String& name, juce::Colour c,
                                                        const juce::Path& normal, const juce::Path& toggled)
    : juce::Button (name), colour (c), normalShape (normal), toggledShape (toggled)
{
    setWantsKeyboardFocus (false);
}

void DocumentWindowChromeButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                              bool shouldDrawButtonAsDown)
{
    const juce::Colour background (titleBarColour);
    g.fillAll (background);

    // isEnabled() is false when this button or any parent is disabled.
    auto drawColour = (! isEnabled() || shouldDrawButtonAsDown) ? colour.withAlpha (dimmedAlpha) : colour;

    if (shouldDrawButtonAsHighlighted)
    {
        g.fillAll (drawColour);
        drawColour = background;
    }

    g.setColour (drawColour);

    const auto& shape = getToggleState() ? toggledShape : normalShape;

    // The symbol sits in a square of 0.4 x the height, 0.3 x the height in from the top
    // and from the left edge of the centred height x height square.
    const auto w = (float) getWidth(), h = (float) getHeight();
    const juce::Rectangle<float> symbolArea ((w - h) * 0.5f + 0.3f * h, 0.3f * h, 0.4f * h, 0.4f * h);

    if (! g.isClipEmpty() && ! shape.isEmpty())
        g.fillPath (shape, shape.getTransformToScaleToFit (symbolArea, true));
}
