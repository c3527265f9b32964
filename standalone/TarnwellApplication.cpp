#include "standalone/TarnwellApplication.h"

#include "standalone/MainWindow.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iostream>

#include <fcntl.h>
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

void noteTerminationRequest (int)
{
    // write() is one of the few calls a signal handler may make; errno belongs to
    // whatever the interrupted code was doing.
    const int savedErrno = errno;
    const int fd = terminationPipeWriteEnd.load();
    if (fd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }

    // The orderly quit is on its way. Should it hang (the message thread stuck in a sound
    // server that stopped answering), asking again must not just write into a pipe that
    // nobody reads: a second signal ends the program.
    endAtOnceOnTheNextSignal();
    errno = savedErrno;
}
} // namespace

/** A signal handler may do next to nothing, so it only writes a byte into a pipe; the
    message loop watches the pipe's other end and, woken by it, quits the way the close
    button does: the window closes its devices and the engine before the process ends.
    Nothing polls: an idle program stays asleep until a signal comes. */
class TarnwellApplication::TerminationWatcher
{
public:
    explicit TerminationWatcher (TarnwellApplication& a) : app (a)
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

    /** The program is ending: a termination signal that comes now ends it at once. */
    void shutdownHasBegun() { endAtOnceOnTheNextSignal(); }

    ~TerminationWatcher()
    {
        for (size_t i = 0; i < terminationSignals.size(); ++i)
            signalHandled[i].store (false);
        for (size_t i = 0; i < terminationSignals.size(); ++i)
            if (installed[i])
                sigaction (terminationSignals[i], &previous[i], nullptr);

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
        app.quitOnSignal();
    }

    TarnwellApplication& app;
    int pipeEnds[2] { -1, -1 };
    std::array<struct sigaction, terminationSignals.size()> previous {};
    std::array<bool, terminationSignals.size()> installed {};

    JUCE_DECLARE_NON_COPYABLE (TerminationWatcher)
};

TarnwellApplication::TarnwellApplication() = default;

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
    // start is answered as soon as the message loop runs.
    terminationWatcher = std::make_unique<TerminationWatcher> (*this);

    // The engine the window constructs runs with the standalone-only features on.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);

    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
}

void TarnwellApplication::shutdown()
{
    // The message loop has ended, so a signal could no longer be answered the orderly way:
    // one that comes while the window closes (asked again because that takes too long)
    // ends the program at once. The window closes its device last, once everything else
    // is written, and does not wait for it for ever either.
    if (terminationWatcher != nullptr)
        terminationWatcher->shutdownHasBegun();
    mainWindow.reset();
    terminationWatcher.reset();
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
