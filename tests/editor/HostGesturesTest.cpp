// What a host sees of the editor's edits: every edit is one change gesture per parameter,
// never nested, and every gesture that begins ends, a window closed in the middle of a drag
// included. The mouse events go through the window's peer, as a user's do.

#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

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

/** The value box of a main knob (a child of the knob). */
static juce::Component* valueBoxOf (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (dynamic_cast<juce::Label*> (child) != nullptr)
            return child;
    return nullptr;
}

TEST (HostGestures, EveryMouseButtonOnEveryControlIsOneGesturePerChange)
{
    // Every control a user can press, on every page: a press, a drag and a release with the
    // left, the right (the popup-menu button) and the middle button. Whatever a press changes,
    // it changes inside one gesture per parameter, never nested, never outside; the value
    // controls move with every button, as JUCE's own sliders do.
    enum class Where
    {
        main,
        eqSettings,
        filterSettings
    };
    struct Control
    {
        const char* name;
        Where page;
        bool movesAValue; // a slider or a graph: the drag changes a parameter
        std::function<std::pair<juce::Component*, juce::Point<float>> (Editor&)> place;
    };
    auto knobTop = [] (Editor::FineStepSlider& k) {
        return std::make_pair<juce::Component*, juce::Point<float>> (&k, {(float)k.getWidth() / 2.0f, 20.0f});
    };
    auto centre = [] (juce::Component& c)
    { return std::make_pair<juce::Component*, juce::Point<float>> (&c, c.getLocalBounds().getCentre().toFloat()); };
    auto content = [] (Editor& e, juce::Point<float> p)
    { return std::make_pair<juce::Component*, juce::Point<float>> (&e.editorContent, std::move (p)); };
    const float barY = 67.0f; // the split bar's middle (its area is 59 .. 75)

    const Control controls[] = {
        {"lowGainKnob", Where::main, true, [&] (Editor& e) { return knobTop (e.lowGainKnob); }},
        {"midGainKnob", Where::main, true, [&] (Editor& e) { return knobTop (e.midGainKnob); }},
        {"highGainKnob", Where::main, true, [&] (Editor& e) { return knobTop (e.highGainKnob); }},
        {"filterKnob", Where::main, true, [&] (Editor& e) { return knobTop (e.filterKnob); }},
        {"mainResonanceKnob", Where::main, true, [&] (Editor& e) { return knobTop (e.mainResonanceKnob); }},
        {"lowGainKnob's value box", Where::main, true,
         [&] (Editor& e) { return centre (*valueBoxOf (e.lowGainKnob)); }},
        {"filterKnob's value box", Where::main, true, [&] (Editor& e) { return centre (*valueBoxOf (e.filterKnob)); }},
        {"gain strip slider", Where::main, true,
         [&] (Editor& e)
         {
             auto& s = e.gainStrip->slider;
             return std::make_pair<juce::Component*, juce::Point<float>> (
                 &s, {s.drawnThumbX (0.0f, (float)s.getWidth()), s.trackLineY()});
         }},
        {"killLowButton", Where::main, false, [&] (Editor& e) { return centre (e.killLowButton); }},
        {"killHighButton", Where::main, false, [&] (Editor& e) { return centre (e.killHighButton); }},
        {"filterOnButton", Where::main, false, [&] (Editor& e) { return centre (e.filterOnButton); }},
        {"eqPowerButton", Where::main, false, [&] (Editor& e) { return centre (e.eqPowerButton); }},
        {"filterPowerButton", Where::main, false, [&] (Editor& e) { return centre (e.filterPowerButton); }},
        {"low split marker", Where::eqSettings, true,
         [&] (Editor& e) {
             return content (e, {e.splitBarXForFrequency (300.0f), barY});
         }},
        {"high split marker", Where::eqSettings, true,
         [&] (Editor& e) {
             return content (e, {e.splitBarXForFrequency (3000.0f), barY});
         }},
        {"low-mid split readout", Where::eqSettings, true,
         [&] (Editor& e) { return content (e, e.splitReadouts[0].getBounds().getCentre().toFloat()); }},
        {"mid-high split readout", Where::eqSettings, true,
         [&] (Editor& e) { return content (e, e.splitReadouts[1].getBounds().getCentre().toFloat()); }},
        {"resonanceKnob", Where::filterSettings, true, [&] (Editor& e) { return knobTop (e.resonanceKnob); }},
        {"outputGainKnob", Where::filterSettings, true, [&] (Editor& e) { return knobTop (e.outputGainKnob); }},
        {"curveLinkButton", Where::filterSettings, false, [&] (Editor& e) { return centre (e.curveLinkButton); }},
        {"low curve preview", Where::filterSettings, true,
         [&] (Editor& e) { return content (e, e.lowCurvePreviewRect.getCentre().toFloat()); }},
        {"high curve preview", Where::filterSettings, true,
         [&] (Editor& e) { return content (e, e.highCurvePreviewRect.getCentre().toFloat()); }},
        {"low curve readout", Where::filterSettings, true,
         [&] (Editor& e) { return content (e, e.curveReadouts[0].getBounds().getCentre().toFloat()); }},
    };
    const std::pair<const char*, juce::ModifierKeys> buttons[] = {
        {"left", juce::ModifierKeys::leftButtonModifier},
        {"right", juce::ModifierKeys::rightButtonModifier},
        {"middle", juce::ModifierKeys::middleButtonModifier},
    };

    for (const auto& control : controls)
    {
        SCOPED_TRACE (control.name);
        EditorFixture f;
        auto& e = *f.editor;
        auto& engine = *f.engine;
        e.setShowMainFilterGainUi (true);
        e.setShowMainResonanceUi (true);
        if (control.page != Where::main)
        {
            e.toggleSettingsPage();
            e.showSettingsSubPage (control.page == Where::eqSettings ? Editor::eqSettingsPage
                                                                     : Editor::filterSettingsPage);
        }
        e.timerCallback();
        const auto [target, at] = control.place (e);
        ASSERT_NE (target, nullptr);
        ASSERT_TRUE (target->isVisible());

        for (const auto& [buttonName, button] : buttons)
        {
            SCOPED_TRACE (buttonName);
            std::vector<float> before;
            for (auto* parameter : engine.getParameters())
                before.push_back (parameter->getValue());
            HostListener host;
            engine.addListener (&host);
            {
                PeerMouse mouse (e);
                mouse.down (*target, at, button);
                for (auto by : {juce::Point<float> (2.0f, -6.0f), juce::Point<float> (5.0f, -14.0f),
                                juce::Point<float> (12.0f, -30.0f)})
                    mouse.drag (*target, at + by, button);
                mouse.up (*target, at + juce::Point<float> (12.0f, -30.0f));
                mouse.pause();
            }
            engine.removeListener (&host);

            EXPECT_TRUE (host.balanced());
            bool changed = false;
            for (auto* parameter : engine.getParameters())
            {
                const int index = parameter->getParameterIndex();
                changed = changed || parameter->getValue() != before[(size_t)index];
                EXPECT_EQ (host.changesOutsideGesture[index], 0)
                    << parameter->getName (40) << ": " << host.sequence[index];
                EXPECT_LE (host.begins[index], 1) << parameter->getName (40) << ": " << host.sequence[index];
            }
            if (control.movesAValue)
            {
                EXPECT_TRUE (changed) << "the drag moved nothing";
            }

            // Back to where the next button starts.
            for (auto* parameter : engine.getParameters())
                parameter->setValueNotifyingHost (before[(size_t)parameter->getParameterIndex()]);
            e.timerCallback();
        }
    }
}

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

