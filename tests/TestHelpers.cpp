/*
 * Drives a TarnwellAudioProcessor block by block for tests. EngineFixture prepares the engine at a
 * chosen rate and block size, owns the stereo buffer and MIDI that process() hands to
 * processBlock, and sets parameters by plain value so listeners run. measureSineGain and
 * runConstant loop fill-then-process over whole blocks; because processing overwrites the buffer
 * in place, each block must be refilled first. JuceCrossover splits a sample into three bands with
 * JUCE IIR sections and blends them back with the input.
 */
#include "TestHelpers.h"

#include <cmath>

namespace testing_support
{
// jassert only checks in debug builds, so release runs skip this.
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
    // Only a count of 1 changes the layout; any other count keeps the engine's default input
    // buses.
    if (numInputChannels == 1)
    {
        auto layout = engine->getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
        engine->setBusesLayout (layout);
    }
    // The rate and size are set before prepareToPlay so the engine sees them while preparing.
    engine->setRateAndBufferSizeDetails (rate, size);
    engine->prepareToPlay (rate, size);
    // The buffer always has two channels, even with a mono input bus.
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
    // For example, 0.2 s at 48000 Hz with 2048-sample blocks gives ceil(4.6875) = 5 settle blocks;
    // at least one block is always measured.
    const int settleBlocks = (int) std::ceil (settleSeconds * f.sampleRate / f.blockSize);
    const int measureBlocks = juce::jmax (1, (int) std::ceil (measureSeconds * f.sampleRate / f.blockSize));
    long long phase = 0;
    double sumOut = 0.0, sumIn = 0.0;
    for (int block = 0; block < settleBlocks + measureBlocks; ++block)
    {
        f.fillSine (frequency, amplitude, phase);
        phase += f.blockSize;
        // Input energy is read from channel 0 before process() overwrites it.
        if (block >= settleBlocks)
            for (int i = 0; i < f.blockSize; ++i)
                sumIn += (double) f.buffer.getSample (0, i) * f.buffer.getSample (0, i);
        f.process();
        if (block >= settleBlocks)
            for (int i = 0; i < f.blockSize; ++i)
                sumOut += (double) f.buffer.getSample (0, i) * f.buffer.getSample (0, i);
    }
    // Both sums cover the same samples, so this is the output-to-input RMS ratio on channel 0.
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
    // The plain value is mapped to the parameter's 0..1 range first.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}
JuceCrossover::JuceCrossover()
{
    for (auto& channel : banks)
        for (auto& bank : channel)
            for (auto& section : bank)
            {
                // Each section starts as a unity pass-through so process() works before setDesign.
                section.coefficients = new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
                section.reset();
            }
}

void JuceCrossover::setDesign (const CrossoverDesign& d, double rate)
{
    using Array = juce::dsp::IIR::ArrayCoefficients<float>;
    // Each edge cascades a q1 section and a q2 section, giving a fourth-order split.
    const float qs[2] { d.q1, d.q2 };
    for (auto& channel : banks)
        for (size_t s = 0; s < 2; ++s)
        {
            *channel[0][s].coefficients = Array::makeLowPass (rate, d.lowEdgeFrequency, qs[s]);
            *channel[1][s].coefficients = Array::makeHighPass (rate, d.lowEdgeFrequency, qs[s]);
            *channel[2][s].coefficients = Array::makeLowPass (rate, d.highEdgeFrequency, qs[s]);
            *channel[3][s].coefficients = Array::makeHighPass (rate, d.highEdgeFrequency, qs[s]);
        }
}

float JuceCrossover::process (int channel, float x, float kl, float km, float kh, float gl, float gm, float gh,
                              float flat, float eqPower)
{
    auto& b = banks[(size_t) channel];
    // Low is two low-pass sections at the low edge. Mid interleaves high-pass at the low edge with
    // low-pass at the high edge. High is two high-pass sections at the high edge.
    const float low = b[0][1].processSample (b[0][0].processSample (x));
    float mid = b[1][0].processSample (x);
    mid = b[2][0].processSample (mid);
    mid = b[1][1].processSample (mid);
    mid = b[2][1].processSample (mid);
    const float high = b[3][1].processSample (b[3][0].processSample (x));
    const float sum = low * kl * gl + mid * km * gm + high * kh * gh;
    // flat = 1 or eqPower = 0 returns x unchanged; flat = 0 with eqPower = 1 returns the weighted
    // band sum.
    return x + ((1.0f - flat) * sum + flat * x - x) * eqPower;
}
} // namespace testing_support
