#include "ImageTestHelpers.h"

#include "editor/EditorColours.h"
#include "editor/EditorDrawing.h"

#include <gtest/gtest.h>

#include <cmath>

using EditorDrawing::BandShape;

namespace
{
// The plot and bar of the EQ Settings page and a curve preview of the Filter Settings page, in
// content units; tests draw them at one pixel per unit.
const juce::Rectangle<int> bandPlot { 22, 125, 356, 61 };
const juce::Rectangle<int> splitBar { 16, 59, 368, 16 };

struct ExponentCase
{
    int slope;
    float exponent;
};

struct WidthCase
{
    float overlap, low, mid, high;
};
}

TEST (BandShapeParameters, SlopeMapsLinearlyOntoExponentsAndIsClamped)
{
    const ExponentCase cases[] = { { -12, 1.2f }, { 0, 1.2f }, { 6, 1.2f }, { 9, 1.6f }, { 12, 2.0f },
                                   { 18, 2.8f }, { 24, 3.6f }, { 25, 3.6f }, { 96, 3.6f } };

    for (const auto& c : cases)
        EXPECT_NEAR (EditorDrawing::bandShapeExponent (c.slope), c.exponent, 1.0e-5f) << "slope " << c.slope;
}

TEST (BandShapeParameters, OverlapsGiveWidthFractionsWithoutClamping)
{
    const WidthCase cases[] = { { 0.0f, 0.12f, 0.10f, 0.12f },
                                { 35.0f, 0.253f, 0.2225f, 0.253f },
                                { 100.0f, 0.50f, 0.45f, 0.50f },
                                { 150.0f, 0.69f, 0.625f, 0.69f } };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (EditorDrawing::lowBandWidthFraction (c.overlap), c.low, 1.0e-6f) << c.overlap;
        EXPECT_NEAR (EditorDrawing::midBandWidthFraction (c.overlap), c.mid, 1.0e-6f) << c.overlap;
        EXPECT_NEAR (EditorDrawing::highBandWidthFraction (c.overlap), c.high, 1.0e-6f) << c.overlap;
    }
}

TEST (BandShapeParameters, ValuesFollowEachBandsLaw)
{
    struct Case
    {
        BandShape shape;
        float t, width, exponent, value;
    };

    const auto p = 2.0f;
    const Case cases[] = {
        { BandShape::low, 0.0f, 0.3f, p, 1.0f },           // full at the left edge
        { BandShape::low, 0.15f, 0.3f, p, 0.25f },         // half way down, squared
        { BandShape::low, 0.3f, 0.3f, p, 0.0f },           // zero at t = wL
        { BandShape::low, 0.9f, 0.3f, p, 0.0f },           // and beyond
        { BandShape::high, 1.0f, 0.3f, p, 1.0f },          // full at the right edge
        { BandShape::high, 0.7f, 0.3f, p, 0.0f },          // zero up to 1 - wH
        { BandShape::high, 0.85f, 0.3f, 1.2f, std::pow (0.5f, 1.2f) },
        { BandShape::mid, 0.5f, 0.2f, p, 1.0f },           // peak at the centre
        { BandShape::mid, 0.3f, 0.2f, p, 0.0f },           // zero at 0.5 - wM
        { BandShape::mid, 0.7f, 0.2f, p, 0.0f },           // and at 0.5 + wM
        { BandShape::mid, 0.6f, 0.2f, 3.6f, std::pow (0.5f, 3.6f) },
        { BandShape::mid, 0.5f, 0.0f, p, 1.0f },           // a zero width is a 0.001-wide peak
        { BandShape::mid, 0.5005f, 0.0f, 1.0f, 0.5f },
        { BandShape::mid, 0.502f, 0.0f, p, 0.0f },
        { BandShape::low, 0.0f, 0.0f, p, 0.0f },           // a zero width draws nothing, no NaN
    };

    for (const auto& c : cases)
    {
        const auto v = EditorDrawing::bandShapeValue (c.shape, c.t, c.width, c.exponent);
        EXPECT_TRUE (std::isfinite (v));
        EXPECT_NEAR (v, c.value, 2.0e-4f) << "shape " << (int) c.shape << " t " << c.t << " width " << c.width;
    }
}

