/*
 * Lays out the editor. resized picks a base size from the UI scale (the 400 x 266 content space,
 * doubled from 200 %), keeps the window within a policy that depends on how the editor is hosted,
 * and maps editorContent into the window with one scale-and-translate transform. It then places
 * every child in content coordinates through the main page, the automation panel, the settings
 * pages, the grill hit layer and the MIDI badge, in that order. The later steps read bounds the
 * main page step has just set, such as the knob columns, kill buttons, automationGrillRect and
 * automationPanelRect. The rectangles kept as members are also what the tooltip code hit-tests
 * against.
 */
#include "editor/TarnwellAudioProcessorEditor.h"

namespace
{
// The fixed content space; every bounds below is in these units, and resized's transform maps them
// into the window.
constexpr int contentWidth = 400;
constexpr int contentHeight = 266;

// Main page frame: the content less 18 at the sides, 16 on top and 5 at the bottom.
constexpr int workMarginX = 18, workMarginTop = 16, workMarginBottom = 5;
constexpr int footerHeight = 28;     // the preset combo's row
constexpr int grillBandHeight = 12;  // the automation bar
constexpr int grillInset = 10;
constexpr int panelHeight = 56;
constexpr int knobColumnWidth = 85;
constexpr int knobHeight = 120;
constexpr int buttonWidth = 56, buttonHeight = 22;
// Lower limit for the height of the two tabs hanging under the automation panel.
constexpr int tabHeightMinimum = 16;

/** Width of a text in a plain font of the given height, as a one-line glyph layout. */
int measuredTextWidth (const juce::String& text, float fontHeight)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (fontHeight), text, 0.0f, 0.0f);
    // The bounding box includes whitespace and is rounded up, so a label given this width does not
    // cut off its last glyph.
    return (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth());
}

