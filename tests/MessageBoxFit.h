#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

/** Whether a message box fits its screen as a user sees it: the box lies inside the usable
    area of the screen it is on, and every word of its message fits inside the box beside
    its icon (JUCE's alert window breaks lines only at white space, so a wider word is cut
    off at the box's edge). Shared by the editor's and the standalone program's tests. */
namespace message_box_fit
{
/** The message of a box, as its description holds it after the title. */
inline juce::String messageOf (const juce::AlertWindow& box)
{
    return box.getDescription().fromFirstOccurrenceOf (box.getName() + ". ", false, false);
}

inline ::testing::AssertionResult fitsItsScreen (const juce::AlertWindow& box)
{
    const auto bounds = box.getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
    if (display == nullptr)
        return ::testing::AssertionFailure() << "no screen holds the box";
    const auto screen = display->userArea;
    if (!screen.contains (bounds))
        return ::testing::AssertionFailure()
               << "the box at " << bounds.toString() << " runs off the screen area " << screen.toString();

    // The text's width inside JUCE's box: 10-pixel gaps on each side, and an 80-pixel
    // column for the icon.
    const bool withIcon = box.getAlertType() != juce::MessageBoxIconType::NoIcon;
    const float textWidth = (float)box.getWidth() - 40.0f - (withIcon ? 80.0f : 0.0f);
    const auto font = const_cast<juce::AlertWindow&> (box).getLookAndFeel().getAlertWindowMessageFont();
    juce::StringArray words;
    words.addTokens (messageOf (box), " \t\r\n", "");
    for (const auto& word : words)
        if (font.getStringWidthFloat (word) > textWidth)
            return ::testing::AssertionFailure()
                   << "the box is " << box.getWidth() << " pixels wide on a screen " << screen.getWidth()
                   << " wide, and \"" << word << "\" is " << font.getStringWidthFloat (word)
                   << " pixels wide where its text has " << textWidth;
    return ::testing::AssertionSuccess() << "the box is " << box.getWidth() << " pixels wide on a screen "
                                         << screen.getWidth() << " wide";
}

/** The message with the line breaks taken out, so that a path broken over lines reads whole. */
inline juce::String messageWithoutLineBreaks (const juce::AlertWindow& box)
{
    return messageOf (box).removeCharacters ("\r\n");
}
} // namespace message_box_fit
