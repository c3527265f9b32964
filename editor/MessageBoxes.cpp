#include "editor/MessageBoxes.h"

#include "editor/EditorColours.h"
#include "settings/ShortText.h"

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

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

/** `text` with each of its words (ending at white space, as in JUCE's text layout, which
    breaks lines only there) replaced by `change` of it. */
juce::String changeEachWord (const juce::String& text, const std::function<juce::String (const juce::String&)>& change)
{
    juce::String result, word;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (juce::CharacterFunctions::isWhitespace (c))
        {
            result << change (word) << juce::String::charToString (c);
            word.clear();
        }
        else
        {
            word << juce::String::charToString (c);
        }
    }
    return result + change (word);
}

ShortText::WidthOf widthIn (const juce::Font& font)
{
    return [font] (const juce::String& text) { return font.getStringWidthFloat (text); };
}

/** The widest a message line may be in a box near `near`, and the font it is drawn in;
    0 when there is no screen to measure against. */
float lineWidthNear (const juce::Component* near, juce::Font& font)
{
    font = MessageBoxes::boxLookAndFeel().getAlertWindowMessageFont();
    const auto screen = MessageBoxes::screenAreaFor (near);
    return screen.isEmpty() ? 0.0f : MessageBoxes::maxMessageLineWidth (screen.getWidth(), true);
}

/** A word shortened where it is wider than `maxWidth`: a path keeps its file name. */
juce::String shortenWord (const juce::String& word, const juce::Font& font, float maxWidth)
{
    if (word.containsAnyOf ("/\\"))
        return ShortText::shortenedPath (word, widthIn (font), maxWidth);
    return ShortText::shortenedInMiddle (word, widthIn (font), maxWidth);
}

/** Every button of a box inside it: in one row near its bottom, centred, as JUCE lays
    them out. */
void keepButtonsInside (juce::AlertWindow& box)
{
    juce::Array<juce::Component*> buttons;
    bool allInside = true;
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            buttons.add (button);
            allInside = allInside && box.getLocalBounds().reduced (1).contains (button->getBounds());
        }
    if (allInside || buttons.isEmpty())
        return;

    constexpr int spacer = 16, bottomGap = 12;
    int rowWidth = -spacer, rowHeight = 0;
    for (auto* b : buttons)
    {
        rowWidth += b->getWidth() + spacer;
        rowHeight = juce::jmax (rowHeight, b->getHeight());
    }
    int x = (box.getWidth() - rowWidth) / 2;
    const int y = box.getHeight() - bottomGap - rowHeight;
    for (auto* b : buttons)
    {
        b->setTopLeftPosition (x, y);
        x += b->getWidth() + spacer;
    }
}
/** The one look-and-feel of the program's boxes, gone when JUCE shuts down (before its
    leak checks), so that a box still open then falls back to JUCE's default. */
class SharedBoxLookAndFeel : public MessageBoxes::MessageBoxLookAndFeel,
                             private juce::DeletedAtShutdown
{
public:
    ~SharedBoxLookAndFeel() override { clearSingletonInstance(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (SharedBoxLookAndFeel)
};

JUCE_IMPLEMENT_SINGLETON (SharedBoxLookAndFeel)

// The icon: as large as this, with this gap to the column's edges.
constexpr float largestIcon = 56.0f;
constexpr float iconGap = 12.0f;
// The icon's sign, in its own bold font, this high in an icon of height 1.
constexpr float iconSignHeight = 0.55f;
constexpr float iconCornerRadius = 4.0f;
// The icon's top stands this much above the title's first line.
constexpr float iconAboveText = 6.0f;

/** A warning triangle, or an information or question circle, with its sign cut out. */
juce::Path iconPath (juce::MessageBoxIconType type, juce::Rectangle<float> area)
{
    juce::Path icon;
    juce::Rectangle<float> signArea;
    juce::String sign;
    if (type == juce::MessageBoxIconType::WarningIcon)
    {
        icon.addTriangle (area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                          area.getBottom());
        icon = icon.createPathWithRoundedCorners (iconCornerRadius);
        // The sign sits low in the triangle, where it is widest.
        signArea = area.withTrimmedTop (area.getHeight() * 0.3f);
        sign = "!";
    }
    else
    {
        icon.addEllipse (area);
        signArea = area;
        sign = type == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
    }

    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (juce::Font (area.getHeight() * iconSignHeight, juce::Font::bold), sign, signArea.getX(),
                          signArea.getY(), signArea.getWidth(), signArea.getHeight(), juce::Justification::centred, 1);
    glyphs.createPath (icon);
    // The sign's outline inside the shape's makes a hole in it.
    icon.setUsingNonZeroWinding (false);
    return icon;
}
} // namespace

namespace MessageBoxes
{
juce::AlertWindow* MessageBoxLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                             const juce::String& button1, const juce::String& button2,
                                                             const juce::String& button3,
                                                             juce::MessageBoxIconType iconType, int numButtons,
                                                             juce::Component* associatedComponent)
{
    auto* box = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType,
                                                         numButtons, associatedComponent);
    if (&box->getLookAndFeel() == this)
        return box;

    // A box lays itself out anew when its look changes, without what the look-and-feel's
    // own creation added to JUCE's layout (a wider box, its buttons moved): that layout is
    // kept as it was.
    const auto bounds = box->getBounds();
    std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::Rectangle<int>>> children;
    for (auto* child : box->getChildren())
        children.emplace_back (child, child->getBounds());
    box->setLookAndFeel (this);
    box->setBounds (bounds);
    for (auto& [child, childBounds] : children)
        if (child != nullptr)
            child->setBounds (childBounds);
    return box;
}

