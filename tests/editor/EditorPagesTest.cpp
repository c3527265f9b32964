// Page transitions, section power, the timer's rate and glow, and what the pages draw.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

using namespace editor_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
/** The meter's clock in simulated time: each tick of a test comes 25 ms after the one
    before, however fast the machine runs it. */
std::atomic<double> simulatedMs{0.0};
// A plain function, so its address can be handed to the meter's setClock. The tests move
// simulatedMs forward by 25 per tick, which makes meter decay independent of real time.
double simulatedClockMs() noexcept
{
    return simulatedMs.load();
}

void setParameter (TarnwellAudioProcessor& engine, const char* id, float plainValue)
{
    // Converts the plain value to the 0..1 range and sets it through setValueNotifyingHost. The
    // editor only notices the change at its next timerCallback.
    auto* parameter = engine.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

/** Clicks the content's top bar, which toggles the settings page. */
void clickTitleBar (Editor& e)
{
    // (200, 10) lies in the content's top bar. It is mapped through the content transform so it
    // hits the bar at any scale. Both the press and the release go to the editor.
    const auto p = juce::Point<float> (200.0f, 10.0f).transformedBy (e.getContentTransform());
    e.mouseDown (mouseEventAt (e, p));
    e.mouseUp (mouseEventAt (e, p));
}

struct View
{
    bool settingsOpen;
    Editor::SettingsSubPage page;
};

View viewOf (const Editor& e) { return { e.settingsPageOpen, e.settingsSubPage }; }

bool operator== (View a, View b)
{
    // The sub-page is compared only while settings are open. The flows show that the last sub-page
    // is kept while on main, so main views with different pages count as equal.
    return a.settingsOpen == b.settingsOpen && (! a.settingsOpen || a.page == b.page);
}

std::ostream& operator<< (std::ostream& os, View v)
{
    // Names are indexed by the sub-page value and are used only in failure messages.
    static const char* names[] = { "EQ", "Filter", "Program" };
    return os << (v.settingsOpen ? names[v.page] : "Main");
}

// The page field of the main view is ignored by operator==.
const View mainView { false, Editor::eqSettingsPage };
const View eqView { true, Editor::eqSettingsPage };
const View filterView { true, Editor::filterSettingsPage };
const View programView { true, Editor::programSettingsPage };
} // namespace

TEST (EditorPages, TransitionsFollowThePageModel)
{
    struct Step
    {
        const char* action;
        View expected;
    };
    struct Flow
    {
        const char* name;
        std::vector<Step> steps;
    };

    // Worked through: the title opens EQ first. Closing from Filter and pressing the title again
    // reopens Filter. Cancel returns to the page the program page was opened from, even when the
    // program entry is chosen twice. OK lands on main whichever page came before.
    const std::vector<Flow> flows = {
        { "title toggles; tabs switch",
          { { "title", eqView }, { "filterTab", filterView }, { "title", mainView }, { "title", filterView },
            { "eqTab", eqView } } },
        { "program page from the main list, Cancel",
          { { "program", programView }, { "cancel", mainView }, { "title", eqView } } },
        { "program page from the Filter Settings list, Cancel",
          { { "title", eqView }, { "filterTab", filterView }, { "program", programView }, { "cancel", filterView } } },
        { "OK always lands on main, then EQ opens",
          { { "title", eqView }, { "filterTab", filterView }, { "program", programView }, { "ok", mainView },
            { "title", eqView } } },
        { "a tab leaves the program page",
          { { "program", programView }, { "filterTab", filterView } } },
        { "program entry chosen again on the program page: Cancel still returns",
          { { "program", programView }, { "program", programView }, { "cancel", mainView } } },
        { "same from a settings page",
          { { "title", eqView }, { "filterTab", filterView }, { "program", programView }, { "program", programView },
            { "cancel", filterView } } },
    };

    for (const auto& flow : flows)
    {
        SCOPED_TRACE (flow.name);
        EditorFixture f;
        auto& e = *f.editor;
        for (const auto& step : flow.steps)
        {
            const juce::String action (step.action);
            if (action == "title")
                clickTitleBar (e);
            else if (action == "eqTab")
                e.eqSettingsTab.triggerClick();
            else if (action == "filterTab")
                e.filterSettingsTab.triggerClick();
            else if (action == "program")
                e.openProgramSettingsPage();
            else if (action == "ok")
                e.okButton.triggerClick();
            else if (action == "cancel")
                e.cancelButton.triggerClick();
            pumpUntil ([] { return false; }, 20); // triggerClick is delivered asynchronously
            EXPECT_EQ (viewOf (e), step.expected) << "after " << step.action;
        }
    }
}

