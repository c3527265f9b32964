#pragma once

#include "editor/EditorWidgets.h"
#include "editor/GainMeter.h"
#include "editor/GainStripLookAndFeels.h"
#include "editor/EditorLookAndFeels.h"
#include "settings/FolderSettings.h"
#include "editor/PresetCombos.h"
#include "settings/PresetLibrary.h"
#include "settings/SettingsFiles.h"
#include "editor/SectionPower.h"
#include "engine/TarnwellAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

/** The whole user interface of the effect: the main page (optionally with the automation
    panel open over its lower part) and three settings sub-pages. Every control lives in
    `editorContent`, a fixed 400 x 266 content space that `resized` scales and centres in
    the editor; painting, hit testing and tooltips use the same mapping.

    The behaviour is spread over one source file per area:
      EditorShell.cpp   construction, destruction, size and interface scale
      EditorPages.cpp   page model, section power, the timer tick
      EditorLayout.cpp  resized: size policy, content mapping, every control's bounds
      EditorPainting.cpp paint and paintOverChildren */
class TarnwellAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::Timer
{
public:
    explicit TarnwellAudioProcessorEditor (TarnwellAudioProcessor&);
    ~TarnwellAudioProcessorEditor() override;

    //==============================================================================
    enum SettingsSubPage
    {
        eqSettingsPage = 0,
        filterSettingsPage = 1,
        programSettingsPage = 2
    };

    /** The class of all seven knobs; snaps to steps of 0.01 while Shift, Ctrl or Alt is held. */
    struct FineStepSlider : public juce::Slider
    {
        FineStepSlider() = default;

        double fineStepExemptRange = 0.0;
        /** Sets the knob's reset value (with notification); the knob brackets it in a drag. */
        std::function<void()> doubleClickAction;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

    private:
        /** The current press continues a click that switched the knob's section on: the knob
            takes none of it (SectionPowerClickChain). */
        bool pressHeldBack = false;
    };

    /** The main page's output gain slider under the level meter. Its track is linear in dB
        and shifted so that 0 dB sits on the content's centre line; a press never moves the
        value, a drag moves it by the travel from where the thumb was grabbed. It also holds
        the level meter's state (GainStrip.cpp). */
    struct MainFilterGainSlider : public juce::Slider
    {
        explicit MainFilterGainSlider (TarnwellAudioProcessorEditor& editor);

        // Levels from the engine (linear) and after the meter's ballistics.
        float rawInputPeak = 0.0f, rawOutputPeak = 0.0f, rawInputRms = 0.0f, rawOutputRms = 0.0f;
        float smoothInputPeak = 0.0f, smoothOutputPeak = 0.0f;
        float rawBlockPeak = 0.0f; // after output gain, before the clipper
        float smoothInputRms = 0.0f, smoothOutputRms = 0.0f;

        bool meterShowsInput = false;
        bool meterShowsPeak = true;
        bool meterHold = false;
        float heldPeakDb = -120.0f, heldRmsDb = -120.0f;
        float heldOverDb = 0.0f;
        int clipModeCopy = 2;
        float glowCopy = 0.0f;
        bool overReadoutCleared = false;
        juce::Rectangle<int> overReadoutRect, levelReadoutRect; // click targets, strip coordinates
        float maxOverDb = 0.0f;
        GainMeter::MeterView drawnMeter; // what the last paint drew, or the last repaint asked for

        bool thumbDragging = false;
        float grabOffset = 0.0f;
        TarnwellAudioProcessorEditor* owner;

        /** Open from press to release: the attachment's gesture brackets the whole drag. */
        std::unique_ptr<juce::Slider::ScopedDragNotification> pressDrag;

        static constexpr float thumbRadius = 7.0f;

        // Geometry, slider coordinates.
        static double proportionForValue (double value);
        float naturalThumbX (double value) const;
        float unityOffset() const;
        float drawnThumbX (float areaX, float areaWidth) const;
        double valueFromThumbX (float px);
        float trackLineY() const;
        bool isInThumbBand (juce::Point<int> p) const;

        /** HOLD restarts from the levels of the shown side. */
        void captureMeterHold();

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        bool hitTest (int x, int y) override;
        double proportionOfLengthToValue (double proportion) override;
        double valueToProportionOfLength (double value) override;
    };

