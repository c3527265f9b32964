#include "engine/TarnwellAudioProcessor.h"

#include "engine/MotionRec.h"
#include "engine/ParameterRanges.h"

#include <cmath>

namespace
{
// Ramp times of the control smoothers, in seconds.
constexpr double lowGainRampSeconds = 0.015;
constexpr double midGainRampSeconds = 0.008;
constexpr double highGainRampSeconds = 0.005;
constexpr double filterRampSeconds = 0.02;
constexpr double curveRampSeconds = 0.02;
constexpr double resonanceRampSeconds = 0.015;
constexpr double outputGainRampSeconds = 0.03;
constexpr double filterPowerRampSeconds = 0.025;
constexpr double eqPowerRampSeconds = 0.038;
constexpr double killRampSeconds = 0.018;
constexpr double eqSettingsRampSeconds = 0.03;
constexpr double flatBlendRampSeconds = 0.002;

// Coefficients are recomputed about 2756 times a second: every 16 samples at 44.1 kHz.
constexpr double controlRateDivisor = 2756.25;
constexpr int minControlInterval = 4;
constexpr int maxControlInterval = 64;

// The gain table spans -60 dB .. +6 dB.
constexpr float gainTableFloorDb = -60.0f;
constexpr float gainTableSpanDb = 66.0f;


// Without a prepared ramp buffer a block is processed in pieces of this size.
constexpr int fallbackChunk = 64;

// The longest stretch between two coefficient updates.
constexpr int maxSegment = maxControlInterval;

// Below these smoothed power values a stage is skipped.
constexpr float eqActiveThreshold = 1e-9f;
constexpr float filterActiveThreshold = 1e-6f;

// Per-block sweep filter limits: the low-pass opens to 0.95 of Nyquist at the centre,
// the high-pass closes to 0.45 of Nyquist (at most 5 kHz) at the right end.
constexpr float lowPassTopOfNyquist = 0.95f;
constexpr float highPassTopOfNyquist = 0.45f;
constexpr float highPassTopLimit = 5000.0f;

// The flat crossfade engages when all knobs are this close to the centre and no kill is fading.
constexpr float flatKnobTolerance = 0.01f;
constexpr float flatKillThreshold = 0.99f;

// The parameters that lanes record: values on the value tracks, switches on the switch tracks.
constexpr std::array<std::pair<const char*, int>, 5> valueLanes {
    { { ParamIds::lowGain, laneLow }, { ParamIds::midGain, laneMid }, { ParamIds::highGain, laneHigh },
      { ParamIds::filter, laneFilter }, { ParamIds::resonance, laneResonance } }
};
constexpr std::array<std::pair<const char*, int>, 4> switchLanes {
    { { ParamIds::killLow, laneLow }, { ParamIds::killMid, laneMid }, { ParamIds::killHigh, laneHigh },
      { ParamIds::filterOn, laneFilterOn } }
};

float clampKnob (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
}

float onOff (bool on) noexcept
{
    return on ? 1.0f : 0.0f;
}

using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** Writes one value over a stretch (at most a few dozen samples: four at a time). */
void fillConstant (float* out, int length, float value) noexcept
{
    int i = 0;
#if TARNWELL_STEREO_SSE2
    const __m128 v = _mm_set1_ps (value);
    for (; i + 4 <= length; i += 4)
        _mm_storeu_ps (out + i, v);
#endif
    for (; i < length; ++i)
        out[i] = value;
}

/** Advances a smoother over a stretch, writing each step's value. */
void fillRamp (Smoother& s, float* out, int length) noexcept
{
    if (! s.isSmoothing())
    {
        fillConstant (out, length, s.getTargetValue());
        return;
    }
    // Stepping a local copy keeps the ramp in registers: `out` could otherwise alias it.
    auto local = s;
    for (int i = 0; i < length; ++i)
        out[i] = local.getNextValue();
    s = local;
}

/** Advances a smoother over a stretch; returns the value of its first step. */
float advanceOver (Smoother& s, int length) noexcept
{
    if (! s.isSmoothing())
        return s.getTargetValue();
    auto local = s;
    const float first = local.getNextValue();
    for (int i = 1; i < length && local.isSmoothing(); ++i)
        local.getNextValue();
    s = local;
    return first;
}
} // namespace

//==============================================================================
TarnwellAudioProcessor::TarnwellAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterState (*this, nullptr, juce::Identifier ("Parameters"), createParameterLayout())
{
    for (auto* id : listenedParameterIds)
        parameterState.addParameterListener (id, this);

    raw.lowGain = parameterState.getRawParameterValue (ParamIds::lowGain);
    raw.midGain = parameterState.getRawParameterValue (ParamIds::midGain);
    raw.highGain = parameterState.getRawParameterValue (ParamIds::highGain);
    raw.killLow = parameterState.getRawParameterValue (ParamIds::killLow);
    raw.killMid = parameterState.getRawParameterValue (ParamIds::killMid);
    raw.killHigh = parameterState.getRawParameterValue (ParamIds::killHigh);
    raw.filterOn = parameterState.getRawParameterValue (ParamIds::filterOn);
    raw.eqPower = parameterState.getRawParameterValue (ParamIds::eqPower);
    raw.filterPower = parameterState.getRawParameterValue (ParamIds::filterPower);
    raw.lowCurve = parameterState.getRawParameterValue (ParamIds::lowCurve);
    raw.highCurve = parameterState.getRawParameterValue (ParamIds::highCurve);
    raw.lowMidSplit = parameterState.getRawParameterValue (ParamIds::lowMidSplit);
    raw.midHighSplit = parameterState.getRawParameterValue (ParamIds::midHighSplit);
    raw.filter = parameterState.getRawParameterValue (ParamIds::filter);
    raw.cutCurve = parameterState.getRawParameterValue (ParamIds::cutCurve);
    raw.resonance = parameterState.getRawParameterValue (ParamIds::resonance);
    raw.outputGain = parameterState.getRawParameterValue (ParamIds::outputGain);
    raw.outputClipMode = parameterState.getRawParameterValue (ParamIds::outputClipMode);
    raw.autoGainMode = parameterState.getRawParameterValue (ParamIds::autoGainMode);

    previousFilterPower.store (raw.filterPower->load());
    cachedClipMode.store (choiceIndex (ParamIds::outputClipMode));
    cachedAutoGainMode.store (choiceIndex (ParamIds::autoGainMode));

    buildCutCurveTable (2.0f);
}

