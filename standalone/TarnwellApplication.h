#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The standalone program: one window that plays the engine on the computer's audio and
    MIDI devices. Several copies may run at once, each with its own window and devices. */
class TarnwellApplication : public juce::JUCEApplication
{
public:
    class MainWindow;

    TarnwellApplication();
    ~TarnwellApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    /** A termination signal's quit: like systemRequestedQuit, but nothing is asked or shown. */
    void quitOnSignal();

    /** The window, or nullptr before initialise and after shutdown. */
    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    /** Moves an older "Quillet.settings" into "Velmont Sound" / "Quillet" in the user's
        application-data folder. Runs at most once per process; failures are ignored. */
    static void migrateLegacySettingsFile();

    /** The move itself, inside the given application-data folder (not guarded). */
    static void moveLegacySettingsFile (const juce::File& applicationDataFolder);

    /** True when an X display can be reached; otherwise `reason` says why not. */
    static bool canReachDisplay (juce::String& reason);

private:
    class TerminationWatcher;

    std::unique_ptr<MainWindow> mainWindow;
    /** Turns Ctrl+C (SIGINT), SIGTERM (a session ending, `kill`) and SIGHUP (the terminal
        closing) into an orderly quit, as the close button gives. Once quitting has begun
        (such a signal came, or shutdown started), the next one ends the program at once. */
    std::unique_ptr<TerminationWatcher> terminationWatcher;

    JUCE_DECLARE_NON_COPYABLE (TarnwellApplication)
};