TEST (BandCurveShape, DrawsEachBandWhereItsLawPutsIt)
{
    struct Case
    {
        BandShape shape;
        juce::Colour colour;
        float width;
        const char* name;
        int fullColumn;                 // a column where the band stands at (nearly) full height
        juce::Range<int> emptyColumns;  // columns where the band is zero: only the bottom line
    };

    const auto r = bandPlot;
    const auto column = [&] (float t) { return r.getX() + juce::roundToInt (t * (float) r.getWidth()); };

    const Case cases[] = {
        { BandShape::low, EditorColours::lowBand, 0.3f, "band-low", r.getX(), { column (0.3f) + 3, r.getRight() } },
        { BandShape::mid, EditorColours::midBand, 0.2f, "band-mid", column (0.5f), { r.getX(), column (0.3f) - 3 } },
        { BandShape::mid, EditorColours::midBand, 0.2f, "band-mid", column (0.5f), { column (0.7f) + 3, r.getRight() } },
        { BandShape::high, EditorColours::highBand, 0.3f, "band-high", r.getRight() - 1, { r.getX(), column (0.7f) - 3 } },
    };

    for (const auto& c : cases)
    {
        auto image = ImageTest::makeImage (400, 266);
        {
            juce::Graphics g (image);
            EditorDrawing::drawBandCurveShape (g, r, c.shape, c.colour, c.width, 2.0f);
        }
        ImageTest::save (image, c.name);
        SCOPED_TRACE (c.name);

        // Under the outline the shape is filled with its colour at alpha 56.
        const auto fill = image.getPixelAt (c.fullColumn, r.getCentreY());
        EXPECT_EQ (fill.getAlpha(), EditorColours::bandFillAlpha);
        EXPECT_LE (ImageTest::rgbDistance (fill, c.colour), 6);

        // At full value the outline reaches the plot's top edge.
        const auto top = ImageTest::strongest (image, { c.fullColumn, r.getY() - 1, 1, 3 });
        EXPECT_GT (top.getAlpha(), 150);
        EXPECT_LE (ImageTest::rgbDistance (top, c.colour), 6);

        // Where the band is zero nothing is drawn above the outline lying on the bottom edge.
        const juce::Rectangle<int> empty (c.emptyColumns.getStart(), r.getY() - 2,
                                          c.emptyColumns.getLength(), r.getHeight() + 1);
        EXPECT_EQ (ImageTest::countDrawn (image, empty), 0);
        EXPECT_GT (ImageTest::countDrawn (image, empty.withY (r.getBottom() - 1).withHeight (1)), 0);

        // Nothing strays outside the plot by more than half the outline's thickness.
        EXPECT_EQ (ImageTest::countDrawn (image, image.getBounds().withTrimmedTop (r.getBottom() + 1)), 0);
        EXPECT_EQ (ImageTest::countDrawn (image, image.getBounds().withRight (r.getX() - 1)), 0);
        EXPECT_EQ (ImageTest::countDrawn (image, image.getBounds().withLeft (r.getRight() + 1)), 0);
    }
}

TEST (BandCurveShape, BandPlotKeepsTheShapesInsideItsFrame)
{
    auto image = ImageTest::makeImage (400, 266);
    {
        juce::Graphics g (image);
        g.fillAll (EditorColours::background);
        EditorDrawing::drawBandPlot (g, bandPlot, 35.0f, 35.0f, 35.0f, 12);
    }
    ImageTest::save (image, "band-plot-defaults");

    // Low shape near the left edge, mid at the centre, high near the right edge, each over
    // the half-transparent plot background.
    const auto y = bandPlot.getBottom() - 10;
    const auto expectHue = [&] (int x, juce::Colour band)
    {
        const auto c = image.getPixelAt (x, y);
        // Fill alpha 56 over (black at 0.5 over black) is the band colour at 56/255 on black.
        EXPECT_LE (ImageTest::rgbDistance (c, juce::Colours::black.interpolatedWith (band, 56.0f / 255.0f)), 3) << x;
    };
    expectHue (bandPlot.getX() + 3, EditorColours::lowBand);
    expectHue (bandPlot.getCentreX(), EditorColours::midBand);
    expectHue (bandPlot.getRight() - 3, EditorColours::highBand);

    // Outside the frame the picture is the plain background.
    EXPECT_EQ (image.getPixelAt (bandPlot.getX() - 2, y), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (bandPlot.getCentreX(), bandPlot.getY() - 2), juce::Colours::black);
}

