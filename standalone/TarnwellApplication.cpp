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
        }
    }

    ~TerminationWatcher()
    {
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
    // The window first: a signal that comes while it closes the devices must not cut
    // that short.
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
