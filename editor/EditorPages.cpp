#include "editor/TarnwellAudioProcessorEditor.h"

#include "editor/EditorColours.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace
{
constexpr float clipGlowDecayPerTick = 0.88f;
constexpr float clipGlowVisible = 0.02f;
constexpr int fastRateHz = 40;   // the gain strip or main resonance control animates
constexpr int normalRateHz = 30; // settings pages, the panel, lanes or a glow present
constexpr int idleRateHz = 8;
constexpr float dimmedAlpha = 0.38f;
} // namespace

//==============================================================================
// Z-order

void TarnwellAudioProcessorEditor::bringToFrontWhereCovered (juce::Component& c,
                                                             std::initializer_list<const juce::Component*> mayLieAbove)
{
    // Every toFront that reorders repaints the parent's area under the component and makes
    // JUCE send a synthetic mouse move; done on each tick, that keeps a resting pointer
    // "moving" and the window repainting. Only a visible sibling above that overlaps the
    // component can hide it or take its clicks, so the order is left alone otherwise.
    auto* parent = c.getParentComponent();
    if (parent == nullptr)
        return;

    const auto bounds = c.getBounds();
    for (int i = parent->getIndexOfChildComponent (&c) + 1; i < parent->getNumChildComponents(); ++i)
    {
        auto* above = parent->getChildComponent (i);
        if (above->isVisible() && above->getBounds().intersects (bounds)
            && std::find (mayLieAbove.begin(), mayLieAbove.end(), above) == mayLieAbove.end())
        {
            c.toFront (false);
            return;
        }
    }
}

//==============================================================================
// Page transitions

void TarnwellAudioProcessorEditor::showSettingsSubPage (SettingsSubPage page)
{
    settingsSubPage = page;
    updatePageVisibility();
    resized();
    repaint();
}

void TarnwellAudioProcessorEditor::toggleSettingsPage()
{
    settingsPageOpen = ! settingsPageOpen;
    clearHoverTooltip();
    updatePageVisibility();
    resized();
    repaint();
}

void TarnwellAudioProcessorEditor::openProgramSettingsPage()
{
    // Choosing the program entry again while the page already shows must not make the
    // page its own way back: Cancel would then never leave it.
    if (! (settingsPageOpen && settingsSubPage == programSettingsPage))
    {
        programPageFromPresetList = ! settingsPageOpen;
        settingsPageOpen = true;
        subPageBeforeProgramPage = settingsSubPage;
        settingsSubPage = programSettingsPage;
    }

    syncPreferenceButtons();
    updateMidiLearnBadge();

    // The entry that led here gives way to the preset selected before, found by its item
    // ID (a record without a name has no item, so positions are no indices).
    const int itemId = SettingsPresets::itemIdForPresetIndex (settingsPresets, juce::jmax (selectedPresetIndex, 0));
    presetListUpdating = true;
    for (auto* combo : { static_cast<juce::ComboBox*> (&mainPresetCombo), static_cast<juce::ComboBox*> (&settingsPresetCombo) })
        combo->setSelectedId (itemId, juce::dontSendNotification);
    presetListUpdating = false;

    updatePageVisibility();
    resized();
    repaint();
}

void TarnwellAudioProcessorEditor::closeSettingsPage()
{
    programPageFromPresetList = false;
    settingsPageOpen = false;
    settingsSubPage = eqSettingsPage;
    updatePageVisibility();
    resized();
    repaint();
}

void TarnwellAudioProcessorEditor::cancelSettingsPage()
{
    if (programPageFromPresetList)
    {
        programPageFromPresetList = false;
        settingsPageOpen = false;
    }
    settingsSubPage = subPageBeforeProgramPage;
    updatePageVisibility();
    resized();
    repaint();
}

void TarnwellAudioProcessorEditor::toggleAutomationPanel()
{
    if (settingsPageOpen)
        return;

    automationPanelOpen = ! automationPanelOpen;
    processorRef.automationPanelOpen.exchange (automationPanelOpen);
    clearHoverTooltip();
    panelJustToggled = true; // no Automation Panel tooltip until the mouse moves again
    updatePageVisibility();
    updateTimerRate();
    resized();
    repaint();
}

void TarnwellAudioProcessorEditor::setShowMainFilterGainUi (bool show)
{
    showMainFilterGainUi = show;
    saveEditorStateToTree();
    updateEditorSizeForScale();
    updatePageVisibility();
    resized();
    repaint();
}

