// Long tooltips: texts of several lines drawn by the editor itself in a black box beside
// the element under the mouse, after the mouse has rested 450 ms. Hover tracking resolves
// the text and its anchor on every mouse event; the timer tick decides, sizes and places
// the box; paintOverChildren draws it last.

#include "editor/TarnwellAudioProcessorEditor.h"

#include "editor/TooltipTexts.h"

namespace
{
// Rest time before a box is shown, counted from targetChangedTime with the millisecond counter.
constexpr juce::uint32 tooltipDelayMs = 450;
const juce::Colour tooltipOutline (0xff555555);

// Texts that start with one of these titles count as listed. They are measured up to 560 wide, are
// at least 160 wide and may be up to 320 high. The trailing newline stops "Low filter curve\n"
// from matching the "Low filter curve amount" text.
const char* const listedTitles[] = {
    "EQ overlap\n",
    "Low band overlap width\n",
    "Mid band overlap width\n",
    "High band overlap width\n",
    "Low filter curve amount\n",
    "High filter curve amount\n",
    "Low filter curve\n",
    "High filter curve\n",
    "Low/mid crossover\n",
    "Mid/high crossover\n",
    "High band display ceiling\n",
    "Low band attenuation floor\n",
    "Mid band attenuation floor\n",
    "High band attenuation floor\n",
    "Low band gain\n",
    "Mid band gain\n",
    "High band gain\n",
    "Automation Panel\n",
    "Filter cutoff\n",
    "Filter resonance\n",
    "Filter output gain\n",
    "Main output gain\n",
    "Auto gain\n",
    "Output limiting\n",
    "Main Gain visibility\n",
    "Main Resonance visibility\n",
    "Refresh from disk\n",
    "Settings\n",
    "EQ section power\n",
    "Filter section power\n",
    "EQ split bar\n",
};

bool startsWithAny (const juce::String& text, std::initializer_list<const char*> titles)
{
    for (auto* title : titles)
        if (text.startsWith (title))
            return true;
    return false;
}

/** v limited to lo .. hi, lo winning when the range is empty. */
int limitTo (int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

bool overlaps (juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    // An empty rectangle never counts as overlapping, so callers can pass an empty avoid or anchor
    // rectangle.
    return !a.isEmpty() && !b.isEmpty() && a.intersects (b);
}

/** The deepest visible component under a point that a user can point at: components that
    take no clicks there and carry no tooltip are looked through. */
juce::Component* deepestPointedComponent (juce::Component& parent, juce::Point<float> positionInParent)
{
    // Children are tried from the highest index down, the front-most first in JUCE's order. A
    // match deeper inside a child wins over the child itself. The child counts only if it takes
    // clicks at that point or has a tooltip.
    for (int i = parent.getNumChildComponents(); --i >= 0;)
    {
        auto* child = parent.getChildComponent (i);
        if (!child->isVisible())
            continue;

        const auto local = child->getLocalPoint (&parent, positionInParent);
        if (!child->getLocalBounds().toFloat().contains (local))
            continue;

        bool clicksSelf = false, clicksChildren = false;
        child->getInterceptsMouseClicks (clicksSelf, clicksChildren);
        // The point is floored to whole units for hitTest; a child that takes no clicks for itself
        // is looked through even when its bounds contain the point.
        clicksSelf = clicksSelf && child->hitTest ((int) std::floor (local.x), (int) std::floor (local.y));
        auto* client = dynamic_cast<juce::TooltipClient*> (child);
        const bool hasTip = client != nullptr && client->getTooltip().isNotEmpty();

        if (auto* deeper = deepestPointedComponent (*child, local))
            return deeper;
        if (clicksSelf || hasTip)
            return child;
    }
    return nullptr;
}

juce::TextLayout makeTooltipLayout (const juce::String& text, float fontHeight, bool bold, bool centredClass,
                                    float maxWidth)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, juce::Font (fontHeight, bold ? juce::Font::bold : juce::Font::plain), juce::Colours::white);

    juce::TextLayout layout;
    // Centred-class texts wrap at maxWidth, then are shrunk to the box around their lines. All
    // others are wrapped with balanced line lengths. Either way the text is white and centred, to
    // be drawn on black.
    if (centredClass)
    {
        layout.createLayout (s, maxWidth);
        layout.recalculateSize(); // tight around the lines, shifted to start at 0
    }
    else
    {
        layout.createLayoutWithBalancedLineLengths (s, maxWidth);
    }
    return layout;
}
} // namespace

