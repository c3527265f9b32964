// What a host sees of the editor's edits: every edit is one change gesture per parameter,
// never nested, and every gesture that begins ends, a window closed in the middle of a drag
// included. The mouse events go through the window's peer, as a user's do.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

using namespace editor_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
/** A slider control of the editor, where a user grabs it, and its parameter. */
struct Grab
{
    juce::Component* component;
    juce::Point<float> point;
    const char* id;
};

enum class Page
{
    main,
    filterSettings
};

/** The main page with both optional controls, or the Filter Settings page. */
void showPage (Editor& e, Page page)
{
    e.setShowMainFilterGainUi (true);
    e.setShowMainResonanceUi (true);
    if (page == Page::filterSettings)
    {
        e.toggleSettingsPage();
        e.showSettingsSubPage (Editor::filterSettingsPage);
    }
}

/** Where each slider is grabbed: the rotary part of a knob, the gain strip slider's thumb band. */
std::vector<std::pair<const char*, Grab>> grabsOn (Editor& e, Page page)
{
    auto knob = [] (Editor::FineStepSlider& k, const char* id)
    { return Grab { &k, { (float) k.getWidth() / 2.0f, std::min (20.0f, (float) k.getHeight() / 3.0f) }, id }; };

    if (page == Page::filterSettings)
        return { { "resonanceKnob", knob (e.resonanceKnob, ParamIds::resonance) },
                 { "outputGainKnob", knob (e.outputGainKnob, ParamIds::outputGain) } };

    auto& s = e.gainStrip->slider;
    return { { "lowGainKnob", knob (e.lowGainKnob, ParamIds::lowGain) },
             { "midGainKnob", knob (e.midGainKnob, ParamIds::midGain) },
             { "highGainKnob", knob (e.highGainKnob, ParamIds::highGain) },
             { "filterKnob", knob (e.filterKnob, ParamIds::filter) },
             { "mainResonanceKnob", knob (e.mainResonanceKnob, ParamIds::resonance) },
             { "gain strip slider", Grab { &s, { s.drawnThumbX (0.0f, (float) s.getWidth()), s.trackLineY() }, ParamIds::outputGain } } };
}

/** A place a user presses: the component the events go to and the point in it. */
using Place = std::pair<juce::Component*, juce::Point<float>>;

/** Presses, drags, releases and double-clicks at the places, in an order a restless user
    might choose: 10 to 39 actions, a press held over the drags until a release. */
void pressAndDragAtRandom (PeerMouse& mouse, juce::Random& random, const std::vector<Place>& places)
{
    const int steps = 10 + random.nextInt (30);
    bool held = false;
    Place target = places.front();
    for (int step = 0; step < steps; ++step)
    {
        const int action = random.nextInt (4);
        if (! held)
        {
            target = places[(size_t) random.nextInt ((int) places.size())];
            if (action == 3)
            {
                mouse.doubleClick (*target.first, target.second);
                mouse.pause();
            }
            else
            {
                mouse.down (*target.first, target.second);
                held = true;
            }
        }
        else if (action < 3)
        {
            const juce::Point<float> by ((float) random.nextInt ({ -40, 40 }), (float) random.nextInt ({ -40, 40 }));
            mouse.drag (*target.first, target.second + by);
        }
        else
        {
            mouse.up (*target.first, target.second);
            held = false;
        }
    }
}
} // namespace

TEST (HostGestures, ClosingTheWindowInTheMiddleOfADragEndsItsGesture)
{
    for (auto page : { Page::main, Page::filterSettings })
    {
        const auto count = [page]
        {
            EditorFixture probe;
            showPage (*probe.editor, page);
            return grabsOn (*probe.editor, page).size();
        }();

        for (size_t i = 0; i < count; ++i)
        {
            EditorFixture f;
            auto& engine = *f.engine;
            showPage (*f.editor, page);
            const auto [name, grab] = grabsOn (*f.editor, page)[i];
            SCOPED_TRACE (name);
            HostListener host;
            engine.addListener (&host);
            const int index = indexOf (engine, grab.id);
            const float before = raw (engine, grab.id);

            {
                PeerMouse mouse (*f.editor);
                mouse.down (*grab.component, grab.point);
                for (float d : { 6.0f, 14.0f, 30.0f })
                    mouse.drag (*grab.component, grab.point + juce::Point<float> (d, -d));
                ASSERT_NE (raw (engine, grab.id), before) << "the drag moved the value";
                ASSERT_EQ (host.begins[index], 1);
                ASSERT_EQ (host.ends[index], 0);

                f.closeEditor(); // the button is still down
            }

            EXPECT_EQ (host.begins[index], 1);
            EXPECT_EQ (host.ends[index], 1);
            EXPECT_TRUE (host.balanced());
            for (int lane = 0; lane < numAutomationLanes; ++lane)
                EXPECT_FALSE (engine.lanes.touchHold[(size_t) lane].load()) << lane;
            engine.removeListener (&host);
        }
    }
}

