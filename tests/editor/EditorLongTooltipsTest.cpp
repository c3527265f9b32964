// Long tooltips: placement beside the anchor, the 450 ms rest, suppression while a button is
// held, the region texts, sizing at both interface scales, and the box as painted.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editor_test;
using Editor = TarnwellAudioProcessorEditor;
using Rect = juce::Rectangle<int>;

namespace
{
juce::Point<int> editorPointOf (const Editor& e, float u, float v)
{
    return juce::Point<float> (u, v).transformedBy (e.getContentTransform()).roundToInt();
}

juce::Point<int> editorCentreOf (const Editor& e, const juce::Component& c)
{
    const auto r = c.getBounds().toFloat().getCentre();
    return editorPointOf (e, r.x, r.y);
}

Rect editorBoundsOf (const Editor& e, Rect contentRect)
{
    return contentRect.toFloat().transformedBy (e.getContentTransform()).getSmallestIntegerContainer();
}

/** Makes the rest time count as passed (or not) without waiting. */
void restedFor (Editor& e, juce::uint32 ms)
{
    e.targetChangedTime = juce::Time::getMillisecondCounter() - ms;
}

juce::String titleOf (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false);
}
} // namespace

TEST (EditorLongTooltips, PlacementBesideTheAnchor)
{
    // Worked examples for the cases below, all in this area with its right edge at 396 and bottom
    // at 262. The first case has an anchor centred at x 130, so x = 130 - 65 = 65, and y = anchor
    // bottom 70 + gap 6 = 76. In the second case, below would end at 246 + 30 = 276, past 262, so
    // the box goes above at 220 - 6 - 30 = 184.
    const Rect area (4, 4, 392, 258); // a 400 x 266 editor less 4 at each side
    struct Case
    {
        const char* name;
        Rect anchor;
        int w, h, gap;
        Rect avoid;
        bool preferBelow;
        Rect expected;
    };
    // More traced cases. "2 from the right edge" has its centre at 390 and would start at 325, so
    // it is pulled left to 394 - 130 = 264. The first avoided-area case would sit above at 67..97,
    // which crosses the avoided 60..80, so it goes below at 123. In "on the right", below would
    // end at 316 and above would start at -56, so the box sits at 250 + 6 = 256 with its centre at
    // the anchor's y of 130, which gives y 55.
    const Case cases[] = {
        {"below, centred, 6 apart", {100, 50, 60, 20}, 130, 30, 6, {}, true, {65, 76, 130, 30}},
        {"above when below leaves the area", {100, 220, 60, 20}, 130, 30, 6, {}, true, {65, 184, 130, 30}},
        {"above when preferred", {100, 100, 60, 20}, 130, 30, 3, {}, false, {65, 67, 130, 30}},
        {"below when above leaves the area", {100, 10, 60, 20}, 130, 30, 3, {}, false, {65, 33, 130, 30}},
        {"below when above covers the avoided area",
         {100, 100, 60, 20},
         130,
         30,
         3,
         {50, 60, 300, 20},
         false,
         {65, 123, 130, 30}},
        {"above when below covers the avoided area",
         {100, 100, 60, 20},
         130,
         30,
         6,
         {50, 130, 300, 20},
         true,
         {65, 64, 130, 30}},
        {"2 from the left edge", {0, 50, 20, 20}, 130, 30, 6, {}, true, {6, 76, 130, 30}},
        {"2 from the right edge", {380, 50, 20, 20}, 130, 30, 6, {}, true, {264, 76, 130, 30}},
        {"as wide as the area less its margins, from the left",
         {0, 50, 20, 20},
         392,
         30,
         6,
         {},
         true,
         {6, 76, 392, 30}},
        {"as wide as the area less its margins, from the right",
         {300, 50, 60, 20},
         392,
         30,
         6,
         {},
         true,
         {2, 76, 392, 30}},
        {"a point anchor may be covered", {200, 250, 1, 1}, 130, 30, 6, {}, true, {135, 214, 130, 30}},
        {"neither above nor below: on the right", {150, 100, 100, 60}, 130, 150, 6, {}, true, {256, 55, 130, 150}},
        {"neither above nor below: on the left", {250, 100, 100, 60}, 130, 150, 6, {}, true, {114, 55, 130, 150}},
    };

    // The two over-wide cases pin which margin survives when the box cannot fit inside both.
    // Spilling left gives x 6; spilling right gives a right edge at 394, which puts x at 2.
    for (const auto& c : cases)
        EXPECT_EQ (Editor::placeTooltipNearAnchor (c.anchor, c.w, c.h, area, c.gap, c.avoid, c.preferBelow), c.expected)
            << c.name;
}

