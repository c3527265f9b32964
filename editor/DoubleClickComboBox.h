#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A combo box whose double-click does something of its own (opens an entry or a dialog).
    JUCE's ComboBox opens its list from a message each press posts; when both clicks of a
    double-click arrive before those messages run, the list would open after the
    double-click's own action, over what that action opened. A double-click handler calls
    `dropQueuedListOpenings` first; the list then opens through `openList`, which a derived
    class overrides to change how its list opens. */
struct DoubleClickComboBox : public juce::ComboBox
{
    /** Opens the list unless a double-click came after the press that asked for it. */
    void showPopup() final;

protected:
    /** Closes the list, and drops every opening the presses have queued until now. */
    void dropQueuedListOpenings();
    /** JUCE's own list. */
    virtual void openList();

private:
    /** Set by a double-click until the messages posted before it have run. */
    bool droppingQueuedShows = false;
};