void TarnwellAudioProcessorEditor::setShowMainResonanceUi (bool show)
{
    showMainResonanceUi = show;
    saveEditorStateToTree();
    updateEditorSizeForScale();
    updatePageVisibility();
    resized();
    repaint();
}

void TarnwellAudioProcessorEditor::setEditorUiScalePercent (int percent)
{
    editorUiScalePercent = percent;
    saveEditorStateToTree();
    updateEditorSizeForScale();
    resized();
    repaint();
}

void TarnwellAudioProcessorEditor::syncPreferenceButtons()
{
    tooltipsToggle.setToggleState (globalTooltipsEnabled, juce::dontSendNotification);
    mainGainToggle.setToggleState (showMainFilterGainUi, juce::dontSendNotification);
    mainResoToggle.setToggleState (showMainResonanceUi, juce::dontSendNotification);
    windowSizeCombo.setSelectedId (editorUiScalePercent >= 200 ? 2 : 1, juce::dontSendNotification);
    midiLearnButton.setToggleState (processorRef.midiLearnActive.load(), juce::dontSendNotification);
}

//==============================================================================
// Visibility and section power

void TarnwellAudioProcessorEditor::updatePageVisibility()
{
    const bool s = settingsPageOpen;
    const bool mainPage = ! s;
    const bool panel = automationPanelOpen;
    const bool standalone = isStandaloneInstance();
    const bool eqPage = s && settingsSubPage == eqSettingsPage;
    const bool filterPage = s && settingsSubPage == filterSettingsPage;
    const bool programPage = s && settingsSubPage == programSettingsPage;

    for (auto* c : std::initializer_list<juce::Component*> { &lowGainKnob, &midGainKnob, &highGainKnob, &filterKnob,
                                                             &killLowButton, &killMidButton, &killHighButton,
                                                             &filterOnButton, &mainPresetCombo, &automationGrillHitLayer })
        c->setVisible (mainPage);

    const bool stripShown = mainPage && ! panel && showMainFilterGainUi;
    if (gainStrip != nullptr)
        gainStrip->setVisible (stripShown);
    if (! stripShown)
    {
        hideGainReadout();
        processorRef.stopTakingMeterLevels();
    }

    const bool resonanceShown = mainPage && ! panel && showMainResonanceUi;
    mainResonanceKnob.setVisible (resonanceShown);
    mainResonanceReadout.setVisible (resonanceShown);

    const bool panelShown = mainPage && panel;
    for (size_t g = 0; g < 4; ++g)
        for (auto* b : { &laneReadButtons[g], &laneWriteButtons[g], &lanePowerButtons[g], &laneClearButtons[g] })
            b->setVisible (panelShown);
    for (auto* c : std::initializer_list<juce::Component*> { &globalReadButton, &globalWriteButton, &globalPowerButton,
                                                             &clearAllLanesButton, &exportMotionRecButton,
                                                             &importMotionRecButton, &motionRecFileName })
        c->setVisible (panelShown);

    tempoLabel.setVisible (panelShown && standalone);
    loopLengthCombo.setVisible (panelShown && standalone);

    for (auto* c : std::initializer_list<juce::Component*> { &settingsPresetCombo, &savePresetButton, &renamePresetButton,
                                                             &deletePresetButton, &eqSettingsTab, &filterSettingsTab })
        c->setVisible (s);

    for (size_t i = 0; i < 3; ++i)
    {
        splitReadouts[i].setVisible (eqPage);
        floorReadouts[i].setVisible (eqPage);
        overlapReadouts[i].setVisible (eqPage);
    }
    overlapSlopeCombo.setVisible (eqPage);

    for (auto* c : std::initializer_list<juce::Component*> { &curveLinkButton, &resonanceKnob, &outputGainKnob,
                                                             &outputGainReadout, &resonanceReadout, &curveReadouts[0],
                                                             &curveReadouts[1] })
        c->setVisible (filterPage);

    for (auto* c : std::initializer_list<juce::Component*> {
             &programSettingsTitle, &windowSizeLabel, &windowSizeCombo, &visibilityLabel, &tooltipsLabel,
             &mainGainLabel, &mainResoLabel, &tooltipsToggle, &mainGainToggle, &mainResoToggle, &presetFilesLabel,
             &refreshPresetsButton, &presetFolderDefaultButton, &presetFolderShowButton, &moreFilesLabel,
             &motionRecFolderDefaultButton, &motionRecFolderShowButton, &autoGainLabel, &autoGainCombo,
             &outputLimitingLabel, &outputLimitingCombo, &okButton, &cancelButton })
        c->setVisible (programPage);

    midiLearnButton.setVisible (programPage && standalone);
    clearMidiButton.setVisible (programPage && standalone);

    eqSettingsTab.setToggleState (eqPage, juce::dontSendNotification);
    filterSettingsTab.setToggleState (filterPage, juce::dontSendNotification);

    if (programPage)
        syncPreferenceButtons();

    updateMidiLearnBadge();
    updateTimerRate();
    updateSectionPowerState();

    if (! s)
    {
        layoutAutomationGrillHitLayer();
        automationGrillHitLayer.toFront (false);
    }
}