    /** Output gain control and level meter in one strip under the knob row: IN/OUT, the bar
        with its Peak/RMS and overshoot readouts, HOLD and the dB scale, the slider below. */
    struct MainFilterGainStrip : public juce::Component
    {
        explicit MainFilterGainStrip (TarnwellAudioProcessorEditor& editor);
        ~MainFilterGainStrip() override;

        void mouseDown (const juce::MouseEvent&) override;
        bool hitTest (int x, int y) override;
        void paint (juce::Graphics&) override;
        void resized() override;

        /** What the meter shows in `bounds` for the slider's meter state. */
        static GainMeter::MeterView describeLevelMeter (juce::Rectangle<int> bounds, const MainFilterGainSlider&);
        /** Draws the meter into `bounds` and records the slider's readout click targets. */
        static void paintLevelMeter (juce::Graphics&, juce::Rectangle<int> bounds, MainFilterGainSlider&);

        TarnwellAudioProcessorEditor& owner;
        MainFilterGainSlider slider;
    };

    /** The transparent click target over the automation bar; it lets clicks on the visible
        controls that reach into the bar through to them. */
    struct AutomationGrillHitLayer : public juce::Component
    {
        explicit AutomationGrillHitLayer (TarnwellAudioProcessorEditor& e) : editor (&e) {}
        bool hitTest (int x, int y) override;
        void mouseDown (const juce::MouseEvent&) override;
        TarnwellAudioProcessorEditor* editor;
    };

    /** Sees every mouse event inside the editor, children included, for the long tooltips. */
    struct ChildTooltipMouseForwarder : public juce::MouseListener
    {
        explicit ChildTooltipMouseForwarder (TarnwellAudioProcessorEditor& e) : owner (e) {}
        void mouseMove (const juce::MouseEvent&) override;
        /** The pointer leaving the window from a child reaches that child alone: the
            editor's own mouseExit runs only for what is directly under it. */
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        TarnwellAudioProcessorEditor& owner;
    };

    /** JUCE's tooltip window is kept for its hide calls only: the editor draws its own tooltips. */
    struct EditorTooltipWindow : public juce::TooltipWindow
    {
        explicit EditorTooltipWindow (juce::Component* parent) : juce::TooltipWindow (parent, 700)
        {
            // Never showing a tip, it would still ask the X server for the pointer 8 times a
            // second, and its global mouse listener would keep the desktop's own pointer
            // polling (10 times a second) running: both are switched off. Timer is a private
            // base of TooltipWindow, reached with the one cast that may name it.
            juce::Desktop::getInstance().removeGlobalMouseListener (this);
            ((juce::Timer*) this)->stopTimer();
        }
        juce::String getTipFor (juce::Component&) override { return {}; }
    };

    //==============================================================================
    // Component
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // Timer
    void timerCallback() override;

    //==============================================================================
    // Wrapper kind and size (EditorShell.cpp)
    bool isStandaloneInstance() const;
    bool isAudioUnitWrapper() const;
    void updateEditorSizeForScale();
    void applyEditorBaseSize();
    void fitEditorToHostSize();
    static void bringPopupToFrontLater (juce::Component::SafePointer<juce::Component> popup);