TEST (EditorLongTooltips, ShownAfter450MsOfRestBelowTheKnob)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.globalTooltipsEnabled = true;

    e.resolveHoverTooltip (editorCentreOf (e, e.lowGainKnob));
    // Only the first line is compared; the rest of a long tooltip's text is free to change without
    // breaking this test.
    EXPECT_EQ (titleOf (e.hoverTooltipText), "Low band gain");

    struct Step
    {
        juce::uint32 restedMs;
        bool shown;
    };
    // The steps 440 ms (hidden) and 460 ms (shown) bracket the 450 ms threshold closely, and both
    // checks must agree at each step: the bounds are set, and the box is drawable.
    for (auto step : {Step{0, false}, Step{300, false}, Step{440, false}, Step{460, true}})
    {
        // Each step rewinds the change time afresh rather than adding to the last one, so every
        // step is an independent rest of exactly that many milliseconds.
        restedFor (e, step.restedMs);
        e.updateLongTooltip();
        EXPECT_EQ (!e.tooltipBounds.isEmpty(), step.shown) << step.restedMs << " ms";
        EXPECT_EQ (e.isLongTooltipDrawable(), step.shown);
    }

    // Centred on the knob, 6 below it (or above when it would not fit); at least 130 x 22.
    const auto knob = editorBoundsOf (e, e.lowGainKnob.getBounds());
    const auto box = e.tooltipBounds;
    EXPECT_GE (box.getWidth(), 130);
    EXPECT_GE (box.getHeight(), 22);
    EXPECT_TRUE (box.getY() == knob.getBottom() + 6 || box.getBottom() == knob.getY() - 6) << box.toString();
    // The box centre is expected at the knob centre clamped so the box stays 2 inside the 4-pixel
    // border of a 400-wide editor. The lower limit is 6 + w/2 and the upper is 394 - w/2. The
    // tolerance of 1 absorbs integer halving of odd widths.
    EXPECT_NEAR (box.getCentreX(), juce::jlimit (6 + box.getWidth() / 2, 394 - box.getWidth() / 2, knob.getCentreX()),
                 1);
    const auto area = e.tooltipPlacementArea();
    // The placement area reduced by 2 must hold the whole box, on top of the horizontal check
    // above, so the vertical margin is also held.
    EXPECT_TRUE (area.reduced (2).contains (box)) << box.toString() << " in " << area.toString();

    // Nothing relevant changed: the placement is kept (the cache answers).
    const auto cachedText = e.cachedTooltipText;
    e.updateLongTooltip();
    EXPECT_EQ (e.tooltipBounds, box);
    // After a repeat update with the same target and text, the cached text is the shown text and
    // the bounds are unchanged, so no new placement was computed.
    EXPECT_EQ (cachedText, e.shownTooltipText);

    // Straight to the next knob: the box vanishes at once and the new one waits again.
    e.resolveHoverTooltip (editorCentreOf (e, e.midGainKnob));
    // The box goes as soon as the target changes, without waiting for an update, so no stale box
    // ever appears beside the wrong knob.
    EXPECT_TRUE (e.tooltipBounds.isEmpty());
    EXPECT_EQ (titleOf (e.hoverTooltipText), "Mid band gain");
    e.updateLongTooltip();
    EXPECT_TRUE (e.tooltipBounds.isEmpty());
    restedFor (e, 460);
    e.updateLongTooltip();
    EXPECT_FALSE (e.tooltipBounds.isEmpty());

    // With the real timer: not before 450 ms (a busy machine can only make it later; the
    // limit is against a hang).
    e.resolveHoverTooltip (editorCentreOf (e, e.highGainKnob));
    const auto start = juce::Time::getMillisecondCounter();
    // Here the wait is measured in real time, with no rewinding, so the 450 ms rule is also
    // checked against the actual timer and not only the stored change time.
    ASSERT_TRUE (pumpUntil ([&] { return !e.tooltipBounds.isEmpty(); }, 20000));
    const auto waited = juce::Time::getMillisecondCounter() - start;
    // The unsigned literal matches the uint32 millisecond counter, and the subtraction stays
    // correct across counter wraparound.
    EXPECT_GE (waited, 450u);

    // Soon after: the first tick of the timer once the rest is past shows it.
    e.resolveHoverTooltip (editorCentreOf (e, e.lowGainKnob));
    EXPECT_TRUE (e.tooltipBounds.isEmpty());
    restedFor (e, 460);
    // The timer callback is driven directly, with no event loop, to show that one tick after the
    // rest has passed is enough to bring up the box.
    e.timerCallback();
    EXPECT_FALSE (e.tooltipBounds.isEmpty());
}

