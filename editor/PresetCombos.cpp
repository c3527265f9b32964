/*
 * Combo boxes and look-and-feels for the preset lists and the standalone loop readout.
 * SettingsPresetComboBox listens to its own text label, keeps the typed text when the label's
 * editor closes for the caller to take once, and routes right-clicks to a callback.
 * MainPagePresetComboBox lets its owner editor step the main preset on wheel notches.
 * MainPresetComboLookAndFeel frames only settings boxes, shrinks the program settings entry's text
 * in the box and in the popup, and on AudioUnit hosts raises popups.
 * StandaloneLoopComboLookAndFeel shrinks the readout font until the widest possible readout fits,
 * and scales its popup by popupScale.
 */
#include "editor/PresetCombos.h"

#include "settings/SettingsPreset.h"
#include "editor/TarnwellAudioProcessorEditor.h"

//==============================================================================
SettingsPresetComboBox::SettingsPresetComboBox()
{
    // JUCE's constructor made the label before this class existed.
    hookLabel();
}

// The listener is removed only while a label is still hooked.
SettingsPresetComboBox::~SettingsPresetComboBox()
{
    if (hookedLabel != nullptr)
        hookedLabel->removeListener (this);
}

// Returns the first child that is a Label, or null if the box has none.
juce::Label* SettingsPresetComboBox::textLabel() const
{
    for (auto* child : getChildren())
        if (auto* textBox = dynamic_cast<juce::Label*> (child))
            return textBox;
    return nullptr;
}

// Returns the text editor open on any label child, or null when none is being edited.
juce::TextEditor* SettingsPresetComboBox::openTextEditor() const
{
    for (auto* child : getChildren())
        if (auto* textBox = dynamic_cast<juce::Label*> (child))
            if (auto* editor = textBox->getCurrentTextEditor())
                return editor;
    return nullptr;
}

// Hands the captured text over once: the flag is cleared and the stored text left empty, so a
// second call returns an empty string.
juce::String SettingsPresetComboBox::takeClosedEditorText()
{
    closedEditorTextValid = false;
    return std::exchange (closedEditorText, {});
}

// Moves the listener from the old label to the current one, so exactly one label is listened to; a
// repeated call with the same label adds no second listener.
void SettingsPresetComboBox::hookLabel()
{
    auto* textBox = textLabel();
    if (textBox == hookedLabel.getComponent())
        return;
    if (hookedLabel != nullptr)
        hookedLabel->removeListener (this);
    hookedLabel = textBox;
    if (textBox != nullptr)
        textBox->addListener (this);
}

// Stores the text before the callback runs, so onLabelEditorHidden can call takeClosedEditorText;
// the box then stops being editable until someone enables editing again.
void SettingsPresetComboBox::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    // The label's text still holds the old name here: the typed one is the editor's.
    closedEditorText = editor.getText();
    closedEditorTextValid = true;
    setEditableText (false);
    if (onLabelEditorHidden)
        onLabelEditorHidden();
}

// On an enabled box a right-click never reaches ComboBox, so no list opens; on a disabled box it
// goes to the base class as usual.
void SettingsPresetComboBox::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() && isEnabled())
    {
        hidePopup();
        if (onRightClick)
            onRightClick();
        return;
    }
    juce::ComboBox::mouseDown (e);
}

void SettingsPresetComboBox::lookAndFeelChanged()
{
    juce::ComboBox::lookAndFeelChanged();
    // The base call can replace the label, so the listener is moved to whatever label is now a
    // child.
    hookLabel();
}

//==============================================================================
void MainPagePresetComboBox::mouseDown (const juce::MouseEvent& e)
{
    // Unlike the settings box, a right-click closes the list and still goes on to ComboBox.
    if (e.mods.isRightButtonDown())
        hidePopup();
    juce::ComboBox::mouseDown (e);
}

void MainPagePresetComboBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // JUCE hands a notch over the text label to the list twice: once as the label's mouse
    // listener and once passed up from the label as the list's own event. Only the
    // latter steps, as in JUCE's own ComboBox.
    if (e.eventComponent == this && ownerEditor != nullptr && ownerEditor->stepMainPresetByWheel (wheel.deltaY))
        return;
    // Reached when the event came from the label, there is no owner editor, or the editor did not
    // step.
    juce::ComboBox::mouseWheelMove (e, wheel);
}

//==============================================================================
namespace
{
bool showsProgramSettingsEntry (const juce::String& text)
{
    return text == PresetNames::programSettingsEntry;
}
} // namespace

void MainPresetComboLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                               juce::ComboBox& box)
{
    // Only settings boxes get a frame: a 4 px rounded fill with a 1 px outline inset half a pixel
    // so the line lies inside the bounds.
    if (dynamic_cast<SettingsPresetComboBox*> (&box) == nullptr)
        return; // the main page's list shows its text only

    const juce::Rectangle<float> area (0.0f, 0.0f, (float)width, (float)height);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
}

juce::Font MainPresetComboLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // Example: a 30 px box gives 25.5, capped at 16; showing the program settings entry it becomes
    // 11.2.
    float height = juce::jmin (0.85f * (float)box.getHeight(), 16.0f);
    if (showsProgramSettingsEntry (box.getText()))
        height *= 0.7f;
    return juce::Font (height);
}

void MainPresetComboLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const bool boxed = dynamic_cast<SettingsPresetComboBox*> (&box) != nullptr;
    // A settings box's label is inset 1 px so it does not cover the drawn outline.
    label.setBounds (boxed ? box.getLocalBounds().reduced (1) : box.getLocalBounds());
    label.setFont (getComboBoxFont (box));
    if (dynamic_cast<MainPagePresetComboBox*> (&box) != nullptr)
        label.setJustificationType (juce::Justification::centred);
}

juce::PopupMenu::Options MainPresetComboLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box,
                                                                                     juce::Label& label)
{
    // The list opens on the selected item, at least as wide as the box, in one column, with rows
    // as tall as the label.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (box.getWidth())
        .withMaximumNumColumns (1)
        .withStandardItemHeight (label.getHeight());
}

void MainPresetComboLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                    bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                                    bool hasSubMenu, const juce::String& text,
                                                    const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                                    const juce::Colour* textColour)
{
    // Only the program settings entry is drawn here; every other item and every separator is
    // JUCE's.
    if (isSeparator || !showsProgramSettingsEntry (text))
    {
        juce::LookAndFeel_V4::drawPopupMenuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                                                 text, shortcutKeyText, icon, textColour);
        return;
    }

    const auto r = area.reduced (1);
    const auto base = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    juce::Colour colour = base;
    // An inactive entry is drawn at half alpha; a highlighted active one gets the highlight
    // background and text colour.
    if (!isActive)
    {
        colour = base.withMultipliedAlpha (0.5f);
    }
    else if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }

    auto font = getPopupMenuFont();
    float height = font.getHeight() * 0.7f;
    // Example: a 20 px row gives r 18 high, so the height is capped at 14.4 even if 0.7 of the
    // menu font is larger.
    height = juce::jmin (height, (float)r.getHeight() / 1.25f);
    font.setHeight (height);
    g.setFont (font);
    g.setColour (colour);
    g.drawFittedText (text, r, juce::Justification::centred, 2);
}

void MainPresetComboLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // Popups are raised only inside AudioUnit hosts; elsewhere the window is left as JUCE made it.
    if (!isAudioUnitHost)
        return;
    // Some AudioUnit hosts keep their plug-in windows above ordinary popups.
    window.setAlwaysOnTop (true);
    window.toFront (false);
    TarnwellAudioProcessorEditor::bringPopupToFrontLater (&window);
}

//==============================================================================
namespace
{
constexpr float loopReadoutFontHeight = 10.0f;
constexpr float smallestLoopReadoutFontHeight = 7.0f;
constexpr int loopReadoutMargin = 1; // each side
// The widest texts the readout can show: bars up to 256, minutes up to 999 or below one.
const char* const widestLoopReadouts[] = { "888m", "999m", "000m", "256b", "128b", "0.0m", "0.5m" };

// Each candidate is laid out and its bounding box, white space included, measured; the widest
// width is returned.
float widestLoopReadoutWidth (const juce::Font& font)
{
    float widest = 0.0f;
    for (auto* text : widestLoopReadouts)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, 0.0f, 0.0f);
        widest = juce::jmax (widest, glyphs.getBoundingBox (0, -1, true).getWidth());
    }
    return widest;
}
} // namespace

int StandaloneLoopComboLookAndFeel::preferredReadoutWidth()
{
    // One pixel to spare for the glyphs' rounding at the scaled size.
    return (int) std::ceil (widestLoopReadoutWidth (juce::Font (loopReadoutFontHeight))) + 2 * loopReadoutMargin + 1;
}

juce::Font StandaloneLoopComboLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    auto font = MainPresetComboLookAndFeel::getComboBoxFont (box).withHeight (loopReadoutFontHeight);
    // The same room as positionComboBoxText leaves: the width less both margins and one spare
    // pixel.
    const float room = (float) (box.getWidth() - 2 * loopReadoutMargin - 1);
    // Steps down by 0.5 from 10 and stops at 7 even if the widest readout still does not fit.
    while (font.getHeight() > smallestLoopReadoutFontHeight && widestLoopReadoutWidth (font) > room)
        font = font.withHeight (font.getHeight() - 0.5f);
    return font;
}

void StandaloneLoopComboLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (box.getLocalBounds());
    // The border matches the margins subtracted as room in getComboBoxFont.
    label.setBorderSize ({ 0, loopReadoutMargin, 0, loopReadoutMargin });
    label.setFont (getComboBoxFont (box));
}

juce::Font StandaloneLoopComboLookAndFeel::getPopupMenuFont()
{
    auto font = juce::LookAndFeel_V4::getPopupMenuFont();
    const float scale = juce::jmax (popupScale, 1.0f);
    // Example: a 15 px default gives 27, within 14 to 42; at popupScale 2 that becomes 13.5, and
    // nothing goes below 12.
    const float height = juce::jlimit (14.0f, 42.0f, 1.8f * font.getHeight()) / scale;
    return font.withHeight (juce::jmax (height, 12.0f));
}

juce::PopupMenu::Options StandaloneLoopComboLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box,
                                                                                         juce::Label&)
{
    // A popupScale below 1 counts as 1, so the minimum width is at most 160 and rows are at least
    // 18 px tall.
    const float scale = juce::jmax (popupScale, 1.0f);
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (juce::jmax (box.getWidth(), juce::roundToInt (160.0f / scale)))
        .withMaximumNumColumns (1)
        .withStandardItemHeight (juce::jmax (juce::roundToInt (getPopupMenuFont().getHeight() + 4.0f), 18));
}
