// The gain strip: output gain texts, the slider's geometry and mouse rules, the level meter
// driven through processBlock, the transient gain readout and the knob value boxes.

#include "EditorTestSupport.h"

#include "editor/GainMeter.h"
#include "editor/GainText.h"
#include "engine/ParameterRanges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <vector>

using namespace editor_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
const juce::String infinity = juce::String::fromUTF8 (u8"\u221e");

juce::RangedAudioParameter& parameter (TarnwellAudioProcessor& engine, const char* id)
{
    return *engine.parameterState.getParameter (id);
}

bool isRed (juce::Colour c) { return c.getRed() > 170 && c.getGreen() < 110 && c.getBlue() < 110; }
bool isGreen (juce::Colour c) { return c.getGreen() > 120 && c.getGreen() > c.getRed() + 40 && c.getGreen() > c.getBlue() + 30; }

/** The meter's clock in simulated time: blocks are stamped, and ticks measured, at the
    moments the rig says, however fast the machine runs them. */
std::atomic<double> simulatedMs{0.0};
double simulatedClockMs() noexcept
{
    return simulatedMs.load();
}

/** An engine playing a 1 kHz sine into an editor whose main page shows the gain strip; each
    tick runs the editor's timer 25 ms after the one before on the meter's clock, which the
    rig keeps in simulated time. */
struct MeterRig
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 480; // ten whole periods: every block holds the sine's crest
    static constexpr double tickMs = 25.0;

    MeterRig()
    {
        simulatedMs = 1000.0;
        f.engine->meterLevelsSinceRead.setClock (&simulatedClockMs);
        f.engine->setRateAndBufferSizeDetails (sampleRate, blockSize);
        f.engine->prepareToPlay (sampleRate, blockSize);
        editor().setShowMainFilterGainUi (true);
    }

    Editor& editor() { return *f.editor; }
    Editor::MainFilterGainStrip& strip() { return *f.editor->gainStrip; }
    Editor::MainFilterGainSlider& meter() { return f.editor->gainStrip->slider; }

    void setOutputGainDb (double dB)
    {
        setFromHost (*f.engine, ParamIds::outputGain, (float) GainText::gainDbToSliderValue (dB));
    }

    void play (float amplitude, int ticks)
    {
        for (int t = 0; t < ticks; ++t)
        {
            for (int b = 0; b < 2; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0
                                                                               * (double) (phase + i) / sampleRate));
                phase += blockSize;
                f.engine->processBlock (buffer, midi);
            }
            tick();
        }
    }

    /** Moves the meter's clock on to the next tick. */
    void advance() { simulatedMs = simulatedMs + tickMs; }

    /** The editor's timer at the next tick. */
    void tick()
    {
        advance();
        editor().timerCallback();
    }

    /** Paints the strip (which records its readout click targets) and returns the picture. */
    juce::Image render() { return strip().createComponentSnapshot (strip().getLocalBounds(), true, 1.0f); }

    void click (juce::Point<float> p)
    {
        strip().mouseDown (mouseEventAt (strip(), p));
        strip().mouseUp (mouseEventAt (strip(), p));
    }

    EditorFixture f;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    long long phase = 0;
};

DraggableGainReadoutLabel* valueBoxOf (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<DraggableGainReadoutLabel*> (child))
            return box;
    return nullptr;
}
} // namespace

//==============================================================================
TEST (GainStrip, GainTextsBothWaysOnBothOutputGainControls)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& strip = e.gainStrip->slider;

    struct ToText
    {
        double value;
        juce::String text;
    };
    const ToText toText[] = {
        { 0.07, infinity },        { -0.07, infinity },      { 0.0, infinity },         { 0.0701, "0.0 dB" },
        { -0.9999, "-" + infinity }, { -1.0, "-" + infinity }, { 1.0, "+20.0 dB" },       { -0.5, "-27.7 dB" },
        { 0.349, "+6.0 dB" },      { -0.07 - 0.93 / 60.0 * 6.0, "-6.0 dB" },
    };
    for (const auto& c : toText)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (gainValueToText (c.value), c.text);
        EXPECT_EQ (strip.getTextFromValue (c.value), c.text);
        EXPECT_EQ (e.outputGainKnob.getTextFromValue (c.value), c.text);
    }

    // Text to value, then limited by the slider's range as a typed entry would be.
    struct ToValue
    {
        juce::String text;
        double value;
    };
    const ToValue toValue[] = {
        { "-inf", -1.0 }, { "-INF", -1.0 },  { "-" + infinity, -1.0 }, { infinity, 0.0 },        { "", 0.0 },
        { "  ", 0.0 },    { "0.1 dB", 0.0 }, { "6 dB", 0.349 },        { "+6.0dB", 0.349 },       { "+40", 1.0 },
        { "-60 dB", -1.0 }, { "-30", -0.535 }, { "dB", 0.0 },          { "loud", 0.0 },
    };
    EXPECT_GT (gainTextToValue ("+40"), 1.0); // the slider's range does the limiting
    for (const auto& c : toValue)
    {
        SCOPED_TRACE (c.text);
        strip.setValue (strip.getValueFromText (c.text), juce::dontSendNotification);
        EXPECT_NEAR (juce::jlimit (-1.0, 1.0, gainTextToValue (c.text)), c.value, 1e-12);
        // Both controls hold the parameter's float value.
        EXPECT_NEAR (strip.getValue(), c.value, 1e-7);
        e.outputGainKnob.setValue (e.outputGainKnob.getValueFromText (c.text), juce::dontSendNotification);
        EXPECT_NEAR (e.outputGainKnob.getValue(), c.value, 1e-7);
    }
}

TEST (GainStrip, ControlLawAndTrackAreLinearInDb)
{
    struct Case
    {
        double value, dB;
    };
    const Case cases[] = { { -1.0, -60.0 }, { -0.07, 0.0 }, { 0.0, 0.0 }, { 0.07, 0.0 }, { 1.0, 20.0 }, { -0.535, -30.0 } };
    for (const auto& c : cases)
        EXPECT_NEAR (GainText::sliderValueToGainDb (c.value), c.dB, 1e-9) << c.value;

    EditorFixture f;
    auto& s = f.editor->gainStrip->slider;
    for (double dB : { -60.0, -45.5, -12.0, -0.3, 0.0, 0.3, 6.0, 19.9, 20.0 })
    {
        const double v = GainText::gainDbToSliderValue (dB);
        EXPECT_NEAR (GainText::sliderValueToGainDb (v), dB, 1e-9);
        EXPECT_NEAR (s.valueToProportionOfLength (v), (dB + 60.0) / 80.0, 1e-9);
        EXPECT_NEAR (s.proportionOfLengthToValue ((dB + 60.0) / 80.0), v, 1e-9);
    }
    EXPECT_NEAR (s.valueToProportionOfLength (0.0), 0.75, 1e-12);
    EXPECT_NEAR (s.proportionOfLengthToValue (1.7), 1.0, 1e-12);
    EXPECT_NEAR (s.proportionOfLengthToValue (-0.2), -1.0, 1e-12);
}

TEST (GainStrip, MeterHelpers)
{
    using namespace GainMeter;

    const std::pair<float, const char*> readouts[] = {
        { 0.0f, "" }, { 0.0009f, "" }, { 0.03f, "+0.03 dB" }, { 3.04f, "+3 dB" }, { 2.96f, "+3 dB" }, { 2.5f, "+2.5 dB" },
        { 11.9f, "+11.9 dB" },
    };
    for (const auto& [dB, text] : readouts)
        EXPECT_EQ (formatOverReadout (dB), juce::String (text)) << dB;

    // The axis: fixed shares of the part left of unity, 1.75 / 2.75 of the rest for 0..+6 dB.
    MeterScale scale;
    scale.unity = 0.6f;
    const juce::Rectangle<float> bar (10.0f, 0.0f, 200.0f, 10.0f);
    const std::pair<float, float> marks[] = {
        { -80.0f, 0.0f }, { -60.0f, 0.0f }, { -24.0f, 0.22f * 0.6f }, { -18.0f, 0.32f * 0.6f }, { -10.0f, 0.6f * 0.6f },
        { 0.0f, 0.6f },   { 6.0f, 0.6f + 0.4f * 1.75f / 2.75f },      { 12.0f, 1.0f },          { 30.0f, 1.0f },
    };
    for (const auto& [dB, p] : marks)
        EXPECT_NEAR (meterDbToPosition (scale, bar, dB), 10.0f + p * 200.0f, 1e-3f) << dB;

    // Ballistics: no time means the target; rising is faster than falling.
    EXPECT_EQ (smoothMeterLevel (0.2f, 0.8f, 0.0, 0.005f, 0.15f), 0.8f);
    EXPECT_NEAR (smoothMeterLevel (0.0f, 1.0f, 0.025, 0.005f, 0.15f), 1.0f - std::exp (-5.0f), 1e-6f);
    EXPECT_NEAR (smoothMeterLevel (1.0f, 0.0f, 0.025, 0.005f, 0.15f), std::exp (-0.025f / 0.15f), 1e-6f);

    // Overshoot: before the clipper when it is on, else the shown level.
    EXPECT_NEAR (overAmountDb (false, true, 0, 1.4125375f, -99, -99, 0, -3), 3.0f, 1e-4f);
    EXPECT_NEAR (overAmountDb (false, true, 2, 1.4125375f, -99, -99, 2.0f, -1.0f), 2.0f, 1e-6f);
    EXPECT_NEAR (overAmountDb (false, false, 2, 1.0f, -99, -99, 2.0f, 1.0f), 1.0f, 1e-6f);
    EXPECT_NEAR (overAmountDb (true, true, 0, 4.0f, 1.5f, -2.0f, 0, 0), 1.5f, 1e-6f);
    EXPECT_EQ (overAmountDb (true, false, 0, 4.0f, 1.5f, -2.0f, 0, 0), 0.0f);
}

