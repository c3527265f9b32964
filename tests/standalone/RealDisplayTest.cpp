// The program's window on a real X server with real input: what the server sends reaches
// the window through JUCE's own run loop, with nothing here reading JUCE's X connection
// for it. A chooser that closes leaves the window painted anew where it lay, and a
// double-click reaches the control under it.

#include "GuiTestSupport.h"

#include "../editor/DesktopTestSupport.h"
#include "../editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

// Last: Xlib defines macros (None, Bool, ...) that clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace desktop_test;
using gui_testing::findInside;
using gui_testing::findOnDesktop;
using gui_testing::makeStandaloneWindow;
using gui_testing::currentAlertWindow;
using gui_testing::pumpUntil;

namespace
{
// Generous: the machine may be busy with other work. It only guards against a hang.
constexpr int waitLimitMs = 20000;

/** What the X server shows in an area of the screen: the root window's pixels, as a user
    sees them on a display without a compositor. */
juce::Image screenArea (juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return image;
    if (auto* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                             (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
    {
        const auto channel = [] (unsigned long pixel, unsigned long mask)
        {
            if (mask == 0)
                return (juce::uint8) 0;
            while ((mask & 1) == 0)
            {
                mask >>= 1;
                pixel >>= 1;
            }
            return (juce::uint8) ((pixel & mask) * 255 / mask);
        };
        for (int y = 0; y < area.getHeight(); ++y)
            for (int px = 0; px < area.getWidth(); ++px)
            {
                const auto pixel = XGetPixel (x, px, y);
                image.setPixelAt (px, y, juce::Colour (channel (pixel, x->red_mask), channel (pixel, x->green_mask),
                                                       channel (pixel, x->blue_mask)));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}

/** Pixels of two images of one size whose colours differ by more than a rounding. */
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 8 || std::abs (p.getGreen() - q.getGreen()) > 8
                || std::abs (p.getBlue() - q.getBlue()) > 8)
                ++count;
        }
    return count;
}

void writePicture (const juce::Image& image, const juce::String& name)
{
    auto file = editor_test::imageOutputFolder().getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Raised while the test renders a window's picture itself, which is no paint of the window. */
bool takingSnapshot = false;

/** The window's own picture of an area of it, as JUCE renders it. */
juce::Image pictureOf (juce::Component& window, juce::Rectangle<int> area)
{
    const juce::ScopedValueSetter<bool> snapshot (takingSnapshot, true);
    return window.createComponentSnapshot (area, true, 1.0f);
}

/** A transparent layer over the whole window that notes every paint of the window: JUCE
    paints it with whatever lies beneath in the same pass. */
struct PaintWatcher : public juce::Component
{
    explicit PaintWatcher (juce::Component& window)
    {
        setInterceptsMouseClicks (false, false);
        setBounds (window.getLocalBounds());
        window.addAndMakeVisible (this);
    }

    ~PaintWatcher() override
    {
        if (auto* window = getParentComponent())
            window->removeChildComponent (this);
    }

    void paint (juce::Graphics& g) override
    {
        if (takingSnapshot)
            return;
        ++paints;
        painted.add (g.getClipBounds());
    }

    int paints = 0;
    juce::RectangleList<int> painted;

    /** Pixels of an area of the window that its paints covered. */
    int pixelsPaintedIn (juce::Rectangle<int> area) const
    {
        auto inside = painted;
        inside.clipTo (area);
        int count = 0;
        for (const auto& r : inside)
            count += r.getWidth() * r.getHeight();
        return count;
    }
};

/** Lets a window the test put up reach the screen before the pointer goes to it. */
bool shownOnScreen (juce::Component& c)
{
    return pumpUntil ([&] { return c.isShowing() && c.getPeer() != nullptr; }, waitLimitMs);
}

/** Pixels of an area of the screen where the X server shows something else than the
    window's own picture of that area. */
int pixelsOnScreenNotTheWindows (juce::Component& window, juce::Rectangle<int> area)
{
    return differingPixels (screenArea (area), pictureOf (window, window.getLocalArea (nullptr, area)));
}

/** Waits until what the X server shows in an area of the screen is the window's own
    picture of it, but for a few pixels (a caret, a meter or a glow may change meanwhile).
    On a timeout it says how many pixels still differ and what JUCE painted of the window,
    and leaves both pictures (`name`-on-screen.png, `name`-expected.png) for a reader. */
::testing::AssertionResult screenShowsWindow (juce::Component& window, juce::Rectangle<int> area,
                                              const PaintWatcher& watcher, const juce::String& name)
{
    const auto inWindow = window.getLocalArea (nullptr, area);
    const int pixels = area.getWidth() * area.getHeight();
    int differing = pixels;
    double lastLook = 0.0;
    const auto looksRight = [&] (bool now)
    {
        const auto time = juce::Time::getMillisecondCounterHiRes();
        if (! now && time - lastLook < 50.0) // pictures are slow to take: not after every message
            return false;
        lastLook = time;
        differing = pixelsOnScreenNotTheWindows (window, area);
        return differing * 100 <= pixels;
    };
    if (pumpUntil ([&] { return looksRight (false); }, waitLimitMs) || looksRight (true))
        return ::testing::AssertionSuccess();

    writePicture (screenArea (area), name + "-on-screen.png");
    writePicture (pictureOf (window, inWindow), name + "-expected.png");
    return ::testing::AssertionFailure()
           << "in " << area.toString() << " on screen (" << inWindow.toString() << " of the window), " << differing
           << " of " << pixels << " pixels still differ from the window's own picture after " << waitLimitMs / 1000
           << " s; JUCE painted the window " << watcher.paints << " time(s) meanwhile, " << watcher.pixelsPaintedIn (inWindow)
           << " pixels of the area among them"
           << "; pictures " << name << "-*.png in " << editor_test::imageOutputFolder().getFullPathName();
}
} // namespace

struct RealDisplay : public ::testing::Test
{
    // The last click of the test before may be a moment ago; a first click within JUCE's
    // double-click time would count as that click's second one.
    void SetUp() override { pumpUntil ([] { return false; }, juce::MouseEvent::getDoubleClickTimeout() + 100); }
    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, waitLimitMs);
    }
};

