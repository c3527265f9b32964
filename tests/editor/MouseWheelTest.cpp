// The mouse wheel over every control of the editor, turned as the windowing system hands it
// over: through the window's peer, one notch at a time. JUCE hands a wheel event on a
// child (a list's text label, a knob's value box) to its parent twice, once as a mouse
// listener and once passed up; a notch must still step a control once at most.

#include "EditorTestSupport.h"

#include "editor/GainStripLookAndFeels.h"

#include <gtest/gtest.h>

#include <functional>

using namespace editor_test;
using Editor = TarnwellAudioProcessorEditor;

namespace
{
juce::Label* textLabelOf (juce::ComboBox& combo)
{
    for (auto* child : combo.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

juce::Component* valueBoxOf (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<DraggableGainReadoutLabel*> (child))
            return box;
    return nullptr;
}

/** Counts the steps a control takes: value changes of a knob, selection changes of a list. */
struct StepCounter : juce::Slider::Listener, juce::ComboBox::Listener
{
    void sliderValueChanged (juce::Slider*) override { ++steps; }
    void comboBoxChanged (juce::ComboBox*) override { ++steps; }
    int steps = 0;
};

int totalChanges (const HostListener& host)
{
    int n = 0;
    for (const auto& [index, count] : host.changes)
        n += count;
    return n;
}
} // namespace

TEST (MouseWheel, ThreeNotchesOverThePresetNameStepThreePresets)
{
    EditorFixture f;
    auto& e = *f.editor;
    ASSERT_EQ (e.mainPresetCombo.getText(), "Default");
    // On the desktop first: the list makes its text label anew as it goes there.
    PeerMouse mouse (e);
    auto* label = textLabelOf (e.mainPresetCombo);
    ASSERT_NE (label, nullptr);
    const auto onLabel = label->getLocalBounds().getCentre().toFloat();
    ASSERT_EQ (e.getComponentAt (e.getLocalPoint (label, onLabel).roundToInt()), label);

    const char* const expectedUp[] = {"DJ EM", "X1", "X1+"};
    for (auto* name : expectedUp)
    {
        mouse.wheel (*label, onLabel, x11WheelNotch);
        EXPECT_EQ (e.mainPresetCombo.getText(), juce::String (name));
        EXPECT_EQ (e.settingsPresetCombo.getText(), juce::String (name)) << "the preset is selected, not only shown";
    }
    EXPECT_EQ (e.selectedPresetIndex, 3);

    // And back down, one preset a notch, past the first to the last.
    const char* const expectedDown[] = {"X1", "DJ EM", "Default", "WohNzNzNz"};
    for (auto* name : expectedDown)
    {
        mouse.wheel (*label, onLabel, -x11WheelNotch);
        EXPECT_EQ (e.mainPresetCombo.getText(), juce::String (name));
    }
    EXPECT_EQ (e.selectedPresetIndex, 10);
}

TEST (MouseWheel, EveryControlStepsOnceANotchAtMost)
{
    struct Row
    {
        const char* name;
        bool standalone;
        std::function<void (Editor&)> show;                 // the page and panel the control is on
        std::function<juce::Component*(Editor&)> pointedAt; // what the pointer is over
        std::function<juce::Component*(Editor&)> stepped;   // the slider or list that may step
        int stepsPerNotch;
    };
    auto mainPage = [] (Editor&) {};
    auto eqPage = [] (Editor& e)
    {
        e.toggleSettingsPage();
        e.showSettingsSubPage (Editor::eqSettingsPage);
    };
    auto filterPage = [] (Editor& e)
    {
        e.toggleSettingsPage();
        e.showSettingsSubPage (Editor::filterSettingsPage);
    };
    auto programPage = [] (Editor& e) { e.openProgramSettingsPage(); };
    auto labelOf = [] (auto Editor::*combo)
    {
        return [combo] (Editor& e) -> juce::Component* { return textLabelOf (e.*combo); };
    };
    auto itself = [] (auto Editor::*member)
    {
        return [member] (Editor& e) -> juce::Component* { return &(e.*member); };
    };
    auto boxOf = [] (Editor::FineStepSlider Editor::*knob)
    {
        return [knob] (Editor& e) -> juce::Component* { return valueBoxOf (e.*knob); };
    };

    // JUCE's lists leave the wheel alone unless told otherwise: only the main page's preset
    // name steps. JUCE's knobs step by a share of their range a notch; the value boxes
    // ignore the wheel.
    const Row rows[] = {
        {"main preset name", false, mainPage, labelOf (&Editor::mainPresetCombo), itself (&Editor::mainPresetCombo), 1},
        {"low gain knob", false, mainPage, itself (&Editor::lowGainKnob), itself (&Editor::lowGainKnob), 1},
        {"mid gain knob", false, mainPage, itself (&Editor::midGainKnob), itself (&Editor::midGainKnob), 1},
        {"high gain knob", false, mainPage, itself (&Editor::highGainKnob), itself (&Editor::highGainKnob), 1},
        {"filter knob", false, mainPage, itself (&Editor::filterKnob), itself (&Editor::filterKnob), 1},
        {"main resonance knob", false, [] (Editor& e) { e.setShowMainResonanceUi (true); },
         itself (&Editor::mainResonanceKnob), itself (&Editor::mainResonanceKnob), 1},
        {"low gain value box", false, mainPage, boxOf (&Editor::lowGainKnob), itself (&Editor::lowGainKnob), 0},
        {"mid gain value box", false, mainPage, boxOf (&Editor::midGainKnob), itself (&Editor::midGainKnob), 0},
        {"high gain value box", false, mainPage, boxOf (&Editor::highGainKnob), itself (&Editor::highGainKnob), 0},
        {"filter value box", false, mainPage, boxOf (&Editor::filterKnob), itself (&Editor::filterKnob), 0},
        {"gain strip slider", false, [] (Editor& e) { e.setShowMainFilterGainUi (true); },
         [] (Editor& e) -> juce::Component* { return &e.gainStrip->slider; },
         [] (Editor& e) -> juce::Component* { return &e.gainStrip->slider; }, 1},
        {"gain strip meter", false, [] (Editor& e) { e.setShowMainFilterGainUi (true); },
         [] (Editor& e) -> juce::Component* { return e.gainStrip.get(); },
         [] (Editor& e) -> juce::Component* { return &e.gainStrip->slider; }, 0},
        {"loop length", true, [] (Editor& e) { e.toggleAutomationPanel(); }, labelOf (&Editor::loopLengthCombo),
         itself (&Editor::loopLengthCombo), 0},
        {"settings preset name", false, eqPage, labelOf (&Editor::settingsPresetCombo),
         itself (&Editor::settingsPresetCombo), 0},
        {"overlap slope", false, eqPage, labelOf (&Editor::overlapSlopeCombo), itself (&Editor::overlapSlopeCombo), 0},
        {"resonance knob", false, filterPage, itself (&Editor::resonanceKnob), itself (&Editor::resonanceKnob), 1},
        {"output gain knob", false, filterPage, itself (&Editor::outputGainKnob), itself (&Editor::outputGainKnob), 1},
        {"auto gain", false, programPage, labelOf (&Editor::autoGainCombo), itself (&Editor::autoGainCombo), 0},
        {"output limiting", false, programPage, labelOf (&Editor::outputLimitingCombo),
         itself (&Editor::outputLimitingCombo), 0},
        {"window size", false, programPage, labelOf (&Editor::windowSizeCombo), itself (&Editor::windowSizeCombo), 0},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EditorFixture f (row.standalone ? juce::AudioProcessor::wrapperType_Standalone
                                        : juce::AudioProcessor::wrapperType_VST3);
        auto& e = *f.editor;
        row.show (e);
        // On the desktop first: a list makes its text label anew as it goes there.
        PeerMouse mouse (e);
        auto* pointed = row.pointedAt (e);
        auto* stepped = row.stepped (e);
        ASSERT_NE (pointed, nullptr);
        ASSERT_NE (stepped, nullptr);
        ASSERT_TRUE (pointed->isShowing());
        // Away from the middle of a knob's range (a step down from its minimum is none), on
        // the control's middle but for the gain strip's meter, which lies above its slider.
        if (auto* slider = dynamic_cast<juce::Slider*> (stepped))
            slider->setValue (slider->proportionOfLengthToValue (0.5), juce::sendNotificationSync);
        const auto at = pointed == e.gainStrip.get() ? juce::Point<float> ((float)pointed->getWidth() / 2.0f, 19.0f)
                                                     : pointed->getLocalBounds().getCentre().toFloat();
        ASSERT_EQ (e.getComponentAt (e.getLocalPoint (pointed, at).roundToInt()), pointed) << "the pointer is over it";

        StepCounter counter;
        auto* slider = dynamic_cast<juce::Slider*> (stepped);
        auto* list = dynamic_cast<juce::ComboBox*> (stepped);
        ASSERT_TRUE (slider != nullptr || list != nullptr);
        if (slider != nullptr)
            slider->addListener (&counter);
        else
            list->addListener (&counter);
        HostListener host;
        f.engine->addListener (&host);

        int notches = 0;
        for (float direction : {1.0f, 1.0f, 1.0f, -1.0f, -1.0f})
        {
            mouse.wheel (*pointed, at, direction * x11WheelNotch);
            ++notches;
            EXPECT_EQ (counter.steps, notches * row.stepsPerNotch) << "after notch " << notches;
        }
        if (row.stepsPerNotch == 0)
        {
            EXPECT_EQ (totalChanges (host), 0) << "nothing reaches the host";
        }

        f.engine->removeListener (&host);
        if (slider != nullptr)
            slider->removeListener (&counter);
        else
            list->removeListener (&counter);
    }
}
