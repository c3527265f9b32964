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

float measureSineGain (EngineFixture& f, float frequency, float amplitude, double settleSeconds, double measureSeconds)
{
    const int settleBlocks = (int) std::ceil (settleSeconds * f.sampleRate / f.blockSize);
    const int measureBlocks = juce::jmax (1, (int) std::ceil (measureSeconds * f.sampleRate / f.blockSize));
    long long phase = 0;
    double sumOut = 0.0, sumIn = 0.0;
    for (int block = 0; block < settleBlocks + measureBlocks; ++block)
    {
        f.fillSine (frequency, amplitude, phase);
        phase += f.blockSize;
        if (block >= settleBlocks)
            for (int i = 0; i < f.blockSize; ++i)
                sumIn += (double) f.buffer.getSample (0, i) * f.buffer.getSample (0, i);
        f.process();
        if (block >= settleBlocks)
            for (int i = 0; i < f.blockSize; ++i)
                sumOut += (double) f.buffer.getSample (0, i) * f.buffer.getSample (0, i);
    }
    return (float) std::sqrt (sumOut / sumIn);
}

void fillConstant (EngineFixture& f, float value)
{
    const int inputs = f.engine->getTotalNumInputChannels();
    for (int ch = 0; ch < f.buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (f.buffer.getWritePointer (ch), ch < inputs ? value : 0.0f,
                                           f.buffer.getNumSamples());
}

void runConstant (EngineFixture& f, float value, double seconds)
{
    const int blocks = (int) std::ceil (seconds * f.sampleRate / f.blockSize);
    for (int block = 0; block < blocks; ++block)
    {
        fillConstant (f, value);
        f.process();
    }
}

void EngineFixture::setParameter (const char* id, float plainValue)
{
    auto* parameter = engine->parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
} // namespace testing_support