//==============================================================================
// Title classes

bool TarnwellAudioProcessorEditor::isWideTooltip (const juce::String& t)
{
    // Wide texts get their own sizing in updateLongTooltip: a preferred width and a height limit
    // of 40 .. 260.
    return startsWithAny (t, {"Auto gain\n", "Output limiting\n", "Presets / Settings\n"});
}

bool TarnwellAudioProcessorEditor::isModeTooltip (const juce::String& t)
{
    // The two mode texts are measured together so both show boxes of the same size.
    return startsWithAny (t, {"Auto gain\n", "Output limiting\n"});
}

bool TarnwellAudioProcessorEditor::isSectionTooltip (const juce::String& t)
{
    return startsWithAny (t, {"EQ section power\n", "Filter section power\n", "Filter cutoff\n"});
}

bool TarnwellAudioProcessorEditor::isMeterTooltip (const juce::String& t)
{
    return startsWithAny (t, {"IN / OUT\n", "HOLD\n", "Level meter\n"});
}

bool TarnwellAudioProcessorEditor::isBandGainTooltip (const juce::String& t)
{
    return startsWithAny (t, {"Low band gain\n", "Mid band gain\n", "High band gain\n"});
}

bool TarnwellAudioProcessorEditor::isCurveTooltip (const juce::String& t)
{
    // A curve text also needs "Spectral shape" in its body, so a text with only the title does not
    // count.
    return startsWithAny (t, {"Low filter curve\n", "High filter curve\n"}) && t.contains ("Spectral shape");
}

bool TarnwellAudioProcessorEditor::isListedTooltipTitle (const juce::String& t)
{
    for (auto* title : listedTitles)
        if (t.startsWith (title))
            return true;
    return false;
}

bool TarnwellAudioProcessorEditor::isCentredClassTooltip (const juce::String& t)
{
    // Centred-class texts wrap to the full box width when they are painted and are laid out
    // without balancing.
    return isCurveTooltip (t) || isWideTooltip (t) || isBandGainTooltip (t) || isMeterTooltip (t) ||
           isSectionTooltip (t);
}

float TarnwellAudioProcessorEditor::readoutFontHeight (float scale)
{
    // 13 units times the scale, never below 13. Above 1.5 the height stops at 22: scale 2 gives
    // 26, shown as 22, while scale 1.5 gives 19.5.
    const float h = 13.0f * juce::jmax (scale, 1.0f);
    return (scale > 1.5f && h >= 22.0f) ? 22.0f : h;
}

juce::Rectangle<int> TarnwellAudioProcessorEditor::contentToEditor (juce::Rectangle<int> r) const
{
    // An empty rectangle stays empty instead of becoming a point. The result is rounded outward,
    // so it covers the whole mapped area.
    if (r.isEmpty())
        return {};
    return r.toFloat().transformedBy (getContentTransform()).getSmallestIntegerContainer();
}

void TarnwellAudioProcessorEditor::emptyTooltip (bool repaintEditor)
{
    tooltipWindow.hideTip();
    hoverTooltipText.clear();
    shownTooltipText.clear();
    tooltipAnchor = {};
    tooltipBounds = {};
    // -1 can never equal the editor's width, so the next updateLongTooltip misses its cache and
    // places the box again.
    cachedEditorWidth = -1;
    if (repaintEditor)
        repaint();
}

void TarnwellAudioProcessorEditor::clearHoverTooltip()
{
    emptyTooltip (true);
}

//==============================================================================
// Hover tracking

void TarnwellAudioProcessorEditor::mouseMove (const juce::MouseEvent& e)
{
    // Clearing the flag here means the bar-tooltip suppression in resolveHoverTooltip only lasts
    // until the next real move.
    panelJustToggled = false;
    resolveHoverTooltip (e.getEventRelativeTo (this).getPosition());
}

void TarnwellAudioProcessorEditor::mouseExit (const juce::MouseEvent&)
{
    // Only a box that was pending or showing causes a repaint.
    const bool shown = hoverTooltipText.isNotEmpty() || shownTooltipText.isNotEmpty() || !tooltipBounds.isEmpty();
    hoverTooltipText.clear();
    shownTooltipText.clear();
    tooltipAnchor = {};
    tooltipBounds = {};
    cachedEditorWidth = -1;
    updateTimerRate();
    if (shown)
        repaint();
}