juce::Rectangle<float> MessageBoxLookAndFeel::iconArea (const juce::AlertWindow& box)
{
    const auto inside = box.getLocalBounds().reduced (1).toFloat();
    const float column = (float) iconColumn;
    const float side = juce::jmax (0.0f, juce::jmin (largestIcon, column - 2.0f * iconGap,
                                                     inside.getHeight() - (float) textTop));
    return { inside.getX() + (column - side) / 2.0f, (float) textTop - iconAboveText, side, side };
}

void MessageBoxLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                          juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f, outlineThickness = 2.0f;
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, outlineThickness);

    const auto inside = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (inside);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (inside.toFloat(), cornerSize);

    int textLeft = inside.getX();
    if (const auto type = alert.getAlertType(); type != juce::MessageBoxIconType::NoIcon)
    {
        g.setColour (type == juce::MessageBoxIconType::WarningIcon ? EditorColours::warningIcon
                                                                   : EditorColours::questionIcon);
        g.fillPath (iconPath (type, iconArea (alert)));
        textLeft += iconColumn;
    }

    // The text where JUCE's layout of the box leaves room for it: beside the icon's column,
    // above the buttons.
    constexpr int gapAboveButtons = 20;
    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    textLayout.draw (g, juce::Rectangle<int> (textLeft, textTop, inside.getWidth(),
                                              inside.getHeight() - getAlertWindowButtonHeight() - gapAboveButtons)
                            .toFloat());
}

MessageBoxLookAndFeel& boxLookAndFeel()
{
    if (auto* ownLook = dynamic_cast<MessageBoxLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return *ownLook;
    return *SharedBoxLookAndFeel::getInstance();
}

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
    keepButtonsInside (box);
}

juce::String wrapLines (const juce::String& message, const juce::Font& font, float maxWidth)
{
    if (!(maxWidth > 0.0f))
        return message;

    juce::StringArray lines;
    for (const auto& given : juce::StringArray::fromLines (message))
    {
        juce::String line;
        juce::StringArray words;
        words.addTokens (given, " ", "");
        for (int i = 0; i < words.size(); ++i)
        {
            const auto longer = i == 0 ? words[i] : line + " " + words[i];
            if (i > 0 && line.isNotEmpty() && font.getStringWidthFloat (longer) > maxWidth)
            {
                // The space stays at the end of the line, as where JUCE breaks a line itself.
                lines.add (line + " ");
                line = words[i];
            }
            else
            {
                line = longer;
            }
        }
        lines.add (line);
    }
    return lines.joinIntoString ("\n");
}

juce::String keepHeightFor (const juce::StringArray& givenParagraphs, const juce::Font& font, float lineWidth,
                            int screenHeight)
{
    if (!(lineWidth > 0.0f))
        return givenParagraphs.joinIntoString ("\n");

    auto paragraphs = givenParagraphs;
    // The lines a paragraph takes: each of its lines, and more where JUCE breaks one at white
    // space (with room for the space left at the ends).
    const auto linesOf = [&] (const juce::String& paragraph)
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (paragraph))
            n += juce::jmax (1, (int) std::ceil (font.getStringWidthFloat (line) / lineWidth * 1.15f - 0.15f));
        return n;
    };
    const int maxLines = juce::jmax (4, (int) ((float) (screenHeight - boxFrameHeight) / font.getHeight()));
    int lines = 0;
    for (const auto& p : paragraphs)
        lines += linesOf (p);

    // Paragraphs go from the middle, so that the start (what failed) and the end (why, and
    // what happens next) stay; one "…" stands for them.
    int first = paragraphs.size() / 2, last = first - 1;
    while (lines > maxLines - 1)
    {
        bool removedMore = false;
        if (last + 1 <= paragraphs.size() - 2)
        {
            lines -= linesOf (paragraphs[++last]);
            removedMore = true;
        }
        if (lines > maxLines - 1 && first - 1 >= 1)
        {
            lines -= linesOf (paragraphs[--first]);
            removedMore = true;
        }
        if (!removedMore)
            break;
    }
    if (last >= first)
    {
        paragraphs.removeRange (first, last - first + 1);
        paragraphs.insert (first, ShortText::ellipsis());
    }
    return paragraphs.joinIntoString ("\n");
}