// lo is tested first, so it wins when hi < lo: clampToRange (5, 10, 3) gives 10.
int clampToRange (int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

juce::AffineTransform TarnwellAudioProcessorEditor::getContentTransform() const
{
    // This is the transform resized sets, scale then offset; contentToEditor uses it to turn
    // content rectangles into editor coordinates.
    return editorContent.getTransform();
}

void TarnwellAudioProcessorEditor::resized()
{
    // Size policy.
    const float s = editorUiScalePercent < 200 ? 1.0f : 2.0f;
    // Only two scales exist: below 200 % the content is drawn at 1, from 200 % at 2, so 150 %
    // still gives 1. The combo popups take the same factor.
    uiScaleFactor = s;
    loopComboLookAndFeel.popupScale = s;
    // The unfitted window size: 400 x 266 at scale 1, 800 x 532 at scale 2.
    const int baseW = juce::roundToInt (contentWidth * s);
    const int baseH = juce::roundToInt (contentHeight * s);

    // Any setSize that changes the size calls resized again. That is why each branch that resizes
    // returns at once and leaves the layout to that call.
    if (isAudioUnitWrapper())
    {
        // Re-entry from inside the host fit is ignored. Only the exact base size goes on to fit to
        // the host and lay out; any other size is first reset to base.
        if (fittingToHost)
            return;
        if (getWidth() == baseW && getHeight() == baseH)
            fitEditorToHostSize();
        else
        {
            setSize (baseW, baseH);
            return;
        }
    }
    else if (isStandaloneInstance())
    {
        // The standalone window is held at exactly the base size.
        if (getWidth() != baseW || getHeight() != baseH)
        {
            setSize (baseW, baseH);
            return;
        }
    }
    else if (getWidth() < baseW || getHeight() < baseH)
    {
        // Other hosts may make the window larger but not smaller than base; each side is raised on
        // its own.
        setSize (juce::jmax (getWidth(), baseW), juce::jmax (getHeight(), baseH));
        return;
    }

    // Fit factor and the content mapping.
    const int w = getWidth(), h = getHeight();
    // The smaller ratio keeps all the content visible. At base 400 x 266 a 600 x 532 window gives
    // min (2.0, 1.5) = 1.5; the jmax calls stop a division by zero.
    float fit = juce::jmin ((float) h / (float) juce::jmax (baseH, 1), (float) w / (float) juce::jmax (baseW, 1));
    // A NaN fails the comparison too, so a NaN, zero, negative or absurd fit all fall back to 1.
    if (! (fit > 0.0f && fit <= 1000000.0f))
        fit = 1.0f;
    if (isAudioUnitEditor)
        fit = 1.0f;
    fitFactor = fit;

    // baseW already contains the UI scale, so content drawn at fit * s covers baseW * fit. At s =
    // 1 and fit 1.5 in 600 x 532 the content is 600 x 399, centred at x0 = 0, y0 = (532 - 399) / 2
    // = 66.
    const float a = fitFactor * uiScaleFactor;
    const int x0 = juce::jmax (0, (w - juce::roundToInt ((float) baseW * fitFactor)) / 2);
    const int y0 = juce::jmax (0, (h - juce::roundToInt ((float) baseH * fitFactor)) / 2);
    // The component keeps its 400 x 266 bounds; only the transform changes the size it appears at.
    editorContent.setBounds (0, 0, contentWidth, contentHeight);
    editorContent.setTransform (juce::AffineTransform::scale (a).translated ((float) x0, (float) y0));

    // Everything else in content coordinates.
    layoutMainPage();
    // This runs after layoutMainPage because it reads the panel rectangle, kill button centres and
    // preset combo bounds set there.
    layoutAutomationPanel();
    layoutSettingsPages();
    layoutAutomationGrillHitLayer();
    placeMidiBadge();
}

//==============================================================================
void TarnwellAudioProcessorEditor::layoutMainPage()
{
    const juce::Rectangle<int> content (0, 0, contentWidth, contentHeight);
    // Title strip across the top 28 units of the content.
    titleBarRect = { 0, 0, contentWidth, 28 };

    // With the margins workArea is x 18 .. 382, y 16 .. 261 (364 x 245).
    workArea = content.withTrimmedLeft (workMarginX).withTrimmedRight (workMarginX)
                   .withTrimmedTop (workMarginTop).withTrimmedBottom (workMarginBottom);
    auto rest = workArea;
    rest.removeFromBottom (footerHeight);
    // The footer leaves y 16 .. 233. The grill takes the 12 above the footer (y 221 .. 233), inset
    // 10 at each side to x 28 .. 372. knobArea is what remains above it.
    automationGrillRect = rest.removeFromBottom (grillBandHeight).reduced (grillInset, 0);
    const auto knobArea = rest;

    // 233 - 56 = 177, so the open panel spans y 177 .. 233 and covers the whole grill row; 26 is
    // its floor below the title bar.
    const int panelTop = juce::jmax (26, automationGrillRect.getBottom() - panelHeight);
    automationPanelRect = automationPanelOpen ? juce::Rectangle<int> (6, panelTop, 388, panelHeight) : juce::Rectangle<int>();

    // 152 x 24, centred on workArea's centre x (200), bottom on workArea's bottom: y 237 .. 261.
    mainPresetCombo.setBounds (juce::Rectangle<int> (152, 24).withCentre ({ workArea.getCentreX(), 0 })
                                   .withBottomY (workArea.getBottom()));

    // Knob row: low, gap 4, mid, gap 5, high from the left; the filter column at the right.
    auto row = knobArea;
    // With these widths the columns span x 18 .. 103, 107 .. 192 and 197 .. 282. The filter column
    // is pinned to workArea's right edge at x 297.
    const auto lowColumn = row.removeFromLeft (knobColumnWidth);
    row.removeFromLeft (4);
    const auto midColumn = row.removeFromLeft (knobColumnWidth);
    row.removeFromLeft (5);
    const auto highColumn = row.removeFromLeft (knobColumnWidth);
    const auto filterColumn = workArea.withLeft (workArea.getRight() - knobColumnWidth);

    // shift only moves the rows when none of the optional controls shows. Buttons end at 16 + 120
    // + 5 + 22 = 163, the panel top is 177, so shift = 177 - 5 - 163 = 9.
    int shift = 0;
    if (! settingsPageOpen && ! showMainFilterGainUi && ! showMainResonanceUi)
    {
        // Spread: without the optional controls the rows move down towards the panel.
        const int buttonsBottom = knobArea.getY() + knobHeight + 5 + buttonHeight;
        const int panelY = automationPanelRect.isEmpty() ? panelTop : automationPanelRect.getY();
        shift = juce::jmax (0, panelY - 5 - buttonsBottom);
    }

    auto placeColumn = [&] (juce::Slider& knob, juce::Button& button, juce::Rectangle<int> column)
    {
        // Each knob is the full column width and 120 high. Its button is 56 x 22, 5 below the
        // knob, at column x + 14, so the button's middle is 42 into the 85-wide column.
        const auto knobBounds = juce::Rectangle<int> (column.getX(), column.getY() + shift, column.getWidth(), knobHeight);
        knob.setBounds (knobBounds);
        button.setBounds (column.getX() + 42 - 28, knobBounds.getBottom() + 5, buttonWidth, buttonHeight);
    };
    placeColumn (lowGainKnob, killLowButton, lowColumn);
    placeColumn (midGainKnob, killMidButton, midColumn);
    placeColumn (highGainKnob, killHighButton, highColumn);
    placeColumn (filterKnob, filterOnButton, filterColumn);

    // The two power buttons sit at fixed spots in the title bar corners.
    eqPowerButton.setBounds (4, 4, 22, 22);
    filterPowerButton.setBounds (374, 4, 22, 22);

    // Gain strip and main resonance control.
    const bool optionalsOn = showMainFilterGainUi || showMainResonanceUi;
    // Hidden optional controls get empty bounds, so nothing of them stays clickable. The block
    // below only places them when they show.
    if (settingsPageOpen || ! optionalsOn || automationPanelOpen)
    {
        if (gainStrip != nullptr)
            gainStrip->setBounds ({});
        mainResonanceKnob.setBounds ({});
        mainResonanceReadout.setBounds ({});
    }
    if (! settingsPageOpen && optionalsOn)
    {
        if (! automationPanelOpen)
        {
            const auto lowKnob = lowGainKnob.getBounds();
            const auto highKnob = highGainKnob.getBounds();
            const int resonanceX = filterKnob.getX() + knobColumnWidth / 2 - 29;

            if (gainStrip != nullptr && showMainFilterGainUi)
            {
                // The width puts the slider's 0 dB point (three quarters along its track) as
                // near as possible on the content's centre line.
                constexpr int sliderInset = 25, thumbRadius = 7;
                constexpr float unityProportion = 0.75f;
                // x starts the strip 3 left of a 60-wide area centred under the low knob. maxWidth
                // reaches the right edge of a 60-wide area centred under the high knob, and stops
                // 10 short of the resonance knob when that shows.
                const int x = lowKnob.getX() + (lowKnob.getWidth() - 60) / 2 - 3;
                int maxWidth = highKnob.getX() + (highKnob.getWidth() + 60) / 2 - x;
                if (showMainResonanceUi)
                    maxWidth = juce::jmin (maxWidth, juce::jmax (0, resonanceX - x - 10));
                constexpr int minWidth = 54;
                const float centre = contentWidth / 2.0f;

                // The error is how far the slider's 0 dB point lands from the content centre for a
                // candidate width. Widths below the minimum get 1e9 so they cannot win.
                auto error = [&] (int candidate)
                {
                    if (candidate < minWidth)
                        return 1.0e9f;
                    return std::abs (centre - ((float) (x + sliderInset + thumbRadius)
                                               + unityProportion * (float) juce::jmax (candidate - 64, 0)));
                };

                // w0 inverts the error formula to find the width that would put 0 dB on the
                // centre. By default x = 27 and maxWidth = 242; w0 rounds to 252 and is clamped to
                // 242, whose 0 dB point is at 192.5, 7.5 off. The ±2 search then finds nothing
                // closer inside the limit.
                const int w0 = clampToRange (juce::roundToInt ((centre - (float) x - sliderInset + 3.5f) / unityProportion + 50.0f),
                                             0, maxWidth);
                int best = w0;
                // w0 is 0 only when maxWidth is 0; the search is skipped and the strip gets a
                // width of 0.
                if (w0 != 0)
                {
                    float bestError = error (w0);
                    for (int candidate = w0 - 2; candidate <= w0 + 2; ++candidate)
                    {
                        if (candidate < minWidth || candidate > maxWidth)
                            continue;
                        const float e = error (candidate);
                        if (e < bestError)
                        {
                            best = candidate;
                            bestError = e;
                        }
                    }
                }
                // The extra 3 units never push the strip past maxWidth. The strip sits at the
                // fixed y 168, 60 high.
                gainStrip->setBounds (x, 168, juce::jmin (best + 3, maxWidth), 60);
            }
            else if (gainStrip != nullptr)
            {
                gainStrip->setBounds ({});
            }

            if (showMainResonanceUi)
            {
                // The knob is 58 x 62 at x = filter knob x + 13 (310 by default). The readout is
                // 11 high across its vertical middle, 2 in from each side, with its text refreshed
                // from the knob's current value.
                const juce::Rectangle<int> knob (resonanceX, 168, 58, 62);
                mainResonanceKnob.setBounds (knob);
                mainResonanceReadout.setBounds (knob.getX() + 2, knob.getY() + knob.getHeight() / 2 - 6,
                                                juce::jmax (1, knob.getWidth() - 4), 11);
                mainResonanceReadout.setText (mainResonanceKnob.getTextFromValue (mainResonanceKnob.getValue()),
                                              juce::dontSendNotification);
                // Raised so the readout lies over the knob rather than under it.
                mainResonanceReadout.toFront (false);
            }
            else
            {
                mainResonanceKnob.setBounds ({});
                mainResonanceReadout.setBounds ({});
            }
        }

        // The gain readout only gets bounds while it is visible; it is raised each time this block
        // runs.
        if (gainReadoutLabel.isVisible())
            gainReadoutLabel.setBounds (8, contentHeight - 28, 72, 20);
        gainReadoutLabel.toFront (false);
    }

    // Section rectangles, cut off above the automation bar and panel.
    eqSectionRect = lowGainKnob.getBounds().getUnion (killLowButton.getBounds())
                        .getUnion (midGainKnob.getBounds()).getUnion (killMidButton.getBounds())
                        .getUnion (highGainKnob.getBounds()).getUnion (killHighButton.getBounds());
    filterSectionRect = filterKnob.getBounds().getUnion (filterOnButton.getBounds());
    if (! settingsPageOpen && showMainResonanceUi && ! mainResonanceKnob.getBounds().isEmpty())
        filterSectionRect = filterSectionRect.getUnion (mainResonanceKnob.getBounds());

    // The limit is the grill top (221), or the panel top (177) when the panel is open, so neither
    // overlay can cover the bar or the panel.
    int limit = juce::jmin (contentHeight, automationGrillRect.getY());
    if (! automationPanelRect.isEmpty())
        limit = juce::jmin (limit, automationPanelRect.getY());
    const juce::Rectangle<int> above (0, 0, contentWidth, limit);
    eqSectionRect = eqSectionRect.getIntersection (above);
    filterSectionRect = filterSectionRect.getIntersection (above);
    eqPowerOverlay.setBounds (eqSectionRect);
    filterPowerOverlay.setBounds (filterSectionRect);

    // Z-order: the buttons above the knobs, the power buttons above the overlays.
    if (! settingsPageOpen)
        for (auto* button : { &killLowButton, &killMidButton, &killHighButton, &filterOnButton })
            button->toFront (false);
    eqPowerButton.toFront (false);
    filterPowerButton.toFront (false);

    // On the main page the hover area (x 32 .. 368) stops short of the power buttons at 4 .. 26
    // and 374 .. 396, which keep their own tooltips.
    titleHoverRect = settingsPageOpen ? juce::Rectangle<int> (4, 0, 392, 24) : juce::Rectangle<int> (32, 0, 336, 24);
}

//==============================================================================
void TarnwellAudioProcessorEditor::layoutAutomationPanel()
{
    // Every panel control is first given empty bounds, so closing the panel leaves none of them
    // clickable. They are placed again only while the panel is open.
    std::vector<juce::Component*> panelControls { &globalReadButton, &globalWriteButton, &globalPowerButton,
                                                  &clearAllLanesButton, &exportMotionRecButton, &importMotionRecButton,
                                                  &motionRecFileName, &tempoLabel, &loopLengthCombo };
    for (size_t g = 0; g < 4; ++g)
        for (auto* b : { &laneReadButtons[g], &laneWriteButtons[g], &lanePowerButtons[g], &laneClearButtons[g] })
            panelControls.push_back (b);
    for (auto* c : panelControls)
        c->setBounds ({});

    motionRecTabRect = {};
    globalAutomationTabRect = {};

    if (! automationPanelOpen || automationPanelRect.isEmpty())
        return;

    const auto panel = automationPanelRect;

    // The tabs hanging under the panel's ends.
    int tabLeft = clampToRange (filterKnob.getX(), panel.getX() + 8, panel.getRight() - 24);
    if (394 - tabLeft < 100)
        tabLeft = juce::jmin (tabLeft, 294);
    // The tabs reach down to 2 above the preset combo's bottom: 261 - 2 - 233 = 26, never less
    // than 16.
    const int tabHeight = juce::jmax (tabHeightMinimum, mainPresetCombo.getBottom() - 2 - panel.getBottom());
    globalAutomationTabRect = { tabLeft, panel.getBottom(), 394 - tabLeft, tabHeight };
    // The motion tab starts at the panel's left edge and is as wide as the global tab. It is
    // narrowed only if it would come within 4 of the global tab.
    motionRecTabRect = { panel.getX(), panel.getBottom(),
                         juce::jmin (globalAutomationTabRect.getWidth(),
                                     juce::jmax (0, globalAutomationTabRect.getX() - panel.getX() - 4)),
                         tabHeight };

    // Picks four equal button widths: gap 2 if that leaves at least 20 each, else gap 1, else no
    // gap, then never below 18. A 100-wide tab gives inner 98 x 24, (98 - 6) / 4 = 23, gap 2,
    // height 22, centred 1 below the inner top.
    auto tabButtonMetrics = [] (juce::Rectangle<int> inner, int& width, int& gap, int& height, int& y)
    {
        if ((inner.getWidth() - 6) / 4 >= 20)
        {
            width = (inner.getWidth() - 6) / 4;
            gap = 2;
        }
        else if ((inner.getWidth() - 3) / 4 >= 20)
        {
            width = (inner.getWidth() - 3) / 4;
            gap = 1;
        }
        else
        {
            width = inner.getWidth() / 4;
            gap = 0;
        }
        width = juce::jmax (width, 18);
        height = juce::jmax (inner.getHeight() - 2, 10);
        y = inner.getY() + (inner.getHeight() - height) / 2;
    };

    {
        const auto inner = motionRecTabRect.reduced (1);
        int bw, gap, bh, by;
        tabButtonMetrics (inner, bw, gap, bh, by);
        int x = motionRecTabRect.getX() + 2;
        importMotionRecButton.setBounds (x, by, bw, bh);
        x += bw + gap;
        exportMotionRecButton.setBounds (x, by, bw, bh);
        x += bw + gap;
        // Only two buttons sit in this tab; the file name takes what is left of the inner width,
        // down to 0.
        motionRecFileName.setBounds (x, by, juce::jmax (0, inner.getRight() - x), bh);
    }
    {
        const auto inner = globalAutomationTabRect.reduced (1);
        int bw, gap, bh, by;
        tabButtonMetrics (inner, bw, gap, bh, by);
        const int groupWidth = 4 * bw + 3 * gap;
        // The group is centred in the tab; with 23-wide buttons and gap 2 it is 98 wide and fills
        // the inner rect exactly.
        int x = inner.getX() + (inner.getWidth() - groupWidth) / 2;
        for (auto* b : { &globalReadButton, &globalWriteButton, &clearAllLanesButton, &globalPowerButton })
        {
            b->setBounds (x, by, bw, bh);
            x += bw + gap;
        }
    }

    // Lane buttons: a 2 x 2 group under each knob column.
    const int lo = panel.getX() + 10 + 27, hi = panel.getRight() - 10 - 27;
    const int centres[] = { clampToRange (killLowButton.getBounds().getCentreX(), lo, hi),
                            clampToRange (killMidButton.getBounds().getCentreX(), lo, hi),
                            clampToRange (killHighButton.getBounds().getCentreX(), lo, hi),
                            filterKnob.getBounds().getUnion (filterOnButton.getBounds()).getCentreX() };
    const int rowTop = panel.getY() + 1;
    // The height runs from 1 below the panel top to the grill top less 2, or the panel bottom less
    // 1, whichever is higher up. By default that is 219 - 178 = 41, giving buttons 19 high: 2 * 19
    // + 2 = 40 fits.
    const int innerHeight = juce::jmin (automationGrillRect.getY() - 2, panel.getBottom() - 1) - rowTop;
    int laneButtonHeight = juce::jlimit (8, 22, (innerHeight - 2) / 2);
    while (laneButtonHeight > 8 && 2 * laneButtonHeight + 2 > innerHeight)
        --laneButtonHeight;
    constexpr int laneButtonWidth = 25;

    for (size_t g = 0; g < 4; ++g)
    {
        const int c = centres[g];
        // Read and write form the top row, power and clear the bottom; they sit 1 left and 1 right
        // of the centre, with 2 between the rows.
        laneReadButtons[g].setBounds (c - 26, rowTop, laneButtonWidth, laneButtonHeight);
        laneWriteButtons[g].setBounds (c + 1, rowTop, laneButtonWidth, laneButtonHeight);
        lanePowerButtons[g].setBounds (c - 26, rowTop + laneButtonHeight + 2, laneButtonWidth, laneButtonHeight);
        laneClearButtons[g].setBounds (c + 1, rowTop + laneButtonHeight + 2, laneButtonWidth, laneButtonHeight);
    }

    // Standalone program: loop length and tempo sit in the bar itself.
    if (isStandaloneInstance() && ! settingsPageOpen)
    {
        constexpr float measuringHeight = 10.0f;
        const auto grill = automationGrillRect;
        // Both controls fill the grill's height less 2, at least 10, centred in the bar: y 222, 10
        // high by default.
        const int h = juce::jmax (10, grill.getHeight() - 2);
        const int y = grill.getY() + (grill.getHeight() - h) / 2;
        const int readButtonX = laneReadButtons[0].getX();

        // Wide enough for every readout it can show, not only today's, up to the tempo label.
        const int comboX = panel.getX() + 2;
        // The combo runs from 2 in from the panel edge to 2 short of the first lane's read button.
        // By default that is 8 .. 32, so it is at most 24 wide, at least 8.
        const int comboWidth = juce::jlimit (8, juce::jmax (8, readButtonX - 2 - comboX),
                                             StandaloneLoopComboLookAndFeel::preferredReadoutWidth());
        loopLengthCombo.setBounds (comboX, y, comboWidth, h);

        // The tempo label starts at the read button and is the measured text plus 12, at least 28,
        // at most the room left to 2 short of the grill's right edge.
        const int tempoWidth = juce::jlimit (28, juce::jmax (28, grill.getRight() - readButtonX - 2),
                                             measuredTextWidth (tempoLabel.getText(), measuringHeight) + 12);
        // The font is the same height the width was measured with, so the text fits the width just
        // computed.
        tempoLabel.setFont (juce::Font (measuringHeight));
        tempoLabel.setBounds (readButtonX, y, tempoWidth, h);
    }
}

//==============================================================================
void TarnwellAudioProcessorEditor::layoutSettingsPages()
{
    eqSettingsTab.setBounds (12, 22, 116, 22);
    filterSettingsTab.setBounds (272, 22, 116, 22);
    settingsPresetCombo.setBounds (12, 242, 190, 22);
    savePresetButton.setBounds (208, 242, 52, 22);
    renamePresetButton.setBounds (266, 242, 64, 22);
    deletePresetButton.setBounds (336, 242, 52, 22);

    const bool eqPage = settingsPageOpen && settingsSubPage == eqSettingsPage;
    const bool filterPage = settingsPageOpen && settingsSubPage == filterSettingsPage;
    const bool programPage = settingsPageOpen && settingsSubPage == programSettingsPage;

    // These rectangles are also set while no settings page is open. The filter and program pages
    // leave them as they were last set.
    if (eqPage || ! settingsPageOpen)
    {
        splitBarRect = { 16, 59, 368, 16 };
        overlapGraphRect = { 14, 104, 372, 114 };
        bandShapeRect = { 22, 125, 356, 61 };

        splitReadouts[0].setBounds (17, 80, 64, 22);
        floorReadouts[0].setBounds (87, 80, 40, 22);
        splitReadouts[1].setBounds (145, 80, 64, 22);
        floorReadouts[1].setBounds (215, 80, 40, 22);
        splitReadouts[2].setBounds (273, 80, 64, 22);
        floorReadouts[2].setBounds (343, 80, 40, 22);
        overlapSlopeCombo.setBounds (308, 107, 70, 16);
        overlapReadouts[0].setBounds (22, 191, 42, 24);
        overlapReadouts[1].setBounds (179, 191, 42, 24);
        overlapReadouts[2].setBounds (336, 191, 42, 24);
    }

    if (filterPage)
    {
        lowCurvePreviewRect = { 16, 76, 166, 86 };
        highCurvePreviewRect = { 218, 76, 166, 86 };

        outputGainKnob.setBounds (172, 20, 56, 56);
        curveLinkButton.setBounds (190, 109, 20, 20);
        curveReadouts[0].setBounds (72, 166, 54, 22);
        curveReadouts[1].setBounds (274, 166, 54, 22);
        resonanceKnob.setBounds (166, 173, 68, 68);

        // Each readout lies across the middle of its knob.
        auto acrossKnob = [] (juce::Label& label, juce::Slider& knob)
        {
            const auto k = knob.getBounds();
            label.setBounds (k.getX(), k.getY() + k.getHeight() / 2 - 9, k.getWidth(), 18);
            label.setText (knob.getTextFromValue (knob.getValue()), juce::dontSendNotification);
        };
        acrossKnob (outputGainReadout, outputGainKnob);
        acrossKnob (resonanceReadout, resonanceKnob);
    }

    if (programPage)
    {
        programSettingsTitle.setBounds (128, 22, 144, 22);
        visibilityLabel.setBounds (12, 48, 100, 24);
        tooltipsLabel.setBounds (118, 53, 56, 13);
        tooltipsToggle.setBounds (178, 50, 22, 20);
        mainGainLabel.setBounds (216, 53, 56, 13);
        mainGainToggle.setBounds (276, 50, 22, 20);
        mainResoLabel.setBounds (306, 53, 56, 13);
        mainResoToggle.setBounds (366, 50, 22, 20);
        presetFilesLabel.setBounds (12, 78, 100, 24);
        refreshPresetsButton.setBounds (118, 81, 92, 18);
        presetFolderDefaultButton.setBounds (214, 81, 122, 18);
        presetFolderShowButton.setBounds (340, 81, 48, 18);
        moreFilesLabel.setBounds (12, 108, 100, 24);
        motionRecFolderDefaultButton.setBounds (214, 111, 122, 18);
        motionRecFolderShowButton.setBounds (340, 111, 48, 18);

        // The two mode combos share one width: in the standalone program the widest item
        // text plus room for the arrow, within what the "Midi Learn" column leaves.
        int comboWidth = 0;
        if (isStandaloneInstance())
        {
            const int available = juce::jmax (0, 316 - 118 - 8);
            int widest = 0;
            for (auto* combo : { &autoGainCombo, &outputLimitingCombo })
                for (int i = 0; i < combo->getNumItems(); ++i)
                    widest = juce::jmax (widest, measuredTextWidth (combo->getItemText (i), 18.0f));
            comboWidth = available >= 48 ? juce::jmin (available, widest + 30) : available;
            midiLearnButton.setBounds (316, 139, 72, 22);
            clearMidiButton.setBounds (316, 169, 72, 22);
        }
        else
        {
            comboWidth = juce::jmax (48, 388 - 118 - 4);
            midiLearnButton.setBounds ({});
            clearMidiButton.setBounds ({});
        }

        autoGainLabel.setBounds (12, 139, 100, 22);
        autoGainCombo.setBounds (118, 139, comboWidth, 22);
        outputLimitingLabel.setBounds (12, 169, 100, 22);
        outputLimitingCombo.setBounds (118, 169, comboWidth, 22);
        windowSizeLabel.setBounds (12, 212, 100, 22);
        windowSizeCombo.setBounds (118, 212, 84, 22);
        cancelButton.setBounds (238, 210, 72, 26);
        okButton.setBounds (316, 210, 72, 26);
    }
}

//==============================================================================
juce::Rectangle<int> TarnwellAudioProcessorEditor::automationGrillHitRect() const
{
    // An empty grill, as on some earlier layout, gives no click target.
    if (automationGrillRect.isEmpty())
        return {};

    // The click target reaches a little below the bar, never into the preset combo.
    const auto grill = automationGrillRect;
    const auto combo = mainPresetCombo.getBounds();
    // The target reaches gap units below the bar: 4 when there is no combo or the combo starts at
    // or above the bar's bottom, otherwise the distance to the combo, capped at 8.
    const int gap = (combo.isEmpty() || combo.getY() <= grill.getBottom()) ? 4 : juce::jmin (combo.getY() - grill.getBottom(), 8);
    int y = grill.getY();
    int h = juce::jmax (grill.getHeight() + gap, 0);
    // The target is cut off at the combo's top. By default it spans y 221 .. 237 and ends exactly
    // at the combo, so no cut is needed.
    if (! combo.isEmpty() && combo.getY() < y + h)
    {
        y = juce::jmin (y, combo.getY());
        h = combo.getY() - y;
    }
    return { grill.getX(), y, grill.getWidth(), h };
}

void TarnwellAudioProcessorEditor::layoutAutomationGrillHitLayer()
{
    // On the settings pages, or without a grill, the layer keeps whatever bounds it had.
    if (settingsPageOpen || automationGrillRect.isEmpty())
        return;

    automationGrillHitLayer.setBounds (automationGrillHitRect());
    automationGrillHitLayer.toFront (false);

    // The loop combo and tempo label lie inside the grill row, so they are raised over the hit
    // layer that was just brought to front; otherwise the layer would take their clicks.
    if (automationPanelOpen && isStandaloneInstance())
    {
        loopLengthCombo.toFront (false);
        tempoLabel.toFront (false);
    }
}

void TarnwellAudioProcessorEditor::placeMidiBadge()
{
    updateMidiLearnBadge();
}