TEST_F (RealDisplay, WhereTheSaveChooserLayTheWindowIsPaintedAnew)
{
    auto window = makeStandaloneWindow();
    PaintWatcher watcher (*window);
    ASSERT_TRUE (shownOnScreen (*window));
    const auto folder = juce::File::createTempFile ("chooser");
    ASSERT_TRUE (folder.createDirectory());
    const auto typed = juce::String ("set for tonight");
    const auto chosen = folder.getChildFile (typed + TarnwellApplication::MainWindow::stateFileExtension);
    RealMouse mouse;

    // Options > "Save current state...", both with real clicks.
    ASSERT_TRUE (mouse.clickAt (screenCentreOf (window->getOptionsButton()))) << "clicking Options";
    ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, waitLimitMs))
        << "the Options menu never opened\n    " << mouse.describeState();
    ASSERT_TRUE (clickMenuItem (mouse, "Save current state...")) << "choosing the menu item";

    // JUCE's own chooser (no helper program is installed). Its folder and name are set for
    // it; its Save button takes a real click.
    ASSERT_TRUE (pumpUntil ([] { auto* box = findOnDesktop<juce::FileChooserDialogBox>();
                                 return box != nullptr && box->isShowing() && box->getPeer() != nullptr; },
                            waitLimitMs))
        << "the chooser never opened\n    " << mouse.describeState();
    auto* chooser = findOnDesktop<juce::FileChooserDialogBox>();
    auto* browser = findInside<juce::FileBrowserComponent> (*chooser);
    ASSERT_NE (browser, nullptr);
    browser->setRoot (folder);
    browser->setFileName (typed);
    auto* save = findButton (*chooser, "Save");
    ASSERT_NE (save, nullptr);

    // The part of the window the chooser covers.
    const auto covered = chooser->getScreenBounds().getIntersection (window->getScreenBounds());
    ASSERT_GT (covered.getWidth() * covered.getHeight(), 10000)
        << "the chooser " << chooser->getScreenBounds().toString() << " hardly covers the window "
        << window->getScreenBounds().toString();
    // The chooser is drawn over the window there.
    const int pixels = covered.getWidth() * covered.getHeight();
    int hidden = 0;
    EXPECT_TRUE (pumpUntil ([&] { return (hidden = pixelsOnScreenNotTheWindows (*window, covered)) * 2 > pixels; },
                            waitLimitMs))
        << "the chooser never showed over the window: " << hidden << " of " << pixels << " pixels differ from it";
    writePicture (screenArea (covered), "chooser-over-window.png");

    ASSERT_TRUE (mouse.clickAt (screenCentreOf (*save))) << "clicking Save";
    ASSERT_TRUE (pumpUntil ([&] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr && chosen.existsAsFile(); },
                            waitLimitMs))
        << "the chooser never closed with the state saved (chooser on the desktop: "
        << (findOnDesktop<juce::FileChooserDialogBox>() != nullptr ? "yes" : "no") << ", file written: "
        << (chosen.existsAsFile() ? "yes" : "no") << ")\n    " << mouse.describeState();
    // JUCE has taken the chooser's window off the screen: what it paints from now on shows.
    watcher.paints = 0;
    watcher.painted.clear();

    // What the server shows there becomes the window's own picture.
    EXPECT_TRUE (screenShowsWindow (*window, covered, watcher, "after-chooser"))
        << "where the chooser lay\n    " << mouse.describeState();

    window.reset();
    folder.deleteRecursively();
}