void TarnwellAudioProcessorEditor::ChildTooltipMouseForwarder::mouseMove (const juce::MouseEvent& e)
{
    // The forwarder receives the editor's own events as well; skipping them keeps each move from
    // being resolved twice.
    if (e.eventComponent == &owner)
        return; // the editor's own handler runs
    owner.panelJustToggled = false;
    owner.resolveHoverTooltip (e.getEventRelativeTo (&owner).getPosition());
}

void TarnwellAudioProcessorEditor::ChildTooltipMouseForwarder::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == &owner)
        return; // the editor's own handler runs
    // JUCE names the component the pointer went to before it sends the exit: from one
    // child to another (or to the editor) a move there resolves the hover anew.
    auto* now = e.source.getComponentUnderMouse();
    if (now == &owner || owner.isParentOf (now))
        return;
    // Only leaving the editor and all its children clears the tooltip state.
    owner.mouseExit (e.getEventRelativeTo (&owner));
}

void TarnwellAudioProcessorEditor::ChildTooltipMouseForwarder::mouseDown (const juce::MouseEvent&)
{
    // A press clears any box at once; while buttonHeld is set, resolving and the timer step both
    // refuse to show one.
    owner.clearHoverTooltip();
    owner.buttonHeld = true;
}

void TarnwellAudioProcessorEditor::ChildTooltipMouseForwarder::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == &owner)
        return;
    // Same reset as emptyTooltip, without a repaint, each time a child is dragged.
    owner.buttonHeld = true;
    owner.tooltipWindow.hideTip();
    owner.hoverTooltipText.clear();
    owner.shownTooltipText.clear();
    owner.tooltipAnchor = {};
    owner.tooltipBounds = {};
    owner.cachedEditorWidth = -1;
}

void TarnwellAudioProcessorEditor::ChildTooltipMouseForwarder::mouseUp (const juce::MouseEvent&)
{
    owner.buttonHeld = false;
    // The rest time starts again at the release, so a box shows only 450 ms after the button comes
    // up, then the hover under the mouse is resolved.
    owner.targetChangedTime = juce::Time::getMillisecondCounter();
    owner.resolveHoverTooltip (owner.getMouseXYRelative());
    owner.updateTimerRate();
}

