#include "editor/MessageBoxes.h"

#include <cmath>

namespace
{
// JUCE's alert window: its width is at most this share of its screen's, its text keeps
// two 10-pixel gaps on each side, and an icon takes an 80-pixel column beside the text.
constexpr float maxShareOfScreen = 0.7f;
constexpr float textMargins = 4 * 10.0f;
constexpr float iconColumn = 80.0f;
// Room for the rounding of JUCE's integer sizes.
constexpr float slack = 2.0f;

bool isPathSeparator (juce::juce_wchar c)
{
    return c == '/' || c == '\\';
}

/** A word too wide for a line, in lines that each fit: a path after its separators where a
    part fits, the rest between characters. */
juce::String breakWord (const juce::String& word, const juce::Font& font, float maxWidth)
{
    if (word.isEmpty() || font.getStringWidthFloat (word) <= maxWidth)
        return word;

    // The pieces that may start a line: a path's parts ("home/", "user/", ...), and the
    // single characters of a part that is too wide alone.
    juce::StringArray pieces;
    juce::String part;
    auto addPart = [&]
    {
        if (part.isEmpty())
            return;
        if (font.getStringWidthFloat (part) <= maxWidth)
            pieces.add (part);
        else
            for (auto p = part.getCharPointer(); !p.isEmpty();)
                pieces.add (juce::String::charToString (p.getAndAdvance()));
        part.clear();
    };
    for (auto p = word.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        part << juce::String::charToString (c);
        if (isPathSeparator (c))
            addPart();
    }
    addPart();

    juce::String result, line;
    for (const auto& piece : pieces)
    {
        if (line.isNotEmpty() && font.getStringWidthFloat (line + piece) > maxWidth)
        {
            result << line << "\n";
            line.clear();
        }
        line << piece;
    }
    return result + line;
}
} // namespace

namespace MessageBoxes
{
juce::Rectangle<int> screenAreaFor (const juce::Component* near)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    if (near != nullptr && near->isShowing())
        display = displays.getDisplayForRect (near->getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return {};

    // A box near a component drawn larger than the desktop is drawn at that size too, and
    // its coordinates are the desktop's divided by that scale.
    const auto area = display->userArea;
    const auto scale = near != nullptr ? juce::Component::getApproximateScaleFactorForComponent (near) : 1.0f;
    if (!(scale > 0.0f) || scale == 1.0f)
        return area;
    const auto scaled = area.toFloat() / scale;
    return juce::Rectangle<int>::leftTopRightBottom ((int)std::ceil (scaled.getX()), (int)std::ceil (scaled.getY()),
                                                     (int)std::floor (scaled.getRight()),
                                                     (int)std::floor (scaled.getBottom()));
}

void keepOnScreen (juce::AlertWindow& box, const juce::Component* near)
{
    const auto screen = screenAreaFor (near);
    if (screen.isEmpty())
        return;
    // A gap from the edges as JUCE leaves one, where the box is small enough for it.
    constexpr int gap = 12;
    const auto inside = box.getWidth() <= screen.getWidth() - 2 * gap && box.getHeight() <= screen.getHeight() - 2 * gap
                            ? screen.reduced (gap)
                            : screen;
    box.setBounds (box.getBounds().constrainedWithin (inside));
}

float maxMessageLineWidth (int screenWidth, bool withIcon)
{
    return maxShareOfScreen * (float)screenWidth - textMargins - (withIcon ? iconColumn : 0.0f) - slack;
}

juce::String breakLongWords (const juce::String& message, const juce::Font& font, float maxWidth)
{
    if (!(maxWidth > 0.0f))
        return message;

    // Words end at white space, as in JUCE's text layout, which breaks lines only there.
    juce::String result, word;
    for (auto p = message.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (juce::CharacterFunctions::isWhitespace (c))
        {
            result << breakWord (word, font, maxWidth) << juce::String::charToString (c);
            word.clear();
        }
        else
        {
            word << juce::String::charToString (c);
        }
    }
    return result + breakWord (word, font, maxWidth);
}

juce::String fitMessage (const juce::String& message, const juce::Component* near, juce::LookAndFeel& lookAndFeel,
                         bool withIcon)
{
    const auto screen = screenAreaFor (near);
    if (screen.isEmpty())
        return message;
    return breakLongWords (message, lookAndFeel.getAlertWindowMessageFont(),
                           maxMessageLineWidth (screen.getWidth(), withIcon));
}

juce::MessageBoxOptions fitToScreen (const juce::MessageBoxOptions& options)
{
    auto* near = options.getAssociatedComponent();
    auto& lookAndFeel = near != nullptr ? near->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    return options.withMessage (fitMessage (options.getMessage(), near, lookAndFeel,
                                            options.getIconType() != juce::MessageBoxIconType::NoIcon));
}

void showAsync (const juce::MessageBoxOptions& options, std::function<void (int)> onResult)
{
    const auto fitted = fitToScreen (options);
    auto* callback = onResult ? juce::ModalCallbackFunction::create (std::move (onResult)) : nullptr;
    if (juce::LookAndFeel::getDefaultLookAndFeel().isUsingNativeAlertWindows())
    {
        juce::AlertWindow::showAsync (fitted, callback);
        return;
    }

    // As juce::AlertWindow::showAsync builds its box, then placed inside the screen.
    auto* near = fitted.getAssociatedComponent();
    auto& lookAndFeel = near != nullptr ? near->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    auto* box = lookAndFeel.createAlertWindow (fitted.getTitle(), fitted.getMessage(), fitted.getButtonText (0),
                                               fitted.getButtonText (1), fitted.getButtonText (2), fitted.getIconType(),
                                               fitted.getNumButtons(), near);
    keepOnScreen (*box, near);
    box->enterModalState (true, callback, true);
}
} // namespace MessageBoxes
