/*
 * Test helpers for the editor. They build a processor and its editor under a throwaway HOME, save
 * component renders as PNG files and read back the text a component paints, glyph by glyph. They
 * also drive components with synthetic input: either straight into a component's mouse handlers,
 * or through a desktop peer so that JUCE does its own hit-testing and click counting. Each
 * PeerMouse keeps its own event clock, and a file-scope time carries over from one instance to the
 * next so that a new mouse never continues an old one's clicks.
 */
#include "EditorTestSupport.h"

namespace editor_test
{
// Delegates with the standalone flag true only for the Standalone wrapper, so this constructor
// also switches to a fresh HOME.
EditorFixture::EditorFixture (juce::AudioProcessor::WrapperType type)
    : EditorFixture (type, type == juce::AudioProcessor::wrapperType_Standalone)
{
}

// Each call makes the next numbered folder (home-1, home-2, ...) below one base folder with a
// random suffix, made when the static is first used; the static's destructor deletes the whole
// base at program exit.
juce::File useFreshHome()
{
    // Under the temporary folder, never under the HOME the program was started with: an
    // editor reads and writes its settings files below HOME.
    struct Homes
    {
        juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("tarnwell-editor-homes-" + juce::String (juce::Random().nextInt64()));
        int count = 0;
        ~Homes() { base.deleteRecursively(); }
    };
    static Homes homes;

    auto folder = homes.base.getChildFile ("home-" + juce::String (++homes.count));
    // Deleting first means the returned folder is empty even if a folder of that name already
    // exists.
    folder.deleteRecursively();
    folder.createDirectory();
    // Overwrite is 1, so HOME is replaced for the whole process; anything that reads HOME
    // afterwards sees the new folder.
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    return folder;
}

EditorFixture::EditorFixture (juce::AudioProcessor::WrapperType type, bool runningStandalone)
{
    // Each editor starts as on a new machine: preferences one test stored are not the next
    // test's defaults.
    useFreshHome();
    create (type, runningStandalone);
}

EditorFixture::EditorFixture (KeepHome, juce::AudioProcessor::WrapperType type)
{
    create (type, type == juce::AudioProcessor::wrapperType_Standalone);
}

void EditorFixture::create (juce::AudioProcessor::WrapperType type, bool runningStandalone)
{
    // The wrapper type applies to a processor constructed after this call, so it is set just
    // before construction and put back to Undefined right after, leaving processors made elsewhere
    // unaffected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    engine = std::make_unique<TarnwellAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // Stored before openEditor, so the editor's constructor already sees the flag.
    engine->runningStandalone.store (runningStandalone);
    openEditor();
}

EditorFixture::~EditorFixture()
{
    closeEditor();
}

void EditorFixture::openEditor()
{
    // The fixture owns whatever createEditor returns, through the dynamic_cast to the editor type.
    editor.reset (dynamic_cast<TarnwellAudioProcessorEditor*> (engine->createEditor()));
}

void EditorFixture::closeEditor()
{
    // The engine hears of the deletion while the editor still exists; with no editor only the
    // reset runs, so closing twice does nothing more.
    if (editor != nullptr)
        engine->editorBeingDeleted (editor.get());
    editor.reset();
}

juce::File imageOutputFolder()
{
    auto folder = juce::File (TARNWELL_TEST_IMAGE_FOLDER);
    folder.createDirectory();
    return folder;
}

juce::Image snapshot (juce::Component& component, const juce::String& fileName)
{
    // Renders the whole component with its children (true) at scale 1.
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    auto file = imageOutputFolder().getChildFile (fileName);
    // JUCE's FileOutputStream writes at the end of an existing file, so an older picture of the
    // same name is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
    // The image is returned whether or not the file could be written.
    return image;
}

namespace
{
/** A software renderer that notes each glyph it draws: its number, its font and where it
    lands on the image. */
struct GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
    struct Glyph
    {
        int number;
        juce::Font font;
        juce::Point<float> onImage;
    };

    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        // Combines the renderer's current transform (including the scale added by textsDrawnBy and
        // each component's offset) with the glyph's own; its translation is the glyph's origin on
        // the image.
        const auto full = stack->transform.getTransformWith (transform);
        glyphs.push_back ({ glyphNumber, getFont(), { full.getTranslationX(), full.getTranslationY() } });
        // Recording only: the base class still paints the glyph.
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    std::vector<Glyph> glyphs;
};

/** The character a glyph of `font` stands for, among the printable ASCII characters; 0 for
    any other. */
juce::juce_wchar characterOfGlyph (const juce::Font& font, int glyph)
{
    // Lays out the 95 characters 32 to 126 in the font, which maps each to a glyph number; the
    // position of the glyph number in that list is the character's position in the string.
    juce::String printable;
    for (juce::juce_wchar c = 32; c < 127; ++c)
        printable << juce::String::charToString (c);
    juce::Array<int> numbers;
    juce::Array<float> offsets;
    font.getGlyphPositions (printable, numbers, offsets);
    const int at = numbers.indexOf (glyph);
    return at >= 0 ? printable[at] : 0;
}
} // namespace

