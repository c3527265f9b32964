#include "standalone/TarnwellApplication.h"

#include "standalone/MainWindow.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

namespace
{
/** The signals that end the program the orderly way: Ctrl+C, a session or `kill` ending
    it, and the terminal it was started from closing. */
constexpr std::array<int, 3> terminationSignals { SIGINT, SIGTERM, SIGHUP };

/** Write end of the pipe that wakes the message thread; -1 while nobody listens. A
    lock-free atomic, so the signal handler may read it. */
std::atomic<int> terminationPipeWriteEnd { -1 };
static_assert (std::atomic<int>::is_always_lock_free);

/** Which of terminationSignals have the handler below; read by the handler. */
std::array<std::atomic<bool>, terminationSignals.size()> signalHandled {};
static_assert (std::atomic<bool>::is_always_lock_free);

/** How far the program is, as a termination signal finds it. */
enum Stage : int
{
    /** Nothing is written yet (the window is still opening its devices, which can wait
        for ever on a sound server that stopped answering): a signal ends the program at
        once. */
    nothingToWriteYet,
    /** The window reads and writes the settings and presets: a signal quits through the
        message loop, which writes what is left first. */
    windowWrites,
    /** The message loop has ended and the window writes what it keeps as it goes (its
        editor keeps its unwritten presets in a journal, may then wait for the preset
        library's lock and write them into the library): a first signal lets that finish
        and the device close, and then ends the program; a second one ends it at once, and
        the watchdog ends it should the writing hang. */
    lastWrites,
    /** Everything is written (the window closes its device): a new signal ends the
        program at once. */
    allWritten,
    /** Shutdown is over and has ended the program by the signal that asked for the quit,
        if one did: one noted later ends it itself. */
    quitDone,
    /** A signal that came while there was nothing to write is ending the program. */
    endingBySignal
};
std::atomic<int> stage { nothingToWriteYet };

/** The first termination signal that asked for the orderly quit, whenever it came (while
    the message loop ran, after it ended, during the last writes); 0 before one came. Once
    the quit is done the program ends by it. */
std::atomic<int> firstSignal { 0 };

/** Wakes the watchdog thread of the watcher below; the handler posts it (sem_post may
    be called from a signal handler). Never destroyed, so that a handler still running
    while a watcher goes away posts to a live semaphore. */
sem_t signalCame;
std::once_flag signalCameMade;
std::atomic<bool> watchdogListens { false };

/** Ends the process as the signal's default action does, so that whoever started the
    program sees that this signal ended it (a shell says 128 + the signal's number).
    Only calls that a signal handler may make: it runs in the handler too. */
[[noreturn]] void endBySignal (int signalNumber)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset (&byDefault.sa_mask);
    sigaction (signalNumber, &byDefault, nullptr);

    // Inside the handler the signal is blocked until the handler returns: unblocked, the
    // raised signal ends the process before raise() returns.
    sigset_t justThisOne;
    sigemptyset (&justThisOne);
    sigaddset (&justThisOne, signalNumber);
    pthread_sigmask (SIG_UNBLOCK, &justThisOne, nullptr);
    raise (signalNumber);
    _exit (128 + signalNumber);
}

/** Gives the handled termination signals their default action back: from now on the next
    one ends the process at once. sigaction() may be called from a signal handler. */
void endAtOnceOnTheNextSignal()
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset (&byDefault.sa_mask);
    for (size_t i = 0; i < terminationSignals.size(); ++i)
        if (signalHandled[i].load())
            sigaction (terminationSignals[i], &byDefault, nullptr);
}

void noteTerminationRequest (int signalNumber)
{
    // Before the window writes anything, nothing is lost by ending at once; and the
    // message loop may not run for a long time yet (the devices still opening).
    if (int expected = nothingToWriteYet; stage.compare_exchange_strong (expected, endingBySignal))
        endBySignal (signalNumber);

    // Nothing is left to write: as good as the default action.
    if (const int now = stage.load(); now == allWritten || now == quitDone)
        endBySignal (signalNumber);

    // write() is one of the few calls a signal handler may make; errno belongs to
    // whatever the interrupted code was doing.
    const int savedErrno = errno;
    int noSignalYet = 0;
    firstSignal.compare_exchange_strong (noSignalYet, signalNumber);

    // While the message loop runs it takes the quit up. Once it has ended (whether or not
    // shutdown has begun) nobody reads the pipe, and none is needed: the noted signal ends
    // the program once shutdown is over (endByTheSignalThatAskedToQuit).
    if (stage.load() != lastWrites)
        if (const int fd = terminationPipeWriteEnd.load(); fd >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }

    // The orderly quit is on its way. Should it hang (the message thread stuck in a sound
    // server that stopped answering), asking again must not just write into a pipe that
    // nobody reads: a second signal ends the program. Nor may the first one be lost: the
    // watchdog ends the program should the message thread not take the quit up in time.
    endAtOnceOnTheNextSignal();
    if (watchdogListens.load())
        sem_post (&signalCame);

    // Shutdown ended while this signal was being noted, too late to see it: it ends the
    // program here instead.
    if (stage.load() == quitDone)
        endBySignal (firstSignal.load());
    errno = savedErrno;
}

