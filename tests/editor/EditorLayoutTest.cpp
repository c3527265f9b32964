// Every control's bounds on every page and configuration, and the named rectangles.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editor_test;
using Rect = juce::Rectangle<int>;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
// One state the editor is laid out in: the wrapper type for the fixture, whether Settings is open
// and on which sub-page, and the three flags that add the automation panel, the gain strip and the
// main resonance knob. Rows on the main page carry eqSettingsPage only because the field needs
// some value.
struct Configuration
{
    // The key that Expectation::configuration is matched against, by text; each name must be
    // unique, or the rows for it are checked in both states.
    const char* name;
    // Chooses wrapperType_Standalone over wrapperType_VST3 when the fixture is built, which
    // decides whether the loop combo, tempo label and MIDI buttons get space.
    bool standalone;
    bool settingsOpen;
    Editor::SettingsSubPage page;
    bool panelOpen;
    bool gainStrip;
    bool mainResonance;
};

// One rectangle the layout must produce in one configuration. A row whose configuration text
// matches no configuration name is skipped without any failure.
struct Expectation
{
    const char* configuration;
    const char* what;
    // Reads the rectangle from the editor after apply has run; a lambda is used so that child
    // components and plain rectangle members can be checked the same way.
    std::function<Rect (Editor&)> actual;
    // Compared with EXPECT_EQ, so an empty `{}` demands bounds of exactly (0, 0, 0, 0), which is
    // how these rows say a control gets no place in that state.
    Rect expected;
};

// Writes the flags straight onto the editor's members, so no control callback runs.
// updatePageVisibility and resized are then called by hand so that visibility and bounds follow
// the new flags. Without the resized call, the bounds from the previous configuration would stay
// in place.
void apply (Editor& e, const Configuration& c)
{
    e.settingsPageOpen = c.settingsOpen;
    e.settingsSubPage = c.page;
    e.automationPanelOpen = c.panelOpen;
    e.showMainFilterGainUi = c.gainStrip;
    e.showMainResonanceUi = c.mainResonance;
    e.updatePageVisibility();
    e.resized();
}

// The indices matter: ControlsAreVisibleOnlyOnTheirPage uses entries 0, 4, 7 and 8 by position, so
// inserting or reordering rows here changes what that test checks.
const Configuration configurations[] = {
    { "main", false, false, Editor::eqSettingsPage, false, false, false },
    { "main+strip", false, false, Editor::eqSettingsPage, false, true, false },
    { "main+strip+reso", false, false, Editor::eqSettingsPage, false, true, true },
    { "main+panel", false, false, Editor::eqSettingsPage, true, false, false },
    { "main+panel+strip", false, false, Editor::eqSettingsPage, true, true, true },
    { "standalone main+panel", true, false, Editor::eqSettingsPage, true, false, false },
    { "eq", false, true, Editor::eqSettingsPage, false, false, false },
    { "filter", false, true, Editor::filterSettingsPage, false, false, false },
    { "program", false, true, Editor::programSettingsPage, false, false, false },
    { "standalone program", true, true, Editor::programSettingsPage, false, false, false },
};

// A captureless lambda that returns a member component's getBounds, which JUCE gives relative to
// its parent. For most controls that parent is the editor; the strip slider row instead reads
// bounds inside the strip.
#define BOUNDS(member) [] (Editor& e) { return e.member.getBounds(); }
// Reads a rectangle the editor keeps as a plain member. These rectangles are meant to be filled in
// by resized, so they are checked the same way as component bounds.
#define RECT(member) [] (Editor& e) { return e.member; }