namespace
{
/** The two controls of the window whose double-click opens something of its own, and
    whose click opens a list. */
enum class DoubleClickControl
{
    presetName, // the settings page's preset name: its name entry
    loopLength  // the loop-length control: the minutes dialog
};

/** Where the window stands: with its foot on the screen's foot, the lists open above the
    controls, not below. */
enum class WindowPlace
{
    whereItOpens,
    atFootOfScreen
};

const char* nameOf (DoubleClickControl c) { return c == DoubleClickControl::presetName ? "PresetName" : "LoopLength"; }
const char* nameOf (WindowPlace p) { return p == WindowPlace::whereItOpens ? "WindowWhereItOpens" : "WindowAtFootOfScreen"; }

/** The program's window, placed and on screen, with the control shown. */
struct WindowWithControl
{
    WindowWithControl (DoubleClickControl c, WindowPlace place) : control (c), window (makeStandaloneWindow())
    {
        if (place == WindowPlace::atFootOfScreen)
        {
            const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
            window->setTopLeftPosition (window->getX(), screen.getBottom() - window->getHeight());
        }
    }

    ::testing::AssertionResult show()
    {
        if (! shownOnScreen (*window))
            return ::testing::AssertionFailure() << "the window never showed";
        auto& editor = *window->getEditor();
        if (control == DoubleClickControl::presetName)
            editor.toggleSettingsPage();
        else
            editor.toggleAutomationPanel();
        if (! pumpUntil ([this] { return combo().isShowing(); }, waitLimitMs))
            return ::testing::AssertionFailure() << nameOf (control) << " never showed";
        return ::testing::AssertionSuccess();
    }

    DoubleClickComboBox& combo() const
    {
        auto& editor = *window->getEditor();
        if (control == DoubleClickControl::presetName)
            return editor.settingsPresetCombo;
        return editor.loopLengthCombo;
    }

    /** The name entry, or the minutes dialog, is open. */
    bool ownThingOpen() const
    {
        if (control == DoubleClickControl::presetName)
            return window->getEditor()->settingsPresetCombo.openTextEditor() != nullptr;
        auto* dialog = currentAlertWindow();
        return dialog != nullptr && dialog->getName() == "Loop length (minutes)";
    }

    int loopLengthChosen() const { return (int) window->getEditor()->loopLengthCombo.getSelectedIdAsValue().getValue(); }

    DoubleClickControl control;
    std::unique_ptr<TarnwellApplication::MainWindow> window;
};

void PrintTo (DoubleClickControl c, std::ostream* os) { *os << nameOf (c); }
void PrintTo (WindowPlace p, std::ostream* os) { *os << nameOf (p); }

using DoubleClickCase = std::tuple<DoubleClickControl, WindowPlace, DoubleClickTiming>;
} // namespace

struct RealDisplayClickOnList : public RealDisplay,
                                public ::testing::WithParamInterface<std::tuple<DoubleClickControl, WindowPlace>>
{
};