TarnwellAudioProcessor::~TarnwellAudioProcessor()
{
    for (auto* id : listenedParameterIds)
        parameterState.removeParameterListener (id, this);
}

//==============================================================================
const juce::String TarnwellAudioProcessor::getName() const { return "Quillet"; }
void TarnwellAudioProcessor::releaseResources() {}
double TarnwellAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TarnwellAudioProcessor::acceptsMidi() const { return true; }
bool TarnwellAudioProcessor::producesMidi() const { return false; }
bool TarnwellAudioProcessor::isMidiEffect() const { return false; }
bool TarnwellAudioProcessor::hasEditor() const { return true; }
int TarnwellAudioProcessor::getNumPrograms() { return 1; }
int TarnwellAudioProcessor::getCurrentProgram() { return 0; }
void TarnwellAudioProcessor::setCurrentProgram (int) {}
const juce::String TarnwellAudioProcessor::getProgramName (int) { return {}; }
void TarnwellAudioProcessor::changeProgramName (int, const juce::String&) {}

// createEditor is defined with the editor (editor/CreateEditor.cpp).

bool TarnwellAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono();
}

//==============================================================================
// getStateInformation and setStateInformation live in PluginState.cpp.

//==============================================================================
int TarnwellAudioProcessor::choiceIndex (const char* parameterId) const
{
    if (auto* value = parameterState.getRawParameterValue (parameterId))
        return juce::roundToInt (value->load());
    return 0;
}

void TarnwellAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (parameterID == ParamIds::outputClipMode)
    {
        cachedClipMode.store (choiceIndex (ParamIds::outputClipMode));
        return;
    }

    if (parameterID == ParamIds::autoGainMode)
    {
        cachedAutoGainMode.store (choiceIndex (ParamIds::autoGainMode));
        return;
    }

    // filterPower records no lane. Its rising edge may clear the sweep filter, but the audio
    // thread detects that edge itself (processBlock): JUCE stores the new raw value before it
    // calls this listener, so a block could see "on" before any request made here arrived.
    if (parameterID == ParamIds::filterPower)
    {
        previousFilterPower.store (newValue);
        return;
    }

    // The message thread's own writes of the values in force are no touch. A change from
    // any other thread (a MIDI controller, host automation) marks its lane even then.
    if (lanes.laneSyncGuard.coversCallingThread())
        return;

    for (const auto& [id, lane] : switchLanes)
    {
        if (parameterID == id)
        {
            lanes.markSwitchChange (lane, newValue > 0.5f);
            return;
        }
    }

    for (const auto& [id, lane] : valueLanes)
    {
        if (parameterID == id)
        {
            lanes.touchCountdown[(size_t) lane].store (touchCountdownBlocks);
            return;
        }
    }
}

void TarnwellAudioProcessor::setAttenuationFloors (float low, float mid, float high)
{
    constexpr float minFloorDb = 6.0f, maxFloorDb = 60.0f, defaultFloorDb = 60.0f;
    // A NaN passes any clamp and would later index the gain table; it counts as the default.
    auto floorOf = [] (float v) { return std::isnan (v) ? defaultFloorDb : juce::jlimit (minFloorDb, maxFloorDb, v); };
    lowAttenuation.store (floorOf (low));
    midAttenuation.store (floorOf (mid));
    highAttenuation.store (floorOf (high));
}

void TarnwellAudioProcessor::setOverlapSettings (float low, float mid, float high, int slope)
{
    constexpr float maxOverlapPercent = 100.0f, defaultOverlapPercent = 35.0f;
    constexpr int minSlope = 6, maxSlope = 24;
    // A NaN passes any clamp; it counts as the default width.
    auto overlapOf = [] (float v)
    { return std::isnan (v) ? defaultOverlapPercent : juce::jlimit (0.0f, maxOverlapPercent, v); };
    lowOverlap.store (overlapOf (low));
    midOverlap.store (overlapOf (mid));
    highOverlap.store (overlapOf (high));
    overlapSlope.store (juce::jlimit (minSlope, maxSlope, slope));
}

namespace
{
/** A change the host records as one gesture of its own; a value already in place sends
    nothing, so that the host sees one gesture per parameter that changes. */
void setNormalisedAsGesture (juce::RangedAudioParameter& parameter, float normalised)
{
    if (parameter.getValue() == normalised)
        return;
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}
} // namespace

void TarnwellAudioProcessor::setBoolParameterValue (const juce::String& parameterId, bool value)
{
    if (auto* parameter = parameterState.getParameter (parameterId))
        setNormalisedAsGesture (*parameter, value ? 1.0f : 0.0f);
}

void TarnwellAudioProcessor::setPlainParameterValue (const juce::String& parameterId, float plainValue)
{
    auto* parameter = parameterState.getParameter (parameterId);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    setNormalisedAsGesture (*parameter, range.convertTo0to1 (range.snapToLegalValue (plainValue)));
}

void TarnwellAudioProcessor::setLaneAutomation (int lane, bool power, bool read, bool write)
{
    lanes.setLaneAutomation (lane, power, read, write);
}

void TarnwellAudioProcessor::setGlobalAutomation (bool power, bool read, bool write)
{
    // The standalone loop restarts from its beginning whenever automation comes on.
    if (lanes.setGlobalAutomation (power, read, write) && isStandaloneRun())
    {
        loopClock.internalPlayheadBeats.store (0.0);
        tempoDetector.tempoSampleCounter.store (0);
    }
}

void TarnwellAudioProcessor::commitAutomatedValues()
{
    // Writing back what already sounds is not a touch: it must neither start a lane
    // recording nor queue a switch write the next time its group writes.
    const LaneSyncGuard::ScopedRaise guard (lanes.laneSyncGuard);
    for (const auto& [id, lane] : valueLanes)
        setPlainParameterValue (id, lanes.effectiveValues[(size_t) lane].load());
    for (const auto& [id, lane] : switchLanes)
        setBoolParameterValue (id, lanes.effectiveSwitches[(size_t) lane].load());
}