TEST (EditorPages, PanelTogglesOnlyOnTheMainPageAndReachesTheEngine)
{
    EditorFixture f;
    auto& e = *f.editor;

    // A press on the grill hit layer opens the panel in both the editor and the engine. The
    // engine's copy is what a new editor reads back below.
    e.automationGrillHitLayer.mouseDown (mouseEventAt (e.automationGrillHitLayer, { 5.0f, 5.0f }));
    EXPECT_TRUE (e.automationPanelOpen);
    EXPECT_TRUE (f.engine->automationPanelOpen.load());
    EXPECT_TRUE (e.laneReadButtons[0].isVisible());

    clickTitleBar (e);
    // This toggle comes while the EQ page shows, and it is expected to be ignored.
    e.toggleAutomationPanel();
    EXPECT_TRUE (e.automationPanelOpen) << "ignored while a settings page shows";
    clickTitleBar (e);
    EXPECT_TRUE (e.laneReadButtons[0].isVisible()) << "the panel survives a visit to the settings pages";

    // A new editor takes the panel from the engine.
    f.closeEditor();
    f.openEditor();
    EXPECT_TRUE (f.editor->automationPanelOpen);
    // The reopened editor lays the panel out at once, at (6, 177), 388 wide and 56 high.
    EXPECT_EQ (f.editor->automationPanelRect, juce::Rectangle<int> (6, 177, 388, 56));
}

TEST (EditorPages, SectionPowerOffDimsAndDisablesWithinOneTick)
{
    EditorFixture f;
    auto& e = *f.editor;
    // A first tick brings the editor in line with the engine before the overlay is checked.
    e.timerCallback();
    ASSERT_FALSE (e.eqPowerOverlay.isVisible());

    // As host automation would: the parameter changes, the editor sees it at the next tick.
    setParameter (*f.engine, ParamIds::eqPower, 0.0f);
    e.timerCallback();
    EXPECT_TRUE (e.eqPowerOverlay.isVisible());
    // With EQ power off, all three gain knobs and all three kill buttons are disabled, while the
    // filter section stays enabled and undimmed.
    for (auto* c : std::initializer_list<juce::Component*> { &e.lowGainKnob, &e.midGainKnob, &e.highGainKnob,
                                                             &e.killLowButton, &e.killMidButton, &e.killHighButton })
        EXPECT_FALSE (c->isEnabled());
    EXPECT_TRUE (e.filterKnob.isEnabled());
    EXPECT_FALSE (e.filterPowerOverlay.isVisible());

    // Settings pages hide the overlays; they come back on return.
    clickTitleBar (e);
    EXPECT_FALSE (e.eqPowerOverlay.isVisible());
    clickTitleBar (e);
    EXPECT_TRUE (e.eqPowerOverlay.isVisible());

    // A click on the dimmed section switches it back on.
    e.eqPowerOverlay.mouseDown (mouseEventAt (e.eqPowerOverlay, { 10.0f, 10.0f }));
    // The overlay click writes the parameter at once, while the overlay and the knobs only follow
    // at the next tick.
    EXPECT_GT (f.engine->parameterState.getRawParameterValue (ParamIds::eqPower)->load(), 0.5f);
    e.timerCallback();
    EXPECT_FALSE (e.eqPowerOverlay.isVisible());
    EXPECT_TRUE (e.lowGainKnob.isEnabled());

    // Filter power off: the filter controls and the main resonance readout dim.
    e.setShowMainResonanceUi (true);
    setParameter (*f.engine, ParamIds::filterPower, 0.0f);
    e.timerCallback();
    EXPECT_TRUE (e.filterPowerOverlay.isVisible());
    EXPECT_FALSE (e.filterKnob.isEnabled());
    EXPECT_FALSE (e.filterOnButton.isEnabled());
    EXPECT_FALSE (e.mainResonanceKnob.isEnabled());
    // The dimmed readout's alpha is 97/255, about 0.38.
    EXPECT_NEAR (e.mainResonanceReadout.getAlpha(), 97.0f / 255.0f, 1e-6f);
}