//==============================================================================
TEST (GainStrip, ZeroDbOfSliderAndMeterSitOnTheContentCentre)
{
    MeterRig rig;
    auto& e = rig.editor();
    auto& s = rig.meter();
    ASSERT_TRUE (rig.strip().isVisible());
    ASSERT_EQ (rig.strip().getBounds(), juce::Rectangle<int> (27, 168, 242, 60));
    ASSERT_EQ (s.getBounds(), juce::Rectangle<int> (25, 34, 192, 24));

    EXPECT_FLOAT_EQ (s.unityOffset(), 7.5f);
    s.setValue (0.0, juce::dontSendNotification);
    const float thumbInContent = s.drawnThumbX (0.0f, (float) s.getWidth()) + (float) (s.getX() + rig.strip().getX());
    EXPECT_FLOAT_EQ (thumbInContent, 199.5f);

    // The meter's unity line is drawn on the same pixel column as the thumb's centre.
    rig.play (0.5f, 4);
    auto image = rig.render();
    const int unityColumn = (int) (thumbInContent - (float) rig.strip().getX());
    const auto line = image.getPixelAt (unityColumn, 9);
    EXPECT_GT (line.getBrightness(), 0.6f) << line.toDisplayString (true);

    // Everything above about +16.6 dB is drawn at the right end of the track.
    for (double dB : { 17.0, 18.0, 20.0 })
    {
        s.setValue (GainText::gainDbToSliderValue (dB), juce::dontSendNotification);
        EXPECT_FLOAT_EQ (s.drawnThumbX (0.0f, (float) s.getWidth()), (float) s.getWidth() - 7.0f) << dB;
    }
    // The painted thumb is where the geometry says, at the track's very end.
    auto atTheEnd = rig.render();
    const int trackY = s.getY() + (int) s.trackLineY();
    EXPECT_EQ (atTheEnd.getPixelAt (s.getX() + s.getWidth() - 8, trackY), juce::Colour (0xffdcd6d0));
    EXPECT_NE (atTheEnd.getPixelAt (s.getX() + s.getWidth() - 17, trackY), juce::Colour (0xffdcd6d0));

    s.setValue (GainText::gainDbToSliderValue (16.0), juce::dontSendNotification);
    EXPECT_LT (s.drawnThumbX (0.0f, (float) s.getWidth()), (float) s.getWidth() - 7.0f);
    juce::ignoreUnused (e);
}

