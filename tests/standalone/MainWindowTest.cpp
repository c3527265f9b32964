// The main window: geometry and drawing of its title bar, following the editor's size,
// dragging, the Options menu, the settings dialog, state files and reset.

#include "GuiTestSupport.h"

#include "../FilePermissions.h"
#include "../LibraryLockHeldElsewhere.h"
#include "../MessageBoxFit.h"
#include "standalone/AudioSettingsPanel.h"
#include "../SpecialFiles.h"
#include "../WaitingEditsAcrossARestore.h"

#include "settings/PresetLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <vector>

using gui_testing::currentAlertWindow;
using gui_testing::makeStandaloneWindow;
using gui_testing::pumpPending;
using gui_testing::pumpUntil;
using MainWindow = TarnwellApplication::MainWindow;

namespace
{
juce::MemoryBlock stateOf (TarnwellAudioProcessor& engine)
{
    juce::MemoryBlock block;
    engine.getStateInformation (block);
    return block;
}

float parameterValue (TarnwellAudioProcessor& engine, const char* id)
{
    return engine.parameterState.getRawParameterValue (id)->load();
}

void setParameter (TarnwellAudioProcessor& engine, const char* id, float plainValue)
{
    auto* parameter = engine.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::File makeTempFolder()
{
    auto folder = juce::File::createTempFile ("states");
    folder.createDirectory();
    return folder;
}

juce::Image snapshotOf (juce::Component& c, const char* fileName)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    // Kept beside the test binary for a reader to look at, wherever the binary is run from.
    juce::FileOutputStream out (
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (fileName));
    if (out.openedOk())
    {
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    return image;
}

void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance, const char* where)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << where;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << where;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << where;
}

/** The open popup menu window, or nullptr. */
juce::Component* findPopupMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* handler = desktop.getComponent (i)->getAccessibilityHandler())
            if (handler->getRole() == juce::AccessibilityRole::popupMenu)
                return desktop.getComponent (i);
    return nullptr;
}

/** What a screen reader reads from the menu: item titles, "---" for separators. */
juce::StringArray menuEntries (juce::Component& menuWindow)
{
    juce::StringArray entries;
    for (auto* child : menuWindow.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler())
        {
            if (handler->getRole() == juce::AccessibilityRole::ignored)
                entries.add ("---");
            else if (handler->getRole() == juce::AccessibilityRole::menuItem)
                entries.add (handler->getTitle());
        }
    }
    return entries;
}

juce::Component* findMenuItem (juce::Component& menuWindow, const juce::String& title)
{
    for (auto* child : menuWindow.getChildren())
        if (auto* handler = child->getAccessibilityHandler())
            if (handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == title)
                return child;
    return nullptr;
}

int countSettingsDialogs()
{
    return gui_testing::countDesktopWindowsNamed ("Audio/MIDI Settings");
}

/** Chooses `fileName` in `folder` in the file chooser on screen (JUCE's own: no chooser
    program is installed) and presses its `button`. False when no chooser came. */
bool chooseInChooser (const juce::File& folder, const juce::String& fileName, const juce::String& button)
{
    using gui_testing::findInside;
    using gui_testing::findOnDesktop;
    if (! pumpUntil ([] { auto* box = findOnDesktop<juce::FileChooserDialogBox>();
                          return box != nullptr && box->isShowing(); }))
        return false;
    auto& chooser = *findOnDesktop<juce::FileChooserDialogBox>();
    auto* browser = findInside<juce::FileBrowserComponent> (chooser);
    auto* press = findInside<juce::TextButton> (chooser, [&button] (juce::TextButton& b) { return b.getButtonText() == button; });
    if (browser == nullptr || press == nullptr)
        return false;
    browser->setRoot (folder);
    browser->setFileName (fileName);
    // The chooser takes the typed name (and enables its button) through a message of its own.
    if (! pumpUntil ([press] { return press->isEnabled(); }))
        return false;
    press->triggerClick();
    return pumpUntil ([] { return findOnDesktop<juce::FileChooserDialogBox>() == nullptr; });
}

/** The names the load chooser on screen lists in `folder`, once it has read the folder. */
juce::StringArray namesListedByChooserIn (const juce::File& folder)
{
    using gui_testing::findInside;
    using gui_testing::findOnDesktop;
    if (! pumpUntil ([] { auto* box = findOnDesktop<juce::FileChooserDialogBox>();
                          return box != nullptr && box->isShowing(); }))
        return {};
    auto& chooser = *findOnDesktop<juce::FileChooserDialogBox>();
    auto* browser = findInside<juce::FileBrowserComponent> (chooser);
    auto* list = findInside<juce::DirectoryContentsDisplayComponent> (chooser);
    if (browser == nullptr || list == nullptr)
        return {};
    browser->setRoot (folder);
    auto& contents = list->directoryContentsList;
    pumpUntil ([&] { return contents.getDirectory() == folder && ! contents.isStillLoading(); });
    juce::StringArray names;
    for (int i = 0; i < contents.getNumFiles(); ++i)
        names.add (contents.getFile (i).getFileName());
    names.sort (false);
    return names;
}

/** Presses a button of the message box on screen; false when none came or it stayed. */
bool pressInMessageBox (const juce::String& button)
{
    if (! pumpUntil ([] { return currentAlertWindow() != nullptr && currentAlertWindow()->isShowing(); }))
        return false;
    juce::Component::SafePointer<juce::AlertWindow> box (currentAlertWindow());
    auto* press = gui_testing::findInside<juce::TextButton> (
        *box, [&button] (juce::TextButton& b) { return b.getButtonText() == button; });
    if (press == nullptr)
        return false;
    press->triggerClick();
    return pumpUntil ([&box] { return box == nullptr; });
}

const juce::StringArray expectedMenu { "Audio/MIDI Settings...", "---", "Save current state...",
                                       "Load a saved state...", "---", "Reset to default state" };
} // namespace

TEST (MainWindow, SizePositionAndTitleBarLayout)
{
    auto window = makeStandaloneWindow();
    pumpPending();

    ASSERT_NE (window->getEditor(), nullptr);
    EXPECT_EQ (window->getEditor()->getBounds(), juce::Rectangle<int> (0, 26, 400, 266));
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (100, 100, 400, 292));
    EXPECT_EQ (window->getScreenPosition(), juce::Point<int> (100, 100));
    EXPECT_TRUE (window->isOpaque());
    EXPECT_TRUE (window->getEditor()->isOpaque());
    EXPECT_EQ (window->getEditor()->getConstrainer(), nullptr);
    EXPECT_EQ (window->getName(), "Quillet");

    auto* peer = window->getPeer();
    ASSERT_NE (peer, nullptr);
    // Borderless, on the taskbar, not resizable by the system.
    EXPECT_EQ (peer->getStyleFlags(), juce::ComponentPeer::windowAppearsOnTaskbar);

    EXPECT_EQ (window->getOptionsButton().getBounds(), juce::Rectangle<int> (8, 6, 60, 18));
    EXPECT_EQ (window->getOptionsButton().getButtonText(), "Options");
    ASSERT_NE (window->getCloseButton(), nullptr);
    ASSERT_NE (window->getMinimiseButton(), nullptr);
    EXPECT_EQ (window->getCloseButton()->getBounds(), juce::Rectangle<int> (369, 0, 31, 26));
    EXPECT_EQ (window->getMinimiseButton()->getBounds(), juce::Rectangle<int> (338, 0, 31, 26));
    EXPECT_EQ (window->getCloseButton()->getTooltip(), "Close");
    EXPECT_EQ (window->getMinimiseButton()->getTooltip(), "Minimise");
    EXPECT_FALSE (window->getCloseButton()->getWantsKeyboardFocus());
    EXPECT_EQ (window->getDragArea(), juce::Rectangle<int> (68, 0, 270, 26));

    // Children in the order they were added: Options, minimise, close, editor.
    EXPECT_EQ (window->getIndexOfChildComponent (&window->getOptionsButton()), 0);
    EXPECT_EQ (window->getIndexOfChildComponent (window->getMinimiseButton()), 1);
    EXPECT_EQ (window->getIndexOfChildComponent (window->getCloseButton()), 2);
    EXPECT_EQ (window->getIndexOfChildComponent (window->getEditor()), 3);
}

TEST (MainWindow, FollowsTheEditorsSize)
{
    auto window = makeStandaloneWindow();
    window->setTopLeftPosition (140, 120);

    struct Case
    {
        int scalePercent, windowWidth, windowHeight;
    };
    // The interface scale resizes the editor (400 x 266 at 100 %, 800 x 532 at 200 %).
    const Case cases[] = { { 200, 800, 558 }, { 100, 400, 292 }, { 200, 800, 558 }, { 100, 400, 292 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scalePercent);
        window->getEditor()->setEditorUiScalePercent (c.scalePercent);
        EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (140, 120, c.windowWidth, c.windowHeight));
        EXPECT_EQ (window->getEditor()->getBounds(), juce::Rectangle<int> (0, 26, c.windowWidth, c.windowHeight - 26));
        EXPECT_EQ (window->getCloseButton()->getX(), c.windowWidth - 31);
        EXPECT_EQ (window->getMinimiseButton()->getX(), c.windowWidth - 62);
        EXPECT_EQ (window->getDragArea(), juce::Rectangle<int> (68, 0, c.windowWidth - 62 - 68, 26));
    }

    // The peer follows as well.
    pumpPending();
    EXPECT_EQ (window->getPeer()->getBounds().getWidth(), 400);
    EXPECT_EQ (window->getPeer()->getBounds().getHeight(), 292);
}