/** The end of every quit: a termination signal that asked for it, whenever it came, ends
    the program now, as its default action would, so that whoever started the program sees
    which signal ended it (a shell says 128 + its number, a service manager a clean stop).
    Otherwise it returns. */
void endByTheSignalThatAskedToQuit()
{
    stage.store (quitDone);
    if (const int signalNumber = firstSignal.load(); signalNumber != 0)
        endBySignal (signalNumber);
}
} // namespace

/** A signal handler may do next to nothing, so it only writes a byte into a pipe; the
    message loop watches the pipe's other end and, woken by it, quits the way the close
    button does: the window closes its devices and the engine before the process ends.
    Nothing polls: an idle program stays asleep until a signal comes.

    Two cases the message loop cannot answer: before the window writes anything, the
    handler ends the program itself (there is nothing to lose); and once it writes, a
    watchdog thread, woken by the handler, ends the program as the signal would when the
    message thread has not taken the quit up within the given time (stuck, say, in a
    sound server that stopped answering). */
class TarnwellApplication::TerminationWatcher
{
public:
    TerminationWatcher (TarnwellApplication& a, int quitTakenUpWithinMs) : app (a), takenUpWithin (quitTakenUpWithinMs)
    {
        // Without a pipe the signals keep their defaults: they still end the program,
        // only without closing the devices first.
        if (pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            pipeEnds[0] = pipeEnds[1] = -1;
            return;
        }

        terminationPipeWriteEnd.store (pipeEnds[1]);
        juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int fd) { quitOnRequest (fd); });

        // A window opened earlier in this process (tests open several) may have left
        // its signals behind.
        std::call_once (signalCameMade, [] { sem_init (&signalCame, 0, 0); });
        while (sem_trywait (&signalCame) == 0)
        {
        }
        firstSignal.store (0);
        stage.store (nothingToWriteYet);
        watchdog = std::thread ([this] { endUnlessTakenUpInTime(); });
        watchdogListens.store (true);

        for (size_t i = 0; i < terminationSignals.size(); ++i)
        {
            const int signalNumber = terminationSignals[i];
            struct sigaction current {};
            sigaction (signalNumber, nullptr, &current);

            // Started with `nohup` (or anything else that ignores hang-ups on purpose):
            // closing the terminal is then meant to leave the program running.
            if (signalNumber == SIGHUP && current.sa_handler == SIG_IGN)
                continue;

            struct sigaction action {};
            action.sa_handler = noteTerminationRequest;
            sigemptyset (&action.sa_mask);
            action.sa_flags = SA_RESTART;
            installed[i] = sigaction (signalNumber, &action, &previous[i]) == 0;
            signalHandled[i].store (installed[i]);
        }
    }

    /** The program is ending: the window writes what it keeps last, during which a first
        termination signal lets the writing finish; from lastWriteDone on, and after the
        watcher has gone, a new signal ends it at once. A signal noted before (also one
        that came after the message loop had ended) is kept: it ends the program once
        shutdown is over. */
    void shutdownHasBegun()
    {
        ending = true;
        if (int expected = windowWrites; ! stage.compare_exchange_strong (expected, lastWrites))
            endAtOnceOnTheNextSignal();
    }

    ~TerminationWatcher()
    {
        for (size_t i = 0; i < terminationSignals.size(); ++i)
            signalHandled[i].store (false);

        // Once shutdown has begun the default actions stay: what the handlers were before
        // (JUCE's own for Ctrl+C only notes it for a message loop that has ended) would
        // keep a signal from ending the program while JUCE shuts down.
        if (! ending)
            for (size_t i = 0; i < terminationSignals.size(); ++i)
                if (installed[i])
                    sigaction (terminationSignals[i], &previous[i], nullptr);

        if (watchdog.joinable())
        {
            watchdogListens.store (false);
            {
                const std::lock_guard<std::mutex> lock (mutex);
                leaving = true;
            }
            takenUpOrLeaving.notify_one();
            sem_post (&signalCame);
            watchdog.join();
        }

        if (pipeEnds[0] >= 0)
        {
            terminationPipeWriteEnd.store (-1);
            juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
            ::close (pipeEnds[0]);
            ::close (pipeEnds[1]);
        }
    }