TEST (EditorLongTooltips, NoneWhileAButtonIsHeldAndAReleaseRestartsTheWait)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.globalTooltipsEnabled = true;
    // The knob centre is computed once in editor coordinates and reused for every re-resolve
    // below, so only the button state differs between phases.
    const auto knob = editorCentreOf (e, e.filterKnob);

    e.resolveHoverTooltip (knob);
    restedFor (e, 460);
    e.updateLongTooltip();
    ASSERT_FALSE (e.tooltipBounds.isEmpty());

    // A press on a child (the knob) as the forwarder sees it.
    e.childTooltipForwarder.mouseDown (mouseEventAt (e.filterKnob, {40.0f, 40.0f}));
    EXPECT_TRUE (e.buttonHeld);
    EXPECT_TRUE (e.tooltipBounds.isEmpty());
    e.childTooltipForwarder.mouseDrag (mouseEventAt (e.filterKnob, {40.0f, 30.0f}));
    // Even a fresh resolve at the knob and a 2000 ms rest produce no text while the button is
    // held, so holding suppresses resolving itself, not just showing.
    e.resolveHoverTooltip (knob);
    restedFor (e, 2000);
    e.updateLongTooltip();
    EXPECT_TRUE (e.hoverTooltipText.isEmpty());
    EXPECT_TRUE (e.tooltipBounds.isEmpty());

    // The release restarts the 450 ms wait.
    e.childTooltipForwarder.mouseUp (mouseEventAt (e.filterKnob, {40.0f, 30.0f}, {}));
    EXPECT_FALSE (e.buttonHeld);
    e.resolveHoverTooltip (knob); // the editor's mouse position is not the knob's under a virtual display
    EXPECT_EQ (titleOf (e.hoverTooltipText), "Filter cutoff");
    e.updateLongTooltip();
    // Right after release the box stays hidden even though the earlier rests were long; the
    // release resets the change time, so the full 450 ms must pass again.
    EXPECT_TRUE (e.tooltipBounds.isEmpty());
    restedFor (e, 460);
    e.updateLongTooltip();
    EXPECT_FALSE (e.tooltipBounds.isEmpty());

    // The editor's own press and drag clear as well.
    e.mouseDown (mouseEventAt (e, editorPointOf (e, 200.0f, 100.0f).toFloat()));
    EXPECT_TRUE (e.tooltipBounds.isEmpty());
    EXPECT_TRUE (e.buttonHeld);
    e.mouseUp (mouseEventAt (e, editorPointOf (e, 200.0f, 100.0f).toFloat(), {}));
    EXPECT_FALSE (e.buttonHeld);

    // Leaving the editor clears everything.
    e.resolveHoverTooltip (knob);
    restedFor (e, 460);
    e.updateLongTooltip();
    ASSERT_FALSE (e.tooltipBounds.isEmpty());
    // The point (-5, -5) lies outside the editor's bounds, so this is an exit; it clears both the
    // resolved text and the shown box, not only the box.
    e.mouseExit (mouseEventAt (e, {-5.0f, -5.0f}, {}));
    EXPECT_TRUE (e.tooltipBounds.isEmpty());
    EXPECT_TRUE (e.hoverTooltipText.isEmpty());
}

