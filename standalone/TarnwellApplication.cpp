#include "standalone/TarnwellApplication.h"

#include "standalone/MainWindow.h"

#include <iostream>

TarnwellApplication::TarnwellApplication() = default;

TarnwellApplication::~TarnwellApplication()
{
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
}

void TarnwellApplication::shutdown()
{
    mainWindow.reset();
}

void TarnwellApplication::anotherInstanceStarted (const juce::String&) {}

void TarnwellApplication::systemRequestedQuit()
{
    quit();
}
