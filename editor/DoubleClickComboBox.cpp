#include "editor/DoubleClickComboBox.h"

#include <utility>

/** Sees every press of the program while the list is open, those the list keeps from the
    components under them included. */
struct DoubleClickComboBox::SecondPressWatcher : public juce::MouseListener
{
    explicit SecondPressWatcher (DoubleClickComboBox& c) : combo (c)
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
    }

    ~SecondPressWatcher() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

    void mouseDown (const juce::MouseEvent& e) override { combo.pressWhileListOpen (e); }

    DoubleClickComboBox& combo;
};

DoubleClickComboBox::DoubleClickComboBox() = default;
DoubleClickComboBox::~DoubleClickComboBox() = default;

void DoubleClickComboBox::showPopup()
{
    if (droppingQueuedShows)
    {
        hidePopup(); // the press that queued the show marked the list open
        return;
    }

    auto* modalBefore = juce::Component::getCurrentlyModalComponent();
    openList();
    auto* list = juce::Component::getCurrentlyModalComponent();
    if (list == nullptr || list == modalBefore || ! isPopupActive())
        return;

    // Watch until the list is gone: JUCE tells its end through the list's modal state.
    secondPressWatcher = std::make_unique<SecondPressWatcher> (*this);
    juce::ModalComponentManager::getInstance()->attachCallback (
        list, juce::ModalCallbackFunction::create (
                  [safeThis = juce::Component::SafePointer<DoubleClickComboBox> (this), opening = ++listOpenings] (int)
                  {
                      if (safeThis != nullptr && safeThis->listOpenings == opening)
                          safeThis->secondPressWatcher.reset();
                  }));
}

void DoubleClickComboBox::pressWhileListOpen (const juce::MouseEvent& e)
{
    // Only a press that the list keeps from this combo: one on the list itself, or
    // anywhere else, is the list's.
    auto* pressed = e.eventComponent;
    if (pressed == nullptr || ! (pressed == this || isParentOf (pressed)) || ! isPopupActive()
        || ! pressed->isCurrentlyBlockedByAnotherModalComponent())
        return;
    // JUCE counted it as the second click of a double-click: close enough in time and
    // place to the press before, with the same button.
    if (e.getNumberOfClicks() < 2 || ! e.mods.isLeftButtonDown() || ! isEnabled())
        return;
    pressRunWhileListOpen = e.mouseDownTime;
    doubleClicked();
}

void DoubleClickComboBox::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (std::exchange (pressRunWhileListOpen, std::nullopt) == e.mouseDownTime)
        return;
    doubleClicked();
}

void DoubleClickComboBox::doubleClicked()
{
    hidePopup();
    juce::PopupMenu::dismissAllActiveMenus();
    // This message follows the ones the presses posted: until it runs, the shows they
    // queued are dropped.
    droppingQueuedShows = true;
    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<DoubleClickComboBox> (this)]
        {
            if (safeThis != nullptr)
                safeThis->droppingQueuedShows = false;
        });
    repaint();
    if (onDoubleClick)
        onDoubleClick();
}

void DoubleClickComboBox::openList() { juce::ComboBox::showPopup(); }