TEST (EditorLongTooltips, TooltipsOffMeansNoneAtAll)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.globalTooltipsEnabled = false;
    // The three points are a knob, the title strip and the automation bar, the same spots that
    // give "Low band gain", "Settings" and "Automation Panel" when tooltips are on. So the off
    // switch is checked on controls and on plain regions alike.
    for (auto p :
         {editorCentreOf (e, e.lowGainKnob), editorPointOf (e, 200.0f, 10.0f), editorPointOf (e, 100.0f, 226.0f)})
    {
        e.resolveHoverTooltip (p);
        // A 2000 ms rest, far past 450 ms, so the box is missing because tooltips are off and not
        // because the rest is too short.
        restedFor (e, 2000);
        e.updateLongTooltip();
        EXPECT_TRUE (e.hoverTooltipText.isEmpty());
        EXPECT_TRUE (e.tooltipBounds.isEmpty());
        EXPECT_FALSE (e.isLongTooltipDrawable());
    }
}

TEST (EditorLongTooltips, RegionTexts)
{
    struct Case
    {
        const char* name;
        const char* view; // "main", "panel", "strip", "optionals" (strip and main resonance), "eq", "filter", "program"
        std::function<juce::Point<float> (Editor&)> where; // content coordinates
        const char* title;                                 // empty: no tooltip
    };
    // at gives a fixed content point. centre reads a component's bounds only when called, so it
    // sees the layout of the view set up for that case.
    auto at = [] (float u, float v) { return [u, v] (Editor&) { return juce::Point<float> (u, v); }; };
    auto centre = [] (std::function<juce::Component&(Editor&)> c)
    { return [c] (Editor& e) { return c (e).getBounds().toFloat().getCentre(); }; };

    const std::vector<Case> cases = {
        {"title strip", "main", at (200, 10), "Settings"},
        {"title strip on a settings page", "eq", at (10, 10), "Settings"},
        {"left of the main page's title strip", "main", at (20, 10), "EQ section power"},
        {"split bar", "eq", at (100, 67), "EQ split bar"},
        {"low-mid split readout", "eq", centre ([] (Editor& e) -> juce::Component& { return e.splitReadouts[0]; }),
         "Low/mid crossover"},
        {"ceiling readout", "eq", centre ([] (Editor& e) -> juce::Component& { return e.splitReadouts[2]; }),
         "High band display ceiling"},
        {"mid floor readout", "eq", centre ([] (Editor& e) -> juce::Component& { return e.floorReadouts[1]; }),
         "Mid band attenuation floor"},
        {"band plot", "eq", at (200, 150), "EQ overlap"},
        {"high overlap readout", "eq", centre ([] (Editor& e) -> juce::Component& { return e.overlapReadouts[2]; }),
         "High band overlap width"},
        {"slope choice", "eq", centre ([] (Editor& e) -> juce::Component& { return e.overlapSlopeCombo; }),
         "Overlap shape slope"},
        {"low curve preview", "filter", at (100, 120), "Low filter curve"},
        {"high curve readout", "filter", centre ([] (Editor& e) -> juce::Component& { return e.curveReadouts[1]; }),
         "High filter curve amount"},
        {"resonance knob", "filter", centre ([] (Editor& e) -> juce::Component& { return e.resonanceKnob; }),
         "Filter resonance"},
        {"split bar place on the filter page: nothing", "filter", at (100, 60), ""},
        {"main preset list", "main", centre ([] (Editor& e) -> juce::Component& { return e.mainPresetCombo; }),
         "Presets / Settings"},
        {"automation bar", "main", at (100, 226), "Automation Panel"},
        {"4 below the bar", "main", at (100, 234), "Automation Panel"},
        // Where a control reaches into the bar, its tooltip shows: a click there is the control's.
        {"main resonance knob over the bar", "optionals",
         [] (Editor& e) { return juce::Point<float> ((float) e.mainResonanceKnob.getBounds().getCentreX(), 225.0f); },
         "Filter resonance"},
        {"gain strip slider over the bar", "optionals",
         [] (Editor& e) { return juce::Point<float> ((float) e.gainStrip->getBounds().getCentreX(), 224.0f); },
         "Main output gain"},
        {"the bar beside them", "optionals",
         [] (Editor& e) { return juce::Point<float> ((float) e.mainResonanceKnob.getX() - 4.0f, 225.0f); },
         "Automation Panel"},
        {"below the main resonance knob", "optionals",
         [] (Editor& e) { return juce::Point<float> ((float) e.mainResonanceKnob.getBounds().getCentreX(), 231.0f); },
         "Automation Panel"},
        {"lane button", "panel", centre ([] (Editor& e) -> juce::Component& { return e.laneWriteButtons[1]; }),
         "Mid Automation Write"},
        {"empty panel area", "panel", at (100, 180), "Automation Panel"},
        {"MotionRec file label", "panel", centre ([] (Editor& e) -> juce::Component& { return e.motionRecFileName; }),
         "MotionRec file name"},
        {"meter side column", "strip",
         [] (Editor& e) { return e.gainStrip->getBounds().toFloat().getTopLeft() + juce::Point<float> (10, 10); },
         "IN / OUT"},
        {"meter side column above its zone", "strip",
         [] (Editor& e) { return e.gainStrip->getBounds().toFloat().getTopLeft() + juce::Point<float> (10, 3); }, ""},
        {"hold button", "strip",
         [] (Editor& e) { return e.gainStrip->getBounds().toFloat().getTopRight() + juce::Point<float> (-10, 10); },
         "HOLD"},
        {"meter bar", "strip",
         [] (Editor& e) { return e.gainStrip->getBounds().toFloat().getTopLeft() + juce::Point<float> (100, 20); },
         "Level meter"},
        {"auto gain list", "program", centre ([] (Editor& e) -> juce::Component& { return e.autoGainCombo; }),
         "Auto gain"},
        {"empty program page", "program", at (200, 200), ""},
    };

    // Each case builds a fresh fixture, so the page and panel toggles of one case never carry into
    // the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        e.globalTooltipsEnabled = true;
        const juce::String view (c.view);
        if (view == "panel")
            e.toggleAutomationPanel();
        else if (view == "strip")
            e.setShowMainFilterGainUi (true);
        else if (view == "optionals")
        {
            e.setShowMainFilterGainUi (true);
            e.setShowMainResonanceUi (true);
        }
        else if (view == "eq" || view == "filter")
        {
            e.toggleSettingsPage();
            e.showSettingsSubPage (view == "eq" ? Editor::eqSettingsPage : Editor::filterSettingsPage);
        }
        else if (view == "program")
            e.openProgramSettingsPage();
        // Cleared for every view, so any just-toggled state left by the setup above cannot change
        // the text being resolved.
        e.panelJustToggled = false;

        // The point is computed only after the view switch, because components such as the gain
        // strip are placed by that switch.
        const auto p = c.where (e);
        e.resolveHoverTooltip (editorPointOf (e, p.x, p.y));
        // An empty expected title becomes an empty string, so "no tooltip" cases require the
        // resolved text to be empty, not merely to have a different first line.
        EXPECT_EQ (titleOf (e.hoverTooltipText), juce::String (c.title));
    }
}

