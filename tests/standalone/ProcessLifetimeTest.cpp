// What happens once per process: quit requests (the close button, the system's close
// request and the termination signals end the message loop, which cannot be undone),
// start-up without a display (which quits), and the one-time move of the older settings
// file. Each test needs a process of its own; ctest runs every test separately.

#include "GuiTestSupport.h"

#include "../LibraryLockHeldElsewhere.h"
#include "../LockTable.h"

#include "settings/PresetLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <signal.h>
#include <unistd.h>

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

/** In a child process: HOME at `home`, the application started with its window open and
    the messages of its start closed. A start that fails ends the child with status 2. */
std::unique_ptr<gui_testing::ApplicationFixture>
    startApplicationIn (const juce::File& home,
                        int signalQuitTakenUpWithinMs = TarnwellApplication::defaultSignalQuitTakenUpWithinMs)
{
    if (! home.createDirectory() || setenv ("HOME", home.getFullPathName().toRawUTF8(), 1) != 0)
        std::_Exit (2);
    auto f = std::make_unique<gui_testing::ApplicationFixture> (signalQuitTakenUpWithinMs);
    f->app->initialise ({});
    if (f->app->getMainWindow() == nullptr || quitRequested())
        std::_Exit (2);
    closeMessageBoxes();
    return f;
}

/** Saves a preset in the program's window while the library's lock is held elsewhere, so
    that it cannot be written. */
void saveWhileTheLockIsHeld (TarnwellApplication& app, const juce::String& name)
{
    auto& editor = *app.getMainWindow()->getEditor();
    editor.presetLibrary.setLockTimeout (100);
    editor.settingsPresetCombo.setText (name, juce::dontSendNotification);
    editor.saveSettingsPreset();
    EXPECT_EQ (editor.presetLibrary.unsavedPresetNames(), juce::StringArray (name));
    closeMessageBoxes(); // "Settings files": the window keeps it for now
}

/** The same with the lock taken here, on a handle of its own; returns the lock, held. */
std::unique_ptr<SettingsFileLock> saveWhileTheLibraryIsLocked (TarnwellApplication& app, const juce::String& name)
{
    auto held = std::make_unique<SettingsFileLock> (app.getMainWindow()->getEditor()->presetLibrary.lockFile());
    EXPECT_TRUE (held->acquire (0));
    saveWhileTheLockIsHeld (app, name);
    return held;
}

/** The library's lock file below a HOME. */
juce::File lockFileBelow (const juce::File& home)
{
    SettingsFiles files (home.getChildFile (".config"));
    return PresetLibrary (files).lockFile();
}

/** Whether this process has a handler for the signal now (/proc/self/status "SigCgt"): the
    program gives a termination signal its default action back once it has taken one. */
bool catches (int signalNumber)
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto caught = status.fromFirstOccurrenceOf ("SigCgt:", false, false)
                            .upToFirstOccurrenceOf ("\n", false, false);
    return (caught.trim().getHexValue64() & (juce::int64 (1) << (signalNumber - 1))) != 0;
}

/** What a thread sends this process once its window waits for the library's lock. */
struct SignalsToSend
{
    std::vector<int> signals;
    int apartMs = 0;
    std::function<void()> beforeTheSignals, afterTheSignals;
};

/** Sends the signals to this process, `apartMs` apart, as another program would, once the
    program's window waits for the library's lock: the kernel's lock table lists its
    request then, whatever the program does before or after. Each signal but the first
    goes once the program has taken the one before (its handler is gone). A window that
    never comes to wait ends the process with exit code 6. The thread is left to run. */
void signalWhenTheWindowWaitsForTheLock (const juce::File& lockFile, SignalsToSend send)
{
    std::thread (
        [lockFile, send]
        {
            const auto identity = lock_table::identityOf (lockFile);
            const auto windowWaits = [&identity] { return lock_table::aRequestWaitsOn (identity); };
            if (identity.isEmpty() || ! lock_table::waitUntil (windowWaits, 60000))
                std::_Exit (6);
            if (send.beforeTheSignals)
                send.beforeTheSignals();
            const auto& signals = send.signals;
            for (size_t i = 0; i < signals.size(); ++i)
            {
                if (i > 0)
                {
                    if (! lock_table::waitUntil ([&] { return ! catches (signals[i - 1]); }, 60000))
                        std::_Exit (7);
                    std::this_thread::sleep_for (std::chrono::milliseconds (send.apartMs));
                }
                ::kill (::getpid(), signals[i]);
            }
            if (send.afterTheSignals)
                send.afterTheSignals();
        })
        .detach();
}

/** Another program (the settings writer's "hold-lock") takes the library's lock for a child
    process once the child has made the file `cue`, so that the child's window could open
    without waiting the lock out first; `taken` then says it holds it. It keeps it until this
    goes, after the child has ended. */
