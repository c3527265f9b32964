// Editing on the EQ Settings and Filter Settings pages with synthetic mouse events on the
// real editor: split markers, readout drags, typed values, double-click resets, the curve
// link, and the host gestures each edit produces.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace editor_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
// Shift held with the left button puts drags into fine mode: the cases expect fine drags to move
// values in much smaller steps than coarse ones.
const auto shiftButton =
    juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

/** Also keeps the last normalised value each parameter handed to the host. */
struct ValueListener : public HostListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float value) override
    {
        HostListener::audioProcessorParameterChanged (p, index, value);
        lastValue[index] = value;
    }
    // Keyed by parameter index. An index never reported has no entry, and operator[] then yields
    // 0.
    std::map<int, float> lastValue;
};

// Looks the parameter up by ID and dereferences the result, so the ID must name an existing
// parameter of the engine.
juce::RangedAudioParameter& param (TarnwellAudioProcessor& engine, const char* id)
{
    return *engine.parameterState.getParameter (id);
}

// Returns the parameter in its own units, such as Hz, rather than the 0..1 value the host sees.
float plain (TarnwellAudioProcessor& engine, const char* id)
{
    auto& p = param (engine, id);
    return p.convertFrom0to1 (p.getValue());
}

// Converts to 0..1 and sets the parameter with host notification. An attached listener therefore
// counts a change without a begin or end, which is how a controller or host move looks.
void setPlain (TarnwellAudioProcessor& engine, const char* id, float value)
{
    auto& p = param (engine, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Test coordinates are in the editor's content units. Mapping them through the content transform
// lets the same numbers hit the same controls at any window size or scale.
juce::Point<float> toEditor (const Editor& e, float u, float v)
{
    return juce::Point<float> (u, v).transformedBy (e.getContentTransform());
}

// Left-button press by default. Pass shiftButton for a fine-mode press.
void press (Editor& e, float u, float v, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    e.mouseDown (mouseEventAt (e, toEditor (e, u, v), mods));
}

void dragTo (Editor& e, float u, float v, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    e.mouseDrag (mouseEventAt (e, toEditor (e, u, v), mods));
}

// Releases with no modifiers, since by mouseUp no button is reported as held.
void release (Editor& e, float u, float v)
{
    e.mouseUp (mouseEventAt (e, toEditor (e, u, v), juce::ModifierKeys()));
}

/** A double-click as JUCE hands it over: down, up, a second down counted as the second
    click, up, and then mouseDoubleClick. */
void doubleClick (Editor& e, float u, float v)
{
    const auto at = toEditor (e, u, v);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    e.mouseDown (mouseEventAt (e, at, left, 1));
    e.mouseUp (mouseEventAt (e, at, left, 1));
    e.mouseDown (mouseEventAt (e, at, left, 2));
    e.mouseUp (mouseEventAt (e, at, left, 2));
    e.mouseDoubleClick (mouseEventAt (e, at, left, 2));
}

// Toggles only when the settings page is closed, because toggling an open page would close it. It
// then switches to the requested sub-page.
void openPage (Editor& e, Editor::SettingsSubPage page)
{
    if (!e.settingsPageOpen)
        e.toggleSettingsPage();
    e.showSettingsSubPage (page);
}

// Centre of the component's bounds in its parent's coordinates. The readouts are then addressed in
// content units, the same units press and dragTo take.
juce::Point<float> centreOf (const juce::Component& c)
{
    return c.getBounds().toFloat().getCentre();
}

/** Types a value into a readout the way a user does: open its editor, type, close. */
void typeInto (juce::Label& readout, const juce::String& text)
{
    readout.showEditor();
    auto* editor = readout.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText (text, false);
    // Passing false keeps the typed text, so the label commits it as if the user had pressed
    // return. This is the path that makes the editor parse and clamp the entry.
    readout.hideEditor (false);
}
} // namespace

//==============================================================================
TEST (EditorSettingsPages, SplitMarkerGrabRadius)
{
    // Each case places both split markers and the display ceiling, then presses at an offset from
    // one marker. The cases show a grab radius of 10 content units on either side, 11 already
    // missing. When both markers are within reach the low one wins. A high marker at the bar's end
    // is still grabbed 10 units beyond it, while 12 beyond falls outside the press area.
    struct Case
    {
        const char* name;
        float lowSplit, highSplit, ceiling;
        const char* nearMarker; // the marker the offset is measured from
        float offset;
        const char* grabbed; // "low", "high" or "none"
    };
    const Case cases[] = {
        {"10 right of low", 300, 3000, 20000, "low", 10.0f, "low"},
        {"10 left of low", 300, 3000, 20000, "low", -10.0f, "low"},
        {"11 right of low", 300, 3000, 20000, "low", 11.0f, "none"},
        {"11 left of low", 300, 3000, 20000, "low", -11.0f, "none"},
        {"10 right of high", 300, 3000, 20000, "high", 10.0f, "high"},
        {"11 left of high", 300, 3000, 20000, "high", -11.0f, "none"},
        {"near both: the low one wins", 1000, 1100, 20000, "high", -2.0f, "low"},
        {"high marker at the bar's end, 10 beyond", 300, 8000, 8000, "high", 10.0f, "high"},
        {"high marker at the bar's end, 12 beyond (outside the press area)", 300, 8000, 8000, "high", 12.0f, "none"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        setPlain (*f.engine, ParamIds::midHighSplit, c.highSplit);
        // The split parameters are set before the page opens, so the page lays out the markers at
        // the case's frequencies.
        setPlain (*f.engine, ParamIds::lowMidSplit, c.lowSplit);
        // The ceiling is an editor-side value set directly. The case with ceiling 8000 puts the
        // 8000 Hz high marker at the very end of the bar.
        e.highDisplayFreq = c.ceiling;
        openPage (e, Editor::eqSettingsPage);

        ValueListener host;
        f.engine->addListener (&host);

        // x of the marker the offset is taken from. The press lands offset units to its right, or
        // to its left when the offset is negative.
        const float marker = e.splitBarXForFrequency (juce::String (c.nearMarker) == "low" ? c.lowSplit : c.highSplit);
        const float y = (float)e.splitBarRect.getCentreY();
        press (e, marker + c.offset, y);

        const juce::String grabbed (c.grabbed);
        EXPECT_EQ (e.lowSplitDragging, grabbed == "low");
        EXPECT_EQ (e.highSplitDragging, grabbed == "high");
        const int lowIndex = indexOf (*f.engine, ParamIds::lowMidSplit),
                  highIndex = indexOf (*f.engine, ParamIds::midHighSplit);
        // A grab begins the host gesture on the press itself, before any drag. A missed press
        // begins none.
        EXPECT_EQ (host.begins[lowIndex], grabbed == "low" ? 1 : 0);
        EXPECT_EQ (host.begins[highIndex], grabbed == "high" ? 1 : 0);

        release (e, marker + c.offset, y);
        // Release must end exactly the gestures the press began, so begins and ends stay paired
        // for both splits.
        EXPECT_EQ (host.ends[lowIndex], host.begins[lowIndex]);
        EXPECT_EQ (host.ends[highIndex], host.begins[highIndex]);
        EXPECT_FALSE (e.lowSplitDragging || e.highSplitDragging);
        f.engine->removeListener (&host);
    }
}

TEST (EditorSettingsPages, DragsMoveTheSplitsWithinTheirBoundsInOneGesture)
{
    // What the drag starts on: the low split marker on the bar, or one of the three split
    // readouts. The readouts are indexed 0 low-mid, 1 mid-high and 2 display ceiling.
    enum Target
    {
        lowMarker,
        lowReadout,
        highReadout,
        ceilingReadout
    };
    struct Case
    {
        const char* name;
        Target target;
        float highSplit;
        bool fine;
        float dx, dy;          // content units; dy positive is downward on screen
        const char* parameter; // null: the display ceiling
        float expected;
    };
    // The cases bear out the step sizes. Fine drags move 1 Hz per content unit (300 + 37 = 337,
    // 300 + 12 = 312). Coarse readout drags double the value per 100 units up and halve it per 100
    // down (300 to 600 or 150, ceiling 20000 to 10000). The limits shown are: low split 70 to 2000
    // and at most the mid-high split less 50; mid-high split 800 to 12000; ceiling at most 24000.
    const Case cases[] = {
        {"fine low marker 37 right from 300", lowMarker, 3000, true, 37, 0, ParamIds::lowMidSplit, 337},
        {"coarse low marker follows the pointer to 1 kHz", lowMarker, 3000, false, 0, 0, ParamIds::lowMidSplit, 1000},
        {"coarse low readout 100 up", lowReadout, 3000, false, 0, -100, ParamIds::lowMidSplit, 600},
        {"coarse low readout 100 down", lowReadout, 3000, false, 0, 100, ParamIds::lowMidSplit, 150},
        {"fine low readout 12 up", lowReadout, 3000, true, 0, -12, ParamIds::lowMidSplit, 312},
        {"low split stops 50 below a 1000 Hz mid-high split", lowReadout, 1000, false, 0, -300, ParamIds::lowMidSplit,
         950},
        {"low split stops at its range top under 3000 Hz", lowReadout, 3000, false, 0, -400, ParamIds::lowMidSplit,
         2000},
        {"low split never below 70", lowReadout, 3000, false, 0, 400, ParamIds::lowMidSplit, 70},
        {"mid-high split never below low + 50", highReadout, 3000, false, 0, 600, ParamIds::midHighSplit, 800},
        {"mid-high split never above 12000", highReadout, 3000, false, 0, -400, ParamIds::midHighSplit, 12000},
        {"ceiling readout 100 up from 20000 stops at 24000", ceilingReadout, 3000, false, 0, -100, nullptr, 24000},
        {"ceiling readout 100 down gives 10000", ceilingReadout, 3000, false, 0, 100, nullptr, 10000},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        // The mid-high split is set per case so the low split's upper bound (mid-high less 50) can
        // be exercised, e.g. 1000 gives 950.
        setPlain (*f.engine, ParamIds::midHighSplit, c.highSplit);
        setPlain (*f.engine, ParamIds::lowMidSplit, 300.0f);
        openPage (e, Editor::eqSettingsPage);

        ValueListener host;
        f.engine->addListener (&host);

        juce::Point<float> start;
        if (c.target == lowMarker)
            start = {e.splitBarXForFrequency (300.0f), (float)e.splitBarRect.getCentreY()};
        else
            start = centreOf (e.splitReadouts[c.target == lowReadout ? 0 : (c.target == highReadout ? 1 : 2)]);

        const auto mods = c.fine ? shiftButton : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        // A coarse marker drag puts the marker under the pointer rather than applying a delta. Its
        // end point is therefore the bar x of 1000 Hz, and the looser 0.5 Hz tolerance allows for
        // pixel rounding.
        const bool coarseMarker = c.target == lowMarker && !c.fine;
        const juce::Point<float> end = coarseMarker ? juce::Point<float> (e.splitBarXForFrequency (1000.0f), start.y)
                                                    : start + juce::Point<float> (c.dx, c.dy);
        press (e, start.x, start.y, mods);
        // A halfway drag before the final one checks that several drag events stay inside a single
        // host gesture.
        dragTo (e, (start.x + end.x) * 0.5f, (start.y + end.y) * 0.5f, mods);
        dragTo (e, end.x, end.y, mods);
        release (e, end.x, end.y);

        // A null parameter means the display ceiling. It lives in the editor alone, so no host
        // gesture may appear for it.
        if (c.parameter != nullptr)
        {
            EXPECT_NEAR (plain (*f.engine, c.parameter), c.expected, coarseMarker ? 0.5f : 0.011f);
            const int index = indexOf (*f.engine, c.parameter);
            EXPECT_EQ (host.begins[index], 1);
            EXPECT_EQ (host.ends[index], 1);
            // At least one change, since the number of changes depends on how many drag events
            // moved the value.
            EXPECT_GE (host.changes[index], 1);
        }
        else
        {
            EXPECT_NEAR (e.highDisplayFreq, c.expected, 0.5f);
            EXPECT_TRUE (host.begins.empty());
        }

        // The readouts show what the parameters hold.
        EXPECT_EQ (e.splitReadouts[0].getText(),
                   juce::String (juce::roundToInt (plain (*f.engine, ParamIds::lowMidSplit))));
        // After the drag, each readout must show its value rounded to whole Hz.
        EXPECT_EQ (e.splitReadouts[1].getText(),
                   juce::String (juce::roundToInt (plain (*f.engine, ParamIds::midHighSplit))));
        EXPECT_EQ (e.splitReadouts[2].getText(), juce::String (juce::roundToInt (e.highDisplayFreq)));
        f.engine->removeListener (&host);
    }
}

TEST (EditorSettingsPages, TypedFrequenciesAreParsedAndBounded)
{
    struct Parse
    {
        const char* text;
        float hz;
    };
    // The parses show the accepted forms. A trailing k or K multiplies by 1000, and surrounding
    // spaces are ignored. Parsing stops at the first character that does not fit, so "1k2" gives 1
    // and "1.2.3" gives 1.2. Text with no leading number, including an empty string, gives 0.
    const Parse parses[] = {{"2.5 kHz", 2500}, {"300 Hz", 300}, {"12k", 12000},  {"12.5k", 12500}, {"1k2", 1},
                            {"k", 0},          {"", 0},         {"  4K ", 4000}, {"abc", 0},       {"1.2.3", 1.2f}};
    for (const auto& p : parses)
        EXPECT_FLOAT_EQ (Editor::parseFrequencyText (p.text), p.hz) << p.text;

    struct Entry
    {
        int readout; // 0 low-mid, 1 mid-high, 2 ceiling
        const char* text;
        float expected;
        const char* shown;
    };
    // A parsed value is then clamped to the target's range. The ceiling goes to 8000 to 24000. The
    // low split goes to at least 70, so "1k2" (1 Hz) and an empty entry both give 70. The mid-high
    // split goes to at most 12000 and at least 800, the latter winning over low + 50 here.
    const Entry entries[] = {
        {2, "12.5k", 12500, "12500"}, {2, "30000", 24000, "24000"}, {2, "5k", 8000, "8000"},
        {0, "1k2", 70, "70"},         {0, "450", 450, "450"},       {0, "", 70, "70"},
        {1, "20k", 12000, "12000"},   {1, "100", 800, "800"}, // low + 50, then the range
    };
    for (const auto& entry : entries)
    {
        SCOPED_TRACE (entry.text);
        EditorFixture f;
        auto& e = *f.editor;
        openPage (e, Editor::eqSettingsPage);
        ValueListener host;
        f.engine->addListener (&host);

        typeInto (e.splitReadouts[(size_t)entry.readout], entry.text);

        // A typed ceiling changes only the editor's value. A typed split becomes exactly one host
        // gesture on its parameter.
        if (entry.readout == 2)
        {
            EXPECT_FLOAT_EQ (e.highDisplayFreq, entry.expected);
            EXPECT_TRUE (host.begins.empty());
        }
        else
        {
            const char* id = entry.readout == 0 ? ParamIds::lowMidSplit : ParamIds::midHighSplit;
            EXPECT_NEAR (plain (*f.engine, id), entry.expected, 0.011f);
            EXPECT_EQ (host.begins[indexOf (*f.engine, id)], 1);
            EXPECT_EQ (host.ends[indexOf (*f.engine, id)], 1);
        }
        // The readout redisplays the clamped value, not the typed text.
        EXPECT_EQ (e.splitReadouts[(size_t)entry.readout].getText(), juce::String (entry.shown));
        f.engine->removeListener (&host);
    }
}

TEST (EditorSettingsPages, CurvesDragInDisplayUnitsAndFollowTheLinkOnlyWhileDragging)
{
    // dy is in content units, negative upward. asked is the display value the drag requests. shown
    // is that request after the parameter's 0.01 step, stored as 0.08 times the display value.
    // Worked: coarse 100 up asks 0.60, giving 0.048 in parameter units, which snaps to 0.05 and is
    // shown as 0.05 / 0.08 = 0.625.
    struct Case
    {
        const char* name;
        bool link;
        bool fine;
        float dy;
        float asked; // the display value the drag asks for
        float shown; // the parameter's 0.01 step that is then in force, in display units
    };
    // Coarse drags move 0.006 display units per content unit and fine drags 0.0006. Fine 37 up
    // gives 0.0222, named as 0.02; times 0.08 that is 0.0016, which snaps to 0. Coarse 300 down
    // asks -1.8 and clamps at -1.
    const Case cases[] = {
        {"coarse 100 up, linked", true, false, -100, 0.60f, 0.625f},
        {"coarse 100 up, unlinked", false, false, -100, 0.60f, 0.625f},
        {"coarse 300 down clamps at -1", true, false, 300, -1.0f, -1.0f},
        {"fine 37 up rounds to hundredths", false, true, -37, 0.02f, 0.0f},
        {"fine 200 up", false, true, -200, 0.12f, 0.125f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        // Link on: the drag on the low curve preview must move the high curve as well and open a
        // gesture on it.
        setPlain (*f.engine, ParamIds::curveLink, c.link ? 1.0f : 0.0f);
        openPage (e, Editor::filterSettingsPage);
        ValueListener host;
        f.engine->addListener (&host);

        // The drag starts at the centre of the low curve preview and moves straight up or down.
        const auto start = e.lowCurvePreviewRect.toFloat().getCentre();
        const auto mods = c.fine ? shiftButton : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        press (e, start.x, start.y, mods);
        dragTo (e, start.x, start.y + c.dy, mods);
        release (e, start.x, start.y + c.dy);

        const int lowIndex = indexOf (*f.engine, ParamIds::lowCurve),
                  highIndex = indexOf (*f.engine, ParamIds::highCurve);
        // The host is handed 0.08 x the display value asked for; the parameter's 0.01 step
        // applies last, and the display, its readout and its preview show that step.
        EXPECT_FLOAT_EQ (e.lowCurveDisplay, c.shown);
        EXPECT_EQ (e.curveReadouts[0].getText(), juce::String (c.shown, 2));
        // The host receives the unsnapped value, 0.08 times the display value asked, while the
        // parameter itself ends on the 0.01 step.
        EXPECT_FLOAT_EQ (host.lastValue[lowIndex],
                         param (*f.engine, ParamIds::lowCurve).convertTo0to1 (0.08f * c.asked));
        EXPECT_NEAR (plain (*f.engine, ParamIds::lowCurve), 0.08f * c.shown, 1e-6f);
        EXPECT_EQ (host.begins[lowIndex], 1);
        EXPECT_EQ (host.ends[lowIndex], 1);

        // Unlinked, the high curve keeps its starting value of 0 and sees no gesture.
        EXPECT_FLOAT_EQ (e.highCurveDisplay, c.link ? c.shown : 0.0f);
        EXPECT_EQ (e.curveReadouts[1].getText(), juce::String (c.link ? c.shown : 0.0f, 2));
        EXPECT_EQ (host.begins[highIndex], c.link ? 1 : 0);
        EXPECT_EQ (host.ends[highIndex], c.link ? 1 : 0);

        // A typed value changes only its own curve, in one gesture of its own; it too shows
        // the step in force.
        typeInto (e.curveReadouts[1], "-0.5");
        EXPECT_FLOAT_EQ (e.highCurveDisplay, -0.5f);
        EXPECT_EQ (e.curveReadouts[1].getText(), "-0.50");
        EXPECT_FLOAT_EQ (e.lowCurveDisplay, c.shown);
        EXPECT_NEAR (plain (*f.engine, ParamIds::highCurve), -0.04f, 1e-6f);
        // Linked, the drag already opened one gesture on the high curve, so the typed value makes
        // the count 2.
        EXPECT_EQ (host.begins[highIndex], c.link ? 2 : 1);
        EXPECT_EQ (host.ends[highIndex], c.link ? 2 : 1);
        // 0.3 becomes 0.024 in parameter units, which snaps to 0.02 and is shown as 0.25.
        typeInto (e.curveReadouts[1], "0.3");
        EXPECT_FLOAT_EQ (e.highCurveDisplay, 0.25f);
        EXPECT_EQ (e.curveReadouts[1].getText(), "0.25");
        EXPECT_NEAR (plain (*f.engine, ParamIds::highCurve), 0.02f, 1e-6f);
        f.engine->removeListener (&host);
    }
}

// Both curves start linked. The drag runs on the high preview, and the link is switched off
// between two drag events.
TEST (EditorSettingsPages, CurveGesturesStayPairedWhenTheLinkChangesMidDrag)
{
    EditorFixture f;
    auto& e = *f.editor;
    setPlain (*f.engine, ParamIds::curveLink, 1.0f);
    openPage (e, Editor::filterSettingsPage);
    ValueListener host;
    f.engine->addListener (&host);

    const auto start = e.highCurvePreviewRect.toFloat().getCentre();
    press (e, start.x, start.y);
    dragTo (e, start.x, start.y - 20);
    // Set through the parameter, as a controller would, while the mouse is still held.
    setPlain (*f.engine, ParamIds::curveLink, 0.0f); // a controller switches the link off meanwhile
    dragTo (e, start.x, start.y - 40);
    release (e, start.x, start.y - 40);

    // Each curve must have exactly one begin and one end, even though the link that opened the low
    // curve's gesture is gone before the release.
    for (auto* id : {ParamIds::lowCurve, ParamIds::highCurve})
    {
        EXPECT_EQ (host.begins[indexOf (*f.engine, id)], 1) << id;
        EXPECT_EQ (host.ends[indexOf (*f.engine, id)], 1) << id;
    }
    // 0.24 and 0.12 asked for: the parameters' steps 0.02 and 0.01 are shown.
    EXPECT_FLOAT_EQ (e.highCurveDisplay, 0.25f);
    EXPECT_FLOAT_EQ (e.lowCurveDisplay, 0.125f); // followed while linked only
    f.engine->removeListener (&host);
}

TEST (EditorSettingsPages, FloorsAndOverlapsReachTheEngine)
{
    // Floors are attenuation depths, shown negated in the readouts. Overlaps are shown as they
    // stand. Each case edits one band by dragging a readout, typing into one, or dragging on the
    // band graph.
    struct Case
    {
        const char* name;
        const char* kind; // "floor drag", "floor typed", "overlap drag", "overlap typed", "graph drag"
        int band;         // 0 low, 1 mid, 2 high
        float dy;
        const char* text;
        bool fine;
        float expected;
        const char* shown;
    };
    // The expectations fit a floor start of 60, a coarse drag of 0.3 per content unit (10 up gives
    // 57) and a range of 6 to 60. The sign of typed text is dropped, so -30 and 30 both give 30,
    // and text without a number gives the 6 floor. Overlaps fit a start of 35, 0.6 per unit coarse
    // (10 up gives 41), 0.06 fine (10 down gives 34.4) and a range of 0 to 100.
    const Case cases[] = {
        {"floor 10 down stays at 60", "floor drag", 0, 10, "", false, 60, "-60.0"},
        {"floor 10 up gives 57", "floor drag", 0, -10, "", false, 57, "-57.0"},
        {"floor fine 7 up", "floor drag", 1, -7, "", true, 59.8f, "-59.8"},
        {"floor far up stops at 6", "floor drag", 2, -500, "", false, 6, "-6.0"},
        {"typed -30", "floor typed", 0, 0, "-30", false, 30, "-30.0"},
        {"typed 30", "floor typed", 1, 0, "30", false, 30, "-30.0"},
        {"typed 100", "floor typed", 2, 0, "100", false, 60, "-60.0"},
        {"typed nonsense", "floor typed", 2, 0, "deep", false, 6, "-6.0"},
        {"overlap readout 10 up", "overlap drag", 1, -10, "", false, 41, "41.0"},
        {"overlap readout fine 10 down", "overlap drag", 2, 10, "", true, 34.4f, "34.4"},
        {"overlap typed 150", "overlap typed", 0, 0, "150", false, 100, "100.0"},
        {"graph: low band 20 up", "graph drag", 0, -20, "", false, 47, "47.0"},
        {"graph: high band 100 down", "graph drag", 2, 100, "", false, 0, "0.0"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        openPage (e, Editor::eqSettingsPage);
        const juce::String kind (c.kind);
        const auto mods = c.fine ? shiftButton : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        const auto b = (size_t)c.band;
        const bool isFloor = kind.startsWith ("floor");

        if (kind.endsWith ("typed"))
        {
            typeInto (isFloor ? e.floorReadouts[b] : e.overlapReadouts[b], c.text);
        }
        else
        {
            juce::Point<float> start;
            // The band graph has no per-band control. A band is picked by where the press lands
            // across its width.
            if (kind == "graph drag")
            {
                const auto r = e.bandShapeRect.toFloat();
                // Fractions of the graph width that fall on the low, mid and high band regions
                // respectively.
                const float t[] = {0.05f, 0.5f, 0.95f};
                start = {r.getX() + r.getWidth() * t[b], r.getCentreY()};
            }
            else
            {
                start = centreOf (isFloor ? e.floorReadouts[b] : e.overlapReadouts[b]);
            }
            press (e, start.x, start.y, mods);
            dragTo (e, start.x, start.y + c.dy, mods);
            release (e, start.x, start.y + c.dy);
        }

        if (isFloor)
        {
            // Both the editor's copy and the engine's atomic value must show the new floor, so an
            // edit on the page reaches the audio side straight away.
            const float floors[] = {e.lowAttenuation, e.midAttenuation, e.highAttenuation};
            const float engineFloors[] = {f.engine->lowAttenuation.load(), f.engine->midAttenuation.load(),
                                          f.engine->highAttenuation.load()};
            EXPECT_NEAR (floors[b], c.expected, 1e-4f);
            EXPECT_NEAR (engineFloors[b], c.expected, 1e-4f);
            EXPECT_EQ (e.floorReadouts[b].getText(), juce::String (c.shown));
        }
        else
        {
            const float overlaps[] = {e.lowOverlap, e.midOverlap, e.highOverlap};
            const float engineOverlaps[] = {f.engine->lowOverlap.load(), f.engine->midOverlap.load(),
                                            f.engine->highOverlap.load()};
            EXPECT_NEAR (overlaps[b], c.expected, 1e-4f);
            EXPECT_NEAR (engineOverlaps[b], c.expected, 1e-4f);
            EXPECT_EQ (e.overlapReadouts[b].getText(), juce::String (c.shown));
        }
    }
}

TEST (EditorSettingsPages, DoubleClicksResetAndOpenReadouts)
{
    {
        // Both curves are first given non-zero values by typing, and the host listener is attached
        // only afterwards so it records the double-click alone.
        SCOPED_TRACE ("low curve preview with the link on");
        EditorFixture f;
        auto& e = *f.editor;
        setPlain (*f.engine, ParamIds::curveLink, 1.0f);
        openPage (e, Editor::filterSettingsPage);
        typeInto (e.curveReadouts[0], "0.7");
        typeInto (e.curveReadouts[1], "-0.4");
        ValueListener host;
        f.engine->addListener (&host);

        // A double-click on the low preview with the link on resets both curves to 0, both on the
        // display and in the parameters.
        doubleClick (e, (float) e.lowCurvePreviewRect.getCentreX(), (float) e.lowCurvePreviewRect.getCentreY());
        EXPECT_EQ (e.lowCurveDisplay, 0.0f);
        EXPECT_EQ (e.highCurveDisplay, 0.0f);
        EXPECT_EQ (e.curveReadouts[0].getText(), "0.00");
        EXPECT_EQ (e.curveReadouts[1].getText(), "0.00");
        EXPECT_NEAR (plain (*f.engine, ParamIds::lowCurve), 0.0f, 1e-6f);
        EXPECT_NEAR (plain (*f.engine, ParamIds::highCurve), 0.0f, 1e-6f);
        // Each press holds both curves without a change; then each curve resets in a gesture of its own.
        for (auto* id : {ParamIds::lowCurve, ParamIds::highCurve})
            EXPECT_EQ (host.sequence[indexOf (*f.engine, id)], "bebebce") << id;
        EXPECT_TRUE (host.balanced());
        f.engine->removeListener (&host);
    }

    // where places the double-click along the bar between the markers, 0 at the low marker and 1
    // at the high one. Below 0.5 the low split resets to its reference of 300. From 0.5 on the
    // high split resets to 3000. Only the split nearer the click changes.
    struct SplitCase
    {
        const char* name;
        float where; // 0 at the low marker, 1 at the high marker
        float expectedLow, expectedHigh;
    };
    const SplitCase splitCases[] = {
        {"left of the low marker resets the low split", -0.2f, 300, 5000},
        {"nearer the low marker", 0.3f, 300, 5000},
        {"nearer the high marker", 0.7f, 500, 3000},
        {"just left of halfway", 0.499f, 300, 5000},
        {"just right of halfway", 0.501f, 500, 3000},
        {"right of the high marker", 1.2f, 500, 3000},
    };
    for (const auto& c : splitCases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        setPlain (*f.engine, ParamIds::midHighSplit, 5000.0f);
        setPlain (*f.engine, ParamIds::lowMidSplit, 500.0f);
        openPage (e, Editor::eqSettingsPage);

        const float low = e.splitBarXForFrequency (500.0f), high = e.splitBarXForFrequency (5000.0f);
        // Example: a where of 0.3 lands at low + 0.3 × (high − low), nearer the low marker, so
        // only the low split returns to 300.
        const float x = low + (high - low) * c.where;
        doubleClick (e, x, (float)e.splitBarRect.getCentreY());
        EXPECT_NEAR (plain (*f.engine, ParamIds::lowMidSplit), c.expectedLow, 0.011f);
        EXPECT_NEAR (plain (*f.engine, ParamIds::midHighSplit), c.expectedHigh, 0.011f);
        EXPECT_EQ (e.splitReadouts[0].getText(), juce::String ((int)c.expectedLow));
    }

    {
        SCOPED_TRACE ("the reference is the preset shown in the lists; without presets nothing resets");
        EditorFixture f;
        auto& e = *f.editor;
        // Setting up this case needs a preset named X1 in the editor's list.
        const int x1 = SettingsPresets::indexOfSettingsPreset (e.settingsPresets, "X1");
        ASSERT_GE (x1, 0);
        // false shows X1 in the lists without applying it. The splits set next therefore differ
        // from X1's, which lets the reset be seen.
        e.selectSettingsPreset (x1, false); // shown, not applied: the splits stay where they are
        setPlain (*f.engine, ParamIds::midHighSplit, 5000.0f);
        setPlain (*f.engine, ParamIds::lowMidSplit, 500.0f);
        openPage (e, Editor::eqSettingsPage);
        // 20 units right of the high marker resets only the mid/high split, and to the shown
        // preset's value rather than to 3000.
        doubleClick (e, e.splitBarXForFrequency (5000.0f) + 20.0f, (float) e.splitBarRect.getCentreY());
        EXPECT_NEAR (plain (*f.engine, ParamIds::midHighSplit), 1500.0f, 0.011f) << "X1's mid/high split";
        EXPECT_NEAR (plain (*f.engine, ParamIds::lowMidSplit), 500.0f, 0.011f);

        // With the preset list emptied and its combos refreshed there is no reference left, so a
        // double-click near the low marker leaves the split at 500.
        e.settingsPresets.clear();
        e.refreshSettingsPresetCombos();
        doubleClick (e, e.splitBarXForFrequency (500.0f) - 10.0f, (float) e.splitBarRect.getCentreY());
        EXPECT_NEAR (plain (*f.engine, ParamIds::lowMidSplit), 500.0f, 0.011f);
    }

    {
        SCOPED_TRACE ("band graph resets the picked band's overlap; a readout opens for typing");
        EditorFixture f;
        auto& e = *f.editor;
        openPage (e, Editor::eqSettingsPage);
        typeInto (e.overlapReadouts[1], "80");
        typeInto (e.overlapReadouts[0], "10");
        // The graph's centre is on the mid band. Only the mid overlap returns to 35, and the low
        // overlap typed before stays at 10.
        doubleClick (e, e.bandShapeRect.toFloat().getCentreX(), e.bandShapeRect.toFloat().getCentreY());
        EXPECT_FLOAT_EQ (e.midOverlap, 35.0f);
        EXPECT_FLOAT_EQ (e.lowOverlap, 10.0f);
        EXPECT_EQ (e.overlapReadouts[1].getText(), "35.0");
        EXPECT_FLOAT_EQ (f.engine->midOverlap.load(), 35.0f);

        EXPECT_FALSE (e.floorReadouts[2].isBeingEdited());
        const auto c = centreOf (e.floorReadouts[2]);
        // A double-click on a readout opens its text editor instead of resetting its value.
        doubleClick (e, c.x, c.y);
        EXPECT_TRUE (e.floorReadouts[2].isBeingEdited());
    }
}

TEST (EditorSettingsPages, ReleaseInTheTopBarTogglesEvenAfterADragFromBelow)
{
    EditorFixture f;
    auto& e = *f.editor;
    openPage (e, Editor::eqSettingsPage);
    // A press on a floor readout is dragged up into the top bar and released there. The release
    // must still toggle the settings page closed, even though the press began a readout drag.
    const auto start = centreOf (e.floorReadouts[0]);
    press (e, start.x, start.y);
    dragTo (e, start.x, 10.0f);
    release (e, start.x, 10.0f);
    EXPECT_FALSE (e.settingsPageOpen);

    // Pressing below the top bar and releasing in it toggles the page. The top bar's lower edge
    // lies between content y 27.5, which toggles, and 28.5, which does not.
    press (e, 200.0f, 120.0f);
    release (e, 200.0f, 27.5f);
    EXPECT_TRUE (e.settingsPageOpen);
    press (e, 200.0f, 120.0f);
    release (e, 200.0f, 28.5f);
    EXPECT_TRUE (e.settingsPageOpen);
}

TEST (EditorSettingsPages, HotAreasFollowTheContentWhenTheHostEnlargesTheWindow)
{
    EditorFixture f;
    auto& e = *f.editor;
    // The content is scaled and centred, so each content unit covers more than two window pixels.
    e.setSize (900, 600); // a host-enlarged plug-in window: the content is scaled and centred
    ASSERT_GT (e.fitFactor, 2.0f);
    openPage (e, Editor::eqSettingsPage);

    ValueListener host;
    f.engine->addListener (&host);
    const float marker = e.splitBarXForFrequency (300.0f);
    const float y = (float)e.splitBarRect.getCentreY();
    // The offsets stay in content units. A press 9 units from the marker is within the 10-unit
    // grab radius, and the 37-unit fine drag gives 337 Hz as at the normal size.
    press (e, marker + 9.0f, y, shiftButton);
    dragTo (e, marker + 9.0f + 37.0f, y, shiftButton);
    release (e, marker + 46.0f, y);
    EXPECT_NEAR (plain (*f.engine, ParamIds::lowMidSplit), 337.0f, 0.011f);
    EXPECT_EQ (host.begins[indexOf (*f.engine, ParamIds::lowMidSplit)], 1);
    EXPECT_EQ (host.ends[indexOf (*f.engine, ParamIds::lowMidSplit)], 1);
    f.engine->removeListener (&host);
}

TEST (EditorSettingsPages, SlopeChoiceAndPopupFont)
{
    EditorFixture f;
    auto& e = *f.editor;
    openPage (e, Editor::eqSettingsPage);
    // With a synchronous notification, the selection reaches the editor's value and the engine's
    // atomic value before the next line runs.
    e.overlapSlopeCombo.setSelectedId (24, juce::sendNotificationSync);
    EXPECT_EQ (e.overlapSlope, 24);
    EXPECT_EQ (f.engine->overlapSlope.load(), 24);

    // The list's font is in the page's units, the same at both scales: JUCE draws the list
    // at the scale of its combo (TheSlopeListDrawsItsItemsAtTheSizeOfThePage).
    EXPECT_EQ (e.overlapSlopePopupLookAndFeel.getPopupMenuFont().getHeight(), OverlapSlopePopupLookAndFeel::itemFontHeight);
    // Doubling the interface scale must leave the popup font's height unchanged, since that height
    // is in page units.
    e.setEditorUiScalePercent (200);
    EXPECT_EQ (e.overlapSlopePopupLookAndFeel.getPopupMenuFont().getHeight(), OverlapSlopePopupLookAndFeel::itemFontHeight);
}

// The slope list opens at the size of the page it belongs to: its items' text about as
// large as the text of the closed list (as the preset lists' items are), at 100 % as at
// 200 %, and its rows at least as tall as the closed list, to be easy to hit.
TEST (EditorSettingsPages, TheSlopeListDrawsItsItemsAtTheSizeOfThePage)
{
    // Pixel height of the "24 dB/oct" item's text at 100 % and at 200 %, compared after the loop.
    float itemTextPixels[2] {};
    for (int i = 0; i < 2; ++i)
    {
        const int scalePercent = i == 0 ? 100 : 200;
        SCOPED_TRACE (juce::String (scalePercent) + " %");
        EditorFixture f;
        auto& e = *f.editor;
        e.setEditorUiScalePercent (scalePercent);
        openPage (e, Editor::eqSettingsPage);

        // The closed list's text, in pixels.
        const auto closed = textsDrawnBy (e.overlapSlopeCombo, e.uiScaleFactor);
        ASSERT_EQ (closed.size(), 1u);
        EXPECT_EQ (closed[0].text, "12 dB");
        // Font height times the interface scale gives the closed list's text height in screen
        // pixels.
        const float closedTextPixels = closed[0].font.getHeight() * e.uiScaleFactor;
        const float closedPixels = (float) e.overlapSlopeCombo.getHeight() * e.uiScaleFactor;

        PeerMouse mouse (e);
        // The combo is clicked through the window peer, as a real mouse would, so JUCE opens the
        // popup itself.
        ASSERT_TRUE (clickComboThroughPeer (mouse, e.overlapSlopeCombo, false));
        // The menu opens asynchronously. The test waits until it is the modal component before
        // measuring it.
        ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
        auto& menu = *juce::Component::getCurrentlyModalComponent();
        // Heights drawn in the menu are converted to pixels with the menu's own desktop scale.
        const float menuScale = menu.getDesktopScaleFactor();
        juce::StringArray items;
        for (const auto& t : textsDrawnBy (menu, menuScale))
        {
            items.add (t.text);
            if (t.text == "24 dB/oct")
                itemTextPixels[i] = t.font.getHeight() * menuScale;
        }
        EXPECT_EQ (items, juce::StringArray ({ "6 dB/oct", "9 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct" }));
        // The items must be at least as large as the closed list's text and no more than 1.3 times
        // it.
        EXPECT_GE (itemTextPixels[i], closedTextPixels) << "items drawn smaller than the closed list";
        EXPECT_LE (itemTextPixels[i], 1.3f * closedTextPixels)
            << "items drawn at " << itemTextPixels[i] << " pixels, the closed list's text at " << closedTextPixels;
        // Every row of the menu must be at least as tall in pixels as the closed combo, so each is
        // as easy to hit.
        for (auto* row : menu.getChildren())
            EXPECT_GE ((float) row->getHeight() * menuScale, closedPixels);

        const auto picture = menu.createComponentSnapshot (menu.getLocalBounds(), true, menuScale);
        juce::FileOutputStream out (imageOutputFolder().getChildFile ("slope-list-" + juce::String (scalePercent)
                                                                      + ".png"));
        // JUCE's FileOutputStream opens an existing file at its end. Rewinding and truncating
        // first replaces any picture left by an earlier run.
        if (out.openedOk())
        {
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (picture, out);
        }
        // The menu is dismissed and the test waits for it to go, so that no modal menu is left
        // open when the fixture ends.
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }
    // The item text at 200 % must be twice that at 100 %, within 0.01 pixel.
    EXPECT_NEAR (itemTextPixels[1], 2.0f * itemTextPixels[0], 0.01f) << "the list grows with the interface";
}

TEST (EditorSettingsPages, SnapshotOfEachEditedPage)
{
    EditorFixture f;
    auto& e = *f.editor;
    openPage (e, Editor::eqSettingsPage);
    // The split is moved through the parameter, not through the page, as a host would move it.
    setPlain (*f.engine, ParamIds::lowMidSplit, 200.0f);
    typeInto (e.overlapReadouts[1], "70");
    typeInto (e.floorReadouts[0], "24");
    // Called directly so the page picks up the host's split change at once instead of waiting for
    // the timer.
    e.timerCallback(); // the readouts follow a split the host moved
    EXPECT_EQ (e.splitReadouts[0].getText(), "200");
    auto eq = snapshot (e, "settings-eq-edited.png");
    const float marker = e.splitBarXForFrequency (200.0f);
    // contentPixel reads the snapshot at content coordinates. The marker drawn at 200 Hz must be
    // white, and x 2 at y 150 must be black.
    EXPECT_EQ (contentPixel (eq, e, marker, (float)e.splitBarRect.getCentreY()), juce::Colours::white);
    EXPECT_EQ (contentPixel (eq, e, 2.0f, 150.0f), juce::Colours::black);

    openPage (e, Editor::filterSettingsPage);
    typeInto (e.curveReadouts[0], "1");
    auto filter = snapshot (e, "settings-filter-edited.png");
    // With a full curve the preview's line reaches the top quickly: white near the top-left.
    const auto r = e.lowCurvePreviewRect.toFloat();
    bool whiteNearTop = false;
    // Scans the first 36 content units of the preview, 3 units below its top, for a bright pixel.
    // With the curve at 1 the line should reach the top within that span.
    for (float u = r.getX() + 4; u < r.getX() + 40 && !whiteNearTop; u += 1.0f)
        whiteNearTop = contentPixel (filter, e, u, r.getY() + 3.0f).getBrightness() > 0.8f;
    EXPECT_TRUE (whiteNearTop);
    EXPECT_EQ (e.curveReadouts[0].getText(), "1.00");
}

TEST (EditorSettingsPages, TheEditorsOwnPressOnTheAutomationBarTogglesThePanel)
{
    // u and v are content coordinates of a single press and release. The cases show that the
    // automation bar's press area runs from above 215 to at least 235.5 in v, ending before the
    // preset row at 250. With the settings page open the same spot must not toggle the panel.
    struct Case
    {
        const char* name;
        bool settingsOpen;
        float u, v;
        bool toggles;
    };
    const Case cases[] = {
        {"on the bar", false, 100, 226, true},
        {"4 below the bar", false, 100, 235.5f, true},
        {"on the preset row below", false, 100, 250, false},
        {"above the bar", false, 100, 215, false},
        {"on the bar's place with the settings page open", true, 100, 226, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        if (c.settingsOpen)
            e.toggleSettingsPage();
        press (e, c.u, c.v);
        release (e, c.u, c.v);
        // The toggle must reach both the editor's flag and the engine's atomic copy.
        EXPECT_EQ (e.automationPanelOpen, c.toggles);
        EXPECT_EQ (f.engine->automationPanelOpen.load(), c.toggles);
        // buttonHeld is cleared by the release in every case, whether or not the panel toggled.
        EXPECT_FALSE (e.buttonHeld);
    }
}

TEST (EditorSettingsPages, ClosingTheWindowMidDragEndsTheGestures)
{
    struct Case
    {
        const char* name;
        Editor::SettingsSubPage page;
        std::vector<const char*> gestures;
    };
    // Each case starts a drag that opens host gestures: on the eq page a split marker drag (one
    // parameter), on the filter page a low curve drag with the curves linked (both curve
    // parameters).
    const Case cases[] = {
        {"split marker", Editor::eqSettingsPage, {ParamIds::lowMidSplit}},
        {"linked curves", Editor::filterSettingsPage, {ParamIds::lowCurve, ParamIds::highCurve}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        openPage (e, c.page);
        ValueListener host;
        f.engine->addListener (&host);

        const auto p = c.page == Editor::eqSettingsPage
                           ? juce::Point<float> (e.splitBarXForFrequency (300.0f), (float)e.splitBarRect.getCentreY())
                           : e.lowCurvePreviewRect.toFloat().getCentre();
        press (e, p.x, p.y);
        dragTo (e, p.x + 5.0f, p.y - 5.0f);
        // The editor is closed while the mouse is still held, so no mouseUp ever arrives. Every
        // gesture begun must still be ended exactly once.
        f.closeEditor();

        for (auto* id : c.gestures)
        {
            EXPECT_EQ (host.begins[indexOf (*f.engine, id)], 1) << id;
            EXPECT_EQ (host.ends[indexOf (*f.engine, id)], 1) << id;
        }
        f.engine->removeListener (&host);
    }
}

TEST (EditorSettingsPages, TypedTextWithoutANumberGivesTheNearestAllowedValue)
{
    EditorFixture f;
    auto& e = *f.editor;
    openPage (e, Editor::eqSettingsPage);
    // Each text is tried after a valid value was typed first, so a change to the minimum is seen.
    for (auto* text : {"nan", "-", "abc"})
    {
        SCOPED_TRACE (text);
        typeInto (e.overlapReadouts[0], "50");
        typeInto (e.overlapReadouts[0], text);
        // Text with no number gives the lowest allowed value: 0 for an overlap, 6 for a floor.
        EXPECT_FLOAT_EQ (e.lowOverlap, 0.0f);
        typeInto (e.floorReadouts[0], "20");
        typeInto (e.floorReadouts[0], text);
        EXPECT_FLOAT_EQ (e.lowAttenuation, 6.0f);
        EXPECT_FLOAT_EQ (f.engine->lowAttenuation.load(), 6.0f);
    }
    openPage (e, Editor::filterSettingsPage);
    typeInto (e.curveReadouts[0], "0.5");
    // "nan" must not reach the parameter as NaN. The curve falls back to 0, and the parameter
    // stays finite at 0.
    typeInto (e.curveReadouts[0], "nan");
    EXPECT_FLOAT_EQ (e.lowCurveDisplay, 0.0f);
    EXPECT_EQ (e.curveReadouts[0].getText(), "0.00");
    auto* lowCurve = f.engine->parameterState.getParameter (ParamIds::lowCurve);
    EXPECT_TRUE (std::isfinite (lowCurve->getValue()));
    EXPECT_NEAR (lowCurve->convertFrom0to1 (lowCurve->getValue()), 0.0f, 1e-6f);
}
