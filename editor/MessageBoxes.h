#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Message boxes that fit the screen they appear on.

    JUCE's alert window makes itself at most 0.7 of its screen wide and places itself inside
    the screen, but it breaks the lines of its message only at white space, so a long path or
    name is cut off at the box's edge; and the look-and-feel then widens the box by 50 pixels
    about its centre, which can push it past the screen's edge. Every message box of the
    program is built here: its message broken so that each line fits, the box kept inside
    the screen. */
namespace MessageBoxes
{
/** The look of every message box: JUCE's own, with its icon drawn whole inside the box's
    icon column (JUCE's sticks out past the box's top-left corner, which cuts it off). */
class MessageBoxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** JUCE's box, laid out as JUCE lays it out, drawn with this look. */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;

    /** Where a box's icon is drawn: inside its icon column, clear of its edges and of the
        text beside it. */
    static juce::Rectangle<float> iconArea (const juce::AlertWindow& box);

    /** The width of the column left of the text that a box with an icon keeps for it, and
        how far down its text starts (as JUCE's layout of the box has it). */
    static constexpr int iconColumn = 80;
    static constexpr int textTop = 30;
};

/** The look-and-feel message boxes are drawn with: the default one when that is a
    MessageBoxLookAndFeel (a test's that notes what it draws, say), else one shared by all. */
MessageBoxLookAndFeel& boxLookAndFeel();

/** The usable area of the screen a box near `near` appears on, in the box's own units (a
    box near a component drawn at twice the size is drawn at twice the size too). Without a
    component, the main screen's. */
juce::Rectangle<int> screenAreaFor (const juce::Component* near);

/** The widest a line of a message may be in a box on a screen area this wide: JUCE's box
    is at most 0.7 of it, and beside the text it keeps its margins and, with an icon, the
    icon's column. */
float maxMessageLineWidth (int screenWidth, bool withIcon);

/** `message` with line breaks put into every word wider than `maxWidth` in `font`: a path
    breaks after its separators (where a part alone is too wide, between characters), any
    other word between characters. Words that fit, and the white space between words, are
    left as they are. */
juce::String breakLongWords (const juce::String& message, const juce::Font& font, float maxWidth);

/** The most lines of a box's message that one path, one name or one paragraph may take:
    a longer one is shortened in its middle with "…", so that the box stays small enough
    for its screen and what follows (the cause of a failure) stays in view. A paragraph
    may hold a library message's list of ten names, each already shortened, whole. */
constexpr int maxLinesOfAPath = 3;
constexpr int maxLinesOfAName = 2;
constexpr int maxLinesOfAParagraph = 12;

/** A path shortened in its middle to at most `maxLinesOfAPath` lines of a box near `near`
    (with an icon), keeping its start and its file name: for messages that name a file. */
juce::String shortPath (const juce::String& path, const juce::Component* near);
/** A file's path shortened as above. When a folder on the way to the file does not exist
    (or is no folder), the path from that folder on stays in view: that is what a message
    about the file is about ("The folder does not exist."). */
juce::String shortPath (const juce::File& file, const juce::Component* near);
/** A name (a preset's) shortened in its middle to at most `maxLinesOfAName` lines. */
juce::String shortName (const juce::String& name, const juce::Component* near);

/** `message` with every word wider than `maxLinesOfAPath` lines of `maxWidth` and every
    paragraph wider than `maxLinesOfAParagraph` lines shortened in the middle, as the last
    guard for texts that a message did not shorten where it was built. */
juce::String shortenLongParts (const juce::String& message, const juce::Font& font, float maxWidth);

/** JUCE's box shows at most this many characters of a message. */
constexpr int maxMessageCharacters = 2048;
/** The height a box takes beside its message: its title, gaps and buttons, and what JUCE
    leaves free of the screen. */
constexpr int boxFrameHeight = 220;

/** `message` with a line break put between words wherever a line would be wider than
    `maxWidth` (words wider than that stay whole: see breakLongWords). */
juce::String wrapLines (const juce::String& message, const juce::Font& font, float maxWidth);

/** The paragraphs joined, with paragraphs from the middle replaced by one "…" where they
    would take more lines of `lineWidth` than a box on a screen `screenHeight` high shows. */
juce::String keepHeightFor (const juce::StringArray& paragraphs, const juce::Font& font, float lineWidth,
                            int screenHeight);

/** The message shortened and broken for a box near `near` drawn with `lookAndFeel`. */
juce::String fitMessage (const juce::String& message, const juce::Component* near, juce::LookAndFeel& lookAndFeel,
                         bool withIcon);

/** Moves a box (without changing its size where it fits) inside the usable area of the
    screen it appears on. A box too large for it is made smaller, and its buttons, which
    JUCE places only once, are put back inside it. */
void keepOnScreen (juce::AlertWindow& box, const juce::Component* near);

/** `options` with its message broken for the screen its box appears on. */
juce::MessageBoxOptions fitToScreen (const juce::MessageBoxOptions& options);

/** Shows a message box as JUCE's asynchronous alert window does (the same buttons, results
    and look-and-feel), its message fitted to its screen and the box kept inside it. */
void showAsync (const juce::MessageBoxOptions& options, std::function<void (int)> onResult = nullptr);
} // namespace MessageBoxes