TEST (MainWindow, TitleBarDrawing)
{
    auto window = makeStandaloneWindow();
    window->getEditor()->setEditorUiScalePercent (200);
    const auto image = snapshotOf (*window, "standalone-window.png");
    ASSERT_EQ (image.getWidth(), 800);
    ASSERT_EQ (image.getHeight(), 558);

    const juce::Colour titleBar (0xff263238);
    expectColourNear (image.getPixelAt (2, 2), titleBar, 0, "title bar, left of Options");
    expectColourNear (image.getPixelAt (200, 25), titleBar, 0, "title bar, bottom row");
    // Below the title bar the window shows the editor's own drawing.
    const auto editorImage = window->getEditor()->createComponentSnapshot (window->getEditor()->getLocalBounds());
    for (const auto& p : { juce::Point<int> (200, 0), juce::Point<int> (5, 100), juce::Point<int> (790, 500) })
        expectColourNear (image.getPixelAt (p.x, p.y + 26), editorImage.getPixelAt (p.x, p.y), 0, "editor area");

    // The window name: light pixels in the middle of the title bar, none far from it.
    int lightPixelsNearCentre = 0;
    for (int x = 360; x < 440; ++x)
        for (int y = 4; y < 22; ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                ++lightPixelsNearCentre;
    EXPECT_GT (lightPixelsNearCentre, 20);
    int lightPixelsAway = 0;
    for (int x = 150; x < 300; ++x)
        for (int y = 0; y < 26; ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
                ++lightPixelsAway;
    EXPECT_EQ (lightPixelsAway, 0);

    // Close (x) and minimise (-) symbols in their colours, on the title-bar colour.
    expectColourNear (image.getPixelAt (800 - 31 + 15, 13), juce::Colour (0xff9a131d), 2, "centre of the close cross");
    expectColourNear (image.getPixelAt (800 - 31 + 2, 2), titleBar, 0, "close button corner");
    // The bar is 1.56 px thick across two pixel rows: each is mostly the bar's colour.
    for (int y : { 12, 13 })
        expectColourNear (image.getPixelAt (800 - 62 + 15, y),
                          titleBar.interpolatedWith (juce::Colour (0xffaa8811), 0.78f), 6, "minimise bar");
    expectColourNear (image.getPixelAt (800 - 62 + 15, 8), titleBar, 0, "above the minimise bar");
}

TEST (DocumentWindowChromeButton, PaintsItsStates)
{
    const juce::Colour titleBar (0xff263238), red (0xff9a131d);
    auto button = MainWindow::createTitleBarButton (MainWindow::closeButtonKind);
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getName(), "close");
    EXPECT_EQ (button->getColour(), red);
    EXPECT_EQ (MainWindow::createTitleBarButton (MainWindow::minimiseButtonKind)->getName(), "minimise");
    EXPECT_EQ (MainWindow::createTitleBarButton (MainWindow::minimiseButtonKind)->getColour(), juce::Colour (0xffaa8811));
    for (int kind : { 0, 2, 3, 5 })
        EXPECT_EQ (MainWindow::createTitleBarButton (kind), nullptr) << kind;

    button->setSize (31, 26);
    const auto paint = [&button] (bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, 31, 26, true);
        juce::Graphics g (image);
        button->paintButton (g, highlighted, down);
        return image;
    };

    // The symbol's square: side 0.4 h at ((w - h) / 2 + 0.3 h, 0.3 h) = (10.3, 7.8), 10.4 wide.
    const int cx = 15, cy = 13;
    const auto normal = paint (false, false);
    expectColourNear (normal.getPixelAt (cx, cy), red, 2, "normal: symbol");
    expectColourNear (normal.getPixelAt (2, 2), titleBar, 0, "normal: background");
    expectColourNear (normal.getPixelAt (cx, 4), titleBar, 0, "normal: nothing above the square");

    const auto highlighted = paint (true, false);
    expectColourNear (highlighted.getPixelAt (2, 2), red, 0, "highlighted: filled with the colour");
    expectColourNear (highlighted.getPixelAt (cx, cy), titleBar, 2, "highlighted: symbol in the title-bar colour");

    const auto dimmed = titleBar.overlaidWith (red.withAlpha ((juce::uint8) 0x99));
    const auto down = paint (false, true);
    expectColourNear (down.getPixelAt (cx, cy), dimmed, 3, "down: symbol at alpha 0x99");
    expectColourNear (down.getPixelAt (2, 2), titleBar, 0, "down: background");

    button->setEnabled (false);
    const auto disabled = paint (false, false);
    expectColourNear (disabled.getPixelAt (cx, cy), dimmed, 3, "disabled: symbol at alpha 0x99");
}

TEST (MainWindow, OptionsMenuOpensOnMouseDownWithItsItems)
{
    auto window = makeStandaloneWindow();
    pumpPending();
    ASSERT_EQ (findPopupMenuWindow(), nullptr);

    auto& options = window->getOptionsButton();
    static_cast<juce::Component&> (options).mouseDown (gui_testing::mouseEventAt (options, { 30, 9 }, { 30, 9 }));

    // No mouse-up: the press alone opens the menu.
    ASSERT_TRUE (pumpUntil ([] { return findPopupMenuWindow() != nullptr; }));
    auto* menu = findPopupMenuWindow();
    EXPECT_EQ (menuEntries (*menu), expectedMenu);

    // The menu opens at the Options button, below it.
    EXPECT_GE (menu->getScreenY(), options.getScreenBounds().getBottom() - 1);

    // The model behind it: the item IDs of the Options table.
    juce::Array<int> ids;
    const auto model = window->createOptionsMenu();
    for (juce::PopupMenu::MenuItemIterator it (model); it.next();)
        ids.add (it.getItem().isSeparator ? 0 : it.getItem().itemID);
    EXPECT_EQ (ids, juce::Array<int> ({ 1, 0, 2, 3, 0, 4 }));

    // Choosing an item through the menu reaches the window: the settings dialog opens.
    auto* item = findMenuItem (*menu, "Audio/MIDI Settings...");
    ASSERT_NE (item, nullptr);
    ASSERT_NE (item->getAccessibilityHandler(), nullptr);
    item->getAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);
    EXPECT_TRUE (pumpUntil ([&] { return window->getAudioSettingsDialog() != nullptr; }));
    EXPECT_TRUE (pumpUntil ([] { return findPopupMenuWindow() == nullptr; }));
    static_cast<juce::Component&> (options).mouseUp (gui_testing::mouseEventAt (options, { 30, 9 }, { 30, 9 }));

    // A dismissed menu (result 0) does nothing.
    window.reset();
    auto second = makeStandaloneWindow();
    static_cast<juce::Component&> (second->getOptionsButton()).mouseDown (gui_testing::mouseEventAt (second->getOptionsButton(), { 5, 5 }, { 5, 5 }));
    ASSERT_TRUE (pumpUntil ([] { return findPopupMenuWindow() != nullptr; }));
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([] { return findPopupMenuWindow() == nullptr; }));
    pumpPending();
    EXPECT_EQ (second->getAudioSettingsDialog(), nullptr);
    EXPECT_EQ (second->getCurrentFileChooser(), nullptr);
}

TEST (MainWindow, OneAudioSettingsDialogForTwoRequests)
{
    auto window = makeStandaloneWindow();
    window->handleOptionsMenuResult (MainWindow::audioSettingsItem);
    auto* dialog = window->getAudioSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (pumpUntil ([dialog] { return dialog->isShowing(); }));

    window->handleOptionsMenuResult (MainWindow::audioSettingsItem);
    pumpPending();
    EXPECT_EQ (window->getAudioSettingsDialog(), dialog);
    EXPECT_EQ (countSettingsDialogs(), 1);

    EXPECT_EQ (dialog->getName(), "Audio/MIDI Settings");
    EXPECT_TRUE (dialog->isAlwaysOnTop());
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
    EXPECT_FALSE (dialog->isResizable());
    EXPECT_EQ (dialog->getBackgroundColour(), juce::Colour (0xff000000));
    EXPECT_FALSE (dialog->isCurrentlyModal());
    auto* panel = dynamic_cast<AudioSettingsPanel*> (dialog->getContentComponent());
    ASSERT_NE (panel, nullptr);
    auto* selector = &panel->getSelector();
    // Made 620 wide (the selector then fits its height to the controls it shows).
    EXPECT_GE (selector->getWidth(), 620);

    // Without a sound card the window still opens and no device is open. The dialog
    // offers both device types (JACK also stands for PipeWire), shows the first of them,
    // and shows no device as chosen: every device list reads empty or "<< none >>".
    EXPECT_EQ (window->getDeviceManager().getCurrentAudioDevice(), nullptr);
    juce::StringArray typeNames;
    for (auto* type : window->getDeviceManager().getAvailableDeviceTypes())
        typeNames.add (type->getTypeName());
    EXPECT_EQ (typeNames, juce::StringArray ({ "ALSA", "JACK" }));

    juce::Array<juce::ComboBox*> combos;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* combo = dynamic_cast<juce::ComboBox*> (&c))
            combos.add (combo);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (*selector);
    bool offersBothTypes = false;
    for (auto* combo : combos)
    {
        const bool typeList = combo->getNumItems() == 2 && combo->getItemText (0) == "ALSA"
                              && combo->getItemText (1) == "JACK";
        offersBothTypes = offersBothTypes || typeList;
        if (typeList)
            EXPECT_EQ (combo->getText(), "ALSA");
        else
            EXPECT_TRUE (combo->getText().isEmpty() || combo->getText() == "<< none >>") << combo->getText();
    }
    EXPECT_TRUE (offersBothTypes);

    // Closed with its close button, it is made anew on the next request.
    dialog->userTriedToCloseWindow();
    ASSERT_TRUE (pumpUntil ([dialog] { return ! dialog->isShowing(); }));
    window->handleOptionsMenuResult (MainWindow::audioSettingsItem);
    ASSERT_NE (window->getAudioSettingsDialog(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return window->getAudioSettingsDialog()->isShowing(); }));
    EXPECT_EQ (countSettingsDialogs(), 1);

    // The window takes the dialog with it.
    window.reset();
    pumpPending();
    EXPECT_EQ (countSettingsDialogs(), 0);
}

