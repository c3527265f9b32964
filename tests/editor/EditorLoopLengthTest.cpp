// The standalone program's loop length choice, its custom-minutes dialog and the tempo readout.

#include "DesktopTestSupport.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace editor_test;
using namespace desktop_test;

namespace
{
// The fixtures built with this wrapper type run as the standalone program. The tests below expect
// the loop length combo and the tempo label to be shown and enabled only in the standalone
// program.
constexpr auto standalone = juce::AudioProcessor::wrapperType_Standalone;
// The custom entry comes after the nine bar items, which sit at indices 0 to 8 and run from "1
// bars" to "256 bars" in powers of two.
constexpr int customItemIndex = 9;

/** The chosen item (JUCE's getSelectedId answers 0 while the readout replaces the item text). */
int selectedId (TarnwellAudioProcessorEditor& e)
{
    // The id is read through the selected-id Value, so the tests still see 3 or 100 while the
    // combo shows a short readout such as "4b" that matches no item's text.
    return (int)e.loopLengthCombo.getSelectedIdAsValue().getValue();
}

/** Opens the custom-minutes dialog, types into it and presses a button. */
void answerDialog (TarnwellAudioProcessorEditor& e, const juce::String& minutes, const juce::String& maximum,
                   const juce::String& buttonText)
{
    // The dialog appears asynchronously, so the helper pumps the message loop until an alert
    // window exists before it reads the window's name and fields.
    e.showCustomLoopLengthDialog();
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
    auto* dialog = currentAlertWindow();
    EXPECT_EQ (dialog->getName(), "Loop length (minutes)");
    // An ASSERT here returns only from this helper. The calling test goes on and then fails on its
    // own engine checks if the dialog was never answered.
    ASSERT_NE (dialog->getTextEditor ("mins"), nullptr);
    ASSERT_NE (dialog->getTextEditor ("maxm"), nullptr);
    dialog->getTextEditor ("mins")->setText (minutes);
    dialog->getTextEditor ("maxm")->setText (maximum);
    auto* button = findButton (*dialog, buttonText);
    ASSERT_NE (button, nullptr);
    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() == nullptr; }));
    // The window can vanish before the button's result handler has run. This short extra pump,
    // whose condition is never true, lets any posted messages run before the caller reads the
    // engine.
    pumpUntil ([] { return false; }, 30);
}
} // namespace

TEST (EditorLoopLength, InitialStateAndTempo)
{
    EditorFixture f (standalone);
    auto& e = *f.editor;
    // Bar ids are item index plus one, and each item is a power of two. Id 3 is index 2, which is
    // 4 bars, shown as "4b". Likewise id 5 is index 4, which is 16 bars.
    EXPECT_EQ (selectedId (e), 3);
    EXPECT_EQ (e.loopLengthCombo.getText(), "4b");
    EXPECT_EQ (e.loopLengthCombo.getItemText (customItemIndex), "Custom (min)");
    EXPECT_EQ (e.loopLengthCombo.getItemText (0), "1 bars");
    EXPECT_EQ (e.loopLengthCombo.getItemText (8), "256 bars");

    struct Tempo
    {
        double bpm;
        const char* shown;
    };
    // The label rounds to two decimals: 123.456 shows as "123.46" and 87.004 as "87.00".
    for (auto t : {Tempo{123.456, "123.46"}, Tempo{120.0, "120.00"}, Tempo{87.004, "87.00"}})
    {
        // The detected tempo is written into the engine's clock, and the editor's tick is driven
        // by hand, so the label updates without running any audio.
        f.engine->loopClock.detectedTempo.store (t.bpm);
        e.timerCallback();
        EXPECT_EQ (e.tempoLabel.getText(), juce::String (t.shown));
    }
}

