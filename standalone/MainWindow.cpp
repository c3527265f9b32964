#include "standalone/MainWindow.h"

#include "editor/MessageBoxes.h"
#include "settings/PresetLibrary.h"

#include "standalone/AudioSettingsPanel.h"
#include "standalone/JackMessages.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using MainWindow = TarnwellApplication::MainWindow;

const juce::Rectangle<int> MainWindow::optionsButtonBounds { 8, 6, 60, 18 };
const juce::Point<int> MainWindow::initialPosition { 100, 100 };

namespace
{
constexpr float symbolStrokeThickness = 0.15f;

void requestQuit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

/** How long the audio device may take to close when the program ends. Closing takes
    milliseconds; a sound server that stopped answering (a hung JACK server) would make
    it wait for ever. */
constexpr int deviceCloseDeadlineMs = 3000;

/** Ends the process unless the scope is left within the deadline: by the termination
    signal that asked for the quit, or with the given exit code. For the very last step of
    quitting only, once everything the program keeps has been written: what is cut short
    then is what the system cleans up anyway. */
class ProcessEndsUnlessDoneWithin
{
public:
    ProcessEndsUnlessDoneWithin (int milliseconds, int exitCode)
        : watcher ([this, milliseconds, exitCode]
                   {
                       std::unique_lock<std::mutex> lock (mutex);
                       if (! doneInTime.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return done; }))
                           TarnwellApplication::endProcessNow (exitCode);
                   })
    {
    }

    ~ProcessEndsUnlessDoneWithin()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            done = true;
        }
        doneInTime.notify_one();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable doneInTime;
    bool done = false;
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE (ProcessEndsUnlessDoneWithin)
};
} // namespace

MainWindow::MainWindow (const juce::String& name)
    : optionsButton ("Options")
{
    setName (name);
    setOpaque (true);

    processor.runningStandalone.store (true);

    // Default devices, two channels each way; no set-up is restored between runs. When
    // nothing can be opened (no sound card, a busy device) the settings dialog says so,
    // with what JUCE said here. Looking for a JACK server that is not there is not worth a
    // word on the terminal.
    JackMessages::quietenLibraryMessages();
    deviceOpenError = deviceManager.initialise (2, 2, nullptr, true);
    // Where no device type lists a device JUCE chooses none, and the dialog's type list
    // would read empty: the first type is shown, with nothing opened.
    if (deviceManager.getCurrentAudioDeviceType().isEmpty())
        if (const auto& types = deviceManager.getAvailableDeviceTypes(); ! types.isEmpty())
            deviceManager.setCurrentAudioDeviceType (types.getFirst()->getTypeName(), false);

    player.setProcessor (&processor);
    deviceManager.addAudioCallback (&player);
    deviceManager.addMidiInputDeviceCallback ({}, &player);

    // Until here nothing was written, and a termination signal ended the program at once;
    // the editor reads and writes the settings and presets, so from now on a signal quits
    // the orderly way.
    TarnwellApplication::windowStartsWriting();
    installEditor (std::make_unique<TarnwellAudioProcessorEditor> (processor));

    optionsButton.addListener (this);
    optionsButton.setTriggeredOnMouseDown (true);

    minimiseButton = createTitleBarButton (minimiseButtonKind);
    closeButton = createTitleBarButton (closeButtonKind);
    minimiseButton->addListener (this);
    closeButton->addListener (this);
    minimiseButton->setTooltip ("Minimise");
    closeButton->setTooltip ("Close");

    addAndMakeVisible (optionsButton);
    addAndMakeVisible (*minimiseButton);
    addAndMakeVisible (*closeButton);
    addAndMakeVisible (*editor);

    // The size comes first: laid out while still 0 x 0 (as putting it on the desktop
    // does on X11), the window would squeeze the editor to nothing and then follow it.
    setBounds (windowBoundsForEditor().withPosition (initialPosition));
    resized();

    // Borderless: the title bar is drawn here, and the system does not resize the window.
    addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    setVisible (true);
    toFront (true);
}