TEST_P (RealDisplayClickOnList, AClickOpensTheListAtOnceAndItStays)
{
    const auto [control, place] = GetParam();
    WindowWithControl w (control, place);
    ASSERT_TRUE (w.show());
    auto& combo = w.combo();
    RealMouse mouse;

    ASSERT_TRUE (mouse.clickAt (screenCentreOf (combo)));
    ASSERT_TRUE (pumpUntil ([] { return shownPopupMenu() != nullptr; }, waitLimitMs))
        << "no list opened\n    " << mouse.describeState();
    auto* list = shownPopupMenu();
    // Where the window stands decides where the list opens.
    if (place == WindowPlace::atFootOfScreen)
        EXPECT_LE (list->getScreenBounds().getBottom(), combo.getScreenBounds().getY())
            << "the list at " << list->getScreenBounds().toString() << " is not above " << combo.getScreenBounds().toString();
    else
        EXPECT_GE (list->getScreenBounds().getY(), combo.getScreenBounds().getBottom())
            << "the list at " << list->getScreenBounds().toString() << " is not below " << combo.getScreenBounds().toString();

    // Past the double-click time the list is still there, and nothing else opened.
    pumpUntil ([] { return false; }, juce::MouseEvent::getDoubleClickTimeout() + 100);
    EXPECT_EQ (shownPopupMenu(), list);
    EXPECT_TRUE (combo.isPopupActive());
    EXPECT_FALSE (w.ownThingOpen());
}

INSTANTIATE_TEST_SUITE_P (ControlsAndPlaces, RealDisplayClickOnList,
                          ::testing::Combine (::testing::Values (DoubleClickControl::presetName, DoubleClickControl::loopLength),
                                              ::testing::Values (WindowPlace::whereItOpens, WindowPlace::atFootOfScreen)),
                          [] (const auto& row)
                          {
                              return std::string (nameOf (std::get<0> (row.param))) + "_" + nameOf (std::get<1> (row.param));
                          });

struct RealDisplayDoubleClick : public RealDisplay, public ::testing::WithParamInterface<DoubleClickCase>
{
};

TEST_P (RealDisplayDoubleClick, OpensTheNameEntryOrTheMinutesDialogAndNoList)
{
    const auto [control, place, timing] = GetParam();
    WindowWithControl w (control, place);
    PaintWatcher watcher (*w.window);
    ASSERT_TRUE (w.show());
    auto& combo = w.combo();
    ASSERT_FALSE (w.ownThingOpen());
    const int loopLengthBefore = w.loopLengthChosen();
    int doubleClicks = 0;
    combo.onDoubleClick = [&doubleClicks, opens = combo.onDoubleClick]
    {
        ++doubleClicks;
        opens();
    };
    RealMouse mouse;
    watcher.paints = 0;
    watcher.painted.clear();

    // Whether the first click's list had opened or not when the second press came, the
    // double-click opens the control's own entry or dialog, and no list stays.
    ASSERT_TRUE (doubleClickWithTiming (mouse, screenCentreOf (combo), timing));
    const bool opened = pumpUntil ([&] { return w.ownThingOpen(); }, waitLimitMs);
    ASSERT_TRUE (opened) << (control == DoubleClickControl::presetName ? "the name entry" : "the minutes dialog")
                         << " never opened (the list's text reads \"" << combo.getText() << "\", its popup "
                         << (combo.isPopupActive() ? "open" : "closed") << ")\n    " << mouse.describeState();

    // No list over the entry or beside the dialog, once the clicks' messages have run.
    ASSERT_TRUE (message_loop::letPostedMessagesRun (3, waitLimitMs));
    auto* popup = shownPopupMenu();
    EXPECT_EQ (popup, nullptr) << "a list shows at " << (popup != nullptr ? popup->getScreenBounds().toString() : "")
                               << " (the control at " << combo.getScreenBounds().toString() << ")\n    "
                               << mouse.describeState();
    EXPECT_FALSE (combo.isPopupActive());
    EXPECT_TRUE (w.ownThingOpen());
    EXPECT_EQ (doubleClicks, 1) << "the double-click's action ran " << doubleClicks << " times";
    EXPECT_EQ (gui_testing::countDesktopWindowsNamed ("Loop length (minutes)"), control == DoubleClickControl::loopLength ? 1 : 0);

    if (control == DoubleClickControl::presetName)
    {
        EXPECT_EQ (w.window->getEditor()->settingsPresetCombo.openTextEditor()->getText(), combo.getText());
        // The window on screen shows what it draws, the name entry included.
        EXPECT_TRUE (screenShowsWindow (*w.window, w.window->getScreenBounds(), watcher,
                                        juce::String ("after-double-click-") + nameOf (place) + "-" + timing.name))
            << "after the double-click\n    " << mouse.describeState();
    }
    else
    {
        message_loop::dismissAlerts();
        EXPECT_EQ (w.loopLengthChosen(), loopLengthBefore) << "the list chose a length";
        EXPECT_FALSE (w.window->getProcessor().isLoopMinutesMode());
    }
}