TEST (SplitBar, LinesSitOnTheLogAxis)
{
    struct Case
    {
        float frequency, ceiling, x;
    };

    const Case cases[] = { { 300.0f, 20000.0f, 160.27f }, { 3000.0f, 20000.0f, 282.93f },
                           { 20.0f, 20000.0f, 16.0f },    { 20000.0f, 20000.0f, 384.0f },
                           { 1000.0f, 8000.0f, 256.28f } };

    for (const auto& c : cases)
        EXPECT_NEAR (EditorDrawing::splitLineX (splitBar, c.frequency, c.ceiling), c.x, 0.01f) << c.frequency;

    // The ceiling counts as at least 21 Hz.
    for (auto ceiling : { 21.0f, 20.0f, 5.0f, 0.0f, -100.0f })
        EXPECT_FLOAT_EQ (EditorDrawing::splitLineX (splitBar, 100.0f, ceiling),
                         EditorDrawing::splitLineX (splitBar, 100.0f, 21.0f)) << ceiling;
}

TEST (SplitBar, DrawsTwoWhiteLinesAcrossTheBar)
{
    auto image = ImageTest::makeImage (400, 100);
    {
        juce::Graphics g (image);
        EditorDrawing::drawSplitLines (g, splitBar, 300.0f, 3000.0f, 20000.0f);
    }
    ImageTest::save (image, "split-lines-defaults");

    const auto midY = splitBar.getCentreY();

    // Lines 2 wide centred on 160.27 and 282.93 cover pixels 160 and 282 fully.
    for (int x : { 160, 282 })
    {
        EXPECT_EQ (image.getPixelAt (x, midY), juce::Colours::white) << x;
        EXPECT_EQ (image.getPixelAt (x, splitBar.getY() + 3), juce::Colours::white) << x;
    }

    // Only the columns the two lines touch are drawn, and only within the bar's rows.
    const auto isLineColumn = [] (int x) { return (x >= 159 && x <= 161) || (x >= 281 && x <= 283); };

    int strayColumns = 0;

    for (int x = 0; x < image.getWidth(); ++x)
        if (! isLineColumn (x) && ImageTest::countDrawn (image, { x, 0, 1, image.getHeight() }) > 0)
            ++strayColumns;

    EXPECT_EQ (strayColumns, 0);
    EXPECT_GT (ImageTest::countDrawn (image, { 159, 0, 3, 100 }), 0);
    EXPECT_GT (ImageTest::countDrawn (image, { 281, 0, 3, 100 }), 0);

    EXPECT_EQ (ImageTest::countDrawn (image, image.getBounds().withBottom (splitBar.getY())), 0);
    EXPECT_EQ (ImageTest::countDrawn (image, image.getBounds().withTop (splitBar.getBottom())), 0);
}

TEST (SplitBar, SplitsBeyondTheCeilingOrWithoutALogarithmDrawNothing)
{
    struct Case
    {
        float lowMid, midHigh, ceiling;
    };

    const Case cases[] = { { 22000.0f, 30000.0f, 20000.0f }, { 9000.0f, 12000.0f, 8000.0f },
                           { 0.0f, -5.0f, 20000.0f }, { 10.0f, 15.0f, 20000.0f } };

    for (const auto& c : cases)
    {
        auto image = ImageTest::makeImage (400, 100);
        {
            juce::Graphics g (image);
            EditorDrawing::drawSplitLines (g, splitBar, c.lowMid, c.midHigh, c.ceiling);
        }
        EXPECT_EQ (ImageTest::countDrawn (image, image.getBounds()), 0) << c.lowMid << " " << c.midHigh;
    }
}