MainWindow::~MainWindow()
{
    audioSettingsDialog.reset();

    deviceManager.removeMidiInputDeviceCallback ({}, &player);
    deviceManager.removeAudioCallback (&player);
    player.setProcessor (nullptr);

    removeFromDesktop();
    // The editor writes what it keeps (settings, presets) as it goes. In shutdown a
    // termination signal lets that finish and the device close, and ends the program
    // once shutdown is over.
    editor.reset();
    TarnwellApplication::lastWriteDone();

    // The device closes last, with nothing left unwritten: a device that cannot close in
    // time (its sound server hung) does not keep the program from ending.
    const auto* app = juce::JUCEApplicationBase::getInstance();
    const ProcessEndsUnlessDoneWithin deadline (deviceCloseDeadlineMs,
                                                app != nullptr ? app->getApplicationReturnValue() : 0);
    deviceManager.closeAudioDevice();
}

std::unique_ptr<DocumentWindowChromeButton> MainWindow::createTitleBarButton (int kind)
{
    juce::Path shape;

    if (kind == closeButtonKind)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, symbolStrokeThickness);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, symbolStrokeThickness);
        return std::make_unique<DocumentWindowChromeButton> ("close", juce::Colour (closeColour), shape, shape);
    }

    if (kind == minimiseButtonKind)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, symbolStrokeThickness);
        return std::make_unique<DocumentWindowChromeButton> ("minimise", juce::Colour (minimiseColour), shape, shape);
    }

    return nullptr;
}

void MainWindow::installEditor (std::unique_ptr<TarnwellAudioProcessorEditor> newEditor)
{
    editor = std::move (newEditor);
    editor->setScaleFactor (1.0f);
    editor->setOpaque (true);
    // The window follows the editor; nothing of the window limits the editor's size.
    editor->setConstrainer (nullptr);
}

juce::Rectangle<int> MainWindow::windowBoundsForEditor() const
{
    const int editorWidth = editor != nullptr ? editor->getWidth() : 0;
    const int editorHeight = editor != nullptr ? editor->getHeight() : 0;
    return getBounds().withSize (juce::jmax (1, editorWidth), juce::jmax (1, editorHeight) + titleBarHeight);
}

//==============================================================================
void MainWindow::mouseDown (const juce::MouseEvent& e)
{
    dragging = dragArea.contains (e.getPosition());
    if (dragging)
    {
        mouseScreenPositionAtMouseDown = e.getScreenPosition();
        windowPositionAtMouseDown = getPosition();
    }
}

void MainWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        setTopLeftPosition (windowPositionAtMouseDown + (e.getScreenPosition() - mouseScreenPositionAtMouseDown));
}

void MainWindow::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void MainWindow::userTriedToCloseWindow()
{
    requestQuit();
}

void MainWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));

    const auto titleBar = getLocalBounds().withHeight (juce::jmin (getHeight(), titleBarHeight));
    g.setColour (juce::Colour (titleBarColour));
    g.fillRect (titleBar);

    g.setColour (juce::Colour (titleTextColour));
    g.setFont (juce::Font (titleFontHeight, juce::Font::plain));
    g.drawText (getName(), titleBar, juce::Justification::centred, false);
}

void MainWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    const int t = juce::jmin (h, titleBarHeight);

    optionsButton.setBounds (optionsButtonBounds);

    if (closeButton != nullptr)
        closeButton->setBounds (w - titleButtonWidth, 0, titleButtonWidth, titleBarHeight);

    int minimiseX = w - titleButtonWidth;
    if (closeButton != nullptr)
        minimiseX -= titleButtonWidth;
    if (minimiseButton != nullptr)
        minimiseButton->setBounds (minimiseX, 0, titleButtonWidth, titleBarHeight);

    const int dragLeft = optionsButton.getRight();
    dragArea = { dragLeft, 0, minimiseX - dragLeft, t };

    if (editor != nullptr)
        editor->setBounds (0, t, w, h - t);
}

void MainWindow::childBoundsChanged (juce::Component* child)
{
    if (child == nullptr || child != editor.get() || followingEditor)
        return;

    const auto target = windowBoundsForEditor();
    if (target.getWidth() == getWidth() && target.getHeight() == getHeight())
        return;

    const juce::ScopedValueSetter<bool> following (followingEditor, true);
    setBounds (target);
    resized();
}

//==============================================================================
void MainWindow::buttonClicked (juce::Button* button)
{
    if (button == minimiseButton.get())
    {
        if (auto* peer = getPeer())
            peer->setMinimised (true);
    }
    else if (button == closeButton.get())
    {
        requestQuit();
    }
    else if (button == &optionsButton)
    {
        showOptionsMenu();
    }
}