std::vector<DrawnText> textsDrawnBy (juce::Component& component, float scale)
{
    // The image has the component's size times the scale, at least 1×1, so a zero-size component
    // still gets a renderer; 300×40 at scale 2 gives 600×80.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                       juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)), true);
    GlyphRecorder recorder (image);
    // With the scale in the transform, recorded glyph origins come out in image pixels; they are
    // divided by the scale again below.
    recorder.addTransform (juce::AffineTransform::scale (scale));
    {
        juce::Graphics g (recorder);
        component.paintEntireComponent (g, true);
    }

    std::vector<DrawnText> texts;
    for (const auto& glyph : recorder.glyphs)
    {
        // Back to the component's own units.
        const auto at = glyph.onImage / scale;
        const auto c = characterOfGlyph (glyph.font, glyph.number);
        const auto character = juce::String::charToString (c);
        const auto advance = glyph.font.getStringWidthFloat (character);
        // A glyph continues the text before it when it follows it on its baseline in its
        // font, at once or after a space (which draws no glyph).
        if (! texts.empty())
        {
            auto& last = texts.back();
            if (last.font == glyph.font && std::abs (last.area.getY() - at.y) < 0.01f)
            {
                const float gap = at.x - last.area.getRight();
                const float space = glyph.font.getStringWidthFloat (" ");
                // Example: the last text ends at x 40.0 and a space is 3.2 wide. A glyph at 40.2
                // joins directly, one at 43.3 joins after a space, and one at 46.0 starts a new
                // text.
                if (std::abs (gap) < 0.5f || std::abs (gap - space) < 0.5f)
                {
                    last.text << (std::abs (gap) < 0.5f ? "" : " ") << character;
                    last.area.setRight (at.x + advance);
                    continue;
                }
            }
        }
        // Height zero: y is the baseline, not a top edge.
        texts.push_back ({ character, glyph.font, { at.x, at.y, advance, 0.0f } });
    }
    return texts;
}

juce::Colour contentPixel (const juce::Image& image, const TarnwellAudioProcessorEditor& editor, float u, float v)
{
    // The content transform maps content coordinates to image pixels; floor picks the pixel that
    // contains the point, so 10.7 reads pixel 10.
    const auto p = juce::Point<float> (u, v).transformedBy (editor.getContentTransform());
    return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
}

juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods, int clicks)
{
    const auto now = juce::Time::getCurrentTime();
    // The press is at the same point and time as the event, and the final false says no drag has
    // happened yet.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                             position, now, clicks, false);
}
juce::MouseEvent dragEventAt (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                              juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    // The press lies 200 ms back at `downPosition`, and the dragged flag is true, so handlers
    // treat the event as a drag in progress.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                             downPosition, now - juce::RelativeTime::milliseconds (200), 1, true);
}

void dragBy (juce::Component& target, juce::Point<float> from, juce::Point<float> by, int steps, juce::ModifierKeys mods)
{
    // Calls the handlers directly: no peer, no hit-testing, no click counting.
    target.mouseDown (mouseEventAt (target, from, mods));
    for (int i = 1; i <= steps; ++i)
        target.mouseDrag (dragEventAt (target, from + by * ((float) i / (float) steps), from, mods));
    // Released at the end point with the buttons cleared from `mods`.
    target.mouseUp (dragEventAt (target, from + by, from, mods.withoutMouseButtons()));
}

namespace
{
/** Each PeerMouse's clock starts well after the last one's, so that no press is counted as a
    second click of an earlier test's press. */
juce::int64 lastPeerMouseTime = 0;
} // namespace

PeerMouse::PeerMouse (juce::Component& w)
    : window (&w), time (std::max (juce::Time::currentTimeMillis(), lastPeerMouseTime + 5000))
{
    if (! window->isOnDesktop())
    {
        window->addToDesktop (0);
        window->setVisible (true);
        addedToDesktop = true;
    }
    // Waits, with a limit of 10000, until the window has a peer and is showing.
    pumpUntil ([this] { return window->getPeer() != nullptr && window->isShowing(); }, 10000);
}

