#include "editor/TarnwellAudioProcessorEditor.h"

#include "editor/GainMeter.h"
#include "editor/GainText.h"
#include "editor/TooltipTexts.h"

using GainMeter::levelToDb;
using GainMeter::levelToShownDb;
using GainMeter::limitTo;

namespace
{
// Meter ballistics, seconds.
constexpr float meterAttack = 0.005f;
constexpr float meterRelease = 0.15f;
constexpr double firstTickSeconds = 0.025;
constexpr double shortestTickSeconds = 0.0001;
constexpr double longestTickSeconds = 0.25;
constexpr float maxMeterLevel = 1.0e6f; // +120 dB, where an infinite sample is shown

// The track is linear in dB from -60 to +20.
constexpr double trackFloorDb = -60.0;
constexpr double trackSpanDb = 80.0;

// Below this output gain the output side has nothing worth showing.
constexpr double idleOutputGainDb = -59.4;
constexpr float overshootShown = 0.02f;

// Strip geometry (strip coordinates): the meter panel's columns and the slider's margins.
constexpr int sideColumnWidth = 25;
constexpr int holdColumnWidth = 24;
constexpr int sliderTop = 34;
constexpr int sliderBottomMargin = 2;
constexpr int meterZoneTop = 6;
constexpr int meterZoneBottom = 32;
constexpr int barZoneBottom = 25;

const juce::Colour meterGreen (0xff3d8c5a);
const juce::Colour meterRed (0xffe04040);
const juce::Colour holdOnColour (0xff8a5a2a);
const juce::Colour overReadoutColour (0xffff6666);

juce::Colour whiteAlpha (int alpha) { return juce::Colours::white.withAlpha ((juce::uint8) alpha); }
juce::Colour blackAlpha (int alpha) { return juce::Colours::black.withAlpha ((juce::uint8) alpha); }

// The meter's words keep this much of their box free on each side.
constexpr float wordMargin = 1.0f;

/** Draws a word of the meter in `font`, narrowed where it is wider than its box (HOLD in
    bold is): JUCE's drawText drops the letters that do not fit. */
void drawWord (juce::Graphics& g, const juce::String& word, juce::Font font, juce::Rectangle<float> box,
               juce::Justification justification)
{
    const float room = box.getWidth() - 2.0f * wordMargin;
    const float natural = font.getStringWidthFloat (word);
    if (natural > room && room > 0.0f)
        font.setHorizontalScale (room / natural);
    g.setFont (font);
    g.drawText (word, box, justification, false);
}

void drawShadowedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                       juce::Justification justification, juce::Colour colour)
{
    g.setColour (blackAlpha (140));
    g.drawText (text, area.translated (0.5f, 0.5f), justification, false);
    g.setColour (colour);
    g.drawText (text, area, justification, false);
}
} // namespace

using Editor = TarnwellAudioProcessorEditor;

//==============================================================================
// The slider

Editor::MainFilterGainSlider::MainFilterGainSlider (TarnwellAudioProcessorEditor& editor) : owner (&editor)
{
    setSliderStyle (juce::Slider::LinearHorizontal);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setRange (-1.0, 1.0, 0.0001);
    setSliderSnapsToMousePosition (false);
    setTooltip (TooltipTexts::mainOutputGain);
    setLookAndFeel (&editor.hiFiGainSliderLookAndFeel);
    setColour (juce::Slider::trackColourId, juce::Colour (0xff353535));
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xff1e1e1e));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xffdcd6d0));
    getProperties().set ("midiLearnId", "outputGain");
}

double Editor::MainFilterGainSlider::proportionForValue (double value)
{
    return (GainText::sliderValueToGainDb (value) - trackFloorDb) / trackSpanDb;
}

double Editor::MainFilterGainSlider::valueToProportionOfLength (double value)
{
    return proportionForValue (value);
}

double Editor::MainFilterGainSlider::proportionOfLengthToValue (double proportion)
{
    return GainText::gainDbToSliderValue (limitTo (proportion, 0.0, 1.0) * trackSpanDb + trackFloorDb);
}