    // Pages, section power and timer (EditorPages.cpp)
    void updatePageVisibility();
    void updateSectionPowerState();
    void updateTimerRate();
    /** toFront, unless no visible sibling above overlaps the component (leaving aside those
        it may lie under). */
    static void bringToFrontWhereCovered (juce::Component& component,
                                          std::initializer_list<const juce::Component*> mayLieAbove = {});
    void showSettingsSubPage (SettingsSubPage page);
    void toggleSettingsPage();
    void openProgramSettingsPage();
    void closeSettingsPage();
    void cancelSettingsPage();
    void toggleAutomationPanel();
    void setShowMainFilterGainUi (bool show);
    void setShowMainResonanceUi (bool show);
    void setEditorUiScalePercent (int percent);
    void syncPreferenceButtons();
    void syncAutomationLaneButtons();
    void pushAutomationLaneState();
    void takeOverLaneOnTouch (int group);
    /** A knob pressed while its lane plays shows the lane's value: the parameter takes that
        value (inside the press's gesture), so that taking hold of the knob keeps the sound. */
    void keepShownValueOnTouch (juce::Slider& knob, int lane);
    void pollAutomationLaneState();
    /** The controls of a lane that plays show what it plays; the moment a lane stops
        playing, by whatever route, its controls show their parameters' values, which the
        engine plays from then on. Runs on every tick and after every push of the lane
        buttons; a control the user holds is left alone. */
    void showLanesOnControls();
    /** The lanes that played at the last showLanesOnControls. */
    std::array<bool, numAutomationLanes> lanesShownPlaying {};
    /** Whether the engine plays a lane's recorded value or switch rather than its parameter:
        the lane plays, its group does not record, and (for a knob) nobody holds the knob. */
    bool lanePlaysOverParameter (int lane, bool forKnob) const;
    /** A control under a lane that plays over its parameter shows what the lane plays, also
        the moment its attachment puts a change from the host or a MIDI controller on it,
        between ticks; they return true when they put the lane's value back. */
    bool keepLaneValueOnKnob (juce::Slider& knob, int lane);
    bool keepLaneSwitchOnButton (juce::Button& button, int lane);
    /** The main page's resonance knob and readout show the settings page's knob's value. */
    void showResonanceOnMainKnob();
    void updateMidiLearnBadge();
    void hideGainReadout();
    void refreshSplitReadouts();
    void clearHoverTooltip();

    /** Maps content coordinates (400 x 266) to editor pixels. */
    juce::AffineTransform getContentTransform() const;

    //==============================================================================
    TarnwellAudioProcessor& processorRef;

    bool isAudioUnitEditor = false;
    bool globalTooltipsEnabled = false;
    int editorUiScalePercent = 100;
    float uiScaleFactor = 1.0f;
    float fitFactor = 1.0f;
    int hostFitRetries = 24;
    bool fittingToHost = false;

    // Page model
    bool settingsPageOpen = false;
    SettingsSubPage settingsSubPage = eqSettingsPage;
    bool programPageFromPresetList = false;
    SettingsSubPage subPageBeforeProgramPage = eqSettingsPage;
    bool automationPanelOpen = false;
    bool showMainFilterGainUi = false;
    bool showMainResonanceUi = false;

    // Timer
    int timerRateHz = 30;
    float clipGlow = 0.0f;

    // The editor's working copy of the EQ settings, and the top of the split bar's axis.
    float highDisplayFreq = 20000.0f;
    float lowOverlap = 35.0f, midOverlap = 35.0f, highOverlap = 35.0f;
    int overlapSlope = 12;
    float lowAttenuation = 60.0f, midAttenuation = 60.0f, highAttenuation = 60.0f;
    float lowCurveDisplay = 0.0f, highCurveDisplay = 0.0f;

    int presetNameCounter = 1;
    int pendingPresetIndex = -1;
    int selectedPresetIndex = 0;
    juce::String presetFilesFolder, motionRecFilesFolder;
    bool mirrorSyncGuard = false;
    juce::String lastMotionRecFileName;

    // Parameters set by gestures rather than attachments (looked up once).
    juce::RangedAudioParameter* curveLinkParam = nullptr;
    juce::RangedAudioParameter* lowCurveParam = nullptr;
    juce::RangedAudioParameter* highCurveParam = nullptr;
    juce::RangedAudioParameter* lowMidSplitParam = nullptr;
    juce::RangedAudioParameter* midHighSplitParam = nullptr;
    juce::RangedAudioParameter* resonanceParam = nullptr;
    juce::RangedAudioParameter* outputGainParam = nullptr;

    // Named layout rectangles, content coordinates (written by resized).
    juce::Rectangle<int> workArea, titleBarRect, titleHoverRect, automationGrillRect, automationPanelRect,
        motionRecTabRect, globalAutomationTabRect, eqSectionRect, filterSectionRect, splitBarRect,
        overlapGraphRect, bandShapeRect, lowCurvePreviewRect, highCurvePreviewRect;

    // Long-tooltip state.
    juce::Rectangle<int> tooltipAnchor, tooltipBounds;
    juce::String shownTooltipText, hoverTooltipText;
    int cachedEditorWidth = -1;

