// The editor in a real window, driven by real X mouse events: what a user's clicks reach.

#include "DesktopTestSupport.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace editor_test;
using namespace desktop_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
constexpr auto standalone = juce::AudioProcessor::wrapperType_Standalone;

// Generous limits: the machine may be busy with other work.
constexpr int waitLimitMs = 30000;

bool waitForModal()
{
    return pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, waitLimitMs);
}

void closeMenusAndDialogs()
{
    juce::PopupMenu::dismissAllActiveMenus();
    if (auto* w = currentAlertWindow())
        w->exitModalState (0);
    pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, waitLimitMs);
    pumpUntil ([] { return false; }, 50);
}

int selectedId (Editor& e)
{
    return (int)e.loopLengthCombo.getSelectedIdAsValue().getValue();
}
} // namespace

/** Closes whatever a failed step left open, so that the next test starts clean. */
struct EditorRealMouse : public ::testing::Test
{
    // The last click of the test before may be a moment ago; a first click within JUCE's
    // double-click time would count as that click's second one.
    void SetUp() override { pumpUntil ([] { return false; }, juce::MouseEvent::getDoubleClickTimeout() + 100); }
    void TearDown() override { closeMenusAndDialogs(); }
};

TEST_F (EditorRealMouse, TheCustomEntryOfTheLoopListOpensTheMinutesDialog)
{
    EditorFixture f (standalone);
    auto& e = *f.editor;
    f.engine->setLoopMinutes (12.0);
    e.toggleAutomationPanel();
    ASSERT_TRUE (e.loopLengthCombo.isVisible());
    ASSERT_TRUE (showOnDesktop (e));
    RealMouse mouse;

    // Bars mode: the entry chooses minutes mode with the minutes last set and opens the
    // dialog with them.
    ASSERT_TRUE (mouse.clickAt (screenCentreOf (e.loopLengthCombo)));
    ASSERT_TRUE (waitForModal());
    ASSERT_TRUE (clickMenuItem (mouse, "Custom (min)"));
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }, waitLimitMs));
    EXPECT_TRUE (f.engine->isLoopMinutesMode());
    EXPECT_EQ (e.loopLengthCombo.getText(), "12m");
    auto* dialog = currentAlertWindow();
    EXPECT_EQ (dialog->getName(), "Loop length (minutes)");
    EXPECT_EQ (dialog->getTextEditorContents ("mins"), "12.00");
    EXPECT_EQ (dialog->getTextEditorContents ("maxm"), "480.0");
    dialog->getTextEditor ("mins")->setText ("2.5");
    auto* ok = findButton (*dialog, "OK");
    ASSERT_NE (ok, nullptr);
    ok->triggerClick(); // the dialog's own buttons are JUCE's; the list entry is what is tested
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() == nullptr; }, waitLimitMs));
    EXPECT_DOUBLE_EQ (f.engine->getLoopMinutes(), 2.5);
    EXPECT_EQ (selectedId (e), 100);
    EXPECT_EQ (e.loopLengthCombo.getText(), "2m");
    EXPECT_EQ (e.loopLengthCombo.getItemText (9), "Custom: 2.5 min");

    // Minutes mode: the entry (now showing the minutes) opens the dialog again; Cancel
    // changes nothing.
    ASSERT_TRUE (mouse.clickAt (screenCentreOf (e.loopLengthCombo)));
    ASSERT_TRUE (waitForModal());
    ASSERT_TRUE (clickMenuItem (mouse, "Custom: 2.5 min"));
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }, waitLimitMs));
    auto* cancel = findButton (*currentAlertWindow(), "Cancel");
    ASSERT_NE (cancel, nullptr);
    cancel->triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() == nullptr; }, waitLimitMs));
    EXPECT_DOUBLE_EQ (f.engine->getLoopMinutes(), 2.5);
    EXPECT_TRUE (f.engine->isLoopMinutesMode());
    EXPECT_EQ (e.loopLengthCombo.getText(), "2m");
    e.removeFromDesktop();
}