float TarnwellAudioProcessorEditor::rawParameter (const char* parameterId) const
{
    if (auto* value = processorRef.parameterState.getRawParameterValue (parameterId))
        return value->load();
    return 1.0f;
}

void TarnwellAudioProcessorEditor::updateSectionPowerState()
{
    const bool eqOn = rawParameter (ParamIds::eqPower) > 0.5f;
    const bool filterOn = rawParameter (ParamIds::filterPower) > 0.5f;
    const bool mainPage = ! settingsPageOpen;

    eqPowerOverlay.setVisible (mainPage && ! eqOn);
    filterPowerOverlay.setVisible (mainPage && ! filterOn);
    eqPowerButton.setVisible (mainPage);
    filterPowerButton.setVisible (mainPage);

    if (! mainPage)
        return;

    // The MIDI learn badge is raised after them on each tick and stays above.
    bringToFrontWhereCovered (eqPowerButton, { &midiBadge });
    bringToFrontWhereCovered (filterPowerButton, { &midiBadge });

    for (auto* c : std::initializer_list<juce::Component*> { &lowGainKnob, &midGainKnob, &highGainKnob, &killLowButton,
                                                             &killMidButton, &killHighButton })
        c->setEnabled (eqOn);
    for (auto* c : std::initializer_list<juce::Component*> { &filterKnob, &filterOnButton, &mainResonanceKnob })
        c->setEnabled (filterOn);

    // setAlpha would repaint on every tick; the byte comparison keeps an unchanged alpha quiet.
    const auto alphaByte = [] (float a) { return juce::jlimit (0, 255, juce::roundToInt (a * 255.0f)); };
    const float targetAlpha = filterOn ? 1.0f : dimmedAlpha;
    if (alphaByte (mainResonanceReadout.getAlpha()) != alphaByte (targetAlpha))
        mainResonanceReadout.setAlpha ((float) alphaByte (targetAlpha) / 255.0f);
}

//==============================================================================
// Timer

void TarnwellAudioProcessorEditor::updateTimerRate()
{
    const bool mainPage = ! settingsPageOpen;
    int rate = idleRateHz;

    // The rate follows the view alone: a tick that changes nothing paints nothing, so the
    // fast rate costs only the tick itself while the picture stands still.
    if (mainPage && ! automationPanelOpen && (showMainFilterGainUi || showMainResonanceUi))
        rate = fastRateHz;
    else if (settingsPageOpen || automationPanelOpen || globalReadButton.getToggleState()
             || globalWriteButton.getToggleState() || clipGlow > clipGlowVisible)
        rate = normalRateHz;

    if (rate != timerRateHz)
    {
        timerRateHz = rate;
        startTimer (1000 / rate);
    }
}