TEST (MainWindow, SaveWritesExactlyTheChosenName)
{
    auto window = makeStandaloneWindow();
    const auto folder = makeTempFolder();
    setParameter (window->getProcessor(), "lowGain", -0.5f);

    const auto chosen = folder.getChildFile ("my set");
    ASSERT_TRUE (window->saveStateToFile (chosen));
    EXPECT_TRUE (chosen.existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("my set.quillet").exists());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";

    const auto contents = [&chosen]
    {
        juce::MemoryBlock block;
        chosen.loadFileAsData (block);
        return block;
    };
    EXPECT_EQ (contents(), stateOf (window->getProcessor()));

    // Overwriting an existing file replaces it whole.
    setParameter (window->getProcessor(), "lowGain", 0.25f);
    const auto newState = stateOf (window->getProcessor());
    ASSERT_TRUE (window->saveStateToFile (chosen));
    EXPECT_EQ (contents(), newState);

    // Nothing chosen: nothing written, nothing said.
    EXPECT_FALSE (window->saveStateToFile (juce::File()));
    pumpPending();
    EXPECT_EQ (gui_testing::currentAlertWindow(), nullptr);
    folder.deleteRecursively();
}

// Options > "Save current state..." gives every state file the ending ".quillet" that
// "Load a saved state..." lists, also when the name is typed without it (JUCE's own chooser
// adds none); a name that has it keeps it. A file the added ending lands on is asked about
// first, and "No" leaves it as it was.
// With no audio device open, the settings dialog says so above its lists, and why: what
// JUCE said when the devices were opened, or that no device type lists a device.
TEST (MainWindow, TheAudioSettingsDialogSaysThatNoDeviceIsOpenAndWhy)
{
    struct Case
    {
        const char* what;
        const char* openError;
        juce::StringArray types;
        bool anyDevice;
        const char* said;
    };
    const Case cases[] = {
        {"JUCE said why", "Can't open the audio device!\n\nDevice or resource busy", {"ALSA", "JACK"}, true,
         "No audio device is open. Can't open the audio device! Device or resource busy"},
        {"no device anywhere", "", {"ALSA", "JACK"}, false,
         "No audio device is open. No device type lists a device (ALSA, JACK)."},
        {"no device type", "", {}, false, "No audio device is open. There is no audio device type."},
        {"devices, none chosen", "", {"ALSA"}, true, "No audio device is open. Choose one below."},
    };
    for (const auto& c : cases)
        EXPECT_EQ (AudioSettingsPanel::describeNoDevice (c.openError, c.types, c.anyDevice), c.said) << c.what;

    // The program's dialog on a machine without sound devices (the tests have none).
    auto window = makeStandaloneWindow();
    ASSERT_EQ (window->getDeviceManager().getCurrentAudioDevice(), nullptr);
    window->handleOptionsMenuResult (MainWindow::audioSettingsItem);
    auto* dialog = window->getAudioSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    ASSERT_TRUE (pumpUntil ([dialog] { return dialog->isShowing(); }));
    auto* panel = dynamic_cast<AudioSettingsPanel*> (dialog->getContentComponent());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getNote(), "No audio device is open. No device type lists a device (ALSA, JACK).");

    // The note is drawn above the lists, inside the dialog, in letters that stand out from
    // the black background.
    const auto note = panel->getNoteArea();
    EXPECT_FALSE (note.isEmpty());
    EXPECT_LE (note.getBottom(), panel->getSelector().getY());
    EXPECT_TRUE (panel->getLocalBounds().contains (note));
    const auto picture = snapshotOf (*dialog, "audio-settings-no-device.png");
    const auto noteInDialog = dialog->getLocalArea (panel, note);
    int lit = 0;
    for (int y = noteInDialog.getY(); y < noteInDialog.getBottom(); ++y)
        for (int x = noteInDialog.getX(); x < noteInDialog.getRight(); ++x)
            lit += picture.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT (lit, 200) << "the note is not drawn";

    // Once a device opens (one of a device type the test adds), the note goes.
    struct OneDeviceType : juce::AudioIODeviceType
    {
        OneDeviceType() : juce::AudioIODeviceType ("Test") {}
        void scanForDevices() override {}
        juce::StringArray getDeviceNames (bool) const override { return { "Test device" }; }
        int getDefaultDeviceIndex (bool) const override { return 0; }
        int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
        bool hasSeparateInputsAndOutputs() const override { return false; }
        juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
        {
            return new gui_testing::FakeAudioDevice (48000.0, 512);
        }
    };
    auto& devices = window->getDeviceManager();
    devices.addAudioDeviceType (std::make_unique<OneDeviceType>());
    devices.setCurrentAudioDeviceType ("Test", true);
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (pumpUntil ([panel] { return panel->getNote().isEmpty(); })) << panel->getNote();
    EXPECT_TRUE (panel->getNoteArea().isEmpty());
    EXPECT_EQ (panel->getSelector().getY(), 0);
    devices.closeAudioDevice();
    dialog->userTriedToCloseWindow();
}

TEST (MainWindow, TheSaveChooserWritesWhatTheLoadChooserLists)
{
    auto window = makeStandaloneWindow();
    const auto folder = makeTempFolder();
    struct Case
    {
        const char* typed;
        const char* written;
        float lowGain;
    };
    const Case cases[] = {
        {"my set", "my set.quillet", -0.5f},
        {"late.quillet", "late.quillet", 0.25f},
        {"v1.2", "v1.2.quillet", 0.5f},
        {"LOUD.QUILLET", "LOUD.QUILLET.quillet", -0.25f}, // the load chooser's pattern minds the case
    };
    juce::StringArray written;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        setParameter (window->getProcessor(), "lowGain", c.lowGain);
        window->handleOptionsMenuResult (MainWindow::saveStateItem);
        ASSERT_TRUE (chooseInChooser (folder, c.typed, "Save"));
        const auto file = folder.getChildFile (c.written);
        ASSERT_TRUE (pumpUntil ([&file] { return file.existsAsFile(); })) << "nothing written as " << c.written;
        juce::MemoryBlock contents;
        file.loadFileAsData (contents);
        EXPECT_EQ (contents, stateOf (window->getProcessor()));
        written.add (c.written);
    }
    written.sort (false);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), written.size())
        << "only the named files, no temporary one";

    // A state saved before under a name without the ending (as the program once did).
    setParameter (window->getProcessor(), "lowGain", -0.75f);
    ASSERT_TRUE (window->saveStateToFile (folder.getChildFile ("older")));

    // The load chooser lists every state the save chooser wrote, and loads what it lists.
    window->handleOptionsMenuResult (MainWindow::loadStateItem);
    EXPECT_EQ (namesListedByChooserIn (folder), written);
    ASSERT_TRUE (chooseInChooser (folder, "my set.quillet", "Open"));
    EXPECT_TRUE (pumpUntil ([&] { return parameterValue (window->getProcessor(), "lowGain") == -0.5f; }));
    // The older one, not listed, loads by its name typed in.
    window->handleOptionsMenuResult (MainWindow::loadStateItem);
    ASSERT_TRUE (chooseInChooser (folder, "older", "Open"));
    EXPECT_TRUE (pumpUntil ([&] { return parameterValue (window->getProcessor(), "lowGain") == -0.75f; }));
    ASSERT_TRUE (folder.getChildFile ("older").deleteFile());

    // "my set" once more: "my set.quillet" is there, and the box asks.
    const auto mySet = folder.getChildFile ("my set.quillet");
    juce::MemoryBlock before;
    mySet.loadFileAsData (before);
    setParameter (window->getProcessor(), "lowGain", 0.75f);
    for (const auto* answer : { "No", "Yes" })
    {
        SCOPED_TRACE (answer);
        window->handleOptionsMenuResult (MainWindow::saveStateItem);
        ASSERT_TRUE (chooseInChooser (folder, "my set", "Save"));
        ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
        EXPECT_EQ (currentAlertWindow()->getName(), "Save current state");
        EXPECT_TRUE (message_box_fit::messageOf (*currentAlertWindow()).contains ("\"my set.quillet\" already exists"))
            << currentAlertWindow()->getDescription();
        ASSERT_TRUE (pressInMessageBox (answer));
        juce::MemoryBlock now;
        mySet.loadFileAsData (now);
        EXPECT_EQ (now, juce::String (answer) == "No" ? before : stateOf (window->getProcessor()));
    }
    EXPECT_FALSE (folder.getChildFile ("my set").exists());
    window.reset();
    folder.deleteRecursively();
}