TEST (EditorTimer, OneClipGlowsForThirtyTicks)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.timerCallback();
    // A plain main page with nothing moving idles at 8 Hz.
    ASSERT_EQ (e.timerRateHz, 8);

    f.engine->clipFlag.store (true);
    e.timerCallback();
    EXPECT_EQ (e.clipGlow, 1.0f);
    EXPECT_EQ (e.powerSectionToggleLookAndFeel.glowAmount, 1.0f);
    EXPECT_FALSE (f.engine->clipFlag.load()) << "the tick consumes the flag";
    // A clip raises the rate to 30 Hz while the glow lasts.
    EXPECT_EQ (e.timerRateHz, 30);

    // The glow stays above 0.02 through ticks 1 to 29 here. Tick 30 is checked just after the
    // loop, and the next tick brings it to about 0.019.
    for (int tick = 1; tick <= 30; ++tick)
    {
        e.timerCallback();
        if (tick < 30)
        {
            EXPECT_GT (e.clipGlow, 0.02f) << "tick " << tick;
        }
    }
    EXPECT_GT (e.clipGlow, 0.02f) << "still visible after 30 ticks";
    e.timerCallback();
    EXPECT_LT (e.clipGlow, 0.02f);
    EXPECT_NEAR (e.clipGlow, 0.019f, 0.0005f);
    e.timerCallback();
    // The rate drops back to 8 Hz one tick after the glow has fallen below 0.02.
    EXPECT_EQ (e.timerRateHz, 8) << "a plain main page idles once the glow has gone";
}

