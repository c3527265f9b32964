#include "editor/EditorWidgets.h"

void MotionRecFileLabel::setMotionRecFileName (const juce::String& name)
{
    displayedFileName = name;
    scrollOffset = 0.0f;
    repaint();
}

void MotionRecFileLabel::paint (juce::Graphics& g)
{
    if (displayedFileName.isEmpty())
        return;

    g.setColour (juce::Colour (0xccffffff));
    g.setFont (juce::Font (10.0f));
    g.drawText (displayedFileName, getLocalBounds().toFloat().translated (-scrollOffset, 0.0f),
                juce::Justification::centredLeft, false);
}