    //==============================================================================
    // Members in declaration order: destruction runs in reverse, and every attachment is
    // declared after the control it binds.
    ChildTooltipMouseForwarder childTooltipForwarder { *this };
    juce::Component editorContent;
    juce::Label windowSizeLabel { {}, "Window size" };
    juce::ComboBox windowSizeCombo;
    LongTooltipLookAndFeel longTooltipLookAndFeel;
    EditorTooltipWindow tooltipWindow { this };
    GainReadoutLookAndFeel gainReadoutLookAndFeel;

    FineStepSlider lowGainKnob, midGainKnob, highGainKnob, filterKnob, resonanceKnob, outputGainKnob,
        mainResonanceKnob;

    juce::Label mainResonanceReadout;
    std::unique_ptr<MainFilterGainStrip> gainStrip;
    juce::Label gainReadoutLabel;
    MainHiFiGainSliderLookAndFeel hiFiGainSliderLookAndFeel;

    std::array<juce::TextButton, 4> laneReadButtons, laneWriteButtons, lanePowerButtons, laneClearButtons;
    juce::TextButton globalReadButton, globalWriteButton, globalPowerButton, clearAllLanesButton,
        exportMotionRecButton, importMotionRecButton;
    MotionRecFileLabel motionRecFileName;

    juce::Label tempoLabel;
    StandaloneLoopLengthComboBox loopLengthCombo;

    AutomationGrillHitLayer automationGrillHitLayer { *this };

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    std::unique_ptr<SliderAttachment> lowGainAttachment, midGainAttachment, highGainAttachment, filterAttachment,
        resonanceAttachment, outputGainAttachment, mainResonanceAttachment, gainStripAttachment;

    UserClickButton killLowButton, killMidButton, killHighButton, filterOnButton;
    juce::TextButton curveLinkButton;

    juce::TextButton eqSettingsTab, filterSettingsTab;

    std::array<juce::Label, 3> splitReadouts, floorReadouts;
    std::array<juce::Label, 2> curveReadouts;
    juce::Label outputGainReadout, resonanceReadout;
    std::array<juce::Label, 3> overlapReadouts;
    OverlapSlopeComboBox overlapSlopeCombo;
    OverlapSlopePopupLookAndFeel overlapSlopePopupLookAndFeel;

    SettingsPresetComboBox settingsPresetCombo;
    MainPresetComboLookAndFeel mainPresetComboLookAndFeel;
    StandaloneLoopComboLookAndFeel loopComboLookAndFeel;
    FilterKnobLookAndFeel filterKnobLookAndFeel;
    LinkButtonLookAndFeel linkButtonLookAndFeel;
    MainPagePresetComboBox mainPresetCombo;
    juce::TextButton savePresetButton, renamePresetButton, deletePresetButton;

    juce::TextButton okButton, cancelButton;

    juce::Label programSettingsTitle, visibilityLabel, tooltipsLabel;
    juce::ToggleButton tooltipsToggle;
    juce::Label mainGainLabel;
    juce::ToggleButton mainGainToggle;
    juce::Label mainResoLabel;
    juce::ToggleButton mainResoToggle;
    juce::Label presetFilesLabel;
    juce::TextButton refreshPresetsButton, presetFolderDefaultButton, presetFolderShowButton;
    juce::Label moreFilesLabel;
    juce::TextButton motionRecFolderDefaultButton, motionRecFolderShowButton;
    juce::Label autoGainLabel;
    juce::ComboBox autoGainCombo;
    std::unique_ptr<ComboBoxAttachment> autoGainAttachment;
    juce::Label outputLimitingLabel;
    juce::ComboBox outputLimitingCombo;
    std::unique_ptr<ComboBoxAttachment> outputLimitingAttachment;

    juce::Label midiBadge;
    juce::TextButton midiLearnButton, clearMidiButton;

    SectionPowerOverlay eqPowerOverlay, filterPowerOverlay;
    /** Holds the rest of a click that switched a section on back from the controls. */
    SectionPowerClickChain sectionPowerClicks;
    juce::TextButton eqPowerButton, filterPowerButton;

    // After every button they bind, the section power buttons included, so that each
    // attachment goes before its button.
    std::unique_ptr<ButtonAttachment> killLowAttachment, killMidAttachment, killHighAttachment, filterOnAttachment,
        curveLinkAttachment, eqPowerAttachment, filterPowerAttachment;

    PowerSectionToggleLookAndFeel powerSectionToggleLookAndFeel;
    AutomationPowerToggleLookAndFeel automationPowerToggleLookAndFeel;

