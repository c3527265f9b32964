// What happens once per process: quit requests (the close button, the system's close
// request and the termination signals end the message loop, which cannot be undone),
// start-up without a display (which quits), and the one-time move of the older settings
// file. Each test needs a process of its own; ctest runs every test separately.

#include "GuiTestSupport.h"

#include "settings/PresetLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

namespace
{
bool quitRequested()
{
    return juce::MessageManager::getInstance()->hasStopMessageBeenSent();
}

/** The handler a signal has now. */
void (*currentHandler (int signalNumber)) (int)
{
    struct sigaction current {};
    sigaction (signalNumber, nullptr, &current);
    return current.sa_handler;
}

struct TerminationSignal
{
    int number;
    const char* name;
};

void PrintTo (const TerminationSignal& signal, std::ostream* out)
{
    *out << signal.name;
}

class StandaloneSignals : public testing::TestWithParam<TerminationSignal>
{
};

/** For death tests, whose child is the program a signal ends: the child is a new start
    of this test program (a copy of the running process could not share its display
    connection and threads), and what it leaves in the temporary folder (its fresh HOME
    among it) goes into a folder of the parent's, removed afterwards, as a child that a
    signal ends cleans up nothing. The child, running the test from its start, finds
    the parent's folder in its environment. */
class ChildProcessScope
{
public:
    ChildProcessScope()
    {
        GTEST_FLAG_SET (death_test_style, "threadsafe");
        if (const char* parentFolder = std::getenv (folderVariable))
        {
            folder = juce::File (parentFolder);
            return;
        }

        if (const char* tmp = std::getenv ("TMPDIR"))
            previousTmp = tmp;
        folder = juce::File::createTempFile ("tarnwell-child");
        folder.createDirectory();
        owned = true;
        setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
        setenv (folderVariable, folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ChildProcessScope()
    {
        if (! owned)
            return;
        unsetenv (folderVariable);
        if (previousTmp)
            setenv ("TMPDIR", previousTmp->c_str(), 1);
        else
            unsetenv ("TMPDIR");
        folder.deleteRecursively();
    }

    /** A file the child and this process both reach. */
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** True in the child, which runs the test from its start too: what the parent checks
        after a child ended is left to the parent. */
    bool isTheChild() const noexcept { return ! owned; }

private:
    static constexpr const char* folderVariable = "TARNWELL_TEST_CHILD_FOLDER";
    std::optional<std::string> previousTmp;
    juce::File folder;
    bool owned = false;
};

/** What a message thread stuck in a sound server does: nothing, for a long time. Waits
    without dispatching any message, for `seconds` at most. */
void blockTheMessageThreadFor (int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (seconds);
    while (std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_until (until);
}

/** Now on the steady clock, which all processes of the machine share, in nanoseconds. */
juce::int64 steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/** Closes every message box as it comes, until none comes. */
void closeMessageBoxes()
{
    for (int i = 0; i < 10; ++i)
    {
        if (! gui_testing::pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }, 300))
            return;
        juce::Component::SafePointer<juce::AlertWindow> alert (gui_testing::currentAlertWindow());
        alert->exitModalState (0);
        gui_testing::pumpUntil ([&alert] { return alert == nullptr || gui_testing::currentAlertWindow() != alert; },
                                2000);
    }
}

/** Saves a preset in the program's window while another program holds the library's
    lock, so that it cannot be written; returns the lock, held. */
std::unique_ptr<SettingsFileLock> saveWhileTheLibraryIsLocked (TarnwellApplication& app, const juce::String& name)
{
    auto& editor = *app.getMainWindow()->getEditor();
    auto held = std::make_unique<SettingsFileLock> (editor.presetLibrary.lockFile());
    EXPECT_TRUE (held->acquire (0));
    editor.presetLibrary.setLockTimeout (100);
    editor.settingsPresetCombo.setText (name, juce::dontSendNotification);
    editor.saveSettingsPreset();
    EXPECT_EQ (editor.presetLibrary.unsavedPresetNames(), juce::StringArray (name));
    closeMessageBoxes(); // "Settings files": the window keeps it for now
    return held;
}

/** The edits kept beside the library for the next start. */
juce::String journalText (const juce::File& appData = SettingsFiles::defaultAppDataFolder())
{
    juce::String text;
    SettingsFiles files (appData);
    for (const auto& f : PresetLibrary (files).journalFiles())
        text << f.loadFileAsString();
    return text;
}
} // namespace

// Ctrl+C, `kill` and the terminal closing all end the program the way its close button
// does: through the message loop, so that the window releases its devices first. After
// shutdown, while JUCE itself shuts down, the signal ends the program at once.
TEST_P (StandaloneSignals, EndTheMessageLoopAndAfterShutdownEndTheProgramAtOnce)
{
    const int signalNumber = GetParam().number;
    ASSERT_NE (currentHandler (signalNumber), SIG_IGN) << "the test process ignores " << GetParam().name;

    {
        const ChildProcessScope child;
        EXPECT_EXIT (
            {
                {
                    gui_testing::ApplicationFixture f;
                    f.app->initialise ({});
                }
                raise (signalNumber);
                std::_Exit (0);
            },
            testing::KilledBySignal (signalNumber), "")
            << GetParam().name << " after shutdown";
    }

    gui_testing::ApplicationFixture f;
    f.app->initialise ({});
    ASSERT_NE (f.app->getMainWindow(), nullptr);
    ASSERT_FALSE (quitRequested()) << "run each quit test in a process of its own";

    ASSERT_EQ (raise (signalNumber), 0);
    EXPECT_TRUE (gui_testing::pumpUntil (quitRequested, 2000)) << GetParam().name << " did not quit";
    // Only a request: the window stays until shutdown closes it in order.
    EXPECT_NE (f.app->getMainWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (TerminationSignals, StandaloneSignals,
                          testing::Values (TerminationSignal { SIGINT, "SIGINT" },
                                           TerminationSignal { SIGTERM, "SIGTERM" },
                                           TerminationSignal { SIGHUP, "SIGHUP" }),
                          [] (const testing::TestParamInfo<TerminationSignal>& signal)
                          { return std::string (signal.param.name); });

// Once quitting has begun, asking again ends the program at once: a quit that hangs (the
// message thread stuck in a sound server that stopped answering) must not make further
// Ctrl+C or SIGTERM mere bytes in a pipe that nobody reads. In a child process: the
// second signal ends it before raise() returns, with the message thread doing nothing.
TEST (StandaloneSignals, OnceQuittingHasBegunTheNextSignalEndsTheProgramAtOnce)
{
    // Hang-ups stay ignored when they were (nohup): then they are left out here.
    std::vector<int> signals { SIGINT, SIGTERM };
    if (currentHandler (SIGHUP) != SIG_IGN)
        signals.push_back (SIGHUP);

    const ChildProcessScope child;
    for (size_t i = 0; i < signals.size(); ++i)
    {
        // The same signal again, and another one.
        for (const int second : { signals[i], signals[(i + 1) % signals.size()] })
        {
            const int first = signals[i];
            SCOPED_TRACE (testing::Message() << "signal " << first << ", then " << second);
            EXPECT_EXIT (
                {
                    gui_testing::ApplicationFixture f;
                    f.app->initialise ({});
                    if (f.app->getMainWindow() == nullptr || quitRequested())
                        std::_Exit (2);
                    raise (first);
                    if (! gui_testing::pumpUntil (quitRequested, 2000))
                        std::_Exit (3);
                    raise (second);
                    std::_Exit (0);
                },
                testing::KilledBySignal (second), "");
        }
    }
}

// While shutdown closes the window (and with it the audio device, which a hung sound
// server can hold), the message loop has ended: a signal ends the program at once.
TEST (StandaloneSignals, WhileShutdownClosesTheWindowASignalEndsTheProgramAtOnce)
{
    const ChildProcessScope child;
    EXPECT_EXIT (
        {
            gui_testing::ApplicationFixture f;
            f.app->initialise ({});
            if (f.app->getMainWindow() == nullptr)
                std::_Exit (2);
            f.app->getMainWindow()->userTriedToCloseWindow();
            if (! quitRequested())
                std::_Exit (3);

            struct SignalsAsTheWindowGoes : juce::ComponentListener
            {
                void componentBeingDeleted (juce::Component&) override { raise (SIGTERM); }
            } listener;
            f.app->getMainWindow()->addComponentListener (&listener);
            f.app->shutdown();
            std::_Exit (0);
        },
        testing::KilledBySignal (SIGTERM), "");
}

// A signal whose quit the message thread does not take up (stuck in a sound server that
// stopped answering) still ends the program, as the signal's own default action would,
// once the agreed time has passed; not sooner, so that a window busy for a moment (the
// preset library's lock wait) still writes what it keeps.
TEST (StandaloneSignals, AQuitTheMessageThreadDoesNotTakeUpEndsTheProgramInTime)
{
    constexpr int takenUpWithinMs = 1000;
    const ChildProcessScope child;
    const auto signalSentAt = child.file ("signal sent at");

    EXPECT_EXIT (
        {
            gui_testing::ApplicationFixture f (takenUpWithinMs);
            f.app->initialise ({});
            if (f.app->getMainWindow() == nullptr || ! signalSentAt.replaceWithText (juce::String (steadyNanoseconds())))
                std::_Exit (2);
            raise (SIGTERM);
            blockTheMessageThreadFor (60);
            std::_Exit (0);
        },
        testing::KilledBySignal (SIGTERM), "");

    ASSERT_TRUE (signalSentAt.existsAsFile());
    const auto waitedMs = (steadyNanoseconds() - signalSentAt.loadFileAsString().getLargeIntValue()) / 1000000;
    EXPECT_GE (waitedMs, takenUpWithinMs) << "the program ended before the message thread had its time";
}

// Started under nohup, closing the terminal is meant to leave the program running.
TEST (StandaloneSignals, IgnoredHangUpsStayIgnored)
{
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);
    ASSERT_EQ (sigaction (SIGHUP, &ignore, &before), 0);

    {
        gui_testing::ApplicationFixture f;
        f.app->initialise ({});
        ASSERT_NE (f.app->getMainWindow(), nullptr);
        EXPECT_EQ (currentHandler (SIGHUP), SIG_IGN);

        ASSERT_EQ (raise (SIGHUP), 0);
        EXPECT_FALSE (gui_testing::pumpUntil (quitRequested, 300));
    }

    EXPECT_EQ (currentHandler (SIGHUP), SIG_IGN);
    sigaction (SIGHUP, &before, nullptr);
}

TEST (StandaloneQuit, SystemRequestedQuitEndsTheMessageLoop)
{
    gui_testing::ApplicationFixture f;
    ASSERT_FALSE (quitRequested()) << "run each quit test in a process of its own";
    f.app->systemRequestedQuit();
    EXPECT_TRUE (quitRequested());
}

TEST (StandaloneQuit, CloseButtonQuits)
{
    gui_testing::ApplicationFixture f;
    f.app->initialise ({});
    ASSERT_NE (f.app->getMainWindow(), nullptr);
    ASSERT_FALSE (quitRequested()) << "run each quit test in a process of its own";

    auto* close = f.app->getMainWindow()->getCloseButton();
    static_cast<juce::Component*> (close)->mouseDown (gui_testing::mouseEventAt (*close, { 15, 13 }, { 15, 13 }));
    EXPECT_FALSE (quitRequested()) << "the close button acts on release";
    static_cast<juce::Component*> (close)->mouseUp (gui_testing::mouseEventAt (*close, { 15, 13 }, { 15, 13 }));
    EXPECT_TRUE (quitRequested());
}

TEST (StandaloneQuit, SystemCloseRequestForTheWindowQuits)
{
    gui_testing::ApplicationFixture f;
    f.app->initialise ({});
    ASSERT_NE (f.app->getMainWindow(), nullptr);
    ASSERT_FALSE (quitRequested()) << "run each quit test in a process of its own";

    f.app->getMainWindow()->userTriedToCloseWindow();
    EXPECT_TRUE (quitRequested());
}

TEST (TarnwellApplication, InitialiseWithoutADisplaySaysWhyAndQuits)
{
    const juce::String display (std::getenv ("DISPLAY"));
    ASSERT_TRUE (display.isNotEmpty()) << "run this test on a (virtual) display";

    juce::String reason;
    EXPECT_TRUE (TarnwellApplication::canReachDisplay (reason));

    unsetenv ("DISPLAY");
    EXPECT_FALSE (TarnwellApplication::canReachDisplay (reason));
    EXPECT_TRUE (reason.contains ("DISPLAY")) << reason;

    setenv ("DISPLAY", ":4711", 1);
    EXPECT_FALSE (TarnwellApplication::canReachDisplay (reason));
    EXPECT_TRUE (reason.contains (":4711")) << reason;

    {
        gui_testing::ApplicationFixture f;
        f.app->initialise ({});
        EXPECT_EQ (f.app->getMainWindow(), nullptr);
        EXPECT_EQ (juce::JUCEApplicationBase::getInstance()->getApplicationReturnValue(), 1);
        EXPECT_TRUE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    }
    setenv ("DISPLAY", display.toRawUTF8(), 1);
}

TEST (LegacySettingsMove, RunsOncePerProcessInTheUsersFolder)
{
    // HOME is a fresh folder for every test run, so this is the test's own ~/.config.
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    ASSERT_FALSE (gui_testing::legacyMoveTargetIn (appData).exists()) << "needs a fresh HOME";

    gui_testing::writeTextFile (gui_testing::legacyTopSourceIn (appData), "first");
    TarnwellApplication::migrateLegacySettingsFile();
    EXPECT_EQ (gui_testing::legacyMoveTargetIn (appData).loadFileAsString(), "first");
    EXPECT_FALSE (gui_testing::legacyTopSourceIn (appData).exists());

    // A second call in the same process does nothing, even with work to do.
    ASSERT_TRUE (gui_testing::legacyMoveTargetIn (appData).deleteFile());
    gui_testing::writeTextFile (gui_testing::legacyTopSourceIn (appData), "second");
    TarnwellApplication::migrateLegacySettingsFile();
    EXPECT_FALSE (gui_testing::legacyMoveTargetIn (appData).exists());
    EXPECT_TRUE (gui_testing::legacyTopSourceIn (appData).existsAsFile());
}

// A preset that could not be written is kept for the next start and named to the user
// before the program ends; a termination signal asks nothing and only keeps it.
TEST (StandaloneQuit, APresetNotYetWrittenIsNamedBeforeTheProgramEnds)
{
    gui_testing::ApplicationFixture f;
    f.app->initialise ({});
    ASSERT_NE (f.app->getMainWindow(), nullptr);
    ASSERT_FALSE (quitRequested()) << "run each quit test in a process of its own";
    closeMessageBoxes();
    const auto held = saveWhileTheLibraryIsLocked (*f.app, "Unwritten");

    f.app->getMainWindow()->userTriedToCloseWindow();
    ASSERT_TRUE (gui_testing::pumpUntil ([] { return gui_testing::currentAlertWindow() != nullptr; }, 5000));
    EXPECT_EQ (gui_testing::currentAlertWindow()->getName(), "Presets not saved");
    EXPECT_TRUE (gui_testing::currentAlertWindow()->getDescription().contains ("\"Unwritten\""));
    EXPECT_FALSE (quitRequested()) << "the box comes first";
    EXPECT_TRUE (journalText().contains ("Unwritten"));

    closeMessageBoxes();
    EXPECT_TRUE (gui_testing::pumpUntil (quitRequested, 2000));
}

TEST (StandaloneSignals, APresetNotYetWrittenIsKeptWhenASignalEndsTheProgram)
{
    gui_testing::ApplicationFixture f;
    f.app->initialise ({});
    ASSERT_NE (f.app->getMainWindow(), nullptr);
    ASSERT_FALSE (quitRequested()) << "run each quit test in a process of its own";
    closeMessageBoxes();
    const auto held = saveWhileTheLibraryIsLocked (*f.app, "Unwritten");

    ASSERT_EQ (raise (SIGTERM), 0);
    EXPECT_TRUE (gui_testing::pumpUntil (quitRequested, 2000));
    EXPECT_EQ (gui_testing::currentAlertWindow(), nullptr) << "nothing is asked";
    EXPECT_TRUE (journalText().contains ("Unwritten"));
}

// A logout right after the close button: the window's editor still writes what it keeps
// (here it waits for the library's lock, which another holder has, then writes the
// library or a journal) when SIGTERM comes. That signal lets the writing finish and ends
// the program after it, with nothing lost and no temporary file left; a second signal
// ends it at once, and should the writing hang the watchdog ends it in the agreed time.
TEST (StandaloneSignals, ASignalDuringTheLastWritesLetsThemFinish)
{
    struct Case
    {
        const char* what;
        std::vector<int> signals;
        bool lockLetGoAfterTheSignals;
        int lockWaitMs;
        int takenUpWithinMs;
        int endedBy;
        const char* editKeptIn; // "library", "journal", or nullptr when the end cuts it short
    };
    constexpr int longMs = 120000;
    const Case cases[] = {
        {"the lock let go after the signal: the edit reaches the library", {SIGTERM}, true, longMs, longMs, SIGTERM,
         "library"},
        {"the lock kept past the wait: the edit reaches a journal", {SIGINT}, false, 5000, longMs, SIGINT, "journal"},
        {"a second signal ends the program at once", {SIGTERM, SIGINT}, false, longMs, longMs, SIGINT, nullptr},
        {"writing that hangs is ended by the watchdog", {SIGTERM}, false, longMs, 1000, SIGTERM, nullptr},
    };

    const ChildProcessScope child;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        // The child's HOME, which this process reads afterwards.
        const auto home = child.file ("home " + juce::String (i));
        const auto signalSentAt = child.file ("signal sent at " + juce::String (i));

        EXPECT_EXIT (
            {
                if (! home.createDirectory() || setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) != 0)
                    std::_Exit (2);
                gui_testing::ApplicationFixture f (c.takenUpWithinMs);
                f.app->initialise ({});
                if (f.app->getMainWindow() == nullptr || quitRequested())
                    std::_Exit (2);
                closeMessageBoxes();
                auto held = saveWhileTheLibraryIsLocked (*f.app, "Unwritten");
                if (journalText().contains ("Unwritten"))
                    std::_Exit (4); // kept already: the close would have nothing left to write
                f.app->getMainWindow()->getEditor()->presetLibrary.setLockTimeout (c.lockWaitMs);

                // Signals while the window writes its last changes. Where the lock is let go
                // after them, the writing cannot end before they came; where it is kept, the
                // library's own 5-second wait stands between the writing's start and its end.
                std::thread signaller (
                    [&]
                    {
                        while (! TarnwellApplication::writingLastChanges())
                            std::this_thread::sleep_for (std::chrono::milliseconds (1));
                        if (! signalSentAt.replaceWithText (juce::String (steadyNanoseconds())))
                            std::_Exit (2);
                        for (const int signalNumber : c.signals)
                            raise (signalNumber);
                        if (c.signals.size() > 1)
                            std::_Exit (3); // the second signal did not end the program at once
                        if (c.lockLetGoAfterTheSignals)
                            held.reset();
                    });
                f.app->shutdown();
                std::_Exit (5); // shut down as if no signal had come
            },
            testing::KilledBySignal (c.endedBy), "");
        if (child.isTheChild())
            continue;

        const SettingsFiles files (home.getChildFile (".config"));
        ASSERT_TRUE (files.settingsFolder().isDirectory());
        const bool inLibrary = files.settingsPresetsFile().loadFileAsString().contains ("\"Unwritten\"");
        const bool inJournal = journalText (files.appDataFolder()).contains ("Unwritten");
        if (c.editKeptIn != nullptr)
        {
            EXPECT_EQ (inLibrary, juce::String (c.editKeptIn) == "library");
            EXPECT_EQ (inJournal, juce::String (c.editKeptIn) == "journal");
            EXPECT_EQ (files.settingsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*_temp*"), 0)
                << "a temporary file was left";
        }

        if (c.takenUpWithinMs < longMs)
        {
            // Not before the agreed time; and well before the lock wait would have ended.
            const auto waitedMs = (steadyNanoseconds() - signalSentAt.loadFileAsString().getLargeIntValue()) / 1000000;
            EXPECT_GE (waitedMs, c.takenUpWithinMs);
            EXPECT_LT (waitedMs, longMs / 2) << "the watchdog did not end the writing that hung";
            EXPECT_FALSE (inLibrary);
        }
    }
}