TEST (EditorLongTooltips, NoPanelTooltipRightAfterAClickOnTheBar)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.globalTooltipsEnabled = true;
    const auto bar = editorPointOf (e, 100.0f, 226.0f);

    // The first click on the bar opens the panel and the second closes it, so the same bar point
    // is checked for both directions of the toggle.
    for (bool opens : {true, false})
    {
        SCOPED_TRACE (opens ? "opening" : "closing");
        e.automationGrillHitLayer.mouseDown (mouseEventAt (e.automationGrillHitLayer, {50.0f, 5.0f}));
        EXPECT_EQ (e.automationPanelOpen, opens);
        e.resolveHoverTooltip (bar); // the release resolves where the mouse rests
        // Right after the click, resolving at the bar gives no text, so the panel's own tooltip
        // does not pop up over the click that just toggled it.
        EXPECT_TRUE (e.hoverTooltipText.isEmpty());

        // An actual mouse move at the same point brings the text back, so the suppression lasts
        // only until the pointer moves.
        e.mouseMove (mouseEventAt (e, bar.toFloat(), {}));
        EXPECT_EQ (titleOf (e.hoverTooltipText), "Automation Panel");
    }
}

TEST (EditorLongTooltips, SizesAndSpecialAnchorsAtBothScales)
{
    for (int percent : {100, 200})
    {
        SCOPED_TRACE (percent);
        EditorFixture f;
        auto& e = *f.editor;
        // The scale is set before anything is resolved, so both the boxes and the anchor bounds
        // are measured in the scaled layout.
        e.setEditorUiScalePercent (percent);
        e.globalTooltipsEnabled = true;
        e.openProgramSettingsPage();

        std::map<juce::String, Rect> boxes;
        for (auto* combo : {&e.autoGainCombo, &e.outputLimitingCombo})
        {
            e.resolveHoverTooltip (editorCentreOf (e, *combo));
            restedFor (e, 460);
            e.updateLongTooltip();
            const auto box = e.tooltipBounds;
            ASSERT_FALSE (box.isEmpty());
            boxes[titleOf (e.shownTooltipText)] = box;

            // Above its list with a gap of 2, when there is room.
            const auto anchor = editorBoundsOf (e, combo->getBounds());
            // Only checked when there is room: the anchor's top minus the box height minus the gap
            // of 2 must be at least 6 (area top 4 plus margin 2). Otherwise the placement may
            // legitimately fall below.
            if (anchor.getY() - box.getHeight() - 2 >= 6)
            {
                EXPECT_EQ (box.getBottom(), anchor.getY() - 2);
            }
        }
        ASSERT_EQ (boxes.size(), 2u);
        // The two lists' long texts must get boxes of identical size at each scale, so their
        // layout is shared rather than sized to each text separately.
        EXPECT_EQ (boxes["Auto gain"].getWidth(), boxes["Output limiting"].getWidth());
        EXPECT_EQ (boxes["Auto gain"].getHeight(), boxes["Output limiting"].getHeight());
        const int width = boxes["Auto gain"].getWidth();
        if (percent == 200)
        {
            EXPECT_GE (width, 580);
            EXPECT_LE (width, 700);
        }
        else
        {
            EXPECT_GE (width, 220);
            // The upper bound 392 is the width of the placement area at 100 percent, as in the
            // placement test above.
            EXPECT_LE (width, 392);
        }
        // Doubling the scale takes the readout font from 13 to 22, not to 26, so box sizes at 200
        // percent are not simply twice those at 100 percent.
        EXPECT_FLOAT_EQ (Editor::readoutFontHeight (e.uiScaleFactor), percent == 200 ? 22.0f : 13.0f);
    }

    // A one-line text gets the minimum box.
    EditorFixture f;
    auto& e = *f.editor;
    e.globalTooltipsEnabled = true;
    e.resolveHoverTooltip (editorCentreOf (e, e.killLowButton));
    // This text has no newline, so the full text is checked, and it must still get at least the
    // 130 x 22 minimum box.
    EXPECT_EQ (e.hoverTooltipText, "Kill Low band");
    restedFor (e, 460);
    e.updateLongTooltip();
    EXPECT_GE (e.tooltipBounds.getWidth(), 130);
    EXPECT_GE (e.tooltipBounds.getHeight(), 22);
}