TEST (GainStrip, HitTestLetsClicksBesideTheTrackFallThrough)
{
    MeterRig rig;
    auto& strip = rig.strip();
    const auto sb = rig.meter().getBounds(); // the track line lies 7.5 below its top
    struct Case
    {
        int x, y;
        bool hits;
    };
    // Below the band the slider reaches down over the automation bar (content y 221 on):
    // there a click is the slider's, never the bar's.
    const int barTop = rig.editor().automationGrillRect.getY() - rig.strip().getY();
    ASSERT_GT (barTop, sb.getY() + 16);
    ASSERT_LT (barTop, sb.getBottom());
    const Case cases[] = {
        { sb.getX() + 50, sb.getY() + 1, true },   { sb.getX() + 50, sb.getY() + 14, true },
        { sb.getX() + 50, sb.getY() + 15, false }, { sb.getX() + 50, barTop - 1, false },
        { sb.getX() + 50, barTop, true },          { sb.getX() + 50, sb.getBottom() - 1, true },
        { 10, 15, true },                          { 10, strip.getHeight() - 2, false },
        { 120, 10, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (strip.hitTest (c.x, c.y), c.hits) << c.x << ", " << c.y;
}

TEST (GainStrip, SliderPressKeepsTheValueDragFollowsTheGrabPointDoubleClickResets)
{
    MeterRig rig;
    auto& engine = *rig.f.engine;
    auto& s = rig.meter();
    HostListener host;
    engine.addListener (&host);
    const int index = parameter (engine, ParamIds::outputGain).getParameterIndex();
    const float y = s.trackLineY();

    // A press anywhere on the thumb band leaves the value, even inside the dead zone.
    setFromHost (engine, ParamIds::outputGain, 0.05f);
    for (float x : { 20.0f, 147.5f, 180.0f })
    {
        s.mouseDown (mouseEventAt (s, { x, y }));
        s.mouseUp (mouseEventAt (s, { x, y }));
        EXPECT_NEAR (s.getValue(), 0.05, 1e-6) << x;
        EXPECT_NEAR (raw (engine, ParamIds::outputGain), 0.05f, 1e-6f) << x;
    }

    // A drag moves by the travel from the grab point, inside one gesture.
    struct Drag
    {
        float grab, travel, expectedDb;
    };
    const Drag drags[] = {
        { 0.0f, 20.0f, (147.5f + 20.0f - 14.5f) / 178.0f * 80.0f - 60.0f },
        { 3.0f, 20.0f, (147.5f + 20.0f - 14.5f) / 178.0f * 80.0f - 60.0f },
        { -4.0f, -60.0f, (147.5f - 60.0f - 14.5f) / 178.0f * 80.0f - 60.0f },
        { 2.0f, 400.0f, (185.0f - 14.5f) / 178.0f * 80.0f - 60.0f }, // the thumb stops at the track's end
    };
    for (const auto& d : drags)
    {
        SCOPED_TRACE (d.travel);
        setFromHost (engine, ParamIds::outputGain, 0.0f);
        host.begins.clear();
        host.ends.clear();
        const float start = 147.5f + d.grab;
        s.mouseDown (mouseEventAt (s, { start, y }));
        EXPECT_EQ (host.begins[index], 1);
        s.mouseDrag (mouseEventAt (s, { start + d.travel * 0.5f, y }));
        s.mouseDrag (mouseEventAt (s, { start + d.travel, y }));
        EXPECT_EQ (host.ends[index], 0);
        s.mouseUp (mouseEventAt (s, { start + d.travel, y }));
        EXPECT_EQ (host.begins[index], 1);
        EXPECT_EQ (host.ends[index], 1);
        EXPECT_NEAR (GainText::sliderValueToGainDb (s.getValue()), d.expectedDb, 1e-3);
        EXPECT_NEAR (raw (engine, ParamIds::outputGain), s.getValue(), 1e-6);
        EXPECT_NEAR (rig.editor().outputGainKnob.getValue(), s.getValue(), 1e-9);
    }

    // A real double-click (down, up, down counted as the second click, up): each press is a
    // gesture without a change, then 0 dB in a gesture of its own; none nested.
    setFromHost (engine, ParamIds::outputGain, -0.5f);
    host.clear();
    {
        PeerMouse mouse (rig.editor());
        mouse.doubleClick (s, { 60.0f, y });
    }
    EXPECT_EQ (s.getValue(), 0.0);
    EXPECT_EQ (raw (engine, ParamIds::outputGain), 0.0f);
    EXPECT_EQ (rig.editor().outputGainKnob.getValue(), 0.0);
    EXPECT_EQ (host.sequence[index], "bebebce");
    EXPECT_TRUE (host.balanced());

    engine.removeListener (&host);
}

//==============================================================================
TEST (GainStrip, HardClipOvershootShowsPlusThreeDbAndKeepsItUntilClicked)
{
    MeterRig rig;
    auto& s = rig.meter();
    rig.setOutputGainDb (6.0);
    ASSERT_EQ (s.clipModeCopy, 2); // until the first tick
    const float amplitude = std::pow (10.0f, -3.0f / 20.0f); // +6 dB gain: 3 dB past full scale

    rig.play (amplitude, 12);
    EXPECT_EQ (s.clipModeCopy, 0);
    EXPECT_NEAR (GainMeter::levelToDb (s.rawBlockPeak), 3.0f, 0.02f);
    EXPECT_NEAR (s.rawOutputPeak, 1.0f, 1e-6f); // the clipper holds the output at full scale
    EXPECT_NEAR (s.maxOverDb, 3.0f, 0.02f);
    EXPECT_EQ (GainMeter::formatOverReadout (s.maxOverDb), "+3 dB");

    // The picture: green up to unity, red from unity to the +3 dB mark, not beyond.
    auto image = rig.render();
    snapshot (rig.strip(), "gain-strip-clipping.png");
    GainMeter::MeterScale scale;
    const juce::Rectangle<float> bar (25.0f, 7.0f, 192.0f, 17.0f);
    scale.unity = (173.0f - 25.0f) / 192.0f;
    const int row = 8;
    const int plusOne = (int) GainMeter::meterDbToPosition (scale, bar, 1.0f);
    const int plusTwo = (int) GainMeter::meterDbToPosition (scale, bar, 2.2f);
    const int plusFour = (int) std::ceil (GainMeter::meterDbToPosition (scale, bar, 4.0f));
    const int minusSix = (int) GainMeter::meterDbToPosition (scale, bar, -6.0f);
    EXPECT_TRUE (isGreen (image.getPixelAt (minusSix, row))) << image.getPixelAt (minusSix, row).toDisplayString (true);
    EXPECT_TRUE (isRed (image.getPixelAt (plusOne, row))) << image.getPixelAt (plusOne, row).toDisplayString (true);
    EXPECT_TRUE (isRed (image.getPixelAt (plusTwo, row)));
    EXPECT_FALSE (isRed (image.getPixelAt (plusFour, row))) << image.getPixelAt (plusFour, row).toDisplayString (true);
    EXPECT_FALSE (s.overReadoutRect.isEmpty());
    EXPECT_FALSE (s.levelReadoutRect.isEmpty());

    // The signal drops and the clip glow fades: the readout stays.
    rig.play (0.05f, 40);
    EXPECT_LT (rig.editor().clipGlow, 0.06f);
    EXPECT_NEAR (s.maxOverDb, 3.0f, 0.02f);
    EXPECT_FALSE (s.overReadoutCleared);
    rig.render();
    ASSERT_FALSE (s.overReadoutRect.isEmpty());

    // A click on it clears it; quiet ticks do not bring it back, a new overshoot does.
    rig.click (s.overReadoutRect.getCentre().toFloat());
    EXPECT_TRUE (s.overReadoutCleared);
    EXPECT_EQ (s.maxOverDb, 0.0f);
    rig.play (0.05f, 3);
    rig.render();
    EXPECT_TRUE (s.overReadoutRect.isEmpty());
    EXPECT_TRUE (s.overReadoutCleared);

    rig.play (amplitude, 2);
    EXPECT_FALSE (s.overReadoutCleared);
    EXPECT_NEAR (s.maxOverDb, 3.0f, 0.02f);
}

TEST (GainStrip, AnOvershootInAnyOfManySmallBlocksReachesPeakReadoutAndHold)
{
    // 64-sample blocks, nineteen per 25 ms tick; one block of one tick goes 3 dB past full
    // scale before the hard clipper, the others stay at -14 dB.
    constexpr int blockSize = 64, blocksPerTick = 19;
    const float quiet = 0.1f, burst = std::pow (10.0f, -3.0f / 20.0f); // at +6 dB output gain
    for (int burstBlock : { 0, 9, 17, 18 })
    {
        SCOPED_TRACE ("burst in block " + juce::String (burstBlock));
        MeterRig rig;
        auto& engine = *rig.f.engine;
        auto& s = rig.meter();
        engine.setRateAndBufferSizeDetails (MeterRig::sampleRate, blockSize);
        engine.prepareToPlay (MeterRig::sampleRate, blockSize);
        juce::AudioBuffer<float> buffer (2, blockSize);
        const auto tick = [&] (int burstAt)
        {
            for (int b = 0; b < blocksPerTick; ++b)
            {
                // 750 Hz: one period per block, a sample on each crest.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (ch, i, (b == burstAt ? burst : quiet)
                                                     * (float) std::sin (juce::MathConstants<double>::twoPi * i / blockSize));
                engine.processBlock (buffer, rig.midi);
            }
            rig.tick();
        };

        rig.setOutputGainDb (6.0);
        for (int t = 0; t < 8; ++t)
            tick (-1);
        ASSERT_EQ (s.clipModeCopy, 0);
        ASSERT_NEAR (GainMeter::levelToDb (s.rawBlockPeak), -14.0f, 0.05f);
        rig.click ({ (float) rig.strip().getWidth() - 12.0f, 15.0f });
        ASSERT_TRUE (s.meterHold);

        tick (burstBlock);
        EXPECT_NEAR (GainMeter::levelToDb (s.rawBlockPeak), 3.0f, 0.05f);
        EXPECT_EQ (s.rawOutputPeak, 1.0f); // the clipper's full scale
        EXPECT_NEAR (s.maxOverDb, 3.0f, 0.05f);
        EXPECT_EQ (GainMeter::formatOverReadout (s.maxOverDb), "+3 dB");
        EXPECT_NEAR (s.heldPeakDb, 0.0f, 0.01f);
        EXPECT_NEAR (s.heldOverDb, 3.0f, 0.05f);

        // The next tick reads only its own quiet blocks; the readout and HOLD keep the overshoot.
        tick (-1);
        EXPECT_NEAR (GainMeter::levelToDb (s.rawBlockPeak), -14.0f, 0.05f);
        EXPECT_NEAR (s.maxOverDb, 3.0f, 0.05f);
        EXPECT_NEAR (s.heldOverDb, 3.0f, 0.05f);
        rig.render();
        EXPECT_FALSE (s.overReadoutRect.isEmpty());
    }
}

namespace
{
/** An engine and an editor showing the gain strip, driven in simulated real time: a 1 kHz
    tone at half scale arrives in callbacks of a host's size, each callback through
    processBlock (as one block, or as the blocks a host splits it into) at the moment its
    last sample has been played, and the editor's timer ticks at 40 Hz in between, each tick
    seeing exactly the callbacks that ended since the tick before. At a pace above 1 the
    callbacks come that many times slower than real time, as in a slow offline render. */
struct RealTimeMeterRig
{
    static constexpr double tickSeconds = 0.025;
    static constexpr double startMs = 1000.0; // the clock's reading at the rig's time 0

    RealTimeMeterRig (double rate, std::vector<int> blocksOfACallback, double secondsPerAudioSecond = 1.0)
        : sampleRate (rate), blocks (std::move (blocksOfACallback)),
          callbackSize (std::accumulate (blocks.begin(), blocks.end(), 0)), pace (secondsPerAudioSecond),
          amplitudes (blocks.size(), amplitude), buffer (2, *std::max_element (blocks.begin(), blocks.end()))
    {
        simulatedMs = startMs;
        f.engine->meterLevelsSinceRead.setClock (&simulatedClockMs);
        f.engine->setRateAndBufferSizeDetails (sampleRate, buffer.getNumSamples());
        f.engine->prepareToPlay (sampleRate, buffer.getNumSamples());
        f.editor->setShowMainFilterGainUi (true);
    }

    RealTimeMeterRig (double rate, int blockSize) : RealTimeMeterRig (rate, std::vector<int>{blockSize}) {}

    Editor& editor() { return *f.editor; }
    Editor::MainFilterGainSlider& meter() { return f.editor->gainStrip->slider; }

    /** The tone's amplitude in every block from now on. */
    void setAmplitude (float a) { std::fill (amplitudes.begin(), amplitudes.end(), a); }

    /** Plays until the next tick (callbacks only while `playing`), then ticks (while there is
        an editor). */
    void tick (bool playing)
    {
        ++ticks;
        const auto due = (long long)std::floor ((double)ticks * tickSeconds / pace * sampleRate);
        if (! playing)
            fed = std::max (fed, due - due % callbackSize); // the host stopped: those callbacks never come
        for (; fed + callbackSize <= due; fed += callbackSize)
        {
            simulatedMs = startMs + (double)(fed + callbackSize) / sampleRate * pace * 1000.0;
            long long start = fed;
            for (size_t b = 0; b < blocks.size(); ++b)
            {
                buffer.setSize (2, blocks[b], false, false, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blocks[b]; ++i)
                        buffer.setSample (ch, i,
                                          amplitudes[b] * (float)std::sin (juce::MathConstants<double>::twoPi * 1000.0 *
                                                                           (double)(start + i) / sampleRate));
                f.engine->processBlock (buffer, midi);
                start += blocks[b];
            }
            lastBlockAt = (double)(fed + callbackSize) / sampleRate * pace;
        }
        simulatedMs = startMs + seconds() * 1000.0;
        if (f.editor != nullptr)
            editor().timerCallback();
    }

    /** A level the meter holds, raw or smoothed, and the dB it must show. */
    struct ExpectedLevel
    {
        const char* name;
        float Editor::MainFilterGainSlider::*level;
        float db;
    };

    /** What ticks through a steady tone saw: how many were checked, how many of those saw no
        new block, and how many found anything off (with what the first of them found). */
    struct SteadyToneTicks
    {
        int checked = 0, withoutABlock = 0, off = 0;
        juce::String firstOff;
    };

    /** Ticks with the tone playing until `until` seconds; each tick from `checkFrom` seconds
        on checks every level in `expected` (to 0.1 dB) and the readout the meter draws. */
    SteadyToneTicks tickThroughSteadyTone (double checkFrom, double until, const std::vector<ExpectedLevel>& expected,
                                           const juce::String& readout)
    {
        SteadyToneTicks seen;
        auto& s = meter();
        while (seconds() < until)
        {
            const auto samplesBefore = fed;
            tick (true);
            if (seconds() < checkFrom)
                continue; // the first blocks have come and the bars have risen
            ++seen.checked;
            seen.withoutABlock += fed == samplesBefore ? 1 : 0;

            juce::String off;
            for (const auto& e : expected)
            {
                const float db = GainMeter::levelToDb (s.*(e.level));
                if (std::abs (db - e.db) > 0.1f)
                    off << e.name << " " << juce::String (db, 2) << " dB; ";
            }
            if (s.drawnMeter.levelText != readout)
                off << "readout \"" << s.drawnMeter.levelText << "\"";
            if (off.isNotEmpty() && seen.off++ == 0)
                seen.firstOff = "at " + juce::String (seconds(), 3) + " s: " + off;
        }
        return seen;
    }

    /** Time passes without ticks, as while the meter is hidden (no block comes either). */
    void pass (double secondsWithoutTicks)
    {
        const auto ticksPassed = (int) std::lround (secondsWithoutTicks / tickSeconds);
        ticks += ticksPassed;
        fed = (long long)std::floor ((double)ticks * tickSeconds / pace * sampleRate);
    }

    double seconds() const { return (double) ticks * tickSeconds; }

    static constexpr float amplitude = 0.5f;
    const double sampleRate;
    const std::vector<int> blocks;
    const int callbackSize;
    const double pace;
    std::vector<float> amplitudes; // of each block of a callback
    EditorFixture f;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    long long fed = 0;
    int ticks = 0;
    double lastBlockAt = -1.0;
};
} // namespace

TEST (GainStrip, NoTickDropsTheLevelOfASteadyToneWhateverTheBlockSize)
{
    // Hosts run blocks from a few samples to several ticks long (8192 samples at 44.1 kHz
    // last 186 ms, seven ticks): a tick between two blocks still shows the tone.
    const float peakDb = GainMeter::levelToDb (RealTimeMeterRig::amplitude);
    const float rmsDb = peakDb - 3.0103f;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int blockSize = 16; blockSize <= 8192; blockSize *= 2)
        {
            SCOPED_TRACE (juce::String (blockSize) + " samples at " + juce::String (rate) + " Hz");
            RealTimeMeterRig rig (rate, blockSize);
            using Slider = Editor::MainFilterGainSlider;
            // Every level the meter holds, raw and smoothed, and the readout it draws.
            const auto seen = rig.tickThroughSteadyTone (0.4, 2.0,
                                                         { { "raw input peak", &Slider::rawInputPeak, peakDb },
                                                           { "raw output peak", &Slider::rawOutputPeak, peakDb },
                                                           { "raw block peak", &Slider::rawBlockPeak, peakDb },
                                                           { "raw input RMS", &Slider::rawInputRms, rmsDb },
                                                           { "raw output RMS", &Slider::rawOutputRms, rmsDb },
                                                           { "input peak", &Slider::smoothInputPeak, peakDb },
                                                           { "output peak", &Slider::smoothOutputPeak, peakDb },
                                                           { "input RMS", &Slider::smoothInputRms, rmsDb },
                                                           { "output RMS", &Slider::smoothOutputRms, rmsDb } },
                                                         "Peak -6.0");
            EXPECT_EQ (seen.off, 0) << "of " << seen.checked << " ticks; first " << seen.firstOff;
            EXPECT_GE (seen.checked, 60);
            if (blockSize / rate > RealTimeMeterRig::tickSeconds)
            {
                EXPECT_GT (seen.withoutABlock, seen.checked / 3) << "the case holds ticks between blocks";
            }
        }
}

