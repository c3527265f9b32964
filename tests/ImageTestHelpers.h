#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Small tools for tests that render into a juce::Image and look at its pixels. Colours read
    back with getPixelAt are unpremultiplied, so a shape drawn on a transparent image shows
    its own colour and its coverage as the alpha. */
namespace ImageTest
{
using PixelTest = std::function<bool (juce::Colour)>;

/** A transparent ARGB image. */
juce::Image makeImage (int width, int height);

/** Writes the image, over dark grey, as a PNG into the test's image folder
    (TARNWELL_TEST_IMAGE_DIR in the environment, else the build's tests/images) so that a
    reader can look at it. */
void save (const juce::Image&, const juce::String& name);

/** Pixels of the area (clipped to the image) that pass the test. */
int count (const juce::Image&, juce::Rectangle<int> area, const PixelTest&);

/** Pixels of the area with any coverage. */
int countDrawn (const juce::Image&, juce::Rectangle<int> area);

/** The passing pixel of the area with the highest alpha; transparent when there is none. */
juce::Colour strongest (const juce::Image&, juce::Rectangle<int> area, const PixelTest& = {});

/** The alpha-weighted centre of all drawn pixels, in pixel-centre coordinates. */
juce::Point<float> inkCentroid (const juce::Image&);

/** The smallest rectangle holding every pixel whose alpha is above the threshold. */
juce::Rectangle<int> inkBounds (const juce::Image&, int alphaThreshold = 0);

/** Hue tests for colours drawn in pure red, green, blue or a grey. */
bool isReddish (juce::Colour);
bool isGreenish (juce::Colour);
bool isBluish (juce::Colour);
bool isWhite (juce::Colour);

/** Largest difference between the red, green and blue of two colours. */
int rgbDistance (juce::Colour, juce::Colour);
} // namespace ImageTest
