#pragma once

#include "engine/AutomationLanes.h"
#include "engine/CrossoverEq.h"
#include "engine/LoopClock.h"
#include "engine/MidiLearnMap.h"
#include "engine/MotionRec.h"
#include "engine/OutputStage.h"
#include "engine/Parameters.h"
#include "engine/SweepFilter.h"
#include "engine/TempoDetector.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

/** The audio engine: the one object a host or the standalone window creates. It owns
    the parameters and hands each block to the signal-chain stages. */
class TarnwellAudioProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener
{
public:
    TarnwellAudioProcessor();
    ~TarnwellAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    /** The host's Bypass: the input passes through unprocessed, laid out on the outputs as
        processBlock lays it out (a mono input on both sides, other outputs silent), with no
        latency to make up. Behind it the chain forgets what it heard before the bypass and
        keeps hearing the input, its result thrown away (listenWhileBypassed); MIDI, meters,
        lanes and tempo detection do not run. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midiMessages) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** What setStateInformation does with a tree read from bytes that passed its check;
        for a tree the engine itself made (a kept default state), without writing and
        reading it again. */
    void restoreState (const juce::ValueTree& state);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    /** Attenuation floors in dB, each clamped to 6 .. 60. */
    void setAttenuationFloors (float low, float mid, float high);
    /** Overlap widths in percent (clamped to 0 .. 100) and the overlap slope in dB/oct (6 .. 24). */
    void setOverlapSettings (float low, float mid, float high, int slope);

    /** Set a parameter through the host-notifying interface, as one host gesture when the
        value changes (nothing when it is already in place); unknown IDs do nothing. */
    void setBoolParameterValue (const juce::String& parameterId, bool value);
    void setPlainParameterValue (const juce::String& parameterId, float plainValue);

    /** Lane flags, used by the editor and the saved state. */
    void setLaneAutomation (int lane, bool power, bool read, bool write);
    /** Switching power on in the standalone program also restarts the internal clock. */
    void setGlobalAutomation (bool power, bool read, bool write);

    //==============================================================================
    // MIDI learn. The editor arms and switches learn mode on the message thread; the
    // audio thread binds, disarms and applies controllers at the start of each block.

    /** Applies the block's controller messages, binding the first one while learning. */
    void handleMidiControllers (const juce::MidiBuffer& midiMessages);
    /** Sets a parameter from a controller value in 0 .. 1 (floats, bools and choices). */
    void setParameterFromMidi (const juce::String& parameterId, float value);
    /** Arms a learnable parameter as the learn target; any other ID disarms. */
    void armMidiLearn (const juce::String& parameterId);
    /** Learn mode on or off; turning it off also disarms. */
    void setMidiLearnActive (bool on);
    void clearMidiMappings();

    MidiLearnMap midiLearnMap;
    std::atomic<bool> midiLearnActive { false };
    std::atomic<int> midiLearnTarget { -1 };

    //==============================================================================
    // Saved state: one group's three lane flags ("<word>Power", "<word>Read",
    // "<word>Write") in the "AutomationUi" tree.
    void laneFlagsToValueTree (juce::ValueTree& automationUi, const juce::String& groupWord, int group) const;
    void laneFlagsFromValueTree (const juce::ValueTree& automationUi, const juce::String& groupWord, int group);

    //==============================================================================
    // Automation lanes (message thread).
    void clearFilterLaneRead (int lane) { lanes.clearFilterLaneRead (lane); }
    bool isFilterLaneRead (int lane) const { return lanes.isFilterLaneRead (lane); }
    bool isLaneRead (int lane) const { return lanes.isLaneRead (lane); }
    void clearAllAutomation() { lanes.clearAllAutomation(); }
    void clearLaneAutomation (int lane) { lanes.clearLaneAutomation (lane); }
    /** Writes the lane values in force into the parameters, notifying the host. */
    void commitAutomatedValues();

