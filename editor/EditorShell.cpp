/*
 * Builds and tears down the plug-in's editor window. The constructor puts the controls on one
 * content component, binds them to the processor's parameter state through attachments, and sets
 * up the settings pages, preset lists and automation panel through helper calls. Then it loads the
 * saved editor state and sizes the window. The EQ overlap and attenuation values are copied from
 * the processor and pushed back whole, so opening the window keeps the running sound. The
 * destructor works in a fixed order: pending preset edits, open drags and touch holds are closed
 * while the attachments still exist, and only then are listeners, attachments and look-and-feel
 * pointers cleared. Sizing takes one of three paths: AudioUnit hosts get a fixed, non-resizable
 * size with repeated fit attempts, the standalone window takes the exact scaled size, and other
 * plug-in hosts only ever grow the window.
 */
#include "editor/TarnwellAudioProcessorEditor.h"

#include "editor/EditorColours.h"
#include "editor/GainText.h"
#include "editor/MessageBoxes.h"
#include "editor/TooltipTexts.h"
#include "engine/ParameterRanges.h"

namespace
{
// Unscaled content size. Each sizing path multiplies it by uiScaleFactor, so 100% gives 400 x 266
// and 200% gives 800 x 532.
constexpr int contentWidth = 400;
constexpr int contentHeight = 266;
// Budget of one-pixel nudges that fitEditorToHostSize may spend while the host's parent component
// still differs from the editor's size. It is refilled when the parent matches and whenever the
// editor becomes visible.
constexpr int hostFitRetryCount = 24;
// Worked example: a curve parameter value of -0.04 shows as -0.5, and any value past ±0.08 is
// clamped to ±1 by the constructor.
constexpr float curveDisplayScale = 0.08f; // parameter value = 0.08 x display value
// Handed to the Filter Settings output gain knob as its fineStepExemptRange once that knob's
// attachment exists.
constexpr double outputGainDeadZone = 0.07;

// Indexed by lane group 0 to 3 in setUpAutomationPanel, so this order must match the order of the
// lane button arrays. The words build tooltips such as "Mid Automation Write". Group 3's clear
// button uses its own longer text instead.
const char* const laneGroupWords[] = { "Low", "Mid", "High", "Filter" };

// On-state colours for the automation buttons, applied through styleLaneButton: read, write and
// power here, and the action colour for clear, export and import.
juce::Colour laneReadOnColour() { return juce::Colour (0xff006a00); }
juce::Colour laneWriteOnColour() { return juce::Colour (0xffd40000); }
juce::Colour lanePowerOnColour() { return juce::Colour (0xff00bfff); }
juce::Colour laneActionColour() { return juce::Colour (0xff414141); }
} // namespace

