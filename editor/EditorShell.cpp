#include "editor/TarnwellAudioProcessorEditor.h"

TarnwellAudioProcessorEditor::TarnwellAudioProcessorEditor (TarnwellAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    setSize (400, 266);
    startTimerHz (30);
}

TarnwellAudioProcessorEditor::~TarnwellAudioProcessorEditor() = default;

void TarnwellAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void TarnwellAudioProcessorEditor::resized() {}

void TarnwellAudioProcessorEditor::timerCallback() {}