juce::Result TarnwellAudioProcessor::exportMotionRec (const juce::File& file)
{
    return MotionRec::exportToFile (lanes, file);
}

bool TarnwellAudioProcessor::importMotionRec (const juce::File& file, MotionRec::ImportReport& report)
{
    return MotionRec::importFromFile (lanes, file, report);
}

bool TarnwellAudioProcessor::isPluginMode() const noexcept
{
    switch (wrapperType)
    {
        case wrapperType_VST:
        case wrapperType_VST3:
        case wrapperType_AudioUnit:
        case wrapperType_AudioUnitv3:
        case wrapperType_AAX:
        case wrapperType_Unity:
        case wrapperType_LV2:
            return true;
        case wrapperType_Undefined:
        case wrapperType_Standalone:
        default:
            return false;
    }
}

bool TarnwellAudioProcessor::isStandaloneRun() const noexcept
{
    return runningStandalone.load() || wrapperType == wrapperType_Standalone;
}

int TarnwellAudioProcessor::getSmootherRampSamples (const juce::String& name) const
{
    const Smoother* s = nullptr;
    if (name == "lowGain") s = &smoothers.lowGain;
    else if (name == "midGain") s = &smoothers.midGain;
    else if (name == "highGain") s = &smoothers.highGain;
    else if (name == "flatBlend") s = &smoothers.flatBlend;
    else if (name == "autoGain") s = &autoGain.getSmoother();
    else if (name == "killLow") s = &smoothers.killLow;
    else if (name == "eqPower") s = &smoothers.eqPower;
    else if (name == "outputGain") s = &smoothers.outputGain;
    if (s == nullptr)
        return -1;

    // Count the steps of a fresh ramp on a copy.
    auto probe = *s;
    probe.setCurrentAndTargetValue (0.0f);
    probe.setTargetValue (1.0f);
    int steps = 0;
    while (probe.isSmoothing())
    {
        probe.getNextValue();
        ++steps;
    }
    return steps;
}

//==============================================================================
void TarnwellAudioProcessor::buildGainTable()
{
    for (int i = 0; i < gainTableSize; ++i)
    {
        const float db = gainTableSpanDb * (float) i / (float) (gainTableSize - 1) + gainTableFloorDb;
        gainTable[(size_t) i] = std::pow (10.0f, db / 20.0f);
    }
}

void TarnwellAudioProcessor::buildCutCurveTable (float exponent)
{
    cutCurveExponent = exponent;
    for (int i = 0; i < cutCurveTableSize; ++i)
        cutCurveTable[(size_t) i] = std::pow ((float) i / (float) (cutCurveTableSize - 1), exponent);
}

void TarnwellAudioProcessor::jumpSmoothers()
{
    auto jump = [] (Smoother& s, float v) { s.setCurrentAndTargetValue (v); };

    // Gains, filter and resonance jump to where they were heading.
    jump (smoothers.lowGain, smoothers.lowGain.getTargetValue());
    jump (smoothers.midGain, smoothers.midGain.getTargetValue());
    jump (smoothers.highGain, smoothers.highGain.getTargetValue());
    jump (smoothers.filter, smoothers.filter.getTargetValue());

    jump (smoothers.filterOn, onOff (raw.filterOn->load() > 0.5f));
    jump (smoothers.lowCurve, raw.lowCurve->load());
    jump (smoothers.highCurve, raw.highCurve->load());
    jump (smoothers.resonance, raw.resonance->load());
    jump (smoothers.outputGain, outputGainFromKnob (raw.outputGain->load()));
    jump (smoothers.filterPower, onOff (raw.filterPower->load() > 0.5f));
    jump (smoothers.eqPower, onOff (raw.eqPower->load() > 0.5f));
    jump (smoothers.killLow, onOff (! (raw.killLow->load() > 0.5f)));
    jump (smoothers.killMid, onOff (! (raw.killMid->load() > 0.5f)));
    jump (smoothers.killHigh, onOff (! (raw.killHigh->load() > 0.5f)));
    jump (smoothers.lowMidSplit, raw.lowMidSplit->load());
    jump (smoothers.midHighSplit, raw.midHighSplit->load());
    jump (smoothers.lowOverlap, lowOverlap.load());
    jump (smoothers.midOverlap, midOverlap.load());
    jump (smoothers.highOverlap, highOverlap.load());
    jump (smoothers.overlapSlope, (float) overlapSlope.load());
    jump (smoothers.lowAttenuation, lowAttenuation.load());
    jump (smoothers.midAttenuation, midAttenuation.load());
    jump (smoothers.highAttenuation, highAttenuation.load());

    const bool flat = std::abs (raw.lowGain->load()) <= flatKnobTolerance
                      && std::abs (raw.midGain->load()) <= flatKnobTolerance
                      && std::abs (raw.highGain->load()) <= flatKnobTolerance;
    jump (smoothers.flatBlend, onOff (flat));
}

void TarnwellAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hardClipRoutine = &TarnwellAudioProcessor::hardClipBlock;

    const int capacityNeeded = juce::jmax (0, maximumExpectedSamplesPerBlock);
    if (bufferCapacity < capacityNeeded)
    {
        outputGainRamp = std::make_unique<float[]> ((size_t) capacityNeeded);
        inputCopy = std::make_unique<float[]> ((size_t) capacityNeeded * 2);
        bypassScratch = std::make_unique<float[]> ((size_t)capacityNeeded * 2);
        bufferCapacity = capacityNeeded;
    }

    engineSampleRate = sampleRate;
    // Half a second: far more than the editor's slowest meter tick, so it never misses a block;
    // and two of the longest blocks, so that the blocks of one host callback reach one reading.
    constexpr double meterRestartSeconds = 0.5;
    const double restartSamples = juce::jmax (sampleRate * meterRestartSeconds, 2.0 * capacityNeeded);
    meterLevelsSinceRead.setRestartAfter (std::isfinite (restartSamples) ? (int) juce::jlimit (1.0, 1.0e9, restartSamples)
                                                                         : 24000);
    meterLevelsSinceRead.setSampleRate (sampleRate);
    meterLevelsSinceRead.clear();

    const std::pair<Smoother*, double> ramps[] = {
        { &smoothers.lowGain, lowGainRampSeconds },
        { &smoothers.midGain, midGainRampSeconds },
        { &smoothers.highGain, highGainRampSeconds },
        { &smoothers.filter, filterRampSeconds },
        { &smoothers.filterOn, filterRampSeconds },
        { &smoothers.lowCurve, curveRampSeconds },
        { &smoothers.highCurve, curveRampSeconds },
        { &smoothers.resonance, resonanceRampSeconds },
        { &smoothers.outputGain, outputGainRampSeconds },
        { &smoothers.filterPower, filterPowerRampSeconds },
        { &smoothers.eqPower, eqPowerRampSeconds },
        { &smoothers.killLow, killRampSeconds },
        { &smoothers.killMid, killRampSeconds },
        { &smoothers.killHigh, killRampSeconds },
        { &smoothers.lowMidSplit, eqSettingsRampSeconds },
        { &smoothers.midHighSplit, eqSettingsRampSeconds },
        { &smoothers.lowOverlap, eqSettingsRampSeconds },
        { &smoothers.midOverlap, eqSettingsRampSeconds },
        { &smoothers.highOverlap, eqSettingsRampSeconds },
        { &smoothers.overlapSlope, eqSettingsRampSeconds },
        { &smoothers.lowAttenuation, eqSettingsRampSeconds },
        { &smoothers.midAttenuation, eqSettingsRampSeconds },
        { &smoothers.highAttenuation, eqSettingsRampSeconds },
        { &smoothers.flatBlend, flatBlendRampSeconds },
    };
    for (const auto& [smoother, seconds] : ramps)
        smoother->reset (sampleRate, seconds);

    crossover.setSampleRate (sampleRate);
    crossover.reset();
    sweepFilter.setSampleRate (sampleRate);
    lastEqOutput = {};

    jumpSmoothers();
    autoGain.prepare (sampleRate);
    clearSweepFilterState();
    filterPowerWasOn = raw.filterPower->load() > 0.5f;
    buildGainTable();

    // Round half to even, as the control rate table expects (e.g. 8 kHz gives 4).
    controlInterval = juce::jlimit (minControlInterval, maxControlInterval,
                                    (int) std::nearbyint (sampleRate / controlRateDivisor));

    if (isStandaloneRun())
    {
        // Clock and detector start afresh; the tempo and the loop settings stay.
        loopClock.internalPlayheadBeats.store (0.0);
        tempoDetector.reset();
        if (wrapperType == wrapperType_Standalone)
            runningStandalone.store (true);
    }

    if (getLatencySamples() != 0)
        setLatencySamples (0);
}

//==============================================================================
TarnwellAudioProcessor::BlockControls TarnwellAudioProcessor::readBlockControls() const
{
    BlockControls c;
    c.lowGain = raw.lowGain->load();
    c.midGain = raw.midGain->load();
    c.highGain = raw.highGain->load();
    c.killLow = raw.killLow->load() > 0.5f;
    c.killMid = raw.killMid->load() > 0.5f;
    c.killHigh = raw.killHigh->load() > 0.5f;
    c.filterOn = raw.filterOn->load() > 0.5f;
    const float cutCurve = raw.cutCurve->load();
    constexpr float minCutCurve = 1.0f, maxCutCurve = 5.0f, defaultCutCurve = 2.0f;
    c.cutCurve = std::isfinite (cutCurve) ? juce::jlimit (minCutCurve, maxCutCurve, cutCurve) : defaultCutCurve;
    c.lowCurve = clampKnob (raw.lowCurve->load());
    c.highCurve = clampKnob (raw.highCurve->load());
    c.filter = raw.filter->load();
    c.outputGain = raw.outputGain->load();
    const int autoGainMode = cachedAutoGainMode.load();
    c.autoGainRuns = autoGainMode >= 1 && autoGainMode <= 4;
    c.autoGainMode = autoGainMode;
    c.lowMidSplit = raw.lowMidSplit->load();
    c.midHighSplit = raw.midHighSplit->load();
    c.resonance = raw.resonance->load();
    c.eqPowerOn = raw.eqPower->load() > 0.5f;
    c.filterPowerOn = raw.filterPower->load() > 0.5f;
    return c;
}

void TarnwellAudioProcessor::updateLanePosition (int numSamples)
{
    lanePosition = {};
    if (! lanes.globalPower.load())
        return;

    const double rate = juce::jmax (engineSampleRate, 1.0);
    constexpr double secondsPerMinute = 60.0;

    if (runningStandalone.load() && ! isPluginMode())
    {
        const double loopBeats = loopClock.currentLoopLengthBeats();
        const double start = loopClock.advance (numSamples, engineSampleRate);
        // The lane length follows the loop only when the clock has moved.
        if (numSamples > 0 && engineSampleRate > 0.0)
            lanes.loopLengthBeats.store (LoopClock::laneLengthForLoop (loopBeats));

        const double tempo = juce::jlimit (LoopClock::minClockTempo, LoopClock::maxClockTempo,
                                           loopClock.clockTempo.load());
        lanePosition.known = loopBeats > 0.0;
        lanePosition.start = start;
        lanePosition.end = start + (double) numSamples * tempo / (rate * secondsPerMinute);
        lanePosition.hasLoop = true;
        lanePosition.loopStart = 0.0;
        lanePosition.loopEnd = loopBeats;
        return;
    }

    // The standalone program has no position without its clock.
    if (isStandaloneRun())
        return;

    auto* hostPlayHead = getPlayHead();
    if (hostPlayHead == nullptr)
        return;

    const auto info = hostPlayHead->getPosition();
    if (! info.hasValue())
        return;

    const auto ppq = info->getPpqPosition();
    if (! ppq.hasValue() || ! std::isfinite (*ppq))
        return;

    lanePosition.known = true;
    lanePosition.start = *ppq;
    lanePosition.end = *ppq;
    if (const auto bpm = info->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0)
    {
        const double end = *ppq + (double) numSamples * *bpm / (rate * secondsPerMinute);
        if (std::isfinite (end))
            lanePosition.end = end;
    }
    if (const auto loop = info->getLoopPoints(); loop.hasValue())
    {
        lanePosition.hasLoop = true;
        lanePosition.loopStart = loop->ppqStart;
        lanePosition.loopEnd = loop->ppqEnd;
    }
}

