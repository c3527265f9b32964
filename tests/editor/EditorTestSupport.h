#pragma once

#include "editor/TarnwellAudioProcessorEditor.h"
#include "engine/TarnwellAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace editor_test
{
/** An engine of a given wrapper kind with its editor. */
struct EditorFixture
{
    /** The standalone flag is set as the standalone window sets it: for the Standalone
        wrapper unless told otherwise. */
    explicit EditorFixture (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3);
    EditorFixture (juce::AudioProcessor::WrapperType type, bool runningStandalone);
    ~EditorFixture();

    void openEditor();
    void closeEditor();

    std::unique_ptr<TarnwellAudioProcessor> engine;
    std::unique_ptr<TarnwellAudioProcessorEditor> editor;
};

/** Pumps the message loop until the condition holds or the time runs out. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000);

/** Where tests leave their pictures for a reader. */
juce::File imageOutputFolder();

/** Renders the editor and writes it as a PNG under the output folder. */
juce::Image snapshot (juce::Component& component, const juce::String& fileName);

/** A pixel of the editor's image at a point in content coordinates. */
juce::Colour contentPixel (const juce::Image& image, const TarnwellAudioProcessorEditor& editor, float u, float v);

/** Counts the gestures and value changes that reach the host. */
struct HostListener : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++changes[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begins[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ends[index]; }

    std::map<int, int> changes, begins, ends;
};

/** A synthetic mouse event on a component, at a point in its own coordinates. */
juce::MouseEvent mouseEventAt (juce::Component& target, juce::Point<float> position,
                               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1);
/** A drag event: the press was at `downPosition`. */
juce::MouseEvent dragEventAt (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                              juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);

/** Drags a component from one point to another as a user would: press, moves, release. */
void dragBy (juce::Component& target, juce::Point<float> from, juce::Point<float> by, int steps = 5,
             juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);

/** The message box on screen, if any, and a click on one of its buttons. */
juce::AlertWindow* currentAlertWindow();
bool clickAlertButton (const juce::String& buttonText);
} // namespace editor_test