TEST (CurvePreview, ShapeLawReachesExponentSixteenAndClamps)
{
    struct Case
    {
        float s, d, shape;
    };

    const Case cases[] = {
        { 0.5f, 0.0f, 0.5f },                              // exponent 1: the diagonal
        { 0.2f, 0.0f, 0.2f },
        { 0.5f, 1.0f, 1.0f - std::pow (0.5f, 16.0f) },     // exponent 16 at +1
        { 0.5f, -1.0f, std::pow (0.5f, 16.0f) },           // and at -1
        { 0.5f, 3.0f, 1.0f - std::pow (0.5f, 16.0f) },     // beyond +-1 clamped
        { 0.5f, -7.0f, std::pow (0.5f, 16.0f) },
        { 0.25f, -0.5f, std::pow (0.25f, 8.5f) },
        { 0.25f, 0.5f, 1.0f - std::pow (0.75f, 8.5f) },
        { 0.0f, 1.0f, 0.0f },
        { 1.0f, -1.0f, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (EditorDrawing::filterCurvePreviewShape (c.s, c.d), c.shape, 1.0e-6f) << c.s << " " << c.d;

    EXPECT_FLOAT_EQ (EditorDrawing::filterCurvePreviewShape (0.3f, std::nanf ("")), 0.3f);
}

TEST (CurvePreview, RectanglesOfSevenOrFewerUnitsAreNotDrawn)
{
    struct Case
    {
        int width, height;
        bool drawn;
    };

    const Case cases[] = { { 7, 60, false }, { 60, 7, false }, { 3, 3, false }, { 0, 0, false }, { 7, 7, false },
                           { 8, 8, true },   { 60, 8, true },  { 8, 60, true } };

    for (const auto& c : cases)
    {
        auto image = ImageTest::makeImage (80, 80);
        {
            juce::Graphics g (image);
            EditorDrawing::drawFilterCurvePreview (g, { 5, 5, c.width, c.height }, 0.4f);
        }
        EXPECT_EQ (ImageTest::countDrawn (image, image.getBounds()) > 0, c.drawn) << c.width << " x " << c.height;
    }
}

TEST (CurvePreview, CurveAndDiagonalSitWhereTheLawPutsThem)
{
    struct Case
    {
        float d;
        const char* name;
        juce::Point<int> curveAtMiddle;  // where the white curve crosses s = 0.5
        bool diagonalShows;              // the grey diagonal is visible at its middle
    };

    // The low preview's rectangle of the Filter Settings page.
    const juce::Rectangle<int> r { 16, 76, 166, 86 };
    const auto midX = r.getX() + r.getWidth() / 2;
    const juce::Point<int> diagonalMiddle (midX, r.getCentreY());

    const Case cases[] = {
        { 0.0f, "curve-preview-0", diagonalMiddle, false },
        { 1.0f, "curve-preview-plus1", { midX, r.getY() }, true },
        { -1.0f, "curve-preview-minus1", { midX, r.getBottom() - 1 }, true },
    };

    for (const auto& c : cases)
    {
        auto image = ImageTest::makeImage (200, 180);
        {
            juce::Graphics g (image);
            EditorDrawing::drawFilterCurvePreview (g, r, c.d);
        }
        ImageTest::save (image, c.name);
        SCOPED_TRACE (c.name);

        const auto around = [] (juce::Point<int> p) { return juce::Rectangle<int> (p.x - 1, p.y - 1, 3, 3); };

        EXPECT_EQ (ImageTest::strongest (image, around (c.curveAtMiddle)), juce::Colours::white);

        const auto atDiagonal = ImageTest::strongest (image, around (diagonalMiddle));

        if (c.diagonalShows)
        {
            EXPECT_GT (atDiagonal.getAlpha(), 100);
            EXPECT_LE (ImageTest::rgbDistance (atDiagonal, EditorColours::curvePreviewDiagonal), 6);
        }
        else
        {
            EXPECT_EQ (atDiagonal, juce::Colours::white);
        }

        // Everything stays inside the rectangle, and inside its rounded corners.
        EXPECT_EQ (image.getPixelAt (r.getX(), r.getBottom() - 1).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (r.getRight() - 1, r.getY()).getAlpha(), 0);
        EXPECT_EQ (ImageTest::countDrawn (image, image.getBounds()),
                   ImageTest::countDrawn (image, r));
    }
}

namespace
{
juce::Image drawArcText (const juce::String& text, float startDegrees, float endDegrees, float radius = 80.0f)
{
    auto image = ImageTest::makeImage (300, 300);
    juce::Graphics g (image);
    g.setFont (juce::Font (40.0f));
    g.setColour (juce::Colours::white);
    EditorDrawing::drawTextAlongArc (g, text, 150.0f, 150.0f, radius, startDegrees, endDegrees, 0.0f);
    return image;
}
}

TEST (TextAlongArc, OneCharacterIsCentredAtTheArcsMiddleAndTurnedAlongIt)
{
    // Where the glyph's ink lies relative to its layout box's centre, drawn upright.
    auto upright = ImageTest::makeImage (300, 300);
    {
        juce::Graphics g (upright);
        const juce::Font font (40.0f);
        juce::GlyphArrangement measured;
        measured.addLineOfText (font, "O", 0.0f, 0.0f);
        const auto width = measured.getBoundingBox (0, -1, true).getWidth();
        juce::GlyphArrangement glyph;
        glyph.addFittedText (font, "O", 150.0f - width * 0.5f, 150.0f - font.getHeight() * 0.5f, width,
                             font.getHeight(), juce::Justification::centred, 1);
        g.setColour (juce::Colours::white);
        glyph.draw (g);
    }
    const auto inkOffset = ImageTest::inkCentroid (upright) - juce::Point<float> (150.0f, 150.0f);

    struct Case
    {
        float start, end;
        juce::Point<float> middle;
        float angle;  // direction of travel at the middle
    };

    const auto pi = juce::MathConstants<float>::pi;
    const Case cases[] = {
        { 285.0f, 435.0f, { 150.0f, 70.0f }, 0.0f },          // over the top, as the knob captions
        { 0.0f, 180.0f, { 230.0f, 150.0f }, pi * 0.5f },      // down the right side
        { 180.0f, 360.0f, { 70.0f, 150.0f }, -pi * 0.5f },    // up the left side
    };

    for (const auto& c : cases)
    {
        const auto image = drawArcText ("O", c.start, c.end);
        const auto expected = c.middle + inkOffset.rotatedAboutOrigin (c.angle);
        const auto centroid = ImageTest::inkCentroid (image);

        EXPECT_NEAR (centroid.x, expected.x, 0.75f) << c.start << " .. " << c.end;
        EXPECT_NEAR (centroid.y, expected.y, 0.75f) << c.start << " .. " << c.end;

        // Turned, not stretched: a quarter turn swaps the ink's width and height.
        const auto ink = ImageTest::inkBounds (image, 64);
        const auto uprightInk = ImageTest::inkBounds (upright, 64);
        const auto quarterTurn = std::abs (std::sin (c.angle)) > 0.5f;
        EXPECT_NEAR (ink.getWidth(), quarterTurn ? uprightInk.getHeight() : uprightInk.getWidth(), 2);
        EXPECT_NEAR (ink.getHeight(), quarterTurn ? uprightInk.getWidth() : uprightInk.getHeight(), 2);
    }
}

TEST (TextAlongArc, CharactersShareTheArcInReadingOrder)
{
    // "I" then "O" over the top: the thin I lands left of centre at a quarter of the arc, the
    // O right of it at three quarters; the halves hold one glyph each.
    const auto image = drawArcText ("IO", 270.0f, 450.0f);
    ImageTest::save (image, "arc-two-characters");

    const auto left = ImageTest::countDrawn (image, { 0, 0, 150, 300 });
    const auto right = ImageTest::countDrawn (image, { 150, 0, 150, 300 });
    EXPECT_GT (left, 20);
    EXPECT_GT (right, left);  // O has more ink than I

    // At 315 and 45 degrees: around (150 -+ 56.6, 150 - 56.6).
    EXPECT_GT (ImageTest::countDrawn (image, { 73, 73, 40, 40 }), 20);
    EXPECT_GT (ImageTest::countDrawn (image, { 187, 73, 40, 40 }), 20);
}

TEST (TextAlongArc, NothingIsDrawnForEmptyTextOrAnArcShorterThanOne)
{
    EXPECT_EQ (ImageTest::countDrawn (drawArcText ("", 285.0f, 435.0f), { 0, 0, 300, 300 }), 0);
    EXPECT_EQ (ImageTest::countDrawn (drawArcText ("RESONANCE", 285.0f, 435.0f, 0.3f), { 0, 0, 300, 300 }), 0);
    EXPECT_EQ (ImageTest::countDrawn (drawArcText ("RESONANCE", 90.0f, 90.0f), { 0, 0, 300, 300 }), 0);
}

TEST (TextAlongArc, KnobCaptionRendersOverTheKnob)
{
    // The main page's caption: bold 8 around (339, 201) at radius 29.55, drawn 4 times larger.
    auto image = ImageTest::makeImage (320, 320);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::translation (-339.0f + 40.0f, -201.0f + 40.0f).scaled (4.0f));
        g.setFont (juce::Font (8.0f, juce::Font::bold));
        g.setColour (juce::Colours::white);
        EditorDrawing::drawTextAlongArc (g, "RESONANCE", 339.0f, 201.0f, 29.55f, 285.0f, 435.0f, 0.0f);
    }
    ImageTest::save (image, "arc-resonance-caption");

    // The caption lies over the top of the knob: above its centre, spread evenly to both sides.
    const auto ink = ImageTest::inkBounds (image);
    ASSERT_FALSE (ink.isEmpty());
    EXPECT_LT (ink.getBottom(), 160);
    EXPECT_NEAR (ink.getCentreX(), 160, 8);
    EXPECT_GT (ink.getWidth(), 200);
}