void TarnwellAudioProcessorEditor::resolveHoverTooltip (juce::Point<int> a)
{
    // Kept for a box placed at the mouse point and for the placement cache.
    lastHoverPosition = a;

    if (!globalTooltipsEnabled)
    {
        // Nothing hover-dependent is drawn with tooltips off: a move repaints only to take
        // away a box that was still up.
        const bool shown = hoverTooltipText.isNotEmpty() || shownTooltipText.isNotEmpty() || !tooltipBounds.isEmpty();
        emptyTooltip (false);
        updateTimerRate();
        if (shown)
            repaint();
        return;
    }

    // While any button is down, nothing is resolved and any pending or shown box is removed.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || buttonHeld)
    {
        const bool shown = hoverTooltipText.isNotEmpty() || !tooltipBounds.isEmpty();
        emptyTooltip (false);
        updateTimerRate();
        if (shown)
            repaint();
        return;
    }

    // Region tests use p in content units. Component lookups and tooltipBounds use a in editor
    // units.
    const auto p = editorContent.getLocalPoint (this, a.toFloat());
    const bool s = settingsPageOpen;
    const bool eqPage = s && settingsSubPage == eqSettingsPage;
    const bool filterPage = s && settingsSubPage == filterSettingsPage;

    juce::String text;
    juce::Rectangle<int> anchor; // editor coordinates
    bool panelTipSuppressed = false;

    auto inside = [&p] (juce::Rectangle<int> r) { return r.toFloat().contains (p); };
    // Converts the anchor to editor units and returns true, so each match in regions can return at
    // once.
    auto take = [&] (const juce::String& t, juce::Rectangle<int> contentAnchor)
    {
        text = t;
        anchor = contentToEditor (contentAnchor);
        return true;
    };

    // The first match wins: the title area, then the filter page's and the EQ page's own areas,
    // then the main page's areas. Nothing below the settings check applies on a settings page.
    auto regions = [&]() -> bool
    {
        if (inside (titleHoverRect))
            return take (TooltipTexts::settings, titleHoverRect);

        if (filterPage)
        {
            if (inside (lowCurvePreviewRect))
                return take (TooltipTexts::lowCurvePreview, lowCurvePreviewRect);
            if (inside (highCurvePreviewRect))
                return take (TooltipTexts::highCurvePreview, highCurvePreviewRect);
            if (inside (curveReadouts[0].getBounds()))
                return take (TooltipTexts::lowCurveAmount, curveReadouts[0].getBounds());
            if (inside (curveReadouts[1].getBounds()))
                return take (TooltipTexts::highCurveAmount, curveReadouts[1].getBounds());
        }

        if (eqPage)
        {
            if (inside (splitBarRect))
                return take (TooltipTexts::splitBar, splitBarRect);
            const juce::String* splitTexts[] = {&TooltipTexts::lowMidSplit, &TooltipTexts::midHighSplit,
                                                &TooltipTexts::highDisplayCeiling};
            const juce::String* floorTexts[] = {&TooltipTexts::lowFloor, &TooltipTexts::midFloor,
                                                &TooltipTexts::highFloor};
            const juce::String* overlapTexts[] = {&TooltipTexts::lowOverlap, &TooltipTexts::midOverlap,
                                                  &TooltipTexts::highOverlap};
            for (size_t i = 0; i < 3; ++i)
                if (inside (splitReadouts[i].getBounds()))
                    return take (*splitTexts[i], splitReadouts[i].getBounds());
            for (size_t i = 0; i < 3; ++i)
                if (inside (floorReadouts[i].getBounds()))
                    return take (*floorTexts[i], floorReadouts[i].getBounds());
            if (inside (bandShapeRect))
                return take (TooltipTexts::eqOverlap, bandShapeRect);
            for (size_t i = 0; i < 3; ++i)
                if (inside (overlapReadouts[i].getBounds()))
                    return take (*overlapTexts[i], overlapReadouts[i].getBounds());
        }

        if (s)
            return false;

        if (mainPresetCombo.isVisible() && inside (mainPresetCombo.getBounds()))
            return take (TooltipTexts::presets, mainPresetCombo.getBounds());

        const bool overBar = opensAutomationPanelAt (p);
        // Keeps the panel text while the pointer rests on that text's own box, so moving onto the
        // box does not switch or hide it.
        const bool overPanelTip =
            !tooltipBounds.isEmpty() && tooltipBounds.contains (a) &&
            (shownTooltipText == TooltipTexts::automationPanel || hoverTooltipText == TooltipTexts::automationPanel);
        if (overBar || overPanelTip)
        {
            // The flag is cleared by the next move, so this only holds for resolves before it,
            // such as the one after the mouse button is released.
            if (panelJustToggled)
            {
                // Right after a click on the bar its own tooltip would only cover the page.
                panelTipSuppressed = true;
                return false;
            }
            return take (TooltipTexts::automationPanel, automationGrillRect);
        }

        if (automationPanelOpen && motionRecFileName.isVisible() && inside (motionRecFileName.getBounds()))
            return take (TooltipTexts::motionRecFileName, motionRecFileName.getBounds());

        if (!automationPanelOpen && showMainFilterGainUi && gainStrip != nullptr && inside (gainStrip->getBounds()))
        {
            const auto strip = gainStrip->getBounds();
            // l and m are the pointer's position within the strip. Only the band 6 .. 32 below its
            // top is split: the left 25 units are the side meter, the right 24 the hold area, and
            // the middle the level meter. Each anchor is shifted by the strip's position.
            const float l = p.x - (float)strip.getX(), m = p.y - (float)strip.getY();
            const int sw = strip.getWidth();
            const auto at = strip.getPosition();
            if (m >= 6.0f && m < 32.0f)
            {
                if (l < 25.0f)
                    return take (TooltipTexts::meterSide, juce::Rectangle<int> (0, 6, 25, 26) + at);
                if (l >= (float)(sw - 24) && l <= (float)(sw - 1))
                    return take (TooltipTexts::meterHold, juce::Rectangle<int> (sw - 24, 6, 23, 26) + at);
                if (l >= 25.0f && l < (float)(sw - 25))
                    return take (TooltipTexts::levelMeter, juce::Rectangle<int> (25, 6, sw - 50, 26) + at);
            }
        }
        return false;
    };

    if (!regions())
    {
        // Every other control shows its own tooltip text.
        for (auto* c = deepestPointedComponent (*this, a.toFloat()); c != nullptr && c != this;
             c = c->getParentComponent())
            if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
            {
                const auto tip = client->getTooltip();
                if (tip.isNotEmpty())
                {
                    text = tip;
                    anchor = getLocalArea (c, c->getLocalBounds());
                    break;
                }
            }

        // Anywhere else over the open panel, its tabs or the grill's click target shows the panel
        // text, with the union of those areas as the anchor.
        if (text.isEmpty() && !s && automationPanelOpen && !panelTipSuppressed)
        {
            juce::Rectangle<int> panelArea;
            for (auto r : {automationPanelRect, globalAutomationTabRect, motionRecTabRect, automationGrillHitRect()})
                if (!r.isEmpty())
                    panelArea = panelArea.isEmpty() ? r : panelArea.getUnion (r);
            if (inside (panelArea))
                take (TooltipTexts::automationPanel, panelArea);
        }
    }

    tooltipAnchor = text.isNotEmpty() ? anchor : juce::Rectangle<int>();

    if (text.isNotEmpty())
    {
        // The same text keeps its wait running. A new text restarts the 450 ms wait and removes
        // the old box at once.
        if (text != hoverTooltipText)
        {
            // The old box vanishes at once; the new one waits its own rest time.
            targetChangedTime = juce::Time::getMillisecondCounter();
            hoverTooltipText = text;
            shownTooltipText.clear();
            tooltipBounds = {};
            cachedEditorWidth = -1;
            repaint();
        }
    }
    else if (hoverTooltipText.isNotEmpty() || !tooltipBounds.isEmpty())
    {
        hoverTooltipText.clear();
        shownTooltipText.clear();
        tooltipBounds = {};
        cachedEditorWidth = -1;
        repaint();
    }

    updateTimerRate();
}

