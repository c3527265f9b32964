/*
 * Paints the editor's fixed 400 by 266 content space through getContentTransform(). paint fills
 * the whole component with the background, draws the title, then calls one page painter chosen by
 * settingsPageOpen and settingsSubPage. The program settings page gets only the version string
 * beside the title. paintOverChildren runs after the child knobs have painted, so the curved
 * "RESONANCE" captions and the "GAIN" caption land on top of them, and the long tooltip comes last
 * so nothing covers it. Each transformed pass sits inside a ScopedSaveState, so its transform and
 * font end with that block.
 */
#include "editor/TarnwellAudioProcessorEditor.h"

#include "editor/EditorColours.h"
#include "editor/EditorDrawing.h"

namespace
{
constexpr float arcStartDegrees = 285.0f; // the captions span 150 degrees over a knob's top
// The arc runs from 285 degrees through 360 to 435, which is 75 degrees past a full turn, so the
// span stays continuous across the wrap.
constexpr float arcEndDegrees = 435.0f;
constexpr float previewCornerSize = 6.0f;

// Justification is centred and the line limit is 1, so a long caption is squeezed or cut to one
// line instead of wrapping inside its box.
void drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area)
{
    g.drawFittedText (text, area, juce::Justification::centred, 1);
}
} // namespace

// Maps the parameter's normalised value through its own range to get real units. A null parameter
// gives the fallback instead, which the EQ page passes as 300 and 3000 for the two splits.
float TarnwellAudioProcessorEditor::splitFrequency (const juce::RangedAudioParameter* parameter, float fallback) const
{
    if (parameter == nullptr)
        return fallback;
    return parameter->convertFrom0to1 (parameter->getValue());
}

void TarnwellAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The margins around a centred content are black too.
    g.fillAll (EditorColours::background);

    // Restores the graphics state when paint returns, so the content transform applies only to the
    // drawing below.
    juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (getContentTransform());

    // All coordinates below are in content units and are scaled to the component by the transform
    // added above.
    constexpr int w = 400, h = 266;

    g.setColour (EditorColours::text);
    g.setFont (juce::Font (16.0f));
    g.drawFittedText ("Tarnwell", juce::Rectangle<int> (0, 0, w, h), juce::Justification::centredTop, 1);

    if (settingsPageOpen && settingsSubPage == programSettingsPage)
    {
        g.setColour (EditorColours::versionText);
        g.setFont (juce::Font (8.0f));
        // The version sits right-aligned in a 20-unit strip with 6 units of margin at each side,
        // level with the title.
        g.drawText (JucePlugin_VersionString, juce::Rectangle<float> (6.0f, 0.0f, w - 12.0f, (float) juce::jmin (h, 20)),
                    juce::Justification::centredRight, false);
    }

    // Only one of the three page painters runs. The program settings page has no painter here.
    if (! settingsPageOpen)
        paintMainPage (g);
    else if (settingsSubPage == eqSettingsPage)
        paintEqSettingsPage (g);
    else if (settingsSubPage == filterSettingsPage)
        paintFilterSettingsPage (g);
}

void TarnwellAudioProcessorEditor::paintMainPage (juce::Graphics& g)
{
    constexpr float panelCorner = 4.0f;

    if (automationPanelOpen)
    {
        // The panel and the two tabs hanging under its ends form one shape.
        juce::Path backdrop;
        // Empty rectangles are skipped so that a collapsed tab adds no shape. The panel rounds
        // only its top corners and the tabs only their bottom ones, so their square edges meet and
        // the filled path reads as one outline.
        auto addRounded = [&backdrop] (juce::Rectangle<int> r, bool top, bool bottom)
        {
            if (r.getWidth() > 0 && r.getHeight() > 0)
                backdrop.addRoundedRectangle ((float) r.getX(), (float) r.getY(), (float) r.getWidth(),
                                              (float) r.getHeight(), panelCorner, panelCorner, top, top, bottom, bottom);
        };
        addRounded (automationPanelRect, true, false);
        addRounded (motionRecTabRect, false, true);
        addRounded (globalAutomationTabRect, false, true);
        g.setColour (EditorColours::automationPanelBackdrop);
        g.fillPath (backdrop);
    }

    const auto grill = automationGrillRect;
    g.setColour (EditorColours::grillBar);
    g.fillRoundedRectangle (grill.toFloat(), 3.0f);
    g.setColour (EditorColours::grillSlot);
    // Draws one-unit slots every 6 units, starting 4 in from the left, stopping before 4 from the
    // right, and inset 3 at the top and bottom. For a grill at x 0 and 100 wide, slots fall at 4,
    // 10, up to 94, which makes 16 slots.
    for (int x = grill.getX() + 4; x < grill.getRight() - 4; x += 6)
        g.fillRect ((float) x, (float) grill.getY() + 3.0f, 1.0f, (float) grill.getHeight() - 6.0f);

    if (automationPanelOpen)
    {
        g.setColour (EditorColours::automationPanelCaption);
        g.setFont (juce::Font (11.0f));
        // The caption goes over the grill only while the panel is open. A closed panel shows the
        // bare grill.
        drawFittedLine (g, "Automation Panel", grill);
    }
}