void TarnwellAudioProcessor::runLaneSection (BlockControls& controls)
{
    LaneControls laneControls;
    laneControls.values[laneLow] = controls.lowGain;
    laneControls.values[laneMid] = controls.midGain;
    laneControls.values[laneHigh] = controls.highGain;
    laneControls.values[laneFilter] = controls.filter;
    laneControls.values[laneResonance] = controls.resonance;
    laneControls.switches[laneLow] = controls.killLow;
    laneControls.switches[laneMid] = controls.killMid;
    laneControls.switches[laneHigh] = controls.killHigh;
    laneControls.switches[laneFilterOn] = controls.filterOn;

    lanes.runLaneStep (lanePosition, isPluginMode(), laneControls);

    controls.lowGain = laneControls.values[laneLow];
    controls.midGain = laneControls.values[laneMid];
    controls.highGain = laneControls.values[laneHigh];
    controls.filter = laneControls.values[laneFilter];
    controls.resonance = laneControls.values[laneResonance];
    controls.killLow = laneControls.switches[laneLow];
    controls.killMid = laneControls.switches[laneMid];
    controls.killHigh = laneControls.switches[laneHigh];
    controls.filterOn = laneControls.switches[laneFilterOn];
}

void TarnwellAudioProcessor::publishEffectiveValues (const BlockControls& c)
{
    lanes.effectiveValues[laneLow].store (c.lowGain);
    lanes.effectiveValues[laneMid].store (c.midGain);
    lanes.effectiveValues[laneHigh].store (c.highGain);
    lanes.effectiveValues[laneFilter].store (c.filter);
    lanes.effectiveValues[laneResonance].store (c.resonance);
    lanes.effectiveSwitches[laneLow].store (c.killLow);
    lanes.effectiveSwitches[laneMid].store (c.killMid);
    lanes.effectiveSwitches[laneHigh].store (c.killHigh);
    lanes.effectiveSwitches[laneFilterOn].store (c.filterOn);
}

void TarnwellAudioProcessor::setSmootherTargets (const BlockControls& c)
{
    smoothers.lowGain.setTargetValue (clampKnob (c.lowGain));
    smoothers.midGain.setTargetValue (clampKnob (c.midGain));
    smoothers.highGain.setTargetValue (clampKnob (c.highGain));
    smoothers.filter.setTargetValue (clampKnob (c.filter));
    smoothers.filterOn.setTargetValue (onOff (c.filterOn));
    smoothers.lowCurve.setTargetValue (c.lowCurve);
    smoothers.highCurve.setTargetValue (c.highCurve);
    smoothers.resonance.setTargetValue (std::isfinite (c.resonance)
                                         ? juce::jlimit (ResonanceRange::minimum, ResonanceRange::maximum, c.resonance)
                                         : ResonanceRange::defaultValue);
    smoothers.outputGain.setTargetValue (outputGainFromKnob (clampKnob (c.outputGain)));
    smoothers.killLow.setTargetValue (onOff (! c.killLow));
    smoothers.killMid.setTargetValue (onOff (! c.killMid));
    smoothers.killHigh.setTargetValue (onOff (! c.killHigh));
    smoothers.lowMidSplit.setTargetValue (c.lowMidSplit);
    smoothers.midHighSplit.setTargetValue (c.midHighSplit);
    smoothers.lowOverlap.setTargetValue (lowOverlap.load());
    smoothers.midOverlap.setTargetValue (midOverlap.load());
    smoothers.highOverlap.setTargetValue (highOverlap.load());
    smoothers.overlapSlope.setTargetValue ((float) overlapSlope.load());
    smoothers.lowAttenuation.setTargetValue (lowAttenuation.load());
    smoothers.midAttenuation.setTargetValue (midAttenuation.load());
    smoothers.highAttenuation.setTargetValue (highAttenuation.load());

    // An exact comparison: a NaN never equals itself and always rebuilds.
    if (! (c.cutCurve == cutCurveExponent))
        buildCutCurveTable (c.cutCurve);
}

void TarnwellAudioProcessor::processSamples (float* const* channels, int numChannels, int startSample,
                                             int numSamples, float* gainRamp, bool eqPowerOn)
{
    // The tables may have been rebuilt since the last block.
    for (auto& cache : bandGains)
        cache.valid = false;

    // Stretches end where the coefficient schedule (counted from the block start) falls.
    for (int i = 0; i < numSamples;)
    {
        const int n = startSample + i;
        const int length = juce::jmin (controlInterval - n % controlInterval, numSamples - i);
        if (numChannels >= 2)
            processSegment<2> (channels, n, length, gainRamp + i, eqPowerOn);
        else if (numChannels == 1)
            processSegment<1> (channels, n, length, gainRamp + i, eqPowerOn);
        else
            processSegment<0> (channels, n, length, gainRamp + i, eqPowerOn);
        i += length;
    }
}

