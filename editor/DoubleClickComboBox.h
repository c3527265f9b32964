#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

/** A combo box whose double-click does something of its own (`onDoubleClick`: opens an
    entry or a dialog) in place of its list, whenever the second click comes.

    JUCE's ComboBox opens its list from a message each press posts. When both clicks of a
    double-click arrive before those messages run (a busy program), the list would open
    after the double-click's own action, over what that action opened: the openings queued
    until the double-click are dropped. When the list has opened between the clicks (as it
    has for a person's double-click: the program runs the first click's message at once),
    the list is modal: JUCE's menu takes the second press as a dismissal and keeps it from
    the combo, and its release too when it comes before the list has closed, so JUCE's own
    double-click does not arrive. While the list is open, a press on the combo that JUCE
    counts as the second click of a double-click closes the list and runs the
    double-click's action at once. */
struct DoubleClickComboBox : public juce::ComboBox
{
    DoubleClickComboBox();
    ~DoubleClickComboBox() override;

    /** Opens the entry or dialog; run once per double-click. */
    std::function<void()> onDoubleClick;

    /** Opens the list unless a double-click came after the press that asked for it. */
    void showPopup() final;
    void mouseDoubleClick (const juce::MouseEvent&) final;

protected:
    /** JUCE's own list. */
    virtual void openList();

private:
    struct SecondPressWatcher;

    /** Closes the list, drops the openings the presses have queued until now, and runs
        `onDoubleClick`. */
    void doubleClicked();
    /** A press anywhere while the list is open. */
    void pressWhileListOpen (const juce::MouseEvent&);

    /** Set by a double-click until the messages posted before it have run. */
    bool droppingQueuedShows = false;
    /** The second press of a double-click run while the list was open: its release may
        still bring JUCE's own double-click, which must not run it again. */
    std::optional<juce::Time> pressRunWhileListOpen;
    std::unique_ptr<SecondPressWatcher> secondPressWatcher;
    /** Counts the lists opened, so that a closed list ends only its own watch. */
    int listOpenings = 0;
};
