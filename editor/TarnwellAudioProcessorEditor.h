#pragma once

#include "engine/TarnwellAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/** The whole user interface of the effect: the main page, the automation panel and the
    settings pages, drawn in a fixed 400 x 266 content space scaled to the window. */
class TarnwellAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer
{
public:
    explicit TarnwellAudioProcessorEditor (TarnwellAudioProcessor&);
    ~TarnwellAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    TarnwellAudioProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellAudioProcessorEditor)
};