template <int numChannels>
void TarnwellAudioProcessor::processSegment (float* const* channels, int startSample, int length,
                                             float* gainRamp, bool eqPowerOn)
{
    jassert (length <= maxSegment);
    auto& s = smoothers;

    // Every smoother advances one step per sample whether or not its stage runs. Those the
    // chain reads per sample are written out for the stretch; the others only feed the
    // coefficient update at the stretch's first sample.
    float lowKnob[maxSegment], midKnob[maxSegment], highKnob[maxSegment];
    float killLow[maxSegment], killMid[maxSegment], killHigh[maxSegment];
    float lowFloor[maxSegment], midFloor[maxSegment], highFloor[maxSegment];
    float eqPower[maxSegment], filterPower[maxSegment], filterKnob[maxSegment], filterOn[maxSegment];

    fillRamp (s.lowGain, lowKnob, length);
    fillRamp (s.midGain, midKnob, length);
    fillRamp (s.highGain, highKnob, length);
    fillRamp (s.filter, filterKnob, length);
    fillRamp (s.filterOn, filterOn, length);
    const float lowCurve = advanceOver (s.lowCurve, length);
    const float highCurve = advanceOver (s.highCurve, length);
    const float resonance = advanceOver (s.resonance, length);
    fillRamp (s.outputGain, gainRamp, length);
    fillRamp (s.filterPower, filterPower, length);
    fillRamp (s.eqPower, eqPower, length);
    fillRamp (s.killLow, killLow, length);
    fillRamp (s.killMid, killMid, length);
    fillRamp (s.killHigh, killHigh, length);
    CrossoverSettings crossoverSettings;
    crossoverSettings.lowMidSplit = advanceOver (s.lowMidSplit, length);
    crossoverSettings.midHighSplit = advanceOver (s.midHighSplit, length);
    crossoverSettings.lowOverlap = advanceOver (s.lowOverlap, length);
    crossoverSettings.midOverlap = advanceOver (s.midOverlap, length);
    crossoverSettings.highOverlap = advanceOver (s.highOverlap, length);
    crossoverSettings.overlapSlope = advanceOver (s.overlapSlope, length);
    fillRamp (s.lowAttenuation, lowFloor, length);
    fillRamp (s.midAttenuation, midFloor, length);
    fillRamp (s.highAttenuation, highFloor, length);

    if (startSample % controlInterval == 0)
    {
        if (filterPower[0] > filterActiveThreshold)
        {
            SweepFilter::Controls c;
            c.knob = filterKnob[0];
            c.lowCurve = lowCurve;
            c.highCurve = highCurve;
            c.resonance = resonance;
            c.lowPassTop = lowPassTop;
            c.highPassTop = highPassTop;
            sweepFilter.updateCoefficients (c);
        }
        if (eqPower[0] > eqActiveThreshold || eqPowerOn)
            crossover.updateCoefficients (crossoverSettings);
    }

    // The rest of the stretch in runs over which both stages stay on or off.
    for (int k0 = 0; k0 < length;)
    {
        const bool eqActive = eqPower[k0] > eqActiveThreshold || eqPowerOn;
        const bool filterActive = filterPower[k0] > filterActiveThreshold;
        // The power ramps are monotonic, so when both stages are in the same state at the
        // stretch's last sample they are so all the way there.
        int k1 = length;
        if ((eqPower[length - 1] > eqActiveThreshold || eqPowerOn) != eqActive
            || (filterPower[length - 1] > filterActiveThreshold) != filterActive)
        {
            k1 = k0 + 1;
            while (k1 < length && (eqPower[k1] > eqActiveThreshold || eqPowerOn) == eqActive
                   && (filterPower[k1] > filterActiveThreshold) == filterActive)
                ++k1;
        }
        const int runLength = k1 - k0;

        if (eqActive)
        {
            float lowGain[maxSegment], midGain[maxSegment], highGain[maxSegment], flat[maxSegment];
            const float* cutTable = cutCurveTable.data();
            const float* gainTableData = gainTable.data();
            // A band whose knob and floor hold still over the run (a linear ramp is monotonic, so
            // equal ends mean a constant) has one gain; a moving one gets a gain per sample.
            const std::pair<const float*, const float*> bandInputs[3] { { lowKnob, lowFloor },
                                                                         { midKnob, midFloor },
                                                                         { highKnob, highFloor } };
            float* const bandOutputs[3] { lowGain, midGain, highGain };
            for (size_t band = 0; band < 3; ++band)
            {
                const auto [knob, floor] = bandInputs[band];
                if (knob[k0] == knob[k1 - 1] && floor[k0] == floor[k1 - 1])
                    fillConstant (bandOutputs[band] + k0, runLength,
                                  bandGains[band].get (knob[k0], floor[k0], cutTable, gainTableData));
                else
                    bandGainsFromKnobs (knob + k0, floor + k0, bandOutputs[band] + k0, runLength, cutTable,
                                        gainTableData);
            }

            // Every ramp is monotonic within a block, so a knob off centre on the same side at
            // both ends of the run, or a kill multiplier at or below the threshold at both
            // ends, is so throughout: the flat crossfade then aims at 0 for the whole run.
            const auto offCentre = [k0, k1] (const float* knob)
            {
                return (knob[k0] > flatKnobTolerance && knob[k1 - 1] > flatKnobTolerance)
                       || (knob[k0] < -flatKnobTolerance && knob[k1 - 1] < -flatKnobTolerance);
            };
            const auto killing = [k0, k1] (const float* kill)
            { return ! (kill[k0] > flatKillThreshold) && ! (kill[k1 - 1] > flatKillThreshold); };
            const bool neverFlat = offCentre (lowKnob) || offCentre (midKnob) || offCentre (highKnob)
                                   || killing (killLow) || killing (killMid) || killing (killHigh);
            if (neverFlat)
            {
                s.flatBlend.setTargetValue (0.0f);
                fillRamp (s.flatBlend, flat + k0, runLength);
            }
            else
            {
                for (int k = k0; k < k1; ++k)
                {
                    const bool flatNow = std::abs (lowKnob[k]) <= flatKnobTolerance
                                         && std::abs (midKnob[k]) <= flatKnobTolerance
                                         && std::abs (highKnob[k]) <= flatKnobTolerance
                                         && killLow[k] > flatKillThreshold && killMid[k] > flatKillThreshold
                                         && killHigh[k] > flatKillThreshold;
                    s.flatBlend.setTargetValue (onOff (flatNow));
                    flat[k] = s.flatBlend.getNextValue();
                }
            }

            if constexpr (numChannels > 0)
            {
                float* x[2] = { channels[0] + startSample + k0,
                                numChannels > 1 ? channels[numChannels - 1] + startSample + k0 : nullptr };
                const CrossoverEq::BandMix mix { killLow + k0,  killMid + k0,  killHigh + k0, lowGain + k0,
                                                 midGain + k0,  highGain + k0, flat + k0,     eqPower + k0 };
                crossover.process<numChannels> (x, runLength, mix);
                for (int ch = 0; ch < numChannels; ++ch)
                    lastEqOutput[(size_t) ch] = x[ch][runLength - 1];
            }
        }
        else
        {
            s.flatBlend.setTargetValue (0.0f);
        }

        if (filterActive)
        {
            float wet[maxSegment];
            SweepFilter::wetAmounts (filterKnob + k0, filterOn + k0, filterPower + k0, wet + k0, runLength);
            sweepFilter.processBlock<numChannels> (channels, startSample + k0, runLength, filterKnob + k0, wet + k0);
        }

        k0 = k1;
    }
}