TEST (GainStrip, WhenTheHostStopsProcessingTheMeterFallsToSilence)
{
    // 2048-sample blocks at 44.1 kHz, 46 ms apart; then no block at all, as when a host stops
    // calling processBlock. The level stays while the next block could still come, then falls
    // at the meter's release rate: the meter never freezes on a level.
    RealTimeMeterRig rig (44100.0, 2048);
    auto& s = rig.meter();
    while (rig.seconds() < 1.0)
        rig.tick (true);
    ASSERT_NEAR (GainMeter::levelToDb (s.rawOutputPeak), -6.02f, 0.1f);
    const double stoppedAt = rig.lastBlockAt;

    while (rig.seconds() < stoppedAt + 0.3)
    {
        rig.tick (false);
        ASSERT_NEAR (GainMeter::levelToDb (s.rawOutputPeak), -6.02f, 0.1f) << "three block lengths without one";
    }
    while (rig.seconds() < stoppedAt + 2.0)
        rig.tick (false);
    EXPECT_EQ (s.rawOutputPeak, 0.0f);
    EXPECT_EQ (s.rawOutputRms, 0.0f);
    EXPECT_LT (s.smoothOutputPeak, 1.0e-3f);
    EXPECT_LT (s.smoothOutputRms, 1.0e-3f);

    // The tone again; the strip is hidden (the panel opened) and the host stops meanwhile.
    // Shown again three seconds later, the meter shows silence at once, not the old level.
    while (rig.seconds() < stoppedAt + 3.0)
        rig.tick (true);
    ASSERT_NEAR (GainMeter::levelToDb (s.smoothOutputPeak), -6.02f, 0.1f);
    rig.editor().toggleAutomationPanel();
    rig.pass (3.0);
    rig.editor().toggleAutomationPanel();
    rig.tick (false);
    EXPECT_EQ (s.rawOutputPeak, 0.0f);
}

TEST (GainStrip, ALevelStaysFromOneCallbackToTheNextWhenTheHostSplitsThem)
{
    // A host calls every 16384 samples at 22.05 kHz (0.743 s) and hands each callback to the
    // engine as 16000 samples and then 384: the meter shows the tone on every tick from one
    // callback to the next, and the long block's levels reach it as well as the short one's
    // (also when the short block is silent).
    constexpr double rate = 22050.0;
    const float peakDb = GainMeter::levelToDb (RealTimeMeterRig::amplitude);
    for (float shortBlockAmplitude : {RealTimeMeterRig::amplitude, 0.0f})
    {
        SCOPED_TRACE ("the short block at " + juce::String (shortBlockAmplitude));
        RealTimeMeterRig rig (rate, {16000, 384});
        rig.amplitudes[1] = shortBlockAmplitude;
        const float toneSamples = shortBlockAmplitude > 0.0f ? 16384.0f : 16000.0f;
        const float rmsDb = peakDb - 3.0103f + 10.0f * std::log10 (toneSamples / 16384.0f);
        const double firstCallbackAt = 16384.0 / rate;

        using Slider = Editor::MainFilterGainSlider;
        const auto seen = rig.tickThroughSteadyTone (firstCallbackAt + 0.05, 4.0,
                                                     { { "raw output peak", &Slider::rawOutputPeak, peakDb },
                                                       { "raw input peak", &Slider::rawInputPeak, peakDb },
                                                       { "raw output RMS", &Slider::rawOutputRms, rmsDb },
                                                       { "output peak", &Slider::smoothOutputPeak, peakDb },
                                                       { "output RMS", &Slider::smoothOutputRms, rmsDb } },
                                                     "Peak -6.0");
        EXPECT_EQ (seen.off, 0) << "of " << seen.checked << " ticks; first " << seen.firstOff;
        EXPECT_GE (seen.checked, 120);
        EXPECT_GE (seen.withoutABlock, seen.checked - 5) << "the case holds ticks between callbacks";

        auto& s = rig.meter();

        // The host stops for five seconds, plays one callback and stops again: the pause is no
        // time between callbacks, so the meter falls silent once the hold after that callback
        // has passed, as after any other.
        while (rig.seconds() < 9.0)
            rig.tick (false);
        EXPECT_EQ (s.rawOutputPeak, 0.0f);
        for (const auto before = rig.fed; rig.fed == before;)
            rig.tick (true);
        EXPECT_NEAR (GainMeter::levelToDb (s.rawOutputPeak), peakDb, 0.1f);
        const double lastCallbackAt = rig.lastBlockAt;
        while (rig.seconds() < lastCallbackAt + 2.0 * 16384.0 / rate + RealTimeMeterRig::tickSeconds)
            rig.tick (false);
        EXPECT_EQ (s.rawOutputPeak, 0.0f) << "twice the time between callbacks after the last one";
    }
}

namespace
{
/** The ways a meter is hidden while the engine plays on: the automation panel or a
    settings page over it, or the window closed. */
struct WayToHide
{
    const char* name;
    std::function<void (EditorFixture&)> hide, show;
};
const WayToHide waysToHide[] = {
    {"the automation panel", [] (EditorFixture& f) { f.editor->toggleAutomationPanel(); },
     [] (EditorFixture& f) { f.editor->toggleAutomationPanel(); }},
    {"a settings page", [] (EditorFixture& f) { f.editor->openProgramSettingsPage(); },
     [] (EditorFixture& f) { f.editor->closeSettingsPage(); }},
    {"closing the window", [] (EditorFixture& f) { f.closeEditor(); },
     [] (EditorFixture& f)
     {
         f.openEditor();
         f.editor->setShowMainFilterGainUi (true);
     }},
};
} // namespace