//==============================================================================
// Sizing and placement (one timer step)

juce::Rectangle<int> TarnwellAudioProcessorEditor::tooltipPlacementArea() const
{
    const int w = getWidth(), h = getHeight();
    // The whole editor, inset 4 on every side, never negative.
    juce::Rectangle<int> area (4, 4, juce::jmax (w - 8, 0), juce::jmax (h - 8, 0));

    // Boxes stay clear of the preset list at the bottom and of an open automation panel.
    const auto combo = contentToEditor (mainPresetCombo.getBounds());
    // The bottom moves to 2 above the preset combo, unless the combo is near the very top.
    if (!combo.isEmpty() && combo.getY() >= 9)
        area.setBottom (juce::jmin (combo.getY() - 2, h - 4));

    if (automationPanelOpen)
    {
        const auto grill = contentToEditor (automationGrillRect);
        if (!grill.isEmpty())
        {
            // The bottom moves up to the grill only when more than 8 units would still be left
            // above it.
            const int g = grill.getY() - 2;
            if (area.getY() + 8 < g && g < area.getBottom())
                area.setBottom (g);
        }
    }
    return area;
}

juce::Point<int> TarnwellAudioProcessorEditor::layoutLongTooltipText (const LongTooltipStyle& style,
                                                                      const juce::String& text, int maxTextWidth) const
{
    const auto layout =
        makeTooltipLayout (text, style.fontHeight, style.bold, isCentredClassTooltip (text), (float)maxTextWidth);
    // Size of the box: the laid-out text rounded up, plus both margins on each axis. For example,
    // text of 100.3 x 40 with margins 8 and 7 gives 117 x 54.
    return {(int)std::ceil (layout.getWidth()) + 2 * style.marginX,
            (int)std::ceil (layout.getHeight()) + 2 * style.marginY};
}