    /** MotionRec files; both run on the message thread. A failed export says why. */
    juce::Result exportMotionRec (const juce::File& file);
    bool importMotionRec (const juce::File& file, MotionRec::ImportReport& report);

    /** Loop settings of the standalone clock (message thread). */
    int getLoopBarsIndex() const noexcept { return loopClock.getLoopBarsIndex(); }
    bool isLoopMinutesMode() const noexcept { return loopClock.isLoopMinutesMode(); }
    double getLoopMinutes() const noexcept { return loopClock.getLoopMinutes(); }
    double getLoopMaxMinutes() const noexcept { return loopClock.getLoopMaxMinutes(); }
    double getDetectedTempo() const noexcept { return loopClock.getDetectedTempo(); }
    void setLoopBarsIndex (int index) noexcept { loopClock.setLoopBarsIndex (index); }
    void enableLoopMinutesMode() noexcept { loopClock.enableLoopMinutesMode(); }
    void setLoopMinutes (double minutes) noexcept { loopClock.setLoopMinutes (minutes); }
    void setLoopMaxMinutes (double minutes) noexcept { loopClock.setLoopMaxMinutes (minutes); }
    double currentLoopLengthBeats() const noexcept { return loopClock.currentLoopLengthBeats(); }

    /** True when JUCE's wrapper type is one of the plug-in formats. */
    bool isPluginMode() const noexcept;
    /** True when the standalone-only features (internal clock, tempo detection) run. */
    bool isStandaloneRun() const noexcept;

    /** The ramp length of the low-gain smoother, in samples (for diagnostics and tests). */
    int getSmootherRampSamples (const juce::String& name) const;

    //==============================================================================
    juce::AudioProcessorValueTreeState parameterState;

    /** Held by getStateInformation, setStateInformation and every edit the editor makes
        to the parameter tree's own children, which a host may save from another thread.
        Never taken on the audio thread. */
    juce::CriticalSection stateTreeLock;

    /** How many states setStateInformation has restored: a host loading a project or an
        undo step, the standalone window loading a file. An open editor compares it with
        the count it last read its settings at, and reads them again when it has moved.
        Bumped under stateTreeLock as the restore's last step, so a reader holding that
        lock sees a count that matches the tree; the editor's own writes of its child in
        the tree never bump it. */
    juce::uint32 getStateRestoreGeneration() const noexcept { return stateRestoreGeneration.load(); }

    // Mode caches, read by processBlock and the editor.
    std::atomic<int> cachedClipMode { 0 };
    std::atomic<int> cachedAutoGainMode { 0 };
    std::atomic<float> previousFilterPower { 1.0f };

    // EQ settings, pushed by the editor.
    std::atomic<float> lowOverlap { 35.0f }, midOverlap { 35.0f }, highOverlap { 35.0f };
    std::atomic<int> overlapSlope { 12 };
    std::atomic<float> lowAttenuation { 60.0f }, midAttenuation { 60.0f }, highAttenuation { 60.0f };

    // The last block's meter set, written once per block. The editor's meter reads
    // takeMeterLevels instead, which covers every block since its previous tick.
    std::atomic<float> inputPeakLevel { 0.0f }, outputPeakLevel { 0.0f };
    std::atomic<float> inputRmsLevel { 0.0f }, outputRmsLevel { 0.0f };
    std::atomic<float> outputBlockPeak { 0.0f };
    std::atomic<bool> clipFlag { false };

    /** Returns whether the output clipped since the last call, and lowers the flag. */
    bool consumeClipFlag() noexcept { return clipFlag.exchange (false); }