float TarnwellAudioProcessor::hardClipBlock (float* samples, const float* gainRamp, int numSamples)
{
    bool clipped = false;
    const float peak = hardClipChannel (samples, gainRamp, numSamples, clipped);
    if (clipped)
        clipFlag.store (true);
    return peak;
}

float TarnwellAudioProcessor::applyOutputStage (float* const* channels, int numChannels, int startSample,
                                                int numSamples, const float* gainRamp, int clipMode)
{
    float blockPeak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* data = channels[ch] + startSample;
        float peak = 0.0f;
        if (clipMode == (int) ClipMode::hard)
        {
            peak = (this->*hardClipRoutine) (data, gainRamp, numSamples);
        }
        else
        {
            bool clipped = false;
            peak = clipChannel (data, gainRamp, numSamples, clipMode, clipped);
            if (clipped)
                clipFlag.store (true);
        }
        blockPeak = juce::jmax (blockPeak, peak);
    }
    return blockPeak;
}

Levels TarnwellAudioProcessor::updateInputMeters (int numChannels, int numSamples, bool inputCopyValid)
{
    Levels levels;
    if (inputCopyValid)
    {
        const float* copies[2] = { inputCopy.get(), inputCopy.get() + numSamples };
        levels = measureLevels (copies, numChannels, numSamples);
    }
    inputPeakLevel.store (levels.peak, std::memory_order_relaxed);
    inputRmsLevel.store (levels.rms, std::memory_order_relaxed);
    return levels;
}

Levels TarnwellAudioProcessor::updateOutputMeters (const float* const* channels, int numChannels, int numSamples)
{
    const auto levels = measureLevels (channels, numChannels, numSamples);
    outputPeakLevel.store (levels.peak, std::memory_order_relaxed);
    outputRmsLevel.store (levels.rms, std::memory_order_relaxed);
    return levels;
}

void TarnwellAudioProcessor::resetAutoGain()
{
    autoGain.reset();
}

void TarnwellAudioProcessor::clearSweepFilterState()
{
    sweepFilter.reset();
}

void TarnwellAudioProcessor::recoverFromNonFiniteState (int numChannels)
{
    // A host may hand over a block with NaN or infinity in it. The recursive filters and the
    // level detectors would keep such a value for ever; clearing whatever turned non-finite
    // lets the next finite block come out finite. Finite input never gets here.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (! std::isfinite (lastEqOutput[(size_t) ch]))
        {
            crossover.resetChannel (ch);
            lastEqOutput[(size_t) ch] = 0.0f;
        }
        sweepFilter.resetChannelIfNotFinite (ch);
    }
    autoGain.resetIfNotFinite();
}

namespace
{
/** What a bypassed engine outputs: the input as it came, a mono input copied to the second
    output as an active engine copies it, every other output beyond the inputs silent. */
template <typename Sample>
void passInputThrough (juce::AudioBuffer<Sample>& buffer, int numInputChannels, int numOutputChannels)
{
    const int numSamples = buffer.getNumSamples();
    for (int ch = numInputChannels; ch < juce::jmin (numOutputChannels, buffer.getNumChannels()); ++ch)
    {
        if (numInputChannels == 1 && ch == 1)
            buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
        else
            buffer.clear (ch, 0, numSamples);
    }
}
} // namespace

void TarnwellAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    listenWhileBypassed (buffer);
    passInputThrough (buffer, getTotalNumInputChannels(), getTotalNumOutputChannels());
}

void TarnwellAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    listenWhileBypassed (buffer);
    passInputThrough (buffer, getTotalNumInputChannels(), getTotalNumOutputChannels());
}

template <typename Sample> void TarnwellAudioProcessor::listenWhileBypassed (const juce::AudioBuffer<Sample>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    // The filters forget the sound from before the bypass as it begins: when processing
    // resumes, none of it rings out, not even into silence.
    if (!lastBlockBypassed)
    {
        crossover.reset();
        lastEqOutput = {};
        clearSweepFilterState();
        lastBlockBypassed = true;
    }

    // From then on the chain hears the input as if it were processing it, and its result is
    // thrown away: when the host's Bypass goes off, the filters, the controls and the auto
    // gain are where they would be had the engine been processing all along, and the switch
    // from the dry input to the processed signal is the only step there is. Lanes, MIDI,
    // meters and tempo detection stay still; the output stage, which keeps nothing but the
    // clip flag, does not run.
    auto controls = readBlockControls();
    if (lanes.globalPower.load())
    {
        // The lanes do not run: what they drive holds the values of the last processed block.
        controls.lowGain = lanes.effectiveValues[laneLow].load();
        controls.midGain = lanes.effectiveValues[laneMid].load();
        controls.highGain = lanes.effectiveValues[laneHigh].load();
        controls.filter = lanes.effectiveValues[laneFilter].load();
        controls.resonance = lanes.effectiveValues[laneResonance].load();
        controls.killLow = lanes.effectiveSwitches[laneLow].load();
        controls.killMid = lanes.effectiveSwitches[laneMid].load();
        controls.killHigh = lanes.effectiveSwitches[laneHigh].load();
        controls.filterOn = lanes.effectiveSwitches[laneFilterOn].load();
    }
    smoothers.eqPower.setTargetValue (onOff (controls.eqPowerOn));
    smoothers.filterPower.setTargetValue (onOff (controls.filterPowerOn));
    setSmootherTargets (controls);
    startSweepFilterOnRisingPower (controls.filterPowerOn);
    updateFilterLimits();

    const int numSamples = buffer.getNumSamples();
    const int channelsHeard = juce::jmin (getTotalNumInputChannels(), 2, buffer.getNumChannels());
    if (channelsHeard == 0 || bufferCapacity == 0 || numSamples <= 0)
        return;

    // Heard in pieces that fit the prepared buffers: the input copy holds what came in (for
    // the auto gain), the bypass buffer what the chain makes of it.
    float* heard[2] = {bypassScratch.get(), bypassScratch.get() + bufferCapacity};
    const bool autoGainHears = controls.autoGainRuns && numSamples <= bufferCapacity;
    for (int start = 0; start < numSamples; start += bufferCapacity)
    {
        const int length = juce::jmin (bufferCapacity, numSamples - start);
        for (int ch = 0; ch < channelsHeard; ++ch)
        {
            const Sample* in = buffer.getReadPointer (ch, start);
            float* copy = inputCopy.get() + ch * length;
            for (int i = 0; i < length; ++i)
                heard[ch][i] = copy[i] = (float)in[i];
        }
        processSamples (heard, channelsHeard, 0, length, outputGainRamp.get(), controls.eqPowerOn);
        if (autoGainHears)
        {
            const float* copies[2] = {inputCopy.get(), inputCopy.get() + length};
            autoGain.process (heard, copies, channelsHeard, length, controls.autoGainMode);
        }
    }
    if (!autoGainHears)
        resetAutoGain();
    recoverFromNonFiniteState (channelsHeard);
}