juce::PopupMenu MainWindow::createOptionsMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetStateItem, TRANS ("Reset to default state"));
    return menu;
}

void MainWindow::showOptionsMenu()
{
    createOptionsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                                       [window = SafePointer<MainWindow> (this)] (int result)
                                       {
                                           if (window != nullptr && result != 0)
                                               window->handleOptionsMenuResult (result);
                                       });
}

void MainWindow::handleOptionsMenuResult (int itemId)
{
    switch (itemId)
    {
        case audioSettingsItem: showAudioSettingsDialog(); break;
        case saveStateItem: launchSaveChooser(); break;
        case loadStateItem: launchLoadChooser(); break;
        case resetStateItem: resetToDefaultState(); break;
        default: break;
    }
}

void MainWindow::showAudioSettingsDialog()
{
    if (audioSettingsDialog != nullptr)
    {
        if (audioSettingsDialog->isShowing())
        {
            audioSettingsDialog->toFront (true);
            return;
        }
        audioSettingsDialog.reset();
    }

    constexpr int selectorWidth = 620, selectorHeight = 420;
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = TRANS ("Audio/MIDI Settings");
    options.dialogBackgroundColour = juce::Colour (backgroundColour);
    options.content.setOwned (new AudioSettingsPanel (deviceManager, deviceOpenError, selectorWidth, selectorHeight));
    options.componentToCentreAround = this;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;

    audioSettingsDialog.reset (options.create());
    audioSettingsDialog->setAlwaysOnTop (true);
    audioSettingsDialog->setVisible (true);
    audioSettingsDialog->toFront (true);
}

void MainWindow::showPresetsNotWritten (const SettingsFileStatus& kept, std::function<void()> then)
{
    MessageBoxes::showAsync (juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle (TarnwellAudioProcessorEditor::titleForUnsavedPresets (kept))
                                 .withMessage (kept.message)
                                 .withButton (TRANS ("OK"))
                                 .withAssociatedComponent (this),
                             [then] (int)
                             {
                                 if (then)
                                     then();
                             });
}

void MainWindow::keepPresetsThenQuit (std::function<void()> quit, bool askNothing)
{
    const auto kept = editor != nullptr ? editor->keepUnsavedPresetEdits (!askNothing) : SettingsFileStatus();
    if (askNothing || kept.message.isEmpty())
    {
        quit();
        return;
    }
    if (quitPending)
        return; // the box is up already: its button quits
    quitPending = true;
    showPresetsNotWritten (kept, quit);
}

void MainWindow::resetToDefaultState()
{
    // The window is rebuilt from nothing: preset changes that could not be written yet
    // are written first, or kept for the next start, and the user is told which. One
    // action, one wait for the library's lock: when the retry waited it out, the new
    // window's opening write does not wait again.
    const LibraryLockWaitScope oneWait;
    if (editor != nullptr)
        if (const auto kept = editor->keepUnsavedPresetEdits (true); kept.message.isNotEmpty())
            showPresetsNotWritten (kept, nullptr);

    {
        juce::MemoryBlock defaults;
        TarnwellAudioProcessor freshEngine;
        freshEngine.getStateInformation (defaults);
        processor.setStateInformation (defaults.getData(), (int) defaults.getSize());

        // The EQ settings live outside the state, and the new editor starts from what the
        // engine runs: they are taken from the fresh engine too.
        processor.setOverlapSettings (freshEngine.lowOverlap.load(), freshEngine.midOverlap.load(),
                                      freshEngine.highOverlap.load(), freshEngine.overlapSlope.load());
        processor.setAttenuationFloors (freshEngine.lowAttenuation.load(), freshEngine.midAttenuation.load(),
                                        freshEngine.highAttenuation.load());

        // Learn mode travels in the editor's part of a state, which a fresh engine has
        // not: off and disarmed, so that no stray controller binds a parameter.
        processor.setMidiLearnActive (false);
    }

    {
        const juce::ScopedValueSetter<bool> following (followingEditor, true);
        installEditor (std::make_unique<TarnwellAudioProcessorEditor> (processor));
        addAndMakeVisible (*editor);
    }

    optionsButton.toFront (false);
    if (minimiseButton != nullptr)
        minimiseButton->toFront (false);
    if (closeButton != nullptr)
        closeButton->toFront (false);

    setBounds (windowBoundsForEditor());
    resized();
}
