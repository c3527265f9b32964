#include "editor/PowerSymbol.h"

namespace EditorDrawing
{
juce::Path makePowerSymbolPath (float size)
{
    // The arc leaves its gap on the right; turning it by 4.808382 rad brings the gap to the top.
    constexpr float arcStart = 2.3561945f;
    constexpr float arcEnd = 6.8800883f;
    constexpr float gapToTop = 4.808382f;

    juce::Path ring;
    ring.addCentredArc (0.0f, 0.08f * size, size, size, 0.0f, arcStart, arcEnd, true);
    ring.applyTransform (juce::AffineTransform::rotation (gapToTop));

    juce::Path symbol;
    symbol.addPath (ring);

    // The bar and the whole symbol are nudged right so the ring's optical centre sits on the bar.
    const auto barX = 0.3f * size / 5.5f;
    symbol.startNewSubPath (barX, -1.05f * size);
    symbol.lineTo (barX, 0.21f * size);
    symbol.applyTransform (juce::AffineTransform::translation (0.9f * size / 5.5f, 0.0f));
    return symbol;
}

void placePowerSymbol (juce::Path& path, float size, juce::Rectangle<float> area)
{
    // makePowerSymbolPath (100) is about 200 across.
    const auto centre = path.getBounds().getCentre();
    path.applyTransform (juce::AffineTransform::translation (-centre.x, -centre.y)
                             .scaled (juce::jmax (size, 1.0f) / 200.0f)
                             .translated (area.getCentreX(), area.getCentreY()));
}

juce::Rectangle<int> powerSymbolTextArea (const juce::Button& button, const juce::Font& font)
{
    const auto width = button.getWidth();
    const auto height = button.getHeight();

    const auto yIndent = juce::jmin (4, juce::roundToInt ((float)height * 0.3f));
    const auto cornerSize = juce::jmin (width, height) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));

    return {leftIndent, yIndent, width - leftIndent - rightIndent, height - 2 * yIndent};
}

float powerSymbolSize (const juce::Font& font)
{
    return juce::jmax (font.getStringWidthFloat ("W"), 3.0f);
}
} // namespace EditorDrawing
