/*
 * Pixel-reading helpers for tests that draw onto transparent ARGB images from makeImage, reading
 * coverage as alpha. count, countDrawn, strongest, inkCentroid and inkBounds each walk pixels
 * through getPixelAt and judge alpha, colour or both. count and strongest first clip the requested
 * area to the image, while inkCentroid and inkBounds scan the whole image. The hue predicates fit
 * as PixelTest arguments. save flattens an image over grey and writes it as a PNG for a reader to
 * inspect.
 */
#include "ImageTestHelpers.h"

#include <cstdlib>

namespace ImageTest
{
juce::Image makeImage (int width, int height)
{
    return juce::Image (juce::Image::ARGB, width, height, true);
}

void save (const juce::Image& image, const juce::String& name)
{
    juce::String folderPath (TARNWELL_TEST_IMAGE_DIR);

    // An empty value in the environment is ignored, leaving the folder the build names.
    if (auto* fromEnvironment = std::getenv ("TARNWELL_TEST_IMAGE_DIR");
        fromEnvironment != nullptr && *fromEnvironment != 0)
        folderPath = fromEnvironment;

    const juce::File folder (folderPath);
    folder.createDirectory();

    auto file = folder.getChildFile (name + ".png");
    // A JUCE file output stream writes after an existing file's bytes, so the old image goes
    // first; if no stream opens, no stale picture remains.
    file.deleteFile();

    // Drawings are made on transparent images so that tests can read coverage as alpha; the
    // file shows them over dark grey, where white captions and dim symbols stay visible.
    juce::Image viewable (juce::Image::RGB, image.getWidth(), image.getHeight(), false);
    {
        juce::Graphics g (viewable);
        g.fillAll (juce::Colour (0xff303030));
        g.drawImageAt (image, 0, 0);
    }

    if (auto stream = file.createOutputStream())
        juce::PNGImageFormat().writeImageToStream (viewable, *stream);
}

int count (const juce::Image& image, juce::Rectangle<int> area, const PixelTest& test)
{
    // Clipping keeps getPixelAt inside the image; an area wholly outside counts 0.
    area = area.getIntersection (image.getBounds());
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++n;

    return n;
}

int countDrawn (const juce::Image& image, juce::Rectangle<int> area)
{
    return count (image, area, [] (juce::Colour c) { return c.getAlpha() > 0; });
}

juce::Colour strongest (const juce::Image& image, juce::Rectangle<int> area, const PixelTest& test)
{
    area = area.getIntersection (image.getBounds());
    juce::Colour best = juce::Colours::transparentBlack;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);

            // The strict comparison lets the first pixel of the top alpha, in row order, win a
            // tie, and never picks a fully transparent pixel; an empty test passes every pixel.
            if (c.getAlpha() > best.getAlpha() && (!test || test (c)))
                best = c;
        }

    return best;
}

juce::Point<float> inkCentroid (const juce::Image& image)
{
    double sum = 0.0, sx = 0.0, sy = 0.0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = (double)image.getPixelAt (x, y).getAlpha();
            sum += a;
            // Weights sit at pixel centres: a lone opaque pixel at (2, 3) gives (2.5, 3.5).
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
        }

    // With no ink at all the result is (0, 0).
    if (sum <= 0.0)
        return {};

    return {(float)(sx / sum), (float)(sy / sum)};
}

juce::Rectangle<int> inkBounds (const juce::Image& image, int alphaThreshold)
{
    // Starts inverted so the first passing pixel sets all four edges; right stays -1 when none
    // passes.
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > alphaThreshold)
            {
                left = juce::jmin (left, x);
                top = juce::jmin (top, y);
                right = juce::jmax (right, x);
                bottom = juce::jmax (bottom, y);
            }

    if (right < 0)
        return {};

    // Edges are inclusive: ink only in columns 3 and 5 gives x 3, width 3.
    return {left, top, right - left + 1, bottom - top + 1};
}

bool isReddish (juce::Colour c)
{
    // Any coverage counts, but the colour must be near pure red: red above 200, green and blue
    // below 60.
    return c.getAlpha() > 0 && c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60;
}
bool isGreenish (juce::Colour c)
{
    return c.getAlpha() > 0 && c.getGreen() > 200 && c.getRed() < 60 && c.getBlue() < 60;
}
bool isBluish (juce::Colour c)
{
    return c.getAlpha() > 0 && c.getBlue() > 200 && c.getRed() < 60 && c.getGreen() < 60;
}
bool isWhite (juce::Colour c)
{
    return c.getAlpha() > 0 && c.getRed() > 245 && c.getGreen() > 245 && c.getBlue() > 245;
}

int rgbDistance (juce::Colour a, juce::Colour b)
{
    // Alpha is ignored; (10, 20, 30) against (12, 25, 30) gives 5.
    return juce::jmax (std::abs ((int)a.getRed() - (int)b.getRed()), std::abs ((int)a.getGreen() - (int)b.getGreen()),
                       std::abs ((int)a.getBlue() - (int)b.getBlue()));
}
} // namespace ImageTest