class LockTakenElsewhereOnCue
{
public:
    LockTakenElsewhereOnCue (const juce::File& lockFile, const juce::File& cue, const juce::File& taken)
        : starter (
              [this, lockFile, cue, taken]
              {
                  const auto cueOrLeaving = [&] { return leaving.load() || cue.exists(); };
                  if (! lock_table::waitUntil (cueOrLeaving, 120000) || leaving.load())
                      return;
                  holder = std::make_unique<LibraryLockHeldElsewhere> (lockFile);
                  if (holder->isHeld())
                      taken.create();
              })
    {
    }

    ~LockTakenElsewhereOnCue()
    {
        leaving = true;
        starter.join();
    }

private:
    std::atomic<bool> leaving { false };
    std::unique_ptr<LibraryLockHeldElsewhere> holder;
    std::thread starter; // last: it runs once the members above exist

    JUCE_DECLARE_NON_COPYABLE (LockTakenElsewhereOnCue)
};

/** An audio device the window can open that makes a file when it is closed after it was
    opened: the close seen from outside the process, which a signal may end right after.
    (The device manager also makes devices it never opens, to ask their sample rates.) */
class DeviceThatMarksItsClose : public gui_testing::FakeAudioDevice
{
public:
    explicit DeviceThatMarksItsClose (juce::File closedMark)
        : FakeAudioDevice (48000.0, 512), mark (std::move (closedMark))
    {
    }

    ~DeviceThatMarksItsClose() override { close(); }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate,
                       int blockSize) override
    {
        opened = true;
        return FakeAudioDevice::open (inputs, outputs, rate, blockSize);
    }

    void close() override
    {
        if (std::exchange (opened, false))
            mark.create();
    }

private:
    juce::File mark;
    bool opened = false;
};

class DeviceTypeThatMarksItsClose : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Marks its close";

    explicit DeviceTypeThatMarksItsClose (juce::File closedMark)
        : juce::AudioIODeviceType (typeName), mark (std::move (closedMark))
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { "Device" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        return new DeviceThatMarksItsClose (mark);
    }

private:
    juce::File mark;
};

/** The window's device becomes one that makes `closedMark` when closed; false when it
    could not be opened. */
