#include "standalone/TarnwellApplication.h"

#include "standalone/MainWindow.h"

#include <signal.h>
#include <csignal>
#include <iostream>

namespace
{
volatile std::sig_atomic_t terminationRequested = 0;

extern "C" void noteTerminationRequest (int)
{
    terminationRequested = 1;
}
} // namespace

/** A signal handler may do next to nothing, so it only raises a flag; this timer on the
    message thread sees it and quits the way the close button does: the window closes
    its devices and the engine before the process ends. */
class TarnwellApplication::TerminationWatcher : private juce::Timer
{
public:
    explicit TerminationWatcher (TarnwellApplication& a) : app (a)
    {
        struct sigaction action {};
        action.sa_handler = noteTerminationRequest;
        sigemptyset (&action.sa_mask);
        sigaction (SIGTERM, &action, &previous);
        startTimer (pollIntervalMs);
    }

    ~TerminationWatcher() override
    {
        stopTimer();
        sigaction (SIGTERM, &previous, nullptr);
    }

private:
    static constexpr int pollIntervalMs = 100;

    void timerCallback() override
    {
        if (terminationRequested != 0)
        {
            terminationRequested = 0;
            app.systemRequestedQuit();
        }
    }

    TarnwellApplication& app;
    struct sigaction previous {};
};

TarnwellApplication::TarnwellApplication() = default;

TarnwellApplication::~TarnwellApplication()
{
    terminationWatcher.reset();
    mainWindow.reset();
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

    // The engine the window constructs runs with the standalone-only features on.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);

    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    terminationWatcher = std::make_unique<TerminationWatcher> (*this);
}

void TarnwellApplication::shutdown()
{
    terminationWatcher.reset();
    mainWindow.reset();
}

void TarnwellApplication::anotherInstanceStarted (const juce::String&) {}

void TarnwellApplication::systemRequestedQuit()
{
    quit();
}