TEST_F (EditorRealMouse, ABarsEntryLeavesMinutesMode)
{
    EditorFixture f (standalone);
    auto& e = *f.editor;
    f.engine->setLoopMinutes (12.0);
    f.engine->enableLoopMinutesMode();
    e.syncLoopLengthCombo();
    e.toggleAutomationPanel();
    ASSERT_TRUE (showOnDesktop (e));
    RealMouse mouse;
    EXPECT_EQ (e.loopLengthCombo.getText(), "12m");

    ASSERT_TRUE (mouse.clickAt (screenCentreOf (e.loopLengthCombo)));
    ASSERT_TRUE (waitForModal());
    ASSERT_TRUE (clickMenuItem (mouse, "16 bars"));
    ASSERT_TRUE (pumpUntil ([&] { return !f.engine->isLoopMinutesMode(); }, waitLimitMs));
    EXPECT_EQ (f.engine->getLoopBarsIndex(), 4);
    EXPECT_EQ (e.loopLengthCombo.getText(), "16b");
    EXPECT_EQ (e.loopLengthCombo.getItemText (9), "Custom (min)");
    EXPECT_EQ (currentAlertWindow(), nullptr);
    e.removeFromDesktop();
}

TEST_F (EditorRealMouse, SlopeListShowsLongNamesAndPicks)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.toggleSettingsPage();
    ASSERT_TRUE (e.overlapSlopeCombo.isVisible());
    ASSERT_TRUE (showOnDesktop (e));
    RealMouse mouse;

    ASSERT_TRUE (mouse.clickAt (screenCentreOf (e.overlapSlopeCombo)));
    ASSERT_TRUE (waitForModal());
    ASSERT_TRUE (clickMenuItem (mouse, "24 dB/oct"));
    pumpUntil ([&] { return e.overlapSlope == 24; }, waitLimitMs);
    EXPECT_EQ (e.overlapSlope, 24);
    EXPECT_EQ (f.engine->overlapSlope.load(), 24);
    EXPECT_EQ (e.overlapSlopeCombo.getText(), "24 dB");
    EXPECT_FALSE (e.overlapSlopeCombo.isPopupActive());
    closeMenusAndDialogs();
    e.removeFromDesktop();
}

TEST_F (EditorRealMouse, LearnClicksReachTheListenerAndTheGraphs)
{
    EditorFixture f (standalone);
    auto& e = *f.editor;
    e.setEditorUiScalePercent (200);
    ASSERT_TRUE (showOnDesktop (e));
    f.engine->setMidiLearnActive (true);
    RealMouse mouse;

    ASSERT_TRUE (mouse.clickAt (screenCentreOf (e.filterKnob)));
    EXPECT_EQ (midiLearnableIdAt (f.engine->midiLearnTarget.load()), "filter");

    e.toggleSettingsPage();
    const juce::Point<float> nearLowMarker (e.splitBarXForFrequency (300.0f) + 8.0f,
                                            (float)e.splitBarRect.getCentreY());
    ASSERT_TRUE (mouse.clickAt (screenPointOf (e.editorContent, nearLowMarker)));
    EXPECT_EQ (midiLearnableIdAt (f.engine->midiLearnTarget.load()), "lowMidSplit");
    e.removeFromDesktop();
}