//==============================================================================
TarnwellAudioProcessorEditor::TarnwellAudioProcessorEditor (TarnwellAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processorRef (p)
{
    auto& state = processorRef.parameterState;

    // The editor's copy of the EQ settings starts from what the engine runs now: the EQ
    // settings are not part of the saved state, so pushing fixed defaults here would
    // change the sound every time the window is opened.
    lowOverlap = processorRef.lowOverlap.load();
    midOverlap = processorRef.midOverlap.load();
    highOverlap = processorRef.highOverlap.load();
    overlapSlope = processorRef.overlapSlope.load();
    lowAttenuation = processorRef.lowAttenuation.load();
    midAttenuation = processorRef.midAttenuation.load();
    highAttenuation = processorRef.highAttenuation.load();

    // Listeners, look-and-feel back pointers, the timer.
    longTooltipLookAndFeel.owner = this;
    // The look-and-feels get pointers back to this editor. The AudioUnit flag is worked out once
    // here from the processor's wrapper type.
    mainPresetComboLookAndFeel.ownerEditor = this;
    mainPresetComboLookAndFeel.isAudioUnitHost = isAudioUnitWrapper();
    loopComboLookAndFeel.ownerEditor = this;
    startTimerHz (timerRateHz);
    tooltipWindow.setLookAndFeel (&longTooltipLookAndFeel);
    // The tooltip window is kept out of always-on-top mode and lets every click pass through, so
    // it never takes presses meant for the controls beneath it.
    tooltipWindow.setAlwaysOnTop (false);
    tooltipWindow.setInterceptsMouseClicks (false, false);

    // Mouse forwarding for the long tooltips; the content component.
    addMouseListener (&childTooltipForwarder, true);
    addAndMakeVisible (editorContent);
    // The content component takes no clicks itself but lets its children take them, so a press on
    // empty content reaches the editor.
    editorContent.setInterceptsMouseClicks (false, true);

    // Parameter handles and the curve display values.
    curveLinkParam = state.getParameter (ParamIds::curveLink);
    lowCurveParam = state.getParameter (ParamIds::lowCurve);
    highCurveParam = state.getParameter (ParamIds::highCurve);
    lowMidSplitParam = state.getParameter (ParamIds::lowMidSplit);
    midHighSplitParam = state.getParameter (ParamIds::midHighSplit);
    resonanceParam = state.getParameter (ParamIds::resonance);
    outputGainParam = state.getParameter (ParamIds::outputGain);

    // The curve display value is the parameter's real value divided by the display scale and
    // clamped to [-1, 1]. For example, 0.04 becomes 0.5, and 0.2 gives 2.5, which is clamped to 1.
    if (lowCurveParam != nullptr)
        lowCurveDisplay = juce::jlimit (-1.0f, 1.0f, lowCurveParam->convertFrom0to1 (lowCurveParam->getValue()) / curveDisplayScale);
    if (highCurveParam != nullptr)
        highCurveDisplay = juce::jlimit (-1.0f, 1.0f, highCurveParam->convertFrom0to1 (highCurveParam->getValue()) / curveDisplayScale);

    // Main knobs and kill buttons.
    setUpMainKnob (lowGainKnob, ParamIds::lowGain, TooltipTexts::lowBandGain, lowGainAttachment);
    setUpKillButton (killLowButton, "LOW", "Kill Low band", ParamIds::killLow, killLowAttachment);
    setUpMainKnob (midGainKnob, ParamIds::midGain, TooltipTexts::midBandGain, midGainAttachment);
    setUpKillButton (killMidButton, "MID", "Kill Mid band", ParamIds::killMid, killMidAttachment);
    setUpMainKnob (highGainKnob, ParamIds::highGain, TooltipTexts::highBandGain, highGainAttachment);
    setUpKillButton (killHighButton, "HIGH", "Kill High band", ParamIds::killHigh, killHighAttachment);
    setUpMainKnob (filterKnob, ParamIds::filter, TooltipTexts::filterCutoff, filterAttachment);

    // The four main knobs share one readout look-and-feel. The destructor clears it from each of
    // them before the members go away.
    for (auto* knob : { &lowGainKnob, &midGainKnob, &highGainKnob, &filterKnob })
        knob->setLookAndFeel (&gainReadoutLookAndFeel);
    installTouchCallbacks();

    // Filter on/off and the curve link.
    setUpKillButton (filterOnButton, "FILT", "Filter toggle", ParamIds::filterOn, filterOnAttachment);
    filterOnButton.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorColours::switchButton));
    filterOnButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorColours::switchButtonOn));

    curveLinkButton.setButtonText ("=");
    curveLinkButton.setTooltip ("Link Low/High curves");
    curveLinkButton.setClickingTogglesState (true);
    curveLinkButton.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorColours::switchButton));
    curveLinkButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorColours::switchButtonOn));
    curveLinkButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    curveLinkButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    curveLinkButton.setLookAndFeel (&linkButtonLookAndFeel);
    editorContent.addAndMakeVisible (curveLinkButton);
    // Without a curve-link parameter the button still toggles on click but drives nothing.
    if (state.getParameter (ParamIds::curveLink) != nullptr)
        curveLinkAttachment = std::make_unique<ButtonAttachment> (state, ParamIds::curveLink, curveLinkButton);

    // The two resonance knobs.
    for (auto* knob : { &resonanceKnob, &mainResonanceKnob })
    {
        // Both resonance knobs are bound below to the same parameter, so moving either one moves
        // the other through the parameter.
        knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob->setTooltip (TooltipTexts::filterResonance);
        editorContent.addAndMakeVisible (*knob);
    }
    if (state.getParameter (ParamIds::resonance) != nullptr)
    {
        resonanceAttachment = std::make_unique<SliderAttachment> (state, ParamIds::resonance, resonanceKnob);
        mainResonanceAttachment = std::make_unique<SliderAttachment> (state, ParamIds::resonance, mainResonanceKnob);
    }

    // The Filter Settings page's output gain knob; its text functions go in after the
    // attachment, which replaces a slider's text functions with the parameter's own.
    outputGainKnob.setTooltip (TooltipTexts::filterOutputGain);
    outputGainKnob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    outputGainKnob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    editorContent.addAndMakeVisible (outputGainKnob);
    // The attachment comes before the text functions and the fine-step range; see the comment
    // above for why this order matters.
    if (state.getParameter (ParamIds::outputGain) != nullptr)
        outputGainAttachment = std::make_unique<SliderAttachment> (state, ParamIds::outputGain, outputGainKnob);
    outputGainKnob.fineStepExemptRange = outputGainDeadZone;
    outputGainKnob.textFromValueFunction = [] (double v) { return gainValueToText (v); };
    outputGainKnob.valueFromTextFunction = [] (const juce::String& t) { return gainTextToValue (t); };

    // The gain strip (same ordering reason for its text functions) and the transient readout.
    gainStrip = std::make_unique<MainFilterGainStrip> (*this);
    editorContent.addAndMakeVisible (*gainStrip);
    if (state.getParameter (ParamIds::outputGain) != nullptr)
        gainStripAttachment = std::make_unique<SliderAttachment> (state, ParamIds::outputGain, gainStrip->slider);
    // The strip copies the knob's text functions after its own attachment exists, so both show and
    // parse gain text the same way.
    gainStrip->slider.textFromValueFunction = outputGainKnob.textFromValueFunction;
    gainStrip->slider.valueFromTextFunction = outputGainKnob.valueFromTextFunction;
    gainReadoutLabel.setJustificationType (juce::Justification::centred);
    gainReadoutLabel.setEditable (false, false, false);
    gainReadoutLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    gainReadoutLabel.setMinimumHorizontalScale (0.7f);
    gainReadoutLabel.setColour (juce::Label::backgroundColourId, juce::Colours::black);
    gainReadoutLabel.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    gainReadoutLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    gainReadoutLabel.setInterceptsMouseClicks (false, false);
    // addChildComponent adds the transient readout hidden. It passes every click through, so it
    // never blocks the knob beneath it.
    editorContent.addChildComponent (gainReadoutLabel);

    // Readouts across the knobs of the Filter Settings page and under the main resonance knob.
    for (auto* label : { &outputGainReadout, &resonanceReadout, &mainResonanceReadout })
    {
        // The readouts are display only. Clicks pass through to the controls underneath.
        label->setJustificationType (juce::Justification::centred);
        label->setInterceptsMouseClicks (false, false);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        editorContent.addAndMakeVisible (*label);
    }
    outputGainReadout.setFont (juce::Font (11.0f));
    resonanceReadout.setFont (juce::Font (11.0f));
    mainResonanceReadout.setFont (juce::Font (9.0f));
    installOutputGainPairCallbacks();

    // The filter look-and-feel holds raw pointers to these three knobs. The destructor clears it
    // from outputGainKnob and resonanceKnob; mainResonanceKnob is cleared earlier in that
    // sequence.
    filterKnobLookAndFeel.outputGainKnob = &outputGainKnob;
    filterKnobLookAndFeel.resonanceKnob = &resonanceKnob;
    filterKnobLookAndFeel.mainResonanceKnob = &mainResonanceKnob;
    for (auto* knob : { &outputGainKnob, &resonanceKnob, &mainResonanceKnob })
        knob->setLookAndFeel (&filterKnobLookAndFeel);

    // The main resonance knob takes the parameter's range at a fine interval (set
    // after its attachment so that this range wins), and both mirrors start in step.
    if (resonanceParam != nullptr)
    {
        // The main knob keeps the parameter's start and end, but its interval is at least 0.00001.
        // A continuous parameter with interval 0 therefore gets 0.00001, while an interval of 0.01
        // stays 0.01.
        const auto range = resonanceParam->getNormalisableRange();
        mainResonanceKnob.setRange (range.start, range.end, juce::jmax (0.00001, (double) range.interval));
    }
    // dontSendNotification copies the current values without firing slider listeners, so the
    // attachments do not write these copies back to the parameters.
    mainResonanceKnob.setValue (resonanceKnob.getValue(), juce::dontSendNotification);
    mainResonanceReadout.setText (resonanceKnob.getTextFromValue (resonanceKnob.getValue()), juce::dontSendNotification);
    gainStrip->slider.setValue (outputGainKnob.getValue(), juce::dontSendNotification);

    // Section power: the overlays re-enable a dimmed section with one click.
    // The kill, filter, resonance and overlay callbacks.
    installMainControlCallbacks();
    editorContent.addChildComponent (eqPowerOverlay);
    editorContent.addChildComponent (filterPowerOverlay);

    eqPowerButton.setTooltip (TooltipTexts::eqSectionPower);
    filterPowerButton.setTooltip (TooltipTexts::filterSectionPower);
    // Both states are transparent, so the power buttons' whole look comes from
    // powerSectionToggleLookAndFeel.
    for (auto* button : { &eqPowerButton, &filterPowerButton })
    {
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        button->setLookAndFeel (&powerSectionToggleLookAndFeel);
        editorContent.addAndMakeVisible (*button);
    }
    if (state.getParameter (ParamIds::eqPower) != nullptr)
        eqPowerAttachment = std::make_unique<ButtonAttachment> (state, ParamIds::eqPower, eqPowerButton);
    if (state.getParameter (ParamIds::filterPower) != nullptr)
        filterPowerAttachment = std::make_unique<ButtonAttachment> (state, ParamIds::filterPower, filterPowerButton);

    // The settings tabs.
    eqSettingsTab.setButtonText ("EQ Settings");
    filterSettingsTab.setButtonText ("Filter Settings");
    // Each tab only switches the visible sub-page inside the settings area; no parameter is
    // touched.
    eqSettingsTab.onClick = [this] { showSettingsSubPage (eqSettingsPage); };
    filterSettingsTab.onClick = [this] { showSettingsSubPage (filterSettingsPage); };
    editorContent.addAndMakeVisible (eqSettingsTab);
    editorContent.addAndMakeVisible (filterSettingsTab);

    // The Program Settings page.
    setUpProgramSettingsPage();

    // The EQ Settings page's readouts and the overlap slope choice, the curve readouts.
    setUpSettingsReadouts();

    // The EQ settings copy goes to the engine whole. It started from the engine's own
    // values, so a fresh engine receives the defaults and an open engine keeps its sound.
    processorRef.setOverlapSettings (lowOverlap, midOverlap, highOverlap, overlapSlope);
    processorRef.setAttenuationFloors (lowAttenuation, midAttenuation, highAttenuation);

    // The preset lists and their buttons.
    for (auto* combo : { static_cast<juce::ComboBox*> (&settingsPresetCombo), static_cast<juce::ComboBox*> (&mainPresetCombo) })
    {
        combo->setTooltip (TooltipTexts::presets);
        combo->setEditableText (false);
        combo->setLookAndFeel (&mainPresetComboLookAndFeel);
        combo->setJustificationType (juce::Justification::centred);
        combo->setColour (juce::ComboBox::textColourId, juce::Colours::white);
        editorContent.addAndMakeVisible (*combo);
    }
    settingsPresetCombo.setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
    settingsPresetCombo.setColour (juce::ComboBox::outlineColourId, juce::Colour (EditorColours::graphFrame));
    settingsPresetCombo.setColour (juce::ComboBox::buttonColourId, juce::Colours::black);
    // The main-page combo draws no box of its own, while the settings-page combo gets a black box
    // with the graph frame colour.
    mainPresetCombo.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    mainPresetCombo.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    mainPresetCombo.setColour (juce::ComboBox::buttonColourId, juce::Colours::transparentBlack);
    mainPresetCombo.ownerEditor = this;
    savePresetButton.setButtonText ("Save");
    renamePresetButton.setButtonText ("Rename");
    deletePresetButton.setButtonText ("Delete");
    for (auto* button : { &savePresetButton, &renamePresetButton, &deletePresetButton })
        editorContent.addAndMakeVisible (*button);
    installPresetListCallbacks();

    // The automation panel.
    setUpAutomationPanel();
    installAutomationPanelCallbacks();

    // Loop length and tempo (standalone program only).
    for (int i = 0; i < 9; ++i)
        loopLengthCombo.addItem (juce::String (1 << i) + " bars", i + 1);
    loopLengthCombo.addItem (juce::String::fromUTF8 (u8"Custom (minutes)\u2026"), 100);
    loopLengthCombo.setTooltip ("Loop length: click the readout to open the list (full names in menu). Double-click "
                                "for custom minutes. Click empty grill or BPM area to retract the automation panel.");
    loopLengthCombo.setLookAndFeel (&loopComboLookAndFeel);
    editorContent.addAndMakeVisible (loopLengthCombo);
    // Fixed starting text; the label ignores clicks so that presses on the BPM area reach the
    // layers around it.
    tempoLabel.setText ("120.00", juce::dontSendNotification);
    tempoLabel.setTooltip ("Auto-detected tempo from audio (standalone).");
    tempoLabel.setFont (juce::Font (10.0f));
    tempoLabel.setColour (juce::Label::textColourId, juce::Colour (0xebffffff));
    tempoLabel.setJustificationType (juce::Justification::centredLeft);
    tempoLabel.setInterceptsMouseClicks (false, false);
    editorContent.addAndMakeVisible (tempoLabel);
    setupLoopLengthControl();
    // The hit layer is added after the loop combo and the tempo label, which puts it in front of
    // every child added before it.
    editorContent.addAndMakeVisible (automationGrillHitLayer);
    // Outside the standalone program, the tempo label and loop length list are both hidden and
    // disabled.
    if (! isStandaloneInstance())
    {
        tempoLabel.setVisible (false);
        tempoLabel.setEnabled (false);
        loopLengthCombo.setVisible (false);
        loopLengthCombo.setEnabled (false);
    }

    // Lane buttons and the panel from the engine.
    syncAutomationLaneButtons();

    // The preset file and the editor state are read, the factory presets merged in,
    // both written back; the lists are filled and the Program Settings page set.
    loadSettingsAndPresetLists();

    // AudioUnit hosts only.
    if (isAudioUnitWrapper())
    {
        // The scale has two steps: any percent below 200 gives 1, and 200 or more gives 2, so a
        // stored 150 gives 1.0 and a 400 x 266 window.
        uiScaleFactor = editorUiScalePercent < 200 ? 1.0f : 2.0f;
        applyEditorBaseSize();
        setSize (juce::roundToInt (contentWidth * uiScaleFactor), juce::roundToInt (contentHeight * uiScaleFactor));
        // The fit runs again once the message loop comes back, after the host has placed the
        // editor. The SafePointer turns null if the editor is deleted first, and the call is then
        // skipped.
        juce::Component::SafePointer<TarnwellAudioProcessorEditor> safeThis (this);
        juce::MessageManager::callAsync ([safeThis]
        {
            if (safeThis != nullptr)
                safeThis->fitEditorToHostSize();
        });
    }

    // MIDI learn clicks: every nested child of the content reports to the listener.
    tagMidiLearnControls();
    // Both listeners are registered with nested events on, so clicks on any child of the content
    // reach them. The destructor removes both.
    editorContent.addMouseListener (&midiLearnListener, true);
    editorContent.addMouseListener (&sectionPowerClicks, true);

    // The page the editor opens on, at the size its scale asks; the standalone window
    // paints its whole area.
    updatePageVisibility();
    // Visibility is settled before the size, because the size step also shows the content
    // component.
    updateEditorSizeForScale();
    if (isStandaloneInstance())
    {
        // Only the standalone window declares itself opaque. The content stays non-opaque so the
        // editor's own paint shows through it.
        setOpaque (true);
        editorContent.setOpaque (false);
    }
}