void TarnwellAudioProcessor::startSweepFilterOnRisingPower (bool filterPowerOn)
{
    // filterPower switched on since the last block: a stage that had stopped starts from
    // silence, before its first filtered sample, rather than from the frozen state of the
    // signal it last heard. One still fading out has kept running on the signal up to now:
    // it fades back in from where it is, since clearing it half wet would be a click.
    if (filterPowerOn && !filterPowerWasOn && !(smoothers.filterPower.getCurrentValue() > filterActiveThreshold))
        clearSweepFilterState();
    filterPowerWasOn = filterPowerOn;
}

void TarnwellAudioProcessor::updateFilterLimits()
{
    const float nyquist = (float)engineSampleRate * 0.5f;
    lowPassTop = lowPassTopOfNyquist * nyquist;
    highPassTop = juce::jmin (highPassTopOfNyquist * nyquist, highPassTopLimit);
}

void TarnwellAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    // MIDI controllers are handled first: they may change the parameters read below.
    handleMidiControllers (midiMessages);

    const int numInputChannels = getTotalNumInputChannels();
    const int numOutputChannels = getTotalNumOutputChannels();
    const int numSamples = buffer.getNumSamples();

    // The standalone program follows the input's tempo whatever the automation flags.
    if (isStandaloneRun())
        tempoDetector.detectTempo (buffer, numInputChannels, numSamples, getSampleRate(), loopClock);

    updateLanePosition (numSamples);

    for (int ch = numInputChannels; ch < numOutputChannels; ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, numSamples);

    auto controls = readBlockControls();

    const int processedChannels = juce::jmin (numInputChannels, 2, buffer.getNumChannels());
    const bool inputCopyValid = numSamples <= bufferCapacity && processedChannels > 0 && inputCopy != nullptr;
    if (inputCopyValid)
        for (int ch = 0; ch < processedChannels; ++ch)
            std::copy_n (buffer.getReadPointer (ch), numSamples, inputCopy.get() + ch * numSamples);

    smoothers.eqPower.setTargetValue (onOff (controls.eqPowerOn));
    smoothers.filterPower.setTargetValue (onOff (controls.filterPowerOn));

    if (lanes.globalPower.load())
        runLaneSection (controls);
    else
        lanes.runDownTouchCountdowns();
    publishEffectiveValues (controls);
    setSmootherTargets (controls);

    startSweepFilterOnRisingPower (controls.filterPowerOn);
    updateFilterLimits();
    // A bypass after this block forgets the sound up to its start.
    lastBlockBypassed = false;

    float* channels[2] = { nullptr, nullptr };
    for (int ch = 0; ch < processedChannels; ++ch)
        channels[ch] = buffer.getWritePointer (ch);

    const int clipMode = cachedClipMode.load();
    const bool autoGainApplies = controls.autoGainRuns && inputCopyValid;
    Levels inputLevels;
    float blockPeak = 0.0f;

    if (inputCopyValid)
    {
        // The whole block fits the prepared buffers: each stage runs over all of it in turn.
        processSamples (channels, processedChannels, 0, numSamples, outputGainRamp.get(), controls.eqPowerOn);

        if (autoGainApplies)
        {
            const float* copies[2] = { inputCopy.get(), inputCopy.get() + numSamples };
            autoGain.process (channels, copies, processedChannels, numSamples, controls.autoGainMode);
        }
        else
        {
            resetAutoGain();
        }

        inputLevels = updateInputMeters (processedChannels, numSamples, true);
        blockPeak = applyOutputStage (channels, processedChannels, 0, numSamples, outputGainRamp.get(), clipMode);
        outputBlockPeak.store (blockPeak, std::memory_order_relaxed);
    }
    else
    {
        // A block longer than the prepared buffers is processed in pieces that fit them;
        // such a block has no input copy, so auto gain is reset and the input meters read 0.
        float fallbackRamp[fallbackChunk];
        float* ramp = bufferCapacity > 0 ? outputGainRamp.get() : fallbackRamp;
        const int chunk = bufferCapacity > 0 ? bufferCapacity : fallbackChunk;

        resetAutoGain();
        for (int start = 0; start < numSamples; start += chunk)
        {
            const int length = juce::jmin (chunk, numSamples - start);
            processSamples (channels, processedChannels, start, length, ramp, controls.eqPowerOn);
            blockPeak = juce::jmax (blockPeak,
                                    applyOutputStage (channels, processedChannels, start, length, ramp, clipMode));
        }
        inputLevels = updateInputMeters (processedChannels, numSamples, false);
        outputBlockPeak.store (blockPeak, std::memory_order_relaxed);
    }

    const auto outputLevels = updateOutputMeters (channels, processedChannels, numSamples);
    // The editor reads the meters less often than blocks come: it gets them all.
    meterLevelsSinceRead.addBlock (inputLevels, outputLevels, blockPeak, numSamples);
    recoverFromNonFiniteState (processedChannels);

    if (numInputChannels == 1 && numOutputChannels >= 2 && numSamples > 0 && ! buffer.hasBeenCleared()
        && buffer.getNumChannels() >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
}