TEST (GainStrip, LevelsGatheredWhileHiddenNeverOutliveTheHoldHoweverSlowlyBlocksCome)
{
    // An offline render ten or 42 times slower than real time (512-sample blocks at 48 kHz,
    // 107 or 448 ms apart) plays the tone with the meter shown, goes on with it while the
    // meter is hidden, each block a little quieter than the one before (so that a level
    // tells which block it came from), then renders silence or stops. Shown again, the meter
    // shows no level from a block older than the hold: later than the hold after the tone's
    // last block, silence at its first tick; right after it, the tone.
    enum Expected
    {
        tone,
        silence,
        eitherWithinTheHold // depends on which blocks the last reading gathered
    };
    struct Case
    {
        double pace;
        bool renderGoesOn; // with silence, or the host stops after the tone
        double shownAfter;
        Expected expected;
    };
    const Case cases[] = {
        {10.0, true, 0.05, tone},
        {10.0, true, 0.6, silence},
        {10.0, true, 1.5, silence},
        {10.0, true, 3.8, silence},
        {10.0, false, 0.4, eitherWithinTheHold},
        {10.0, false, 1.0, silence},
        {42.0, true, 0.05, tone},
        {42.0, true, 1.0, silence},
        {42.0, true, 5.0, silence},
        {42.0, true, 13.5, silence},
        {42.0, false, 0.8, tone},
    };
    const float toneDb = GainMeter::levelToDb (RealTimeMeterRig::amplitude);
    for (const auto& way : waysToHide)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (way.name) + ", " + juce::String (c.pace) + " times slower, " +
                          (c.renderGoesOn ? "silence" : "no block") + " from " + juce::String (c.shownAfter) +
                          " s after the tone");
            RealTimeMeterRig rig (48000.0, {512}, c.pace);
            const double blockApart = 512.0 / 48000.0 * c.pace;
            // The hold covers the time between the blocks when that is longer than its least.
            const double hold = std::max (Editor::shortestMeterHoldSeconds, 2.0 * blockApart);
            while (rig.seconds() < 4.0 * blockApart)
                rig.tick (true);
            ASSERT_NEAR (GainMeter::levelToDb (rig.meter().smoothOutputPeak), toneDb, 0.1f);

            way.hide (rig.f);
            struct Block
            {
                double at;
                float amplitude;
            };
            std::vector<Block> hiddenBlocks;
            const double hiddenAt = rig.seconds();
            while (rig.seconds() < hiddenAt + 5.0 * blockApart)
            {
                const double lastBefore = rig.lastBlockAt;
                rig.tick (true);
                if (rig.lastBlockAt != lastBefore)
                {
                    hiddenBlocks.push_back ({rig.lastBlockAt, rig.amplitudes[0]});
                    rig.setAmplitude (rig.amplitudes[0] * 0.99f);
                }
            }
            ASSERT_GE (hiddenBlocks.size(), 4u);
            const double toneEnded = rig.lastBlockAt;
            rig.setAmplitude (0.0f);
            while (rig.seconds() < toneEnded + c.shownAfter)
                rig.tick (c.renderGoesOn);
            ASSERT_EQ (rig.lastBlockAt > toneEnded, c.renderGoesOn && c.shownAfter > blockApart)
                << "the render goes on";
            way.show (rig.f);
            rig.tick (c.renderGoesOn);
            if (c.expected != eitherWithinTheHold)
            {
                ASSERT_EQ (c.expected == tone, rig.seconds() - toneEnded < hold) << "the case's expectation";
            }

            // The level shown comes from a block within the hold.
            auto& s = rig.meter();
            if (s.rawOutputPeak > 0.0f)
            {
                const auto from = std::find_if (hiddenBlocks.begin(), hiddenBlocks.end(),
                                                [&] (const Block& block)
                                                { return std::abs (block.amplitude - s.rawOutputPeak) < 1.0e-4f; });
                ASSERT_NE (from, hiddenBlocks.end()) << "a level of one of the blocks gathered while hidden";
                EXPECT_LE (rig.seconds() - from->at, hold)
                    << "the level of a block " << rig.seconds() - from->at << " s old";
            }
            if (c.expected == tone)
            {
                EXPECT_NEAR (GainMeter::levelToDb (s.rawOutputPeak), toneDb, 0.5f);
                EXPECT_NEAR (GainMeter::levelToDb (s.smoothOutputPeak), toneDb, 0.5f);
            }
            if (c.expected == silence)
            {
                EXPECT_EQ (s.rawOutputPeak, 0.0f) << GainMeter::levelToDb (s.rawOutputPeak) << " dB";
                EXPECT_EQ (s.rawBlockPeak, 0.0f);
                EXPECT_EQ (s.smoothOutputPeak, 0.0f);
                EXPECT_EQ (s.drawnMeter.levelText, "");
            }
        }
}

TEST (GainStrip, AMeterShownAgainShowsOnlyWhatStillPlays)
{
    // The tone plays with the meter shown, then with it hidden (the panel, a settings page or
    // a closed window over it), then the host stops. Shown again after longer than the hold
    // without blocks, the meter shows silence at its first tick; shown again sooner, the
    // tone that just played, and the levels gathered while it was hidden last no longer than
    // the hold after their blocks. The editor's timer ticks at 40 Hz throughout, on the
    // meter's clock in simulated time.
    struct Case
    {
        double shownAfter; // seconds after the host stopped
        bool toneAtFirstTick;
    };
    const double hold = Editor::shortestMeterHoldSeconds; // 512 samples are far shorter
    const float toneDb = GainMeter::levelToDb (RealTimeMeterRig::amplitude);

    for (const auto& way : waysToHide)
        for (const auto& c : {Case{2.0, false}, Case{0.1, true}})
        {
            SCOPED_TRACE (juce::String (way.name) + ", shown " + juce::String (c.shownAfter) +
                          " s after the host stopped");
            RealTimeMeterRig rig (48000.0, 512);
            while (rig.seconds() < 1.0)
                rig.tick (true);
            ASSERT_NEAR (GainMeter::levelToDb (rig.meter().smoothOutputPeak), toneDb, 0.1f);

            way.hide (rig.f);
            const double lastShownTick = rig.f.editor != nullptr ? rig.editor().lastMeterTickMs : 0.0;
            const double hiddenAt = rig.seconds();
            while (rig.seconds() < hiddenAt + 1.0)
                rig.tick (true);
            if (rig.f.editor != nullptr)
            {
                ASSERT_EQ (rig.editor().lastMeterTickMs, lastShownTick) << "the meter was hidden";
            }
            const double stoppedAt = rig.lastBlockAt;
            while (rig.seconds() < stoppedAt + c.shownAfter)
                rig.tick (false);
            way.show (rig.f);

            // Every tick for a second and a half: within the hold (less the longest stretch a
            // reading gathers) the tone, after the hold silence, and the bars never rise.
            const double surelyHeld = hold - MeterAccumulator::longestGatheringMs / 1000.0;
            auto& s = rig.meter();
            int ticksHeld = 0, ticksAfterTheHold = 0;
            float smoothBefore = s.smoothOutputPeak;
            const double shownAt = rig.seconds();
            while (rig.seconds() < shownAt + 1.5)
            {
                rig.tick (false);
                const double sinceLastBlock = rig.seconds() - rig.lastBlockAt;
                const bool first = ticksHeld + ticksAfterTheHold == 0;
                SCOPED_TRACE (juce::String (sinceLastBlock, 3) + " s after the last block");
                if (first)
                {
                    ASSERT_EQ (sinceLastBlock <= surelyHeld, c.toneAtFirstTick) << "the case's expectation";
                    ASSERT_EQ (sinceLastBlock > hold, !c.toneAtFirstTick) << "the case's expectation";
                }
                if (sinceLastBlock <= surelyHeld)
                {
                    ++ticksHeld;
                    EXPECT_NEAR (GainMeter::levelToDb (s.rawOutputPeak), toneDb, 0.1f);
                    EXPECT_NEAR (GainMeter::levelToDb (s.smoothOutputPeak), toneDb, 0.1f);
                }
                else if (sinceLastBlock > hold)
                {
                    ++ticksAfterTheHold;
                    EXPECT_EQ (s.rawOutputPeak, 0.0f) << "a level gathered while hidden outlives the hold";
                    EXPECT_EQ (s.rawBlockPeak, 0.0f);
                    EXPECT_LE (s.smoothOutputPeak, smoothBefore) << "the bars rise";
                    if (first)
                    {
                        EXPECT_EQ (s.smoothOutputPeak, 0.0f) << "shown after the hold: silence at once";
                        EXPECT_EQ (s.drawnMeter.levelText, "") << "shown after the hold: silence at once";
                    }
                }
                else
                {
                    ASSERT_FALSE (first);
                }
                smoothBefore = s.smoothOutputPeak;
            }
            if (c.toneAtFirstTick)
            {
                EXPECT_GE (ticksHeld, 4);
            }
            else
            {
                EXPECT_EQ (ticksHeld, 0);
            }
            EXPECT_GE (ticksAfterTheHold, 40);
        }
}

TEST (GainStrip, ClipGlowForcesTheOvershootReadoutEvenWhenCleared)
{
    MeterRig rig;
    auto& s = rig.meter();
    rig.setOutputGainDb (0.0);
    rig.play (0.5f, 4);
    ASSERT_EQ (s.clipModeCopy, 0);

    // A clip glow still fading, the readout dismissed, no red past unity: "+0.0 dB" shows.
    s.overReadoutCleared = true;
    s.maxOverDb = 0.0f;
    s.glowCopy = 0.5f;
    rig.render();
    EXPECT_FALSE (s.overReadoutRect.isEmpty());

    s.glowCopy = 0.05f;
    rig.render();
    EXPECT_TRUE (s.overReadoutRect.isEmpty());

    // Not on the input side, and not with clipping off.
    s.glowCopy = 0.5f;
    s.clipModeCopy = 2;
    rig.render();
    EXPECT_TRUE (s.overReadoutRect.isEmpty());
}

TEST (GainStrip, OutputSideIsIdleAtOrBelowMinus59Point4Db)
{
    struct Case
    {
        double gainDb;
        bool input, hold, idle, greenBar;
    };
    const Case cases[] = {
        { -59.45, false, false, true, false },
        { -60.0, false, false, true, false },
        { -59.35, false, false, false, false }, // a -65 dB level: a readout, a bar too short to see
        { -59.45, true, false, false, true },   // IN shows the input again
        { -59.45, false, true, false, false },  // HOLD keeps showing what it holds
        { 0.0, false, false, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gainDb);
        SCOPED_TRACE (c.input ? "IN" : "OUT");
        MeterRig rig;
        auto& s = rig.meter();
        rig.setOutputGainDb (c.gainDb);
        rig.play (0.5f, 60); // the gain ramp and the meter's release have settled
        if (c.input)
            rig.click ({ 10.0f, 20.0f }); // IN/OUT column
        if (c.hold)
            rig.click ({ (float) rig.strip().getWidth() - 12.0f, 15.0f });
        ASSERT_EQ (s.meterShowsInput, c.input);
        ASSERT_EQ (s.meterHold, c.hold);

        auto image = rig.render();
        EXPECT_EQ (s.levelReadoutRect.isEmpty(), c.idle);
        // Near the bar's start, above the readout's glyphs.
        const auto barStart = image.getPixelAt (28, 8);
        EXPECT_EQ (isGreen (barStart), c.greenBar) << barStart.toDisplayString (true);
    }
}