TarnwellAudioProcessorEditor::~TarnwellAudioProcessorEditor()
{
    // Preset changes that could not be written yet are written now, or kept beside the
    // library for the next window: the user was told the window keeps them, and is told
    // what became of them. The box belongs to no window, this one going (in a plug-in host
    // nothing else would tell).
    if (const auto kept = keepUnsavedPresetEdits (true); kept.message.isNotEmpty())
        MessageBoxes::showAsync (juce::MessageBoxOptions()
                                     .withIconType (juce::MessageBoxIconType::WarningIcon)
                                     .withTitle (titleForUnsavedPresets (kept))
                                     .withMessage (kept.message)
                                     .withButton ("OK"));

    // A window closed in the middle of a drag never sees the release: every control's drag
    // ends here, while its attachment still exists, so that the host sees each gesture end.
    endControlDrags();
    // Lower the touch marks too, so that lane playback of those controls goes on.
    releaseTouchHolds();
    // Likewise a window closed in the middle of a split or curve drag: the host must see
    // the gestures end.
    endSettingsDrag();

    // Nobody reads the meter once this window is gone: the engine keeps only the last
    // moments for the next one.
    processorRef.stopTakingMeterLevels();

    // Teardown order matters: the strip's attachment is dropped before the strip that owns its
    // slider, and each look-and-feel pointer is cleared before the look-and-feel members are
    // destroyed, since JUCE does not expect a look-and-feel to be deleted while still in use.
    editorContent.removeMouseListener (&midiLearnListener);
    editorContent.removeMouseListener (&sectionPowerClicks);
    gainStripAttachment.reset();
    mainResonanceAttachment.reset();
    gainStrip.reset();
    mainResonanceKnob.setLookAndFeel (nullptr);
    removeMouseListener (&childTooltipForwarder);
    tooltipWindow.setLookAndFeel (nullptr);
    for (auto* knob : { &lowGainKnob, &midGainKnob, &highGainKnob, &filterKnob })
        knob->setLookAndFeel (nullptr);
    // The combo attachments are dropped here explicitly, ahead of the members they bind.
    outputLimitingAttachment.reset();
    autoGainAttachment.reset();
    settingsPresetCombo.setLookAndFeel (nullptr);
    mainPresetCombo.setLookAndFeel (nullptr);
    loopLengthCombo.setLookAndFeel (nullptr);
    curveLinkButton.setLookAndFeel (nullptr);
    outputGainKnob.setLookAndFeel (nullptr);
    resonanceKnob.setLookAndFeel (nullptr);
    eqPowerButton.setLookAndFeel (nullptr);
    filterPowerButton.setLookAndFeel (nullptr);
    globalPowerButton.setLookAndFeel (nullptr);
    // Only the lane power buttons among the lane buttons were given a custom look-and-feel, so
    // only they are cleared here.
    for (auto& button : lanePowerButtons)
        button.setLookAndFeel (nullptr);
}

