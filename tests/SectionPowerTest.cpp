/*
 * Image-based tests for the power symbol, the two power-button look-and-feels and the section
 * overlay. Buttons are rendered 8 times larger into images from ImageTest. Each image is saved
 * under a case name and checked for colour, alpha and where its ink lies. The section button is
 * drawn through drawButtonBackground and the automation button through drawButtonText, so each
 * render shows only what that look-and-feel draws. The overlay tests check its snapshot pixels,
 * its effect on a white backdrop, and that a press runs onClick.
 */
#include "ImageTestHelpers.h"

#include "editor/EditorColours.h"
#include "editor/PowerSymbol.h"
#include "editor/SectionPower.h"

#include <gtest/gtest.h>

namespace
{
// Power buttons are drawn 8 times larger so that their thin strokes cover whole pixels.
constexpr float zoom = 8.0f;

// The base colour passed in is transparent black, so every pixel comes from the look-and-feel. For
// example, a 22 x 22 button gives a 176 x 176 image.
juce::Image renderSectionPowerButton (PowerSectionToggleLookAndFeel& lookAndFeel, juce::TextButton& button,
                                      bool highlighted, bool down)
{
    auto image = ImageTest::makeImage (juce::roundToInt ((float) button.getWidth() * zoom),
                                       juce::roundToInt ((float) button.getHeight() * zoom));
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (zoom));
    lookAndFeel.drawButtonBackground (g, button, juce::Colours::transparentBlack, highlighted, down);
    return image;
}

juce::Image renderAutomationPowerButton (AutomationPowerToggleLookAndFeel& lookAndFeel, juce::TextButton& button)
{
    auto image = ImageTest::makeImage (juce::roundToInt ((float) button.getWidth() * zoom),
                                       juce::roundToInt ((float) button.getHeight() * zoom));
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (zoom));
    // Drawn with highlighted and down both false.
    lookAndFeel.drawButtonText (g, button, false, false);
    return image;
}

juce::Rectangle<float> zoomed (juce::Rectangle<float> r)
{
    // Converts a rectangle in button coordinates to image pixels.
    return r * zoom;
}
}

