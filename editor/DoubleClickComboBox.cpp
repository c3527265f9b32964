#include "editor/DoubleClickComboBox.h"

void DoubleClickComboBox::showPopup()
{
    if (droppingQueuedShows)
    {
        hidePopup(); // the press that queued the show marked the list open
        return;
    }
    openList();
}

void DoubleClickComboBox::dropQueuedListOpenings()
{
    hidePopup();
    // This message follows the ones the presses posted: until it runs, the shows they
    // queued are dropped.
    droppingQueuedShows = true;
    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<DoubleClickComboBox> (this)]
        {
            if (safeThis != nullptr)
                safeThis->droppingQueuedShows = false;
        });
}

void DoubleClickComboBox::openList() { juce::ComboBox::showPopup(); }