// Finishes any knob drag still open by sending the knob a synthetic mouse-up. This lets the slider
// and its attachment close the gesture exactly as a real release would. The gain strip is reset by
// hand instead.
void TarnwellAudioProcessorEditor::endControlDrags()
{
    // JUCE ends a slider's drag (and its attachment's gesture) only on the release.
    for (auto* knob : { &lowGainKnob, &midGainKnob, &highGainKnob, &filterKnob, &resonanceKnob, &outputGainKnob,
                        &mainResonanceKnob })
    {
        // getThumbBeingDragged is negative when no thumb is held, so only knobs in mid-drag get
        // the synthetic release.
        if (knob->getThumbBeingDragged() < 0)
            continue;
        const auto now = juce::Time::getCurrentTime();
        // The event uses the main mouse source, position zero, default pressure and a single
        // click, with the knob as both event component and originator. The mouse-up handler sees
        // it as an ordinary release on the knob itself.
        knob->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                         juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, knob, knob,
                                         now, {}, now, 1, false));
    }

    if (gainStrip != nullptr)
    {
        // The strip's slider gets its drag fields cleared directly rather than through a mouse
        // event.
        gainStrip->slider.thumbDragging = false;
        gainStrip->slider.pressDrag.reset();
    }
}

void TarnwellAudioProcessorEditor::releaseTouchHolds()
{
    // Clears the touch flag of each lane index from 0 up to, but not including, laneFilterOn. The
    // flags are atomics, so the engine can read them on another thread.
    for (int lane = 0; lane < laneFilterOn; ++lane)
        processorRef.lanes.touchHold[(size_t) lane].store (false);
}

