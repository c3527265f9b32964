#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace juce
{
// JUCE's own one-message step of its dispatch loop. The product is built without modal
// loops (so runDispatchLoopUntil does not exist); the tests drive the queue with this.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace gui_testing
{
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

void pumpPending()
{
    // A bounded number of rounds: a repainting component may keep posting messages.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> localPosition,
                               juce::Point<int> mouseDownPosition)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), localPosition.toFloat(),
                             juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component,
                             &component, now, mouseDownPosition.toFloat(), now, 1, localPosition != mouseDownPosition);
}

juce::AlertWindow* findAlertWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;
    return nullptr;
}

void dismissAlertWindows()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    if (! pumpUntil ([] { return findAlertWindow() == nullptr; }, 5000))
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

ApplicationFixture::ApplicationFixture()
{
    // GuiTestMain has marked the process as a standalone application, as the program's
    // entry point does.
    app = std::make_unique<TarnwellApplication>();
}

ApplicationFixture::~ApplicationFixture()
{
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
    ASSERT_TRUE (file.replaceWithText (text)) << file.getFullPathName();
}

} // namespace gui_testing