// Rectangles are (x, y, width, height). For example, on "main" eqSectionRect {18, 25, 264, 147}
// runs from the low knob's x of 18 to the high knob's right edge (197 + 85 = 282), and from the
// knob top at 25 to the LOW button's bottom (150 + 22 = 172). Likewise, filterSectionRect shares
// the filter knob's x and width. Adding the strip lifts these rows from y 25 to 16. The
// "main+panel+strip" rows expect an empty strip and resonance knob even with both flags on, so the
// open panel takes precedence.
const Expectation expectations[] = {
    // Main page, knobs in the spread position without the optional controls.
    { "main", "low knob", BOUNDS (lowGainKnob), { 18, 25, 85, 120 } },
    { "main", "mid knob", BOUNDS (midGainKnob), { 107, 25, 85, 120 } },
    { "main", "high knob", BOUNDS (highGainKnob), { 197, 25, 85, 120 } },
    { "main", "filter knob", BOUNDS (filterKnob), { 297, 25, 85, 120 } },
    { "main", "LOW", BOUNDS (killLowButton), { 32, 150, 56, 22 } },
    { "main", "FILT", BOUNDS (filterOnButton), { 311, 150, 56, 22 } },
    { "main", "EQ power", BOUNDS (eqPowerButton), { 4, 4, 22, 22 } },
    { "main", "filter power", BOUNDS (filterPowerButton), { 374, 4, 22, 22 } },
    { "main", "preset combo", BOUNDS (mainPresetCombo), { 124, 237, 152, 24 } },
    { "main", "grill hit layer", BOUNDS (automationGrillHitLayer), { 28, 221, 344, 16 } },
    { "main", "strip", [] (Editor& e) { return e.gainStrip->getBounds(); }, {} },
    { "main", "workArea", RECT (workArea), { 18, 16, 364, 245 } },
    { "main", "titleBarRect", RECT (titleBarRect), { 0, 0, 400, 28 } },
    { "main", "titleHoverRect", RECT (titleHoverRect), { 32, 0, 336, 24 } },
    { "main", "automationGrillRect", RECT (automationGrillRect), { 28, 221, 344, 12 } },
    { "main", "automationPanelRect", RECT (automationPanelRect), {} },
    { "main", "motionRecTabRect", RECT (motionRecTabRect), {} },
    { "main", "eqSectionRect", RECT (eqSectionRect), { 18, 25, 264, 147 } },
    { "main", "filterSectionRect", RECT (filterSectionRect), { 297, 25, 85, 147 } },
    { "main", "eq overlay", BOUNDS (eqPowerOverlay), { 18, 25, 264, 147 } },

    // With the gain strip the rows stay up and the strip's 0 dB point meets the centre.
    { "main+strip", "low knob", BOUNDS (lowGainKnob), { 18, 16, 85, 120 } },
    { "main+strip", "MID", BOUNDS (killMidButton), { 121, 141, 56, 22 } },
    { "main+strip", "HIGH", BOUNDS (killHighButton), { 211, 141, 56, 22 } },
    { "main+strip", "strip", [] (Editor& e) { return e.gainStrip->getBounds(); }, { 27, 168, 242, 60 } },
    { "main+strip", "strip slider", [] (Editor& e) { return e.gainStrip->slider.getBounds(); }, { 25, 34, 192, 24 } },
    { "main+strip", "main reso knob", BOUNDS (mainResonanceKnob), {} },
    { "main+strip", "eqSectionRect", RECT (eqSectionRect), { 18, 16, 264, 147 } },
    { "main+strip", "filterSectionRect", RECT (filterSectionRect), { 297, 16, 85, 147 } },

    { "main+strip+reso", "strip", [] (Editor& e) { return e.gainStrip->getBounds(); }, { 27, 168, 242, 60 } },
    { "main+strip+reso", "main reso knob", BOUNDS (mainResonanceKnob), { 310, 168, 58, 62 } },
    { "main+strip+reso", "main reso readout", BOUNDS (mainResonanceReadout), { 312, 193, 54, 11 } },
    { "main+strip+reso", "filterSectionRect", RECT (filterSectionRect), { 297, 16, 85, 205 } },

    // The automation panel.
    { "main+panel", "automationPanelRect", RECT (automationPanelRect), { 6, 177, 388, 56 } },
    { "main+panel", "motionRecTabRect", RECT (motionRecTabRect), { 6, 233, 100, 26 } },
    { "main+panel", "globalAutomationTabRect", RECT (globalAutomationTabRect), { 294, 233, 100, 26 } },
    { "main+panel", "import", BOUNDS (importMotionRecButton), { 8, 235, 23, 22 } },
    { "main+panel", "export", BOUNDS (exportMotionRecButton), { 33, 235, 23, 22 } },
    { "main+panel", "file label", BOUNDS (motionRecFileName), { 58, 235, 47, 22 } },
    { "main+panel", "global R", BOUNDS (globalReadButton), { 295, 235, 23, 22 } },
    { "main+panel", "global W", BOUNDS (globalWriteButton), { 320, 235, 23, 22 } },
    { "main+panel", "clear all", BOUNDS (clearAllLanesButton), { 345, 235, 23, 22 } },
    { "main+panel", "global power", BOUNDS (globalPowerButton), { 370, 235, 23, 22 } },
    { "main+panel", "low R", BOUNDS (laneReadButtons[0]), { 34, 178, 25, 19 } },
    { "main+panel", "low W", BOUNDS (laneWriteButtons[0]), { 61, 178, 25, 19 } },
    { "main+panel", "low power", BOUNDS (lanePowerButtons[0]), { 34, 199, 25, 19 } },
    { "main+panel", "low C", BOUNDS (laneClearButtons[0]), { 61, 199, 25, 19 } },
    { "main+panel", "mid R", BOUNDS (laneReadButtons[1]), { 123, 178, 25, 19 } },
    { "main+panel", "high C", BOUNDS (laneClearButtons[2]), { 240, 199, 25, 19 } },
    { "main+panel", "filter R", BOUNDS (laneReadButtons[3]), { 313, 178, 25, 19 } },
    { "main+panel", "filter C", BOUNDS (laneClearButtons[3]), { 340, 199, 25, 19 } },
    { "main+panel", "loop combo (plug-in)", BOUNDS (loopLengthCombo), {} },
    { "main+panel", "eqSectionRect", RECT (eqSectionRect), { 18, 25, 264, 147 } },

    { "main+panel+strip", "strip", [] (Editor& e) { return e.gainStrip->getBounds(); }, {} },
    { "main+panel+strip", "main reso knob", BOUNDS (mainResonanceKnob), {} },
    { "main+panel+strip", "low knob", BOUNDS (lowGainKnob), { 18, 16, 85, 120 } },

    { "standalone main+panel", "loop combo", BOUNDS (loopLengthCombo), { 8, 222, 24, 10 } }, // up to 2 before the tempo label

    // Settings pages.
    { "eq", "EQ tab", BOUNDS (eqSettingsTab), { 12, 22, 116, 22 } },
    { "eq", "Filter tab", BOUNDS (filterSettingsTab), { 272, 22, 116, 22 } },
    { "eq", "preset combo", BOUNDS (settingsPresetCombo), { 12, 242, 190, 22 } },
    { "eq", "Save", BOUNDS (savePresetButton), { 208, 242, 52, 22 } },
    { "eq", "Rename", BOUNDS (renamePresetButton), { 266, 242, 64, 22 } },
    { "eq", "Delete", BOUNDS (deletePresetButton), { 336, 242, 52, 22 } },
    { "eq", "splitBarRect", RECT (splitBarRect), { 16, 59, 368, 16 } },
    { "eq", "overlapGraphRect", RECT (overlapGraphRect), { 14, 104, 372, 114 } },
    { "eq", "bandShapeRect", RECT (bandShapeRect), { 22, 125, 356, 61 } },
    { "eq", "low-mid split", BOUNDS (splitReadouts[0]), { 17, 80, 64, 22 } },
    { "eq", "low floor", BOUNDS (floorReadouts[0]), { 87, 80, 40, 22 } },
    { "eq", "mid-high split", BOUNDS (splitReadouts[1]), { 145, 80, 64, 22 } },
    { "eq", "mid floor", BOUNDS (floorReadouts[1]), { 215, 80, 40, 22 } },
    { "eq", "ceiling", BOUNDS (splitReadouts[2]), { 273, 80, 64, 22 } },
    { "eq", "high floor", BOUNDS (floorReadouts[2]), { 343, 80, 40, 22 } },
    { "eq", "slope combo", BOUNDS (overlapSlopeCombo), { 308, 107, 70, 16 } },
    { "eq", "low overlap", BOUNDS (overlapReadouts[0]), { 22, 191, 42, 24 } },
    { "eq", "mid overlap", BOUNDS (overlapReadouts[1]), { 179, 191, 42, 24 } },
    { "eq", "high overlap", BOUNDS (overlapReadouts[2]), { 336, 191, 42, 24 } },
    { "eq", "titleHoverRect", RECT (titleHoverRect), { 4, 0, 392, 24 } },

    { "filter", "lowCurvePreviewRect", RECT (lowCurvePreviewRect), { 16, 76, 166, 86 } },
    { "filter", "highCurvePreviewRect", RECT (highCurvePreviewRect), { 218, 76, 166, 86 } },
    { "filter", "output gain knob", BOUNDS (outputGainKnob), { 172, 20, 56, 56 } },
    { "filter", "output gain readout", BOUNDS (outputGainReadout), { 172, 39, 56, 18 } },
    { "filter", "link", BOUNDS (curveLinkButton), { 190, 109, 20, 20 } },
    { "filter", "low curve", BOUNDS (curveReadouts[0]), { 72, 166, 54, 22 } },
    { "filter", "high curve", BOUNDS (curveReadouts[1]), { 274, 166, 54, 22 } },
    { "filter", "resonance knob", BOUNDS (resonanceKnob), { 166, 173, 68, 68 } },
    { "filter", "resonance readout", BOUNDS (resonanceReadout), { 166, 198, 68, 18 } },

    { "program", "title", BOUNDS (programSettingsTitle), { 128, 22, 144, 22 } },
    { "program", "Visibility", BOUNDS (visibilityLabel), { 12, 48, 100, 24 } },
    { "program", "Tooltips label", BOUNDS (tooltipsLabel), { 118, 53, 56, 13 } },
    { "program", "Tooltips toggle", BOUNDS (tooltipsToggle), { 178, 50, 22, 20 } },
    { "program", "Main Gain toggle", BOUNDS (mainGainToggle), { 276, 50, 22, 20 } },
    { "program", "Main Reso label", BOUNDS (mainResoLabel), { 306, 53, 56, 13 } },
    { "program", "Main Reso toggle", BOUNDS (mainResoToggle), { 366, 50, 22, 20 } },
    { "program", "Preset files", BOUNDS (presetFilesLabel), { 12, 78, 100, 24 } },
    { "program", "Refresh", BOUNDS (refreshPresetsButton), { 118, 81, 92, 18 } },
    { "program", "preset Set default", BOUNDS (presetFolderDefaultButton), { 214, 81, 122, 18 } },
    { "program", "preset Show", BOUNDS (presetFolderShowButton), { 340, 81, 48, 18 } },
    { "program", "More files", BOUNDS (moreFilesLabel), { 12, 108, 100, 24 } },
    { "program", "more Set default", BOUNDS (motionRecFolderDefaultButton), { 214, 111, 122, 18 } },
    { "program", "more Show", BOUNDS (motionRecFolderShowButton), { 340, 111, 48, 18 } },
    { "program", "Auto gain label", BOUNDS (autoGainLabel), { 12, 139, 100, 22 } },
    { "program", "Auto gain combo", BOUNDS (autoGainCombo), { 118, 139, 266, 22 } },
    { "program", "Output limiting combo", BOUNDS (outputLimitingCombo), { 118, 169, 266, 22 } },
    { "program", "Midi Learn (plug-in)", BOUNDS (midiLearnButton), {} },
    { "program", "Clear (plug-in)", BOUNDS (clearMidiButton), {} },
    { "program", "Window size", BOUNDS (windowSizeLabel), { 12, 212, 100, 22 } },
    { "program", "Window size combo", BOUNDS (windowSizeCombo), { 118, 212, 84, 22 } },
    { "program", "Cancel", BOUNDS (cancelButton), { 238, 210, 72, 26 } },
    { "program", "OK", BOUNDS (okButton), { 316, 210, 72, 26 } },

    { "standalone program", "Midi Learn", BOUNDS (midiLearnButton), { 316, 139, 72, 22 } },
    { "standalone program", "Clear", BOUNDS (clearMidiButton), { 316, 169, 72, 22 } },
};

