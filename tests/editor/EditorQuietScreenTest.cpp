// The editor in a real window with the pointer resting on it: while nothing changes, nothing
// is painted. A real window gets synthetic mouse moves from JUCE after every change of
// z-order, which a test calling handlers directly never sees; here the X server's own
// pointer sits inside the window and every paint of the window is counted.

#include "DesktopTestSupport.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/resource.h>

namespace juce
{
// JUCE's own one-message step of its dispatch loop; waits for a message when asked to.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace editor_test;
using namespace desktop_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
/** The editor with a count of the paints of its window: paintOverChildren runs once for
    every region JUCE paints, whichever child asked for it. */
struct CountingEditor : public TarnwellAudioProcessorEditor
{
    using TarnwellAudioProcessorEditor::TarnwellAudioProcessorEditor;

    void paintOverChildren (juce::Graphics& g) override
    {
        ++paints;
        paintArea += g.getClipBounds().getWidth() * g.getClipBounds().getHeight();
        TarnwellAudioProcessorEditor::paintOverChildren (g);
    }

    int paints = 0;
    juce::int64 paintArea = 0;
};

/** Seconds of processor time this process has used so far. */
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1.0e-6 + (double) usage.ru_stime.tv_sec
           + (double) usage.ru_stime.tv_usec * 1.0e-6;
}

/** The share of one core this process uses while the message loop runs for `ms`. The loop
    sleeps until the next message as a program's own loop does (pumpUntil polls, which would
    cost more than what is measured); a slow timer of its own ends the wait in time. */
double cpuShareWhileRunning (int ms)
{
    struct Wake : public juce::Timer
    {
        void timerCallback() override {}
    } wake;
    wake.startTimer (100);

    const double cpu0 = processCpuSeconds();
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - t0 < ms)
        juce::dispatchNextMessageOnSystemQueue (false);
    const double wall = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
    return (processCpuSeconds() - cpu0) / wall;
}

struct QuietCase
{
    const char* name;
    bool gainStrip;
    bool resonance;
    bool panelOpen;
    bool tooltips;
    int scalePercent;
    bool standalone;
    bool midiLearn;
    juce::Point<float> pointerInContent; // where the pointer rests
};

/** One silent block through the engine, as a host plays silence. */
void playSilence (TarnwellAudioProcessor& engine)
{
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    engine.processBlock (buffer, midi);
}
} // namespace

TEST (EditorQuietScreen, NothingIsPaintedWhileNothingChanges)
{
    // Points in content coordinates (400 x 266): on the gain strip's meter, on a band knob,
    // on the power button of the EQ section, on the automation bar and beside every control.
    const QuietCase cases[] = {
        { "gain strip, pointer on the meter", true, false, false, false, 100, false, false, { 200.0f, 196.0f } },
        { "gain strip, pointer on the strip's slider", true, false, false, false, 100, false, false, { 200.0f, 218.0f } },
        { "gain strip at 200 %", true, false, false, false, 200, false, false, { 200.0f, 196.0f } },
        { "gain strip, tooltips on", true, false, false, true, 100, false, false, { 200.0f, 196.0f } },
        { "plain main page, pointer on a knob", false, false, false, false, 100, false, false, { 60.0f, 80.0f } },
        { "resonance option", false, true, false, false, 100, false, false, { 200.0f, 150.0f } },
        { "panel open in the standalone program", false, false, true, false, 100, true, false, { 200.0f, 230.0f } },
        { "standalone program learning MIDI", true, false, false, false, 100, true, true, { 200.0f, 196.0f } },
    };

    RealMouse mouse;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        useFreshHome();
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                   : juce::AudioProcessor::wrapperType_VST3);
        TarnwellAudioProcessor engine;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        engine.runningStandalone.store (c.standalone);
        engine.prepareToPlay (48000.0, 256);
        playSilence (engine);

        {
            CountingEditor e (engine);
            e.setEditorUiScalePercent (c.scalePercent);
            e.setShowMainFilterGainUi (c.gainStrip);
            e.setShowMainResonanceUi (c.resonance);
            e.globalTooltipsEnabled = c.tooltips;
            if (c.panelOpen)
                e.toggleAutomationPanel();
            if (c.midiLearn)
                engine.setMidiLearnActive (true);
            ASSERT_TRUE (showOnDesktop (e));

            // The pointer comes in from outside, crosses the window and comes to rest.
            mouse.moveTo (screenPointOf (e, { -20.0f, -20.0f }));
            for (int step = 0; step <= 8; ++step)
                mouse.moveTo (screenPointOf (e.editorContent, c.pointerInContent * ((float) step / 8.0f)));
            mouse.moveTo (screenPointOf (e.editorContent, c.pointerInContent));
            ASSERT_TRUE (pumpUntil ([&] { return e.isMouseOver (true); }, 5000));

            // Settling: the meter falls to rest, a tooltip (when on) comes up.
            pumpUntil ([] { return false; }, 1500);
            playSilence (engine);
            pumpUntil ([] { return false; }, 300);

            e.paints = 0;
            e.paintArea = 0;
            const double share = cpuShareWhileRunning (1500);
            EXPECT_EQ (e.paints, 0) << "painted " << e.paintArea << " pixels";
            std::cout << "[ quiet    ] " << c.name << ": " << juce::String (share * 100.0, 2) << " % of a core\n";
            EXPECT_TRUE (e.isMouseOver (true));

            e.removeFromDesktop();
        }
        engine.releaseResources();
    }
}

