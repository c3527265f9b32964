#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The value box under a main knob: a vertical drag changes the knob's value (120 pixels
    span the whole range, upward increases; Shift, Ctrl or Alt snap to 0.01), a double-click
    opens the text entry, a single click never does, and the mouse wheel is ignored. A drag
    is one host gesture, exactly as a drag on the knob itself. */
struct DraggableGainReadoutLabel : public juce::Label
{
    explicit DraggableGainReadoutLabel (juce::Slider& owningSlider);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void enablementChanged() override;

    juce::Slider& slider;
    bool armed = false;
    bool dragging = false;
    double valueAtDown = 0.0;
    juce::Point<int> downPosition;

    /** Open while dragging: begins the slider's drag (its listeners, the parameter attachment
        among them, and its drag-start callback) and ends it when released, also when the box
        goes away in the middle of a drag. */
    std::unique_ptr<juce::Slider::ScopedDragNotification> dragNotification;

    static constexpr int dragThreshold = 4;
    static constexpr double pixelsForFullRange = 120.0;
};

/** The look of the value boxes under the four main knobs: a dark rounded box with a faint
    highlight, and boxes that can be dragged. */
struct GainReadoutLookAndFeel : public juce::LookAndFeel_V4
{
    // TextEditor
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Label
    void drawLabel (juce::Graphics&, juce::Label&) override;

    // Slider
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    static void drawReadoutBackground (juce::Graphics&, float x, float y, float width, float height);

    /** The value box sits this much higher than JUCE places it, the knob as much shorter. */
    static constexpr int textBoxLift = 8;
};

/** The main page's output gain slider: a thin track line with a round thumb, drawn where
    the slider's own geometry puts it (0 dB on the content's centre line). */
struct MainHiFiGainSliderLookAndFeel : public juce::LookAndFeel_V4
{
    static constexpr int thumbRadius = 7;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override { return thumbRadius; }
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
};