TEST (EditorLongTooltips, OnTheEqPageAboveUnlessTheBandPlotIsInTheWay)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.globalTooltipsEnabled = true;
    // Toggling the settings page with no sub-page chosen is enough for the EQ controls used below,
    // which this test expects on the page it opens.
    e.toggleSettingsPage();

    // The slope choice: room above, so above with the settings pages' gap of 3.
    e.resolveHoverTooltip (editorCentreOf (e, e.overlapSlopeCombo));
    restedFor (e, 460);
    e.updateLongTooltip();
    const auto slope = editorBoundsOf (e, e.overlapSlopeCombo.getBounds());
    // The anchor is only required to lie inside the combo's bounds, because hovering its text part
    // gives an anchor of its own with the same tooltip.
    EXPECT_TRUE (slope.contains (e.tooltipAnchor)); // the combo, or its text which carries the same tooltip
    EXPECT_EQ (e.tooltipBounds.getBottom(), e.tooltipAnchor.getY() - 3);

    // A readout whose box has no room above: below it, 3 apart.
    e.resolveHoverTooltip (editorCentreOf (e, e.splitReadouts[2]));
    restedFor (e, 460);
    e.updateLongTooltip();
    const auto ceiling = editorBoundsOf (e, e.splitReadouts[2].getBounds());
    // Guarded like the list check above: the below placement is only required when above would
    // come closer than 6 to the area top.
    if (ceiling.getY() - e.tooltipBounds.getHeight() - 3 < 6)
    {
        EXPECT_EQ (e.tooltipBounds.getY(), ceiling.getBottom() + 3);
    }

    // An overlap readout under the band plot: there is no room below it above the preset
    // row, so the box goes above; it stays inside the area and off the readout.
    e.resolveHoverTooltip (editorCentreOf (e, e.overlapReadouts[0]));
    restedFor (e, 460);
    e.updateLongTooltip();
    const auto overlap = editorBoundsOf (e, e.overlapReadouts[0].getBounds());
    // No exact position here; the test only requires that the box does not cover its readout and
    // stays within the area's 2 margin.
    EXPECT_FALSE (e.tooltipBounds.intersects (overlap));
    EXPECT_TRUE (e.tooltipPlacementArea().reduced (2).contains (e.tooltipBounds));
}

