#pragma once

#include "editor/DoubleClickComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class TarnwellAudioProcessorEditor;

/** A switch bound to a parameter that tells the user's own clicks from changes of its
    parameter. JUCE runs a button's onClick for both: the button attachment follows a change
    from the host, a MIDI controller or a loaded state by setting the toggle state with a
    synchronous notification. `isUserClick` is true only while a click of the user's (mouse,
    return key, accessibility press or toggle) is being handled. */
struct UserClickButton : public juce::TextButton
{
    bool isUserClick() const noexcept { return userInput; }

    void mouseDown (const juce::MouseEvent& e) override
    {
        asUserInput ([&] { juce::TextButton::mouseDown (e); });
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        asUserInput ([&] { juce::TextButton::mouseUp (e); });
    }
    /** The message of triggerClick: the return key and an accessibility press send it. */
    void handleCommandMessage (int commandId) override
    {
        asUserInput ([&] { juce::TextButton::handleCommandMessage (commandId); });
    }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    template <typename Function>
    void asUserInput (Function&& handle)
    {
        const juce::Component::SafePointer<juce::Component> alive (this);
        userInput = true;
        handle();
        if (alive != nullptr)
            userInput = false;
    }

    bool userInput = false;
};

/** Shows the name of the MotionRec file last imported or exported, without its
    extension; a name too long for the label scrolls with the pointer. */
struct MotionRecFileLabel : public juce::Component
{
    MotionRecFileLabel() = default;

    juce::String displayedFileName;
    float scrollOffset = 0.0f;

    void setMotionRecFileName (const juce::String& name);
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** The area the text is drawn in. */
    juce::Rectangle<int> textArea() const;
    /** The name without a final ".more" (any letter case). */
    static juce::String stripMoreExtension (const juce::String& name);
    /** The largest font height, from the area's height down in steps of 6 %, at which
        the text fits the area's width; never below 6; 0 for no text. */
    static float fitMotionRecLabelFontHeight (juce::Rectangle<int> area, const juce::String& text);
    static float textWidth (const juce::String& text, float fontHeight);
};

/** The standalone program's loop-length choice; a double-click opens the custom minutes. */
struct StandaloneLoopLengthComboBox : public DoubleClickComboBox
{
    void mouseDown (const juce::MouseEvent& e) override { juce::ComboBox::mouseDown (e); }

protected:
    /** The closed combo shows a short readout ("4b") in place of the item text; JUCE ticks
        and scrolls to the current item only when its text is shown, so the item text is
        put back while the list is built. */
    void openList() override
    {
        juce::Label* textLabel = nullptr;
        for (auto* child : getChildren())
            if ((textLabel = dynamic_cast<juce::Label*> (child)) != nullptr)
                break;

        const int id = (int) getSelectedIdAsValue().getValue();
        const auto readout = textLabel != nullptr ? textLabel->getText() : juce::String();
        if (textLabel != nullptr && indexOfItemId (id) >= 0)
            textLabel->setText (getItemText (indexOfItemId (id)), juce::dontSendNotification);
        DoubleClickComboBox::openList();
        if (textLabel != nullptr)
            textLabel->setText (readout, juce::dontSendNotification);
    }
};

/** The overlap slope choice of the EQ Settings page. */
struct OverlapSlopeComboBox : public juce::ComboBox
{
    /** Its own menu with the long item texts, in the editor's popup look. */
    void showPopup() override;
};

/** The look of JUCE's tooltip window, which never opens (the editor draws its own tooltips). */
struct LongTooltipLookAndFeel : public juce::LookAndFeel_V4
{
    TarnwellAudioProcessorEditor* owner = nullptr;
};

/** The popup of the overlap slope choice. */
struct OverlapSlopePopupLookAndFeel : public juce::LookAndFeel_V4
{
    /** A little larger than the closed list's text, in the page's units, as the preset
        lists' items are beside theirs. */
    static constexpr float itemFontHeight = 15.0f;

    /** Items large enough to hit on a small page; they grow with the interface scale. */
    juce::Font getPopupMenuFont() override;
};

/** Arms MIDI learn for the control the user clicks (standalone program). */
struct MidiLearnMouseListener : public juce::MouseListener
{
    explicit MidiLearnMouseListener (TarnwellAudioProcessorEditor& e) : owner (e) {}
    void mouseDown (const juce::MouseEvent&) override;
    TarnwellAudioProcessorEditor& owner;
};
