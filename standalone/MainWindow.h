#pragma once

#include "standalone/DocumentWindowChromeButton.h"
#include "standalone/TarnwellApplication.h"

#include "editor/TarnwellAudioProcessorEditor.h"
#include "engine/TarnwellAudioProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The program's only window: a borderless desktop window with a title bar of its own
    (name, "Options" menu, minimise and close), hosting the engine's editor below it.
    It owns the audio device manager, the player that feeds the engine from the
    devices, the engine itself and the editor; it follows the editor's size. */
class TarnwellApplication::MainWindow : public juce::Component,
                                        public juce::Button::Listener
{
public:
    static constexpr int titleBarHeight = 26;
    static constexpr juce::uint32 backgroundColour = 0xff000000;
    static constexpr juce::uint32 titleBarColour = DocumentWindowChromeButton::titleBarColour;
    static constexpr juce::uint32 titleTextColour = 0xebffffff;
    static constexpr float titleFontHeight = 16.9f;
    static constexpr juce::uint32 closeColour = 0xff9a131d;
    static constexpr juce::uint32 minimiseColour = 0xffaa8811;
    static constexpr int titleButtonWidth = 31;
    static const juce::Rectangle<int> optionsButtonBounds;
    static const juce::Point<int> initialPosition;

    /** State files larger than this are refused unread: a state is a few kilobytes. */
    static constexpr juce::int64 maxStateFileBytes = 64 * 1024 * 1024;
    static constexpr const char* stateFileExtension = ".quillet";
    static constexpr const char* stateFilePattern = "*.quillet";

    /** Kinds of title-bar button for createTitleBarButton. */
    enum TitleBarButtonKind
    {
        minimiseButtonKind = 1,
        closeButtonKind = 4
    };

    /** Options menu item IDs. */
    enum OptionsMenuItem
    {
        audioSettingsItem = 1,
        saveStateItem = 2,
        loadStateItem = 3,
        resetStateItem = 4
    };

    explicit MainWindow (const juce::String& name);
    ~MainWindow() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void userTriedToCloseWindow() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override {}

    //==============================================================================
    /** The Options menu's items. */
    juce::PopupMenu createOptionsMenu() const;
    /** Runs the action of an Options menu item; 0 (dismissed) and unknown IDs do nothing. */
    void handleOptionsMenuResult (int itemId);

    /** Shows the audio/MIDI settings dialog, or brings the open one to front. */
    void showAudioSettingsDialog();

    /** Writes the engine's state to `file` through a temporary file beside it, which
        then replaces it; on failure the old file stays whole and a message box says why.
        Any name the file system takes for `file` works, used as it is (the save chooser
        adds ".quillet" before it comes here). A default (unchosen) file does nothing.
        Returns true when the file was written. */
    bool saveStateToFile (const juce::File& file);

    /** The writing half of saveStateToFile: an empty state is refused with a message box
        and never touches the file, which stays whole. */
    bool writeStateToFile (const juce::File& file, const juce::MemoryBlock& state);

    /** Reads a state file and hands it to the engine. A folder, a missing, unreadable,
        oversized or damaged file, and anything but a regular file (a named pipe, a device,
        a socket: refused at once, unopened) leaves the engine unchanged and shows a message box;
        a default (unchosen) file does nothing. Returns true when the state was applied. */
    bool loadStateFromFile (const juce::File& file);

    /** Gives the engine what a freshly started program has: the state of a freshly
        constructed engine, its EQ settings (not part of any state) and MIDI learn off
        and disarmed. Then rebuilds the editor. */
    void resetToDefaultState();

    /** Before the program quits: writes the editor's preset changes that could not be
        written yet, or keeps them in a journal beside the library. When some are left
        unwritten (or `askNothing`), a message box says which and where they are kept, and
        `quit` runs when it is closed; otherwise at once. With `askNothing` (a termination
        signal) nothing is retried or shown: the journal is written and `quit` runs. */
    void keepPresetsThenQuit (std::function<void()> quit, bool askNothing = false);

    //==============================================================================
    TarnwellAudioProcessor& getProcessor() noexcept { return processor; }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }
    TarnwellAudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    juce::DialogWindow* getAudioSettingsDialog() const noexcept { return audioSettingsDialog.get(); }
    juce::FileChooser* getCurrentFileChooser() const noexcept { return fileChooser.get(); }
    juce::TextButton& getOptionsButton() noexcept { return optionsButton; }
    juce::Button* getMinimiseButton() const noexcept { return minimiseButton.get(); }
    juce::Button* getCloseButton() const noexcept { return closeButton.get(); }
    juce::Rectangle<int> getDragArea() const noexcept { return dragArea; }
    bool isDraggingWindow() const noexcept { return dragging; }

    /** A minimise (kind 1) or close (kind 4) button; any other kind gives none. */
    static std::unique_ptr<DocumentWindowChromeButton> createTitleBarButton (int kind);

private:
    void installEditor (std::unique_ptr<TarnwellAudioProcessorEditor> newEditor);
    juce::Rectangle<int> windowBoundsForEditor() const;
    void showOptionsMenu();
    void createStateFileChooser (const juce::String& title);
    void launchSaveChooser();
    void launchLoadChooser();
    void saveStateToChosenFile (const juce::FileChooser& chooser);
    void loadStateFromChosenFile (const juce::FileChooser& chooser);
    void showStateFileProblem (const juce::String& title, const juce::String& message);
    void showPresetsNotWritten (const SettingsFileStatus& kept, std::function<void()> then);

    // Construction order matters: the destructor's explicit steps detach the player
    // and remove the editor before the members go in reverse order.
    juce::TextButton optionsButton;
    std::unique_ptr<DocumentWindowChromeButton> minimiseButton, closeButton;

    juce::Rectangle<int> dragArea;
    juce::Point<int> windowPositionAtMouseDown, mouseScreenPositionAtMouseDown;
    bool dragging = false;

    std::unique_ptr<juce::DialogWindow> audioSettingsDialog;
    std::unique_ptr<juce::FileChooser> fileChooser;

    juce::AudioDeviceManager deviceManager;
    /** What the device manager said when the default devices were opened at start. */
    juce::String deviceOpenError;
    juce::AudioProcessorPlayer player;
    TarnwellAudioProcessor processor;
    std::unique_ptr<TarnwellAudioProcessorEditor> editor;

    /** Raised while the window resizes itself, so that the editor's own bounds change
        does not start another round. */
    bool followingEditor = false;
    /** Raised while the box about unwritten presets stands before a quit. */
    bool quitPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
