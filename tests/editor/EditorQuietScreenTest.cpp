// The editor in a real window with the pointer resting on it: while nothing changes, it
// paints nothing, its timer runs at the rate of what it shows, and the message thread
// wakes for little else. A real window gets synthetic mouse moves from JUCE after every
// change of z-order, which a test calling handlers directly never sees; here the X
// server's own pointer sits inside the window and every paint of the window is counted.
//
// Everything here is counted over a number of the editor's own ticks, never measured in
// time: a busy machine delays ticks but adds no paints or wake-ups. What the idle editor
// costs in processor time is reported by the benchmarks (bench/EditorIdleBench.cpp).

#include "DesktopTestSupport.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <set>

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
/** The editor with counts of the paints of its window and the ticks of its timer:
    paintOverChildren runs once for every region JUCE paints, whichever child asked for it. */
struct CountingEditor : public TarnwellAudioProcessorEditor
{
    using TarnwellAudioProcessorEditor::TarnwellAudioProcessorEditor;

    void paintOverChildren (juce::Graphics& g) override
    {
        ++paints;
        paintArea += g.getClipBounds().getWidth() * g.getClipBounds().getHeight();
        TarnwellAudioProcessorEditor::paintOverChildren (g);
    }

    void timerCallback() override
    {
        TarnwellAudioProcessorEditor::timerCallback();
        ++ticks;
        intervalsAfterTicks.insert (getTimerInterval());
    }

    int paints = 0, ticks = 0;
    juce::int64 paintArea = 0;
    std::set<int> intervalsAfterTicks;
};

/** Counts the refresh ticks of a window: JUCE drives every window on Linux with a timer at
    the display's refresh rate (100 Hz where the display names none, as here), editor or not. */
struct RefreshTicks : public juce::ComponentPeer::VBlankListener
{
    explicit RefreshTicks (juce::ComponentPeer& p) : peer (p) { peer.addVBlankListener (this); }
    ~RefreshTicks() override { peer.removeVBlankListener (this); }
    void onVBlank() override { ++count; }

    juce::ComponentPeer& peer;
    int count = 0;
};

/** Counts every mouse event that reaches the editor or any of its children. */
struct MouseEventCount : public juce::MouseListener
{
    explicit MouseEventCount (juce::Component& c) : component (c) { component.addMouseListener (this, true); }
    ~MouseEventCount() override { component.removeMouseListener (this); }

    void mouseMove (const juce::MouseEvent&) override { ++count; }
    void mouseEnter (const juce::MouseEvent&) override { ++count; }
    void mouseExit (const juce::MouseEvent&) override { ++count; }
    void mouseDown (const juce::MouseEvent&) override { ++count; }
    void mouseDrag (const juce::MouseEvent&) override { ++count; }
    void mouseUp (const juce::MouseEvent&) override { ++count; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++count; }

    juce::Component& component;
    int count = 0;
};

/** What the editor and the message thread did over a number of the editor's ticks. Each
    return of JUCE's dispatch step is one wake-up of the message thread (the step sleeps until
    there is work); a wake-up that carried neither an editor tick nor a refresh tick of the
    window was asked for by something else: a message posted, another timer, an X event. */
struct IdleWork
{
    int ticks = 0, refreshTicks = 0, wakeUps = 0, otherWakeUps = 0, paints = 0, mouseEvents = 0;
    juce::int64 paintArea = 0;
    std::set<int> intervals;
    bool finished = false;

    juce::String describe() const
    {
        juce::StringArray rates;
        for (auto interval : intervals)
            rates.add (juce::String (interval) + " ms");
        return juce::String (ticks) + " ticks (interval " + rates.joinIntoString (", ") + "), " + juce::String (refreshTicks)
               + " refresh ticks, " + juce::String (wakeUps) + " wake-ups of which " + juce::String (otherWakeUps)
               + " for other work, " + juce::String (paints) + " paints (" + juce::String (paintArea) + " pixels), "
               + juce::String (mouseEvents) + " mouse events";
    }
};

/** Runs the message loop as a program's own loop does, sleeping until the next message,
    until the editor has ticked `ticks` times; counts what happens meanwhile. */