    /** The meter set gathered over every block since the last call (largest peaks, RMS over
        all those samples), cleared by the call: what the editor's meter shows each tick. */
    MeterAccumulator::Reading takeMeterLevels() noexcept { return meterLevelsSinceRead.take(); }
    /** The editor's meter stops taking the levels (hidden, or the window closing): until it
        takes them again, only the last moments are kept for it. */
    void stopTakingMeterLevels() noexcept { meterLevelsSinceRead.stopReading(); }
    /** Now, on the clock that stamps the meter's blocks: how old a reading is. */
    double meterClockMs() const noexcept { return meterLevelsSinceRead.nowMs(); }
    MeterAccumulator meterLevelsSinceRead;

    // Lanes.
    AutomationLanes lanes;
    std::atomic<bool> automationPanelOpen { false };

    // Clock and tempo.
    std::atomic<bool> runningStandalone { false };
    LoopClock loopClock;
    TempoDetector tempoDetector;

    // Signal state (audio thread, or set before processing starts).
    double engineSampleRate = 44100.0;
    int controlInterval = 16;

    static constexpr int gainTableSize = 4096;
    static constexpr int cutCurveTableSize = 2049;
    std::array<float, gainTableSize> gainTable {};
    std::array<float, cutCurveTableSize> cutCurveTable {};
    float cutCurveExponent = 2.0f;

    void buildGainTable();
    void buildCutCurveTable (float exponent);

    int getBufferCapacity() const noexcept { return bufferCapacity; }

    // The signal-chain stages, readable for diagnostics and tests.
    const CrossoverEq& getCrossoverEq() const noexcept { return crossover; }
    const SweepFilter& getSweepFilter() const noexcept { return sweepFilter; }
    const AutoGain& getAutoGain() const noexcept { return autoGain; }
    float getFlatBlend() const noexcept { return smoothers.flatBlend.getCurrentValue(); }

private:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    struct RawParameters
    {
        std::atomic<float>* lowGain = nullptr;
        std::atomic<float>* midGain = nullptr;
        std::atomic<float>* highGain = nullptr;
        std::atomic<float>* killLow = nullptr;
        std::atomic<float>* killMid = nullptr;
        std::atomic<float>* killHigh = nullptr;
        std::atomic<float>* filterOn = nullptr;
        std::atomic<float>* eqPower = nullptr;
        std::atomic<float>* filterPower = nullptr;
        std::atomic<float>* lowCurve = nullptr;
        std::atomic<float>* highCurve = nullptr;
        std::atomic<float>* lowMidSplit = nullptr;
        std::atomic<float>* midHighSplit = nullptr;
        std::atomic<float>* filter = nullptr;
        std::atomic<float>* cutCurve = nullptr;
        std::atomic<float>* resonance = nullptr;
        std::atomic<float>* outputGain = nullptr;
        std::atomic<float>* outputClipMode = nullptr;
        std::atomic<float>* autoGainMode = nullptr;
    };

    /** The controls of one block after lane playback: what the smoothers aim at. */
    struct BlockControls
    {
        float lowGain = 0.0f, midGain = 0.0f, highGain = 0.0f;
        bool killLow = false, killMid = false, killHigh = false, filterOn = true;
        float lowCurve = 0.0f, highCurve = 0.0f;
        float filter = 0.0f;
        float cutCurve = 2.0f;
        float outputGain = 0.0f;
        float lowMidSplit = 300.0f, midHighSplit = 3000.0f;
        float resonance = 0.707f;
        bool eqPowerOn = true, filterPowerOn = true;
        bool autoGainRuns = false;
        int autoGainMode = 0;
    };

    struct Smoothers
    {
        Smoother lowGain, midGain, highGain, filter, filterOn, lowCurve, highCurve, resonance, outputGain,
            filterPower, eqPower, killLow, killMid, killHigh, lowMidSplit, midHighSplit, lowOverlap, midOverlap,
            highOverlap, overlapSlope, lowAttenuation, midAttenuation, highAttenuation, flatBlend;
    };

    /** The last band gain computed for one band; reused while its knob and floor stay put. */
    struct BandGainCache
    {
        float knob = 0.0f, floor = 0.0f, gain = 1.0f;
        bool valid = false;

