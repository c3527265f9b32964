#include "TestHelpers.h"

#include <cmath>

namespace testing_support
{
void ensureJuceInitialised()
{
    // The test main holds the initialiser; this only checks that it did.
    jassert (juce::MessageManager::getInstanceWithoutCreating() != nullptr);
}

EngineFixture::EngineFixture (double rate, int size, int numInputChannels)
    : sampleRate (rate), blockSize (size)
{
    ensureJuceInitialised();
    engine = std::make_unique<TarnwellAudioProcessor>();
    if (numInputChannels == 1)
    {
        auto layout = engine->getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
        engine->setBusesLayout (layout);
    }
    engine->setRateAndBufferSizeDetails (rate, size);
    engine->prepareToPlay (rate, size);
    buffer.setSize (2, size);
    buffer.clear();
}

void EngineFixture::fillSine (float frequency, float amplitude, long long phaseStart)
{
    const int inputs = engine->getTotalNumInputChannels();
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = ch < inputs ? amplitude
                                        * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency
                                                            * (double) (phaseStart + i) / sampleRate)
                                  : 0.0f;
    }
}

void EngineFixture::process()
{
    engine->processBlock (buffer, midi);
}

void EngineFixture::setParameter (const char* id, float plainValue)
{
    auto* parameter = engine->parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
} // namespace testing_support