void TarnwellAudioProcessorEditor::timerCallback()
{
    // A state restored while the window is open: show it, and keep it on the next write.
    if (engineStateRestoredSinceRead())
        reloadAfterStateRestore();

    const bool s = settingsPageOpen;

    // Clip glow.
    if (processorRef.consumeClipFlag())
        clipGlow = 1.0f;
    else
        clipGlow *= clipGlowDecayPerTick;
    powerSectionToggleLookAndFeel.glowAmount = juce::jlimit (0.0f, 1.0f, clipGlow);

    // A stronger glow where the gain strip's own clip display is not on screen.
    powerSectionToggleLookAndFeel.glowIntensity = (s || (showMainFilterGainUi && ! automationPanelOpen)) ? 1.0f : 1.65f;

    // Only the glowing parts are repainted.
    if (clipGlow > clipGlowVisible)
    {
        eqPowerButton.repaint();
        filterPowerButton.repaint();

        if (s && settingsSubPage == filterSettingsPage && outputGainKnob.getWidth() >= 8 && outputGainKnob.getHeight() >= 8)
        {
            const auto knob = outputGainKnob.getBounds();
            const juce::Rectangle<int> captionArea (knob.getX() + knob.getWidth() / 2 - 34, knob.getBottom() - 26, 68, 24);
            repaint (captionArea.toFloat().transformedBy (getContentTransform()).getSmallestIntegerContainer());
        }
    }

    // The Program Settings title warms with the glow. A label repaints itself when its
    // colour changes, and only then.
    const bool titleShown = s && settingsSubPage == programSettingsPage;
    programSettingsTitle.setColour (juce::Label::textColourId,
                                    titleShown ? juce::Colours::white.interpolatedWith (
                                                     juce::Colour (EditorColours::gainCaptionFullGlow),
                                                     powerSectionToggleLookAndFeel.glowAmount)
                                               : juce::Colours::white);

    // The timer's rate and the sections' power follow what is shown and played.
    updateTimerRate();
    updateSectionPowerState();

    // Standalone program: tempo readout, loop controls, MIDI badge.
    if (isStandaloneInstance())
    {
        tempoLabel.setText (juce::String (processorRef.getDetectedTempo(), 2), juce::dontSendNotification);
        showLoopControlsOpaque();
        if (automationPanelOpen)
            updateLoopComboLabel();
        updateMidiLearnBadge();
    }

    // Main page: lane buttons and the controls under playback; the resonance mirror. The
    // settings pages' controls (the resonance knob) show their lanes too.
    if (s)
        showLanesOnControls();
    else
    {
        pollAutomationLaneState();

        if (! automationPanelOpen && showMainResonanceUi)
            showResonanceOnMainKnob();
    }

    // Meters are read only while the gain strip shows them. Otherwise the engine is told
    // that nobody reads, so that it keeps only the last moments for when the strip shows.
    if (! s && ! automationPanelOpen && showMainFilterGainUi && gainStrip != nullptr)
        updateGainStripMeters();
    else
        processorRef.stopTakingMeterLevels();
    hideGainReadoutWhenDue();

    // Filter Settings readouts. The curves follow their parameters on every page, so that
    // a change from the host or a MIDI controller shows within a tick, as the split readouts
    // below do; only a shown preview is repainted.
    const bool curvesChanged = syncCurveDisplays();
    if (s && settingsSubPage == filterSettingsPage)
    {
        outputGainReadout.setText (outputGainKnob.getTextFromValue (outputGainKnob.getValue()), juce::dontSendNotification);
        resonanceReadout.setText (resonanceKnob.getTextFromValue (resonanceKnob.getValue()), juce::dontSendNotification);
        if (curvesChanged)
            for (auto preview : { lowCurvePreviewRect, highCurvePreviewRect })
                repaint (contentToEditor (preview));
    }

    // The split readouts and markers follow the splits when the host or a MIDI controller
    // moves them, not only when they are edited here.
    if (s && settingsSubPage == eqSettingsPage
        && ! (splitReadouts[0].isBeingEdited() || splitReadouts[1].isBeingEdited() || splitReadouts[2].isBeingEdited()))
    {
        const auto before = splitReadouts[0].getText() + "|" + splitReadouts[1].getText();
        updateSplitFrequencyReadouts();
        if (before != splitReadouts[0].getText() + "|" + splitReadouts[1].getText())
            repaint();
    }

    // Long tooltip placement comes last.
    updateLongTooltip();
}

//==============================================================================
// Lane buttons

