/*
 * Helpers for the interface tests: synthetic mouse events, closing message boxes, counting desktop
 * windows, building the application and a standalone window, and the paths of the older settings
 * file. makeStandaloneWindow sets the next plug-in type to Standalone only while the window is
 * built, then back to Undefined. ApplicationFixture's destructor resets the type in the same way
 * after shutting the application down.
 */
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace gui_testing
{
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> localPosition,
                               juce::Point<int> mouseDownPosition)
{
    const auto now = juce::Time::getCurrentTime();
    // The press time and the event time are both now, with one click. The event counts as dragged
    // only when `localPosition` differs from `mouseDownPosition`.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), localPosition.toFloat(),
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                             &component, now, mouseDownPosition.toFloat(), now, 1, localPosition != mouseDownPosition);
}

void dismissAlertWindows()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Waits at most 5000 ms. A box that stays open adds a failure, but the test goes on.
    if (! pumpUntil ([] { return currentAlertWindow() == nullptr; }, 5000))
        ADD_FAILURE() << "a message box stayed open";
}

int countDesktopWindowsNamed (const juce::String& name)
{
    auto& desktop = juce::Desktop::getInstance();
    int count = 0;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i)->getName() == name)
            ++count;
    return count;
}

ApplicationFixture::ApplicationFixture (int signalQuitTakenUpWithinMs)
{
    // GuiTestMain has marked the process as a standalone application, as the program's
    // entry point does.
    app = std::make_unique<TarnwellApplication> (signalQuitTakenUpWithinMs);
}

ApplicationFixture::~ApplicationFixture()
{
    // shutdown runs before the object is destroyed, so its own teardown still finds the
    // application whole. pumpPending then delivers what that teardown queued.
    app->shutdown();
    app.reset();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    pumpPending();
}

std::unique_ptr<TarnwellApplication::MainWindow> makeStandaloneWindow()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto window = std::make_unique<TarnwellApplication::MainWindow> ("Quillet");
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return window;
}

FakeAudioDevice::FakeAudioDevice (double rate, int blockSize)
    : juce::AudioIODevice ("Test device", "Test"), sampleRate (rate), bufferSize (blockSize)
{
}
juce::File legacyMoveTargetIn (const juce::File& appData)
{
    return appData.getChildFile ("Velmont Sound").getChildFile ("Quillet").getChildFile ("Quillet.settings");
}

juce::File legacySubfolderSourceIn (const juce::File& appData)
{
    return appData.getChildFile ("Quillet").getChildFile ("Quillet.settings");
}

juce::File legacyTopSourceIn (const juce::File& appData)
{
    return appData.getChildFile ("Quillet.settings");
}

void writeTextFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    // ASSERT_TRUE in a void helper returns only from this helper. The calling test keeps running
    // after the failure.
    ASSERT_TRUE (file.replaceWithText (text)) << file.getFullPathName();
}

} // namespace gui_testing