    MidiLearnMouseListener midiLearnListener { *this };

    //==============================================================================
    // Main page controls (EditorMainControls.cpp)
    void installMainControlCallbacks();
    void releaseLaneReadOnKill (int group);
    /** The visible control (main resonance knob, gain strip slider) under a content point
        inside the automation bar, if any: a click there is that control's, not the bar's. */
    juce::Component* controlOverAutomationBar (juce::Point<float> contentPoint);
    /** A content point where a click toggles the automation panel. */
    bool opensAutomationPanelAt (juce::Point<float> contentPoint);

    //==============================================================================
    // Automation panel (EditorAutomationPanel.cpp)
    void installAutomationPanelCallbacks();
    void confirmClearLaneAutomation (int group);
    void onClearLaneAutomationConfirmed (int result, int group);
    void confirmClearAllAutomation();
    void onClearAllAutomationConfirmed (int result);
    void chooseMotionRecImportFile();
    void chooseMotionRecExportFile();
    /** What the choosers hand over; a file that is not a local file, or none, does nothing. */
    void onMotionRecImportChosen (const juce::File& file);
    void onMotionRecExportChosen (const juce::File& file);
    /** The folder the MotionRec choosers start in: the chosen folder when it still
        exists, else the user's documents. */
    juce::File motionRecFolder() const;
    void showMotionRecFileName (const juce::String& fileName);

    std::unique_ptr<juce::FileChooser> motionRecChooser;

    //==============================================================================
    // Gain strip and level meter (GainStrip.cpp)
    /** Shows the output gain readout now and hides it 900 ms later. */
    void showGainReadout();
    /** Shows the readout without a timed hide (while the mouse is on the strip's slider). */
    void keepGainReadoutShown();
    /** The timer's step that hides the readout once its delay has passed, unless the mouse
        is on the strip's slider. */
    void hideGainReadoutWhenDue();
    void positionGainReadout();
    /** The timer's meter step: reads the engine's levels into the strip and repaints it when
        its picture changes; true when it did. */
    bool updateGainStripMeters();
    /** The value callbacks that keep `outputGainKnob` and the strip's slider in step. */
    void installOutputGainPairCallbacks();

    /** When the meter last ticked, on the clock that stamps the engine's meter blocks. */
    double lastMeterTickMs = 0.0;
    /** What the meter shows until a new block comes. */
    MeterAccumulator::Reading lastMeterReading;
    /** How long the meter shows a level after the block it came from: at least this long, and
        twice the time between the host's callbacks when longer (a callback may last longer
        than a tick, and be split into a long block and a short one). After that no block is
        playing, and the meter takes silence. */
    static constexpr double shortestMeterHoldSeconds = 0.5;
    static_assert (MeterAccumulator::longestGatheringMs <= shortestMeterHoldSeconds * 1000.0 / 2.0,
                   "a reading gathered while the meter was not read must still fit its hold");
    static double meterHoldSeconds (const MeterAccumulator::Reading& reading)
    {
        return std::max (shortestMeterHoldSeconds, 2.0 * reading.callbackSeconds);
    }
    static constexpr int gainReadoutHideDelayMs = 900;
    /** The readout's timed hide: whether one is due, and when, on the meter's clock (which
        tests run in simulated time). */
    bool gainReadoutHidePending = false;
    double gainReadoutHideDueMs = 0.0;

    //==============================================================================
    // Settings presets, the settings files and the Program Settings page's actions
    // (EditorPresets.cpp)
    /** Construction: reads the files and the state, merges the factory presets, writes
        both back, fills the lists and sets the page's toggles. */
    void loadSettingsAndPresetLists();
    /** Construction: the callbacks of both preset lists, their buttons and the folder rows. */
    void installPresetListCallbacks();

    void applySettingsPreset (const SettingsPreset& preset);
    SettingsPreset captureSettingsPreset (const juce::String& name) const;
    /** The preset shown in the settings pages' list, else in the main page's; -1 for none. */
    int currentSettingsPresetIndex() const;
    void refreshSettingsPresetCombos();
    void selectSettingsPreset (int index, bool apply);
    void settingsPresetListChanged (juce::ComboBox& changedList);
    /** The main list's wheel; false leaves the event to JUCE. */
    bool stepMainPresetByWheel (float deltaY);