TEST (EditorLoopLength, CustomMinutesDialog)
{
    struct Case
    {
        const char* name;
        const char* minutes;
        const char* maximum;
        const char* button;
        double expectedMinutes, expectedMaximum;
        bool minutesMode;
        const char* readout;
        const char* customItem;
    };
    // Defaults come from a fresh fixture: 30 minutes and a 480-minute maximum, as the Cancel case
    // shows. Worked through: 600 with maximum 480 clamps to 480. Both 0.004 and "abc" end at the
    // 0.01 floor. A maximum of 0.3 is refused and 480 is kept, while 1000 is accepted and lets
    // 1500 clamp to 1000. The short readout differs from the item text: 2.5 shows as "2m" and 1000
    // as "999m", while the custom item keeps one decimal.
    const Case cases[] = {
        {"2.5 minutes, maximum 480", "2.5", "480", "OK", 2.5, 480, true, "2m", "Custom: 2.5 min"},
        {"600 minutes, maximum 480", "600", "480", "OK", 480, 480, true, "480m", "Custom: 480.0 min"},
        {"0.004 minutes", "0.004", "480", "OK", 0.01, 480, true, "0.0m", "Custom: 0.0 min"},
        {"0.5 minutes", "0.5", "480", "OK", 0.5, 480, true, "0.5m", "Custom: 0.5 min"},
        {"maximum 0.3 keeps the old maximum", "10", "0.3", "OK", 10, 480, true, "10m", "Custom: 10.0 min"},
        {"maximum 1000 allows more", "1500", "1000", "OK", 1000, 1000, true, "999m", "Custom: 1000.0 min"},
        {"no numbers", "abc", "xyz", "OK", 0.01, 480, true, "0.0m", "Custom: 0.0 min"},
        {"Cancel changes nothing", "5", "100", "Cancel", 30, 480, false, "4b", "Custom (min)"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new fixture for each case keeps one case's minutes and maximum from carrying into the
        // next.
        EditorFixture f (standalone);
        auto& e = *f.editor;
        answerDialog (e, c.minutes, c.maximum, c.button);

        EXPECT_NEAR (f.engine->getLoopMinutes(), c.expectedMinutes, 1e-9);
        EXPECT_NEAR (f.engine->getLoopMaxMinutes(), c.expectedMaximum, 1e-9);
        EXPECT_EQ (f.engine->isLoopMinutesMode(), c.minutesMode);
        // Id 100 marks minutes mode. After Cancel the selection stays on the default bar item with
        // id 3.
        EXPECT_EQ (selectedId (e), c.minutesMode ? 100 : 3);
        EXPECT_EQ (e.loopLengthCombo.getText(), juce::String (c.readout));
        EXPECT_EQ (e.loopLengthCombo.getItemText (customItemIndex), juce::String (c.customItem));
    }
}

TEST (EditorLoopLength, BarsItemLeavesMinutesModeAndTheDialogIsSafeAfterClosing)
{
    EditorFixture f (standalone);
    auto& e = *f.editor;
    answerDialog (e, "2.5", "480", "OK");
    ASSERT_TRUE (f.engine->isLoopMinutesMode());

    // A synchronous notification runs the combo's change handler before the checks below, so the
    // engine has already left minutes mode.
    e.loopLengthCombo.setSelectedId (5, juce::sendNotificationSync); // "16 bars"
    EXPECT_FALSE (f.engine->isLoopMinutesMode());
    EXPECT_EQ (f.engine->getLoopBarsIndex(), 4);
    EXPECT_EQ (e.loopLengthCombo.getText(), "16b");
    EXPECT_EQ (e.loopLengthCombo.getItemText (customItemIndex), "Custom (min)");

    // Choosing id 100 again brings back the 2.5 minutes entered earlier, without opening the
    // dialog.
    e.loopLengthCombo.setSelectedId (100, juce::sendNotificationSync); // back to the minutes last set
    EXPECT_TRUE (f.engine->isLoopMinutesMode());
    EXPECT_EQ (e.loopLengthCombo.getText(), "2m");
    EXPECT_EQ (e.loopLengthCombo.getItemText (customItemIndex), "Custom: 2.5 min");

    // A dialog answered after its editor closed does nothing.
    e.showCustomLoopLengthDialog();
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
    auto* dialog = currentAlertWindow();
    dialog->getTextEditor ("mins")->setText ("7");
    // The editor is closed first, and the modal state is then ended with result 1, as OK would end
    // it. The engine must keep 2.5 minutes rather than take the 7 typed into the orphaned dialog.
    f.closeEditor();
    dialog->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() == nullptr; }));
    EXPECT_DOUBLE_EQ (f.engine->getLoopMinutes(), 2.5);
}