TEST (HostGestures, ARealDoubleClickIsOneGesturePerClickAndResets)
{
    struct Case
    {
        const char* name;
        float start, reset;
    };
    // The reset values: each parameter's default on its 0.01 grid (0.707 keeps 0.71).
    const Case cases[] = { { "lowGainKnob", 0.5f, 0.0f },       { "filterKnob", -0.4f, 0.0f },
                           { "mainResonanceKnob", 2.0f, 0.71f }, { "gain strip slider", -0.5f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        auto& engine = *f.engine;
        showPage (e, Page::main);
        Grab grab {};
        for (const auto& [name, g] : grabsOn (e, Page::main))
            if (juce::String (name) == c.name)
                grab = g;
        ASSERT_NE (grab.component, nullptr);
        setFromHost (engine, grab.id, c.start);
        e.timerCallback();

        HostListener host;
        engine.addListener (&host);
        const int index = indexOf (engine, grab.id);
        {
            PeerMouse mouse (e);
            mouse.doubleClick (*grab.component, grab.point);
        }

        // The first click is a press without a change; the second press resets, inside the
        // gesture it opens; the double-click that JUCE reports after the release adds nothing.
        EXPECT_EQ (host.sequence[index], "bebce");
        EXPECT_TRUE (host.balanced());
        EXPECT_NEAR (raw (engine, grab.id), c.reset, 1e-6f);
        for (int lane = 0; lane < numAutomationLanes; ++lane)
            EXPECT_FALSE (engine.lanes.touchHold[(size_t) lane].load()) << lane;

        // A tremble of the hand on the second press does not undo the reset.
        setFromHost (engine, grab.id, c.start);
        e.timerCallback();
        host.clear();
        {
            PeerMouse mouse (e);
            mouse.click (*grab.component, grab.point);
            mouse.down (*grab.component, grab.point);
            mouse.drag (*grab.component, grab.point + juce::Point<float> (6.0f, -6.0f));
            mouse.up (*grab.component, grab.point + juce::Point<float> (6.0f, -6.0f));
        }
        EXPECT_NEAR (raw (engine, grab.id), c.reset, 1e-6f);
        EXPECT_EQ (host.sequence[index], "bebce");
        engine.removeListener (&host);
    }
}

TEST (HostGestures, ARealDoubleClickOnTheSettingsPagesIsOneGesturePerClickAndResets)
{
    // Where: a fraction of the way from the low split's marker (0) to the high split's (1) on
    // the split bar, or a curve preview. The splits start at 500 and 5000 Hz and return to the
    // "Default" preset's 300 and 3000 Hz; the curves start at 0.04 and return to 0.
    enum class Place
    {
        splitBar,
        lowCurvePreview,
        highCurvePreview
    };
    struct Case
    {
        const char* name;
        Place place;
        float where;
        bool link;
        const char* lowSplit; // each parameter's begin (b), change (c) and end (e) calls
        const char* highSplit;
        const char* lowCurve;
        const char* highCurve;
    };
    const Case cases[] = {
        // The first press grabs the marker (a gesture without a change); the second resets.
        { "on the low marker", Place::splitBar, 0.0f, false, "bebce", "", "", "" },
        { "on the high marker", Place::splitBar, 1.0f, false, "", "bebce", "", "" },
        // Away from the markers the first press grabs nothing.
        { "between the markers, nearer the low one", Place::splitBar, 0.3f, false, "bce", "", "", "" },
        { "between the markers, nearer the high one", Place::splitBar, 0.7f, false, "", "bce", "", "" },
        { "low curve preview", Place::lowCurvePreview, 0.0f, false, "", "", "bebce", "" },
        { "high curve preview", Place::highCurvePreview, 0.0f, false, "", "", "", "bebce" },
        { "low curve preview, curves linked", Place::lowCurvePreview, 0.0f, true, "", "", "bebce", "bebce" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        auto& engine = *f.engine;
        setFromHost (engine, ParamIds::midHighSplit, 5000.0f);
        setFromHost (engine, ParamIds::lowMidSplit, 500.0f);
        setFromHost (engine, ParamIds::lowCurve, 0.04f);
        setFromHost (engine, ParamIds::highCurve, 0.04f);
        setFromHost (engine, ParamIds::curveLink, c.link ? 1.0f : 0.0f);
        e.toggleSettingsPage();
        e.showSettingsSubPage (c.place == Place::splitBar ? Editor::eqSettingsPage : Editor::filterSettingsPage);
        e.timerCallback();

        juce::Point<float> at;
        if (c.place == Place::splitBar)
        {
            const float low = e.splitBarXForFrequency (500.0f), high = e.splitBarXForFrequency (5000.0f);
            at = { low + (high - low) * c.where, e.splitBarRect.toFloat().getCentreY() };
        }
        else
        {
            at = (c.place == Place::lowCurvePreview ? e.lowCurvePreviewRect : e.highCurvePreviewRect).getCentre().toFloat();
        }

        const auto expected = [&] (const char* id)
        {
            if (juce::String (id) == ParamIds::lowMidSplit)
                return std::make_pair (c.lowSplit, 300.0f);
            if (juce::String (id) == ParamIds::midHighSplit)
                return std::make_pair (c.highSplit, 3000.0f);
            if (juce::String (id) == ParamIds::lowCurve)
                return std::make_pair (c.lowCurve, 0.0f);
            return std::make_pair (c.highCurve, 0.0f);
        };
        const char* ids[] = { ParamIds::lowMidSplit, ParamIds::midHighSplit, ParamIds::lowCurve, ParamIds::highCurve };
        const float before[] = { 500.0f, 5000.0f, 0.04f, 0.04f };

        // Twice: a clean double-click, then one whose second press trembles before its release.
        for (bool tremble : { false, true })
        {
            SCOPED_TRACE (tremble ? "with a tremble" : "still");
            for (size_t i = 0; i < 4; ++i)
                setFromHost (engine, ids[i], before[i]);
            e.timerCallback();

            HostListener host;
            engine.addListener (&host);
            {
                PeerMouse mouse (e);
                mouse.click (e.editorContent, at);
                mouse.down (e.editorContent, at);
                if (tremble)
                    for (auto by : { juce::Point<float> (4.0f, -5.0f), juce::Point<float> (-3.0f, 6.0f) })
                        mouse.drag (e.editorContent, at + by);
                mouse.up (e.editorContent, at);
            }
            engine.removeListener (&host);

            EXPECT_TRUE (host.balanced());
            for (size_t i = 0; i < 4; ++i)
            {
                const auto [sequence, reset] = expected (ids[i]);
                EXPECT_EQ (host.sequence[indexOf (engine, ids[i])], sequence) << ids[i];
                EXPECT_NEAR (raw (engine, ids[i]), *sequence != 0 ? reset : before[i], 1e-4f) << ids[i];
            }
        }

        // The page's readouts and previews show the values reached.
        if (c.place == Place::splitBar)
        {
            EXPECT_EQ (e.splitReadouts[0].getText(), juce::String (juce::roundToInt (raw (engine, ParamIds::lowMidSplit))));
            EXPECT_EQ (e.splitReadouts[1].getText(), juce::String (juce::roundToInt (raw (engine, ParamIds::midHighSplit))));
        }
        else
        {
            EXPECT_NEAR (e.lowCurveDisplay * 0.08f, raw (engine, ParamIds::lowCurve), 1e-6f);
            EXPECT_NEAR (e.highCurveDisplay * 0.08f, raw (engine, ParamIds::highCurve), 1e-6f);
            EXPECT_EQ (e.curveReadouts[0].getText(), juce::String (e.lowCurveDisplay, 2));
        }
    }

    // The band graph's reset changes an EQ setting, which is no host parameter: no gestures.
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    e.toggleSettingsPage();
    e.showSettingsSubPage (Editor::eqSettingsPage);
    e.midOverlap = 80.0f;
    engine.setOverlapSettings (e.lowOverlap, e.midOverlap, e.highOverlap, e.overlapSlope);
    HostListener host;
    engine.addListener (&host);
    {
        PeerMouse mouse (e);
        mouse.doubleClick (e.editorContent, e.bandShapeRect.getCentre().toFloat());
    }
    engine.removeListener (&host);
    EXPECT_FLOAT_EQ (e.midOverlap, 35.0f);
    EXPECT_FLOAT_EQ (engine.midOverlap.load(), 35.0f);
    EXPECT_EQ (e.overlapReadouts[1].getText(), "35.0");
    EXPECT_TRUE (host.sequence.empty());

    // A double-click on a readout still opens it for typing.
    const auto readout = e.floorReadouts[2].getBounds().getCentre().toFloat();
    {
        PeerMouse mouse (e);
        mouse.doubleClick (e.editorContent, readout);
    }
    EXPECT_TRUE (e.floorReadouts[2].isBeingEdited());
}

TEST (HostGestures, AnySequenceOfPressesDragsAndACloseLeavesNoGestureOpen)
{
    // Presses, drags, releases and double-clicks on the main page's controls in an order a
    // restless user might choose, then the window closes at some point of it.
    for (int seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        EditorFixture f;
        auto& engine = *f.engine;
        auto& e = *f.editor;
        showPage (e, Page::main);
        auto grabs = grabsOn (e, Page::main);
        HostListener host;
        engine.addListener (&host);

        {
            PeerMouse mouse (e);
            std::vector<Place> places;
            for (const auto& [name, grab] : grabs)
                places.emplace_back (grab.component, grab.point);
            pressAndDragAtRandom (mouse, random, places);
            f.closeEditor();
        }

        EXPECT_TRUE (host.balanced());
        for (int lane = 0; lane < numAutomationLanes; ++lane)
            EXPECT_FALSE (engine.lanes.touchHold[(size_t) lane].load()) << lane;
        engine.removeListener (&host);
    }
}

TEST (HostGestures, AnySequenceOnTheSettingsPagesLeavesNoGestureOpen)
{
    // Presses, drags, releases and double-clicks on the split bar, the split readouts, the
    // band graph and the curve previews and readouts, with the curves linked or not, then a
    // close at some point of it.
    for (int seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        EditorFixture f;
        auto& engine = *f.engine;
        auto& e = *f.editor;
        setFromHost (engine, ParamIds::curveLink, random.nextBool() ? 1.0f : 0.0f);
        const auto page = random.nextBool() ? Editor::eqSettingsPage : Editor::filterSettingsPage;
        e.toggleSettingsPage();
        e.showSettingsSubPage (page);

        std::vector<juce::Point<float>> points;
        if (page == Editor::eqSettingsPage)
        {
            const float y = e.splitBarRect.toFloat().getCentreY();
            points = { { e.splitBarXForFrequency (300.0f), y }, { e.splitBarXForFrequency (3000.0f), y },
                       { e.splitBarXForFrequency (1000.0f), y }, e.splitReadouts[0].getBounds().getCentre().toFloat(),
                       e.splitReadouts[1].getBounds().getCentre().toFloat(), e.bandShapeRect.getCentre().toFloat() };
        }
        else
        {
            points = { e.lowCurvePreviewRect.getCentre().toFloat(), e.highCurvePreviewRect.getCentre().toFloat(),
                       e.curveReadouts[0].getBounds().getCentre().toFloat(),
                       e.curveReadouts[1].getBounds().getCentre().toFloat() };
        }

        HostListener host;
        engine.addListener (&host);
        {
            PeerMouse mouse (e);
            std::vector<Place> places;
            for (const auto& point : points)
                places.emplace_back (&e.editorContent, point);
            pressAndDragAtRandom (mouse, random, places);
            f.closeEditor();
        }

        EXPECT_TRUE (host.balanced());
        for (const auto& [index, count] : host.changesOutsideGesture)
            EXPECT_EQ (count, 0) << index;
        engine.removeListener (&host);
    }
}

TEST (HostGestures, TypedCurveValuesAreOneGesture)
{
    for (bool link : { false, true })
    {
        SCOPED_TRACE (link);
        EditorFixture f;
        auto& e = *f.editor;
        auto& engine = *f.engine;
        setFromHost (engine, ParamIds::curveLink, link ? 1.0f : 0.0f);
        showPage (e, Page::filterSettings);
        HostListener host;
        engine.addListener (&host);

        auto& readout = e.curveReadouts[0];
        readout.showEditor();
        ASSERT_NE (readout.getCurrentTextEditor(), nullptr);
        readout.getCurrentTextEditor()->setText ("0.5", juce::dontSendNotification);
        readout.hideEditor (false); // as the return key does

        const int low = indexOf (engine, ParamIds::lowCurve);
        EXPECT_EQ (host.sequence[low], "bce");
        EXPECT_NEAR (raw (engine, ParamIds::lowCurve), 0.04f, 1e-6f);
        EXPECT_EQ (host.begins[indexOf (engine, ParamIds::highCurve)], 0) << "a typed value is its own curve's";
        EXPECT_TRUE (host.balanced());
        engine.removeListener (&host);
    }
}

TEST (HostGestures, TheLinkComingOnDuringACurveDragOpensTheOtherCurvesGesture)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    setFromHost (engine, ParamIds::curveLink, 0.0f);
    showPage (e, Page::filterSettings);
    HostListener host;
    engine.addListener (&host);
    const int low = indexOf (engine, ParamIds::lowCurve), high = indexOf (engine, ParamIds::highCurve);

    const auto start = e.lowCurvePreviewRect.getCentre().toFloat();
    {
        PeerMouse mouse (e);
        mouse.down (e.editorContent, start);
        mouse.drag (e.editorContent, start.translated (0.0f, -30.0f));
        EXPECT_EQ (host.begins[high], 0);

        // The host (or a MIDI controller) links the curves while the user drags.
        setFromHost (engine, ParamIds::curveLink, 1.0f);
        mouse.drag (e.editorContent, start.translated (0.0f, -60.0f));
        mouse.drag (e.editorContent, start.translated (0.0f, -90.0f));
        mouse.up (e.editorContent, start.translated (0.0f, -90.0f));
    }

    EXPECT_EQ (host.begins[low], 1);
    EXPECT_EQ (host.begins[high], 1);
    EXPECT_GT (host.changes[high], 0);
    EXPECT_EQ (host.changesOutsideGesture[high], 0) << host.sequence[high];
    EXPECT_EQ (host.changesOutsideGesture[low], 0) << host.sequence[low];
    EXPECT_TRUE (host.balanced());
    EXPECT_EQ (raw (engine, ParamIds::highCurve), raw (engine, ParamIds::lowCurve));
    engine.removeListener (&host);
}

TEST (HostGestures, GlobalPowerOffCommitsEachChangedParameterInAGestureOfItsOwn)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    engine.prepareToPlay (48000.0, 512);
    HostPlayHead playHead; // standing still: the lanes record and play one place
    playHead.ppq = 1.0;
    engine.setPlayHead (&playHead);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    auto click = [] (juce::Button& b) { b.triggerClick(); pumpUntil ([] { return false; }, 10); };

    // Lanes recorded with the low gain at -0.5 and the high gain at 0.4; then these parameters
    // move away from what the lanes play (the others stay where their lanes have them).
    e.toggleAutomationPanel();
    click (e.globalPowerButton);
    click (e.globalReadButton);
    click (e.globalWriteButton);
    setFromHost (engine, ParamIds::lowGain, -0.5f);
    setFromHost (engine, ParamIds::highGain, 0.4f);
    for (int b = 0; b < 40; ++b)
    {
        buffer.clear();
        engine.processBlock (buffer, midi);
    }
    click (e.globalWriteButton);
    setFromHost (engine, ParamIds::lowGain, 0.3f);
    setFromHost (engine, ParamIds::highGain, -0.2f);
    buffer.clear();
    engine.processBlock (buffer, midi);
    ASSERT_NEAR (engine.lanes.effectiveValues[laneLow].load(), -0.5f, 1e-6f);
    ASSERT_NEAR (engine.lanes.effectiveValues[laneHigh].load(), 0.4f, 1e-6f);

    HostListener host;
    engine.addListener (&host);
    click (e.globalPowerButton);

    EXPECT_NEAR (raw (engine, ParamIds::lowGain), -0.5f, 1e-6f);
    EXPECT_NEAR (raw (engine, ParamIds::highGain), 0.4f, 1e-6f);
    EXPECT_EQ (host.sequence[indexOf (engine, ParamIds::lowGain)], "bce");
    EXPECT_EQ (host.sequence[indexOf (engine, ParamIds::highGain)], "bce");
    // Parameters already at the values in force see nothing.
    for (auto* id : { ParamIds::midGain, ParamIds::filter, ParamIds::killLow, ParamIds::killMid, ParamIds::killHigh,
                      ParamIds::filterOn })
        EXPECT_EQ (host.sequence[indexOf (engine, id)], "") << id;
    for (const auto& [index, count] : host.changesOutsideGesture)
        EXPECT_EQ (count, 0) << index;
    EXPECT_TRUE (host.balanced());
    engine.removeListener (&host);
    engine.setPlayHead (nullptr);
}