float Editor::MainFilterGainSlider::naturalThumbX (double value) const
{
    return thumbRadius + std::max ((float) getWidth() - 2.0f * thumbRadius, 0.0f) * (float) proportionForValue (value);
}

float Editor::MainFilterGainSlider::unityOffset() const
{
    const auto* strip = getParentComponent();
    if (strip == nullptr || strip->getParentComponent() == nullptr)
        return 0.0f;

    const float contentCentre = (float) strip->getParentComponent()->getWidth() / 2.0f;
    return (contentCentre - (float) strip->getX() - (float) getX()) - naturalThumbX (0.0);
}

float Editor::MainFilterGainSlider::drawnThumbX (float areaX, float areaWidth) const
{
    const float t = std::floor (naturalThumbX (getValue()) + unityOffset() - 0.5f) + 0.5f;
    return limitTo (t, areaX + thumbRadius, areaX + areaWidth - thumbRadius);
}

double Editor::MainFilterGainSlider::valueFromThumbX (float px)
{
    const double p = (px - thumbRadius - unityOffset()) / std::max ((double) getWidth() - 2.0 * thumbRadius, 1.0e-6);
    return proportionOfLengthToValue (limitTo (p, 0.0, 1.0));
}

float Editor::MainFilterGainSlider::trackLineY() const
{
    const float h = (float) getHeight();
    return std::max (thumbRadius + 0.5f, std::min (h - thumbRadius - 0.5f, h / 2.0f - 6.0f));
}

bool Editor::MainFilterGainSlider::isInThumbBand (juce::Point<int> p) const
{
    return std::abs ((float) p.y - trackLineY()) <= thumbRadius;
}

bool Editor::MainFilterGainSlider::hitTest (int x, int y)
{
    if (isInThumbBand ({ x, y }))
        return true;

    // Where the slider is drawn over the automation bar, a click is the slider's, not the bar's.
    const auto contentPoint = owner->editorContent.getLocalPoint (this, juce::Point<float> ((float) x, (float) y));
    return owner->controlOverAutomationBar (contentPoint) == this;
}

void Editor::MainFilterGainSlider::captureMeterHold()
{
    const float peak = meterShowsInput ? rawInputPeak : rawOutputPeak;
    const float rms = meterShowsInput ? rawInputRms : rawOutputRms;
    heldPeakDb = levelToDb (peak);
    heldRmsDb = levelToDb (rms);
    heldOverDb = GainMeter::overAmountDb (meterShowsInput, meterShowsPeak, clipModeCopy, rawBlockPeak,
                                          levelToDb (rawInputPeak), levelToDb (rawInputRms), levelToDb (rawOutputPeak),
                                          levelToDb (rawOutputRms));
}

void Editor::MainFilterGainSlider::mouseDown (const juce::MouseEvent& e)
{
    // A press opens the drag (the attachment begins its gesture) but never moves the value:
    // JUCE's own press would round-trip the value through the track and so pull a value
    // inside the 0 dB dead zone to 0. An earlier press's drag ends first, never around it.
    // Every mouse button drags, as on JUCE's own sliders, and so every button's drag is one
    // gesture.
    pressDrag.reset();
    thumbDragging = isEnabled();
    if (thumbDragging)
        pressDrag = std::make_unique<juce::Slider::ScopedDragNotification> (*this);

    grabOffset = e.position.x - drawnThumbX (0.0f, (float) getWidth());
    owner->keepGainReadoutShown();
}

void Editor::MainFilterGainSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! thumbDragging)
    {
        if (isEnabled())
            juce::Slider::mouseDrag (e);
        return;
    }

    const float px = limitTo (e.position.x - grabOffset, thumbRadius, (float) getWidth() - thumbRadius);
    setValue (valueFromThumbX (px), juce::sendNotificationSync);
    owner->keepGainReadoutShown();
}

void Editor::MainFilterGainSlider::mouseUp (const juce::MouseEvent& e)
{
    thumbDragging = false;
    juce::Slider::mouseUp (e);
    pressDrag.reset();

    const auto p = e.position.toInt();
    if (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight())
        owner->keepGainReadoutShown();
    else
        owner->hideGainReadout();
}