TEST (EditorLongTooltips, PaintedAsAnOpaqueBoxWithAGreyOutline)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.globalTooltipsEnabled = true;
    e.resolveHoverTooltip (editorCentreOf (e, e.highGainKnob));
    restedFor (e, 460);
    e.updateLongTooltip();
    const auto box = e.tooltipBounds;
    ASSERT_FALSE (box.isEmpty());

    auto image = snapshot (e, "tooltip-high-gain.png");
    // The left edge at mid-height and the right edge near the top both show the 0xff555555
    // outline. Two pixels in, the fill is opaque black, so nothing behind shows through.
    EXPECT_EQ (image.getPixelAt (box.getX(), box.getCentreY()), juce::Colour (0xff555555));
    EXPECT_EQ (image.getPixelAt (box.getRight() - 1, box.getY() + 2), juce::Colour (0xff555555));
    EXPECT_EQ (image.getPixelAt (box.getX() + 2, box.getY() + 2), juce::Colours::black);
    // Some text pixels are light.
    bool light = false;
    // The scan stays 2 inside each edge to skip the outline, and it stops at the first pixel
    // brighter than 0.8.
    for (int y = box.getY() + 2; y < box.getBottom() - 2 && !light; ++y)
        for (int x = box.getX() + 2; x < box.getRight() - 2 && !light; ++x)
            light = image.getPixelAt (x, y).getBrightness() > 0.8f;
    EXPECT_TRUE (light);
}

TEST (EditorLongTooltips, TheBoxIsLaidOutOncePerTextAndOnlyWhereItIsRepainted)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.globalTooltipsEnabled = true;
    e.resolveHoverTooltip (editorCentreOf (e, e.highGainKnob));
    restedFor (e, 460);
    e.updateLongTooltip();
    const auto box = e.tooltipBounds;
    ASSERT_FALSE (box.isEmpty());

    auto paintClippedTo = [&] (Rect clip)
    {
        // The final argument clears the image, so any pixel set afterwards comes only from the
        // tooltip paint inside the clip.
        juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        juce::Graphics g (image);
        g.reduceClipRegion (clip);
        e.paintLongTooltip (g);
        return image;
    };

    // A repaint elsewhere (a meter beside the box) neither builds nor draws the box.
    const Rect elsewhere = box.getY() > 40 ? Rect (0, 0, e.getWidth(), box.getY() - 1)
                                           : Rect (0, box.getBottom() + 1, e.getWidth(), 40);
    paintClippedTo (elsewhere);
    EXPECT_FALSE (e.tooltipImage.isValid()) << "laid out for a repaint that does not reach it";

    // The first paint over the box builds it; later ones reuse it.
    const auto first = paintClippedTo (box);
    ASSERT_TRUE (e.tooltipImage.isValid());
    // The pixel data pointer identifies the built image, so unchanged pointers below show the
    // layout was reused and not rebuilt.
    const auto* pixels = e.tooltipImage.getPixelData();
    EXPECT_EQ (first.getPixelAt (box.getX(), box.getCentreY()), juce::Colour (0xff555555));
    const auto again = paintClippedTo (box);
    EXPECT_EQ (e.tooltipImage.getPixelData(), pixels);
    EXPECT_EQ (again.getPixelAt (box.getX() + 2, box.getY() + 2), juce::Colours::black);
    // A full paint through the snapshot also reuses the same image, not only the tooltip paint
    // called directly.
    snapshot (e, "tooltip-high-gain-again.png");
    EXPECT_EQ (e.tooltipImage.getPixelData(), pixels);

    // Another text gets its own layout.
    e.resolveHoverTooltip (editorCentreOf (e, e.lowGainKnob));
    restedFor (e, 460);
    e.updateLongTooltip();
    ASSERT_FALSE (e.tooltipBounds.isEmpty());
    paintClippedTo (e.tooltipBounds);
    EXPECT_NE (e.tooltipImage.getPixelData(), pixels);
    // The rebuilt image records the text it was built for, and that text matches the shown text;
    // this pairing is what makes a new text get its own layout.
    EXPECT_EQ (e.tooltipImageText, e.shownTooltipText);
}

