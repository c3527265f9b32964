// The standalone program's loop length choice and tempo readout, in the automation bar.
// The loop setting lives in the engine's loop clock; the combo box only mirrors it and
// shows a short readout ("4b", "30m") in its closed state.

#include "editor/TarnwellAudioProcessorEditor.h"

#include <cmath>

namespace
{
constexpr int customLoopItemId = 100;
constexpr int loopBarsTable[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};

juce::Label* comboLabel (juce::ComboBox& combo)
{
    for (auto* child : combo.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

void TarnwellAudioProcessorEditor::setupLoopLengthControl()
{
    loopLengthCombo.onDoubleClick = [this] { showCustomLoopLengthDialog(); };
    loopLengthCombo.onChange = [this] { loopLengthChanged(); };

    // The combo opens its list on the first press, so a double-click reaches the closed combo
    // only when the list happens to be on screen before the second press (which then closes
    // it and still counts as the second click); on a busy machine it often is not. Choosing
    // the custom entry from the list opens the dialog as well, in either mode.
    if (auto* menu = loopLengthCombo.getRootMenu())
        for (juce::PopupMenu::MenuItemIterator it (*menu, true); it.next();)
            if (it.getItem().itemID == customLoopItemId)
            {
                juce::Component::SafePointer<TarnwellAudioProcessorEditor> safeThis (this);
                it.getItem().action = [safeThis]
                {
                    if (safeThis != nullptr)
                        safeThis->showCustomLoopLengthDialog();
                };
            }

    syncLoopLengthCombo();
    showLoopControlsOpaque();
    updateLoopComboLabel();
}

void TarnwellAudioProcessorEditor::syncLoopLengthCombo()
{
    loopComboSyncing = true;
    if (processorRef.isLoopMinutesMode())
    {
        loopLengthCombo.changeItemText (customLoopItemId,
                                        "Custom: " + juce::String (processorRef.getLoopMinutes(), 1) + " min");
        loopLengthCombo.setSelectedId (customLoopItemId, juce::dontSendNotification);
    }
    else
    {
        loopLengthCombo.changeItemText (customLoopItemId, "Custom (min)");
        loopLengthCombo.setSelectedId (juce::jlimit (0, 8, processorRef.getLoopBarsIndex()) + 1,
                                       juce::dontSendNotification);
    }
    loopComboSyncing = false;
    updateLoopComboLabel();
    loopLengthCombo.repaint();
}

void TarnwellAudioProcessorEditor::loopLengthChanged()
{
    if (loopComboSyncing)
        return;

    // The closed combo shows a short readout instead of the item text, which makes JUCE's
    // getSelectedId answer 0: the chosen id is read from its value.
    const int id = (int)loopLengthCombo.getSelectedIdAsValue().getValue();
    if (id >= 1 && id <= 9)
        processorRef.setLoopBarsIndex (id - 1); // leaves minutes mode
    else if (id == customLoopItemId)
        processorRef.enableLoopMinutesMode(); // with the minutes last set

    // The custom entry's name follows the mode.
    syncLoopLengthCombo();
}

juce::String TarnwellAudioProcessorEditor::loopLengthReadoutText() const
{
    if (!processorRef.isLoopMinutesMode())
        return juce::String (loopBarsTable[juce::jlimit (0, 8, processorRef.getLoopBarsIndex())]) + "b";

    double minutes = processorRef.getLoopMinutes();
    minutes = std::isnan (minutes) ? 0.01 : juce::jlimit (0.01, 9999.0, minutes);
    if (minutes >= 0.999999999)
        return juce::String (juce::jmin (999, (int)std::nearbyint (minutes))) + "m";
    return (juce::String (minutes, 1) + "m").substring (0, 4);
}

void TarnwellAudioProcessorEditor::updateLoopComboLabel()
{
    if (auto* label = comboLabel (loopLengthCombo))
    {
        label->setFont (loopLengthCombo.getLookAndFeel().getComboBoxFont (loopLengthCombo));
        label->setJustificationType (juce::Justification::centredLeft);
        label->setText (loopLengthReadoutText(), juce::dontSendNotification);
    }
}

void TarnwellAudioProcessorEditor::showLoopControlsOpaque()
{
    tempoLabel.setAlpha (1.0f);
    loopLengthCombo.setAlpha (1.0f);
    loopLengthCombo.setEnabled (true);
}

void TarnwellAudioProcessorEditor::showCustomLoopLengthDialog()
{
    // Associated with a control inside the scaled content, the window takes the interface's
    // scale (200 % draws it twice as large). Its size is the one its own layout needs for the
    // title, message, both fields and the buttons (about 480 x 266): a fixed 480 x 200 set
    // after the buttons were placed left them below the window's edge. The 480 x 200 is
    // given first, as the least size, and each addition lays the window out again.
    auto* window = new juce::AlertWindow ("Loop length (minutes)",
                                          "Enter duration and the maximum allowed (minutes). Values are clamped.",
                                          juce::MessageBoxIconType::NoIcon, &loopLengthCombo);
    window->setSize (480, 200);
    window->addTextEditor ("mins", juce::String (processorRef.getLoopMinutes(), 2), "Minutes");
    window->addTextEditor ("maxm", juce::String (processorRef.getLoopMaxMinutes(), 1), "Max (minutes)");
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->centreAroundComponent (this, window->getWidth(), window->getHeight());

    juce::Component::SafePointer<TarnwellAudioProcessorEditor> safeThis (this);
    // The window is deleted after this callback has run, so its fields can still be read.
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis, window] (int result)
                                 {
                                     if (result != 1 || safeThis == nullptr)
                                         return;

                                     auto& engine = safeThis->processorRef;
                                     const double maxMinutes = window->getTextEditorContents ("maxm").getDoubleValue();
                                     if (maxMinutes > 0.5)
                                         engine.setLoopMaxMinutes (maxMinutes);
                                     engine.setLoopMinutes (window->getTextEditorContents ("mins").getDoubleValue());
                                     engine.enableLoopMinutesMode();
                                     safeThis->syncLoopLengthCombo();
                                 }),
                             true);
}