void Editor::MainFilterGainSlider::mouseMove (const juce::MouseEvent& e)
{
    juce::Slider::mouseMove (e);

    const auto p = e.position.toInt();
    if (isMouseButtonDown() || (p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight()))
        owner->keepGainReadoutShown();
    else
        owner->hideGainReadout();
}

void Editor::MainFilterGainSlider::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    if (! isMouseButtonDown())
        owner->hideGainReadout();
}

void Editor::MainFilterGainSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (!isEnabled())
        return;

    // JUCE reports the double-click after the second release, when both clicks' own gestures
    // have ended: the reset to 0 dB is a gesture of its own, so that host automation records it.
    const juce::Slider::ScopedDragNotification reset (*this);
    setValue (0.0, juce::sendNotificationSync);
}

//==============================================================================
// The strip

Editor::MainFilterGainStrip::MainFilterGainStrip (TarnwellAudioProcessorEditor& editor)
    : owner (editor), slider (editor)
{
    addAndMakeVisible (slider);
}

Editor::MainFilterGainStrip::~MainFilterGainStrip()
{
    slider.setLookAndFeel (nullptr);
}

void Editor::MainFilterGainStrip::resized()
{
    // Margins taken one after another, each only as far as the size allows.
    auto area = getLocalBounds();
    area.removeFromLeft (std::min (sideColumnWidth, area.getWidth()));
    area.removeFromRight (std::min (sideColumnWidth, area.getWidth()));
    area.removeFromTop (std::min (sliderTop, area.getHeight()));
    area.removeFromBottom (std::min (sliderBottomMargin, area.getHeight()));
    slider.setBounds (area);
}

bool Editor::MainFilterGainStrip::hitTest (int x, int y)
{
    if (y >= getHeight() - 2)
        return false;

    // Around the slider only what the slider takes (its thumb band) takes clicks; the rest falls through.
    if (slider.getBounds().contains (x, y) && ! slider.hitTest (x - slider.getX(), y - slider.getY()))
        return false;

    return juce::Component::hitTest (x, y);
}

void Editor::MainFilterGainStrip::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position.toInt();
    const int w = getWidth();
    auto& s = slider;

    if (s.overReadoutRect.contains (p))
    {
        s.overReadoutCleared = true;
        s.maxOverDb = 0.0f;
        s.heldOverDb = 0.0f;
        repaint();
    }
    else if (s.levelReadoutRect.contains (p))
    {
        s.meterShowsPeak = ! s.meterShowsPeak;
        repaint();
    }
    else if (p.x >= w - holdColumnWidth && p.x <= w - 1 && p.y >= meterZoneTop && p.y < meterZoneBottom)
    {
        if (s.meterHold)
        {
            s.meterHold = false;
        }
        else
        {
            s.captureMeterHold();
            s.meterHold = true;
        }
        repaint();
    }
    else if (p.x < sideColumnWidth && p.y >= 1 && p.y < meterZoneBottom)
    {
        s.overReadoutCleared = true;
        s.meterShowsInput = ! s.meterShowsInput;
        s.maxOverDb = 0.0f;
        s.heldOverDb = 0.0f;
        repaint();
    }
    else if (p.x >= sideColumnWidth && p.x < w - sideColumnWidth && p.y >= meterZoneTop && p.y < barZoneBottom
             && s.meterHold)
    {
        s.captureMeterHold();
        repaint();
    }
    else if (p.y >= meterZoneTop && p.y < meterZoneBottom)
    {
        repaint();
    }
}

void Editor::MainFilterGainStrip::paint (juce::Graphics& g)
{
    paintLevelMeter (g, getLocalBounds(), slider);
    g.setColour (blackAlpha (26));
    g.fillRect (slider.getBounds());
}