TEST (MainWindow, SavedStateLoadsBack)
{
    auto window = makeStandaloneWindow();
    const auto file = makeTempFolder().getChildFile ("round trip.quillet");
    setParameter (window->getProcessor(), "midGain", 0.75f);
    setParameter (window->getProcessor(), "killHigh", 1.0f);
    setParameter (window->getProcessor(), "autoGainMode", 2.0f);
    const auto saved = stateOf (window->getProcessor());
    ASSERT_TRUE (window->saveStateToFile (file));

    auto* editorBefore = window->getEditor();
    window->resetToDefaultState();
    EXPECT_EQ (parameterValue (window->getProcessor(), "midGain"), 0.0f);

    editorBefore = window->getEditor();
    ASSERT_TRUE (window->loadStateFromFile (file));
    EXPECT_FLOAT_EQ (parameterValue (window->getProcessor(), "midGain"), 0.75f);
    EXPECT_EQ (parameterValue (window->getProcessor(), "killHigh"), 1.0f);
    EXPECT_EQ (parameterValue (window->getProcessor(), "autoGainMode"), 2.0f);
    EXPECT_EQ (stateOf (window->getProcessor()), saved);
    // Loading keeps the editor.
    EXPECT_EQ (window->getEditor(), editorBefore);
    pumpPending();
    EXPECT_EQ (gui_testing::currentAlertWindow(), nullptr);
    file.getParentDirectory().deleteRecursively();
}

TEST (MainWindow, LoadsThatFailChangeNothingAndSaySo)
{
    auto window = makeStandaloneWindow();
    const auto folder = makeTempFolder();
    setParameter (window->getProcessor(), "highGain", 0.4f);

    // A real state, cut short and damaged in other ways.
    const auto good = stateOf (window->getProcessor());
    const auto writeBytes = [&folder] (const char* name, const void* data, size_t size)
    {
        const auto f = folder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithData (data, size));
        return f;
    };

    const auto truncated = writeBytes ("truncated.quillet", good.getData(), good.getSize() / 2);
    const auto text = folder.getChildFile ("notes.quillet");
    ASSERT_TRUE (text.replaceWithText ("these are my notes, not a state"));
    const auto empty = writeBytes ("empty.quillet", "", 0);
    const auto subfolder = folder.getChildFile ("a folder.quillet");
    ASSERT_TRUE (subfolder.createDirectory());
    const auto oversized = folder.getChildFile ("huge.quillet");
    {
        // The good state followed by zeros, one byte over the cap (sparse on disk).
        ASSERT_TRUE (oversized.replaceWithData (good.getData(), good.getSize()));
        std::filesystem::resize_file (oversized.getFullPathName().toStdString(),
                                      (std::uintmax_t) MainWindow::maxStateFileBytes + 1);
    }

    struct Case
    {
        const char* what;
        juce::File file;
        bool reported;
    };
    const Case cases[] = {
        { "nothing chosen", juce::File(), false },
        { "a folder", subfolder, true },
        { "a file that does not exist", folder.getChildFile ("gone.quillet"), true },
        { "a truncated state", truncated, true },
        { "a text file", text, true },
        { "an empty file", empty, true },
        { "a file over 64 MiB", oversized, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = stateOf (window->getProcessor());
        EXPECT_FALSE (window->loadStateFromFile (c.file));
        EXPECT_EQ (stateOf (window->getProcessor()), before);
        EXPECT_FLOAT_EQ (parameterValue (window->getProcessor(), "highGain"), 0.4f);

        if (c.reported)
        {
            ASSERT_TRUE (pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }));
            auto* alert = gui_testing::currentAlertWindow();
            EXPECT_EQ (alert->getName(), "Could not load the state");
            EXPECT_TRUE (alert->getDescription().contains (c.file.getFullPathName())) << alert->getDescription();
            EXPECT_TRUE (alert->getDescription().contains ("Nothing has been changed.")) << alert->getDescription();
            EXPECT_EQ (alert->getNumButtons(), 1);
            gui_testing::dismissAlertWindows();
        }
        else
        {
            pumpPending();
            EXPECT_EQ (gui_testing::currentAlertWindow(), nullptr);
        }
    }

    // The cap is on the size: a valid state one byte under it would still be read, and
    // the message names the cap.
    EXPECT_FALSE (window->loadStateFromFile (oversized));
    ASSERT_TRUE (pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }));
    EXPECT_TRUE (gui_testing::currentAlertWindow()->getDescription().contains ("64 MiB"));
    gui_testing::dismissAlertWindows();
    folder.deleteRecursively();
}

// "Load a saved state..." reads regular files only. A named pipe would keep the window
// waiting in its open for a writer (nothing answering, not even the close button or
// Ctrl+C); a socket or a device holds no state. Each is refused at once with the usual
// message saying what it is. A link to a saved state loads like the state itself.
TEST (MainWindow, LoadingWhatIsNoFileIsRefusedAtOnce)
{
    auto window = makeStandaloneWindow();
    const auto folder = makeTempFolder();
    setParameter (window->getProcessor(), "highGain", 0.4f);

    constexpr double rescueSeconds = 5.0;
    testing_support::NamedPipe pipe (folder.getChildFile ("pipe.quillet"), rescueSeconds);
    testing_support::BoundSocket socket (folder.getChildFile ("socket.quillet"));
    ASSERT_TRUE (pipe.wasMade());
    ASSERT_TRUE (socket.wasBound());
    const auto linkToDevice = folder.getChildFile ("zero.quillet");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (linkToDevice, false));

    struct Case
    {
        juce::File file;
        const char* what;
    };
    for (const auto& c : { Case { pipe.file, "is a named pipe" }, Case { socket.file, "is a socket" },
                           Case { linkToDevice, "is a device" } })
    {
        SCOPED_TRACE (c.what);
        const auto before = stateOf (window->getProcessor());
        const int rescuedBefore = pipe.readersRescued();
        const auto started = testing_support::threadCpuMs();
        EXPECT_FALSE (window->loadStateFromFile (c.file));
        EXPECT_LT (testing_support::threadCpuMs() - started, 1000.0) << "the window read on and on";
        EXPECT_EQ (pipe.readersRescued(), rescuedBefore) << "the window waited in the pipe's open for a writer";
        EXPECT_EQ (stateOf (window->getProcessor()), before);

        // The window goes on answering: its message box comes up and can be closed.
        ASSERT_TRUE (pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }));
        auto* alert = gui_testing::currentAlertWindow();
        EXPECT_EQ (alert->getName(), "Could not load the state");
        EXPECT_TRUE (alert->getDescription().contains (c.file.getFullPathName())) << alert->getDescription();
        EXPECT_TRUE (alert->getDescription().contains (c.what)) << alert->getDescription();
        EXPECT_TRUE (alert->getDescription().contains ("Nothing has been changed.")) << alert->getDescription();
        gui_testing::dismissAlertWindows();
    }

    // A link to a saved state is that state.
    setParameter (window->getProcessor(), "highGain", -0.2f);
    const auto saved = folder.getChildFile ("real.quillet");
    ASSERT_TRUE (window->saveStateToFile (saved));
    const auto link = folder.getChildFile ("link.quillet");
    ASSERT_TRUE (saved.createSymbolicLink (link, false));
    setParameter (window->getProcessor(), "highGain", 0.4f);
    EXPECT_TRUE (window->loadStateFromFile (link));
    EXPECT_FLOAT_EQ (parameterValue (window->getProcessor(), "highGain"), -0.2f);
    folder.deleteRecursively();
}