INSTANTIATE_TEST_SUITE_P (ControlsPlacesAndTimings, RealDisplayDoubleClick,
                          ::testing::Combine (::testing::Values (DoubleClickControl::presetName, DoubleClickControl::loopLength),
                                              ::testing::Values (WindowPlace::whereItOpens, WindowPlace::atFootOfScreen),
                                              ::testing::ValuesIn (doubleClickTimings)),
                          [] (const auto& row)
                          {
                              return std::string (nameOf (std::get<0> (row.param))) + "_" + nameOf (std::get<1> (row.param))
                                     + "_" + std::get<2> (row.param).name;
                          });

namespace
{
/** A block's output level against the tone's own, in dB. */
double levelDb (double rms, double amplitude)
{
    return 20.0 * std::log10 (std::max (rms, 1e-9) / (amplitude / std::sqrt (2.0)));
}
} // namespace

TEST_F (RealDisplay, TheReadmesRecipeWithAKillPlaysTheKillBackForAsLongAsItWasHeld)
{
    // The README's record-and-play recipe with real clicks in the program's window, a steady
    // 80 Hz tone through the window's player: LOW on at beat 4 and off at beat 8 while the low
    // group writes, then "W" off, "R" on, and the loop comes round.
    auto window = makeStandaloneWindow();
    ASSERT_TRUE (shownOnScreen (*window));
    auto& editor = *window->getEditor();
    auto& engine = window->getProcessor();
    gui_testing::PlayerDriver driver (window->getPlayer());
    RealMouse mouse;

    constexpr double amplitude = 0.25, toneHz = 80.0;
    const auto tone = [] (long long n)
    {
        return (float) (amplitude
                        * std::sin (2.0 * juce::MathConstants<double>::pi * toneHz * (double) n
                                    / gui_testing::PlayerDriver::defaultRate));
    };
    const auto beats = [&] { return engine.loopClock.internalPlayheadBeats.load(); };
    for (int b = 0; b < 50; ++b) // the tone settles
        driver.runBlock (tone);

    // The striped bar opens the panel; the power symbol at the bottom right and the low "W".
    ASSERT_TRUE (mouse.clickAt (screenPointOf (editor.editorContent, editor.automationGrillRect.getCentre().toFloat())))
        << "clicking the striped bar";
    ASSERT_TRUE (pumpUntil ([&] { return editor.globalPowerButton.isShowing(); }, waitLimitMs)) << "the panel never opened";
    ASSERT_TRUE (mouse.clickAt (screenCentreOf (editor.globalPowerButton))) << "clicking the global power symbol";
    ASSERT_TRUE (mouse.clickAt (screenCentreOf (editor.laneWriteButtons[laneLow]))) << "clicking the low W";
    ASSERT_TRUE (engine.lanes.globalPower.load() && engine.lanes.lanePower[laneLow].load()
                 && engine.lanes.laneWrite[laneLow].load() && ! engine.lanes.laneRead[laneLow].load());
    ASSERT_LT (beats(), 0.1) << "the loop starts with the power";
    ASSERT_GE (engine.currentLoopLengthBeats(), 12.0);

    // Recording: LOW pressed at the first block from beat 4 on, again from beat 8 on.
    constexpr double holdStart = 4.0, holdEnd = 8.0, edge = 0.05, passEnd = 10.0, checkedFrom = 1.0;
    std::vector<double> freeLevels, heldLevels;
    bool pressed = false, released = false;
    while (beats() < passEnd)
    {
        const double position = beats();
        if (! pressed && position >= holdStart)
        {
            ASSERT_TRUE (mouse.clickAt (screenCentreOf (editor.killLowButton))) << "pressing LOW at beat " << position;
            ASSERT_TRUE (editor.killLowButton.getToggleState());
            pressed = true;
        }
        if (! released && position >= holdEnd)
        {
            ASSERT_TRUE (mouse.clickAt (screenCentreOf (editor.killLowButton))) << "letting LOW go at beat " << position;
            ASSERT_FALSE (editor.killLowButton.getToggleState());
            released = true;
        }
        const double level = levelDb (driver.runBlock (tone), amplitude);
        if (position >= holdStart + edge && position <= holdEnd - edge)
            heldLevels.push_back (level);
        else if (position >= checkedFrom && position <= holdStart - edge)
            freeLevels.push_back (level);
    }
    ASSERT_FALSE (heldLevels.empty() || freeLevels.empty());
    const double held = heldLevels[heldLevels.size() / 2], free = freeLevels[freeLevels.size() / 2];
    ASSERT_GT (free - held, 20.0) << "the kill is not heard on the tone";

    // "W" off, "R" on; the loop comes round to its start.
    ASSERT_TRUE (mouse.clickAt (screenCentreOf (editor.laneWriteButtons[laneLow]))) << "clicking the low W off";
    ASSERT_TRUE (mouse.clickAt (screenCentreOf (editor.laneReadButtons[laneLow]))) << "clicking the low R";
    ASSERT_TRUE (engine.lanes.laneRead[laneLow].load() && ! engine.lanes.laneWrite[laneLow].load());
    for (double last = beats(); beats() >= last;)
    {
        last = beats();
        driver.runBlock (tone);
    }

    // Played back: every block from beat 4.05 to 7.95 killed, the ones around it not; in the
    // middle of the hold the window shows LOW on, after it off.
    int heldBlocks = 0, heldInForce = 0, heldHeard = 0, freeBlocks = 0, freeInForce = 0, freeHeard = 0;
    bool shownHeld = false, shownFree = false, lookedInHold = false, lookedAfter = false;
    while (beats() < passEnd)
    {
        const double position = beats();
        const double level = levelDb (driver.runBlock (tone), amplitude);
        const bool killed = engine.lanes.effectiveSwitches[laneLow].load();
        const bool soundsKilled = std::abs (level - held) < std::abs (level - free);
        if (position >= holdStart + edge && position <= holdEnd - edge)
        {
            ++heldBlocks;
            heldInForce += killed ? 1 : 0;
            heldHeard += soundsKilled ? 1 : 0;
            if (! lookedInHold && position >= 6.0)
            {
                shownHeld = pumpUntil ([&] { return editor.killLowButton.getToggleState(); }, waitLimitMs);
                lookedInHold = true;
            }
        }
        else if ((position >= checkedFrom && position <= holdStart - edge) || position >= holdEnd + edge)
        {
            ++freeBlocks;
            freeInForce += killed ? 0 : 1;
            freeHeard += soundsKilled ? 0 : 1;
            if (! lookedAfter && position >= holdEnd + edge)
            {
                shownFree = pumpUntil ([&] { return ! editor.killLowButton.getToggleState(); }, waitLimitMs);
                lookedAfter = true;
            }
        }
    }
    EXPECT_GT (heldBlocks, 50);
    EXPECT_EQ (heldInForce, heldBlocks) << "blocks with the kill in force";
    EXPECT_EQ (heldHeard, heldBlocks) << "blocks that sound killed (" << held << " dB, free " << free << " dB)";
    EXPECT_GT (freeBlocks, 50);
    EXPECT_EQ (freeInForce, freeBlocks) << "blocks without the kill in force";
    EXPECT_EQ (freeHeard, freeBlocks) << "blocks that sound whole";
    EXPECT_TRUE (lookedInHold && shownHeld) << "LOW never showed the kill in the middle of its hold";
    EXPECT_TRUE (lookedAfter && shownFree) << "LOW still showed the kill after its hold";
}