GainMeter::MeterView Editor::MainFilterGainStrip::describeLevelMeter (juce::Rectangle<int> bounds,
                                                                       const MainFilterGainSlider& s)
{
    GainMeter::MeterView v;
    const float x = (float) bounds.getX(), y = (float) bounds.getY();
    const float w = (float) bounds.getWidth(), h = (float) bounds.getHeight();
    const float r = MainFilterGainSlider::thumbRadius;

    // The panel.
    const float px = x + 3.0f, py = y + 6.0f;
    const float pw = std::max (w - 4.0f, 0.0f);
    const float ph = std::max (std::min (h - 6.0f, 26.0f), 0.0f);
    v.panel = { px, py, pw, ph };

    // Areas: the IN/OUT column, the bar, the HOLD column and the scale under the bar.
    const float bx = px + 22.0f, bt = py + 1.0f;
    const float bw = std::max (pw - 22.0f - 23.0f - 1.0f, 0.0f);
    const float bh = std::max (std::min (ph, 19.0f) - 2.0f, 0.0f);
    v.bar = { bx, bt, bw, bh };
    v.scaleArea = { bx, py + 19.0f, bw, std::max (ph - 19.0f, 0.0f) };
    v.holdBox = { x + w - 23.5f, y + 7.0f, 22.0f, std::max (ph - 2.0f, 0.0f) };
    v.showsInput = s.meterShowsInput;
    v.showsPeak = s.meterShowsPeak;
    v.hold = s.meterHold;

    // Unity sits on the content's centre line, as the slider's 0 dB point does.
    float q;
    const auto* strip = s.getParentComponent();
    if (strip != nullptr && strip->getParentComponent() != nullptr)
        q = (float) strip->getParentComponent()->getWidth() / 2.0f - (float) strip->getX();
    else if (s.getWidth() > 6)
        q = (float) s.getX() + r
            + std::max ((float) s.getWidth() - 2.0f * r, 0.0f) * (float) MainFilterGainSlider::proportionForValue (0.0);
    else
        q = bx + 0.75f * bw;
    const float unityX = limitTo (q, bx, bx + bw);
    v.unityX = unityX;

    const auto scale = v.scale();
    auto position = [&] (float dB) { return GainMeter::meterDbToPosition (scale, v.bar, dB); };
    v.unityLineX = std::floor (position (0.0f) - 0.5f) + 0.5f;

    // Levels of the shown side.
    const float hp = s.meterShowsInput ? s.smoothInputPeak : s.smoothOutputPeak;
    const float hr = s.meterShowsInput ? s.smoothInputRms : s.smoothOutputRms;
    const float peakDb = std::max (s.meterHold ? s.heldPeakDb : levelToShownDb (hp), -99.0f);
    const float rmsDb = std::max (s.meterHold ? s.heldRmsDb : levelToShownDb (hr), -99.0f);
    const float shownDb = s.meterShowsPeak ? peakDb : rmsDb;

    // Idle: nothing worth a bar or a number.
    const double sliderValue = s.getValue();
    v.idle = ! s.meterHold
             && ((! s.meterShowsInput && GainText::sliderValueToGainDb (sliderValue) <= idleOutputGainDb)
                 || shownDb < -90.0f || (hp < 1.0e-8f && hr < 1.0e-8f)
                 || (std::abs (sliderValue) <= GainText::deadZone && std::max (hp, hr) < 5.0e-7f));

    // What the side shows beyond the level.
    const bool clipping = ! s.meterShowsInput && s.clipModeCopy <= 1;
    const float glow = s.meterShowsInput ? 0.0f : s.glowCopy;
    const float peakLinear = s.meterHold ? std::pow (10.0f, peakDb / 20.0f) : hp;
    const bool hot = clipping && peakLinear >= 0.999f;
    const float overDb = s.meterHold ? s.heldOverDb
                                     : std::max (clipping ? levelToShownDb (s.rawBlockPeak) : shownDb, 0.0f);

    // Level bars up to unity, then the red overshoot segment beyond it.
    if (! v.idle)
    {
        const float intensity = limitTo (glow * 0.85f + (shownDb > 0.0f ? limitTo (shownDb / 14.0f, 0.0f, 1.0f) : 0.0f)
                                             + (hot ? 0.15f : 0.0f),
                                         0.0f, 1.0f);
        v.rmsEnd = std::min (unityX, position (rmsDb));
        v.peakEnd = s.meterShowsPeak ? std::min (unityX, position (peakDb)) : bx;

        const float start = std::max (unityX - 1.25f, bx);
        const float end = std::min (std::max (position (std::min (overDb, 12.0f)), start), bx + bw);
        if (overDb > overshootShown && end > start + 0.2f)
        {
            v.redColour = meterRed.withAlpha (limitTo (0.42f + 0.58f * intensity, 0.0f, 1.0f));
            v.redStart = start;
            v.redEnd = end;
        }
    }

    // Peak / Rms readout.
    if (! v.idle)
    {
        v.levelText = juce::String (s.meterShowsPeak ? "Peak " : "Rms ") + juce::String (shownDb, 1);
        v.levelFontHeight = limitTo (bh - 1.0f, 10.5f, 19.0f);
        const float areaWidth = std::max (bw - 8.0f, 0.0f);
        v.levelTextArea = { bx + 4.0f, bt + 0.3f, areaWidth, bh };

        const float textWidth = juce::Font (v.levelFontHeight, juce::Font::bold).getStringWidthFloat (v.levelText);
        const float tw = textWidth + 10.0f < 28.0f ? 28.0f : std::min (textWidth + 10.0f, areaWidth);
        v.levelReadoutRect = { juce::roundToInt (bx + 4.0f) - 2, juce::roundToInt (bt + 0.3f) - 2,
                               juce::roundToInt (tw) + 4, juce::roundToInt (bh) + 4 };
    }

    // Overshoot readout: the largest overshoot since it was last cleared.
    const bool reachesPast = v.redEnd > v.redStart && v.redEnd > unityX + 0.5f;
    const float amount = s.meterHold ? s.heldOverDb : s.maxOverDb;
    const bool forced = ! s.meterShowsInput && clipping && s.glowCopy > 0.06f && ! reachesPast;
    if (forced || ! s.overReadoutCleared)
    {
        if (amount > 0.004f || forced)
        {
            v.overText = GainMeter::formatOverReadout (amount);
            if (v.overText.isEmpty() && forced)
                v.overText = "+0.0 dB";
        }

        if (v.overText.isNotEmpty())
        {
            const float fh = bh - 2.0f < 8.0f ? 8.0f : std::min (11.0f, bh - 2.0f);
            const float ty = bt + bh / 2.0f - fh / 2.0f;
            v.overTextArea = { bx, ty, bw, fh };
            v.overColour = reachesPast ? whiteAlpha (250) : overReadoutColour;
            v.overReadoutRect = { juce::roundToInt (bx + 1.0f), juce::roundToInt (ty),
                                  juce::roundToInt (std::max (bw - 2.0f, 0.0f)), juce::roundToInt (fh) };
        }
    }
    return v;
}