/** The cost of an open editor with the gain strip shown and the pointer resting on it, above
    what a window of the host costs anyway: JUCE drives every window on Linux with a timer at
    the display's refresh rate (100 Hz where the display names none, as here), so the host's
    idle is measured with a plain window of the same size under the resting pointer. The two
    take turns over a few rounds and each keeps its cheapest round: on a shared machine other
    processes only ever add to what a round costs (cold caches, a late thread), so the cheapest
    rounds compare what the window itself costs. */
namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool underSanitizer = true;
#elif defined(__has_feature)
  #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool underSanitizer = true;
  #else
constexpr bool underSanitizer = false;
  #endif
#else
constexpr bool underSanitizer = false;
#endif
} // namespace

TEST (EditorQuietScreen, AnOpenEditorCostsLittleAboveIdle)
{
    if (underSanitizer)
        GTEST_SKIP() << "CPU time is measured in the optimised build; a sanitizer multiplies every cost";
    useFreshHome();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    TarnwellAudioProcessor engine;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    engine.prepareToPlay (48000.0, 256);
    playSilence (engine);

    const int measureMs = juce::SystemStats::getEnvironmentVariable ("TARNWELL_QUIET_MS", "1000").getIntValue();
    const int rounds = juce::SystemStats::getEnvironmentVariable ("TARNWELL_QUIET_ROUNDS", "6").getIntValue();
    RealMouse mouse;

    double idle = 1.0, open = 1.0;
    juce::String eachRound;
    for (int round = 0; round < rounds; ++round)
    {
        {
            struct PlainWindow : public juce::Component
            {
                void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
            } plain;
            plain.setSize (400, 266);
            ASSERT_TRUE (showOnDesktop (plain));
            mouse.moveTo (screenPointOf (plain, { 200.0f, 196.0f }));
            pumpUntil ([] { return false; }, 500);
            const double share = cpuShareWhileRunning (measureMs);
            idle = std::min (idle, share);
            eachRound << "plain " << juce::String (share * 100.0, 2) << " %, ";
            plain.removeFromDesktop();
        }
        {
            CountingEditor e (engine);
            e.setShowMainFilterGainUi (true);
            ASSERT_TRUE (showOnDesktop (e));
            ASSERT_EQ (e.getWidth(), 400);
            mouse.moveTo (screenPointOf (e.editorContent, { 200.0f, 196.0f }));
            pumpUntil ([] { return false; }, 1000);
            e.paints = 0;
            const double share = cpuShareWhileRunning (measureMs);
            open = std::min (open, share);
            eachRound << "editor " << juce::String (share * 100.0, 2) << " %; ";
            EXPECT_EQ (e.paints, 0);
            EXPECT_EQ (e.getTimerInterval(), 25) << "the measured editor ticks at 40 Hz throughout";
            e.removeFromDesktop();
        }
    }

    std::cout << "[ quiet    ] rounds: " << eachRound << "\n";
    std::cout << "[ quiet    ] plain window " << juce::String (idle * 100.0, 2) << " %, editor "
              << juce::String (open * 100.0, 2) << " % of a core\n";
    EXPECT_LE (open - idle, 0.01);
}