void TarnwellAudioProcessorEditor::updateLongTooltip()
{
    const int W = getWidth(), H = getHeight();

    // While another window or component holds the input (a file chooser, a message box, an
    // open list), JUCE keeps the pointer's moves and its leaving the window from the
    // editor: what it hovered last is stale, and stays forgotten until the pointer moves
    // over the editor again.
    if (isCurrentlyBlockedByAnotherModalComponent())
    {
        const bool shown = !tooltipBounds.isEmpty() || shownTooltipText.isNotEmpty();
        // Everything pending is dropped; a repaint only happens when a box was showing.
        if (shown || hoverTooltipText.isNotEmpty())
            emptyTooltip (shown);
        return;
    }

    if (!globalTooltipsEnabled || buttonHeld || hoverTooltipText.isEmpty())
    {
        // The hover text is kept here, so the box can come back once the blocking condition ends.
        if (!tooltipBounds.isEmpty() || shownTooltipText.isNotEmpty())
        {
            shownTooltipText.clear();
            tooltipAnchor = {};
            tooltipBounds = {};
            cachedEditorWidth = -1;
            repaint();
        }
        return;
    }

    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ||
        juce::Time::getMillisecondCounter() - targetChangedTime < tooltipDelayMs)
    {
        if (!tooltipBounds.isEmpty())
        {
            tooltipBounds = {};
            // The box disappears while the rest time runs; the cache reset makes sure it is placed
            // once the wait is over.
            cachedEditorWidth = -1; // the box must be placed again once the wait is over
            repaint();
        }
        return;
    }

    shownTooltipText = hoverTooltipText;
    const auto& text = shownTooltipText;

    auto area = tooltipPlacementArea();
    juce::Rectangle<int> avoid;
    bool preferBelow = true;
    const bool eqPage = settingsPageOpen && settingsSubPage == eqSettingsPage;
    // On the EQ page boxes go above their anchor where they can and avoid the band plot.
    if (eqPage)
    {
        preferBelow = false;
        avoid = contentToEditor (bandShapeRect);
    }

    // If nothing that affects the placement has changed, the box stays where it is and no size is
    // measured again.
    if (lastHoverPosition == cachedHoverPosition && tooltipAnchor == cachedAnchor && W == cachedEditorWidth &&
        area == cachedArea && avoid == cachedAvoid && preferBelow == cachedPreferBelow && text == cachedTooltipText)
        return;

    // Size.
    const float scale = juce::jmax (uiScaleFactor, 1.0f);
    // At scale 1 the margins are 8 and 7, at scale 2 they are 16 and 14.
    const int marginX = juce::roundToInt (8.0f * scale), marginY = juce::roundToInt (7.0f * scale);
    const LongTooltipStyle style{this, readoutFontHeight (uiScaleFactor), false, marginX, marginY};
    auto measure = [&] (const juce::String& t, int w) { return layoutLongTooltipText (style, t, w); };
    const int availW = juce::jmax (W - 8, 80);
    int boxW = 0, boxH = 0;

    // At scale 1 in a 400-wide editor: availW 392, text width 376, box 220 wide. The box only
    // widens to the widest measured text, at most 392, and its height is the tallest text at the
    // final width, kept in 40 .. 260.
    if (isWideTooltip (text))
    {
        const bool big = uiScaleFactor > 1.5f;
        const int maxBoxW = juce::jmin (availW, big ? 700 : 392);
        const int textW = juce::jmax (maxBoxW - 2 * marginX, 40);
        const int prefW = big ? 580 : 220;
        boxW = juce::jmin (availW, prefW);

        // The two mode controls always get the same box.
        const auto texts = isModeTooltip (text)
                               ? juce::StringArray{TooltipTexts::autoGain, TooltipTexts::outputLimiting}
                               : juce::StringArray{text};
        int widest = prefW;
        for (auto& t : texts)
            widest = juce::jmax (widest, measure (t, textW).x);
        if (widest >= boxW)
            boxW = juce::jmin (maxBoxW, widest);
        int h0 = 0;
        for (auto& t : texts)
            h0 = juce::jmax (h0, measure (t, juce::jmax (boxW - 2 * marginX, 40)).y);
        boxH = juce::jlimit (40, 260, h0);
    }
    else
    {
        const bool listed = isListedTooltipTitle (text);
        const bool oneLine = !text.containsChar ('\n');
        // Listed texts are measured up to 560 wide, one-line texts 400, other texts 340. A
        // one-line text measuring 90 wide is widened to 130.
        const int measureW = juce::jmin (availW, listed ? 560 : (oneLine ? 400 : 340));
        boxW = measure (text, measureW).x;
        const int minW = listed ? 160 : (oneLine ? 130 : 140);
        boxW = boxW < minW ? minW : juce::jmin (boxW, availW);
        // The height is measured again at the final text width, the same width paintLongTooltip
        // wraps non-centred texts to. Anything 21 or less becomes 22; listed boxes stop at 320,
        // others at 220.
        const int h = measure (text, juce::jmax (juce::jmin (boxW - 2 * marginX, listed ? 560 : 400), 40)).y;
        boxH = h > 21 ? juce::jmin (h, listed ? 320 : 220) : 22;
    }

    int gap =
        (settingsPageOpen && (settingsSubPage == eqSettingsPage || settingsSubPage == filterSettingsPage)) ? 3 : 6;

    // Some lists get their tooltip beside the list itself, wherever the mouse is on them.
    juce::Rectangle<int> special;
    bool specialPreferBelow = true;
    // On the program page the preset and mode texts are anchored to their combo wherever the
    // pointer is over it; the mode boxes prefer to go above.
    if (settingsPageOpen && settingsSubPage == programSettingsPage)
    {
        if (text.startsWith ("Presets / Settings\n"))
            special = contentToEditor (settingsPresetCombo.getBounds());
        else if (text.startsWith ("Auto gain\n"))
        {
            special = contentToEditor (autoGainCombo.getBounds());
            specialPreferBelow = false;
        }
        else if (text.startsWith ("Output limiting\n"))
        {
            special = contentToEditor (outputLimitingCombo.getBounds());
            specialPreferBelow = false;
        }
    }
    else if (!settingsPageOpen && text.startsWith ("Presets / Settings\n"))
    {
        special = contentToEditor (mainPresetCombo.getBounds());
    }

    juce::Rectangle<int> placed;
    if (!special.isEmpty())
    {
        // These boxes use the whole editor inset 4, not the area trimmed above the preset combo
        // and panel, with a gap of 2.
        const juce::Rectangle<int> plainArea (4, 4, juce::jmax (W - 8, 0), juce::jmax (H - 8, 0));
        gap = 2;
        placed = placeTooltipNearAnchor (special, boxW, boxH, plainArea, gap, avoid, specialPreferBelow);
    }
    else if (tooltipAnchor.isEmpty())
    {
        // With no anchor the box goes below a 1 x 1 point at the mouse.
        placed = placeTooltipNearAnchor ({lastHoverPosition.x, lastHoverPosition.y, 1, 1}, boxW, boxH, area, gap, avoid,
                                         true);
    }
    else
    {
        placed = placeTooltipNearAnchor (tooltipAnchor, boxW, boxH, area, gap, avoid, preferBelow);
    }

    cachedHoverPosition = lastHoverPosition;
    cachedAnchor = tooltipAnchor;
    cachedEditorWidth = W;
    cachedArea = area;
    cachedAvoid = avoid;
    cachedPreferBelow = preferBelow;
    cachedTooltipText = text;

    // A repaint only happens when the box actually moves or changes size.
    if (placed != tooltipBounds)
    {
        tooltipBounds = placed;
        repaint();
    }
}