void Editor::MainFilterGainStrip::paintLevelMeter (juce::Graphics& g, juce::Rectangle<int> bounds,
                                                   MainFilterGainSlider& s)
{
    const auto v = describeLevelMeter (bounds, s);

    // Click targets follow what is drawn.
    s.overReadoutRect = v.overReadoutRect;
    s.levelReadoutRect = v.levelReadoutRect;
    s.drawnMeter = v;

    const auto& panel = v.panel;
    const float px = panel.getX(), py = panel.getY(), ph = panel.getHeight();
    const float bx = v.bar.getX(), bt = v.bar.getY(), bh = v.bar.getHeight();

    // The panel.
    g.setGradientFill (juce::ColourGradient::vertical (whiteAlpha (36), py, blackAlpha (97), py + ph));
    g.fillRoundedRectangle (panel, 4.0f);
    g.setColour (whiteAlpha (64));
    g.drawRoundedRectangle (panel, 4.0f, 1.0f);

    // IN / OUT, the shown side bold.
    const juce::Font bold (8.5f, juce::Font::bold), plain (8.5f);
    g.setColour (v.showsInput ? juce::Colours::white : whiteAlpha (115));
    drawWord (g, "IN", v.showsInput ? bold : plain, juce::Rectangle<float> (px, py, 22.0f, 13.0f),
              juce::Justification::centred);
    g.setColour (v.showsInput ? whiteAlpha (115) : juce::Colours::white);
    drawWord (g, "OUT", v.showsInput ? plain : bold, juce::Rectangle<float> (px, py + 3.0f, 22.0f, bh),
              juce::Justification::centredBottom);

    // The bar's background.
    g.setColour (blackAlpha (178));
    g.fillRoundedRectangle (v.bar, 2.0f);
    g.setColour (whiteAlpha (36));
    g.drawLine (bx + 0.5f, bt + 0.5f, bx + 0.5f, bt + bh - 0.5f, 1.0f);

    // Level bars and the red overshoot segment.
    if (! v.idle)
    {
        const auto darkGreen = meterGreen.withBrightness (meterGreen.getBrightness() * 0.42f);
        const auto lightGreen = meterGreen.withBrightness (std::min (meterGreen.getBrightness() * 1.18f, 1.0f));
        auto levelBar = [&] (float end, juce::Colour colour)
        {
            g.setColour (colour);
            g.fillRoundedRectangle (bx, bt, std::max (end - bx, 0.0f), bh, 2.0f);
        };

        if (v.showsPeak)
        {
            levelBar (v.rmsEnd, darkGreen.withAlpha ((juce::uint8) 140));
            levelBar (v.peakEnd, lightGreen);
        }
        else
        {
            levelBar (v.rmsEnd, lightGreen);
        }

        if (v.redEnd > v.redStart)
        {
            g.setColour (v.redColour);
            g.fillRect (v.redStart, bt, v.redEnd - v.redStart, bh);
        }
    }

    // The unity line.
    g.setColour (whiteAlpha (224));
    g.drawLine (v.unityLineX, bt, v.unityLineX, bt + bh, 0.85f);

    // HOLD.
    g.setColour (v.hold ? holdOnColour.withAlpha ((juce::uint8) 140) : blackAlpha (115));
    g.fillRoundedRectangle (v.holdBox, 2.0f);
    g.setColour (whiteAlpha (v.hold ? 242 : 191));
    drawWord (g, "HOLD", v.hold ? bold : plain, v.holdBox, juce::Justification::centred);

    // Peak / Rms readout.
    if (v.levelText.isNotEmpty())
    {
        g.setFont (juce::Font (v.levelFontHeight, juce::Font::bold));
        drawShadowedText (g, v.levelText, v.levelTextArea, juce::Justification::centredLeft, whiteAlpha (247));
    }

    // Overshoot readout.
    if (v.overText.isNotEmpty())
    {
        g.setFont (juce::Font (v.overTextArea.getHeight(), juce::Font::bold));
        drawShadowedText (g, v.overText, v.overTextArea, juce::Justification::centredRight, v.overColour);
    }

    // The dB scale.
    const auto& scaleArea = v.scaleArea;
    if (scaleArea.getHeight() > 1.0f)
    {
        const float scaleTop = scaleArea.getY();
        const auto scale = v.scale();
        g.setFont (juce::Font (std::min (scaleArea.getHeight() - 1.0f, 6.5f)));
        g.setColour (whiteAlpha (166));
        for (int mark : { -60, -36, -24, -18, -10, 0, 6, 12 })
        {
            const float mx = mark == 0 ? v.unityLineX : GainMeter::meterDbToPosition (scale, scaleArea, (float) mark);
            g.drawLine (mx, scaleTop, mx, scaleTop + 2.5f, 0.9f);
            const auto label = mark == 0 ? juce::String ("0") : (mark > 0 ? "+" : "") + juce::String (mark);
            g.drawText (label, juce::Rectangle<float> (mx - 14.0f, scaleTop + 1.0f, 28.0f, 7.0f),
                        juce::Justification::centred, false);
        }
    }
}