    /** mode 1: save the typed name as a new preset; mode 2: rename the preset. */
    void beginPresetNameEntry (SettingsPresetComboBox& combo, int mode);
    void commitPresetNameEntry();
    juce::String presetNameEntryText (juce::ComboBox& combo);
    void saveSettingsPresetAs (const juce::String& name, int index);
    void renameSettingsPreset (int index, const juce::String& name);
    void saveSettingsPreset();
    void confirmDeleteSettingsPreset();
    void onDeleteSettingsPresetConfirmed (int result, int index, const juce::String& name);

    /** "Preset already exists": calls back with 1 "Save As", 2 "Overwrite", 0 "Cancel". */
    void askPresetAlreadyExists (const juce::String& name, std::function<void (int)> onResult);
    /** "Save As Preset": calls back with 1 and the typed text for "Save", else 0. */
    void askSaveAsPresetName (const juce::String& proposed, std::function<void (int, juce::String)> onResult);
    void showPresetNameReserved (const juce::String& message);

    /** The opening window: its project's own presets (the state's) that the per-user file
        lacks are added to it, in the same hold of its lock that reads it, and the list
        becomes the project's merged with the library. */
    void saveSettingsPresetsFile (const SettingsPresetList& projectPresets);
    /** The user's change to the list (already made in settingsPresets) is made in the
        per-user file as it is on disk now. status.nameTaken: refused, the library holds a
        preset of that name, which the list now shows. */
    SettingsFileStatus saveSettingsPresetsFile (const SettingsPresets::PresetEdit& edit);
    /** Before the window closes, is reset or the program quits: keeps the changes that
        could not be written yet in a journal beside the library for the next window that
        opens, and then (when `retry`) writes that journal into the library, so that no
        wait for the library's lock finds them only in memory. Returns what the user
        should be told (which presets were not written and where they are kept, or that one
        went in under a free name); an empty message when there is nothing to tell. */
    SettingsFileStatus keepUnsavedPresetEdits (bool retry);
    /** The title of the box that tells it: "Presets not saved" only when they were not. */
    static juce::String titleForUnsavedPresets (const SettingsFileStatus& status);
    void saveEditorStateToTree();
    EditorStateChild makeEditorStateChild() const;
    /** "Refresh from disk...": reads the per-user file into the lists. */
    void savePresetsAndRefreshLists();
    /** Shows a settings file's problem once while it lasts, in one message box. */
    void reportSettingsFileStatus (const SettingsFileStatus& status);

    juce::File presetFolder() const;
    void choosePresetFolder();
    void chooseMotionRecFolder();
    void onFolderChosen (bool presetRow, const juce::File& chosen);
    void revealPresetFolder();
    void revealMotionRecFolder();
    void revealFolderOrReport (const juce::File& folder);

    SettingsFiles settingsFiles { SettingsFiles::defaultAppDataFolder() };
    PresetLibrary presetLibrary { settingsFiles };
    SettingsPresetList settingsPresets;
    bool presetListUpdating = false;
    bool presetNameCommitting = false;
    /** From the moment the name entry's text editor closes until the typed name is acted
        on: the list's own change message in between is not a choice of the user. */
    bool presetNameEntryClosing = false;
    int nameEntryMode = 0;
    int nameEntryIndex = -1;
    /** Messages about the settings files shown and not yet resolved, and those waiting
        to be shown. */
    juce::StringArray reportedFileMessages, pendingFileMessages;
    /** Every message shown about the settings files, oldest first. */
    juce::StringArray settingsFileMessagesShown;
    std::unique_ptr<juce::FileChooser> folderChooser;
    /** How "Show" starts the desktop's file manager. */
    FolderSettings::Launcher folderLauncher = FolderSettings::launchWithoutShell;