#undef BOUNDS
#undef RECT
} // namespace

// Checks every row of the table against the state its configuration names, one configuration at a
// time.
TEST (EditorLayout, EveryControlSitsWhereItsPageWantsIt)
{
    for (const auto& c : configurations)
    {
        // A fresh fixture for each configuration, so no flag or bounds from the previous state can
        // carry over; the wrapper type is fixed when the fixture is built.
        EditorFixture f (c.standalone ? juce::AudioProcessor::wrapperType_Standalone
                                      : juce::AudioProcessor::wrapperType_VST3);
        apply (*f.editor, c);

        int checked = 0;
        for (const auto& x : expectations)
        {
            // Wrapping the text in juce::String compares contents. Comparing the two const char*
            // directly would compare addresses and could skip every row.
            if (juce::String (x.configuration) != c.name)
                continue;
            ++checked;
            // The message names both the configuration and the control, so a failure shows which
            // row of the table broke.
            EXPECT_EQ (x.actual (*f.editor), x.expected) << c.name << ": " << x.what;
        }
        // Catches a configuration with no rows at all, for example when its name is misspelt here
        // or in the table.
        EXPECT_GT (checked, 0) << c.name;
    }
}

// In the standalone build, some widths depend on the text they show, so they are checked against
// rules rather than fixed rectangles.
TEST (EditorLayout, StandaloneWidthsFollowTheTextWithinTheirBounds)
{
    EditorFixture f (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *f.editor;
    // Main page with the panel open in a standalone; apply does not read the empty name.
    apply (e, { "", true, false, Editor::eqSettingsPage, true, false, false });

    // The tempo readout is at least 28 wide and starts at the first lane column.
    e.tempoLabel.setText ("1", juce::dontSendNotification);
    // The label's text changed without notification, so resized is called again to lay out for it.
    e.resized();
    // A one-character text gives the minimum width of 28. The x of 34 is the first lane column,
    // the same x as the low lane's R button in "main+panel".
    EXPECT_EQ (e.tempoLabel.getBounds(), Rect (34, 222, 28, 10));
    e.tempoLabel.setText ("123.45", juce::dontSendNotification);
    e.resized();
    EXPECT_GE (e.tempoLabel.getWidth(), 28);
    EXPECT_EQ (e.tempoLabel.getX(), 34);
    // Longer text may grow the label, but its right edge must stay within 34 + 336 = 370.
    EXPECT_LE (e.tempoLabel.getRight(), 34 + 336);

    // The mode combos share one width: the widest item plus 30, at most 190.
    apply (e, { "", true, true, Editor::programSettingsPage, false, false, false });
    const int width = e.autoGainCombo.getWidth();
    EXPECT_EQ (width, e.outputLimitingCombo.getWidth());
    EXPECT_GT (width, 48);
    EXPECT_LE (width, 190);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (juce::Font (18.0f), "Off (no limiting)", 0.0f, 0.0f);
    // Rebuilds the width rule from the test's measurement of "Off (no limiting)" in an 18-point
    // font. For example, if that text measured 120.3, ceil would give 121, plus 30 is 151, which
    // is under 190, so both combos must be 151 wide.
    EXPECT_EQ (width, juce::jmin (190, (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth()) + 30));
}

// Each control must show only on the page and in the states that use it; one editor is switched
// through four configurations in turn.
TEST (EditorLayout, ControlsAreVisibleOnlyOnTheirPage)
{
    EditorFixture f;
    auto& e = *f.editor;

    apply (e, configurations[0]);
    EXPECT_TRUE (e.lowGainKnob.isVisible());
    EXPECT_TRUE (e.mainPresetCombo.isVisible());
    EXPECT_FALSE (e.settingsPresetCombo.isVisible());
    EXPECT_FALSE (e.laneReadButtons[0].isVisible());
    EXPECT_FALSE (e.gainStrip->isVisible());

    // The strip and the main resonance knob stay hidden here even though their flags are on,
    // matching the empty rectangles in the layout table.
    apply (e, configurations[4]); // panel open, both options on
    EXPECT_TRUE (e.laneReadButtons[0].isVisible());
    EXPECT_FALSE (e.gainStrip->isVisible());
    EXPECT_FALSE (e.mainResonanceKnob.isVisible());
    EXPECT_FALSE (e.loopLengthCombo.isVisible()); // never in a plug-in
    EXPECT_FALSE (e.tempoLabel.isVisible());

    // On the Filter sub-page, the tabs' toggle states show which sub-page is open, and the main
    // page's controls are hidden.
    apply (e, configurations[7]); // Filter Settings
    EXPECT_FALSE (e.lowGainKnob.isVisible());
    EXPECT_TRUE (e.resonanceKnob.isVisible());
    EXPECT_TRUE (e.filterSettingsTab.getToggleState());
    EXPECT_FALSE (e.eqSettingsTab.getToggleState());
    EXPECT_FALSE (e.eqPowerButton.isVisible());
    EXPECT_FALSE (e.overlapSlopeCombo.isVisible());

    // The MIDI buttons stay hidden in a plug-in, matching their empty rows in "program". The EQ
    // tab stays visible, so the user can move from Program Settings to EQ Settings.
    apply (e, configurations[8]); // Program Settings in a plug-in
    EXPECT_TRUE (e.okButton.isVisible());
    EXPECT_FALSE (e.midiLearnButton.isVisible());
    EXPECT_TRUE (e.eqSettingsTab.isVisible());
}