IdleWork watchIdle (CountingEditor& e, int ticks)
{
    RefreshTicks refresh (*e.getPeer());
    MouseEventCount mouse (e);
    e.paints = 0;
    e.paintArea = 0;
    e.intervalsAfterTicks.clear();
    const int ticksBefore = e.ticks;

    IdleWork work;
    constexpr juce::uint32 hangLimitMs = 120000; // only against a hang: the ticks end the watch
    const auto started = juce::Time::getMillisecondCounter();
    while (e.ticks - ticksBefore < ticks)
    {
        if (juce::Time::getMillisecondCounter() - started > hangLimitMs)
            return work;
        const int ticksThen = e.ticks, refreshThen = refresh.count;
        juce::dispatchNextMessageOnSystemQueue (false);
        ++work.wakeUps;
        if (e.ticks == ticksThen && refresh.count == refreshThen)
            ++work.otherWakeUps;
    }
    work.finished = true;
    work.ticks = e.ticks - ticksBefore;
    work.refreshTicks = refresh.count;
    work.paints = e.paints;
    work.paintArea = e.paintArea;
    work.mouseEvents = mouse.count;
    work.intervals = e.intervalsAfterTicks;
    return work;
}

/** Beyond its own ticks and the window's refresh ticks, an idle editor wakes the message
    thread at most once for every this many refresh ticks. What it does wake for is the
    engine's parameter tree, which looks for changed values a few times a second (some
    3 wake-ups in 150 refresh ticks); a second timer of the editor's would add dozens. A busy
    machine only merges wake-ups: timers that fall due while the thread is late run in one. */
constexpr int otherWakeUpsPerRefreshTick = 10;

/** Ticks of an editor timer of `intervalMs` in at least `ms`. */
int ticksCovering (int ms, int intervalMs)
{
    return (ms + intervalMs - 1) / intervalMs;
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
    int tickIntervalMs;                  // the rate of what it shows: 40, 30 or 8 Hz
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

TEST (EditorQuietScreen, AnIdleEditorPaintsNothingAndWakesOnlyForItsTicks)
{
    // Points in content coordinates (400 x 266): on the gain strip's meter, on a band knob,
    // on the power button of the EQ section, on the automation bar and beside every control.
    // The rates: 40 Hz with the gain strip or the resonance control on the main page, 30 Hz
    // with the panel open, 8 Hz on a plain main page.
    const QuietCase cases[] = {
        { "gain strip, pointer on the meter", true, false, false, false, 100, false, false, { 200.0f, 196.0f }, 25 },
        { "gain strip, pointer on the strip's slider", true, false, false, false, 100, false, false, { 200.0f, 218.0f }, 25 },
        { "gain strip at 200 %", true, false, false, false, 200, false, false, { 200.0f, 196.0f }, 25 },
        { "gain strip, tooltips on", true, false, false, true, 100, false, false, { 200.0f, 196.0f }, 25 },
        { "plain main page, pointer on a knob", false, false, false, false, 100, false, false, { 60.0f, 80.0f }, 125 },
        { "resonance option", false, true, false, false, 100, false, false, { 200.0f, 150.0f }, 25 },
        { "panel open in the standalone program", false, false, true, false, 100, true, false, { 200.0f, 230.0f }, 33 },
        { "standalone program learning MIDI", true, false, false, false, 100, true, true, { 200.0f, 196.0f }, 25 },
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
            ASSERT_TRUE (mouse.moveTo (screenPointOf (e, { -20.0f, -20.0f })));
            for (int step = 0; step <= 8; ++step)
                ASSERT_TRUE (mouse.moveTo (screenPointOf (e.editorContent, c.pointerInContent * ((float) step / 8.0f))));
            ASSERT_TRUE (mouse.moveTo (screenPointOf (e.editorContent, c.pointerInContent)));
            ASSERT_TRUE (pumpUntil ([&] { return e.isMouseOver (true); }, 5000));

            // Settling, over ticks of at least 1.8 s: the meter falls to rest, a tooltip
            // (when on) comes up.
            ASSERT_TRUE (watchIdle (e, ticksCovering (1500, c.tickIntervalMs)).finished);
            playSilence (engine);
            ASSERT_TRUE (watchIdle (e, ticksCovering (300, c.tickIntervalMs)).finished);

            // At rest, over ticks of at least 1.5 s.
            const int ticks = ticksCovering (1500, c.tickIntervalMs);
            const auto work = watchIdle (e, ticks);
            std::cout << "[ quiet    ] " << c.name << ": " << work.describe() << "\n";
            ASSERT_TRUE (work.finished) << "the editor's timer stopped: " << work.describe();
            EXPECT_EQ (work.paints, 0) << work.describe();
            EXPECT_EQ (work.intervals, std::set<int> { c.tickIntervalMs }) << work.describe();
            EXPECT_EQ (work.mouseEvents, 0) << work.describe();
            EXPECT_LE (work.otherWakeUps * otherWakeUpsPerRefreshTick, work.refreshTicks) << work.describe();
            EXPECT_TRUE (e.isMouseOver (true));

            e.removeFromDesktop();
        }
        engine.releaseResources();
    }
}