TEST (EditorTimer, RateFollowsWhatIsOnScreenAndHoldsThroughStillness)
{
    // Each view is set up as a user sets it up; the rate is read at the first tick and again
    // after 1.5 s in which nothing moves (silence through processBlock, no control touched)
    // and, for the views with a meter, after the meter has moved and come to rest again.
    using SetUp = std::function<void (Editor&, TarnwellAudioProcessor&)>;
    const auto clipOnce = [] (Editor&, TarnwellAudioProcessor& engine) { engine.clipFlag.store (true); };
    const auto strip = [] (Editor& e, TarnwellAudioProcessor&) { e.setShowMainFilterGainUi (true); };
    const auto reso = [] (Editor& e, TarnwellAudioProcessor&) { e.setShowMainResonanceUi (true); };
    const auto panel = [] (Editor& e, TarnwellAudioProcessor&) { e.toggleAutomationPanel(); };
    const auto settings = [] (Editor& e, TarnwellAudioProcessor&) { e.toggleSettingsPage(); };
    const auto filterPage = [] (Editor& e, TarnwellAudioProcessor&)
    { e.showSettingsSubPage (Editor::filterSettingsPage); };
    const auto programPage = [] (Editor& e, TarnwellAudioProcessor&) { e.openProgramSettingsPage(); };
    // The global buttons are clicked on the open panel, which is then closed again.
    const auto clickGlobal = [] (juce::TextButton Editor::*button)
    {
        return [button] (Editor& e, TarnwellAudioProcessor&)
        {
            e.toggleAutomationPanel();
            (e.*button).triggerClick();
            // The pump lets the asynchronous click arrive before the panel closes again.
            pumpUntil ([] { return false; }, 10);
            e.toggleAutomationPanel();
        };
    };
    const auto globalRead = clickGlobal (&Editor::globalReadButton);
    const auto globalWrite = clickGlobal (&Editor::globalWriteButton);

    struct Case
    {
        const char* name;
        std::vector<SetUp> setUp;
        // Intervals are in milliseconds: 125 is 8 Hz, 33 is 30 Hz (1000 / 30 in integer division),
        // and 25 is 40 Hz. The cases show 25 only while the gain strip or main resonance is on the
        // main page and neither the panel nor a settings page shows. A glow on a plain page starts
        // at 33 and has fallen back to 125 by the end of the still period.
        int intervalAtFirstTick, intervalWhenStill;
    };
    const Case cases[] = {
        { "plain main page", {}, 125, 125 },
        { "gain strip", { strip }, 25, 25 },
        { "main resonance", { reso }, 25, 25 },
        { "gain strip and main resonance", { strip, reso }, 25, 25 },
        { "gain strip while a glow decays", { strip, clipOnce }, 25, 25 },
        { "gain strip with global read on", { strip, globalRead }, 25, 25 },
        { "gain strip with the panel open", { strip, panel }, 33, 33 },
        { "panel open", { panel }, 33, 33 },
        { "EQ Settings over the gain strip", { strip, reso, settings }, 33, 33 },
        { "Filter Settings", { settings, filterPage }, 33, 33 },
        { "Program Settings", { programPage }, 33, 33 },
        { "global read on", { globalRead }, 33, 33 },
        { "global write on", { globalWrite }, 33, 33 },
        { "a glow on a plain main page, until it has gone", { clipOnce }, 33, 125 },
        { "the panel closed again", { panel, panel }, 125, 125 },
        { "the gain strip after the settings page", { strip, settings, settings }, 25, 25 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        auto& engine = *f.engine;
        simulatedMs = 1000.0;
        // The clock starts at 1000 ms and moves forward only inside tick, so the meter sees
        // exactly 25 ms between ticks.
        engine.meterLevelsSinceRead.setClock (&simulatedClockMs);
        // Each 480-sample block is 10 ms at 48 kHz. Two blocks per tick give 20 ms of audio for
        // every 25 ms of clock.
        engine.prepareToPlay (48000.0, 480);
        juce::AudioBuffer<float> buffer (2, 480);
        juce::MidiBuffer midi;
        const auto tick = [&] (float amplitude)
        {
            for (int b = 0; b < 2; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (ch, i, amplitude * (float) std::sin (0.1309 * i)); // 1 kHz
                engine.processBlock (buffer, midi);
            }
            simulatedMs = simulatedMs + 25.0;
            e.timerCallback();
        };
        const auto expectInterval = [&] (int interval, const char* when)
        {
            EXPECT_EQ (e.getTimerInterval(), interval) << when;
            // Checks that the timer's interval and timerRateHz agree.
            EXPECT_EQ (1000 / e.timerRateHz, interval) << when;
        };

        for (const auto& step : c.setUp)
            step (e, engine);
        tick (0.0f);
        expectInterval (c.intervalAtFirstTick, "at the first tick");

        // 60 ticks of 25 ms make the 1.5 s of simulated stillness.
        for (int t = 0; t < 60; ++t)
            tick (0.0f);
        expectInterval (c.intervalWhenStill, "after 1.5 s of stillness");

        // A tone (not clipping) that the meter shows, then silence until it has fallen.
        for (int t = 0; t < 10; ++t)
            tick (0.5f);
        expectInterval (c.intervalWhenStill, "while a tone plays");
        // 120 silent ticks are 3 s of simulated time for the meter to fall.
        for (int t = 0; t < 120; ++t)
            tick (0.0f);
        expectInterval (c.intervalWhenStill, "after the meter has fallen to rest");
    }
}

TEST (EditorTimer, GlowIntensityAndProgramTitle)
{
    EditorFixture f;
    auto& e = *f.editor;

    e.timerCallback();
    // The glow intensity is 1.65 with no gain strip shown and 1.0 with it.
    EXPECT_FLOAT_EQ (e.powerSectionToggleLookAndFeel.glowIntensity, 1.65f) << "no gain strip";
    e.setShowMainFilterGainUi (true);
    e.timerCallback();
    EXPECT_FLOAT_EQ (e.powerSectionToggleLookAndFeel.glowIntensity, 1.0f);

    e.openProgramSettingsPage();
    f.engine->clipFlag.store (true);
    e.timerCallback();
    // While a clip glows on the program page, the title takes the dark red colour. After OK it is
    // white again at the next tick.
    EXPECT_EQ (e.programSettingsTitle.findColour (juce::Label::textColourId), juce::Colour (0xff7a2a32));
    e.okButton.triggerClick();
    pumpUntil ([&] { return ! e.settingsPageOpen; });
    e.timerCallback();
    EXPECT_EQ (e.programSettingsTitle.findColour (juce::Label::textColourId), juce::Colours::white);
}

TEST (EditorTimer, StandaloneTickShowsTheTempoAndTheMainResonanceFollows)
{
    EditorFixture f (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = *f.editor;
    e.timerCallback();
    // The label shows the engine's detected tempo with two decimals.
    EXPECT_EQ (e.tempoLabel.getText(), juce::String (f.engine->getDetectedTempo(), 2));

    e.setShowMainResonanceUi (true);
    setParameter (*f.engine, ParamIds::resonance, 2.0f);
    e.timerCallback();
    EXPECT_NEAR (e.mainResonanceKnob.getValue(), 2.0, 1e-6);
    // The main readout uses the settings page knob's formatting, so both pages show the same text
    // for 2.0.
    EXPECT_EQ (e.mainResonanceReadout.getText(), e.resonanceKnob.getTextFromValue (2.0));
}

//==============================================================================
TEST (EditorDrawing, EachPageDrawsItsFixedColours)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.setEditorUiScalePercent (200); // larger pictures for a reader

    // Compares only red, green and blue, each within the tolerance, and ignores alpha.
    auto isNear = [] (juce::Colour actual, juce::Colour expected, int tolerance = 3)
    {
        return std::abs (actual.getRed() - expected.getRed()) <= tolerance
            && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
            && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
    };
    // Composites an ARGB colour over black, the editor's background.
    const auto overBlack = [] (juce::uint32 argb) { return juce::Colours::black.overlaidWith (juce::Colour (argb)); };

    {
        SCOPED_TRACE ("main page with the panel open");
        e.toggleAutomationPanel();
        auto image = snapshot (e, "main-panel.png");
        EXPECT_TRUE (isNear (contentPixel (image, e, 2.0f, 100.0f), juce::Colours::black)) << "background";
        // The grill bar's colour (0xa6555555) is laid over the panel backdrop (0xcc555555), both
        // over black.
        EXPECT_TRUE (isNear (contentPixel (image, e, 30.0f, 227.0f),
                            overBlack (0xcc555555).overlaidWith (juce::Colour (0xa6555555))))
            << "grill bar over the panel";
        EXPECT_TRUE (isNear (contentPixel (image, e, 10.0f, 200.0f), overBlack (0xcc555555))) << "panel backdrop";
        EXPECT_TRUE (isNear (contentPixel (image, e, 6.3f, 258.7f), juce::Colours::black)) << "below the tab's round corner";
        e.toggleAutomationPanel();
    }
    {
        SCOPED_TRACE ("main page");
        e.setShowMainFilterGainUi (true);
        e.setShowMainResonanceUi (true);
        auto image = snapshot (e, "main.png");
        // A slot darkens the grill colour with 0xb2000000.
        EXPECT_TRUE (isNear (contentPixel (image, e, 32.5f, 227.0f),
                            overBlack (0xa6555555).overlaidWith (juce::Colour (0xb2000000))))
            << "a grill slot";
        EXPECT_TRUE (isNear (contentPixel (image, e, 34.5f, 227.0f), overBlack (0xa6555555))) << "between slots";
    }
    {
        SCOPED_TRACE ("EQ Settings page");
        clickTitleBar (e);
        auto image = snapshot (e, "eq-settings.png");
        // The low band's fill near the plot's left edge, over the plot's half-black background.
        const auto expected = juce::Colours::black.overlaidWith (juce::Colour (0x80000000))
                                  .overlaidWith (juce::Colour (0xff79c8ff).withAlpha ((juce::uint8) 56));
        EXPECT_TRUE (isNear (contentPixel (image, e, 25.0f, 175.0f), expected)) << "low band fill";
        // A wide tolerance of 40 is allowed for the thin white split line.
        EXPECT_TRUE (isNear (contentPixel (image, e, 160.5f, 67.0f), juce::Colours::white, 40)) << "the 300 Hz split line";
        EXPECT_TRUE (isNear (contentPixel (image, e, 120.0f, 67.0f), juce::Colours::black)) << "the bar between the lines";
    }
    {
        SCOPED_TRACE ("Filter Settings page");
        e.filterSettingsTab.triggerClick();
        // The tab's click arrives asynchronously, so the test waits for the sub-page to change
        // before drawing.
        pumpUntil ([&] { return e.settingsSubPage == Editor::filterSettingsPage; });
        auto image = snapshot (e, "filter-settings.png");
        // The resonance knob's ring at twelve o'clock: past the value, so the outline colour.
        const auto ring = juce::Colours::black.overlaidWith (e.resonanceKnob.findColour (juce::Slider::rotarySliderOutlineColourId));
        // The ring colour comes from the slider's own outline colour id and is compared within a
        // tolerance of 12.
        EXPECT_TRUE (isNear (contentPixel (image, e, 200.0f, 187.0f), ring, 12)) << "knob face";
        EXPECT_TRUE (isNear (contentPixel (image, e, 40.0f, 100.0f), juce::Colours::black)) << "preview above its curve";
    }
    {
        SCOPED_TRACE ("Program Settings page");
        e.openProgramSettingsPage();
        auto image = snapshot (e, "program-settings.png");
        EXPECT_TRUE (isNear (contentPixel (image, e, 6.0f, 200.0f), juce::Colours::black)) << "background";
    }
}

TEST (EditorDrawing, MarginsOfACentredContentAreBlack)
{
    EditorFixture f;
    auto& e = *f.editor;
    // The editor is made larger than its content. The points at x = 10 and x = 590, at height 150,
    // fall in the side margins left by centring the content.
    e.setSize (600, 300);
    auto image = snapshot (e, "host-enlarged.png");
    EXPECT_EQ (image.getPixelAt (10, 150), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (590, 150), juce::Colours::black);
}
