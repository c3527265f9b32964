// What an open editor costs while nothing changes, in processor time: the share of one core
// this process uses while the message loop runs with a window under a resting pointer. JUCE
// drives every window on Linux with a timer at the display's refresh rate (100 Hz where the
// display names none, as on a virtual display), so a plain window of the same size is
// measured too: the editor's own cost is the difference.
//
// Reported, not gated: the share depends on the machine and on whatever else runs on it (a
// busy machine adds to every wake-up). The tests count the idle editor's work instead
// (paints, ticks and their rate, wake-ups: EditorQuietScreen). Each round runs the loop for
// TARNWELL_IDLE_MS (1000) ms; "cpu_share" is the cheapest round, which other programs on a
// shared machine can only have made dearer, and "cpu_share_mean" the mean of the rounds.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" build-test/bench/TarnwellEditorIdleBench
//
// It runs with HOME at a fresh temporary folder: the editor reads and writes its settings
// files there, never the user's.

#include "editor/TarnwellAudioProcessorEditor.h"
#include "engine/TarnwellAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <sys/resource.h>

// Last: Xlib defines macros (None, Bool, ...) that clash with names in the headers above.
#include "tests/WindowManagerAtoms.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace juce
{
// JUCE's own one-message step of its dispatch loop; waits for a message when asked to.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** Seconds of processor time this process has used so far. */
double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec * 1.0e-6 + (double) usage.ru_stime.tv_sec
           + (double) usage.ru_stime.tv_usec * 1.0e-6;
}

/** Runs the message loop for `ms` as a program's own loop does, sleeping until the next
    message; a slow timer of its own ends the last wait in time. */
void runLoopFor (double ms)
{
    struct Wake : public juce::Timer
    {
        void timerCallback() override {}
    } wake;
    wake.startTimer (100);
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    while (juce::Time::getMillisecondCounterHiRes() - t0 < ms)
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** Moves the X server's pointer to a screen point, as a user's hand would. */
void movePointerTo (juce::Point<int> screen)
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XTestFakeMotionEvent (display, -1, screen.x, screen.y, CurrentTime);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

bool showOnDesktop (juce::Component& c)
{
    c.setTopLeftPosition (100, 100);
    c.addToDesktop (0);
    c.setVisible (true);
    c.toFront (true);
    for (int i = 0; i < 200 && ! (c.isShowing() && c.getPeer() != nullptr); ++i)
        runLoopFor (50);
    runLoopFor (150); // let the window map
    return c.isShowing();
}

/** One silent block through the engine, as a host plays silence. */
void playSilence (TarnwellAudioProcessor& engine)
{
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    engine.processBlock (buffer, midi);
}

enum WindowKind
{
    plainWindow,
    editorWithGainStrip,
    editorPlainMainPage
};

void BM_IdleWindow (benchmark::State& state)
{
    const auto kind = (WindowKind) state.range (0);
    const double measureMs = juce::SystemStats::getEnvironmentVariable ("TARNWELL_IDLE_MS", "1000").getDoubleValue();

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    TarnwellAudioProcessor engine;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    engine.prepareToPlay (48000.0, 256);
    playSilence (engine);

    struct PlainWindow : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };
    std::unique_ptr<juce::Component> window;
    juce::Point<float> restingPoint { 200.0f, 196.0f }; // on the gain strip's meter
    if (kind == plainWindow)
    {
        window = std::make_unique<PlainWindow>();
        window->setSize (400, 266);
    }
    else
    {
        auto editor = std::make_unique<TarnwellAudioProcessorEditor> (engine);
        editor->setShowMainFilterGainUi (kind == editorWithGainStrip);
        if (kind == editorPlainMainPage)
            restingPoint = { 60.0f, 80.0f }; // on a knob
        window = std::move (editor);
    }
    if (! showOnDesktop (*window))
    {
        state.SkipWithError ("the window did not show (no display? run under xvfb-run -a)");
        return;
    }
    movePointerTo (window->localPointToGlobal (restingPoint).roundToInt());
    runLoopFor (1500); // settling: the meter falls to rest

    double cheapest = 1.0, total = 0.0;
    int rounds = 0;
    for (auto _ : state)
    {
        const double cpu0 = processCpuSeconds();
        const double t0 = juce::Time::getMillisecondCounterHiRes();
        runLoopFor (measureMs);
        const double wall = (juce::Time::getMillisecondCounterHiRes() - t0) / 1000.0;
        const double share = (processCpuSeconds() - cpu0) / wall;
        state.SetIterationTime (wall);
        cheapest = std::min (cheapest, share);
        total += share;
        ++rounds;
    }
    state.counters["cpu_share"] = benchmark::Counter (cheapest, benchmark::Counter::kDefaults);
    state.counters["cpu_share_mean"] = benchmark::Counter (rounds > 0 ? total / rounds : 0.0);
    state.SetLabel (kind == plainWindow            ? "plain window"
                    : kind == editorWithGainStrip ? "editor, gain strip, pointer on the meter"
                                                  : "editor, plain main page, pointer on a knob");
    window->removeFromDesktop();
}
} // namespace

BENCHMARK (BM_IdleWindow)
    ->Arg (plainWindow)
    ->Arg (editorWithGainStrip)
    ->Arg (editorPlainMainPage)
    ->Iterations (6)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // A fresh HOME: the editor's settings files go there, never into the user's.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tarnwell-idle-bench-" + juce::Uuid().toString());
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    auto* display = testing_support::internWindowManagerAtoms();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    if (display != nullptr)
        XCloseDisplay (display);
    home.deleteRecursively();
    return result;
}