// Every name the file system takes is one a state can be saved under, and loaded back
// from: the temporary file written beside it fits the name limit too. A save that fails
// says why.
TEST (MainWindow, SavesUnderEveryNameTheFileSystemTakesAndSaysWhyASaveFailed)
{
    auto window = makeStandaloneWindow();
    const auto folder = makeTempFolder();
    const auto countFiles = [&folder] { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); };

    // 250 and 255 bytes of ASCII, and 248 bytes of two-byte characters.
    const juce::String names[] = { juce::String::repeatedString ("s", 242) + ".quillet",
                                   juce::String::repeatedString ("s", 247) + ".quillet",
                                   juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 120) + ".quillet" };
    for (const auto& name : names)
    {
        SCOPED_TRACE (name.getNumBytesAsUTF8());
        const auto file = folder.getChildFile (name);
        setParameter (window->getProcessor(), "midGain", 0.3f);
        const auto saved = stateOf (window->getProcessor());
        ASSERT_TRUE (window->saveStateToFile (file));
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (countFiles(), 1) << "no temporary file left";

        // Saved again under its own name, as a file just loaded is.
        ASSERT_TRUE (window->saveStateToFile (file));
        setParameter (window->getProcessor(), "midGain", -0.6f);
        ASSERT_TRUE (window->loadStateFromFile (file));
        EXPECT_EQ (stateOf (window->getProcessor()), saved);
        pumpPending();
        EXPECT_EQ (gui_testing::currentAlertWindow(), nullptr);
        ASSERT_TRUE (file.deleteFile());
    }

    struct Failure
    {
        juce::File target;
        const char* because;
    };
    const Failure failures[] = {
        { folder.getChildFile (juce::String::repeatedString ("s", 248) + ".quillet"), "name is too long" },
        { folder.getChildFile ("missing").getChildFile ("state.quillet"), "folder does not exist" },
    };
    for (const auto& failure : failures)
    {
        SCOPED_TRACE (failure.because);
        EXPECT_FALSE (window->saveStateToFile (failure.target));
        ASSERT_TRUE (pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }));
        const auto message = gui_testing::currentAlertWindow()->getDescription();
        EXPECT_EQ (gui_testing::currentAlertWindow()->getName(), "Could not save the state");
        EXPECT_TRUE (message.contains (failure.because)) << message;
        gui_testing::dismissAlertWindows();
    }
    EXPECT_EQ (countFiles(), 0);
    folder.deleteRecursively();
}

// A message box fits the screen, however long the path it names: the path is broken over
// lines (after its separators where it can), and every line fits inside the box.
// A state saved or loaded at the end of a long path: the box shows the path, whole or (about
// 4,000 characters long) by its start, "…" and its file name (from the folder on, when a
// folder on the way does not exist: what the message is about), and the cause after it,
// all inside the box and above its button, and the box lies inside the screen.
TEST (MainWindow, AMessageBoxNamingALongPathFitsTheScreen)
{
    message_box_fit::ScopedRecordingLookAndFeel recording;
    auto window = makeStandaloneWindow();
    window->setVisible (true);
    const auto folder = makeTempFolder();
    auto deep = folder;
    for (int i = 0; i < 6; ++i)
        deep = deep.getChildFile ("a folder with a long name " + juce::String (i));
    ASSERT_TRUE (deep.createDirectory());
    auto deepest = deep;
    for (int i = 6; deepest.getFullPathName().length() < 3990; ++i)
        deepest = deepest.getChildFile ("a folder with a long name " + juce::String (i));
    ASSERT_TRUE (deepest.createDirectory()) << deepest.getFullPathName().length();
    const auto farTarget = deepest.getChildFile ("gone").getChildFile ("saved state.quillet");
    ASSERT_GE (farTarget.getFullPathName().length(), 4000);

    struct Case
    {
        const char* what;
        juce::File target;
        bool load;
        const char* cause = nullptr;
        const char* picture = nullptr;
        const char* keptInView = nullptr; // the part of the path the message is about
    };
    const Case cases[] = {
        {"a name too long for the file system",
         folder.getChildFile (juce::String::repeatedString ("s", 248) + ".quillet"), false},
        {"a long name in a deep folder, loaded", deep.getChildFile (juce::String::repeatedString ("t", 200)), true},
        {"a deep folder in the way of a save", deep, false},
        {"4,000 characters, saved into a folder that does not exist", farTarget, false, "The folder does not exist.",
         "long-path-save-box.png", "/gone/saved state.quillet"},
        {"4,000 characters, loaded from a folder that does not exist", farTarget, true, "does not exist.",
         "long-path-load-box.png", "/gone/saved state.quillet"},
        {"4,000 characters, a folder in the way of a save", deepest, false, "is a folder. Choose a file name instead.",
         "long-path-folder-box.png"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (c.load ? window->loadStateFromFile (c.target) : window->saveStateToFile (c.target));
        ASSERT_TRUE (pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }));
        auto& box = *gui_testing::currentAlertWindow();
        ASSERT_TRUE (pumpUntil ([&box] { return box.isShowing(); }));
        EXPECT_TRUE (message_box_fit::fitsItsScreen (box));
        const auto shown = message_box_fit::textInView (box, recording.lookAndFeel);
        EXPECT_TRUE (message_box_fit::showsWholeOrShortened (shown, c.target.getFullPathName()));
        if (c.cause != nullptr)
        {
            EXPECT_TRUE (shown.contains (c.cause)) << shown;
            EXPECT_TRUE (shown.contains (c.target.getFileName())) << shown;
            EXPECT_TRUE (shown.contains (message_box_fit::ellipsis())) << shown;
        }
        if (c.keptInView != nullptr)
        {
            EXPECT_TRUE (shown.contains (c.keptInView)) << shown;
        }
        if (c.picture != nullptr)
            snapshotOf (box, c.picture);
        gui_testing::dismissAlertWindows();
    }
    folder.deleteRecursively();
}

TEST (MainWindow, FailedSaveKeepsTheOldFileAndSaysSo)
{
    auto window = makeStandaloneWindow();
    const auto folder = makeTempFolder();
    const auto existing = folder.getChildFile ("kept.quillet");
    const juce::String oldContent ("the previous file, which must survive");
    ASSERT_TRUE (existing.replaceWithText (oldContent));
    const juce::String keptSentence ("A file that was already there has been left as it was.");
    const auto countFiles = [&folder] { return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); };

    // A write that fails half way: the file-size limit lets only 64 bytes through (the
    // state is larger). Root is not exempt from it, unlike from file permissions.
    {
        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit previous {};
        ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
        rlimit limited = previous;
        limited.rlim_cur = 64;
        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);

        const bool saved = window->saveStateToFile (existing);

        ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &previous), 0);
        std::signal (SIGXFSZ, previousHandler);

        EXPECT_FALSE (saved);
    }
    EXPECT_EQ (existing.loadFileAsString(), oldContent);
    EXPECT_EQ (countFiles(), 1) << "the temporary file is gone";
    ASSERT_TRUE (pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }));
    EXPECT_EQ (gui_testing::currentAlertWindow()->getName(), "Could not save the state");
    EXPECT_TRUE (gui_testing::currentAlertWindow()->getDescription().contains (existing.getFullPathName()));
    EXPECT_TRUE (gui_testing::currentAlertWindow()->getDescription().endsWith (keptSentence));
    gui_testing::dismissAlertWindows();

    // A folder in the way, and a folder that does not exist: no file was there to keep.
    const auto subfolder = folder.getChildFile ("in the way");
    ASSERT_TRUE (subfolder.getChildFile ("inside.txt").create());
    for (const auto& target : { subfolder, folder.getChildFile ("missing").getChildFile ("state.quillet") })
    {
        SCOPED_TRACE (target.getFullPathName());
        EXPECT_FALSE (window->saveStateToFile (target));
        ASSERT_TRUE (pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }));
        EXPECT_EQ (gui_testing::currentAlertWindow()->getName(), "Could not save the state");
        EXPECT_FALSE (gui_testing::currentAlertWindow()->getDescription().contains (keptSentence))
            << gui_testing::currentAlertWindow()->getDescription();
        gui_testing::dismissAlertWindows();
    }
    EXPECT_TRUE (subfolder.getChildFile ("inside.txt").existsAsFile());
    EXPECT_EQ (countFiles(), 2);
    folder.deleteRecursively();
}

// A state file saved over keeps its permission bits (one made readable to its owner alone
// stays so); a new one gets what the umask leaves.
TEST (MainWindow, ASavedOverStateFileKeepsItsPermissions)
{
    auto window = makeStandaloneWindow();
    const auto folder = makeTempFolder();
    testing_support::checkPermissionCases (
        testing_support::keptPermissionCases(),
        [&folder]
        {
            folder.getChildFile ("state.quillet").deleteFile();
            return folder.getChildFile ("state.quillet");
        },
        [&] (const juce::File& file) { return window->saveStateToFile (file); },
        [&] (const juce::File& file, const testing_support::PermissionCase& c)
        {
            setParameter (window->getProcessor(), "midGain", c.existing ? 0.2f : -0.4f);
            return window->saveStateToFile (file);
        },
        [&] (const juce::File& file)
        {
            juce::MemoryBlock saved;
            ASSERT_TRUE (file.loadFileAsData (saved));
            EXPECT_EQ (saved, stateOf (window->getProcessor()));
        });
    pumpPending();
    EXPECT_EQ (gui_testing::currentAlertWindow(), nullptr);
    folder.deleteRecursively();
}