void TarnwellAudioProcessorEditor::syncAutomationLaneButtons()
{
    auto& lanes = processorRef.lanes;
    globalPowerButton.setToggleState (lanes.globalPower.load(), juce::dontSendNotification);
    globalReadButton.setToggleState (lanes.globalRead.load(), juce::dontSendNotification);
    globalWriteButton.setToggleState (lanes.globalWrite.load(), juce::dontSendNotification);

    for (size_t g = 0; g < 4; ++g)
    {
        lanePowerButtons[g].setToggleState (lanes.lanePower[g].load(), juce::dontSendNotification);
        const bool read = g < 3 ? lanes.laneRead[g].load()
                                : (lanes.filterLaneRead[0].load() || lanes.filterLaneRead[1].load()
                                   || lanes.filterLaneRead[2].load());
        laneReadButtons[g].setToggleState (read, juce::dontSendNotification);
        laneWriteButtons[g].setToggleState (lanes.laneWrite[g].load(), juce::dontSendNotification);
    }

    automationPanelOpen = processorRef.automationPanelOpen.load();
}

void TarnwellAudioProcessorEditor::pollAutomationLaneState()
{
    auto& lanes = processorRef.lanes;
    const bool filterRead = lanes.filterLaneRead[0].load() || lanes.filterLaneRead[1].load()
                            || lanes.filterLaneRead[2].load();
    const bool reads[] = { lanes.laneRead[0].load(), lanes.laneRead[1].load(), lanes.laneRead[2].load(), filterRead };

    globalPowerButton.setToggleState (lanes.globalPower.load(), juce::dontSendNotification);
    bool allRead = true, allWrite = true;
    for (size_t g = 0; g < 4; ++g)
    {
        laneReadButtons[g].setToggleState (reads[g], juce::dontSendNotification);
        laneWriteButtons[g].setToggleState (lanes.laneWrite[g].load(), juce::dontSendNotification);
        lanePowerButtons[g].setToggleState (lanes.lanePower[g].load(), juce::dontSendNotification);
        allRead = allRead && reads[g];
        allWrite = allWrite && lanes.laneWrite[g].load();
    }
    globalReadButton.setToggleState (allRead, juce::dontSendNotification);
    globalWriteButton.setToggleState (allWrite, juce::dontSendNotification);

    showLanesOnControls();
}

void TarnwellAudioProcessorEditor::showLanesOnControls()
{
    auto& lanes = processorRef.lanes;
    const bool globalPower = lanes.globalPower.load();

    // Per lane: the knob that shows its value and the button that shows its switch.
    FineStepSlider* const knobs[] = { &lowGainKnob, &midGainKnob, &highGainKnob, &filterKnob, &resonanceKnob, nullptr };
    juce::Button* const switches[] = { &killLowButton, &killMidButton, &killHighButton, nullptr, nullptr, &filterOnButton };
    static const char* const valueIds[] = { ParamIds::lowGain, ParamIds::midGain,   ParamIds::highGain,
                                            ParamIds::filter,  ParamIds::resonance, nullptr };
    static const char* const switchIds[] = { ParamIds::killLow, ParamIds::killMid, ParamIds::killHigh,
                                             nullptr,           nullptr,           ParamIds::filterOn };
    static_assert (std::size (knobs) == numAutomationLanes && std::size (switchIds) == numAutomationLanes);

    for (size_t lane = 0; lane < (size_t) numAutomationLanes; ++lane)
    {
        const auto group = (size_t) AutomationLanes::groupOfLane ((int) lane);
        const bool plays = globalPower && lanes.lanePower[group].load() && lanes.laneReadsForPlayback ((int) lane);
        const bool stopped = lanesShownPlaying[lane] && ! plays;
        lanesShownPlaying[lane] = plays;

        // These moves notify no one (no attachment, no parameter), so the engine cannot take
        // them for touches. A held knob is the user's: its parameter follows it anyway.
        if (auto* knob = knobs[lane]; knob != nullptr && ! lanes.touchHold[lane].load())
        {
            if (plays)
                knob->setValue (lanes.effectiveValues[lane].load(), juce::dontSendNotification);
            else if (stopped)
                knob->setValue (rawParameter (valueIds[lane]), juce::dontSendNotification);

            // The main page's resonance knob shows the same, at the same moment.
            if (knob == &resonanceKnob && (plays || stopped))
                showResonanceOnMainKnob();
        }

        // A group that writes records its switches rather than showing them.
        if (auto* button = switches[lane])
        {
            if (plays && ! lanes.laneWrite[group].load())
                button->setToggleState (lanes.effectiveSwitches[lane].load(), juce::dontSendNotification);
            else if (stopped)
                button->setToggleState (rawParameter (switchIds[lane]) > 0.5f, juce::dontSendNotification);
        }
    }
}

