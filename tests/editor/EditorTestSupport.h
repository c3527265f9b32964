#pragma once

#include "../MessageLoop.h"
#include "editor/TarnwellAudioProcessorEditor.h"
#include "engine/TarnwellAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
using message_loop::dismissAlerts;
using message_loop::pumpUntil;

/** Where tests leave their pictures for a reader. */
juce::File imageOutputFolder();

/** Renders the editor and writes it as a PNG under the output folder. */
juce::Image snapshot (juce::Component& component, const juce::String& fileName);

/** A line of text as a component draws it: the glyphs painted one after another in one
    font on one baseline, read back into characters, and where they lie (in the component's
    own units). What a user reads, whatever text the code meant to draw: a word cut short
    at its box's edge reads short here. */
struct DrawnText
{
    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area; // from the first glyph's start to the last one's advance, baseline to baseline
};

/** Paints `component` (with its children) at `scale` and returns every text it drew. */
std::vector<DrawnText> textsDrawnBy (juce::Component& component, float scale = 1.0f);

/** A pixel of the editor's image at a point in content coordinates. */
juce::Colour contentPixel (const juce::Image& image, const TarnwellAudioProcessorEditor& editor, float u, float v);

/** Counts the gestures and value changes that reach the host, and what a host would hold
    against them: a gesture begun inside another of the same parameter, an end without a
    begin, a change outside any gesture. `sequence` spells each parameter's calls in order:
    b begin, c change, e end. */
struct HostListener : public juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        ++changes[index];
        if (open[index] == 0)
            ++changesOutsideGesture[index];
        sequence[index] += 'c';
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++begins[index];
        if (open[index]++ > 0)
            ++nested[index];
        sequence[index] += 'b';
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++ends[index];
        if (open[index] == 0)
            ++unmatchedEnds[index];
        else
            --open[index];
        sequence[index] += 'e';
    }

    /** Every gesture begun has ended, none nested in another and none ended unopened. */
    ::testing::AssertionResult balanced() const
    {
        for (const auto& [index, count] : open)
            if (count != 0)
                return ::testing::AssertionFailure() << "parameter " << index << " has " << count << " gesture(s) open";
        for (const auto* map : { &nested, &unmatchedEnds })
            for (const auto& [index, count] : *map)
                if (count != 0)
                    return ::testing::AssertionFailure()
                           << "parameter " << index << (map == &nested ? " nested " : " ended unopened ") << count
                           << " time(s): " << sequence.at (index);
        return ::testing::AssertionSuccess();
    }

    void clear()
    {
        // The counts alone: assigning a new listener would copy JUCE's listener base.
        for (auto* map : { &changes, &begins, &ends, &open, &nested, &unmatchedEnds, &changesOutsideGesture })
            map->clear();
        sequence.clear();
    }

    std::map<int, int> changes, begins, ends, open, nested, unmatchedEnds, changesOutsideGesture;
    std::map<int, std::string> sequence;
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

/** One notch of a mouse wheel as JUCE's X11 code hands it over (upward). */
constexpr float x11WheelNotch = 50.0f / 256.0f;

/** Mouse events handed to a window's peer, as the windowing system hands them over: JUCE
    finds the component under the point, counts multiple clicks and calls mouseDoubleClick
    after the second release, exactly as for a user. Puts the window on the desktop when it
    is not there yet; the clock is the events' own, so double-clicks never depend on load. */
struct PeerMouse
{
    explicit PeerMouse (juce::Component& window);
    ~PeerMouse();

    /** Points are in the coordinates of `target`, which must lie inside the window. */
    void move (juce::Component& target, juce::Point<float> local);
    void down (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void drag (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    void up (juce::Component& target, juce::Point<float> local);
    void click (juce::Component& target, juce::Point<float> local,
                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    /** Down, up, down (counted as the second click), up, with 80 ms between them. */
    void doubleClick (juce::Component& target, juce::Point<float> local,
                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier);
    /** One turn of the wheel (upward for a positive amount), no button held. */
    void wheel (juce::Component& target, juce::Point<float> local, float amount);
    /** Lets the double-click time run out, so that the next press is a first click again. */
    void pause();

private:
    juce::Component::SafePointer<juce::Component> window;
    void send (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods);
    bool addedToDesktop = false;
    juce::int64 time = 0;
};

/** Keys handed to a window's peer as the windowing system hands them over: to the
    component with the keyboard focus (or what a modal component leaves them to). One key
    press per character of `text`; `pressKeyThroughPeer` for a key such as Escape. */
void typeThroughPeer (juce::Component& window, const juce::String& text);
void pressKeyThroughPeer (juce::Component& window, int keyCode);

/** Clicks, or double-clicks, the middle of `combo` through the window's peer once it shows,
    then lets the messages the gesture posted, and those they post, run (JUCE opens a
    combo's list from such a message). False when the combo never showed or the messages
    did not run. */
bool clickComboThroughPeer (PeerMouse& mouse, juce::ComboBox& combo, bool doubleClick);

/** Lets go of a mouse button that JUCE still holds because its release reached no JUCE
    window (the window pressed in closed first): a release through a window of its own. */
void letGoOfHeldMouseButton (juce::int64 eventTime);

/** Clicks a button of the message box on screen (waiting for one to appear). */
bool clickAlertButton (const juce::String& buttonText);
/** A parameter's index among the processor's parameters, as a host listener reports it. */
inline int indexOf (TarnwellAudioProcessor& engine, const char* id)
{
    return engine.parameterState.getParameter (id)->getParameterIndex();
}

/** A parameter's plain value as the engine reads it. */
inline float raw (TarnwellAudioProcessor& engine, const char* id)
{
    return engine.parameterState.getRawParameterValue (id)->load();
}

/** Sets a parameter the way host automation does. */
inline void setFromHost (TarnwellAudioProcessor& engine, const char* id, float plain)
{
    auto* parameter = engine.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

/** A host transport that a test moves by hand. */
struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setPpqPosition (ppq);
        info.setBpm (120.0);
        info.setIsPlaying (true);
        return info;
    }
    double ppq = 0.0;
};

} // namespace editor_test
