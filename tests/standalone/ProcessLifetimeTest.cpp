// What happens once per process: quit requests (the close button, the system's close
// request and the termination signals end the message loop, which cannot be undone),
// start-up without a display (which quits), and the one-time move of the older settings
// file. Each test needs a process of its own; ctest runs every test separately.

#include "GuiTestSupport.h"

#include "settings/PresetLibrary.h"

#include <gtest/gtest.h>

#include <csignal>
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
juce::String journalText()
{
    juce::String text;
    SettingsFiles files (SettingsFiles::defaultAppDataFolder());
    for (const auto& f : PresetLibrary (files).journalFiles())
        text << f.loadFileAsString();
    return text;
}
} // namespace

// Ctrl+C, `kill` and the terminal closing all end the program the way its close button
// does: through the message loop, so that the window releases its devices first.
TEST_P (StandaloneSignals, EndTheMessageLoopAndAreHandedBackAtShutdown)
{
    const int signalNumber = GetParam().number;
    const auto handlerBefore = currentHandler (signalNumber);
    ASSERT_NE (handlerBefore, SIG_IGN) << "the test process ignores " << GetParam().name;

    {
        gui_testing::ApplicationFixture f;
        f.app->initialise ({});
        ASSERT_NE (f.app->getMainWindow(), nullptr);
        ASSERT_FALSE (quitRequested()) << "run each quit test in a process of its own";

        ASSERT_EQ (raise (signalNumber), 0);
        EXPECT_TRUE (gui_testing::pumpUntil (quitRequested, 2000)) << GetParam().name << " did not quit";
        // Only a request: the window stays until shutdown closes it in order.
        EXPECT_NE (f.app->getMainWindow(), nullptr);
    }

    EXPECT_EQ (currentHandler (signalNumber), handlerBefore);
}

INSTANTIATE_TEST_SUITE_P (TerminationSignals, StandaloneSignals,
                          testing::Values (TerminationSignal { SIGINT, "SIGINT" },
                                           TerminationSignal { SIGTERM, "SIGTERM" },
                                           TerminationSignal { SIGHUP, "SIGHUP" }),
                          [] (const testing::TestParamInfo<TerminationSignal>& signal)
                          { return std::string (signal.param.name); });

// Once quitting has begun, asking again ends the program at once: a quit that hangs (the
// message thread stuck in a sound server that stopped answering) must not make further
// Ctrl+C or SIGTERM mere bytes in a pipe that nobody reads. After a signal's quit, and
// while shutdown closes the window, the termination signals have their default action.
TEST (StandaloneSignals, OnceQuittingHasBegunTheNextSignalEndsTheProgramAtOnce)
{
    // Hang-ups stay ignored when they were (nohup): then they are left out here.
    std::vector<int> signals { SIGINT, SIGTERM };
    if (currentHandler (SIGHUP) != SIG_IGN)
        signals.push_back (SIGHUP);

    {
        gui_testing::ApplicationFixture f;
        f.app->initialise ({});
        ASSERT_NE (f.app->getMainWindow(), nullptr);
        ASSERT_FALSE (quitRequested()) << "run each quit test in a process of its own";
        for (const int s : signals)
            EXPECT_NE (currentHandler (s), SIG_DFL) << "signal " << s << " is not answered the orderly way";

        ASSERT_EQ (raise (SIGTERM), 0);
        ASSERT_TRUE (gui_testing::pumpUntil (quitRequested, 2000));
        for (const int s : signals)
            EXPECT_EQ (currentHandler (s), SIG_DFL) << "signal " << s << " after the quit began";
    }
}

TEST (StandaloneSignals, WhileShutdownClosesTheWindowASignalEndsTheProgramAtOnce)
{
    gui_testing::ApplicationFixture f;
    f.app->initialise ({});
    ASSERT_NE (f.app->getMainWindow(), nullptr);
    f.app->getMainWindow()->userTriedToCloseWindow();
    ASSERT_TRUE (quitRequested());
    EXPECT_NE (currentHandler (SIGTERM), SIG_DFL);

    // What a signal would meet while the window (and with it the audio device) closes.
    struct SeesTheWindowGo : juce::ComponentListener
    {
        void componentBeingDeleted (juce::Component&) override { sigtermHandler = currentHandler (SIGTERM); }
        void (*sigtermHandler) (int) = nullptr;
    } listener;
    f.app->getMainWindow()->addComponentListener (&listener);
    f.app->shutdown();
    EXPECT_EQ (listener.sigtermHandler, SIG_DFL);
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
