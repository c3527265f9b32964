#pragma once

#include "editor/DoubleClickComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TarnwellAudioProcessorEditor;

/** The preset list of the settings pages. A double-click or a right-button press starts
    the inline name entry; the typed text is taken from the label's text editor as it
    closes, because JUCE updates the label's own text only after its hide callbacks. */
struct SettingsPresetComboBox : public DoubleClickComboBox, private juce::Label::Listener
{
    SettingsPresetComboBox();
    ~SettingsPresetComboBox() override;

    std::function<void()> onRightClick, onLabelEditorHidden;

    void mouseDown (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;

    /** The combo's text label (JUCE recreates it whenever the look-and-feel changes). */
    juce::Label* textLabel() const;
    /** The label's open text editor, if a name is being typed. */
    juce::TextEditor* openTextEditor() const;

    /** The text the label's editor held when it closed (set just before
        `onLabelEditorHidden` runs, cleared by `takeClosedEditorText`). */
    bool hasClosedEditorText() const noexcept { return closedEditorTextValid; }
    juce::String takeClosedEditorText();

private:
    void hookLabel();
    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    juce::Component::SafePointer<juce::Label> hookedLabel;
    juce::String closedEditorText;
    bool closedEditorTextValid = false;
};

/** The preset list of the main page: the wheel steps through the presets. */
struct MainPagePresetComboBox : public juce::ComboBox
{
    TarnwellAudioProcessorEditor* ownerEditor = nullptr;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
};

/** The look of both preset lists: a box only around the settings pages' list, the list
    entry "= Program Settings =" in smaller type. */
struct MainPresetComboLookAndFeel : public juce::LookAndFeel_V4
{
    bool isAudioUnitHost = false;
    TarnwellAudioProcessorEditor* ownerEditor = nullptr;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void preparePopupMenuWindow (juce::Component&) override;
};

/** The look of the standalone loop-length choice; its popup follows the interface scale. */
struct StandaloneLoopComboLookAndFeel : public MainPresetComboLookAndFeel
{
    float popupScale = 1.0f;

    /** 10 high, smaller where the box is too narrow for the widest readout ("999m"). */
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    /** The readout fills the box but for a 1-pixel margin at each side. */
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getPopupMenuFont() override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    /** The box width in which every readout shows whole at the full font height. */
    static int preferredReadoutWidth();
};