    //==============================================================================
    // Following a state restored while the editor is open (EditorStateReload.cpp): a host
    // loading a project or an undo step, the standalone window loading a state file.
    /** True when the engine has restored a state since this editor last read its settings. */
    bool engineStateRestoredSinceRead() const noexcept;
    /** Reads the presets, preferences and MIDI-learn mode from the engine's state again,
        as construction does, and brings every control that shows engine state into step
        (lane buttons, automation panel, curve and split readouts, size). The timer calls
        it when a restore comes in; the standalone window calls it right after loading. */
    void reloadAfterStateRestore();
    /** Writes the editor's state child and the defaults file, unless a restore came in
        since the editor read its settings: then its copies are stale, and they are read
        again instead of written over the restored state. True when written. */
    bool writeEditorStateUnlessRestored (SettingsFileStatus& status);
    /** What a reload hands the engine: the restored state's learn mode (off, and so
        disarmed, when the state has no editor child, as in a fresh program). Unlike a
        first start it sets no parameter from the defaults file: the restored state's
        parameters stand. */
    void takeLearnModeOfRestoredState (const LoadedEditorSettings& loaded);

    /** The engine's restore count when the settings were last read; taken before
        construction reads anything, so a restore during construction is seen too. */
    juce::uint32 settingsReadAtRestoreGeneration = processorRef.getStateRestoreGeneration();
    bool reloadingRestoredState = false;

    // Settings-page editing (EditorSettingsEditing.cpp), MIDI learn interface
    // (EditorMidiLearn.cpp), loop length and tempo (EditorLoopLength.cpp), long tooltips
    // (EditorLongTooltips.cpp).

    // --- Settings-page editing: the split bar, the band graph, the curve previews and the
    // readouts, all driven by the editor's own mouse handlers in content coordinates.
    juce::Point<float> toContent (const juce::MouseEvent&) const;
    float splitBarXForFrequency (float hz) const;
    float splitBarFrequencyAtX (float x) const;
    float boundedLowMidSplit (float hz) const;
    float boundedMidHighSplit (float hz) const;
    /** The band the graph shows strongest at a content x: 0 none, 1 low, 2 mid, 3 high. */
    int overlapBandAt (float x) const;
    void setSplitParameter (juce::RangedAudioParameter* parameter, float hz);
    void setCurveDisplay (int curve, float display, bool followLink);
    /** The display value of a curve (1 low, 2 high) that its parameter puts in force. */
    float curveDisplayInForce (int curve) const;
    /** Display values, readouts and previews from the curve parameters (after any change,
        the host's and MIDI's included); true when a display value changed. */
    bool syncCurveDisplays();
    void updateSplitFrequencyReadouts();
    void commitSplitFrequencyEntry (juce::Label& readout, juce::RangedAudioParameter* parameter);
    void installSettingsReadoutCommits();
    /** Ends the gestures a press on the settings pages opened and returns every drag to idle. */
    void endSettingsDrag();
    static float parseFrequencyText (const juce::String& text);

    /** The values a double-click on the split bar or the band graph returns to. */
    struct PresetResetValues
    {
        bool available = false;
        float lowMidSplit = 300.0f, midHighSplit = 3000.0f;
        float lowOverlap = 35.0f, midOverlap = 35.0f, highOverlap = 35.0f;
    };
    PresetResetValues presetResetValues() const;
    /** Opens the gestures of a press on a curve (both curves while they are linked). */
    void beginCurveDrag (int curve);
    /** Which split a double-click at a content x on the split bar resets: true the low one. */
    bool splitResetIsLow (float x) const;

    bool fineDrag = false;
    bool lowSplitDragging = false, highSplitDragging = false;
    float splitDragStartX = 0.0f, splitDragStartValue = 0.0f;
    int frequencyDrag = 0;
    float frequencyDragStartY = 0.0f, frequencyDragStartValue = 0.0f;
    int curveDrag = 0;
    float curveDragStartY = 0.0f, curveDragStartValue = 0.0f;
    bool curveGestureOnBoth = false; // the press opened gestures on both curves
    int floorDrag = 0;
    float floorDragStartY = 0.0f, floorDragStartValue = 0.0f;
    int overlapReadoutDrag = 0;
    float overlapReadoutDragStartY = 0.0f, overlapReadoutDragStartValue = 0.0f;
    int overlapGraphDrag = 0;
    float overlapGraphDragStartY = 0.0f, overlapGraphDragStartValue = 0.0f;

    // --- MIDI learn interface (standalone program).
    void tagMidiLearnControls();
    static void setMidiLearnId (juce::Component& component, const juce::String& id);
    void pickMidiLearnTarget (juce::Component* clicked);
    /** A learn click on a settings graph, in content coordinates; true when it armed a target. */
    bool hitTestMidiLearnGraph (juce::Point<float> contentPoint);