TEST (EditorLoopLength, HiddenAndDisabledInAPlugIn)
{
    // A default fixture is not the standalone wrapper. Even with the panel open and a tick run,
    // the loop length combo and the tempo label are expected hidden and disabled.
    EditorFixture f;
    auto& e = *f.editor;
    e.toggleAutomationPanel();
    e.timerCallback();
    EXPECT_FALSE (e.loopLengthCombo.isVisible());
    EXPECT_FALSE (e.loopLengthCombo.isEnabled());
    EXPECT_FALSE (e.tempoLabel.isVisible());

    EditorFixture s (standalone);
    s.editor->toggleAutomationPanel();
    EXPECT_TRUE (s.editor->loopLengthCombo.isVisible());
    EXPECT_TRUE (s.editor->loopLengthCombo.isEnabled());
    EXPECT_TRUE (s.editor->tempoLabel.isVisible());
    // In the bar, left of the tempo label, as wide as the room there allows (the readouts'
    // own fit is checked with the drawn text widths in EditorTextFitTest).
    const auto combo = s.editor->loopLengthCombo.getBounds();
    // Only the left edge, top and height are fixed: withWidth(23) pins the combo at (8, 222) with
    // height 10. Its real width may be anything above 23, as long as its right edge stays at least
    // 2 pixels left of the tempo label.
    EXPECT_EQ (combo.withWidth (23), juce::Rectangle<int> (8, 222, 23, 10));
    EXPECT_GT (combo.getWidth(), 23);
    EXPECT_LE (combo.getRight(), s.editor->tempoLabel.getX() - 2);
}

TEST (EditorLoopLength, ADoubleClickOnTheClosedComboOpensTheDialog)
{
    EditorFixture f (standalone);
    auto& e = *f.editor;
    // A double-click with a click count of 2 at (5, 5) is handed straight to the combo. Cancelling
    // the dialog must then leave the engine in bars mode.
    e.loopLengthCombo.mouseDoubleClick (mouseEventAt (e.loopLengthCombo, {5.0f, 5.0f}, {}, 2));
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
    EXPECT_TRUE (clickAlertButton ("Cancel"));
    EXPECT_FALSE (f.engine->isLoopMinutesMode());
}

TEST (EditorLoopLength, AClickOpensTheListAndADoubleClickTheMinutesDialogOnly)
{
    // Through the window's peer, as the windowing system hands the events over: all the
    // events of the gesture arrive before any message they post runs.
    struct Case
    {
        const char* gesture;
        bool doubleClick;
        bool listOpen, dialogOpen;
    };
    const Case cases[] = {
        {"click", false, true, false},
        {"double-click", true, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);
        EditorFixture f (standalone);
        auto& e = *f.editor;
        e.toggleAutomationPanel();
        auto& combo = e.loopLengthCombo;
        auto mouse = std::make_unique<PeerMouse> (e);
        // One click must open only the list. A double-click must open only the dialog, so the
        // first press of the pair must not leave a list on screen.
        ASSERT_TRUE (clickComboThroughPeer (*mouse, combo, c.doubleClick));
        if (c.dialogOpen)
        {
            ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
            EXPECT_EQ (currentAlertWindow()->getName(), "Loop length (minutes)");
        }
        EXPECT_EQ (combo.isPopupActive(), c.listOpen);
        EXPECT_EQ (currentAlertWindow() != nullptr, c.dialogOpen);
        // dismissAllActiveMenus answers whether any menu was open, so this one call both checks
        // for a leftover list and closes it.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), c.listOpen) << "a list on the screen";
        dismissAlerts();
        // Waits until no modal component remains, so the case ends with neither the list nor the
        // dialog still modal.
        EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        EXPECT_FALSE (f.engine->isLoopMinutesMode()) << "nothing was chosen";
        mouse.reset();
    }
}