//==============================================================================
void TarnwellAudioProcessorEditor::setUpMainKnob (FineStepSlider& knob, const char* parameterId,
                                                  const juce::String& tooltip,
                                                  std::unique_ptr<SliderAttachment>& attachment)
{
    editorContent.addAndMakeVisible (knob);
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 20);
    knob.setTooltip (tooltip);
    // Binding happens after the knob is shown and styled. A missing parameter leaves an unbound
    // knob with a 60 x 20 text box below it.
    if (processorRef.parameterState.getParameter (parameterId) != nullptr)
        attachment = std::make_unique<SliderAttachment> (processorRef.parameterState, parameterId, knob);
}

void TarnwellAudioProcessorEditor::setUpKillButton (juce::TextButton& button, const juce::String& text,
                                                    const juce::String& tooltip, const char* parameterId,
                                                    std::unique_ptr<ButtonAttachment>& attachment)
{
    // Kill buttons toggle on click, and their on/off state follows the bound parameter when it
    // exists.
    button.setButtonText (text);
    button.setTooltip (tooltip);
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorColours::killButton));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorColours::killButtonOn));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    editorContent.addAndMakeVisible (button);
    if (processorRef.parameterState.getParameter (parameterId) != nullptr)
        attachment = std::make_unique<ButtonAttachment> (processorRef.parameterState, parameterId, button);
}

void TarnwellAudioProcessorEditor::setUpProgramSettingsPage()
{
    auto& state = processorRef.parameterState;

    programSettingsTitle.setText ("Program Settings", juce::dontSendNotification);
    programSettingsTitle.setJustificationType (juce::Justification::centred);
    programSettingsTitle.setFont (juce::Font (14.0f, juce::Font::bold));
    programSettingsTitle.setColour (juce::Label::textColourId, juce::Colours::white);
    editorContent.addAndMakeVisible (programSettingsTitle);

    // Sets a label's text and white colour and adds it to the content in one step; the labels'
    // fonts are adjusted afterwards.
    auto addLabel = [this] (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        editorContent.addAndMakeVisible (label);
    };

    addLabel (visibilityLabel, "Visibility");
    addLabel (tooltipsLabel, "Tooltips");
    editorContent.addAndMakeVisible (tooltipsToggle);
    addLabel (mainGainLabel, "Main Gain");
    editorContent.addAndMakeVisible (mainGainToggle);
    addLabel (mainResoLabel, "Main Reso");
    editorContent.addAndMakeVisible (mainResoToggle);
    for (auto* label : { &tooltipsLabel, &mainGainLabel, &mainResoLabel })
    {
        label->setFont (juce::Font (11.0f));
        label->setBorderSize ({ 1, 2, 1, 2 }); // JUCE's 5 at each side would squeeze "Main Reso"
    }

    // A tooltip switch clears any open hover tooltip, lets the timer rate follow the new setting,
    // repaints and saves the editor state straight away.
    tooltipsToggle.onClick = [this]
    {
        globalTooltipsEnabled = tooltipsToggle.getToggleState();
        clearHoverTooltip();
        updateTimerRate();
        repaint();
        saveEditorStateToTree();
    };
    // The main gain and main resonance switches each hand their new state to a setter, which is
    // left to apply and store it.
    mainGainToggle.onClick = [this] { setShowMainFilterGainUi (mainGainToggle.getToggleState()); };
    mainResoToggle.onClick = [this] { setShowMainResonanceUi (mainResoToggle.getToggleState()); };

    addLabel (windowSizeLabel, "Window size");
    windowSizeCombo.addItem ("100%", 1);
    windowSizeCombo.addItem ("200%", 2);
    // Only ID 2 gives 200%. ID 1, and 0 when nothing is selected, give 100%.
    windowSizeCombo.onChange = [this] { setEditorUiScalePercent (windowSizeCombo.getSelectedId() == 2 ? 200 : 100); };
    editorContent.addAndMakeVisible (windowSizeCombo);

    addLabel (presetFilesLabel, "Preset files");
    refreshPresetsButton.setButtonText ("Refresh from disk...");
    refreshPresetsButton.setTooltip (TooltipTexts::refreshFromDisk);
    presetFolderDefaultButton.setButtonText ("Set default");
    presetFolderDefaultButton.setTooltip ("Choose default folder for settings preset .vqn files");
    presetFolderShowButton.setButtonText ("Show");
    presetFolderShowButton.setTooltip ("Open the preset folder in File Explorer");
    addLabel (moreFilesLabel, "More files");
    moreFilesLabel.setTooltip ("Motion rec files");
    motionRecFolderDefaultButton.setButtonText ("Set default");
    motionRecFolderDefaultButton.setTooltip ("Choose default folder for MotionRec .more files");
    motionRecFolderShowButton.setButtonText ("Show");
    motionRecFolderShowButton.setTooltip ("Open the MotionRec folder in File Explorer");
    for (auto* button : { &refreshPresetsButton, &presetFolderDefaultButton, &presetFolderShowButton,
                          &motionRecFolderDefaultButton, &motionRecFolderShowButton })
        editorContent.addAndMakeVisible (*button);

    addLabel (autoGainLabel, "Auto gain");
    autoGainLabel.setTooltip (TooltipTexts::autoGain);
    // Item IDs start at 1, so "Off" is ID 1 and "Peak input limit" is ID 5. The attachment pairs
    // entries with the parameter's choices by position, so this order must match the parameter.
    autoGainCombo.addItemList ({ "Off", "On RMS", "On Peak", "RMS input limit", "Peak input limit" }, 1);
    autoGainCombo.setTooltip (TooltipTexts::autoGain);
    editorContent.addAndMakeVisible (autoGainCombo);
    if (state.getParameter (ParamIds::autoGainMode) != nullptr)
        autoGainAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIds::autoGainMode, autoGainCombo);

    addLabel (outputLimitingLabel, "Output limiting");
    outputLimitingLabel.setTooltip (TooltipTexts::outputLimiting);
    // Same positional pairing: "Hard clip" is the parameter's first choice.
    outputLimitingCombo.addItemList ({ "Hard clip", "Soft clip", "Off (no limiting)" }, 1);
    outputLimitingCombo.setTooltip (TooltipTexts::outputLimiting);
    editorContent.addAndMakeVisible (outputLimitingCombo);
    if (state.getParameter (ParamIds::outputClipMode) != nullptr)
        outputLimitingAttachment = std::make_unique<ComboBoxAttachment> (state, ParamIds::outputClipMode, outputLimitingCombo);

    midiLearnButton.setButtonText ("Midi Learn");
    midiLearnButton.setClickingTogglesState (true);
    midiLearnButton.setTooltip ("When on, click a control, then move a hardware knob or fader to assign.");
    // The toggle turns the processor's learn mode on or off, refreshes the MIDI badge and saves
    // the editor state.
    midiLearnButton.onClick = [this]
    {
        processorRef.setMidiLearnActive (midiLearnButton.getToggleState());
        updateMidiLearnBadge();
        saveEditorStateToTree();
    };
    clearMidiButton.setButtonText ("Clear");
    clearMidiButton.setTooltip ("Remove all MIDI CC assignments");
    // Clearing acts at once, with no confirmation.
    clearMidiButton.onClick = [this] { processorRef.clearMidiMappings(); };
    editorContent.addAndMakeVisible (midiLearnButton);
    editorContent.addAndMakeVisible (clearMidiButton);

    midiBadge.setText ("MIDI", juce::dontSendNotification);
    midiBadge.setInterceptsMouseClicks (false, false);
    midiBadge.setJustificationType (juce::Justification::centred);
    midiBadge.setFont (juce::Font (10.0f, juce::Font::bold));
    midiBadge.setColour (juce::Label::textColourId, juce::Colour (0xff90ee90));
    // The badge is added hidden and ignores clicks; updateMidiLearnBadge decides when it shows.
    editorContent.addChildComponent (midiBadge);

    okButton.setButtonText ("OK");
    cancelButton.setButtonText ("Cancel");
    // OK closes the settings page and Cancel goes through a separate path. Which settings each one
    // keeps or restores is decided by those two methods.
    okButton.onClick = [this] { closeSettingsPage(); };
    cancelButton.onClick = [this] { cancelSettingsPage(); };
    editorContent.addAndMakeVisible (okButton);
    editorContent.addAndMakeVisible (cancelButton);
}