TEST (PowerSymbol, PathIsARingOpenAtTheTopWithABarThroughTheGap)
{
    const auto path = EditorDrawing::makePowerSymbolPath (100.0f);
    const auto bounds = path.getBounds();

    // The ring is 200 across; the bar reaches 1.05 s above the origin, above the ring's top.
    EXPECT_NEAR (bounds.getWidth(), 200.0f, 0.5f);
    EXPECT_NEAR (bounds.getY(), -105.0f, 0.01f);

    // Rendered: ink left and right of the bar at mid height, and at the bottom of the ring,
    // but near the top only the bar: the gap.
    auto image = ImageTest::makeImage (300, 300);
    {
        juce::Graphics g (image);
        auto placed = path;
        // Scales the symbol to size 240 and centres it in the 300 x 300 image.
        EditorDrawing::placePowerSymbol (placed, 240.0f, { 0.0f, 0.0f, 300.0f, 300.0f });
        g.setColour (juce::Colours::white);
        g.strokePath (placed, juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    ImageTest::save (image, "power-symbol-large");

    // Ink here means pixels at or above the 128 threshold passed in.
    const auto ink = ImageTest::inkBounds (image, 128);
    // A 24-pixel-wide vertical strip centred on the ink, covering the bar.
    const auto barColumns = juce::Rectangle<int> (ink.getX() + ink.getWidth() / 2 - 12, 0, 24, 300);
    // A 12-row band that starts 8 pixels below the top of the ink, where the ring's gap lies.
    const auto nearTop = juce::Rectangle<int> (ink.getX(), ink.getY() + 8, ink.getWidth(), 12);
    // No drawn pixel in that band may lie outside the bar strip.
    EXPECT_EQ (ImageTest::countDrawn (image, nearTop) - ImageTest::countDrawn (image, nearTop.getIntersection (barColumns)), 0);
    EXPECT_GT (ImageTest::countDrawn (image, nearTop.getIntersection (barColumns)), 40);
    EXPECT_GT (ImageTest::countDrawn (image, { ink.getX(), ink.getCentreY(), 12, 4 }), 10);
    EXPECT_GT (ImageTest::countDrawn (image, { ink.getRight() - 12, ink.getCentreY(), 12, 4 }), 10);
    // A 40 x 8 patch at the bottom centre, on the ring.
    EXPECT_GT (ImageTest::countDrawn (image, { ink.getCentreX() - 20, ink.getBottom() - 8, 40, 8 }), 40);
}

TEST (PowerSymbol, PlacingCentresAndScalesTheSymbol)
{
    struct Case
    {
        float size;
        juce::Rectangle<float> area;
        float width;
    };

    // In the first two cases the expected width equals the size, so the size is the symbol's outer
    // width after placing, whatever the 100 it was built with.
    const Case cases[] = { { 20.0f, { 0.0f, 0.0f, 40.0f, 60.0f }, 20.0f },
                           { 13.0f, { 3.0f, 3.0f, 16.0f, 16.0f }, 13.0f },
                           { 0.2f, { 10.0f, 10.0f, 4.0f, 4.0f }, 1.0f } };  // never below size 1

    for (const auto& c : cases)
    {
        auto path = EditorDrawing::makePowerSymbolPath (100.0f);
        EditorDrawing::placePowerSymbol (path, c.size, c.area);
        const auto bounds = path.getBounds();

        EXPECT_NEAR (bounds.getCentreX(), c.area.getCentreX(), 1.0e-3f) << c.size;
        EXPECT_NEAR (bounds.getCentreY(), c.area.getCentreY(), 1.0e-3f) << c.size;
        // Width is allowed a 1% error.
        EXPECT_NEAR (bounds.getWidth(), c.width, 0.01f * c.width) << c.size;
    }
}

TEST (PowerSymbol, TextAreaIsWhereJuceWouldPutTheButtonText)
{
    struct Case
    {
        int width, height;
        bool connectedLeft, connectedRight;
        float fontHeight;
        juce::Rectangle<int> area;
    };

    // In the first cases, connecting the left edge moves the area's x from 6 to 4 and widens it
    // from 13 to 15. Connecting both edges widens it to 17.
    const Case cases[] = {
        { 25, 19, false, false, 11.4f, { 6, 4, 13, 11 } },   // a lane power button
        { 23, 22, false, false, 13.2f, { 7, 4, 9, 14 } },    // the global power button
        { 25, 19, true, false, 11.4f, { 4, 4, 15, 11 } },
        { 25, 19, true, true, 11.4f, { 4, 4, 17, 11 } },
        { 80, 10, false, false, 6.0f, { 4, 3, 72, 4 } },
    };

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setSize (c.width, c.height);
        button.setConnectedEdges ((c.connectedLeft ? juce::Button::ConnectedOnLeft : 0)
                                  | (c.connectedRight ? juce::Button::ConnectedOnRight : 0));

        EXPECT_EQ (EditorDrawing::powerSymbolTextArea (button, juce::Font (c.fontHeight)), c.area)
            << c.width << " x " << c.height;
    }
}

TEST (PowerSectionToggleLookAndFeel, SymbolColourFollowsStateAndGlow)
{
    struct Case
    {
        bool on, highlighted;
        float glowAmount, glowIntensity;
        juce::uint32 argb;
    };

    // Without glow the colour is always 0x3a5a9a, and only alpha varies: on 184, off 97, and
    // highlighted adds 51 to either. Glow changes only the RGB, never the alpha.
    const Case cases[] = {
        { true, false, 0.0f, 1.0f, 0xb83a5a9a },    // alpha 184
        { false, false, 0.0f, 1.0f, 0x613a5a9a },   // 97
        { true, true, 0.0f, 1.0f, 0xeb3a5a9a },     // 235
        { false, true, 0.0f, 1.0f, 0x943a5a9a },    // 148
        { true, false, 1.0f, 1.0f, 0xb87a2a32 },    // full glow: dark red
        { false, false, 1.0f, 1.0f, 0x617a2a32 },
        { true, false, 0.61f, 1.65f, 0xb8ff6666 },  // 1.65 x 0.61 > 1: bright red in full
        { true, false, 1.0f, 1.65f, 0xb8ff6666 },
        { true, false, 2.0f, 1.0f, 0xb87a2a32 },    // glow beyond 1 clamped
        { true, false, -1.0f, 1.65f, 0xb83a5a9a },
        { true, false, 0.0f, 1.65f, 0xb83a5a9a },   // no glow, no tint at either intensity
    };

    for (const auto& c : cases)
        EXPECT_EQ (PowerSectionToggleLookAndFeel::symbolColour (c.on, c.highlighted, c.glowAmount, c.glowIntensity).getARGB(),
                   c.argb)
            << c.on << " " << c.highlighted << " " << c.glowAmount << " " << c.glowIntensity;

    // Part of the way: 0.3 toward dark red at intensity 1, 1.65 x 0.3 toward bright red above it.
    const auto partDark = PowerSectionToggleLookAndFeel::symbolColour (true, false, 0.3f, 1.0f);
    const auto partBright = PowerSectionToggleLookAndFeel::symbolColour (true, false, 0.3f, 1.65f);
    // (JUCE blends in steps of 1/256.)
    EXPECT_NEAR (partDark.getRed(), 0x3a + 0.3 * (0x7a - 0x3a), 2.0);
    EXPECT_NEAR (partDark.getBlue(), 0x9a + 0.3 * (0x32 - 0x9a), 2.0);
    EXPECT_NEAR (partBright.getRed(), 0x3a + 0.495 * (0xff - 0x3a), 2.0);
    EXPECT_NEAR (partBright.getGreen(), 0x5a + 0.495 * (0x66 - 0x5a), 2.0);
    // Glow leaves the on alpha of 184 unchanged.
    EXPECT_EQ (partBright.getAlpha(), 184);
}

TEST (PowerSectionToggleLookAndFeel, ButtonDrawsOnlyTheSymbolInItsColour)
{
    struct Case
    {
        bool on, highlighted, down;
        float glowAmount, glowIntensity;
        juce::uint32 argb;
        const char* name;
    };

    const Case cases[] = {
        { true, false, false, 0.0f, 1.0f, 0xb83a5a9a, "section-power-on" },
        { false, false, false, 0.0f, 1.0f, 0x613a5a9a, "section-power-off" },
        { true, true, false, 0.0f, 1.0f, 0xeb3a5a9a, "section-power-on-highlighted" },
        { false, false, true, 0.0f, 1.0f, 0x943a5a9a, "section-power-off-down" },
        { true, false, false, 1.0f, 1.0f, 0xb87a2a32, "section-power-on-glow" },
        { true, false, false, 0.61f, 1.65f, 0xb8ff6666, "section-power-on-bright-glow" },
    };

    for (const auto& c : cases)
    {
        // A fresh look-and-feel per case, with its public glow fields set directly.
        PowerSectionToggleLookAndFeel lookAndFeel;
        lookAndFeel.glowAmount = c.glowAmount;
        lookAndFeel.glowIntensity = c.glowIntensity;

        // The section power buttons are 22 x 22 with transparent background colours.
        juce::TextButton button;
        button.setSize (22, 22);
        button.setColour (juce::TextButton::buttonColourId, EditorColours::powerButtonBackground);
        button.setToggleState (c.on, juce::dontSendNotification);

        const auto image = renderSectionPowerButton (lookAndFeel, button, c.highlighted, c.down);
        ImageTest::save (image, c.name);
        SCOPED_TRACE (c.name);

        const juce::Colour expected (c.argb);
        const auto strongest = ImageTest::strongest (image, image.getBounds());
        EXPECT_NEAR (strongest.getAlpha(), expected.getAlpha(), 1);
        // The strongest pixel must match the expected colour within 1 alpha step and an RGB
        // distance of 3.
        EXPECT_LE (ImageTest::rgbDistance (strongest, expected), 3);

        // Every drawn pixel is the symbol's colour (only its coverage varies): no background.
        EXPECT_EQ (ImageTest::count (image, image.getBounds(),
                                     [&] (juce::Colour col) { return col.getAlpha() > 40 && ImageTest::rgbDistance (col, expected) > 8; }),
                   0);

        // The symbol, "W" wide in the button's font, is centred in the area inset by 3.
        const auto font = lookAndFeel.getTextButtonFont (button, button.getHeight());
        const auto size = EditorDrawing::powerSymbolSize (font);
        // The ink width is the symbol size plus one stroke thickness, because the stroke sticks
        // out by half its thickness on each side. The thickness is 0.065 of the font height, but
        // at least 0.55.
        const auto thickness = juce::jmax (0.065f * font.getHeight(), 0.55f);
        // Dividing by zoom brings the ink back to button coordinates.
        const auto ink = ImageTest::inkBounds (image).toFloat() / zoom;

        // Inset by 3 on every side, the 22 x 22 button leaves 3, 3, 16, 16.
        EXPECT_TRUE (zoomed ({ 3.0f, 3.0f, 16.0f, 16.0f }).contains (ImageTest::inkBounds (image).toFloat()));
        // The centre is 11, which is 22 / 2 on both axes.
        EXPECT_NEAR (ink.getCentreX(), 11.0f, 0.25f);
        EXPECT_NEAR (ink.getCentreY(), 11.0f, 0.25f);
        EXPECT_NEAR (ink.getWidth(), size + thickness, 0.5f);
    }
}

TEST (AutomationPowerToggleLookAndFeel, SymbolTakesTheTextsPlaceAndColour)
{
    struct Case
    {
        bool on, enabled;
        juce::uint8 alpha;
        bool (*hue) (juce::Colour);
        const char* name;
    };

    // Disabling halves the alpha, from 255 to 128. The hue shows which text colour was used.
    const Case cases[] = {
        { true, true, 255, ImageTest::isGreenish, "automation-power-on" },
        { false, true, 255, ImageTest::isReddish, "automation-power-off" },
        { true, false, 128, ImageTest::isGreenish, "automation-power-on-disabled" },  // alpha x 0.5
        { false, false, 128, ImageTest::isReddish, "automation-power-off-disabled" },
    };

    for (const auto& c : cases)
    {
        AutomationPowerToggleLookAndFeel lookAndFeel;
        juce::TextButton button;
        button.setSize (25, 19);
        // Pure green for on and pure red for off, so the hue test can tell which colour was drawn.
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff00ff00));
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff0000));
        button.setToggleState (c.on, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        const auto image = renderAutomationPowerButton (lookAndFeel, button);
        ImageTest::save (image, c.name);
        SCOPED_TRACE (c.name);

        EXPECT_EQ (ImageTest::strongest (image, image.getBounds()).getAlpha(), c.alpha);
        EXPECT_EQ (ImageTest::count (image, image.getBounds(),
                                     [&] (juce::Colour col) { return col.getAlpha() > 40 && ! c.hue (col); }),
                   0);

        // Centred in JUCE's text area (6, 4, 13, 11) of a 25 x 19 button, "W" wide.
        const auto font = lookAndFeel.getTextButtonFont (button, button.getHeight());
        const auto ink = ImageTest::inkBounds (image).toFloat() / zoom;
        // The expected centre is the text area's centre: 6 + 13 / 2 = 12.5 across and 4 + 11 / 2 =
        // 9.5 down.
        EXPECT_NEAR (ink.getCentreX(), 12.5f, 0.25f);
        EXPECT_NEAR (ink.getCentreY(), 9.5f, 0.25f);
        // The stroke allowance here is 0.058 of the font height.
        EXPECT_NEAR (ink.getWidth(), EditorDrawing::powerSymbolSize (font) + 0.058f * font.getHeight(), 0.5f);
    }
}