TEST (GainStrip, HoldKeepsMaximaRestartsOnBarClickAndKeepsThemAcrossInOut)
{
    MeterRig rig;
    auto& s = rig.meter();
    const float w = (float) rig.strip().getWidth();
    rig.setOutputGainDb (6.0);
    rig.play (0.1f, 8); // input -20 dB, output -14 dB

    rig.click ({ w - 12.0f, 15.0f });
    ASSERT_TRUE (s.meterHold);
    EXPECT_NEAR (s.heldPeakDb, -14.0f, 0.05f);
    EXPECT_NEAR (s.heldRmsDb, -17.0f, 0.1f);
    EXPECT_EQ (s.heldOverDb, 0.0f);

    // Louder: the held values rise (the output clips at 0 dB, 5.1 dB before the clipper).
    rig.play (0.9f, 4);
    EXPECT_NEAR (s.heldPeakDb, 0.0f, 0.01f);
    EXPECT_NEAR (s.heldOverDb, GainMeter::levelToDb (0.9f * std::pow (10.0f, 6.0f / 20.0f)), 0.02f);
    const float heldRms = s.heldRmsDb;

    // Quieter: they stay, and the painted readout shows them.
    rig.play (0.1f, 10);
    EXPECT_NEAR (s.heldPeakDb, 0.0f, 0.01f);
    EXPECT_EQ (s.heldRmsDb, heldRms);
    rig.render();
    EXPECT_FALSE (s.levelReadoutRect.isEmpty());
    EXPECT_FALSE (s.overReadoutRect.isEmpty());

    // A click on the bar (above the overshoot text) restarts from the current levels.
    rig.click ({ 200.0f, 7.0f });
    EXPECT_TRUE (s.meterHold);
    EXPECT_NEAR (s.heldPeakDb, -14.0f, 0.05f);
    EXPECT_EQ (s.heldOverDb, 0.0f);

    // IN/OUT with HOLD on clears only the held overshoot; the maxima go on with the new side.
    rig.play (0.9f, 2);
    ASSERT_GT (s.heldOverDb, 5.0f);
    rig.click ({ 10.0f, 20.0f });
    EXPECT_TRUE (s.meterShowsInput);
    EXPECT_EQ (s.heldOverDb, 0.0f);
    EXPECT_NEAR (s.heldPeakDb, 0.0f, 0.01f);
    rig.play (0.1f, 3); // the input at -20 dB stays below what is held
    EXPECT_NEAR (s.heldPeakDb, 0.0f, 0.01f);
    rig.play (1.5f, 3); // the input itself above full scale
    EXPECT_NEAR (s.heldPeakDb, GainMeter::levelToDb (1.5f), 0.02f);
    EXPECT_NEAR (s.heldOverDb, GainMeter::levelToDb (1.5f), 0.02f);

    // HOLD off: the meter shows live levels again.
    rig.click ({ w - 12.0f, 15.0f });
    EXPECT_FALSE (s.meterHold);

    // The level readout toggles Peak / RMS.
    rig.play (0.1f, 4);
    rig.render();
    ASSERT_FALSE (s.levelReadoutRect.isEmpty());
    rig.click (s.levelReadoutRect.getCentre().toFloat().translated (0.0f, -6.0f));
    EXPECT_FALSE (s.meterShowsPeak);
}

TEST (GainStrip, MetersAreReadOnlyWhileTheStripShows)
{
    MeterRig rig;
    auto& s = rig.meter();
    rig.play (0.5f, 3);
    EXPECT_GT (s.rawOutputPeak, 0.4f);

    rig.editor().toggleAutomationPanel();
    rig.play (0.05f, 3);
    EXPECT_GT (s.rawOutputPeak, 0.4f);

    rig.editor().toggleAutomationPanel();
    rig.play (0.05f, 1);
    EXPECT_NEAR (s.rawOutputPeak, 0.05f, 1e-3f);
}

TEST (GainStrip, LevelsThatAreNotNumbersGiveADefinedMeter)
{
    MeterRig rig;
    auto& s = rig.meter();
    auto& engine = *rig.f.engine;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    engine.meterLevelsSinceRead.addBlock ({ nan, nan }, { inf, inf }, inf, MeterRig::blockSize);
    rig.tick();
    rig.render();

    for (float v : { s.rawInputPeak, s.smoothInputPeak, s.smoothInputRms, s.smoothOutputPeak, s.smoothOutputRms,
                     s.maxOverDb })
        EXPECT_TRUE (std::isfinite (v)) << v;
    EXPECT_EQ (s.rawInputPeak, 0.0f);
    EXPECT_NEAR (s.maxOverDb, 120.0f, 1e-3f);
    EXPECT_FALSE (s.overReadoutRect.isEmpty());

    // Once the signal is sound again, the meter falls back to it at its release rate.
    rig.play (0.5f, 160);
    EXPECT_NEAR (s.smoothOutputPeak, 0.5f, 1e-3f);
}

//==============================================================================
TEST (GainStrip, ReadoutLabelShowsAndHides900MsAfterTheLastChange)
{
    MeterRig rig;
    auto& e = rig.editor();
    auto& engine = *rig.f.engine;
    auto& label = e.gainReadoutLabel;
    ASSERT_FALSE (label.isVisible());
    EXPECT_TRUE (label.getFont().isBold());
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
    EXPECT_EQ (label.findColour (juce::Label::backgroundColourId), juce::Colours::black);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::white);

    // The hide is timed on the meter's clock, which the rig runs in simulated time: each
    // check below sees the editor's timer tick at a moment the test chooses.
    const auto tickAt = [&] (double ms)
    {
        simulatedMs = ms;
        e.timerCallback();
    };
    const double tickMs = MeterRig::tickMs;
    const double justBefore = 0.001;

    // A change from outside (host, MIDI, the Filter Settings knob) shows the value.
    const double firstAt = simulatedMs;
    setFromHost (engine, ParamIds::outputGain, 0.349f);
    EXPECT_TRUE (label.isVisible());
    EXPECT_EQ (label.getText(), "+6.0 dB");
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 238, 72, 20));
    EXPECT_NEAR (rig.meter().getValue(), 0.349, 1e-6);

    // The label stays for 900 ms and goes at the first tick after them.
    EXPECT_EQ (Editor::gainReadoutHideDelayMs, 900);
    for (double t = firstAt + tickMs; t < firstAt + 900.0; t += tickMs)
    {
        tickAt (t);
        ASSERT_TRUE (label.isVisible()) << t - firstAt << " ms after the change";
    }
    tickAt (firstAt + 900.0 - justBefore);
    EXPECT_TRUE (label.isVisible()) << "just before 900 ms";
    tickAt (firstAt + 900.0);
    EXPECT_FALSE (label.isVisible()) << "at 900 ms";

    // A second change 500 ms after the first restarts the 900 ms: the first hide, due at
    // 900 ms, no longer comes, and the label goes 900 ms after the second change.
    const double pairAt = firstAt + 2000.0;
    tickAt (pairAt);
    setFromHost (engine, ParamIds::outputGain, -0.5f);
    ASSERT_TRUE (label.isVisible());
    for (double t = pairAt + tickMs; t < pairAt + 500.0; t += tickMs)
        tickAt (t);
    tickAt (pairAt + 500.0);
    setFromHost (engine, ParamIds::outputGain, -0.4f);
    for (double t = pairAt + 500.0 + tickMs; t < pairAt + 1400.0; t += tickMs)
    {
        tickAt (t);
        ASSERT_TRUE (label.isVisible()) << t - pairAt << " ms after the first change";
    }
    tickAt (pairAt + 1400.0 - justBefore);
    EXPECT_TRUE (label.isVisible()) << "just before 900 ms after the second change";
    tickAt (pairAt + 1400.0 + tickMs);
    EXPECT_FALSE (label.isVisible()) << "a tick after 900 ms from the second change";

    // While the mouse is on the slider the label stays; it goes at once when released outside.
    auto& s = rig.meter();
    const float y = s.trackLineY();
    s.mouseDown (mouseEventAt (s, { 100.0f, y }));
    s.mouseDrag (mouseEventAt (s, { 110.0f, y }));
    EXPECT_TRUE (label.isVisible());
    EXPECT_EQ (label.getText(), s.getTextFromValue (s.getValue()));
    s.mouseUp (mouseEventAt (s, { 110.0f, y }));
    const double releasedAt = simulatedMs;
    for (double t = releasedAt + tickMs; t <= releasedAt + 1200.0; t += tickMs)
        tickAt (t);
    EXPECT_TRUE (label.isVisible());
    s.mouseExit (mouseEventAt (s, { 110.0f, 40.0f }));
    EXPECT_FALSE (label.isVisible());

    // Hiding the strip hides the label at once and leaves nothing pending: the strip shown
    // again has no label, and the next change shows it for 900 ms of its own.
    setFromHost (engine, ParamIds::outputGain, 0.2f);
    ASSERT_TRUE (label.isVisible());
    const double hiddenAt = simulatedMs;
    e.toggleAutomationPanel();
    EXPECT_FALSE (label.isVisible());
    tickAt (hiddenAt + 400.0);
    e.toggleAutomationPanel();
    EXPECT_FALSE (label.isVisible()) << "the strip shown again";
    setFromHost (engine, ParamIds::outputGain, 0.22f);
    for (double t = hiddenAt + 400.0 + tickMs; t < hiddenAt + 1300.0; t += tickMs)
    {
        tickAt (t);
        ASSERT_TRUE (label.isVisible()) << t - hiddenAt - 400.0 << " ms after the change";
    }
    tickAt (hiddenAt + 1300.0 + tickMs);
    EXPECT_FALSE (label.isVisible()) << "a tick after 900 ms from the change";
    e.toggleAutomationPanel();

    // While the strip is off screen a change does not show the label over other controls:
    // not with the panel open, not on the Filter Settings page's own knob.
    setFromHost (engine, ParamIds::outputGain, 0.25f);
    EXPECT_FALSE (label.isVisible()) << "panel open";
    e.toggleAutomationPanel();
    e.toggleSettingsPage();
    e.filterSettingsTab.triggerClick();
    pumpUntil ([&] { return e.settingsSubPage == Editor::filterSettingsPage; });
    e.outputGainKnob.setValue (0.35, juce::sendNotificationSync);
    EXPECT_FALSE (label.isVisible()) << "Filter Settings page";
    e.toggleSettingsPage();

    // Without the strip option nothing shows.
    e.setShowMainFilterGainUi (false);
    setFromHost (engine, ParamIds::outputGain, 0.3f);
    EXPECT_FALSE (label.isVisible());
}