TEST_F (EditorRealMouse, NoTooltipOverAnOpenList)
{
    EditorFixture f;
    auto& e = *f.editor;
    e.globalTooltipsEnabled = true;
    ASSERT_TRUE (showOnDesktop (e));
    RealMouse mouse;

    // On a loaded machine the window may still be mapping when the first moves arrive, and
    // a move lost then is never repeated: the pointer rests on the combo, nudged until the
    // editor has seen it there.
    bool drawable = false;
    for (int attempt = 0; attempt < 20 && ! drawable; ++attempt)
    {
        // A release from an earlier test's clicks that the loaded server delivered late can
        // leave JUCE believing a button is still down, which rightly holds every tooltip back.
        if (attempt > 0)
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
        mouse.moveTo (screenPointOf (e.mainPresetCombo, { 20.0f + (float) (attempt % 2), 12.0f }));
        mouse.moveTo (screenPointOf (e.mainPresetCombo, { 22.0f, 12.0f }));
        drawable = pumpUntil ([&] { return e.isLongTooltipDrawable(); }, 1500);
    }
    ASSERT_TRUE (drawable);
    EXPECT_TRUE (e.shownTooltipText.startsWith ("Presets / Settings\n"));

    ASSERT_TRUE (mouse.clickAt (screenPointOf (e.mainPresetCombo, {22.0f, 12.0f})));
    ASSERT_TRUE (waitForModal());
    EXPECT_TRUE (e.mainPresetCombo.isPopupActive());
    // The open list holds the input: no box is placed, also long after the release's wait
    // is over (a tick with the rest counted as passed).
    e.targetChangedTime = juce::Time::getMillisecondCounter() - 5000;
    e.timerCallback();
    EXPECT_TRUE (e.tooltipBounds.isEmpty());
    EXPECT_FALSE (e.isLongTooltipDrawable());
    closeMenusAndDialogs();
    e.removeFromDesktop();
}

TEST_F (EditorRealMouse, ClicksOnControlsOverTheAutomationBarReachTheControls)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    e.setShowMainFilterGainUi (true);
    e.setShowMainResonanceUi (true);
    ASSERT_TRUE (showOnDesktop (e));
    RealMouse mouse;
    HostListener host;
    engine.addListener (&host);

    // The main resonance knob and the gain strip's slider reach down into the bar (content
    // y 221 on); a click at y 225 on them is theirs. The bar keeps the rest of its area.
    const auto bar = e.automationGrillRect;
    auto& slider = e.gainStrip->slider;
    const auto sliderInContent = e.editorContent.getLocalArea (e.gainStrip.get(), slider.getBounds());
    ASSERT_GT (e.mainResonanceKnob.getBottom(), 225);
    ASSERT_GT (sliderInContent.getBottom(), 225);
    ASSERT_LE (bar.getY(), 221);

    struct Case
    {
        const char* name;
        juce::Point<float> contentPoint;
        const char* id; // the parameter whose control takes the click; none for the bar
    };
    const Case cases[] = {
        { "main resonance knob", { (float) e.mainResonanceKnob.getBounds().getCentreX(), 225.0f }, ParamIds::resonance },
        { "gain strip slider", { (float) sliderInContent.getCentreX(), 224.0f }, ParamIds::outputGain },
        { "the bar between them", { (float) (sliderInContent.getRight() + e.mainResonanceKnob.getX()) / 2.0f, 225.0f }, nullptr },
    };
    ASSERT_LT (sliderInContent.getRight() + 4, e.mainResonanceKnob.getX());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.clear();
        ASSERT_TRUE (mouse.clickAt (screenPointOf (e.editorContent, c.contentPoint)));

        if (c.id != nullptr)
        {
            const int index = engine.parameterState.getParameter (c.id)->getParameterIndex();
            EXPECT_FALSE (e.automationPanelOpen) << "the click did not reach the bar";
            EXPECT_EQ (host.begins[index], 1) << "the control took the press";
            EXPECT_EQ (host.ends[index], 1);
            EXPECT_TRUE (host.balanced());
        }
        else
        {
            EXPECT_TRUE (e.automationPanelOpen) << "the rest of the bar opens the panel";
            EXPECT_TRUE (host.begins.empty());
            e.toggleAutomationPanel();
        }
    }
    engine.removeListener (&host);
    e.removeFromDesktop();
}

