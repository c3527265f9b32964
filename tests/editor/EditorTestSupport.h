#pragma once

#include "../MessageLoop.h"
#include "editor/TarnwellAudioProcessorEditor.h"
#include "engine/TarnwellAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace editor_test
{
/** Points HOME at a new empty folder below the temporary folder and returns it, so that
    the settings files an editor reads and writes start afresh. */
juce::File useFreshHome();

/** An engine of a given wrapper kind with its editor, under a fresh HOME (useFreshHome). */
struct EditorFixture
{
    /** The standalone flag is set as the standalone window sets it: for the Standalone
        wrapper unless told otherwise. */
    explicit EditorFixture (juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3);
    EditorFixture (juce::AudioProcessor::WrapperType type, bool runningStandalone);
    /** Keeps the current HOME, for tests that prepare settings files first. */
    struct KeepHome
    {
    };
    explicit EditorFixture (KeepHome, juce::AudioProcessor::WrapperType type = juce::AudioProcessor::wrapperType_VST3);
    ~EditorFixture();

    void create (juce::AudioProcessor::WrapperType type, bool runningStandalone);
    void openEditor();
    void closeEditor();

    std::unique_ptr<TarnwellAudioProcessor> engine;
    std::unique_ptr<TarnwellAudioProcessorEditor> editor;
};

using message_loop::currentAlertWindow;
using message_loop::pumpUntil;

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

/** Clicks a button of the message box on screen (waiting for one to appear). */
bool clickAlertButton (const juce::String& buttonText);
} // namespace editor_test