bool TarnwellAudioProcessorEditor::lanePlaysOverParameter (int lane, bool forKnob) const
{
    auto& lanes = processorRef.lanes;
    if (lane < 0 || lane >= numAutomationLanes)
        return false;

    // As the engine decides per block: a group that writes plays what its controls record,
    // and a held knob plays the hand's value.
    const auto group = (size_t) AutomationLanes::groupOfLane (lane);
    return lanes.globalPower.load() && lanes.lanePower[group].load() && lanes.laneReadsForPlayback (lane)
           && ! lanes.laneWrite[group].load() && ! (forKnob && lanes.touchHold[(size_t) lane].load());
}

bool TarnwellAudioProcessorEditor::keepLaneValueOnKnob (juce::Slider& knob, int lane)
{
    if (! lanePlaysOverParameter (lane, true))
        return false;

    // Without notification: the parameter keeps the value it was given, which the engine
    // plays once the lane stops (showLanesOnControls shows it then).
    knob.setValue (processorRef.lanes.effectiveValues[(size_t) lane].load(), juce::dontSendNotification);
    return true;
}

bool TarnwellAudioProcessorEditor::keepLaneSwitchOnButton (juce::Button& button, int lane)
{
    if (! lanePlaysOverParameter (lane, false))
        return false;

    button.setToggleState (processorRef.lanes.effectiveSwitches[(size_t) lane].load(), juce::dontSendNotification);
    return true;
}

void TarnwellAudioProcessorEditor::updateMidiLearnBadge()
{
    if (! isStandaloneInstance() || ! processorRef.midiLearnActive.load())
    {
        midiBadge.setVisible (false);
        midiBadge.setBounds (0, 0, 0, 0);
        return;
    }

    midiBadge.setVisible (true);
    const auto tab = eqSettingsTab.getBounds();
    if (tab.getWidth() > 0 && tab.getHeight() > 0)
    {
        midiBadge.setText ("MIDI", juce::dontSendNotification);
        midiBadge.setBounds (tab.getX(), tab.getY() >= 15 ? tab.getY() - 14 : 0, tab.getWidth(), 13);
        bringToFrontWhereCovered (midiBadge);
    }
    else
    {
        midiBadge.setBounds (0, 0, 0, 0);
    }
}

void TarnwellAudioProcessorEditor::hideGainReadout()
{
    gainReadoutHidePending = false;
    gainReadoutLabel.setVisible (false);
}

//==============================================================================
// Small components

void TarnwellAudioProcessorEditor::FineStepSlider::mouseDown (const juce::MouseEvent& e)
{
    // The second press of a double-click whose first press switched this section on belongs
    // to that click: the knob, enabled a moment ago, neither drags nor resets.
    pressHeldBack = continuesSectionPowerClick (*this, e);
    if (!pressHeldBack)
        juce::Slider::mouseDown (e);
}

void TarnwellAudioProcessorEditor::FineStepSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (!isEnabled() || pressHeldBack)
        return;

    juce::Slider::mouseDrag (e);

    if (! (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown()))
        return;

    const double v = getValue();
    if (fineStepExemptRange > 0.0 && std::abs (v) <= fineStepExemptRange)
        return;

    // std::round takes halves away from zero.
    const double r = std::round (v * 100.0) / 100.0;
    if (std::abs (r - v) > 1e-12)
        setValue (r, juce::sendNotificationSync);
}

void TarnwellAudioProcessorEditor::FineStepSlider::mouseUp (const juce::MouseEvent& e)
{
    if (!pressHeldBack)
        juce::Slider::mouseUp (e);
}

void TarnwellAudioProcessorEditor::FineStepSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    // JUCE reports the double-click after the second release, when both clicks' own gestures
    // have ended: the reset is a gesture of its own. A dimmed knob resets by no route.
    if (!isEnabled() || pressHeldBack)
        return;

    if (doubleClickAction)
    {
        // One gesture, with the touch callbacks around it, like the other knobs' reset.
        const juce::Slider::ScopedDragNotification reset (*this);
        doubleClickAction();
        return;
    }
    juce::Slider::mouseDoubleClick (e);
}

bool TarnwellAudioProcessorEditor::AutomationGrillHitLayer::hitTest (int x, int y)
{
    const auto p = editor->editorContent.getLocalPoint (this, juce::Point<float> ((float) x, (float) y));
    return editor->controlOverAutomationBar (p) == nullptr;
}