TEST (MainWindow, ResetKeepsThePositionRebuildsTheEditorAndKeepsTheTitleButtonsOnTop)
{
    auto window = makeStandaloneWindow();
    window->setTopLeftPosition (250, 180);
    window->getEditor()->setEditorUiScalePercent (200);
    ASSERT_EQ (window->getBounds(), juce::Rectangle<int> (250, 180, 800, 558));
    setParameter (window->getProcessor(), "lowGain", 0.9f);
    setParameter (window->getProcessor(), "filterPower", 0.0f);
    window->getEditor()->getProperties().set ("oldEditor", true);

    window->resetToDefaultState();

    auto* editor = window->getEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->getProperties().contains ("oldEditor"));
    EXPECT_EQ (window->getNumChildComponents(), 4) << "the old editor is gone";
    EXPECT_EQ (editor->getParentComponent(), window.get());
    EXPECT_TRUE (editor->isVisible());
    EXPECT_TRUE (editor->isOpaque());
    EXPECT_EQ (editor->getConstrainer(), nullptr);

    // The new editor's size (whatever interface scale it starts with), at the old position.
    EXPECT_EQ (window->getPosition(), juce::Point<int> (250, 180));
    EXPECT_EQ (window->getWidth(), editor->getWidth());
    EXPECT_EQ (window->getHeight(), editor->getHeight() + 26);
    EXPECT_EQ (editor->getBounds().getTopLeft(), juce::Point<int> (0, 26));

    // The title-bar buttons are above the editor.
    const int editorIndex = window->getIndexOfChildComponent (editor);
    EXPECT_GT (window->getIndexOfChildComponent (&window->getOptionsButton()), editorIndex);
    EXPECT_GT (window->getIndexOfChildComponent (window->getMinimiseButton()), editorIndex);
    EXPECT_GT (window->getIndexOfChildComponent (window->getCloseButton()), editorIndex);
    EXPECT_EQ (window->getComponentAt (20, 10), &window->getOptionsButton());
    EXPECT_EQ (window->getComponentAt (window->getWidth() - 15, 10), window->getCloseButton());

    // The engine holds the defaults, as a freshly made engine does.
    EXPECT_EQ (parameterValue (window->getProcessor(), "lowGain"), 0.0f);
    EXPECT_EQ (parameterValue (window->getProcessor(), "filterPower"), 1.0f);
    // A freshly made engine whose editor has opened once: every editor writes its presets
    // and preferences into the state as it starts.
    TarnwellAudioProcessor fresh;
    {
        TarnwellAudioProcessorEditor freshEditor (fresh);
    }
    EXPECT_EQ (stateOf (window->getProcessor()), stateOf (fresh));

    // The new editor is followed like the first.
    editor->setEditorUiScalePercent (100);
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (250, 180, 400, 292));
    editor->setEditorUiScalePercent (200);
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (250, 180, 800, 558));
}

TEST (MainWindow, TitleBarDragging)
{
    auto window = makeStandaloneWindow();

    struct Case
    {
        const char* what;
        juce::Point<int> press;
        bool moves;
    };
    const Case cases[] = {
        { "between Options and minimise", { 200, 10 }, true },
        { "just right of Options", { 68, 3 }, true },
        { "just left of minimise", { 337, 25 }, true },
        { "left of Options (x below 8)", { 4, 10 }, false },
        { "under Options, in the title bar", { 30, 2 }, false },
        { "on the editor", { 200, 100 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        window->setTopLeftPosition (100, 100);
        const juce::Point<int> movement (57, 31);

        window->mouseDown (gui_testing::mouseEventAt (*window, c.press, c.press));
        EXPECT_EQ (window->isDraggingWindow(), c.moves);
        // Two drag steps, each relative to where the window is by then.
        window->mouseDrag (gui_testing::mouseEventAt (*window, c.press + juce::Point<int> (20, 10), c.press));
        const auto afterFirst = window->getPosition();
        const auto screenTarget = juce::Point<int> (100, 100) + c.press + movement;
        window->mouseDrag (gui_testing::mouseEventAt (*window, screenTarget - afterFirst, c.press));
        window->mouseUp (gui_testing::mouseEventAt (*window, screenTarget - window->getPosition(), c.press));
        EXPECT_FALSE (window->isDraggingWindow());

        const auto expected = c.moves ? juce::Point<int> (100, 100) + movement : juce::Point<int> (100, 100);
        EXPECT_EQ (window->getPosition(), expected);
        EXPECT_EQ (window->getWidth(), 400);
        EXPECT_EQ (window->getHeight(), 292);

        // A drag after the release moves nothing.
        window->mouseDrag (gui_testing::mouseEventAt (*window, { 300, 200 }, c.press));
        EXPECT_EQ (window->getPosition(), expected);
    }
}

namespace
{
bool listHas (const juce::ComboBox& combo, const juce::String& text)
{
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText (i) == text)
            return true;
    return false;
}

EditorStateChild editorPartOf (TarnwellAudioProcessor& engine)
{
    EditorStateChild child;
    EXPECT_TRUE (EditorStateTree::read (engine, child));
    return child;
}

bool hasPresetNamed (const EditorStateChild& child, const juce::String& name)
{
    return std::any_of (child.presets.begin(), child.presets.end(),
                        [&name] (const SettingsPreset& p) { return p.name == name; });
}
} // namespace

TEST (MainWindow, LoadingAStateShowsItsPresetsPreferencesAndLearnModeAndTheNextChangeKeepsThem)
{
    auto window = makeStandaloneWindow();
    auto* editor = window->getEditor();
    ASSERT_FALSE (listHas (editor->mainPresetCombo, "FromFile"));

    // A state saved by another run: its own preset, 200 %, the gain strip shown, learn on.
    const auto file = makeTempFolder().getChildFile ("from another run.quillet");
    {
        TarnwellAudioProcessor other;
        EditorStateChild child;
        SettingsPreset fromFile;
        fromFile.name = "FromFile";
        fromFile.midGain = 0.3f;
        child.presets.push_back (fromFile);
        child.preferences.editorUiScalePercent = 200;
        child.preferences.showMainFilterGainUi = true;
        child.midiLearnActive = true;
        EditorStateTree::write (other, child);
        ASSERT_TRUE (file.replaceWithData (stateOf (other).getData(), stateOf (other).getSize()));
    }

    ASSERT_TRUE (window->loadStateFromFile (file));

    // The same editor, showing the loaded state at once; the window follows its new size.
    ASSERT_EQ (window->getEditor(), editor);
    EXPECT_TRUE (listHas (editor->mainPresetCombo, "FromFile"));
    EXPECT_TRUE (listHas (editor->settingsPresetCombo, "FromFile"));
    EXPECT_TRUE (editor->mainGainToggle.getToggleState());
    EXPECT_EQ (editor->windowSizeCombo.getSelectedId(), 2);
    EXPECT_EQ (window->getBounds().getWidth(), 800);
    EXPECT_EQ (window->getBounds().getHeight(), 558);
    EXPECT_TRUE (window->getProcessor().midiLearnActive.load());
    EXPECT_TRUE (editor->midiLearnButton.getToggleState());

    // One preference changed on the Program Settings page: the engine's state holds it
    // and everything loaded.
    editor->tooltipsToggle.triggerClick();
    ASSERT_TRUE (pumpUntil ([editor] { return editor->globalTooltipsEnabled; }));
    const auto child = editorPartOf (window->getProcessor());
    EXPECT_TRUE (hasPresetNamed (child, "FromFile"));
    EXPECT_TRUE (child.preferences.globalTooltipsEnabled);
    EXPECT_TRUE (child.preferences.showMainFilterGainUi);
    EXPECT_EQ (child.preferences.editorUiScalePercent, 200);
    EXPECT_TRUE (child.midiLearnActive);
    pumpPending();
    EXPECT_EQ (gui_testing::currentAlertWindow(), nullptr);
    file.getParentDirectory().deleteRecursively();
}

namespace
{
/** The blob with the one occurrence of `placeholder` replaced by as many other bytes. */
juce::MemoryBlock withBytesReplaced (const juce::MemoryBlock& blob, const std::string& placeholder,
                                     const std::vector<std::uint8_t>& replacement)
{
    juce::MemoryBlock result (blob);
    auto* begin = static_cast<std::uint8_t*> (result.getData());
    auto* end = begin + result.getSize();
    auto* found = std::search (begin, end, placeholder.begin(), placeholder.end());
    EXPECT_NE (found, end) << placeholder;
    EXPECT_EQ (placeholder.size(), replacement.size());
    if (found != end)
        std::copy (replacement.begin(), replacement.end(), found);
    return result;
}
} // namespace

TEST (MainWindow, AStateTheEngineLoadsLoadsFromAFileAndOneItRefusesIsReported)
{
    // A state saved by an older version: a preset name holding a character beyond U+FFFF
    // as two separately encoded surrogates (U+D83C U+DF19, three bytes each).
    const std::vector<std::uint8_t> surrogates { 0xed, 0xa0, 0xbc, 0xed, 0xbc, 0x99 };
    juce::MemoryBlock saved;
    {
        TarnwellAudioProcessor other;
        setParameter (other, "midGain", 0.3f);
        other.parameterState.state.setProperty ("xQQQQQQ", 1, nullptr);
        EditorStateChild child;
        SettingsPreset moon;
        moon.name = "Moon PPPPPP";
        child.presets.push_back (moon);
        EditorStateTree::write (other, child);
        saved = stateOf (other);
    }
    const auto inText = withBytesReplaced (saved, "PPPPPP", surrogates);
    const auto inName = withBytesReplaced (saved, "QQQQQQ", surrogates);

    // The engine restores the one and ignores the other.
    {
        TarnwellAudioProcessor plugin;
        plugin.setStateInformation (inText.getData(), (int) inText.getSize());
        EXPECT_FLOAT_EQ (parameterValue (plugin, "midGain"), 0.3f);
        TarnwellAudioProcessor refusing;
        const auto before = stateOf (refusing);
        refusing.setStateInformation (inName.getData(), (int) inName.getSize());
        EXPECT_EQ (stateOf (refusing), before);
    }

    auto window = makeStandaloneWindow();
    auto* editor = window->getEditor();
    const auto folder = makeTempFolder();
    const auto textFile = folder.getChildFile ("older text.quillet");
    const auto nameFile = folder.getChildFile ("surrogate in a name.quillet");
    ASSERT_TRUE (textFile.replaceWithData (inText.getData(), inText.getSize()));
    ASSERT_TRUE (nameFile.replaceWithData (inName.getData(), inName.getSize()));

    // Refused by the engine: reported, and nothing changes.
    const auto before = stateOf (window->getProcessor());
    EXPECT_FALSE (window->loadStateFromFile (nameFile));
    ASSERT_TRUE (pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }));
    EXPECT_EQ (gui_testing::currentAlertWindow()->getName(), "Could not load the state");
    EXPECT_TRUE (gui_testing::currentAlertWindow()->getDescription().contains ("damaged"));
    gui_testing::dismissAlertWindows();
    EXPECT_EQ (stateOf (window->getProcessor()), before);

    // Loaded by the engine: loaded here too, silently, the name with U+FFFD for each surrogate.
    EXPECT_TRUE (window->loadStateFromFile (textFile));
    EXPECT_FLOAT_EQ (parameterValue (window->getProcessor(), "midGain"), 0.3f);
    const auto mendedName = juce::String ("Moon ") + juce::String::charToString (0xfffd)
                            + juce::String::charToString (0xfffd);
    EXPECT_TRUE (listHas (editor->mainPresetCombo, mendedName));
    EXPECT_TRUE (hasPresetNamed (editorPartOf (window->getProcessor()), mendedName));
    pumpPending();
    EXPECT_EQ (gui_testing::currentAlertWindow(), nullptr);
    folder.deleteRecursively();
}