//==============================================================================
// Editor operations

void Editor::positionGainReadout()
{
    if (! gainReadoutLabel.isVisible() || editorContent.getWidth() <= 0 || editorContent.getHeight() <= 0)
        return;

    gainReadoutLabel.setBounds (8, editorContent.getHeight() - 28, 72, 20);
    gainReadoutLabel.toFront (false);
}

void Editor::keepGainReadoutShown()
{
    // The readout belongs to the strip: where the strip is not on screen (the panel open,
    // a settings page) it would cover other controls.
    if (gainStrip == nullptr || ! showMainFilterGainUi || ! gainStrip->isVisible())
        return;

    gainReadoutHidePending = false;
    auto& s = gainStrip->slider;
    gainReadoutLabel.setText (s.getTextFromValue (s.getValue()), juce::dontSendNotification);
    gainReadoutLabel.setVisible (true);
    positionGainReadout();
}

void Editor::showGainReadout()
{
    if (gainStrip == nullptr || ! showMainFilterGainUi || ! gainStrip->isVisible())
        return;

    keepGainReadoutShown();

    // The timer's tick hides the label once the delay has passed on the meter's clock (the
    // strip shows, so the timer ticks at its fast rate). A later show or hide replaces this
    // hide.
    gainReadoutHidePending = true;
    gainReadoutHideDueMs = processorRef.meterClockMs() + gainReadoutHideDelayMs;
}