juce::Rectangle<int> TarnwellAudioProcessorEditor::placeTooltipNearAnchor (juce::Rectangle<int> A, int w, int h,
                                                                           juce::Rectangle<int> area, int gap,
                                                                           juce::Rectangle<int> avoid, bool preferBelow)
{
    // The box is centred on the anchor. For an anchor at (100, 100, 50, 20) and a 120 x 40 box
    // with gap 6: x0 = 65, above = 54, below = 126.
    const int x0 = A.getX() + A.getWidth() / 2 - w / 2;
    const int above = A.getY() - h - gap;
    const int below = A.getBottom() + gap;
    auto box = [w, h] (int x, int y) { return juce::Rectangle<int> (x, y, w, h); };

    int y = 0;
    // Below is tried first, then above if the box would hit the avoided area. Otherwise above is
    // tried first, then below when too near the top or over the avoided area. Running past the
    // bottom then sends the box above again.
    if (preferBelow)
    {
        y = below;
        if (!avoid.isEmpty() && overlaps (box (x0, y), avoid))
            y = above;
    }
    else
    {
        y = above;
        if (y < area.getY() + 2)
            y = below;
        if (!avoid.isEmpty() && overlaps (box (x0, y), avoid))
            y = below;
    }

    if (y + h > area.getBottom() - 2)
        y = above;

    const int xLo = area.getX() + 2, xHi = area.getRight() - w - 2;
    const int yLo = area.getY() + 2, yHi = area.getBottom() - h - 2;
    // The box is kept 2 inside the area. When it is wider or taller than the area, limitTo puts it
    // at the left or top.
    int x = limitTo (x0, xLo, xHi);
    y = limitTo (y, yLo, yHi);

    // A 1 x 1 anchor (the mouse point), or a box that no longer covers its anchor, is taken as it
    // is.
    if ((A.getWidth() <= 1 && A.getHeight() <= 1) || !overlaps (box (x, y), A))
        return box (x, y);

    // If it does cover the anchor, above is tried first, then below, and if both cover it the box
    // goes beside the anchor. It goes right if that fits, else left if that fits, vertically
    // centred on the anchor.
    const int yA = limitTo (above, yLo, yHi);
    const int yB = limitTo (below, yLo, yHi);
    if (!overlaps (box (x, yA), A))
    {
        y = yA;
    }
    else
    {
        y = yB;
        if (overlaps (box (x, yB), A))
        {
            // Neither above nor below is free: beside the anchor.
            if (A.getRight() + gap + w > area.getRight() - 2)
            {
                const int left = juce::jmin (A.getX() - w - gap, area.getRight() - w - 2);
                if (left >= area.getX() + 2)
                    x = left;
            }
            else
            {
                x = limitTo (A.getRight() + gap, xLo, xHi);
            }
            y = limitTo (A.getY() + A.getHeight() / 2 - h / 2, yLo, yHi);
        }
    }

    // If it still covers the anchor, the box ends up in the clamped position above.
    if (overlaps (box (x, y), A))
        y = yA;
    return box (x, y);
}