    // --- Loop length and tempo (standalone program).
    void setupLoopLengthControl();
    void syncLoopLengthCombo();
    void loopLengthChanged();
    void updateLoopComboLabel();
    juce::String loopLengthReadoutText() const;
    void showLoopControlsOpaque();
    void showCustomLoopLengthDialog();
    bool loopComboSyncing = false;

    // --- Long tooltips.
    struct LongTooltipStyle
    {
        juce::Component* component = nullptr;
        float fontHeight = 13.0f;
        bool bold = false;
        int marginX = 8, marginY = 7;
    };
    void resolveHoverTooltip (juce::Point<int> editorPosition);
    void updateLongTooltip();
    void paintLongTooltip (juce::Graphics&);
    /** A placed tooltip that paintLongTooltip draws now (not while a list is open over it). */
    bool isLongTooltipDrawable() const;
    juce::Point<int> layoutLongTooltipText (const LongTooltipStyle& style, const juce::String& text, int maxTextWidth) const;
    static juce::Rectangle<int> placeTooltipNearAnchor (juce::Rectangle<int> anchor, int width, int height,
                                                        juce::Rectangle<int> area, int gap, juce::Rectangle<int> avoid,
                                                        bool preferBelow);
    juce::Rectangle<int> tooltipPlacementArea() const;
    juce::Rectangle<int> contentToEditor (juce::Rectangle<int> contentRect) const;
    static float readoutFontHeight (float scale);
    static bool isWideTooltip (const juce::String&);
    static bool isModeTooltip (const juce::String&);
    static bool isSectionTooltip (const juce::String&);
    static bool isMeterTooltip (const juce::String&);
    static bool isBandGainTooltip (const juce::String&);
    static bool isCurveTooltip (const juce::String&);
    static bool isListedTooltipTitle (const juce::String&);
    static bool isCentredClassTooltip (const juce::String&);
    void emptyTooltip (bool repaintEditor);

    juce::Point<int> lastHoverPosition;
    juce::uint32 targetChangedTime = 0;
    bool buttonHeld = false;
    bool panelJustToggled = false;
    juce::Point<int> cachedHoverPosition { -100000, -100000 };
    juce::Rectangle<int> cachedAnchor, cachedArea, cachedAvoid;
    bool cachedPreferBelow = false;
    juce::String cachedTooltipText;
    // The drawn box, kept until its text, size or scale changes.
    juce::Image tooltipImage;
    juce::String tooltipImageText;
    float tooltipImageScale = 0.0f;

private:
    // Construction helpers (EditorShell.cpp)
    void setUpMainKnob (FineStepSlider& knob, const char* parameterId, const juce::String& tooltip,
                        std::unique_ptr<SliderAttachment>& attachment);
    void setUpKillButton (juce::TextButton& button, const juce::String& text, const juce::String& tooltip,
                          const char* parameterId, std::unique_ptr<ButtonAttachment>& attachment);
    void setUpProgramSettingsPage();
    void setUpSettingsReadouts();
    void setUpAutomationPanel();
    void styleLaneButton (juce::TextButton& button, juce::Colour onColour);
    void releaseTouchHolds();
    void endControlDrags();
    void installTouchCallbacks();

    // Layout (EditorLayout.cpp)
    void layoutMainPage();
    void layoutAutomationPanel();
    void layoutSettingsPages();
    void layoutAutomationGrillHitLayer();
    juce::Rectangle<int> automationGrillHitRect() const;
    void placeMidiBadge();

    // Painting (EditorPainting.cpp)
    void paintMainPage (juce::Graphics&);
    void paintEqSettingsPage (juce::Graphics&);
    void paintFilterSettingsPage (juce::Graphics&);

    float splitFrequency (const juce::RangedAudioParameter* parameter, float fallback) const;
    float rawParameter (const char* parameterId) const;
    std::vector<juce::Component*> allControls();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnwellAudioProcessorEditor)
};

/** The AudioUnit flavour: keeps the content unscaled and follows the host's scale factor
    itself. Neither deliverable runs in an AudioUnit wrapper, so it stays dormant. */
class TarnwellAudioProcessorEditorAU : public TarnwellAudioProcessorEditor
{
public:
    explicit TarnwellAudioProcessorEditorAU (TarnwellAudioProcessor&);
    void setScaleFactor (float newScale) override;
};