/** Whether a parameter's calls are those of a double-click whose second press trembled: the
    first click's gesture, the second press's gesture (with the tremble's changes, if any),
    then the reset in a gesture of its own. */
static ::testing::AssertionResult isDoubleClickWithTremble (const std::string& sequence)
{
    const auto inner = sequence.size() >= 7 ? sequence.substr (3, sequence.size() - 7) : std::string ("x");
    if (sequence.rfind ("beb", 0) == 0 && sequence.size() >= 7 &&
        sequence.compare (sequence.size() - 4, 4, "ebce") == 0 && inner.find_first_not_of ('c') == std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << sequence;
}

TEST (HostGestures, ARealDoubleClickResetsInAGestureOfItsOwnAfterBothClicks)
{
    struct Case
    {
        const char* name;
        Page page;
        float start, reset;
    };
    // The reset values: each parameter's default on its 0.01 grid (0.707 keeps 0.71).
    const Case cases[] = {{"lowGainKnob", Page::main, 0.5f, 0.0f},
                          {"midGainKnob", Page::main, -0.3f, 0.0f},
                          {"highGainKnob", Page::main, 0.7f, 0.0f},
                          {"filterKnob", Page::main, -0.4f, 0.0f},
                          {"mainResonanceKnob", Page::main, 2.0f, 0.71f},
                          {"gain strip slider", Page::main, -0.5f, 0.0f},
                          {"resonanceKnob", Page::filterSettings, 1.5f, 0.71f},
                          {"outputGainKnob", Page::filterSettings, 0.6f, 0.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditorFixture f;
        auto& e = *f.editor;
        auto& engine = *f.engine;
        showPage (e, c.page);
        Grab grab {};
        for (const auto& [name, g] : grabsOn (e, c.page))
            if (juce::String (name) == c.name)
                grab = g;
        ASSERT_NE (grab.component, nullptr);
        const int index = indexOf (engine, grab.id);
        HostListener host;
        engine.addListener (&host);

        // A still double-click: each click's press is a gesture without a change, and the
        // double-click that JUCE reports after the second release resets in a gesture of its own.
        setFromHost (engine, grab.id, c.start);
        e.timerCallback();
        host.clear();
        {
            PeerMouse mouse (e);
            mouse.doubleClick (*grab.component, grab.point);
        }
        EXPECT_EQ (host.sequence[index], "bebebce");
        EXPECT_TRUE (host.balanced());
        EXPECT_NEAR (raw (engine, grab.id), c.reset, 1e-6f);
        for (int lane = 0; lane < numAutomationLanes; ++lane)
            EXPECT_FALSE (engine.lanes.touchHold[(size_t) lane].load()) << lane;

        // A tremble of the hand on the second press, within JUCE's double-click tolerance: the
        // second press's gesture carries what it moved, then the reset follows.
        // A click, then a second press that moves by these steps before its release.
        const auto clickThenPressAndMove = [&] (std::initializer_list<float> steps)
        {
            setFromHost (engine, grab.id, c.start);
            e.timerCallback();
            host.clear();
            PeerMouse mouse (e);
            mouse.click (*grab.component, grab.point);
            mouse.down (*grab.component, grab.point);
            auto at = grab.point;
            for (float d : steps)
                mouse.drag (*grab.component, at = grab.point + juce::Point<float> (d, -d));
            mouse.up (*grab.component, at);
        };
        clickThenPressAndMove ({2.0f});
        EXPECT_NEAR (raw (engine, grab.id), c.reset, 1e-6f);
        EXPECT_TRUE (isDoubleClickWithTremble (host.sequence[index]));
        EXPECT_TRUE (host.balanced());

        // A second press that travels is a drag, not a double-click: one gesture, no reset.
        clickThenPressAndMove ({4.0f, 10.0f, 20.0f});
        EXPECT_NE (raw (engine, grab.id), c.reset);
        EXPECT_NE (raw (engine, grab.id), c.start);
        const auto& dragged = host.sequence[index];
        EXPECT_EQ (dragged.substr (0, 3), "beb") << dragged;
        EXPECT_EQ (dragged.back(), 'e') << dragged;
        EXPECT_EQ (std::count (dragged.begin(), dragged.end(), 'b'), 2) << dragged;
        EXPECT_EQ (host.changesOutsideGesture[index], 0);
        EXPECT_TRUE (host.balanced());
        engine.removeListener (&host);
    }
}

TEST (HostGestures, ARealDoubleClickOnTheSettingsPagesResetsInAGestureOfItsOwnAfterBothClicks)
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
        // Each press grabs the marker (a gesture without a change); the double-click that JUCE
        // reports after the second release resets in a gesture of its own.
        {"on the low marker", Place::splitBar, 0.0f, false, "bebebce", "", "", ""},
        {"on the high marker", Place::splitBar, 1.0f, false, "", "bebebce", "", ""},
        // Away from the markers the presses grab nothing.
        {"between the markers, nearer the low one", Place::splitBar, 0.3f, false, "bce", "", "", ""},
        {"between the markers, nearer the high one", Place::splitBar, 0.7f, false, "", "bce", "", ""},
        {"low curve preview", Place::lowCurvePreview, 0.0f, false, "", "", "bebebce", ""},
        {"high curve preview", Place::highCurvePreview, 0.0f, false, "", "", "", "bebebce"},
        // Linked, each press holds both curves, and each curve resets in a gesture of its own.
        {"low curve preview, curves linked", Place::lowCurvePreview, 0.0f, true, "", "", "bebebce", "bebebce"},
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

        // Twice: a clean double-click, then one whose second press trembles before its release
        // (within JUCE's double-click tolerance, so that it is still a double-click).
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
                    for (auto by : {juce::Point<float> (2.0f, -2.0f), juce::Point<float> (-1.0f, 2.0f)})
                        mouse.drag (e.editorContent, at + by);
                mouse.up (e.editorContent, at);
            }
            engine.removeListener (&host);

            EXPECT_TRUE (host.balanced());
            for (size_t i = 0; i < 4; ++i)
            {
                const auto [sequence, reset] = expected (ids[i]);
                const auto& seen = host.sequence[indexOf (engine, ids[i])];
                if (tremble && std::string (sequence) == "bebebce")
                {
                    EXPECT_TRUE (isDoubleClickWithTremble (seen)) << ids[i];
                }
                else
                {
                    EXPECT_EQ (seen, sequence) << ids[i];
                }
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