        float get (float k, float f, const float* cutTable, const float* gainTableData) noexcept
        {
            if (! (valid && k == knob && f == floor))
            {
                gain = bandGainFromKnob (k, f, cutTable, gainTableData);
                knob = k;
                floor = f;
                valid = true;
            }
            return gain;
        }
    };

    static constexpr std::array<const char*, 13> listenedParameterIds {
        ParamIds::lowGain, ParamIds::midGain,  ParamIds::highGain, ParamIds::filter,      ParamIds::resonance,
        ParamIds::killLow, ParamIds::killMid,  ParamIds::killHigh, ParamIds::filterOn,    ParamIds::eqPower,
        ParamIds::filterPower, ParamIds::outputClipMode, ParamIds::autoGainMode
    };

    int choiceIndex (const char* parameterId) const;
    void setParameterFromMidi (int learnableIndex, float value);

    /** Where this block sits on the lanes' time line: the internal clock (advanced here)
        or the host's play head. */
    void updateLanePosition (int numSamples);
    BlockControls readBlockControls() const;
    void runLaneSection (BlockControls& controls);
    void publishEffectiveValues (const BlockControls& controls);
    void setSmootherTargets (const BlockControls& controls);
    void jumpSmoothers();
    void processSamples (float* const* channels, int numChannels, int startSample, int numSamples,
                         float* gainRamp, bool eqPowerOn);
    template <int numChannels>
    void processSegment (float* const* channels, int startSample, int length, float* gainRamp, bool eqPowerOn);
    float applyOutputStage (float* const* channels, int numChannels, int startSample, int numSamples,
                            const float* gainRamp, int clipMode);
    float hardClipBlock (float* samples, const float* gainRamp, int numSamples);
    Levels updateInputMeters (int numChannels, int numSamples, bool inputCopyValid);
    Levels updateOutputMeters (const float* const* channels, int numChannels, int numSamples);
    void resetAutoGain();
    void clearSweepFilterState();
    /** A bypassed block: the first of a bypass clears the filters; each runs the chain on a
        copy of the input, as processBlock would, and throws the result away. */
    template <typename Sample> void listenWhileBypassed (const juce::AudioBuffer<Sample>& buffer);
    void startSweepFilterOnRisingPower (bool filterPowerOn);
    void updateFilterLimits();
    void recoverFromNonFiniteState (int numChannels);

    using ClipRoutine = float (TarnwellAudioProcessor::*) (float*, const float*, int);

    RawParameters raw;
    Smoothers smoothers;

    std::atomic<juce::uint32> stateRestoreGeneration { 0 };

    // Sized only by prepareToPlay, never shrunk.
    std::unique_ptr<float[]> outputGainRamp;
    std::unique_ptr<float[]> inputCopy;
    // What the chain makes of the input while the host bypasses it: two channels.
    std::unique_ptr<float[]> bypassScratch;
    int bufferCapacity = 0;

    // Whether the last block saw filterPower on (audio thread): a block that sees it on
    // after one that saw it off clears the sweep filter before filtering.
    bool filterPowerWasOn = true;

    // Whether the last block was a bypassed one (audio thread): the first bypassed block
    // after a processed one clears the filters.
    bool lastBlockBypassed = false;

    // Signal-chain stages.
    CrossoverEq crossover;
    SweepFilter sweepFilter;
    AutoGain autoGain;
    ClipRoutine hardClipRoutine = &TarnwellAudioProcessor::hardClipBlock;
    std::array<BandGainCache, 3> bandGains;
    float lowPassTop = 0.0f, highPassTop = 0.0f;
    // The last output of the EQ stage per channel: a non-finite one means its filters hold
    // non-finite state.
    std::array<float, 2> lastEqOutput {};

    // The block's lane position, found before the lane section runs (audio thread).
    LaneBlockPosition lanePosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellAudioProcessor)
};