TEST (MainWindow, ResetGivesTheEqSettingsAndLearnModeOfAFreshlyStartedProgram)
{
    auto window = makeStandaloneWindow();
    auto& engine = window->getProcessor();

    // Changed before the reset: the EQ settings on the settings pages, and learn mode on
    // with "Filter" armed.
    engine.setOverlapSettings (10.0f, 20.0f, 30.0f, 24);
    engine.setAttenuationFloors (20.0f, 30.0f, 40.0f);
    engine.setMidiLearnActive (true);
    engine.armMidiLearn ("filter");

    window->resetToDefaultState();
    auto* editor = window->getEditor();

    // The engine's EQ settings, and the new editor's view of them.
    EXPECT_EQ (engine.lowOverlap.load(), 35.0f);
    EXPECT_EQ (engine.midOverlap.load(), 35.0f);
    EXPECT_EQ (engine.highOverlap.load(), 35.0f);
    EXPECT_EQ (engine.overlapSlope.load(), 12);
    EXPECT_EQ (engine.lowAttenuation.load(), 60.0f);
    EXPECT_EQ (engine.midAttenuation.load(), 60.0f);
    EXPECT_EQ (engine.highAttenuation.load(), 60.0f);
    EXPECT_EQ (editor->overlapSlopeCombo.getSelectedId(), 12);
    for (auto& readout : editor->floorReadouts)
        EXPECT_EQ (readout.getText(), "-60.0");

    // Learn mode off and disarmed, in the engine and on the page.
    EXPECT_FALSE (engine.midiLearnActive.load());
    EXPECT_EQ (engine.midiLearnTarget.load(), -1);
    EXPECT_FALSE (editor->midiLearnButton.getToggleState());

    // The engine's output: with the low band cut (where the floors and overlaps act), the
    // reset engine sounds exactly like that of a freshly started program. A controller
    // message arrives in the first block and binds nothing.
    auto freshWindow = makeStandaloneWindow();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512, numBlocks = 8;
    std::vector<juce::AudioBuffer<float>> outputs;
    for (auto* e : { &engine, &freshWindow->getProcessor() })
    {
        e->prepareToPlay (rate, blockSize);
        setParameter (*e, "lowGain", -1.0f);
        juce::Random noise (7);
        juce::AudioBuffer<float> whole (2, blockSize * numBlocks);
        for (int block = 0; block < numBlocks; ++block)
        {
            juce::AudioBuffer<float> buffer (2, blockSize);
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (0, i, noise.nextFloat() * 0.5f - 0.25f);
            buffer.copyFrom (1, 0, buffer, 0, 0, blockSize);
            juce::MidiBuffer midi;
            if (block == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 100), 0);
            e->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                whole.copyFrom (ch, block * blockSize, buffer, ch, 0, blockSize);
        }
        e->releaseResources();
        outputs.push_back (whole);
    }

    EXPECT_EQ (engine.midiLearnMap.getNumMappings(), 0);
    EXPECT_EQ (parameterValue (engine, "filter"), 0.0f);
    int differing = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < outputs[0].getNumSamples(); ++i)
            if (outputs[0].getSample (ch, i) != outputs[1].getSample (ch, i))
                ++differing;
    EXPECT_EQ (differing, 0);
    EXPECT_GT (outputs[0].getMagnitude (0, outputs[0].getNumSamples()), 0.01f) << "the test signal came through";
}

TEST (MainWindow, AnEmptyStateIsReportedAndNeverDeletesTheFile)
{
    auto window = makeStandaloneWindow();
    const auto folder = makeTempFolder();
    const auto existing = folder.getChildFile ("last good.quillet");
    const auto lastGood = stateOf (window->getProcessor());
    ASSERT_TRUE (existing.replaceWithData (lastGood.getData(), lastGood.getSize()));
    const auto contents = [&existing]
    {
        juce::MemoryBlock block;
        existing.loadFileAsData (block);
        return block;
    };

    struct Case
    {
        const char* what;
        juce::File target;
        bool aFileWasThere;
    };
    const Case cases[] = { { "over a saved state", existing, true },
                           { "under a new name", folder.getChildFile ("new.quillet"), false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (window->writeStateToFile (c.target, juce::MemoryBlock()));
        ASSERT_TRUE (pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }));
        auto* alert = gui_testing::currentAlertWindow();
        EXPECT_EQ (alert->getName(), "Could not save the state");
        EXPECT_TRUE (alert->getDescription().contains (c.target.getFullPathName())) << alert->getDescription();
        EXPECT_TRUE (alert->getDescription().contains ("empty")) << alert->getDescription();
        EXPECT_EQ (alert->getDescription().contains ("A file that was already there has been left as it was."),
                   c.aFileWasThere)
            << alert->getDescription();
        gui_testing::dismissAlertWindows();

        EXPECT_TRUE (existing.existsAsFile());
        EXPECT_EQ (contents(), lastGood);
        EXPECT_FALSE (folder.getChildFile ("new.quillet").exists());
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file left";
    }

    // The same path with the engine's state writes it.
    setParameter (window->getProcessor(), "highGain", 0.5f);
    const auto newer = stateOf (window->getProcessor());
    EXPECT_TRUE (window->writeStateToFile (existing, newer));
    EXPECT_EQ (contents(), newer);
    folder.deleteRecursively();
}

namespace
{
/** Message boxes come a message-loop turn after what opened them: each is closed as it
    comes, until none comes. */
void closeBoxes()
{
    for (int i = 0; i < 10; ++i)
    {
        if (!pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }, 300))
            return;
        juce::Component::SafePointer<juce::AlertWindow> alert (gui_testing::currentAlertWindow());
        alert->exitModalState (0);
        pumpUntil ([&alert] { return alert == nullptr || gui_testing::currentAlertWindow() != alert; }, 2000);
    }
}

/** The names of the presets in the user's library file. */
juce::StringArray libraryNames()
{
    PresetFileContents contents;
    SettingsFiles files (SettingsFiles::defaultAppDataFolder());
    files.loadSettingsPresets (contents);
    juce::StringArray names;
    for (const auto& p : contents.presets)
        names.add (p.name);
    return names;
}
} // namespace

