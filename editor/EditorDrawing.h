#pragma once

#include <juce_graphics/juce_graphics.h>

/** The editor's own pictures of its settings: the band shapes of the overlap graph, the
    split lines, the filter curve previews, and text bent along a knob's arc. Every function
    draws in the coordinates of the graphics context it is given (the editor hands them a
    context already mapped to its 400 x 266 content space) and keeps no state. */
namespace EditorDrawing
{
enum class BandShape
{
    low,
    mid,
    high
};

//==============================================================================
// Overlap graph

/** The exponent that sharpens the band shapes: 1.2 at 6 dB/oct rising linearly to 3.6 at
    24 dB/oct; slopes outside 6 .. 24 count as the nearest end. */
float bandShapeExponent (int overlapSlope);

/** Width fractions of the band shapes (share of the plot's width) from the overlaps in
    percent; not clamped, so the picture follows whatever the editor holds. */
float lowBandWidthFraction (float lowOverlapPercent);   // 0.12 at 0 %, 0.50 at 100 %
float midBandWidthFraction (float midOverlapPercent);   // 0.10 at 0 %, 0.45 at 100 %
float highBandWidthFraction (float highOverlapPercent); // 0.12 at 0 %, 0.50 at 100 %

/** A band's height (0 .. 1) at the horizontal position t (0 at the plot's left edge, 1 at
    its right edge): low falls from 1 at t = 0 to 0 at t = width, high rises from 0 at
    t = 1 - width to 1 at t = 1, mid peaks at t = 0.5 and reaches 0 at 0.5 +- width (a mid
    width below 0.001 counts as 0.001). The result is raised to the given exponent. */
float bandShapeValue (BandShape which, float t, float widthFraction, float exponent);

/** One band shape across bandShapeRect: a 97-point outline, filled down to the rectangle's
    bottom in the colour at alpha 56/255 and stroked in the colour, 1.5 thick. Does not clip. */
void drawBandCurveShape (juce::Graphics& g, juce::Rectangle<int> bandShapeRect, BandShape which, juce::Colour colour,
                         float widthFraction, float exponent);

/** The whole band plot: the rounded background and frame of bandShapeRect, then, clipped
    to it, the low, high and mid shapes in their colours, from the editor's EQ settings. */
void drawBandPlot (juce::Graphics& g, juce::Rectangle<int> bandShapeRect, float lowOverlapPercent,
                   float midOverlapPercent, float highOverlapPercent, int overlapSlope);

//==============================================================================
// Split bar

/** Horizontal position of a frequency on the split bar: a log axis from 20 Hz at the bar's
    left edge to the display ceiling (at least 21 Hz) at its right edge. Not clamped. */
float splitLineX (juce::Rectangle<int> splitBar, float frequency, float highDisplayFreq);

/** The two split lines (white, 2 thick, the bar's full height), clipped to the bar's rounded
    outline (corner 4), so a split beyond the ceiling shows nothing. The frame is not drawn. */
void drawSplitLines (juce::Graphics& g, juce::Rectangle<int> splitBar, float lowMidSplit, float midHighSplit,
                     float highDisplayFreq);

//==============================================================================
// Filter curve previews

/** The previewed curve's height (0 .. 1) at s (0 .. 1) for a curve display value d: exponent
    p = 15 |d| + 1 with d clamped to -1 .. 1; 1 - (1 - s)^p for d >= 0, s^p below 0. */
float filterCurvePreviewShape (float s, float curveDisplayValue);

/** One curve preview in r: a dimgrey reference diagonal and the white 49-point curve, both
    kept inside r's rounded outline (corner 6). Nothing is drawn when r is 7 or fewer units
    wide or high. The frame and caption are not drawn. */
void drawFilterCurvePreview (juce::Graphics& g, juce::Rectangle<int> r, float curveDisplayValue);

//==============================================================================
// Captions

/** Draws text along the arc of the given centre and radius from startDegrees to endDegrees
    (clockwise from 12 o'clock) in the context's current font and colour: each character is
    centred on its share of the arc and turned along it, plus extraRotation radians. Nothing
    is drawn for empty text or an arc shorter than 1. */
void drawTextAlongArc (juce::Graphics& g, const juce::String& text, float cx, float cy, float radius,
                       float startDegrees, float endDegrees, float extraRotation);
} // namespace EditorDrawing