juce::String shortPath (const juce::String& path, const juce::Component* near)
{
    juce::Font font;
    const auto lineWidth = lineWidthNear (near, font);
    if (!(lineWidth > 0.0f))
        return path;
    return ShortText::shortenedPath (path, widthIn (font), lineWidth * (float) maxLinesOfAPath);
}

juce::String shortPath (const juce::File& file, const juce::Component* near)
{
    const auto path = file.getFullPathName();
    juce::Font font;
    const auto lineWidth = lineWidthNear (near, font);
    if (!(lineWidth > 0.0f))
        return path;

    // The outermost folder on the way that is not there: the path from the separator
    // before it on.
    int keepFrom = -1;
    for (auto folder = file.getParentDirectory(); !folder.isDirectory(); folder = folder.getParentDirectory())
    {
        const auto above = folder.getParentDirectory();
        if (above == folder)
            break;
        keepFrom = above.getFullPathName().length();
    }
    return ShortText::shortenedPath (path, widthIn (font), lineWidth * (float) maxLinesOfAPath, keepFrom);
}

juce::String shortName (const juce::String& name, const juce::Component* near)
{
    juce::Font font;
    const auto lineWidth = lineWidthNear (near, font);
    if (!(lineWidth > 0.0f))
        return name;
    return ShortText::shortenedInMiddle (name, widthIn (font), lineWidth * (float) maxLinesOfAName);
}

juce::String shortenLongParts (const juce::String& message, const juce::Font& font, float maxWidth)
{
    if (!(maxWidth > 0.0f))
        return message;

    const auto widestWord = maxWidth * (float) maxLinesOfAPath;
    const auto widestParagraph = maxWidth * (float) maxLinesOfAParagraph;
    juce::String result;
    auto paragraphs = juce::StringArray::fromLines (message);
    for (int i = 0; i < paragraphs.size(); ++i)
    {
        const auto paragraph = changeEachWord (paragraphs[i], [&] (const juce::String& word)
                                               { return shortenWord (word, font, widestWord); });
        result << ShortText::shortenedInMiddle (paragraph, widthIn (font), widestParagraph)
               << (i + 1 < paragraphs.size() ? "\n" : "");
    }
    return result;
}

float maxMessageLineWidth (int screenWidth, bool withIcon)
{
    return maxShareOfScreen * (float)screenWidth - textMargins - (withIcon ? iconColumn : 0.0f) - slack;
}

juce::String breakLongWords (const juce::String& message, const juce::Font& font, float maxWidth)
{
    if (!(maxWidth > 0.0f))
        return message;

    return changeEachWord (message, [&] (const juce::String& word) { return breakWord (word, font, maxWidth); });
}

juce::String fitMessage (const juce::String& message, const juce::Component* near, juce::LookAndFeel& lookAndFeel,
                         bool withIcon)
{
    const auto screen = screenAreaFor (near);
    if (screen.isEmpty())
        return message;
    const auto font = lookAndFeel.getAlertWindowMessageFont();
    const auto lineWidth = maxMessageLineWidth (screen.getWidth(), withIcon);
    // A box near a component drawn larger than the desktop is laid out by JUCE for the whole
    // desktop, wider than it can be drawn: every line is broken here, so that JUCE finds none
    // too wide.
    const bool laidOutWider = near != nullptr && juce::Component::getApproximateScaleFactorForComponent (near) > 1.0f;
    juce::StringArray paragraphs;
    for (const auto& paragraph : juce::StringArray::fromLines (shortenLongParts (message, font, lineWidth)))
    {
        const auto broken = breakLongWords (paragraph, font, lineWidth);
        paragraphs.add (laidOutWider ? wrapLines (broken, font, lineWidth) : broken);
    }
    const auto fitted = keepHeightFor (paragraphs, font, lineWidth, screen.getHeight());
    // JUCE's box keeps only the first characters of a longer message, which would lose its end.
    return ShortText::shortenedInMiddle (fitted, &ShortText::characterCount, (float) maxMessageCharacters);
}

juce::MessageBoxOptions fitToScreen (const juce::MessageBoxOptions& options)
{
    auto* near = options.getAssociatedComponent();
    return options.withMessage (fitMessage (options.getMessage(), near, boxLookAndFeel(),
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
    auto* box = boxLookAndFeel().createAlertWindow (fitted.getTitle(), fitted.getMessage(), fitted.getButtonText (0),
                                               fitted.getButtonText (1), fitted.getButtonText (2), fitted.getIconType(),
                                               fitted.getNumButtons(), near);
    keepOnScreen (*box, near);
    box->enterModalState (true, callback, true);
}
} // namespace MessageBoxes