TEST_F (EditorRealMouse, ADoubleClickResetsInAGestureOfItsOwnAndACloseMidDragEndsTheGesture)
{
    EditorFixture f;
    auto& engine = *f.engine;
    f.editor->setShowMainFilterGainUi (true);
    ASSERT_TRUE (showOnDesktop (*f.editor));
    RealMouse mouse;
    HostListener host;
    engine.addListener (&host);

    auto& slider = f.editor->gainStrip->slider;
    auto& knob = f.editor->lowGainKnob;
    const juce::Point<float> thumb (slider.drawnThumbX (0.0f, (float) slider.getWidth()), slider.trackLineY());
    const juce::Point<float> knobTop ((float) knob.getWidth() / 2.0f, 20.0f);
    struct Case
    {
        juce::Component* control;
        juce::Point<float> where;
        const char* id;
    };
    for (const auto& c : { Case { &slider, thumb, ParamIds::outputGain }, Case { &knob, knobTop, ParamIds::lowGain } })
    {
        SCOPED_TRACE (c.id);
        auto* parameter = engine.parameterState.getParameter (c.id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (-0.5f));
        host.clear();
        const int index = parameter->getParameterIndex();

        // Both clicks go to the server in one batch: the double-click does not depend on how
        // soon this process runs again. Each click's press is a gesture without a change; the
        // double-click resets in a gesture of its own.
        ASSERT_TRUE (mouse.doubleClickAt (screenPointOf (*c.control, c.where)));
        EXPECT_EQ (host.sequence[index], "bebebce");
        EXPECT_TRUE (host.balanced());
        EXPECT_EQ (engine.parameterState.getRawParameterValue (c.id)->load(), 0.0f);
        pumpUntil ([] { return false; }, 600); // past the double-click time
    }

    // Press on the strip's thumb, drag, and close the window before the release.
    host.clear();
    const int index = engine.parameterState.getParameter (ParamIds::outputGain)->getParameterIndex();
    ASSERT_TRUE (mouse.moveTo (screenPointOf (slider, thumb)));
    ASSERT_TRUE (mouse.press());
    mouse.moveTo (screenPointOf (slider, thumb + juce::Point<float> (20.0f, 0.0f)));
    mouse.moveTo (screenPointOf (slider, thumb + juce::Point<float> (40.0f, 0.0f)));
    ASSERT_TRUE (pumpUntil ([&] { return host.changes[index] > 0; }, waitLimitMs));
    EXPECT_EQ (host.ends[index], 0);
    f.closeEditor();
    EXPECT_EQ (host.begins[index], 1);
    EXPECT_EQ (host.ends[index], 1);
    EXPECT_TRUE (host.balanced());
    mouse.release (false);
    // The release reached no JUCE window (the one pressed in is gone), so JUCE's mouse source
    // still holds the button down and would take the next press for a drag; the tests after
    // this one start with it up, as a user's next move would.
    letGoOfHeldMouseButton (juce::Time::currentTimeMillis());
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    engine.removeListener (&host);
}