TEST (SectionPowerOverlay, DimsEverythingUnderIt)
{
    SectionPowerOverlay overlay;
    overlay.setBounds (18, 16, 264, 147);

    const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds(), true, 1.0f);
    ImageTest::save (image, "section-power-overlay");

    // Every pixel of the overlay alone must be black at alpha 0x94 (148).
    EXPECT_EQ (ImageTest::count (image, image.getBounds(),
                                 [] (juce::Colour c) { return c.getARGB() != 0x94000000; }),
               0);
    EXPECT_EQ (image.getWidth(), 264);
    EXPECT_EQ (image.getHeight(), 147);

    // Over a white section the overlay leaves white at 1 - 0x94 / 255.
    auto composed = ImageTest::makeImage (264, 147);
    {
        juce::Graphics g (composed);
        g.fillAll (juce::Colours::white);
        overlay.paintEntireComponent (g, false);
    }
    // 255 * (1 - 148 / 255) leaves 107, which is 255 - 0x94.
    EXPECT_NEAR (composed.getPixelAt (100, 100).getRed(), 255 - 0x94, 1);
}

TEST (SectionPowerOverlay, PressRunsTheClickCallback)
{
    SectionPowerOverlay overlay;
    overlay.setBounds (0, 0, 85, 147);

    // Builds a left-button event at (40, 70), inside the 85 x 147 bounds, and calls mouseDown
    // directly.
    const auto press = [&]
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), { 40.0f, 70.0f },
                                      juce::ModifierKeys::leftButtonModifier,
                                      juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                      juce::MouseInputSource::defaultTiltY, &overlay, &overlay, now, { 40.0f, 70.0f },
                                      now, 1, false);
        overlay.mouseDown (event);
    };

    press();  // no callback yet: nothing happens

    int clicks = 0;
    overlay.onClick = [&] { ++clicks; };
    // Each press runs the callback once, on mouseDown alone.
    press();
    EXPECT_EQ (clicks, 1);
    press();
    EXPECT_EQ (clicks, 2);
}