bool openDeviceThatMarksItsClose (TarnwellApplication& app, const juce::File& closedMark)
{
    auto& devices = app.getMainWindow()->getDeviceManager();
    devices.addAudioDeviceType (std::make_unique<DeviceTypeThatMarksItsClose> (closedMark));
    devices.setCurrentAudioDeviceType (DeviceTypeThatMarksItsClose::typeName, true);
    return devices.getCurrentAudioDevice() != nullptr && ! closedMark.exists();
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
// does: through the message loop, so that the window releases its devices first; then the
// signal ends it. After shutdown, while JUCE itself shuts down, the signal ends the program
// at once.
TEST_P (StandaloneSignals, EndTheMessageLoopAndAfterShutdownEndTheProgramAtOnce)
{
    const int signalNumber = GetParam().number;
    ASSERT_NE (currentHandler (signalNumber), SIG_IGN) << "the test process ignores " << GetParam().name;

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

    EXPECT_EXIT (
        {
            gui_testing::ApplicationFixture f;
            f.app->initialise ({});
            if (f.app->getMainWindow() == nullptr || quitRequested())
                std::_Exit (2);
            raise (signalNumber);
            if (! gui_testing::pumpUntil (quitRequested, 2000))
                std::_Exit (3); // did not quit
            // Only a request: the window stays until shutdown closes it in order.
            if (f.app->getMainWindow() == nullptr)
                std::_Exit (4);
            f.app->shutdown();
            std::_Exit (5);
        },
        testing::KilledBySignal (signalNumber), "")
        << GetParam().name << " through the message loop";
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
    const ChildProcessScope child;
    const auto home = child.file ("home");
    EXPECT_EXIT (
        {
            const auto f = startApplicationIn (home);
            const auto held = saveWhileTheLibraryIsLocked (*f->app, "Unwritten");

            raise (SIGTERM);
            if (! gui_testing::pumpUntil (quitRequested, 2000))
                std::_Exit (3);
            if (gui_testing::currentAlertWindow() != nullptr)
                std::_Exit (4); // nothing is asked
            if (! journalText().contains ("Unwritten"))
                std::_Exit (6); // kept before the quit
            f->app->shutdown();
            std::_Exit (5);
        },
        testing::KilledBySignal (SIGTERM), "");
    if (child.isTheChild())
        return;
    EXPECT_TRUE (journalText (home.getChildFile (".config")).contains ("Unwritten"));
}

// A logout right after the close button: the window's editor still writes what it keeps
// (here its unwritten preset is in a journal already, and it waits for the library's lock,
// which another holder has, to write the journal into the library) when SIGTERM comes.
// That signal lets the writing finish and ends the program after it, with nothing lost
// and no temporary file left; a second signal ends it at once, and should the writing hang
// the watchdog ends it in the agreed time: either way the preset stays in its journal.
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
        const char* editKeptIn; // "library" or "journal"
    };
    constexpr int longMs = 120000;
    const Case cases[] = {
        {"the lock let go after the signal: the edit reaches the library", {SIGTERM}, true, longMs, longMs, SIGTERM,
         "library"},
        {"the lock kept past the wait: the edit reaches a journal", {SIGINT}, false, 5000, longMs, SIGINT, "journal"},
        {"a second signal ends the program at once", {SIGTERM, SIGINT}, false, longMs, longMs, SIGINT, "journal"},
        {"writing that hangs is ended by the watchdog", {SIGTERM}, false, longMs, 1000, SIGTERM, "journal"},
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
                const auto f = startApplicationIn (home, c.takenUpWithinMs);
                auto held = saveWhileTheLibraryIsLocked (*f->app, "Unwritten");
                if (journalText().contains ("Unwritten"))
                    std::_Exit (4); // kept already: the close would have nothing left to write
                f->app->getMainWindow()->getEditor()->presetLibrary.setLockTimeout (c.lockWaitMs);

                // Signals while the window writes its last changes: while its editor waits for
                // the lock. Where the lock is let go after them, the writing cannot end before
                // they came; where it is kept, the library's own 5-second wait stands between
                // the writing's start and its end.
                signalWhenTheWindowWaitsForTheLock (
                    f->app->getMainWindow()->getEditor()->presetLibrary.lockFile(),
                    { c.signals, 0,
                      [&]
                      {
                          if (! signalSentAt.replaceWithText (juce::String (steadyNanoseconds())))
                              std::_Exit (2);
                      },
                      [&]
                      {
                          if (c.signals.size() > 1)
                              std::_Exit (3); // the second signal did not end the program at once
                          if (c.lockLetGoAfterTheSignals)
                              held.reset();
                      } });
                f->app->shutdown();
                std::_Exit (5); // shut down as if no signal had come
            },
            testing::KilledBySignal (c.endedBy), "");
        if (child.isTheChild())
            continue;

        const SettingsFiles files (home.getChildFile (".config"));
        ASSERT_TRUE (files.settingsFolder().isDirectory());
        const bool inLibrary = files.settingsPresetsFile().loadFileAsString().contains ("\"Unwritten\"");
        const bool inJournal = journalText (files.appDataFolder()).contains ("Unwritten");
        EXPECT_EQ (inLibrary, juce::String (c.editKeptIn) == "library");
        EXPECT_EQ (inJournal, juce::String (c.editKeptIn) == "journal");
        EXPECT_EQ (files.settingsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*_temp*"), 0)
            << "a temporary file was left";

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

// A logout right after the close button sends SIGHUP and then SIGTERM; an impatient user or
// a service manager sends SIGTERM twice. The second signal ends the program at once, while
// its closing window waits for the library's lock, which another program holds: the window
// keeps its unwritten preset in a journal before it waits, so nothing is lost. Both ways of
// closing: the close button's quit, which waits while the message loop still runs, and the
// last writes of shutdown.
TEST (StandaloneSignals, ASecondSignalWhileTheClosingWindowWaitsForTheLockLosesNoPreset)
{
    struct Case
    {
        const char* what;
        bool closeButtonFirst;
        std::vector<int> signals;
    };
    const Case cases[] = {
        {"SIGTERM twice while the close button's quit waits", true, {SIGTERM, SIGTERM}},
        {"SIGHUP, then SIGTERM while the close button's quit waits", true, {SIGHUP, SIGTERM}},
        {"SIGTERM twice while shutdown's last writes wait", false, {SIGTERM, SIGTERM}},
        {"SIGHUP, then SIGTERM while shutdown's last writes wait", false, {SIGHUP, SIGTERM}},
    };
    constexpr int signalsApartMs = 50;
    constexpr int lockWaitMs = 120000; // longer than the test: only the signals end the wait

    const ChildProcessScope child;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        if (c.signals.front() == SIGHUP && currentHandler (SIGHUP) == SIG_IGN)
            continue; // hang-ups stay ignored when they were (nohup)

        const auto home = child.file ("home " + juce::String (i));
        const auto windowOpen = child.file ("window open " + juce::String (i));
        const auto lockTaken = child.file ("lock taken " + juce::String (i));
        std::optional<LockTakenElsewhereOnCue> otherProgram;
        if (! child.isTheChild())
            otherProgram.emplace (lockFileBelow (home), windowOpen, lockTaken);

        EXPECT_EXIT (
            {
                const auto f = startApplicationIn (home);
                if (! windowOpen.create() || ! lock_table::waitUntil ([&] { return lockTaken.exists(); }, 60000))
                    std::_Exit (2);
                saveWhileTheLockIsHeld (*f->app, "Unwritten");
                auto& library = f->app->getMainWindow()->getEditor()->presetLibrary;
                if (library.unsavedPresetNames() != juce::StringArray ("Unwritten")
                    || journalText().contains ("Unwritten"))
                    std::_Exit (4); // not waiting in the window alone: the close would have nothing to keep
                library.setLockTimeout (lockWaitMs);

                signalWhenTheWindowWaitsForTheLock (library.lockFile(),
                                                    { c.signals, signalsApartMs, {}, [] { std::_Exit (3); } });
                if (c.closeButtonFirst)
                    f->app->getMainWindow()->userTriedToCloseWindow();
                f->app->shutdown();
                std::_Exit (5);
            },
            testing::KilledBySignal (c.signals.back()), "");
        otherProgram.reset();
        if (child.isTheChild())
            continue;

        const SettingsFiles files (home.getChildFile (".config"));
        EXPECT_TRUE (journalText (files.appDataFolder()).contains ("Unwritten")) << "the preset was lost";
        EXPECT_FALSE (files.settingsPresetsFile().loadFileAsString().contains ("\"Unwritten\""));
        EXPECT_EQ (files.settingsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*_temp*"), 0)
            << "a temporary file was left";
    }
}

// Every quit a termination signal asks for ends alike, whenever the signal came: while the
// message loop runs, after it ended but before shutdown began, or during the last writes.
// The window writes what it keeps and closes its audio device, and then the signal ends the
// program as its default action would, so that a shell or a service manager sees which
// signal ended it (exit status 128 + its number).
TEST (StandaloneSignals, EverySignalQuitClosesTheDeviceAndEndsByItsSignal)
{
    enum class When
    {
        messageLoopRuns,
        messageLoopEnded,
        lastWrites
    };
    struct Case
    {
        const char* what;
        When when;
        int signal;
    };
    const Case cases[] = {
        {"SIGTERM while the message loop runs", When::messageLoopRuns, SIGTERM},
        {"SIGINT while the message loop runs", When::messageLoopRuns, SIGINT},
        {"SIGTERM after the message loop ended, before shutdown", When::messageLoopEnded, SIGTERM},
        {"SIGHUP after the message loop ended, before shutdown", When::messageLoopEnded, SIGHUP},
        {"SIGTERM during the last writes", When::lastWrites, SIGTERM},
        {"SIGINT during the last writes", When::lastWrites, SIGINT},
    };
    constexpr int lockWaitMs = 120000; // longer than the test: the lock is let go after the signal

    const ChildProcessScope child;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.what);
        if (c.signal == SIGHUP && currentHandler (SIGHUP) == SIG_IGN)
            continue; // hang-ups stay ignored when they were (nohup)
        const auto home = child.file ("home " + juce::String (i));
        const auto deviceClosed = child.file ("device closed " + juce::String (i));

        EXPECT_EXIT (
            {
                const auto f = startApplicationIn (home);
                if (! openDeviceThatMarksItsClose (*f->app, deviceClosed))
                    std::_Exit (2);

                std::unique_ptr<SettingsFileLock> held;
                switch (c.when)
                {
                    case When::messageLoopRuns:
                        raise (c.signal);
                        if (! gui_testing::pumpUntil (quitRequested, 5000))
                            std::_Exit (3);
                        break;
                    case When::messageLoopEnded:
                        // The close button ends the loop; nothing dispatches messages after it.
                        f->app->getMainWindow()->userTriedToCloseWindow();
                        if (! quitRequested())
                            std::_Exit (3);
                        raise (c.signal);
                        break;
                    case When::lastWrites:
                    {
                        held = saveWhileTheLibraryIsLocked (*f->app, "Unwritten");
                        auto& library = f->app->getMainWindow()->getEditor()->presetLibrary;
                        library.setLockTimeout (lockWaitMs);
                        signalWhenTheWindowWaitsForTheLock (library.lockFile(),
                                                            { { c.signal }, 0, {}, [&held] { held.reset(); } });
                        break;
                    }
                }
                f->app->shutdown();
                std::_Exit (5); // shut down as if no signal had come
            },
            testing::KilledBySignal (c.signal), "");
        if (child.isTheChild())
            continue;
        EXPECT_TRUE (deviceClosed.existsAsFile()) << "the audio device was not closed";
    }
}