void TarnwellAudioProcessorEditor::paintEqSettingsPage (juce::Graphics& g)
{
    constexpr int w = 400;

    g.setColour (EditorColours::text);
    g.setFont (juce::Font (12.0f));
    drawFittedLine (g, "EQ Split Settings", juce::Rectangle<int> (8, 26, w - 16, 20));

    g.setColour (EditorColours::graphFrame);
    g.drawRoundedRectangle (splitBarRect.toFloat(), 4.0f, 1.0f);
    // Each split falls back to a fixed frequency when its parameter pointer is null, so the bar
    // still draws two lines.
    EditorDrawing::drawSplitLines (g, splitBarRect, splitFrequency (lowMidSplitParam, 300.0f),
                                   splitFrequency (midHighSplitParam, 3000.0f), highDisplayFreq);

    g.setColour (EditorColours::graphFrame);
    g.drawRoundedRectangle (overlapGraphRect.toFloat(), previewCornerSize, 1.0f);
    g.setColour (EditorColours::text);
    g.setFont (juce::Font (11.0f));
    // The heading takes the top 20 units of the graph frame, or the whole frame when it is shorter
    // than that.
    drawFittedLine (g, "EQ Overlap / Bandwidth / Slope",
                    overlapGraphRect.withHeight (juce::jmin (overlapGraphRect.getHeight(), 20)));

    EditorDrawing::drawBandPlot (g, bandShapeRect, lowOverlap, midOverlap, highOverlap, overlapSlope);
}

void TarnwellAudioProcessorEditor::paintFilterSettingsPage (juce::Graphics& g)
{
    g.setColour (EditorColours::text);
    g.setFont (juce::Font (11.0f));
    // The caption box sits 6 units in from each side and 2 down, and is 14 high. Its width is
    // clamped at zero for previews narrower than 12.
    auto captionArea = [] (juce::Rectangle<int> r)
    { return juce::Rectangle<int> (r.getX() + 6, r.getY() + 2, juce::jmax (0, r.getWidth() - 12), 14); };
    drawFittedLine (g, "Low Curve", captionArea (lowCurvePreviewRect));
    drawFittedLine (g, "High Curve", captionArea (highCurvePreviewRect));

    // The curves are drawn before the frames so that the frame outlines sit on top of any curve
    // reaching the edge.
    EditorDrawing::drawFilterCurvePreview (g, lowCurvePreviewRect, lowCurveDisplay);
    EditorDrawing::drawFilterCurvePreview (g, highCurvePreviewRect, highCurveDisplay);

    g.setColour (EditorColours::graphFrame);
    g.drawRoundedRectangle (lowCurvePreviewRect.toFloat(), previewCornerSize, 1.0f);
    g.drawRoundedRectangle (highCurvePreviewRect.toFloat(), previewCornerSize, 1.0f);
}

void TarnwellAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    // A normalised value above 0.5 counts as on. The main caption greys out when the value is at
    // or below 0.5.
    const bool filterPowerOn = rawParameter (ParamIds::filterPower) > 0.5f;

    // Needs the main page with the automation panel closed and the resonance UI enabled. A knob
    // narrower than 8 counts as collapsed and gets no caption.
    if (! settingsPageOpen && ! automationPanelOpen && showMainResonanceUi && mainResonanceKnob.getWidth() >= 8)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (getContentTransform());
        g.setFont (juce::Font (8.0f, juce::Font::bold));
        g.setColour (filterPowerOn ? EditorColours::text : EditorColours::resonanceCaptionPowerOff);

        const auto knob = mainResonanceKnob.getBounds();
        // The arc centre is 2 units below the knob's centre, and the radius is half the knob's
        // width plus 0.55, so the text rides just outside the knob's top edge.
        EditorDrawing::drawTextAlongArc (g, "RESONANCE", (float) (knob.getX() + knob.getWidth() / 2),
                                         (float) (knob.getY() + knob.getHeight() / 2 + 2),
                                         (float) knob.getWidth() * 0.5f + 0.55f, arcStartDegrees, arcEndDegrees, 0.0f);
    }

    if (settingsPageOpen && settingsSubPage == filterSettingsPage)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (getContentTransform());
        g.setFont (juce::Font (10.0f, juce::Font::bold));

        const auto gainKnob = outputGainKnob.getBounds();
        // Knobs of 7 units or less in either dimension count as collapsed and get no caption.
        if (gainKnob.getWidth() > 7 && gainKnob.getHeight() > 7)
        {
            // clipGlow is clamped to 0..1 and blends the plain text colour toward the full-glow
            // colour. At 0 the caption is plain text, and at 1 it is fully the glow colour.
            g.setColour (EditorColours::text.interpolatedWith (EditorColours::gainCaptionFullGlow,
                                                               juce::jlimit (0.0f, 1.0f, clipGlow)));
            // The 56 by 12 box is centred on the knob and its top sits 20 units above the knob's
            // bottom. A knob at x 100 that is 40 wide gives a box from x 92 to 148.
            const juce::Rectangle<int> captionArea (
                juce::roundToInt ((float) gainKnob.getX() + (float) gainKnob.getWidth() / 2.0f - 28.0f),
                juce::roundToInt ((float) gainKnob.getY() + (float) gainKnob.getHeight() - 20.0f), 56, 12);
            drawFittedLine (g, "GAIN", captionArea);
        }

        const auto knob = resonanceKnob.getBounds();
        if (knob.getWidth() > 7 && knob.getHeight() > 7)
        {
            g.setColour (EditorColours::text);
            // This arc is centred exactly on the knob, and its radius is 1.5 beyond the knob's
            // half width, slightly wider than the main page's.
            EditorDrawing::drawTextAlongArc (g, "RESONANCE", (float) knob.getX() + (float) knob.getWidth() / 2.0f,
                                             (float) knob.getY() + (float) knob.getHeight() / 2.0f,
                                             (float) knob.getWidth() * 0.5f + 1.5f, arcStartDegrees, arcEndDegrees, 0.0f);
        }
    }

    // The long tooltip is drawn last.
    paintLongTooltip (g);
}