TEST (EditorLongTooltips, GoneOnceThePointerLeavesTheWindowAndNotBackUntilItReturns)
{
    // The pointer rests on a control until its box shows, then leaves the window, as the
    // windowing system reports it through the window's peer. A file chooser of JUCE's own
    // is a window of its own that holds the input (modal); another program's chooser is a
    // window the pointer simply moves into.
    enum class Away
    {
        // The pointer moves out of the editor's window into empty desktop space.
        outOfTheWindow,
        // The pointer moves into a separate desktop window that does not hold the input.
        ontoAnotherWindow,
        // The pointer moves into a separate window that is made modal before the pointer enters
        // it.
        ontoAWindowHoldingTheInput,
    };
    struct Case
    {
        const char* name;
        Away away;
        std::function<juce::Component&(Editor&)> control;
    };
    const Case cases[] = {
        {"out of the window from a knob", Away::outOfTheWindow,
         [] (Editor& e) -> juce::Component& { return e.lowGainKnob; }},
        {"out of the window from the preset name", Away::outOfTheWindow,
         [] (Editor& e) -> juce::Component& { return e.mainPresetCombo; }},
        {"onto another window", Away::ontoAnotherWindow, [] (Editor& e) -> juce::Component& { return e.filterKnob; }},
        {"onto a chooser holding the input", Away::ontoAWindowHoldingTheInput,
         [] (Editor& e) -> juce::Component& { return e.highGainKnob; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        e.globalTooltipsEnabled = true;
        PeerMouse mouse (e);
        auto& control = c.control (e);
        mouse.move (control, control.getLocalBounds().getCentre().toFloat());
        ASSERT_TRUE (e.hoverTooltipText.isNotEmpty());
        restedFor (e, 460);
        e.timerCallback();
        ASSERT_TRUE (e.isLongTooltipDrawable());

        // The other window is declared before its mouse, so the mouse is destroyed first. The
        // explicit reset below keeps the same order before the window leaves the desktop.
        juce::Component otherWindow;
        std::unique_ptr<PeerMouse> otherMouse;
        if (c.away == Away::outOfTheWindow)
        {
            // (-20, -20) lies outside the editor, sent through its own peer.
            mouse.move (e, {-20.0f, -20.0f});
        }
        else
        {
            // Reduced by 40, the window sits over the middle of the editor's screen area. So the
            // pointer is still above the editor on screen but belongs to another window.
            otherWindow.setBounds (e.getScreenBounds().reduced (40));
            otherWindow.addToDesktop (0);
            otherWindow.setVisible (true);
            if (c.away == Away::ontoAWindowHoldingTheInput)
                otherWindow.enterModalState (false);
            otherMouse = std::make_unique<PeerMouse> (otherWindow);
            otherMouse->move (otherWindow, otherWindow.getLocalBounds().getCentre().toFloat());
        }

        // By the next tick at the latest, and not back however long the pointer stays away.
        e.timerCallback();
        EXPECT_FALSE (e.isLongTooltipDrawable());
        EXPECT_TRUE (e.tooltipBounds.isEmpty());
        // Five minutes of rest, so a returning box could not be missed for lack of waiting.
        restedFor (e, 5 * 60 * 1000);
        e.timerCallback();
        EXPECT_FALSE (e.isLongTooltipDrawable());
        EXPECT_TRUE (e.hoverTooltipText.isEmpty());

        if (otherWindow.isCurrentlyModal())
        {
            // The chooser closes with the pointer still away: nothing comes back either.
            otherWindow.exitModalState (0);
            e.timerCallback();
            EXPECT_FALSE (e.isLongTooltipDrawable());
        }
        otherMouse.reset();
        otherWindow.removeFromDesktop();

        // The pointer back on the control: the box shows again after its rest.
        mouse.move (control, control.getLocalBounds().getCentre().toFloat());
        restedFor (e, 460);
        e.timerCallback();
        EXPECT_TRUE (e.isLongTooltipDrawable());
    }
}