TEST_F (EditorRealMouse, TheMinutesDialogShowsEveryFieldAndButtonAtBothScales)
{
    for (int scalePercent : { 100, 200 })
    {
        SCOPED_TRACE (juce::String (scalePercent) + " %");
        EditorFixture f (standalone);
        auto& e = *f.editor;
        e.setEditorUiScalePercent (scalePercent);
        e.toggleAutomationPanel();
        ASSERT_TRUE (showOnDesktop (e));
        RealMouse mouse;
        const float scale = (float) scalePercent / 100.0f;

        for (const bool ok : { true, false })
        {
            SCOPED_TRACE (ok ? "OK" : "Cancel");
            e.showCustomLoopLengthDialog();
            ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr && currentAlertWindow()->isShowing(); },
                                    waitLimitMs));
            auto* dialog = currentAlertWindow();
            // JUCE lays the window out again when it shows.
            pumpUntil ([&] { return dialog->getWidth() >= 470; }, waitLimitMs);

            // About 480 wide (JUCE lays the window out again when it shows), at least 200 high,
            // drawn at the interface's scale, and on the screen.
            EXPECT_GE (dialog->getWidth(), 470) << dialog->getBounds().toString();
            EXPECT_GE (dialog->getHeight(), 200);
            EXPECT_FLOAT_EQ (static_cast<juce::Component*> (dialog)->getDesktopScaleFactor(), scale);
            const auto onScreen = dialog->getScreenBounds();
            EXPECT_TRUE (juce::Rectangle<int> (0, 0, 1280, 1024).contains (onScreen)) << onScreen.toString();

            // Every field and button inside, clear of one another; the fields' captions
            // (drawn 14 above each field) inside too.
            const auto inside = dialog->getLocalBounds();
            std::vector<juce::Component*> parts;
            for (auto* c : dialog->getChildren())
                if (c->isVisible() && (dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<juce::TextEditor*> (c) != nullptr))
                    parts.push_back (c);
            ASSERT_EQ (parts.size(), 4u);
            for (size_t i = 0; i < parts.size(); ++i)
            {
                auto area = parts[i]->getBounds();
                if (dynamic_cast<juce::TextEditor*> (parts[i]) != nullptr)
                    area = area.withTop (area.getY() - 14);
                EXPECT_TRUE (inside.contains (area)) << area.toString() << " in " << inside.toString();
                for (size_t j = i + 1; j < parts.size(); ++j)
                    EXPECT_FALSE (area.intersects (parts[j]->getBounds()))
                        << area.toString() << " and " << parts[j]->getBounds().toString();
            }
            if (ok)
            {
                // The picture at the size it has on screen.
                const auto image = dialog->createComponentSnapshot (dialog->getLocalBounds(), true, scale);
                juce::FileOutputStream out (imageOutputFolder().getChildFile ("minutes-dialog-" + juce::String (scalePercent)
                                                                              + ".png"));
                out.setPosition (0);
                out.truncate();
                EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
            }

            // The buttons take real clicks.
            dialog->getTextEditor ("mins")->setText (ok ? "7.5" : "3");
            auto* button = findButton (*dialog, ok ? "OK" : "Cancel");
            ASSERT_NE (button, nullptr);
            // The click waits until JUCE has the pointer over the button: a window still being
            // mapped would miss it.
            ASSERT_TRUE (mouse.clickAt (screenCentreOf (*button)));
            ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() == nullptr; }, waitLimitMs));
            EXPECT_DOUBLE_EQ (f.engine->getLoopMinutes(), 7.5);
            EXPECT_TRUE (f.engine->isLoopMinutesMode());
            EXPECT_EQ (e.loopLengthCombo.getText(), "8m");
        }
        e.removeFromDesktop();
    }
}

/** The plug-in's settings page: a double-click on the preset name, whenever its second
    click comes. */
struct EditorRealMouseDoubleClick : public EditorRealMouse, public ::testing::WithParamInterface<DoubleClickTiming>
{
};

TEST_P (EditorRealMouseDoubleClick, OnThePresetNameOpensTheNameEntryAndNoList)
{
    EditorFixture f; // the plug-in
    auto& e = *f.editor;
    e.toggleSettingsPage();
    ASSERT_TRUE (showOnDesktop (e));
    auto& combo = e.settingsPresetCombo;
    ASSERT_TRUE (pumpUntil ([&] { return combo.isShowing(); }, waitLimitMs));
    int doubleClicks = 0;
    combo.onDoubleClick = [&doubleClicks, opens = combo.onDoubleClick]
    {
        ++doubleClicks;
        opens();
    };
    RealMouse mouse;

    ASSERT_TRUE (doubleClickWithTiming (mouse, screenCentreOf (combo), GetParam()));
    ASSERT_TRUE (pumpUntil ([&] { return combo.openTextEditor() != nullptr; }, waitLimitMs))
        << "the name entry never opened (the list " << (combo.isPopupActive() ? "open" : "closed") << ")\n    "
        << mouse.describeState();
    EXPECT_EQ (combo.openTextEditor()->getText(), combo.getText());
    ASSERT_TRUE (message_loop::letPostedMessagesRun (3, waitLimitMs));
    EXPECT_EQ (shownPopupMenu(), nullptr) << "a list shows\n    " << mouse.describeState();
    EXPECT_FALSE (combo.isPopupActive());
    EXPECT_NE (combo.openTextEditor(), nullptr);
    EXPECT_EQ (doubleClicks, 1) << "the double-click's action ran " << doubleClicks << " times";
    e.removeFromDesktop();
}

INSTANTIATE_TEST_SUITE_P (Timings, EditorRealMouseDoubleClick, ::testing::ValuesIn (doubleClickTimings),
                          [] (const auto& row) { return std::string (row.param.name); });