TEST (MainWindow, APresetThatCouldNotBeWrittenSurvivesResetAndQuitAndTheUserIsTold)
{
    // Another program holds the library's lock: the saves below cannot be written now.
    auto saveWhileLocked = [] (TarnwellAudioProcessorEditor& editor, const juce::String& name)
    {
        editor.presetLibrary.setLockTimeout (100);
        editor.settingsPresetCombo.setText (name, juce::dontSendNotification);
        editor.saveSettingsPreset();
        EXPECT_EQ (editor.presetLibrary.unsavedPresetNames(), juce::StringArray (name));
        closeBoxes(); // "Settings files": kept by the window for now
    };
    auto alertMentions = [] (const juce::String& title, const juce::String& name)
    {
        if (!pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }))
            return false;
        auto* alert = gui_testing::currentAlertWindow();
        return alert->getName() == title && alert->getDescription().contains ("\"" + name + "\"");
    };

    {
        auto window = makeStandaloneWindow();
        closeBoxes();
        auto held = std::make_unique<SettingsFileLock> (window->getEditor()->presetLibrary.lockFile());
        ASSERT_TRUE (held->acquire (0));

        // Reset: tried once more, then kept beside the library, and the user is told which.
        // One action, one wait for the lock: the new window's opening write does not wait
        // out its own time-out (5 s) after the retry waited out this one.
        saveWhileLocked (*window->getEditor(), "Before reset");
        constexpr int retryWaitMs = 1000;
        window->getEditor()->presetLibrary.setLockTimeout (retryWaitMs);
        const auto resetStarted = juce::Time::getMillisecondCounterHiRes();
        window->resetToDefaultState();
        EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - resetStarted, retryWaitMs - 50) << "the retry waited";
        EXPECT_EQ (window->getEditor()->presetLibrary.lockTimeOutsWaited(), 0)
            << "the reset waited for the lock twice: the new window's opening waited too";
        EXPECT_TRUE (alertMentions ("Presets not saved", "Before reset"));
        closeBoxes();

        // Quit from the window: the same, and the program ends only after the box.
        saveWhileLocked (*window->getEditor(), "Before quit");
        bool quitCalled = false;
        window->keepPresetsThenQuit ([&quitCalled] { quitCalled = true; });
        EXPECT_TRUE (alertMentions ("Presets not saved", "Before quit"));
        EXPECT_FALSE (quitCalled);
        closeBoxes();
        EXPECT_TRUE (pumpUntil ([&quitCalled] { return quitCalled; }));
        EXPECT_FALSE (libraryNames().contains ("Before reset"));
        held.reset();
    }

    // The next start writes both into the library.
    auto next = makeStandaloneWindow();
    const auto names = libraryNames();
    EXPECT_TRUE (names.contains ("Before reset")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("Before quit")) << names.joinIntoString (", ");
    closeBoxes();
}

TEST (MainWindow, LoadingAStateKeepsThePresetsTheWindowCouldNotWriteAndWritesThemOnceItCan)
{
    const auto file = makeTempFolder().getChildFile ("from another run.quillet");
    {
        TarnwellAudioProcessor other;
        EditorStateChild child;
        SettingsPreset fromFile;
        fromFile.name = "FromFile";
        child.presets.push_back (fromFile);
        EditorStateTree::write (other, child);
        ASSERT_TRUE (file.replaceWithData (stateOf (other).getData(), stateOf (other).getSize()));
    }

    // Options > "Load a saved state..." with the lock free again, or still held by the
    // other program.
    for (const bool lockFreeAtLoad : { true, false })
    {
        SCOPED_TRACE (lockFreeAtLoad ? "the lock is free again" : "the lock is still held");
        const juce::String name = lockFreeAtLoad ? "Before load" : "Held through load";
        auto window = makeStandaloneWindow();
        closeBoxes();
        auto* editor = window->getEditor();
        editor->settingsPresetCombo.setText ("Old", juce::dontSendNotification);
        editor->saveSettingsPreset();
        ASSERT_TRUE (libraryNames().contains ("Old"));
        LibraryLockHeldElsewhere held (editor->presetLibrary.lockFile());
        ASSERT_TRUE (held.isHeld());
        editor->presetLibrary.setLockTimeout (100);
        editor->settingsPresetCombo.setText (name, juce::dontSendNotification);
        editor->saveSettingsPreset();
        const int old = SettingsPresets::indexOfSettingsPreset (editor->settingsPresets, "Old");
        ASSERT_GE (old, 0);
        editor->onDeleteSettingsPresetConfirmed (1, old, "Old");
        ASSERT_EQ (editor->presetLibrary.unsavedPresetNames(), juce::StringArray (name, "Old"));
        closeBoxes();
        if (lockFreeAtLoad)
        {
            ASSERT_TRUE (held.release());
        }

        ASSERT_TRUE (window->loadStateFromFile (file));
        ASSERT_EQ (window->getEditor(), editor);
        EXPECT_TRUE (listHas (editor->mainPresetCombo, "FromFile"));
        closeBoxes();
        // Written or not, the window shows its changes as the user made them, and so does
        // the state it gives the engine.
        EXPECT_TRUE (listHas (editor->mainPresetCombo, name));
        EXPECT_FALSE (listHas (editor->mainPresetCombo, "Old"));
        const auto loaded = editorPartOf (window->getProcessor());
        EXPECT_TRUE (hasPresetNamed (loaded, name));
        EXPECT_FALSE (hasPresetNamed (loaded, "Old")) << "the state does not bring back a deleted preset";
        const auto loadedState = stateOf (window->getProcessor());

        bool quitCalled = false;
        if (lockFreeAtLoad)
        {
            EXPECT_TRUE (libraryNames().contains (name)) << libraryNames().joinIntoString (", ");
            EXPECT_FALSE (libraryNames().contains ("Old"));
            EXPECT_TRUE (editor->presetLibrary.unsavedEdits().empty());
            window->keepPresetsThenQuit ([&quitCalled] { quitCalled = true; });
            EXPECT_TRUE (quitCalled) << "nothing left to tell";
        }
        else
        {
            EXPECT_EQ (editor->presetLibrary.unsavedPresetNames(), juce::StringArray (name, "Old"));
            window->keepPresetsThenQuit ([&quitCalled] { quitCalled = true; });
            ASSERT_TRUE (pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }));
            EXPECT_EQ (gui_testing::currentAlertWindow()->getName(), "Presets not saved");
            EXPECT_TRUE (gui_testing::currentAlertWindow()->getDescription().contains ("\"" + name + "\""));
            closeBoxes();
            EXPECT_TRUE (pumpUntil ([&quitCalled] { return quitCalled; }));
            ASSERT_TRUE (held.release());
            auto next = makeStandaloneWindow();
            EXPECT_TRUE (libraryNames().contains (name)) << "the next start writes it";
            closeBoxes();
            // The next start loads the state the loaded window left.
            const auto stateFile = file.getSiblingFile ("left by the load.quillet");
            ASSERT_TRUE (stateFile.replaceWithData (loadedState.getData(), loadedState.getSize()));
            ASSERT_TRUE (next->loadStateFromFile (stateFile));
            closeBoxes();
            EXPECT_FALSE (libraryNames().contains ("Old")) << "the deleted preset does not come back";
            EXPECT_TRUE (libraryNames().contains (name));
        }
    }
    file.getParentDirectory().deleteRecursively();
}

TEST (MainWindow, LoadingAStateShowsEachWaitingPresetOnceAndItIsWrittenOnce)
{
    // The cases and what must hold are in WaitingEditsAcrossARestore.h; each case has a
    // HOME, and so a library, of its own.
    const auto testHome = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    ASSERT_TRUE (testHome.isDirectory());
    const auto folder = makeTempFolder();
    int caseNumber = 0;
    for (const auto& c : waiting_edits::cases)
    {
        SCOPED_TRACE (c.what);
        const auto home = testHome.getChildFile ("case " + juce::String (++caseNumber));
        ASSERT_TRUE (home.createDirectory());
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        auto window = makeStandaloneWindow();
        closeBoxes();
        auto* editor = window->getEditor();
        auto& engine = window->getProcessor();
        waiting_edits::saveWhatTheLibraryHolds (*editor, engine, c);
        LibraryLockHeldElsewhere held (editor->presetLibrary.lockFile());
        ASSERT_TRUE (held.isHeld());
        editor->presetLibrary.setLockTimeout (100);
        waiting_edits::makeWaitingChanges (*editor, engine, c);
        ASSERT_FALSE (editor->presetLibrary.unsavedEdits().empty());

        // Options > "Load a saved state...".
        const auto restored = folder.getChildFile ("restored " + juce::String (caseNumber) + ".quillet");
        const auto state = waiting_edits::restoredState (engine, c);
        ASSERT_TRUE (restored.replaceWithData (state.getData(), state.getSize()));
        if (c.lockFreeAtRestore)
        {
            ASSERT_TRUE (held.release());
        }
        ASSERT_TRUE (window->loadStateFromFile (restored));
        ASSERT_EQ (window->getEditor(), editor);
        closeBoxes();
        waiting_edits::expectShownOnce (*editor, engine);

        // The lock is free: quitting writes what still waits, and the next start loads the
        // state the loaded window left.
        const auto left = folder.getChildFile ("left " + juce::String (caseNumber) + ".quillet");
        const auto leftState = stateOf (engine);
        ASSERT_TRUE (left.replaceWithData (leftState.getData(), leftState.getSize()));
        if (!c.lockFreeAtRestore)
        {
            ASSERT_TRUE (held.release());
        }
        bool quitCalled = false;
        window->keepPresetsThenQuit ([&quitCalled] { quitCalled = true; });
        EXPECT_TRUE (pumpUntil ([&quitCalled] { return quitCalled; }));
        closeBoxes();
        window.reset();
        auto next = makeStandaloneWindow();
        closeBoxes();
        ASSERT_TRUE (next->loadStateFromFile (left));
        closeBoxes();
        EXPECT_TRUE (next->getEditor()->presetLibrary.journalFiles().isEmpty()) << "written, none kept aside";
        waiting_edits::expectWrittenOnce (*next->getEditor());
    }
    folder.deleteRecursively();
}
