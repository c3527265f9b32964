/*
 * Draws the editor's graphs: the band overlap plot, the split lines on a log-scaled frequency bar,
 * the filter curve preview, and text laid out along an arc. Each band maps a position t in 0..1 to
 * a height in 0..1, raised to an exponent taken from the overlap slope. The plot fills and strokes
 * the low, high and mid shapes inside its rounded frame. Wherever a clip is narrowed, a
 * ScopedSaveState restores it when the function returns, so callers keep their own clip.
 */
#include "editor/EditorDrawing.h"

#include "editor/EditorColours.h"

#include <cmath>

namespace EditorDrawing
{
namespace
{
constexpr int bandShapeSegments = 96;    // 97 points across the plot
constexpr int curvePreviewSegments = 48; // 49 points across a preview
constexpr float bandPlotCorner = 4.0f;
constexpr float splitBarCorner = 4.0f;
constexpr float curvePreviewCorner = 6.0f;
// Multiplying by this converts degrees to radians (pi / 180).
constexpr float degreesToRadians = 0.017453292f;
constexpr float arcMeasureTolerance = 0.6f; // fine enough for knob-sized arcs, cheap to walk

float clampUnit (float v)
{
    return juce::jlimit (0.0f, 1.0f, v);
}

/** The part of a line inside a convex closed path. Path::getClippedLine gives nothing when
    both ends lie outside, as the corners of a rounded rectangle do, so the chord between the
    first and last crossing of the outline is found here. */
juce::Line<float> insideOfConvexPath (const juce::Path& path, juce::Line<float> line)
{
    // When both ends lie inside, the convex path holds the whole line.
    const auto startInside = path.contains (line.getStart());
    const auto endInside = path.contains (line.getEnd());

    if (startInside && endInside)
        return line;

    // first starts at the full length and last at zero, so the min and max below find the
    // outermost crossings.
    auto first = line.getLength();
    auto last = 0.0f;
    auto crossings = 0;

    for (juce::PathFlatteningIterator segment (path); segment.next();)
    {
        juce::Point<float> crossing;

        // Each flattened segment of the outline is tested against the line; the distance of a hit
        // from the start orders it along the line.
        if (line.intersects ({segment.x1, segment.y1, segment.x2, segment.y2}, crossing))
        {
            const auto along = line.getStart().getDistanceFrom (crossing);
            first = juce::jmin (first, along);
            last = juce::jmax (last, along);
            ++crossings;
        }
    }

    // No crossing with neither end inside: the line misses the path and an empty line is returned.
    if (crossings == 0)
        return {};

    if (startInside)
        return {line.getStart(), line.getPointAlongLine (first)};

    if (endInside)
        return {line.getPointAlongLine (last), line.getEnd()};

    return {line.getPointAlongLine (first), line.getPointAlongLine (last)};
}
} // namespace

// Example: slope 12 gives 6 × 2.4 / 18 + 1.2 = 2.0; a slope of 30 is clamped to 24 and gives 3.6.
float bandShapeExponent (int overlapSlope)
{
    // 6 .. 24 dB/oct spread linearly over exponents 1.2 .. 3.6.
    const auto slope = (float)juce::jlimit (6, 24, overlapSlope);
    return (slope - 6.0f) * 2.4f / 18.0f + 1.2f;
}

// Overlap 0 % gives a width of 0.12 of the plot and 100 % gives 0.50; 50 % gives 0.31. The mid
// band runs from 0.10 to 0.45.
float lowBandWidthFraction (float lowOverlapPercent)
{
    return lowOverlapPercent * 0.38f / 100.0f + 0.12f;
}
float midBandWidthFraction (float midOverlapPercent)
{
    return midOverlapPercent * 0.35f / 100.0f + 0.10f;
}
float highBandWidthFraction (float highOverlapPercent)
{
    return highOverlapPercent * 0.38f / 100.0f + 0.12f;
}

// Low falls from 1 at t = 0 to 0 at t = widthFraction. High rises from 0 at t = 1 - width to 1 at
// t = 1. Mid peaks at t = 0.5 and reaches 0 at 0.5 ± width. Example: low with width 0.31 at t =
// 0.155 gives v = 0.5, which exponent 2 turns into 0.25.
float bandShapeValue (BandShape which, float t, float widthFraction, float exponent)
{
    float v = 0.0f;

    switch (which)
    {
    case BandShape::low:
        v = 1.0f - t / widthFraction;
        break;
    case BandShape::high:
        v = (t - (1.0f - widthFraction)) / widthFraction;
        break;
    case BandShape::mid:
        v = 1.0f - std::abs (t - 0.5f) / juce::jmax (widthFraction, 0.001f);
        break;
    }

    // A zero width gives 0/0 at the band's edge: draw nothing there rather than a NaN point.
    if (!std::isfinite (v))
        return 0.0f;

    // Clamping first keeps a negative base out of pow, which would give NaN for a fractional
    // exponent.
    return std::pow (clampUnit (v), exponent);
}

void drawBandCurveShape (juce::Graphics& g, juce::Rectangle<int> bandShapeRect, BandShape which, juce::Colour colour,
                         float widthFraction, float exponent)
{
    const auto rx = (float)bandShapeRect.getX();
    const auto ry = (float)bandShapeRect.getY();
    const auto rw = (float)bandShapeRect.getWidth();
    const auto rh = (float)bandShapeRect.getHeight();

    juce::Path outline;

    for (int i = 0; i <= bandShapeSegments; ++i)
    {
        const auto x = rx + rw * (float)i / (float)bandShapeSegments;
        // t is relative to the rectangle; jmax keeps an empty rectangle from dividing by zero.
        const auto t = (x - rx) / juce::jmax (rw, 1.0f);
        // Screen y grows downward, so a value of 1 lands on the top edge and 0 on the bottom.
        const auto y = ry + rh - bandShapeValue (which, t, widthFraction, exponent) * rh;

        if (i == 0)
            outline.startNewSubPath (x, y);
        else
            outline.lineTo (x, y);
    }

    // The fill is a copy closed along the bottom edge; the stroke uses the open outline, so the
    // bottom edge is never stroked.
    auto fill = outline;
    fill.lineTo (rx + rw, ry + rh);
    fill.lineTo (rx, ry + rh);
    fill.closeSubPath();

    g.setColour (colour.withAlpha (EditorColours::bandFillAlpha));
    g.fillPath (fill);

    g.setColour (colour);
    g.strokePath (outline, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

void drawBandPlot (juce::Graphics& g, juce::Rectangle<int> bandShapeRect, float lowOverlapPercent,
                   float midOverlapPercent, float highOverlapPercent, int overlapSlope)
{
    const auto area = bandShapeRect.toFloat();

    g.setColour (EditorColours::bandPlotBackground);
    g.fillRoundedRectangle (area, bandPlotCorner);
    g.setColour (EditorColours::bandPlotFrame);
    g.drawRoundedRectangle (area, bandPlotCorner, 1.0f);

    const auto exponent = bandShapeExponent (overlapSlope);

    // The background and frame are drawn before the clip; the shapes are clipped to the rounded
    // frame so they stay out of its corners.
    juce::Graphics::ScopedSaveState saved (g);
    juce::Path clip;
    clip.addRoundedRectangle (area, bandPlotCorner);
    g.reduceClipRegion (clip);

    // Mid last, so the centre band reads on top where the shapes overlap.
    drawBandCurveShape (g, bandShapeRect, BandShape::low, EditorColours::lowBand,
                        lowBandWidthFraction (lowOverlapPercent), exponent);
    drawBandCurveShape (g, bandShapeRect, BandShape::high, EditorColours::highBand,
                        highBandWidthFraction (highOverlapPercent), exponent);
    drawBandCurveShape (g, bandShapeRect, BandShape::mid, EditorColours::midBand,
                        midBandWidthFraction (midOverlapPercent), exponent);
}

float splitLineX (juce::Rectangle<int> splitBar, float frequency, float highDisplayFreq)
{
    // The floor of 21 keeps highEnd above lowEnd, so the divisor is never zero.
    const auto lowEnd = std::log (20.0f);
    const auto highEnd = std::log (juce::jmax (highDisplayFreq, 21.0f));
    // Log scale from 20 to highDisplayFreq. Example: with a top of 20000, a frequency of 632 sits
    // about halfway, since log(632/20) / log(1000) ≈ 0.5.
    return (float)splitBar.getX() + (float)splitBar.getWidth() * (std::log (frequency) - lowEnd) / (highEnd - lowEnd);
}

void drawSplitLines (juce::Graphics& g, juce::Rectangle<int> splitBar, float lowMidSplit, float midHighSplit,
                     float highDisplayFreq)
{
    juce::Graphics::ScopedSaveState saved (g);

    juce::Path clip;
    clip.addRoundedRectangle (splitBar.toFloat(), splitBarCorner);
    g.reduceClipRegion (clip);
    g.setColour (EditorColours::text);

    for (auto frequency : {lowMidSplit, midHighSplit})
    {
        const auto x = splitLineX (splitBar, frequency, highDisplayFreq);

        // Lines beyond either end are left to the clip; only a frequency with no
        // logarithm (0 or below) has no place at all.
        if (std::isfinite (x))
            g.drawLine (x, (float)splitBar.getY(), x, (float)splitBar.getBottom(), 2.0f);
    }
}

float filterCurvePreviewShape (float s, float curveDisplayValue)
{
    // A non-finite value counts as 0, and others are clamped to -1..1; p then runs from 1 to 16.
    const auto c = std::isfinite (curveDisplayValue) ? juce::jlimit (-1.0f, 1.0f, curveDisplayValue) : 0.0f;
    const auto p = 15.0f * std::abs (c) + 1.0f;
    // c ≥ 0 bends the curve up and c < 0 bends it down; c = 0 gives p = 1, the straight diagonal.
    // Example: c = 0.2 gives p = 4, and s = 0.5 maps to 1 - 0.0625 = 0.9375.
    return c >= 0.0f ? 1.0f - std::pow (1.0f - s, p) : std::pow (s, p);
}

void drawFilterCurvePreview (juce::Graphics& g, juce::Rectangle<int> r, float curveDisplayValue)
{
    // Nothing is drawn unless both sides are at least 8 pixels.
    if (r.getWidth() <= 7 || r.getHeight() <= 7)
        return;

    const auto area = r.toFloat();
    juce::Path frame;
    frame.addRoundedRectangle (area, curvePreviewCorner);

    // The diagonal runs between two corners of the rectangle, which lie outside the rounded frame,
    // so it is trimmed to the frame here rather than by Path::getClippedLine.
    const auto diagonal = insideOfConvexPath (frame, {area.getBottomLeft(), area.getTopRight()});

    if (diagonal.getLength() > 0.5f)
    {
        g.setColour (EditorColours::curvePreviewDiagonal);
        g.drawLine (diagonal, 1.0f);
    }

    juce::Path curve;

    for (int i = 0; i <= curvePreviewSegments; ++i)
    {
        const auto s = (float)i / (float)curvePreviewSegments;
        const juce::Point<float> point (area.getX() + s * area.getWidth(),
                                        area.getBottom() -
                                            filterCurvePreviewShape (s, curveDisplayValue) * area.getHeight());

        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    // Only the curve is clipped to the frame; the diagonal above was already trimmed to fit.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (frame);
    g.setColour (EditorColours::text);
    g.strokePath (curve, juce::PathStrokeType (2.0f));
}

void drawTextAlongArc (juce::Graphics& g, const juce::String& text, float cx, float cy, float radius,
                       float startDegrees, float endDegrees, float extraRotation)
{
    if (text.isEmpty())
        return;

    juce::Path arc;
    // addCentredArc takes radians measured clockwise from twelve o'clock; the last argument starts
    // a new sub-path.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, startDegrees * degreesToRadians, endDegrees * degreesToRadians,
                       true);

    const auto length = arc.getLength ({}, arcMeasureTolerance);

    // Written as a negation so that a NaN length also returns.
    if (!(length >= 1.0f))
        return;

    const auto font = g.getCurrentFont();
    const auto count = text.length();
    auto character = text.getCharPointer();

    for (int j = 0; j < count; ++j)
    {
        const auto glyphText = juce::String::charToString (character.getAndAdvance());

        // Each glyph is centred in its own equal share of the arc: "ab" sits at 0.25 and 0.75 of
        // the length.
        const auto s = length * (count == 1 ? 0.5f : ((float)j + 0.5f) / (float)count);
        // The step used to find the tangent is at least half a pixel, or 0.2 % of the arc if that
        // is longer.
        const auto delta = juce::jmax (length * 0.002f, 0.5f);

        const auto point = arc.getPointAlongPath (s, {}, arcMeasureTolerance);
        const auto ahead = arc.getPointAlongPath (juce::jmin (length, s + delta), {}, arcMeasureTolerance);
        const auto behind = arc.getPointAlongPath (juce::jmax (0.0f, s - delta), {}, arcMeasureTolerance);

        // At the arc's very end there is no point ahead: take the direction from behind.
        auto direction = ahead - point;

        if (std::abs (direction.x) < 1.0e-4f && std::abs (direction.y) < 1.0e-4f)
            direction = point - behind;

        // The glyph is turned to follow the arc's tangent; extraRotation is added on top.
        const auto angle = std::atan2 (direction.y, direction.x);

        // Each glyph is measured alone, fitted into a box centred on the origin, and then rotated
        // and moved, so its centre lands on the arc point.
        juce::GlyphArrangement measured;
        measured.addLineOfText (font, glyphText, 0.0f, 0.0f);
        const auto glyphWidth = measured.getBoundingBox (0, -1, true).getWidth();
        const auto glyphHeight = font.getHeight();

        juce::GlyphArrangement glyph;
        glyph.addFittedText (font, glyphText, -glyphWidth * 0.5f, -glyphHeight * 0.5f, glyphWidth, glyphHeight,
                             juce::Justification::centred, 1);
        glyph.draw (g, juce::AffineTransform::rotation (angle + extraRotation).translated (point));
    }
}
} // namespace EditorDrawing