private:
    void quitOnRequest (int fd)
    {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }

        {
            const std::lock_guard<std::mutex> lock (mutex);
            quitTakenUp = true;
        }
        takenUpOrLeaving.notify_one();
        app.quitOnSignal();
    }

    /** The watchdog thread: asleep until the first signal, then it gives the message
        thread the agreed time to take the quit up. Once it has, what follows is bounded
        by the quit itself (the device's close has a deadline of its own). A signal after
        the message loop has ended is never taken up that way: the last writes and the
        device's close get the same time, and the program ends when shutdown is over or
        when that time is over. */
    void endUnlessTakenUpInTime()
    {
        while (sem_wait (&signalCame) != 0)
            if (errno != EINTR)
                return;

        std::unique_lock<std::mutex> lock (mutex);
        if (takenUpOrLeaving.wait_for (lock, std::chrono::milliseconds (takenUpWithin),
                                       [this] { return quitTakenUp || leaving; }))
            return;

        const int signalNumber = firstSignal.load();
        endBySignal (signalNumber != 0 ? signalNumber : SIGTERM);
    }

    TarnwellApplication& app;
    const int takenUpWithin;
    int pipeEnds[2] { -1, -1 };
    std::array<struct sigaction, terminationSignals.size()> previous {};
    std::array<bool, terminationSignals.size()> installed {};
    bool ending = false;

    std::mutex mutex;
    std::condition_variable takenUpOrLeaving;
    bool quitTakenUp = false, leaving = false;
    std::thread watchdog;

    JUCE_DECLARE_NON_COPYABLE (TerminationWatcher)
};

void TarnwellApplication::windowStartsWriting()
{
    // A window opened after an earlier one's shutdown in the same process (tests open
    // several) finds the stages of that one; only a signal ending the program stops it.
    int expected = nothingToWriteYet;
    if (stage.compare_exchange_strong (expected, windowWrites) || expected != endingBySignal)
        return;

    // A signal is ending the program this very moment: nothing may start writing now.
    for (;;)
        pause();
}

void TarnwellApplication::lastWriteDone()
{
    if (int expected = lastWrites; stage.compare_exchange_strong (expected, allWritten))
        endAtOnceOnTheNextSignal();
}

void TarnwellApplication::endProcessNow (int exitCode)
{
    if (const int signalNumber = firstSignal.load(); signalNumber != 0)
        endBySignal (signalNumber);
    std::_Exit (exitCode);
}

TarnwellApplication::TarnwellApplication (int quitTakenUpWithinMs) : signalQuitTakenUpWithinMs (quitTakenUpWithinMs) {}

TarnwellApplication::~TarnwellApplication()
{
    mainWindow.reset();
    terminationWatcher.reset();
}

const juce::String TarnwellApplication::getApplicationName()
{
    return "Quillet";
}

const juce::String TarnwellApplication::getApplicationVersion()
{
    return "1.1.3";
}

bool TarnwellApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void TarnwellApplication::initialise (const juce::String&)
{
    migrateLegacySettingsFile();

    juce::String reason;
    if (! canReachDisplay (reason))
    {
        std::cerr << getApplicationName() << " cannot open its window: " << reason << ".\n"
                  << "Start it from a desktop session (X11, or Wayland with XWayland).\n";
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // Watching before the window opens the devices: a signal that comes while they
    // start (which can take for ever) ends the program at once, as nothing is written
    // before the window has its devices.
    terminationWatcher = std::make_unique<TerminationWatcher> (*this, signalQuitTakenUpWithinMs);

    // The engine the window constructs runs with the standalone-only features on.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);

    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void TarnwellApplication::shutdown()
{
    // The message loop has ended, so a signal can no longer be answered through it. While
    // the window writes what it keeps (its editor may wait out the preset library's lock
    // once its changes are in a journal), a first signal (a logout right after the close
    // button) lets that finish: cut short, it would leave hidden temporary files behind.
    // A second one, or one once all is written, ends the program at once; the window
    // closes its device last and does not wait for it for ever either.
    if (terminationWatcher != nullptr)
        terminationWatcher->shutdownHasBegun();
    mainWindow.reset();
    lastWriteDone(); // the window's destructor says so itself; this covers no window
    terminationWatcher.reset();

    // Every quit a signal asked for ends the same way, once the window has written what it
    // keeps and closed its device: by that signal.
    endByTheSignalThatAskedToQuit();
}

void TarnwellApplication::anotherInstanceStarted (const juce::String&) {}

void TarnwellApplication::systemRequestedQuit()
{
    // Preset changes the window could not write yet are written, or kept and the user told
    // which, before the program ends.
    if (mainWindow != nullptr)
        mainWindow->keepPresetsThenQuit ([] { quit(); });
    else
        quit();
}

void TarnwellApplication::quitOnSignal()
{
    // Nobody may be at the screen: nothing is asked, unwritten presets go to the journal.
    if (mainWindow != nullptr)
        mainWindow->keepPresetsThenQuit ([] { quit(); }, true);
    else
        quit();
}