TEST (GainStrip, ReadoutLabelHideIsHarmlessAfterTheEditorCloses)
{
    MeterRig rig;
    setFromHost (*rig.f.engine, ParamIds::outputGain, 0.5f);
    ASSERT_TRUE (rig.editor().gainReadoutLabel.isVisible());
    rig.f.closeEditor();
    // The pending hide went with the editor; a new editor starts with the label hidden, and
    // its ticks after the old hide was due find nothing to do.
    simulatedMs = simulatedMs + 1100.0;
    rig.f.openEditor();
    EXPECT_FALSE (rig.editor().gainReadoutLabel.isVisible());
    rig.tick();
    EXPECT_FALSE (rig.editor().gainReadoutLabel.isVisible());
}

//==============================================================================
TEST (GainStrip, ValueBoxDragIsOneGestureAndRaisesAKnobByOneFor60Pixels)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    HostListener host;
    engine.addListener (&host);

    struct Case
    {
        Editor::FineStepSlider* knob;
        const char* id;
        int lane;
    };
    const Case cases[] = { { &e.lowGainKnob, ParamIds::lowGain, 0 },
                           { &e.midGainKnob, ParamIds::midGain, 1 },
                           { &e.highGainKnob, ParamIds::highGain, 2 },
                           { &e.filterKnob, ParamIds::filter, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* box = valueBoxOf (*c.knob);
        ASSERT_NE (box, nullptr);
        const int index = parameter (engine, c.id).getParameterIndex();
        host.begins.clear();
        host.ends.clear();
        host.changes.clear();

        // The box sits 8 higher than JUCE would put it.
        EXPECT_EQ (box->getBounds(), juce::Rectangle<int> ((c.knob->getWidth() - 60) / 2, c.knob->getHeight() - 28, 60, 20));

        const juce::Point<float> down (30.0f, 10.0f);
        box->mouseDown (mouseEventAt (*box, down));
        box->mouseDrag (mouseEventAt (*box, down.translated (0.0f, -4.0f))); // inside the threshold
        EXPECT_EQ (host.begins[index], 0);
        EXPECT_EQ (c.knob->getValue(), 0.0);

        for (float dy : { -5.0f, -20.0f, -45.0f, -60.0f })
            box->mouseDrag (mouseEventAt (*box, down.translated (0.0f, dy)));
        EXPECT_EQ (host.begins[index], 1);
        EXPECT_EQ (host.ends[index], 0);
        EXPECT_TRUE (engine.lanes.touchHold[(size_t) c.lane].load()); // the knob's own drag start ran
        box->mouseUp (mouseEventAt (*box, down.translated (0.0f, -60.0f)));

        EXPECT_EQ (host.begins[index], 1);
        EXPECT_EQ (host.ends[index], 1);
        EXPECT_GE (host.changes[index], 1);
        EXPECT_FALSE (engine.lanes.touchHold[(size_t) c.lane].load());
        EXPECT_NEAR (c.knob->getValue(), 1.0, 1e-9);
        EXPECT_NEAR (raw (engine, c.id), 1.0f, 1e-6f);
        EXPECT_FALSE (box->isBeingEdited()); // a drag never opens the text entry

        // Down again, with Shift: the result lies on a 0.01 step.
        box->mouseDown (mouseEventAt (*box, down));
        box->mouseDrag (mouseEventAt (*box, down.translated (0.0f, 37.0f), juce::ModifierKeys::leftButtonModifier
                                                                               | juce::ModifierKeys::shiftModifier));
        box->mouseUp (mouseEventAt (*box, down.translated (0.0f, 37.0f)));
        EXPECT_NEAR (c.knob->getValue(), 0.38, 1e-6);
        EXPECT_EQ (host.begins[index], 2);
        EXPECT_EQ (host.ends[index], 2);

        // The wheel over the box does nothing, to the box or the knob.
        const auto changesBefore = host.changes[index];
        juce::MouseWheelDetails wheel { 0.0f, 1.0f, false, false, false };
        box->mouseWheelMove (mouseEventAt (*box, down), wheel);
        EXPECT_NEAR (c.knob->getValue(), 0.38, 1e-6);
        EXPECT_EQ (host.changes[index], changesBefore);

        // A single click neither changes the value nor opens the text entry.
        box->mouseDown (mouseEventAt (*box, down));
        box->mouseUp (mouseEventAt (*box, down));
        EXPECT_FALSE (box->isBeingEdited());
        EXPECT_EQ (host.begins[index], 2);
    }

    engine.removeListener (&host);
}

TEST (GainStrip, ValueBoxFollowsSectionPower)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto* box = valueBoxOf (e.lowGainKnob);
    ASSERT_NE (box, nullptr);

    auto expectDoubleClickOnly = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        EXPECT_TRUE (box->isEditableOnDoubleClick());
        EXPECT_FALSE (box->isEditableOnSingleClick());
        EXPECT_FALSE (box->doesLossOfFocusDiscardChanges());
    };
    expectDoubleClickOnly ("new");

    setFromHost (*f.engine, ParamIds::eqPower, 0.0f);
    e.timerCallback();
    ASSERT_FALSE (e.lowGainKnob.isEnabled());
    EXPECT_FALSE (box->isEditable());

    // Nor does the box of a dimmed knob drag it.
    box->mouseDown (mouseEventAt (*box, { 30.0f, 10.0f }));
    box->mouseDrag (mouseEventAt (*box, { 30.0f, -30.0f }));
    box->mouseUp (mouseEventAt (*box, { 30.0f, -30.0f }));
    EXPECT_EQ (e.lowGainKnob.getValue(), 0.0);

    setFromHost (*f.engine, ParamIds::eqPower, 1.0f);
    e.timerCallback();
    ASSERT_TRUE (e.lowGainKnob.isEnabled());
    expectDoubleClickOnly ("after the section was switched off and on");
}

TEST (GainStrip, ValueBoxClosedMidDragEndsItsGesture)
{
    EditorFixture f;
    auto& engine = *f.engine;
    HostListener host;
    engine.addListener (&host);
    const int index = parameter (engine, ParamIds::midGain).getParameterIndex();

    auto* box = valueBoxOf (f.editor->midGainKnob);
    ASSERT_NE (box, nullptr);
    box->mouseDown (mouseEventAt (*box, { 30.0f, 10.0f }));
    box->mouseDrag (mouseEventAt (*box, { 30.0f, -20.0f }));
    ASSERT_EQ (host.begins[index], 1);

    f.closeEditor();
    EXPECT_EQ (host.ends[index], 1);
    EXPECT_FALSE (engine.lanes.touchHold[1].load());
    engine.removeListener (&host);
}

TEST (GainStrip, SnapshotOfTheStripAndTheMainPage)
{
    MeterRig rig;
    rig.setOutputGainDb (-6.0);
    rig.play (0.5f, 10);
    auto strip = snapshot (rig.strip(), "gain-strip.png");
    auto page = snapshot (rig.editor(), "main-page-with-gain-strip.png");

    // The HOLD box (off), the thumb, the bar and the panel's outline have fixed colours.
    const auto hold = strip.getPixelAt (rig.strip().getWidth() - 12, 12);
    EXPECT_LT (hold.getBrightness(), 0.35f);
    auto& s = rig.meter();
    const int thumbX = s.getX() + (int) s.drawnThumbX (0.0f, (float) s.getWidth());
    const int thumbY = s.getY() + (int) s.trackLineY();
    EXPECT_EQ (strip.getPixelAt (thumbX, thumbY), juce::Colour (0xffdcd6d0));
    EXPECT_TRUE (isGreen (strip.getPixelAt (40, 8)));
    EXPECT_EQ (contentPixel (page, rig.editor(), 27.0f + (float) thumbX, 168.0f + (float) thumbY), juce::Colour (0xffdcd6d0));
}