void TarnwellAudioProcessorEditor::AutomationGrillHitLayer::mouseDown (const juce::MouseEvent&)
{
    editor->toggleAutomationPanel();
}


//==============================================================================
// Touch handling: a held control marks its lane, and takes a reading lane over.

void TarnwellAudioProcessorEditor::installTouchCallbacks()
{
    auto& lanes = processorRef.lanes;
    FineStepSlider* bandKnobs[] = { &lowGainKnob, &midGainKnob, &highGainKnob };

    for (int group = 0; group < 3; ++group)
    {
        auto* knob = bandKnobs[group];
        knob->onDragStart = [this, group, knob, &lanes]
        {
            keepShownValueOnTouch (*knob, group);
            lanes.touchHold[(size_t) group].store (true);
            takeOverLaneOnTouch (group);
        };
        bandKnobs[group]->onDragEnd = [group, &lanes] { lanes.touchHold[(size_t) group].store (false); };
    }

    filterKnob.onDragStart = [this, &lanes]
    {
        keepShownValueOnTouch (filterKnob, laneFilter);
        lanes.touchHold[laneFilter].store (true);
        if (globalReadButton.getToggleState())
            processorRef.clearFilterLaneRead (laneFilter);
    };
    filterKnob.onDragEnd = [&lanes] { lanes.touchHold[laneFilter].store (false); };

    for (auto* knob : { &resonanceKnob, &mainResonanceKnob })
    {
        knob->onDragStart = [this, knob, &lanes]
        {
            keepShownValueOnTouch (*knob, laneResonance);
            lanes.touchHold[laneResonance].store (true);
            if (globalReadButton.getToggleState())
                processorRef.clearFilterLaneRead (laneResonance);
        };
        knob->onDragEnd = [&lanes] { lanes.touchHold[laneResonance].store (false); };
    }
}

void TarnwellAudioProcessorEditor::keepShownValueOnTouch (juce::Slider& knob, int lane)
{
    // Only a lane that plays back puts its own value on the knob (pollAutomationLaneState).
    auto& lanes = processorRef.lanes;
    const auto group = (size_t) AutomationLanes::groupOfLane (lane);
    if (! lanes.globalPower.load() || ! lanes.lanePower[group].load() || ! lanes.laneReadsForPlayback (lane))
        return;

    static const char* const laneParameterIds[] = { ParamIds::lowGain, ParamIds::midGain, ParamIds::highGain,
                                                    ParamIds::filter, ParamIds::resonance };
    if (lane < 0 || lane >= (int) std::size (laneParameterIds))
        return;

    // The press's drag start has opened the attachment's gesture: the change lies inside it.
    if (auto* parameter = processorRef.parameterState.getParameter (laneParameterIds[lane]))
    {
        const float shown = parameter->convertTo0to1 ((float) knob.getValue());
        if (shown != parameter->getValue())
            parameter->setValueNotifyingHost (shown);
    }
}

void TarnwellAudioProcessorEditor::takeOverLaneOnTouch (int group)
{
    const auto g = (size_t) group;
    if (! globalReadButton.getToggleState() || laneWriteButtons[g].getToggleState())
        return;

    laneReadButtons[g].setToggleState (false, juce::dontSendNotification);
    pushAutomationLaneState();
}

void TarnwellAudioProcessorEditor::pushAutomationLaneState()
{
    bool allRead = true, allWrite = true;
    for (size_t g = 0; g < 4; ++g)
    {
        allRead = allRead && laneReadButtons[g].getToggleState();
        allWrite = allWrite && laneWriteButtons[g].getToggleState();
    }

    globalReadButton.setToggleState (allRead, juce::dontSendNotification);
    globalWriteButton.setToggleState (allWrite, juce::dontSendNotification);

    processorRef.setGlobalAutomation (globalPowerButton.getToggleState(), allRead, allWrite);
    for (int g = 0; g < 4; ++g)
        processorRef.setLaneAutomation (g, lanePowerButtons[(size_t) g].getToggleState(),
                                        laneReadButtons[(size_t) g].getToggleState(),
                                        laneWriteButtons[(size_t) g].getToggleState());

    // A lane switched out of playback shows its parameter at once, not a tick later.
    showLanesOnControls();
}