void TarnwellAudioProcessorEditor::setUpSettingsReadouts()
{
    // Every EQ Settings readout gets the same black box, framed border and tooltip.
    auto setUpReadout = [this] (juce::Label& label, const juce::String& tooltip)
    {
        label.setTooltip (tooltip);
        label.setJustificationType (juce::Justification::centred);
        label.setBorderSize ({ 1, 2, 1, 2 }); // room for "-60.0" in a 40-wide box
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setColour (juce::Label::backgroundColourId, juce::Colours::black);
        label.setColour (juce::Label::outlineColourId, juce::Colour (EditorColours::graphFrame));
        // Presses go through to the editor, which turns them into value drags.
        label.setInterceptsMouseClicks (false, false);
        editorContent.addAndMakeVisible (label);
    };

    // Slot 2 of the split readouts shows the high display ceiling, not a split.
    setUpReadout (splitReadouts[0], TooltipTexts::lowMidSplit);
    setUpReadout (floorReadouts[0], TooltipTexts::lowFloor);
    setUpReadout (splitReadouts[1], TooltipTexts::midHighSplit);
    setUpReadout (floorReadouts[1], TooltipTexts::midFloor);
    setUpReadout (splitReadouts[2], TooltipTexts::highDisplayCeiling);
    setUpReadout (floorReadouts[2], TooltipTexts::highFloor);
    setUpReadout (overlapReadouts[0], TooltipTexts::lowOverlap);
    setUpReadout (overlapReadouts[1], TooltipTexts::midOverlap);
    setUpReadout (overlapReadouts[2], TooltipTexts::highOverlap);
    setUpReadout (curveReadouts[0], TooltipTexts::lowCurveAmount);
    setUpReadout (curveReadouts[1], TooltipTexts::highCurveAmount);
    // The commit handlers go in before the first refresh, so the readouts start with the current
    // values.
    installSettingsReadoutCommits();
    refreshSplitReadouts();

    overlapSlopeCombo.setTooltip ("Overlap shape slope");
    // Each item's ID equals its slope in dB, so "18 dB" has ID 18 and getSelectedId gives the
    // slope directly.
    for (int slope : { 6, 9, 12, 18, 24 })
        overlapSlopeCombo.addItem (juce::String (slope) + " dB", slope);
    // If the stored slope is not one of the five IDs, the combo shows no selection.
    overlapSlopeCombo.setSelectedId (overlapSlope, juce::dontSendNotification);
    overlapSlopeCombo.onChange = [this]
    {
        const int slope = overlapSlopeCombo.getSelectedId();
        // getSelectedId is 0 when nothing is selected. Such a change is ignored, so the engine
        // never receives a slope of 0.
        if (slope <= 0)
            return;
        overlapSlope = slope;
        // A slope change resends all three overlap values with it, because the engine takes the
        // overlap settings as one set.
        processorRef.setOverlapSettings (lowOverlap, midOverlap, highOverlap, overlapSlope);
        repaint();
    };
    editorContent.addAndMakeVisible (overlapSlopeCombo);
}

void TarnwellAudioProcessorEditor::refreshSplitReadouts()
{
    // Frequencies are rounded to whole hertz, so 299.6 shows as "300".
    auto wholeHz = [] (float v) { return juce::String (juce::roundToInt (v)); };
    splitReadouts[0].setText (wholeHz (splitFrequency (lowMidSplitParam, 300.0f)), juce::dontSendNotification);
    splitReadouts[1].setText (wholeHz (splitFrequency (midHighSplitParam, 3000.0f)), juce::dontSendNotification);
    splitReadouts[2].setText (wholeHz (highDisplayFreq), juce::dontSendNotification);

    const float floors[] = { lowAttenuation, midAttenuation, highAttenuation };
    const float overlaps[] = { lowOverlap, midOverlap, highOverlap };
    for (size_t i = 0; i < 3; ++i)
    {
        // Floors are stored as positive amounts and shown with a leading minus and one decimal, so
        // 24 shows as "-24.0". Overlaps also show one decimal.
        floorReadouts[i].setText ("-" + juce::String (floors[i], 1), juce::dontSendNotification);
        overlapReadouts[i].setText (juce::String (overlaps[i], 1), juce::dontSendNotification);
    }
    // Curve amounts show two decimals of the clamped display value, so 0.5 reads "0.50".
    curveReadouts[0].setText (juce::String (lowCurveDisplay, 2), juce::dontSendNotification);
    curveReadouts[1].setText (juce::String (highCurveDisplay, 2), juce::dontSendNotification);
}