//==============================================================================
// Drawing (the last step of paintOverChildren)

bool TarnwellAudioProcessorEditor::isLongTooltipDrawable() const
{
    if (tooltipBounds.isEmpty() || shownTooltipText.isEmpty())
        return false;

    // An open list covers the page: no box over it.
    if (settingsPageOpen && settingsSubPage == programSettingsPage &&
        (autoGainCombo.isPopupActive() || outputLimitingCombo.isPopupActive() || windowSizeCombo.isPopupActive() ||
         settingsPresetCombo.isPopupActive()))
        return false;
    // On the main page an open preset list also keeps the box from being drawn.
    return settingsPageOpen || !mainPresetCombo.isPopupActive();
}

void TarnwellAudioProcessorEditor::paintLongTooltip (juce::Graphics& g)
{
    if (!isLongTooltipDrawable())
        return;

    // A repaint elsewhere (a meter, a button) leaves the box as it is on screen.
    if (!g.clipRegionIntersects (tooltipBounds))
        return;

    const auto& text = shownTooltipText;
    const float scale = juce::jmax (uiScaleFactor, 1.0f);
    // At least 1 x 1, so the image is never created with a size of zero.
    const int iw = tooltipBounds.getWidth() < 2 ? 1 : tooltipBounds.getWidth();
    const int ih = tooltipBounds.getHeight() < 2 ? 1 : tooltipBounds.getHeight();

    // Laying the text out is the costly part: done once per text, box size and scale.
    if (text != tooltipImageText || tooltipImage.getWidth() != iw || tooltipImage.getHeight() != ih
        || scale != tooltipImageScale)
    {
        const int marginX = juce::roundToInt (8.0f * scale), marginY = juce::roundToInt (7.0f * scale);
        const bool centred = isCentredClassTooltip (text);
        const bool listed = isListedTooltipTitle (text);
        // Wrap width for the text: centred texts use the whole box less the margins, others are
        // capped at 560 or 400 as when they were measured, so the lines break as in the box size.
        const int textW = centred ? juce::jmax (tooltipBounds.getWidth() - 2 * marginX, 40)
                                  : juce::jmax (juce::jmin (tooltipBounds.getWidth() - 2 * marginX, listed ? 560 : 400), 40);
        const auto layout = makeTooltipLayout (text, readoutFontHeight (uiScaleFactor), false, centred, (float)textW);

        // Rendered off screen first, so the box is opaque whatever lies under it.
        tooltipImage = juce::Image (juce::Image::ARGB, iw, ih, true);
        juce::Graphics ig (tooltipImage);
        ig.fillAll (juce::Colours::black);
        layout.draw (ig, juce::Rectangle<float> ((float)marginX, (float)marginY, (float)(iw - 2 * marginX),
                                                 (float)(ih - 2 * marginY)));
        tooltipImageText = text;
        tooltipImageScale = scale;
    }

    juce::Graphics::ScopedSaveState saved (g);
    // Full opacity, so the box is copied onto the screen unfaded, whatever opacity the context
    // had.
    g.setOpacity (1.0f);
    g.drawImageAt (tooltipImage, tooltipBounds.getX(), tooltipBounds.getY());
    g.setColour (tooltipOutline);
    // A 1-unit grey outline drawn over the image's edge.
    g.drawRect (tooltipBounds, 1);
}
