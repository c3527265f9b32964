#pragma once

#include "editor/MessageBoxes.h"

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
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (!box.getLocalBounds().contains (button->getBounds()))
                return ::testing::AssertionFailure() << "the button \"" << button->getButtonText() << "\" at "
                                                     << button->getBounds().toString() << " lies outside the box "
                                                     << box.getLocalBounds().toString();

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

inline juce::String ellipsis()
{
    return juce::String::charToString ((juce::juce_wchar) 0x2026);
}

/** A look-and-feel that draws as the program's boxes are drawn and notes the text layout
    of the last box it drew: tests install it as the default before the box is made, and
    the program's boxes then take it. */
struct RecordingLookAndFeel : public MessageBoxes::MessageBoxLookAndFeel
{
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& layout) override
    {
        recordedLayout = layout;
        recordedFor = &alert;
        MessageBoxes::MessageBoxLookAndFeel::drawAlertBox (g, alert, textArea, layout);
    }

    juce::TextLayout recordedLayout;
    juce::AlertWindow* recordedFor = nullptr;
};

struct ScopedRecordingLookAndFeel
{
    ScopedRecordingLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    ~ScopedRecordingLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    RecordingLookAndFeel lookAndFeel;
};

/** The text a user sees of a box: the lines of its title and message as the box draws them
    (painted with the recording look-and-feel), those that lie wholly inside the box and
    above its buttons, joined without their line breaks. */
inline juce::String textInView (juce::AlertWindow& box, RecordingLookAndFeel& lookAndFeel)
{
    lookAndFeel.recordedFor = nullptr;
    box.createComponentSnapshot (box.getLocalBounds());
    if (lookAndFeel.recordedFor != &box)
        return {};

    // Where the box's look draws the layout: beside the icon's column, 30 pixels down,
    // above the buttons' row.
    using BoxLook = MessageBoxes::MessageBoxLookAndFeel;
    const auto inner = box.getLocalBounds().reduced (1);
    const int iconColumn = box.getAlertType() != juce::MessageBoxIconType::NoIcon ? BoxLook::iconColumn : 0;
    const juce::Rectangle<float> area ((float) (inner.getX() + iconColumn), (float) BoxLook::textTop,
                                       (float) inner.getWidth(),
                                       (float) (inner.getHeight() - lookAndFeel.getAlertWindowButtonHeight() - 20));
    const auto& layout = lookAndFeel.recordedLayout;
    const float originX = iconColumn > 0 ? area.getX() : area.getX() + (area.getWidth() - layout.getWidth()) / 2.0f;

    float buttonsTop = (float) box.getHeight();
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            buttonsTop = juce::jmin (buttonsTop, (float) button->getY());

    const auto text = box.getName() + "\n\n" + messageOf (box);
    juce::String shown;
    for (const auto& line : layout)
    {
        const auto bounds = line.getLineBounds().translated (originX, area.getY());
        if (inner.toFloat().expanded (0.5f).contains (bounds) && bounds.getBottom() <= buttonsTop + 0.5f)
            shown << text.substring (line.stringRange.getStart(), line.stringRange.getEnd());
    }
    return shown.removeCharacters ("\r\n");
}

/** Whether `shown` holds `path` (or a name): whole, or its start, "…" and its end, the end
    holding a path's file name (or, for a file name too long to keep, at least the name's
    last characters). */
inline ::testing::AssertionResult showsWholeOrShortened (const juce::String& shown, const juce::String& path)
{
    if (shown.contains (path))
        return ::testing::AssertionSuccess() << "whole";
    const auto name = path.contains ("/") ? path.fromLastOccurrenceOf ("/", true, false) : path;
    for (int at = shown.indexOf (ellipsis()); at >= 0; at = shown.indexOf (at + 1, ellipsis()))
    {
        const auto before = shown.substring (0, at), after = shown.substring (at + 1);
        int start = juce::jmin (path.length(), before.length());
        while (start > 0 && !before.endsWith (path.substring (0, start)))
            --start;
        int end = juce::jmin (path.length(), after.length());
        while (end > 0 && !after.startsWith (path.getLastCharacters (end)))
            --end;
        if (start >= 12 && (end >= name.length() || end >= 12) && start + end < path.length())
            return ::testing::AssertionSuccess() << start << " characters of its start and " << end << " of its end";
    }
    return ::testing::AssertionFailure() << "the text " << path.length() << " characters long, ending in \"" << name
                                         << "\", is not in the text shown: " << shown;
}
} // namespace message_box_fit