void TarnwellAudioProcessorEditor::styleLaneButton (juce::TextButton& button, juce::Colour onColour)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    button.setColour (juce::TextButton::buttonOnColourId, onColour);
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xccffffff));
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // Every lane button starts as a toggle. The clear, export and import buttons are switched back
    // to plain push buttons after styling.
    button.setClickingTogglesState (true);
}

void TarnwellAudioProcessorEditor::setUpAutomationPanel()
{
    // Four lane groups in the order of laneGroupWords: Low, Mid, High, Filter.
    for (size_t g = 0; g < 4; ++g)
    {
        const juce::String word (laneGroupWords[g]);

        laneReadButtons[g].setButtonText ("R");
        laneReadButtons[g].setTooltip (word + " Automation Read");
        styleLaneButton (laneReadButtons[g], laneReadOnColour());

        laneWriteButtons[g].setButtonText ("W");
        laneWriteButtons[g].setTooltip (word + " Automation Write");
        styleLaneButton (laneWriteButtons[g], laneWriteOnColour());

        // Power buttons carry a component name and no text; their look comes from
        // automationPowerToggleLookAndFeel.
        lanePowerButtons[g].setName ("QuilletLaneAutomationPower");
        lanePowerButtons[g].setTooltip (word + " Automation Power");
        styleLaneButton (lanePowerButtons[g], lanePowerOnColour());
        lanePowerButtons[g].setLookAndFeel (&automationPowerToggleLookAndFeel);

        laneClearButtons[g].setButtonText ("C");
        // The filter group's clear button names what it clears in full, because that lane covers
        // cutoff, resonance and the filter switch.
        laneClearButtons[g].setTooltip (g == 3 ? juce::String ("Clear filter automation (cutoff, resonance, FILT on/off)")
                                               : "Clear " + word + " automation");
        styleLaneButton (laneClearButtons[g], laneActionColour());
        laneClearButtons[g].setClickingTogglesState (false);

        for (auto* button : { &laneReadButtons[g], &laneWriteButtons[g], &lanePowerButtons[g], &laneClearButtons[g] })
            editorContent.addAndMakeVisible (*button);
    }

    globalPowerButton.setName ("QuilletGlobalAutomationPower");
    globalPowerButton.setTooltip ("Global Automation Power");
    styleLaneButton (globalPowerButton, lanePowerOnColour());
    globalPowerButton.setLookAndFeel (&automationPowerToggleLookAndFeel);

    globalReadButton.setButtonText ("R");
    globalReadButton.setTooltip ("Global Automation Read");
    styleLaneButton (globalReadButton, laneReadOnColour());

    globalWriteButton.setButtonText ("W");
    globalWriteButton.setTooltip ("Global Automation Write");
    styleLaneButton (globalWriteButton, laneWriteOnColour());

    clearAllLanesButton.setButtonText ("C");
    clearAllLanesButton.setTooltip ("Clear all automation lanes");
    styleLaneButton (clearAllLanesButton, laneActionColour());

    // The export and import buttons show up and down arrow glyphs, built from UTF-8 literals.
    exportMotionRecButton.setButtonText (juce::String::fromUTF8 (u8"\u2191"));
    exportMotionRecButton.setTooltip ("Export MotionRec (.more)");
    styleLaneButton (exportMotionRecButton, laneActionColour());

    importMotionRecButton.setButtonText (juce::String::fromUTF8 (u8"\u2193"));
    importMotionRecButton.setTooltip ("Import MotionRec (.more)");
    styleLaneButton (importMotionRecButton, laneActionColour());

    for (auto* button : { &clearAllLanesButton, &exportMotionRecButton, &importMotionRecButton })
        button->setClickingTogglesState (false);

    for (auto* button : { &globalReadButton, &globalWriteButton, &globalPowerButton, &clearAllLanesButton,
                          &exportMotionRecButton, &importMotionRecButton })
        editorContent.addAndMakeVisible (*button);

    // The file name display starts empty until a MotionRec file is involved.
    motionRecFileName.setMotionRecFileName ({});
    editorContent.addAndMakeVisible (motionRecFileName);
}

//==============================================================================
bool TarnwellAudioProcessorEditor::isStandaloneInstance() const
{
    // Every wrapper type in JUCE's enum span from VST to LV2 except Standalone answers false.
    // Standalone itself, and types outside that span such as Undefined, are answered by the
    // processor's runningStandalone flag.
    const auto type = processorRef.wrapperType;
    if (type >= juce::AudioProcessor::wrapperType_VST && type <= juce::AudioProcessor::wrapperType_LV2
        && type != juce::AudioProcessor::wrapperType_Standalone)
        return false;
    return processorRef.runningStandalone.load();
}

bool TarnwellAudioProcessorEditor::isAudioUnitWrapper() const
{
    // Both AudioUnit versions count as AudioUnit here.
    return processorRef.wrapperType == juce::AudioProcessor::wrapperType_AudioUnit
        || processorRef.wrapperType == juce::AudioProcessor::wrapperType_AudioUnitv3;
}