// The meter's words are drawn whole inside their boxes, bold (the side shown, HOLD on) or
// plain, at both interface scales: a word too wide for its box loses its last letters.
TEST (GainStrip, TheMeterDrawsItsWordsWholeInTheirBoxes)
{
    MeterRig rig;
    auto& s = rig.meter();
    const float w = (float) rig.strip().getWidth();
    rig.play (0.5f, 4);

    for (bool hold : { false, true })
        for (bool input : { false, true })
        {
            if (s.meterHold != hold)
                rig.click ({ w - 12.0f, 15.0f });
            if (s.meterShowsInput != input)
                rig.click ({ 10.0f, 20.0f });
            ASSERT_EQ (s.meterHold, hold);
            ASSERT_EQ (s.meterShowsInput, input);

            for (float scale : { 1.0f, 2.0f })
            {
                SCOPED_TRACE (juce::String ("HOLD ") + (hold ? "on" : "off") + ", " + (input ? "IN" : "OUT")
                              + " shown, at " + juce::String (scale * 100.0f) + " %");
                const auto texts = textsDrawnBy (rig.strip(), scale);
                const auto& v = s.drawnMeter;
                // IN and OUT share the column left of the bar, IN at its top, OUT at its bottom.
                const auto px = v.panel.getX(), py = v.panel.getY();
                const juce::Rectangle<float> inBox (px, py, 22.0f, 13.0f), outBox (px, py + 3.0f, 22.0f, v.bar.getHeight());
                struct Word
                {
                    const char* text;
                    juce::Rectangle<float> box;
                    bool bold;
                };
                for (const auto& word : { Word { "IN", inBox, input }, Word { "OUT", outBox, ! input },
                                          Word { "HOLD", v.holdBox, hold } })
                {
                    juce::StringArray drawn;
                    const DrawnText* found = nullptr;
                    for (const auto& t : texts)
                    {
                        drawn.add (t.text);
                        // The text that starts in the word's box with the word's first letter.
                        if (t.area.getX() >= word.box.getX() - 0.5f && t.area.getX() < word.box.getRight()
                            && t.area.getY() >= word.box.getY() && t.area.getY() <= word.box.getBottom() + 0.5f
                            && t.text[0] == word.text[0])
                            found = &t;
                    }
                    ASSERT_NE (found, nullptr) << word.text << " drawn nowhere in its box; drawn: "
                                               << drawn.joinIntoString (" | ");
                    EXPECT_EQ (found->text, juce::String (word.text)) << "drawn: " << drawn.joinIntoString (" | ");
                    EXPECT_LE (found->area.getRight(), word.box.getRight() + 0.5f)
                        << word.text << " ends at " << found->area.getRight() << ", its box at " << word.box.getRight();
                    EXPECT_EQ (found->font.isBold(), word.bold) << word.text;
                }
            }
        }

    // HOLD on, as the user sees it at 200 %.
    ASSERT_TRUE (s.meterHold);
    rig.editor().setEditorUiScalePercent (200);
    snapshot (rig.editor(), "main-page-hold-on-200.png");
}

TEST (GainStrip, TheMeterIsRepaintedOnlyWhenItsPictureChanges)
{
    MeterRig rig;
    auto& e = rig.editor();
    auto& s = rig.meter();
    auto meterTick = [&]
    {
        rig.advance();
        return e.updateGainStripMeters();
    };
    auto quietTicksAsked = [&] (int ticks)
    {
        int asked = 0;
        for (int t = 0; t < ticks; ++t)
            asked += meterTick() ? 1 : 0;
        return asked;
    };

    // Silence from the start: the first tick draws the idle meter, then nothing.
    rig.play (0.0f, 1);
    EXPECT_EQ (quietTicksAsked (40), 0);

    // A signal changes the picture on every tick while the bars move.
    rig.play (0.5f, 1);
    EXPECT_TRUE (meterTick());
    rig.play (0.0f, 1);
    EXPECT_GT (quietTicksAsked (10), 5) << "the bars fall";
    EXPECT_LT (quietTicksAsked (400), 400);
    EXPECT_EQ (quietTicksAsked (40), 0) << "fallen to rest";

    // Each thing the meter draws asks for a repaint once, when it changes.
    struct Change
    {
        const char* name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "Rms", [&] { s.meterShowsPeak = false; } },
        { "Peak", [&] { s.meterShowsPeak = true; } },
        { "IN", [&] { s.meterShowsInput = true; } },
        { "OUT", [&] { s.meterShowsInput = false; } },
        { "HOLD on", [&] { s.captureMeterHold(); s.meterHold = true; } },
        { "HOLD off", [&] { s.meterHold = false; } },
        { "a latched overshoot", [&] { s.maxOverDb = 3.0f; s.overReadoutCleared = false; } },
        { "the overshoot cleared", [&] { s.maxOverDb = 0.0f; s.overReadoutCleared = true; } },
    };
    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        change.apply();
        EXPECT_TRUE (meterTick());
        EXPECT_EQ (quietTicksAsked (5), 0);
    }

    // A clip glow on the output side with a clip stage forces the overshoot readout while it
    // lasts: repaints follow the glow's visible steps and stop once it has gone.
    ASSERT_LE (s.clipModeCopy, 1);
    rig.f.engine->clipFlag.store (true);
    rig.tick();
    EXPECT_EQ (s.drawnMeter.overText, "+0.0 dB");
    int glowTicks = 0;
    for (; glowTicks < 200 && s.drawnMeter.overText.isNotEmpty(); ++glowTicks)
        rig.tick();
    EXPECT_LT (glowTicks, 200);
    EXPECT_EQ (quietTicksAsked (20), 0);
}

TEST (GainStrip, APeakThatComesWhileTheMessageThreadIsBusyIsShownAtTheNextTick)
{
    // Blocks at 48 kHz play a -20 dBFS tone in simulated real time, and the editor's timer
    // ticks at 40 Hz with HOLD on, until the message thread is kept busy at 1000 ms (a preset
    // saved into a full library keeps it about half a second). A 10 ms burst at +6 dBFS
    // comes at 1010 ms while the blocks go on. However long the stall, the first tick after
    // it shows the burst: the peak, the overshoot readout's latch and HOLD. The ticks after
    // it show the tone again once a new block has come, and no tick shows silence meanwhile
    // (blocks of 4096 samples last longer than three ticks).
    constexpr double rate = 48000.0, tickMs = 25.0, stallFromMs = 1000.0;
    constexpr float toneAmplitude = 0.1f, burstAmplitude = 2.0f; // -20 and +6.02 dBFS
    constexpr long long burstFrom = (long long) (1.010 * rate), burstTo = (long long) (1.020 * rate);
    const float toneDb = GainMeter::levelToDb (toneAmplitude), burstDb = GainMeter::levelToDb (burstAmplitude);

    for (int blockSize : {512, 4096})
        for (double stallMs : {100.0, 200.0, 240.0, 260.0, 300.0, 500.0, 510.0, 1000.0, 3000.0, 20000.0})
        {
            SCOPED_TRACE (juce::String (blockSize) + "-sample blocks, a stall of " + juce::String (stallMs) + " ms");
            RealTimeMeterRig rig (rate, blockSize);
            auto& engine = *rig.f.engine;
            auto& s = rig.meter();
            juce::AudioBuffer<float> buffer (2, blockSize);
            long long fed = 0;

            // Every block whose last sample has played by `ms` (audio time), stamped when it ended.
            const auto playUntil = [&] (double ms)
            {
                for (; (double) (fed + blockSize) * 1000.0 / rate <= ms; fed += blockSize)
                {
                    simulatedMs = RealTimeMeterRig::startMs + (double) (fed + blockSize) * 1000.0 / rate;
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                        {
                            const auto n = fed + i;
                            const float a = n >= burstFrom && n < burstTo ? burstAmplitude : toneAmplitude;
                            buffer.setSample (ch, i, a * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0
                                                                           * (double) n / rate));
                        }
                    engine.processBlock (buffer, rig.midi);
                }
                simulatedMs = RealTimeMeterRig::startMs + ms;
            };
            const auto tickAt = [&] (double ms)
            {
                playUntil (ms);
                rig.editor().timerCallback();
            };

            for (double t = tickMs; t <= stallFromMs; t += tickMs)
                tickAt (t);
            auto& strip = *rig.editor().gainStrip;
            const juce::Point<float> hold { (float) strip.getWidth() - 12.0f, 15.0f };
            strip.mouseDown (mouseEventAt (strip, hold));
            strip.mouseUp (mouseEventAt (strip, hold));
            ASSERT_TRUE (s.meterHold);
            ASSERT_EQ (s.clipModeCopy, 0) << "hard clip";
            ASSERT_NEAR (GainMeter::levelToDb (s.rawBlockPeak), toneDb, 0.05f);
            ASSERT_EQ (s.maxOverDb, 0.0f);

            // The stall: blocks go on, no tick.
            double t = stallFromMs + stallMs;
            tickAt (t);
            EXPECT_NEAR (GainMeter::levelToDb (s.rawInputPeak), burstDb, 0.05f);
            EXPECT_NEAR (GainMeter::levelToDb (s.rawBlockPeak), burstDb, 0.05f);
            EXPECT_EQ (s.rawOutputPeak, 1.0f) << "the clipper's full scale";
            EXPECT_NEAR (s.maxOverDb, burstDb, 0.05f) << "the overshoot readout's latch";
            EXPECT_NEAR (s.heldOverDb, burstDb, 0.05f) << "HOLD";
            EXPECT_NEAR (s.heldPeakDb, 0.0f, 0.01f) << "HOLD";
            EXPECT_EQ (s.drawnMeter.overText, "+6 dB");

            // Then each tick shows the last reading until a block comes, and then only what
            // came since: the tone. The latch and HOLD keep the burst.
            int ticksWithANewBlock = 0;
            for (int i = 0; i < 20; ++i)
            {
                const auto fedBefore = fed;
                tickAt (t += tickMs);
                SCOPED_TRACE (juce::String (i + 1) + " ticks after the stall");
                ASSERT_GT (s.rawInputPeak, 0.0f) << "silence while the tone plays";
                if (fed != fedBefore)
                {
                    ++ticksWithANewBlock;
                    EXPECT_NEAR (GainMeter::levelToDb (s.rawInputPeak), toneDb, 0.05f);
                    EXPECT_NEAR (GainMeter::levelToDb (s.rawBlockPeak), toneDb, 0.05f);
                }
                EXPECT_NEAR (s.maxOverDb, burstDb, 0.05f);
                EXPECT_NEAR (s.heldOverDb, burstDb, 0.05f);
            }
            EXPECT_GE (ticksWithANewBlock, 5);
        }
}