void Editor::hideGainReadoutWhenDue()
{
    if (!gainReadoutHidePending || processorRef.meterClockMs() < gainReadoutHideDueMs)
        return;

    gainReadoutHidePending = false;
    if (gainStrip == nullptr)
        return;

    // While the mouse is on the slider the label stays; leaving it hides the label.
    auto& s = gainStrip->slider;
    if (s.isMouseButtonDown() || s.isMouseOver())
        return;

    hideGainReadout();
}

bool Editor::updateGainStripMeters()
{
    if (gainStrip == nullptr)
        return false;

    auto& s = gainStrip->slider;
    auto& engine = processorRef;

    // Everything since the last tick, taken and cleared in one go: a short overshoot in
    // any of the blocks in between reaches the peak, the overshoot readout and HOLD. Samples
    // that were not numbers must not stick in the ballistics: NaN reads as silence,
    // infinity as far beyond full scale.
    auto level = [] (float v)
    {
        if (std::isnan (v))
            return 0.0f;
        return std::isfinite (v) ? std::abs (v) : maxMeterLevel;
    };

    // A tick that finds no new block shows the last reading again: a host's blocks may last
    // longer than a tick (2048 samples at 44.1 kHz last 46 ms, a tick 25 ms), and a meter
    // that took such gaps for silence would flicker. Once no block has come for longer than
    // the next one could take (the host stopped processing), the meter takes silence, from
    // which it falls at its release rate.
    // A reading that holds everything since the meter's last tick is shown at this tick
    // however old its levels are: the message thread may have been kept busy, and a peak
    // that came meanwhile must still reach the bar, the overshoot readout and HOLD. After
    // that it stays for the hold after its last block.
    // A reading gathered while the meter was hidden (a panel, a settings page, the window
    // closed) holds only the last moments, and counts from its first block, not from when
    // this window took it: those levels are as old as their blocks, and none outlives the
    // hold after its block, however slowly the blocks came.
    const double now = engine.meterClockMs();
    const double sinceLastTick = lastMeterTickMs <= 0.0 ? firstTickSeconds : (now - lastMeterTickMs) / 1000.0;
    lastMeterTickMs = now;

    const auto taken = engine.takeMeterLevels();
    const bool takenWhole = taken.seconds > 0.0 && taken.coversAllSinceLastRead;
    if (taken.seconds > 0.0)
        lastMeterReading = taken;
    const double levelsFromMs =
        lastMeterReading.coversAllSinceLastRead ? lastMeterReading.lastBlockMs : lastMeterReading.firstBlockMs;
    if (! takenWhole && lastMeterReading.seconds > 0.0
        && (now - levelsFromMs) / 1000.0 > meterHoldSeconds (lastMeterReading))
        lastMeterReading = {};
    const auto& levels = lastMeterReading;
    s.rawInputPeak = level (levels.inputPeak);
    s.rawOutputPeak = level (levels.outputPeak);
    s.rawInputRms = level (levels.inputRms);
    s.rawOutputRms = level (levels.outputRms);
    s.rawBlockPeak = level (levels.blockPeak);

    // The time since the last meter tick drives the ballistics.
    const double dt = limitTo (sinceLastTick, shortestTickSeconds, longestTickSeconds);

    // A meter shown again after a while (a panel or a settings page covered it) has no
    // fall in progress worth finishing: what it showed back then is long past, so it starts
    // from what plays now rather than from the level it had when it was hidden.
    if (sinceLastTick > longestTickSeconds)
    {
        s.smoothInputPeak = s.rawInputPeak;
        s.smoothOutputPeak = s.rawOutputPeak;
        s.smoothInputRms = s.rawInputRms;
        s.smoothOutputRms = s.rawOutputRms;
    }
    s.smoothInputPeak = GainMeter::smoothMeterLevel (s.smoothInputPeak, s.rawInputPeak, dt, meterAttack, meterRelease);
    s.smoothOutputPeak = GainMeter::smoothMeterLevel (s.smoothOutputPeak, s.rawOutputPeak, dt, meterAttack, meterRelease);
    s.smoothInputRms = GainMeter::smoothMeterLevel (s.smoothInputRms, s.rawInputRms, dt, meterAttack, meterRelease);
    s.smoothOutputRms = GainMeter::smoothMeterLevel (s.smoothOutputRms, s.rawOutputRms, dt, meterAttack, meterRelease);

    // What the strip paints with: the clip mode and the clip glow.
    s.clipModeCopy = engine.cachedClipMode.load();
    s.glowCopy = powerSectionToggleLookAndFeel.glowAmount;

    // How far the level the meter shows lies above full scale (before the clipper where a
    // clip stage is on).
    const float over = GainMeter::overAmountDb (s.meterShowsInput, s.meterShowsPeak, s.clipModeCopy, s.rawBlockPeak,
                                                levelToDb (s.rawInputPeak), levelToDb (s.rawInputRms),
                                                levelToDb (s.rawOutputPeak), levelToDb (s.rawOutputRms));

    // HOLD keeps the maxima.
    if (s.meterHold)
    {
        s.heldPeakDb = std::max (s.heldPeakDb, levelToDb (s.meterShowsInput ? s.rawInputPeak : s.rawOutputPeak));
        s.heldRmsDb = std::max (s.heldRmsDb, levelToDb (s.meterShowsInput ? s.smoothInputRms : s.smoothOutputRms));
        s.heldOverDb = std::max (s.heldOverDb, over);
    }

    // The overshoot readout latches; a new overshoot brings a cleared readout back.
    const float m = std::max (over, s.maxOverDb);
    if (m > overshootShown)
    {
        s.maxOverDb = m;
        s.overReadoutCleared = false;
    }

    // Repainted only when the picture changes: in silence the meter rests and costs nothing.
    const auto view = MainFilterGainStrip::describeLevelMeter (gainStrip->getLocalBounds(), s);
    if (view == s.drawnMeter)
        return false;

    s.drawnMeter = view;
    gainStrip->repaint();
    return true;
}

void Editor::installOutputGainPairCallbacks()
{
    outputGainKnob.onValueChange = [this]
    {
        outputGainReadout.setText (outputGainKnob.getTextFromValue (outputGainKnob.getValue()), juce::dontSendNotification);
        if (mirrorSyncGuard)
            return;

        if (showMainFilterGainUi && gainStrip != nullptr)
        {
            mirrorSyncGuard = true;
            gainStrip->slider.setValue (outputGainKnob.getValue(), juce::dontSendNotification);
            mirrorSyncGuard = false;
        }
        showGainReadout();
    };

    gainStrip->slider.onValueChange = [this]
    {
        if (gainStrip == nullptr)
            return;

        auto& s = gainStrip->slider;
        if (gainReadoutLabel.isVisible())
        {
            gainReadoutLabel.setText (s.getTextFromValue (s.getValue()), juce::dontSendNotification);
            positionGainReadout();
        }
        if (mirrorSyncGuard)
            return;

        mirrorSyncGuard = true;
        outputGainKnob.setValue (s.getValue(), juce::sendNotificationSync);
        mirrorSyncGuard = false;
        showGainReadout();
    };
}