void TarnwellAudioProcessorEditor::updateEditorSizeForScale()
{
    // Same two-step rule as elsewhere: below 200% gives 1, otherwise 2.
    uiScaleFactor = editorUiScalePercent < 200 ? 1.0f : 2.0f;
    const int w = juce::roundToInt (contentWidth * uiScaleFactor);
    const int h = juce::roundToInt (contentHeight * uiScaleFactor);

    applyEditorBaseSize();
    editorContent.setVisible (true);

    // AudioUnit hosts get the exact scaled size and then a fit attempt against the host's parent.
    if (isAudioUnitWrapper())
    {
        if (getWidth() != w || getHeight() != h)
            setSize (w, h);
        fitEditorToHostSize();
        return;
    }

    // The standalone window takes the exact size, shrinking too when the scale drops.
    if (isStandaloneInstance())
    {
        if (getWidth() != w || getHeight() != h)
            setSize (w, h);
        return;
    }

    // A plug-in window only grows: a host that made it larger keeps its size, and the
    // content is fitted into it.
    const int newWidth = juce::jmax (getWidth(), w);
    // Example: a host window of 500 x 300 at 200% grows to 800 x 532, while a 900 x 600 window at
    // either scale is left unchanged.
    const int newHeight = juce::jmax (getHeight(), h);
    if (newWidth != getWidth() || newHeight != getHeight())
        setSize (newWidth, newHeight);
}

void TarnwellAudioProcessorEditor::applyEditorBaseSize()
{
    // Only AudioUnit hosts get a fixed size; minimum and maximum both equal the scaled content
    // size, and resizing is off.
    if (! isAudioUnitWrapper())
        return;

    const int w = juce::roundToInt (contentWidth * uiScaleFactor);
    const int h = juce::roundToInt (contentHeight * uiScaleFactor);
    setResizeLimits (w, h, w, h);
    setResizable (false, false);
}

void TarnwellAudioProcessorEditor::fitEditorToHostSize()
{
    // fittingToHost blocks re-entry while the one-pixel nudge below is in progress.
    if (! isAudioUnitWrapper() || fittingToHost)
        return;

    uiScaleFactor = editorUiScalePercent < 200 ? 1.0f : 2.0f;
    const int w = juce::roundToInt (contentWidth * uiScaleFactor);
    const int h = juce::roundToInt (contentHeight * uiScaleFactor);

    // If the editor itself is off size, this call only corrects it; the parent is checked on a
    // later call.
    if (getWidth() != w || getHeight() != h)
    {
        setSize (w, h);
        return;
    }

    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    // Once the parent matches, the retry budget is refilled and nothing else is done.
    if (parent->getWidth() == w && parent->getHeight() == h)
    {
        hostFitRetries = hostFitRetryCount;
        return;
    }

    if (hostFitRetries <= 0)
        return;

    // Each mismatch spends one retry, so at most hostFitRetryCount nudges happen before the next
    // refill.
    --hostFitRetries;
    fittingToHost = true;
    // The editor shrinks by one pixel (never below width 1) and is then restored, which gives the
    // host two size changes to react to. Any call back into this method during the shrink returns
    // at once.
    setSize (juce::jmax (w - 1, 1), h);
    fittingToHost = false;
    setSize (w, h);
}

void TarnwellAudioProcessorEditor::visibilityChanged()
{
    // Runs only when an AudioUnit editor becomes visible. Hiding it, or any other wrapper, does
    // nothing.
    if (! isShowing() || ! isAudioUnitWrapper())
        return;

    // Each showing starts with a full retry budget and a deferred fit. The SafePointer skips the
    // fit if the editor has been deleted by then.
    hostFitRetries = hostFitRetryCount;
    juce::Component::SafePointer<TarnwellAudioProcessorEditor> safeThis (this);
    juce::Timer::callAfterDelay (0, [safeThis]
    {
        if (safeThis != nullptr)
            safeThis->fitEditorToHostSize();
    });

    // In Logic, three more passes at 0, 100 and 400 ms redo the scale, the fixed limits, the size
    // and the fit. Each pass checks that the editor still exists first.
    if (juce::PluginHostType().isLogic())
    {
        for (int delay : { 0, 100, 400 })
        {
            juce::Timer::callAfterDelay (delay, [safeThis]
            {
                if (safeThis == nullptr || ! safeThis->isAudioUnitWrapper())
                    return;
                auto& e = *safeThis;
                e.uiScaleFactor = e.editorUiScalePercent < 200 ? 1.0f : 2.0f;
                e.applyEditorBaseSize();
                const int w = juce::roundToInt (contentWidth * e.uiScaleFactor);
                const int h = juce::roundToInt (contentHeight * e.uiScaleFactor);
                if (e.getWidth() != w || e.getHeight() != h)
                    e.setSize (w, h);
                e.fitEditorToHostSize();
            });
        }
    }
}

// Raises a popup, or the current modal component if the popup is gone, along with its native
// window. This is done once asynchronously and again after 5, 15, 40, 100 and 200 ms, six attempts
// in all.
void TarnwellAudioProcessorEditor::bringPopupToFrontLater (juce::Component::SafePointer<juce::Component> popup)
{
    auto bringToFront = [popup]
    {
        // The SafePointer copy in the lambda goes null if the popup is deleted, so later attempts
        // fall back to whatever component is modal at that moment.
        juce::Component* target = popup.getComponent();
        if (target == nullptr)
            target = juce::Component::getCurrentlyModalComponent();
        if (target == nullptr)
            return;

        target->setAlwaysOnTop (true);
        target->toFront (true);

        // A popup on the desktop has its own peer. Otherwise the parent's peer is raised; a popup
        // with no parent gets no peer step.
        auto* peer = target->isOnDesktop() ? target->getPeer()
                                           : (target->getParentComponent() != nullptr
                                                  ? target->getParentComponent()->getPeer()
                                                  : nullptr);
        if (peer != nullptr)
            peer->toFront (true);
    };

    juce::MessageManager::callAsync (bringToFront);
    for (int delay : { 5, 15, 40, 100, 200 })
        juce::Timer::callAfterDelay (delay, bringToFront);
}

//==============================================================================
TarnwellAudioProcessorEditorAU::TarnwellAudioProcessorEditorAU (TarnwellAudioProcessor& p)
    : TarnwellAudioProcessorEditor (p)
{
    // The flag is set only after the whole base constructor has run, so nothing in that
    // constructor sees it true. The base's AudioUnit checks go by the processor's wrapper type
    // instead.
    isAudioUnitEditor = true;
}

void TarnwellAudioProcessorEditorAU::setScaleFactor (float newScale)
{
    // The same two steps as JUCE's own: a uniform scale transform, then the resize
    // notification with its was-resized flag set.
    juce::AudioProcessorEditor::setScaleFactor (newScale);
}
