#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The standalone program: one window that plays the engine on the computer's audio and
    MIDI devices. Several copies may run at once, each with its own window and devices. */
class TarnwellApplication : public juce::JUCEApplication
{
public:
    class MainWindow;

    /** How long the message thread may take to take up the quit a termination signal
        asks for before the signal ends the program as its default action would: longer
        than the preset library's lock wait and the save behind it, so that a busy window
        still writes what it keeps; a window stuck (in a sound server that stopped
        answering) does not keep the program from ending. */
    static constexpr int defaultSignalQuitTakenUpWithinMs = 10000;

    explicit TarnwellApplication (int signalQuitTakenUpWithinMs = defaultSignalQuitTakenUpWithinMs);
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

    /** Called by the window once its devices are open, right before it builds what reads
        and writes the settings and presets (the editor). Until then a termination signal
        ends the program at once: nothing is lost, and the message loop that quits the
        orderly way may not run for a long time (opening a device waits for ever on a
        sound server that stopped answering). From then on a signal quits the orderly way.
        Does not return while a signal is ending the program. */
    static void windowStartsWriting();

    /** Called by the window in shutdown once its editor is gone, before it closes its
        device: everything the program keeps is written. From now on a new termination
        signal ends the program at once; one that came before ends it once shutdown is
        over, the device closed. Does nothing outside shutdown. */
    static void lastWriteDone();

    /** Ends the process at once, for a last step of quitting that does not end in time:
        by the termination signal that asked for the quit, as that signal's default action
        would, when one did; otherwise with `exitCode`. */
    [[noreturn]] static void endProcessNow (int exitCode);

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

    const int signalQuitTakenUpWithinMs;
    std::unique_ptr<MainWindow> mainWindow;
    /** Turns Ctrl+C (SIGINT), SIGTERM (a session ending, `kill`) and SIGHUP (the terminal
        closing) into an orderly quit, as the close button gives, at whose end (everything
        written, the device closed) the signal ends the program as its default action
        would: every signal quit ends by its signal. Once such a signal came, the next one
        ends the program at once. During shutdown the first one lets the window's last
        writes and the device's close finish; once everything is written, one ends it at
        once. Before the window writes anything the first one ends it at once; when the
        message thread does not take the quit up in time, or the last writes do not end in
        time, the watchdog ends it as the signal would. */
    std::unique_ptr<TerminationWatcher> terminationWatcher;

    JUCE_DECLARE_NON_COPYABLE (TarnwellApplication)
};
