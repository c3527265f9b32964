#pragma once

#include "../MessageLoop.h"
#include "standalone/MainWindow.h"
#include "standalone/TarnwellApplication.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace gui_testing
{
using message_loop::currentAlertWindow;
using message_loop::pumpPending;
using message_loop::pumpUntil;

/** A synthetic mouse event at `localPosition` in `component`, as a real press there gives. */
juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> localPosition,
                               juce::Point<int> mouseDownPosition);

/** Closes every message box and waits until they are gone. */
void dismissAlertWindows();

/** Where the older standalone settings file lives and where it is moved to, below an
    application-data folder. */
juce::File legacyMoveTargetIn (const juce::File& appData);
juce::File legacySubfolderSourceIn (const juce::File& appData);
juce::File legacyTopSourceIn (const juce::File& appData);
/** Writes a text file, creating its folder. */
void writeTextFile (const juce::File& file, const juce::String& text);

/** Desktop windows whose name is `name`. */
int countDesktopWindowsNamed (const juce::String& name);

/** The topmost desktop window of a type (a file chooser's dialog, say), or nothing. */
template <typename Type>
Type* findOnDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = dynamic_cast<Type*> (desktop.getComponent (i)))
            return c;
    return nullptr;
}

/** The first component of a type in `root` or below it that `matches`, or nothing. */
template <typename Type>
Type* findInside (juce::Component& root, const std::function<bool (Type&)>& matches = nullptr)
{
    if (auto* c = dynamic_cast<Type*> (&root))
        if (matches == nullptr || matches (*c))
            return c;
    for (auto* child : root.getChildren())
        if (auto* found = findInside<Type> (*child, matches))
            return found;
    return nullptr;
}

/** The application as JUCE's entry point makes it: the one JUCEApplication of the process. */
struct ApplicationFixture
{
    /** `signalQuitTakenUpWithinMs`: see TarnwellApplication's constructor. */
    explicit ApplicationFixture (int signalQuitTakenUpWithinMs = TarnwellApplication::defaultSignalQuitTakenUpWithinMs);
    ~ApplicationFixture();

    std::unique_ptr<TarnwellApplication> app;
};

/** Builds a window with the Standalone engine the application would create. */
std::unique_ptr<TarnwellApplication::MainWindow> makeStandaloneWindow();

/** An audio device that is never opened: it tells the player a sample rate, a block size
    and two channels each way, so that tests can call the player's callback themselves. */
class FakeAudioDevice : public juce::AudioIODevice
{
public:
    FakeAudioDevice (double rate, int blockSize);

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
    int getDefaultBufferSize() override { return bufferSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger (0b11); }
    juce::BigInteger getActiveInputChannels() const override { return juce::BigInteger (0b11); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double sampleRate;
    int bufferSize;
};

/** Drives a player's device callback with blocks of a stereo signal, as the device thread
    would, from the calling thread. */
struct PlayerDriver
{
    static constexpr double defaultRate = 48000.0;
    static constexpr int defaultBlockSize = 512;

    explicit PlayerDriver (juce::AudioProcessorPlayer& p, double rate = defaultRate, int size = defaultBlockSize)
        : player (p), blockSize (size), device (rate, size)
    {
        player.audioDeviceAboutToStart (&device);
    }

    ~PlayerDriver() { player.audioDeviceStopped(); }

    /** Runs one block whose input is `signal (sampleIndex)` on both channels; returns the
        block's output level on the first channel (root mean square). */
    template <typename Signal>
    double runBlock (Signal&& signal)
    {
        for (int i = 0; i < blockSize; ++i)
            in[0][(size_t) i] = in[1][(size_t) i] = signal (position + i);

        const float* inputs[] = { in[0].data(), in[1].data() };
        float* outputs[] = { out[0].data(), out[1].data() };
        player.audioDeviceIOCallbackWithContext (inputs, 2, outputs, 2, blockSize, {});

        double blockEnergy = 0.0;
        for (int i = 0; i < blockSize; ++i)
        {
            inputEnergy += (double) in[0][(size_t) i] * in[0][(size_t) i];
            blockEnergy += (double) out[0][(size_t) i] * out[0][(size_t) i];
            allFinite = allFinite && std::isfinite (out[0][(size_t) i]) && std::isfinite (out[1][(size_t) i]);
        }
        outputEnergy += blockEnergy;
        position += blockSize;
        return std::sqrt (blockEnergy / blockSize);
    }

    juce::AudioProcessorPlayer& player;
    int blockSize;
    FakeAudioDevice device;
    std::vector<float> in[2] { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
    std::vector<float> out[2] { std::vector<float> ((size_t) blockSize), std::vector<float> ((size_t) blockSize) };
    long long position = 0;
    double inputEnergy = 0.0, outputEnergy = 0.0;
    bool allFinite = true;
};
} // namespace gui_testing