PeerMouse::~PeerMouse()
{
    // Lets the next PeerMouse start at least 5000 past this one's last event.
    lastPeerMouseTime = time + 1;
    // Clears the buttons from JUCE's global modifier state, so later code does not see a button
    // still held.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();

    if (window == nullptr)
    {
        // The window went while a button was down (a close mid-drag): JUCE's mouse source
        // still holds the button, and would take the next test's press for a drag.
        letGoOfHeldMouseButton (time + 1);
        return;
    }

    // Removes only a window this mouse put on the desktop itself.
    if (addedToDesktop && window->isOnDesktop())
        window->removeFromDesktop();
}

void PeerMouse::send (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    ASSERT_NE (window, nullptr);
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // Each event comes 80 ms after the one before on this mouse's own clock, so a down and up, and
    // two clicks, fall within the double-click time; pause adds 2000.
    time += 80;
    // JUCE reads the global modifiers while handling the event, so they are made to match `mods`.
    juce::ModifierKeys::currentModifiers = mods;
    // The peer takes window coordinates, so the target-local point is converted.
    const auto inWindow = window->getLocalPoint (&target, local);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inWindow, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
}

void PeerMouse::move (juce::Component& target, juce::Point<float> local) { send (target, local, {}); }

void PeerMouse::down (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    send (target, local, mods);
}

void PeerMouse::drag (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    send (target, local, mods);
}

void PeerMouse::up (juce::Component& target, juce::Point<float> local)
{
    // Keeps the keyboard modifiers that the last down or drag set and drops only the buttons.
    send (target, local, juce::ModifierKeys::currentModifiers.withoutMouseButtons());
}

void PeerMouse::click (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    down (target, local, mods);
    up (target, local);
}

void PeerMouse::doubleClick (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
{
    click (target, local, mods);
    // The second press comes 80 ms after the first release, so JUCE counts it as the second click.
    click (target, local, mods);
}

void PeerMouse::wheel (juce::Component& target, juce::Point<float> local, float amount)
{
    ASSERT_NE (window, nullptr);
    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    time += 80;
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons();
    // Horizontal delta 0 and vertical delta `amount`; not reversed, not smooth, not inertial.
    juce::MouseWheelDetails details{0.0f, amount, false, false, false};
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, window->getLocalPoint (&target, local),
                            time, details);
}

void PeerMouse::pause() { time += 2000; }

void typeThroughPeer (juce::Component& window, const juce::String& text)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    for (auto character : text)
    {
        // Upper-case characters are sent with Shift. The key code is the upper-case form and the
        // text character is the character itself, so 'a' gives key 'A', no modifiers, text 'a'.
        const bool upper = juce::CharacterFunctions::isUpperCase (character);
        const auto mods = upper ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
        peer->handleKeyPress (juce::KeyPress ((int)juce::CharacterFunctions::toUpperCase (character), mods, character));
    }
}

void pressKeyThroughPeer (juce::Component& window, int keyCode)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleKeyPress (juce::KeyPress (keyCode));
}

bool clickComboThroughPeer (PeerMouse& mouse, juce::ComboBox& combo, bool doubleClick)
{
    // Gives up, returning false, when the combo never shows.
    if (! pumpUntil ([&combo] { return combo.isShowing(); }))
        return false;
    const auto centre = combo.getLocalBounds().toFloat().getCentre();
    if (doubleClick)
        mouse.doubleClick (combo, centre);
    else
        mouse.click (combo, centre);
    return message_loop::letPostedMessagesRun (3);
}

void letGoOfHeldMouseButton (juce::int64 eventTime)
{
    // A temporary 20×20 window whose peer receives a button-less event at (5,5); that event ends
    // the press JUCE still holds.
    juce::Component stand;
    stand.setBounds (0, 0, 20, 20);
    stand.addToDesktop (0);
    stand.setVisible (true);
    if (auto* peer = stand.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, {5.0f, 5.0f}, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                eventTime);
}

bool clickAlertButton (const juce::String& buttonText)
{
    // Waits for a message box; false if none appears.
    if (! pumpUntil ([] { return currentAlertWindow() != nullptr; }))
        return false;

    auto* alert = currentAlertWindow();
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == buttonText)
            {
                button->triggerClick();
                // After the click, succeeds only once the box has gone.
                return pumpUntil ([] { return currentAlertWindow() == nullptr; });
            }
    // No child button had exactly this text.
    return false;
}
} // namespace editor_test
