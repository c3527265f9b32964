// The settings preset lists of the editor: filling and selecting by item ID, the wheel,
// the program entry, the dialogs of Save / Overwrite / Save As / Rename / Delete, the
// inline name entry, and what the editor tells the user about its settings files.

#include "EditorTestSupport.h"

#include "editor/MessageBoxes.h"
#include "settings/SettingsFiles.h"

#include "../FileSizeLimit.h"
#include "../MessageBoxFit.h"
#include "../LockTable.h"
#include "engine/Parameters.h"

#include <gtest/gtest.h>

#include "settings/PresetLibrary.h"

#include <atomic>
#include <memory>
#include <thread>

using namespace editor_test;

namespace
{
// Item ID of the "= Program Settings =" entry, which the lists add after every named preset; named
// presets carry IDs of their index plus one, so an ID never equals this one by accident.
constexpr int entryId = SettingsPresets::programSettingsItemId;

// Builds the path the editor's settings files live in under a given home: ".config", then two
// fixed folder names. folder(), jsonFile() and the checks on the working directory all derive from
// it.
juce::File settingsFolderUnder (const juce::File& home)
{
    return home.getChildFile (".config").getChildFile ("Velmont Sound").getChildFile ("Quillet");
}

// Reads a whole file into a block so tests can compare exact bytes before and after an action, not
// just parsed contents.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// Preset names in list order, index for index, so a name's position here is its index in
// settingsPresets.
juce::StringArray namesOf (const SettingsPresetList& presets)
{
    juce::StringArray names;
    for (const auto& p : presets)
        names.add (p.name);
    return names;
}

// Texts of the combo's items by item index, the "= Program Settings =" entry included, so the
// result has one more element than the preset list.
juce::StringArray itemTexts (const juce::ComboBox& combo)
{
    juce::StringArray texts;
    for (int i = 0; i < combo.getNumItems(); ++i)
        texts.add (combo.getItemText (i));
    return texts;
}

// The eleven factory presets in the order the editor lists them; the name at index i has item ID i
// + 1, so "Rain" is index 4 and ID 5.
juce::StringArray factoryOrder()
{
    return {"Default",    "DJ EM", "X1",       "X1+",     "Rain",     "Eclair",
            "Eclair Iso", "Dnon",  "NaNuMork", "3D Lift", "WohNzNzNz"};
}

/** A click on a button as the user makes it (JUCE delivers it as a message), waited for. */
void click (juce::Button& button)
{
    // The wrapper sets done only after the original handler returns, so pumpUntil below waits for
    // the posted click to be handled, not just sent.
    bool done = false;
    auto action = button.onClick;
    button.onClick = [&done, action]
    {
        if (action)
            action();
        done = true;
    };
    // triggerClick posts the click as a message, so nothing has run yet when this returns.
    button.triggerClick();
    pumpUntil ([&done] { return done; });
    // Puts the original handler back so the wrapper, which refers to the local done by reference,
    // is not called after this function returns.
    button.onClick = action;
}

/** A click on a button of the message box on screen; true once that box has gone (another
    may have opened in its place). */
bool clickInAlert (const juce::String& buttonText)
{
    // Returns false when no box shows within pumpUntil's limit, so a test that expects a box fails
    // instead of clicking nothing.
    if (!pumpUntil ([] { return currentAlertWindow() != nullptr; }))
        return false;
    // The safe pointer turns null when the box is deleted, which is what the wait below checks to
    // know the box has gone.
    juce::Component::SafePointer<juce::AlertWindow> alert (currentAlertWindow());
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == buttonText)
            {
                // Only the first button whose text matches exactly is clicked; when none matches
                // the loop ends and false is returned with the box still open.
                button->triggerClick();
                // True once this box is deleted; a box opened by the button's action is a
                // different window and does not hold up the wait.
                return pumpUntil ([alert] { return alert == nullptr; });
            }
    return false;
}

/** The text of the message box on screen: its title, ". ", its message. */
juce::String alertText()
{
    // An empty string when no box shows, so a test comparing the text fails with a readable value
    // rather than crashing on a null window.
    if (!pumpUntil ([] { return currentAlertWindow() != nullptr; }))
        return {};
    return currentAlertWindow()->getDescription();
}

// The host index of a parameter by its ID; HostListener keys its begin, end and change counts by
// this index, so expected maps are built with it.
int parameterIndex (TarnwellAudioProcessor& engine, const char* id)
{
    return engine.parameterState.getParameter (id)->getParameterIndex();
}

/** Types a name into the open inline entry and presses Return. */
void typeNameAndReturn (TarnwellAudioProcessorEditor& e, const juce::String& text)
{
    // The entry opens through posted messages, so the test waits for the text editor before typing
    // into it.
    ASSERT_TRUE (pumpUntil ([&e] { return e.settingsPresetCombo.openTextEditor() != nullptr; }));
    auto* editor = e.settingsPresetCombo.openTextEditor();
    // False sends no change notification, so only the Return key below commits the text.
    editor->setText (text, false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Waits until the entry is closed and its closing step has finished, so the commit, and any
    // box it opens, has happened before the caller checks.
    ASSERT_TRUE (pumpUntil ([&e] { return !e.presetNameEntryClosing && e.nameEntryMode == 0; }));
}

// Each test gets its own empty home, so files written by one test never reach another; the editor
// is made on demand by open().
class PresetList : public ::testing::Test
{
protected:
    void SetUp() override { home = useFreshHome(); }

    void TearDown() override
    {
        // Open boxes are closed before the editor is destroyed, so none is left on screen or
        // refers to a deleted editor.
        dismissAlerts();
        fixture.reset();
    }

    TarnwellAudioProcessorEditor& open()
    {
        // KeepHome makes the editor use the home from SetUp, so folder() and jsonFile() name the
        // files this editor reads and writes.
        fixture = std::make_unique<EditorFixture> (EditorFixture::KeepHome{});
        return *fixture->editor;
    }

    juce::File folder() const { return settingsFolderUnder (home); }
    juce::File jsonFile() const { return folder().getChildFile ("settings-presets.json"); }

    /** The editor with two user presets behind the factory ones, "Club" selected. */
    TarnwellAudioProcessorEditor& openWithClubAndOther()
    {
        // Club gets low gain 0.25 and Other -0.5, so tests can tell the two records apart and see
        // whether an action kept or replaced values.
        auto& e = open();
        for (auto name : {"Club", "Other"})
        {
            auto preset = e.captureSettingsPreset (name);
            preset.lowGain = juce::String (name) == "Club" ? 0.25f : -0.5f;
            // Both go after the eleven factory presets: Club at index 11, Other at 12, which later
            // tests address by index.
            e.settingsPresets.push_back (preset);
        }
        // Writes the list to the settings file and rebuilds both combos so file, lists and menus
        // agree before Club is selected.
        e.saveSettingsPresetsFile (e.settingsPresets);
        e.refreshSettingsPresetCombos();
        e.selectSettingsPreset (11, false);
        return e;
    }

    // The home folder of the current test, replaced by tests that loop over cases to start each
    // case on empty files.
    juce::File home;
    // Reset by tests that open a new editor per case; TearDown resets it too after closing any
    // box.
    std::unique_ptr<EditorFixture> fixture;
};
} // namespace

//==============================================================================
TEST_F (PresetList, AFreshStartShowsTheFactoryPresetsAndWritesBothFilesAndTheState)
{
    // A first start with no files: the list holds only the factory presets and "Default" is
    // selected at index 0.
    auto& e = open();
    auto expected = factoryOrder();
    EXPECT_EQ (namesOf (e.settingsPresets), expected);
    // The combos add the program settings entry after the eleven presets, so both lists have
    // twelve items.
    expected.add ("= Program Settings =");
    EXPECT_EQ (itemTexts (e.settingsPresetCombo), expected);
    EXPECT_EQ (itemTexts (e.mainPresetCombo), expected);
    EXPECT_EQ (e.settingsPresetCombo.getItemId (11), entryId);
    EXPECT_EQ (e.settingsPresetCombo.getSelectedId(), 1);
    EXPECT_EQ (e.mainPresetCombo.getText(), "Default");
    EXPECT_EQ (e.selectedPresetIndex, 0);

    const auto text = jsonFile().loadFileAsString();
    // The preset file starts with the name counter at 1 and the presets in factory order, so the
    // file was written at start, not only on a later save.
    EXPECT_TRUE (text.startsWith ("{\"presetNameCounter\": 1, \"presets\": [{\"name\": \"Default\", ")) << text;
    EXPECT_TRUE (folder().getChildFile ("program_ui_defaults.xml").existsAsFile());
    EditorStateChild child;
    ASSERT_TRUE (EditorStateTree::read (*fixture->engine, child));
    // The editor state in the engine holds the same eleven presets and selection.
    EXPECT_EQ (child.presets.size(), 11u);
    EXPECT_EQ (child.selectedPresetIndex, 0);

    // A condition that is never true runs the message loop for the whole limit, so any box or
    // message posted at start has had time to show.
    pumpUntil ([] { return false; }, 50);
    EXPECT_TRUE (e.settingsFileMessagesShown.isEmpty()) << e.settingsFileMessagesShown.joinIntoString ("|");
    EXPECT_EQ (currentAlertWindow(), nullptr);
}

// Choosing a preset starts and ends one host gesture for each parameter it sets, never more.
TEST_F (PresetList, ChoosingAPresetAppliesItWithOneGesturePairPerParameter)
{
    auto& e = open();
    HostListener host;
    fixture->engine->addListener (&host);

    // "3D Lift" changes every kind of value; "Eclair Iso" keeps floors beyond the editor's.
    e.settingsPresetCombo.setSelectedId (10, juce::sendNotificationSync);
    // Item ID 10 is "3D Lift", index 9; the main list follows the settings list to the same ID.
    EXPECT_EQ (e.selectedPresetIndex, 9);
    EXPECT_EQ (e.mainPresetCombo.getSelectedId(), 10);

    // Twelve parameters the preset sets; each must see exactly one gesture begin and one end, so
    // the expected map gives every index the count 1.
    const char* ids[] = {ParamIds::lowCurve,  ParamIds::highCurve,  ParamIds::lowMidSplit, ParamIds::midHighSplit,
                         ParamIds::resonance, ParamIds::outputGain, ParamIds::lowGain,     ParamIds::midGain,
                         ParamIds::highGain,  ParamIds::filter,     ParamIds::eqPower,     ParamIds::filterPower};
    std::map<int, int> expected;
    for (auto* id : ids)
        expected[parameterIndex (*fixture->engine, id)] = 1;
    EXPECT_EQ (host.begins, expected);
    EXPECT_EQ (host.ends, expected);
    EXPECT_NEAR (fixture->engine->parameterState.getRawParameterValue (ParamIds::highGain)->load(), 0.22f, 1e-6f);
    EXPECT_NEAR (fixture->engine->parameterState.getRawParameterValue (ParamIds::resonance)->load(), 1.88f, 1e-6f);
    // The displayed high curve is 0.01 / 0.08 = 0.125 for this preset, and its readout shows that
    // value at two decimals.
    EXPECT_FLOAT_EQ (e.highCurveDisplay, 0.01f / 0.08f);
    EXPECT_EQ (e.curveReadouts[1].getText(), juce::String (e.highCurveDisplay, 2));

    // ID 7 is "Eclair Iso", index 6, whose record holds a low floor of 70; the engine gets 60,
    // while the record keeps 70.
    e.mainPresetCombo.setSelectedId (7, juce::sendNotificationSync);
    EXPECT_EQ (fixture->engine->lowAttenuation.load(), 60.0f);
    EXPECT_EQ (fixture->engine->midAttenuation.load(), 40.0f);
    EXPECT_EQ (e.floorReadouts[0].getText(), "-60.0");
    EXPECT_EQ (e.overlapSlopeCombo.getSelectedId(), 24);
    EXPECT_EQ (e.settingsPresets[6].lowAttenuation, 70.0f) << "the record keeps its value";

    // ID 4 is "X1+", index 3; its high display frequency is 8000, and the selection is written to
    // the editor state at once.
    e.mainPresetCombo.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (e.highDisplayFreq, 8000.0f);
    EditorStateChild child;
    ASSERT_TRUE (EditorStateTree::read (*fixture->engine, child));
    EXPECT_EQ (child.selectedPresetIndex, 3) << "each selection saves the editor state";
    fixture->engine->removeListener (&host);
}

// Wheel steps run over the named presets only: up goes to the next index, down to the previous,
// and both ends wrap.
TEST_F (PresetList, TheWheelStepsThroughThePresetsAndNeverOntoTheEntry)
{
    auto& e = open();
    struct Case
    {
        const char* name;
        // ID 0 leaves the list with no item selected; entryId starts the step from the preset
        // selected before, held in selectedPresetIndex.
        int startId; // 0: nothing selected
        int selectedBefore;
        float deltaY;
        int expectedIndex;
    };
    // For example "up from the entry": selectedPresetIndex is 5, the list shows the entry, and one
    // step up selects index 6, ID 7.
    const Case cases[] = {
        {"up from the last wraps to the first", 11, 10, 0.5f, 0},
        {"down from the first wraps to the last", 1, 0, -0.5f, 10},
        {"up steps to the next", 4, 3, 0.5f, 4},
        {"down steps to the previous", 4, 3, -0.5f, 2},
        {"up from the entry starts at the preset selected before", entryId, 5, 0.5f, 6},
        {"down from the entry starts there too", entryId, 5, -0.5f, 4},
        {"down from nothing selected goes to the last", 0, 2, -0.5f, 10},
        {"up from nothing selected goes to the first", 0, 2, 0.5f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        e.selectSettingsPreset (c.selectedBefore, false);
        // Without a notification the list shows startId while the editor keeps selectedPresetIndex
        // at selectedBefore, so the wheel starts from that mixed state.
        e.mainPresetCombo.setSelectedId (c.startId, juce::dontSendNotification);
        // A value to be replaced: after the step it must equal the new preset's high display
        // frequency limited to 8000..24000, which proves the preset was applied.
        e.highDisplayFreq = 12345.0f;
        e.mainPresetCombo.mouseWheelMove (mouseEventAt (e.mainPresetCombo, {5.0f, 5.0f}),
                                          juce::MouseWheelDetails{0.0f, c.deltaY, false, false, false});
        EXPECT_EQ (e.selectedPresetIndex, c.expectedIndex);
        EXPECT_EQ (e.settingsPresetCombo.getSelectedId(), c.expectedIndex + 1);
        EXPECT_EQ (e.highDisplayFreq,
                   juce::jlimit (8000.0f, 24000.0f, e.settingsPresets[(size_t)c.expectedIndex].highDisplayFreq))
            << "the preset is applied";
    }

    // A zero vertical delta is JUCE's: nothing is selected.
    e.selectSettingsPreset (3, false);
    // A purely horizontal delta changes nothing; only vertical movement steps the list.
    e.mainPresetCombo.mouseWheelMove (mouseEventAt (e.mainPresetCombo, {5.0f, 5.0f}),
                                      juce::MouseWheelDetails{0.5f, 0.0f, false, false, false});
    EXPECT_EQ (e.selectedPresetIndex, 3);
}

// Picking the entry in either list opens the program settings page, shows the preset selected
// before, and sets no parameter.
TEST_F (PresetList, TheProgramSettingsEntryOpensThePageAndAppliesNothing)
{
    auto& e = open();
    HostListener host;
    fixture->engine->addListener (&host);
    for (auto* combo :
         {static_cast<juce::ComboBox*> (&e.mainPresetCombo), static_cast<juce::ComboBox*> (&e.settingsPresetCombo)})
    {
        // The page is closed first, so it is the entry that opens it in each round.
        e.closeSettingsPage();
        // Index 4 is "Rain", ID 5, the selection each round returns to.
        e.selectSettingsPreset (4, false);
        combo->setSelectedId (entryId, juce::sendNotificationSync);
        EXPECT_TRUE (e.settingsPageOpen);
        EXPECT_EQ (e.settingsSubPage, TarnwellAudioProcessorEditor::programSettingsPage);
        EXPECT_EQ (e.mainPresetCombo.getText(), "Rain") << "the entry gives way to the preset selected before";
        EXPECT_EQ (e.settingsPresetCombo.getSelectedId(), 5);
    }
    EXPECT_TRUE (host.begins.empty());
    fixture->engine->removeListener (&host);
}

// A record without a name is kept in the list but gets no item, so item positions and preset
// indexes differ from there on.
TEST_F (PresetList, ARecordWithoutANameShiftsNoSelection)
{
    // A hand-edited file: a record without a name before a user preset.
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (jsonFile().replaceWithText (
        R"({"presetNameCounter": 3, "presets": [{"name": ""}, {"name": "After", "lowGain": 0.33}]})"));
    auto& e = open();
    // Eleven factory presets, the unnamed record at index 11 and "After" at 12.
    ASSERT_EQ (e.settingsPresets.size(), 13u);
    EXPECT_EQ (e.settingsPresets[11].name, "");
    // Thirteen items: eleven factory presets, "After" and the entry; the unnamed record has no
    // item.
    EXPECT_EQ (e.settingsPresetCombo.getNumItems(), 13) << "12 named presets and the entry";

    // Item index 11 is "After", preset index 12: the selection goes by item ID, not item position,
    // and applies its low gain of 0.33.
    e.settingsPresetCombo.setSelectedItemIndex (11, juce::sendNotificationSync); // "After" by position
    EXPECT_EQ (e.selectedPresetIndex, 12);
    EXPECT_NEAR (fixture->engine->parameterState.getRawParameterValue (ParamIds::lowGain)->load(), 0.33f, 1e-6f);
    EXPECT_EQ (e.currentSettingsPresetIndex(), 12);

    // Item index 12 is the entry, and the main list falls back to "After", the preset selected
    // before.
    e.settingsPresetCombo.setSelectedItemIndex (12, juce::sendNotificationSync); // the entry
    EXPECT_EQ (e.settingsSubPage, TarnwellAudioProcessorEditor::programSettingsPage);
    EXPECT_EQ (e.mainPresetCombo.getText(), "After");
}

//==============================================================================
TEST_F (PresetList, SaveWithAnEmptyTextStoresPresetOneAndCountsOn)
{
    auto& e = open();
    HostListener host;
    fixture->engine->addListener (&host);
    // An empty text makes Save name the new preset from the counter: "Preset 1", after which the
    // counter is 2.
    e.settingsPresetCombo.setText ({}, juce::dontSendNotification);
    click (e.savePresetButton);
    // The save runs from a posted click; the wait lasts until the list grows from eleven to
    // twelve.
    pumpUntil ([&e] { return e.settingsPresets.size() == 12; });

    ASSERT_EQ (e.settingsPresets.size(), 12u);
    EXPECT_EQ (e.settingsPresets.back().name, "Preset 1");
    EXPECT_EQ (e.presetNameCounter, 2);
    EXPECT_EQ (e.selectedPresetIndex, 11);
    EXPECT_EQ (e.settingsPresetCombo.getText(), "Preset 1");
    // A newly saved preset holds the current values already, so selecting it starts no host
    // gesture.
    EXPECT_TRUE (host.begins.empty()) << "a new preset is selected without applying";
    EXPECT_TRUE (jsonFile().loadFileAsString().contains ("\"Preset 1\""));
    // The file's counter matches the editor's, so a later start continues at "Preset 2".
    EXPECT_TRUE (jsonFile().loadFileAsString().startsWith ("{\"presetNameCounter\": 2,"));
    EXPECT_EQ (currentAlertWindow(), nullptr);
    fixture->engine->removeListener (&host);
}

// Factory names and the entry's text are refused with a box; "  Rain " is trimmed first, so it
// matches a factory name.
TEST_F (PresetList, SaveRefusesReservedNamesWithTheirTexts)
{
    auto& e = open();
    struct Case
    {
        const char* comboText;
        const char* expected;
    };
    const Case cases[] = {
        {"Default", "Preset name reserved. That name is used by a built-in factory preset."},
        {"  Rain ", "Preset name reserved. That name is used by a built-in factory preset."},
        {"= Program Settings =", "Preset name reserved. That name is reserved for the preset menu."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.comboText);
        e.settingsPresetCombo.setText (c.comboText, juce::dontSendNotification);
        click (e.savePresetButton);
        EXPECT_EQ (alertText(), c.expected);
        EXPECT_TRUE (clickAlertButton ("OK"));
        // Each refusal leaves the eleven factory presets unchanged.
        EXPECT_EQ (e.settingsPresets.size(), 11u);
    }

    // An empty list shows only the entry, and "Save" names it reserved.
    e.settingsPresets.clear();
    e.refreshSettingsPresetCombos();
    EXPECT_EQ (itemTexts (e.mainPresetCombo), juce::StringArray ("= Program Settings ="));
    EXPECT_EQ (e.settingsPresetCombo.getText(), "= Program Settings =");
    click (e.savePresetButton);
    EXPECT_EQ (alertText(), "Preset name reserved. That name is reserved for the preset menu.");
    EXPECT_TRUE (clickAlertButton ("OK"));
}

// The box that refuses a reserved name stands over the editor, as every box of the editor
// does (not in the middle of the screen, half outside a plug-in's window), and its warning
// icon is drawn whole inside the box, clear of its edges and of its text.
TEST_F (PresetList, AReservedNameIsToldInABoxOverTheEditorWithItsIconWhole)
{
    // The editor goes on the desktop at a known place so the box's screen position can be compared
    // with it.
    auto& e = open();
    e.setTopLeftPosition (300, 320);
    e.addToDesktop (0);
    e.setVisible (true);
    e.toggleSettingsPage();
    ASSERT_EQ (e.settingsPresetCombo.getText(), "Default");

    click (e.savePresetButton);
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr && currentAlertWindow()->isShowing(); }));
    auto& box = *currentAlertWindow();
    EXPECT_EQ (box.getName(), "Preset name reserved");
    const auto boxCentre = box.getScreenBounds().getCentre();
    const auto editorCentre = e.getScreenBounds().getCentre();
    // Within 2 pixels of the editor's centre, allowing for rounding when the box is centred over
    // it.
    EXPECT_LE (boxCentre.getDistanceFrom (editorCentre), 2)
        << "the box at " << box.getScreenBounds().toString() << ", the editor at " << e.getScreenBounds().toString();

    // The icon: the reddish pixels of the box's picture.
    const auto picture = snapshot (box, "preset-name-reserved-box.png");
    // Bounding box of every reddish pixel in the box's picture, grown one pixel at a time.
    juce::Rectangle<int> icon;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            // A pixel counts as the icon's when its red exceeds both green and blue by more than
            // 60.
            if (c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60)
                icon = icon.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                      : icon.getUnion (juce::Rectangle<int> (x, y, 1, 1));
        }
    // The icon must be at least 30 by 25 pixels, lie at least 4 pixels inside each edge of the
    // box, and end before the text column starts.
    constexpr int clearOfEdges = 4;
    EXPECT_GE (icon.getWidth(), 30) << icon.toString();
    EXPECT_GE (icon.getHeight(), 25) << icon.toString();
    EXPECT_TRUE (picture.getBounds().reduced (clearOfEdges).contains (icon))
        << "the icon " << icon.toString() << " reaches the edge of the box " << picture.getBounds().toString();
    EXPECT_LE (icon.getRight(), MessageBoxes::MessageBoxLookAndFeel::iconColumn) << "the icon runs into the text";

    EXPECT_TRUE (clickInAlert ("OK"));
    e.removeFromDesktop();
}

// Save on a user preset asks first; Cancel keeps the record, Overwrite stores the current values,
// and Save As adds only under a new, free name.
TEST_F (PresetList, SaveOnAUserPresetAsksAndOverwritesOrSavesAs)
{
    auto& e = openWithClubAndOther();
    const juce::String asked = "Preset already exists. A preset named \"Club\" already exists.\n\n"
                               "Choose Save As to enter a new preset name, or Overwrite to replace it.";
    // Set to 0.5 so the record of Club, holding 0.25, differs from the current settings and an
    // overwrite can be seen.
    auto& lowGain = *fixture->engine->parameterState.getParameter (ParamIds::lowGain);

    // Cancel: nothing changes.
    lowGain.setValueNotifyingHost (lowGain.convertTo0to1 (0.5f));
    click (e.savePresetButton);
    EXPECT_EQ (alertText(), asked);
    EXPECT_TRUE (clickAlertButton ("Cancel"));
    EXPECT_EQ (e.settingsPresets[11].lowGain, 0.25f);

    // Overwrite: the current settings under Club, which stays selected.
    click (e.savePresetButton);
    EXPECT_TRUE (clickAlertButton ("Overwrite"));
    EXPECT_NEAR (e.settingsPresets[11].lowGain, 0.5f, 1e-6f);
    // Overwrite replaces in place: still thirteen presets and Club still selected at index 11.
    EXPECT_EQ (e.settingsPresets.size(), 13u);
    EXPECT_EQ (e.settingsPresetCombo.getText(), "Club");
    EXPECT_EQ (e.selectedPresetIndex, 11);

    // Save As proposes Club; a reserved or taken name there adds nothing; a new one adds.
    struct Case
    {
        const char* typed;
        bool adds;
    };
    // "Rain" is reserved, "Other" is taken and "  " is empty, so none adds; " Club 2 " is trimmed
    // to "Club 2" and added.
    const Case cases[] = {{"Rain", false}, {"Other", false}, {"  ", false}, {" Club 2 ", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        const auto before = e.settingsPresets.size();
        e.selectSettingsPreset (11, false);
        click (e.savePresetButton);
        // The first box closes on "Save As" and the name dialog opens in its place, so the next
        // line waits for a box again.
        EXPECT_TRUE (clickInAlert ("Save As"));
        ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
        auto* field = currentAlertWindow()->getTextEditor ("presetName");
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (currentAlertWindow()->getName(), "Save As Preset");
        EXPECT_EQ (field->getText(), "Club");
        field->setText (c.typed);
        EXPECT_TRUE (clickAlertButton ("Save"));
        // A refused name adds nothing and no box follows; only " Club 2 " adds one preset.
        EXPECT_EQ (e.settingsPresets.size(), before + (c.adds ? 1u : 0u));
        EXPECT_EQ (currentAlertWindow(), nullptr) << "refused silently";
    }
    EXPECT_EQ (e.settingsPresets.back().name, "Club 2");
    EXPECT_EQ (e.settingsPresetCombo.getText(), "Club 2");
}

// When two records hold equal values, an overwrite must select the record by name, not the first
// record whose values match.
TEST_F (PresetList, OverwriteSelectsTheOverwrittenPresetAmongPresetsOfEqualValues)
{
    // "A" and "B" are saved without a change between them, so they hold equal values; "B"
    // is then overwritten, still unchanged. Through "Save" while "B" shows, or through the
    // save-as entry started on "A" with "B" typed. When another window overwrote "B"
    // meanwhile, this window's "B" goes in as "B (2)" and that one is selected.
    struct Case
    {
        const char* flow;
        bool savedElsewhereMeanwhile;
        const char* selected;
    };
    const Case cases[] = {
        {"Save", false, "B"},
        {"save-as entry", false, "B"},
        {"Save", true, "B (2)"},
        {"save-as entry", true, "B (2)"},
    };
    // Each case starts on a fresh home so the windows of one case never see another case's
    // presets.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.flow) + (c.savedElsewhereMeanwhile ? ", saved elsewhere meanwhile" : ""));
        home = useFreshHome();
        auto a = std::make_unique<EditorFixture> (EditorFixture::KeepHome{});
        auto& e = *a->editor;
        for (auto name : {"A", "B"})
        {
            e.settingsPresetCombo.setText (name, juce::dontSendNotification);
            // No change between the two saves, so A and B store equal values.
            click (e.savePresetButton);
        }
        const int indexOfA = SettingsPresets::indexOfSettingsPreset (e.settingsPresets, "A");
        const int indexOfB = SettingsPresets::indexOfSettingsPreset (e.settingsPresets, "B");
        ASSERT_GE (indexOfA, 0);
        ASSERT_GE (indexOfB, 0);
        // A copy of A renamed to B must equal B, so the two records differ only in name.
        auto sameValues = e.settingsPresets[(size_t)indexOfA];
        sameValues.name = "B";
        ASSERT_TRUE (e.settingsPresets[(size_t)indexOfB] == sameValues);

        // A second window on the same home overwrites B with low gain 0.5, so the file's B no
        // longer matches this window's B.
        if (c.savedElsewhereMeanwhile)
        {
            EditorFixture other (EditorFixture::KeepHome{});
            auto& o = *other.editor;
            setFromHost (*other.engine, ParamIds::lowGain, 0.5f);
            o.selectSettingsPreset (SettingsPresets::indexOfSettingsPreset (o.settingsPresets, "B"), false);
            click (o.savePresetButton);
            ASSERT_TRUE (clickAlertButton ("Overwrite"));
        }

        if (juce::String (c.flow) == "Save")
        {
            e.selectSettingsPreset (indexOfB, false);
            click (e.savePresetButton);
        }
        else
        {
            // The save-as entry starts on A, with B typed, so the name typed, not the preset
            // shown, decides what is overwritten.
            e.selectSettingsPreset (indexOfA, false);
            e.settingsPresetCombo.mouseDoubleClick (mouseEventAt (e.settingsPresetCombo, {10.0f, 5.0f}));
            typeNameAndReturn (e, "B");
        }
        EXPECT_TRUE (alertText().startsWith ("Preset already exists. A preset named \"B\"")) << alertText();
        // A save under a free name is told in a box of its own.
        ASSERT_TRUE (clickInAlert ("Overwrite"));
        dismissAlerts();

        const juce::String selected (c.selected);
        // Looked up by name in the list after the overwrite, since "B (2)" is added only when
        // another window changed B meanwhile.
        const int expected = SettingsPresets::indexOfSettingsPreset (e.settingsPresets, selected);
        ASSERT_GE (expected, 0) << namesOf (e.settingsPresets).joinIntoString (", ");
        EXPECT_EQ (e.selectedPresetIndex, expected);
        EXPECT_EQ (e.currentSettingsPresetIndex(), expected);
        EXPECT_EQ (e.settingsPresetCombo.getText(), selected);
        EXPECT_EQ (e.mainPresetCombo.getText(), selected);
        // The editor goes before the next case's fresh home is set up.
        a.reset();
    }
}

// Every message box of the editor fits the screen, however long the name or path it holds:
// a word too wide for a line is broken (a path after its separators); a very long name or
// path is shown by its start, "…" and its end (a path's file name); a library message
// names at most ten presets, with "and N more". What follows them (the closing quote, the
// cause, what happens next) is in view: inside the box and above its buttons.
TEST_F (PresetList, MessageBoxesWithALongNameOrPathFitTheScreen)
{
    // Records the text the boxes draw, which textInView reads back to see what is actually in
    // view.
    message_box_fit::ScopedRecordingLookAndFeel recording;
    auto& e = open();
    // One word of 150 letters, too wide for a line, so it must be broken.
    const auto longName = juce::String::repeatedString ("W", 150);
    // About six thousand characters, too many to show, so only its start, "…" and its end may
    // show.
    const auto veryLongName = "Start of the name " + juce::String::repeatedString ("long ", 1200) + "end of the name";
    // A path of four long folder names ending in a 200-letter one, to test breaking after
    // separators and shortening a path.
    auto deep = home;
    for (int i = 0; i < 4; ++i)
        deep = deep.getChildFile ("Presets kept for the next session " + juce::String (i));
    deep = deep.getChildFile (juce::String::repeatedString ("p", 200));

    // The library's own message for presets kept beside it: 30 presets could not be written.
    SettingsFileStatus kept;
    {
        // Holding the library's lock with a zero timeout makes each save fail to write, so all 30
        // edits stay unsaved and are named in one message.
        SettingsFiles files (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
        PresetLibrary library (files);
        library.setLockTimeout (0);
        files.prepareFolder();
        SettingsFileLock held (library.lockFile());
        ASSERT_TRUE (held.acquire (0));
        auto window = SettingsPresets::makeFactorySettingsPresets();
        int counter = 1;
        for (int i = 1; i <= 30; ++i)
        {
            SettingsPreset preset;
            // Each name runs past 300 letters, so the message must also shorten names, not only
            // limit how many are listed.
            preset.name = "Preset " + juce::String (i) + " " + juce::String::repeatedString ("x", 300);
            window.push_back (preset);
            library.saveEdit (SettingsPresets::PresetEdit::store (preset), window, counter);
        }
        // Keeps the unsaved edits beside the library and returns the message that names them, used
        // as the "Settings files" case below.
        kept = library.keepUnsavedEditsInJournal();
        ASSERT_TRUE (kept.message.isNotEmpty());
    }
    // Adds a preset with the given name, selects it as the last one and clicks Delete, whose box
    // quotes the name.
    const auto deleteBoxFor = [&e] (const juce::String& name)
    {
        return [&e, name]
        {
            e.settingsPresets.push_back (e.captureSettingsPreset (name));
            e.refreshSettingsPresetCombos();
            e.selectSettingsPreset ((int)e.settingsPresets.size() - 1, false);
            click (e.deletePresetButton);
        };
    };

    // named is the name or path that must show whole or shortened; inView lists pieces that must
    // be drawn; picture, when set, saves a snapshot.
    struct Case
    {
        const char* box;
        std::function<void()> show;
        juce::String named;
        const char* close;
        juce::StringArray inView {};
        const char* picture = nullptr;
    };
    // The library message lists ten of the 30 presets, among them 1, 6, 7 and 10, and ends with
    // "and 20 more".
    const Case cases[] = {
        {"Delete preset", deleteBoxFor (veryLongName), veryLongName, "No",
         {"\"Start of the name long", "end of the name\"", message_box_fit::ellipsis()}, "message-box-delete-preset.png"},
        {"Preset already exists", [&e, veryLongName] { e.saveSettingsPresetAs (veryLongName, -1); }, veryLongName,
         "Cancel", {"\"Start of the name long", "end of the name\" already exists.", "or Overwrite to replace it."},
         "message-box-preset-already-exists.png"},
        {"Settings files", [&e, kept] { e.reportSettingsFileStatus (kept); }, {}, "OK",
         {"\"Preset 1 x", "\"Preset 6 x", "\"Preset 7 x", "\"Preset 10 x", "and 20 more", message_box_fit::ellipsis(),
          "written to the library the next time a window of the program or the plug-in opens."},
         "message-box-settings-files.png"},
        {"Delete preset", deleteBoxFor (longName), longName, "No"},
        {"Preset already exists", [&e, longName] { e.saveSettingsPresetAs (longName, -1); }, longName, "Cancel"},
        {"Show folder",
         [&e, deep]
         {
             ASSERT_TRUE (deep.createDirectory());
             // A launcher that fails makes the editor show the "Show folder" box, which holds the
             // long path.
             e.folderLauncher = [] (const juce::StringArray&) { return false; };
             e.presetFilesFolder = deep.getFullPathName();
             click (e.presetFolderShowButton);
         },
         deep.getFullPathName(), "OK"},
        {"Settings files",
         [&e, deep]
         {
             SettingsFileStatus status;
             status.code = SettingsFileStatus::Code::writeFailed;
             status.file = deep.getChildFile ("settings-presets.json");
             status.message = "Could not save \"" + status.file.getFullPathName() + "\" (it could not be written).";
             e.reportSettingsFileStatus (status);
         },
         deep.getChildFile ("settings-presets.json").getFullPathName(), "OK"},
    };
    // Each case opens its box, checks it fits its screen and shows what must be in view, then
    // closes it with the named button.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.box);
        c.show();
        ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr && currentAlertWindow()->isShowing(); }));
        auto& box = *currentAlertWindow();
        EXPECT_EQ (box.getName(), c.box);
        EXPECT_TRUE (message_box_fit::fitsItsScreen (box));
        const auto shown = message_box_fit::textInView (box, recording.lookAndFeel);
        if (c.picture != nullptr)
            snapshot (box, c.picture);
        EXPECT_TRUE (message_box_fit::showsWholeOrShortened (shown, c.named));
        for (const auto& piece : c.inView)
            EXPECT_TRUE (shown.contains (piece)) << "\"" << piece << "\" is not in view: " << shown;
        EXPECT_TRUE (clickInAlert (c.close));
    }
}

// The save-as entry opened on a factory preset adds a new preset under the typed name, keeps the
// factory one and applies nothing.
TEST_F (PresetList, TheSaveAsEntryOnAFactoryPresetAddsANewPresetWithoutApplying)
{
    auto& e = open();
    // Index 4 is "Rain"; a double-click on the settings list opens the save-as entry, mode 1.
    e.selectSettingsPreset (4, false); // Rain
    HostListener host;
    fixture->engine->addListener (&host);

    e.settingsPresetCombo.mouseDoubleClick (mouseEventAt (e.settingsPresetCombo, {10.0f, 5.0f}));
    EXPECT_EQ (e.nameEntryMode, 1);
    // Leading and trailing spaces are trimmed, so the new preset is "Night", added at index 11 and
    // selected.
    typeNameAndReturn (e, "  Night ");

    ASSERT_EQ (e.settingsPresets.size(), 12u);
    EXPECT_EQ (e.settingsPresets[4].name, "Rain") << "a factory preset keeps its name";
    EXPECT_EQ (e.settingsPresets.back().name, "Night");
    EXPECT_EQ (e.selectedPresetIndex, 11);
    EXPECT_EQ (e.settingsPresetCombo.getText(), "Night");
    EXPECT_EQ (e.mainPresetCombo.getText(), "Night");
    // After the entry closes the list's text can no longer be edited.
    EXPECT_FALSE (e.settingsPresetCombo.isTextEditable());
    EXPECT_TRUE (host.begins.empty());

    // The save-as entry asks when the name exists, and a reserved name is reported.
    e.selectSettingsPreset (4, false);
    e.settingsPresetCombo.mouseDoubleClick (mouseEventAt (e.settingsPresetCombo, {10.0f, 5.0f}));
    typeNameAndReturn (e, "Night");
    EXPECT_TRUE (alertText().startsWith ("Preset already exists. A preset named \"Night\""));
    EXPECT_EQ (e.settingsPresetCombo.getText(), "Rain") << "the entry's preset shows again meanwhile";
    EXPECT_TRUE (clickAlertButton ("Cancel"));
    EXPECT_EQ (e.settingsPresets.size(), 12u);

    // A factory name typed in the entry is refused with the reserved-name box, and nothing is
    // added.
    e.settingsPresetCombo.mouseDoubleClick (mouseEventAt (e.settingsPresetCombo, {10.0f, 5.0f}));
    typeNameAndReturn (e, "X1");
    EXPECT_EQ (alertText(), "Preset name reserved. That name is used by a built-in factory preset.");
    EXPECT_TRUE (clickAlertButton ("OK"));
    EXPECT_EQ (e.settingsPresets.size(), 12u);
    EXPECT_TRUE (host.begins.empty());
    fixture->engine->removeListener (&host);
}

// Rename refuses, without a box, any name taken by another preset, a factory preset or the entry,
// and any empty or unchanged name; case counts and spaces are trimmed.
TEST_F (PresetList, RenameRulesAreExactAndSilent)
{
    struct Case
    {
        const char* typed;
        const char* expectedName;
    };
    const Case cases[] = {
        {"Other", "Club"},                // another preset's name
        {"Rain", "Club"},                 // a factory name
        {"= Program Settings =", "Club"}, // the entry
        {"  Club  ", "Club"},             // the same name after trimming
        {"", "Club"},                     // nothing typed
        {"club", "club"},                 // letter case counts
        {" Neu Club ", "Neu Club"},       // trimmed at both ends
    };
    // Each case starts from a new editor with Club and Other and a fresh home, so one rename never
    // shows in the next case.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        auto& e = openWithClubAndOther();
        // A right-button press on the settings list opens the rename entry, mode 2, on Club at
        // index 11.
        e.settingsPresetCombo.mouseDown (
            mouseEventAt (e.settingsPresetCombo, {10.0f, 5.0f}, juce::ModifierKeys::rightButtonModifier));
        EXPECT_EQ (e.nameEntryMode, 2);
        typeNameAndReturn (e, c.typed);
        EXPECT_EQ (e.settingsPresets[11].name, c.expectedName);
        // A rename changes the name only; Club's low gain of 0.25 stays.
        EXPECT_EQ (e.settingsPresets[11].lowGain, 0.25f) << "a rename keeps the values";
        EXPECT_EQ (e.settingsPresetCombo.getText(), c.expectedName);
        EXPECT_EQ (e.selectedPresetIndex, 11);
        EXPECT_EQ (currentAlertWindow(), nullptr) << "no message";
        const bool renamed = juce::String (c.expectedName) != "Club";
        // The file holds the resulting name in every case, and a renamed preset's old name is gone
        // from it.
        EXPECT_EQ (jsonFile().loadFileAsString().contains ("\"" + juce::String (c.expectedName) + "\""), true);
        if (renamed)
        {
            EXPECT_FALSE (jsonFile().loadFileAsString().contains ("\"Club\""));
        }
        fixture.reset();
        home = useFreshHome();
    }
}

// Escape closes the rename entry without change; clicking "Rename" while the entry is open commits
// the typed name.
TEST_F (PresetList, EscapeAndTheRenameButtonCommitTheEntry)
{
    auto& e = openWithClubAndOther();

    // Escape restores the old text: the rename changes nothing.
    click (e.renamePresetButton);
    ASSERT_TRUE (pumpUntil ([&e] { return e.settingsPresetCombo.openTextEditor() != nullptr; }));
    auto* editor = e.settingsPresetCombo.openTextEditor();
    editor->setText ("Gone", false);
    // Escape restores the text the entry had, so "Gone" is never stored.
    editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (pumpUntil ([&e] { return e.nameEntryMode == 0 && !e.presetNameEntryClosing; }));
    EXPECT_EQ (e.settingsPresets[11].name, "Club");
    EXPECT_EQ (e.settingsPresetCombo.getText(), "Club");

    // "Rename" while the entry is open commits it.
    click (e.renamePresetButton);
    ASSERT_TRUE (pumpUntil ([&e] { return e.settingsPresetCombo.openTextEditor() != nullptr; }));
    e.settingsPresetCombo.openTextEditor()->setText ("Late Club", false);
    // The second click commits the entry instead of opening a new one.
    click (e.renamePresetButton);
    EXPECT_EQ (e.settingsPresets[11].name, "Late Club");
    // Runs the message loop a while, then checks again, so no posted message undoes the committed
    // name.
    pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (e.settingsPresets[11].name, "Late Club");
    EXPECT_EQ (e.settingsPresetCombo.getText(), "Late Club");
    EXPECT_EQ (e.settingsPresetCombo.openTextEditor(), nullptr);
    EXPECT_EQ (e.nameEntryMode, 0);
}

// On a factory preset "Rename" opens the save-as entry; Escape, or Return on the unchanged name,
// adds nothing and shows no box, while another factory name is refused with a box.
TEST_F (PresetList, AFactoryPresetsNameEntryLeftUnchangedSaysNothingATypedFactoryNameWarns)
{
    // "Rename" on "Default" opens the save-as entry (a factory preset keeps its name); the
    // keys go through the window as a user types them.
    struct Case
    {
        const char* name;
        const char* typed;
        int closingKey;
        const char* expectedMessage; // nullptr: none
    };
    const Case cases[] = {
        {"Escape", "", juce::KeyPress::escapeKey, nullptr},
        {"Escape after typing", "Gone", juce::KeyPress::escapeKey, nullptr},
        {"Return on the name as it was", "", juce::KeyPress::returnKey, nullptr},
        {"Return on the same name typed", "Default", juce::KeyPress::returnKey, nullptr},
        {"Return on another factory name", "Rain", juce::KeyPress::returnKey,
         "Preset name reserved. That name is used by a built-in factory preset."},
    };
    // Each case starts from a new editor and a fresh home, so a case that adds nothing leaves no
    // trace for the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& e = open();
        e.toggleSettingsPage();
        ASSERT_EQ (e.settingsPresetCombo.getText(), "Default");
        {
            PeerMouse mouse (e);
            ASSERT_TRUE (pumpUntil ([&e] { return e.renamePresetButton.isShowing(); }));
            // A real click through the peer, so focus and keys take the same route as a user's.
            mouse.click (e.renamePresetButton, e.renamePresetButton.getLocalBounds().getCentre().toFloat());
            ASSERT_TRUE (pumpUntil (
                [&e]
                {
                    auto* entry = e.settingsPresetCombo.openTextEditor();
                    return entry != nullptr && entry->hasKeyboardFocus (false);
                }));
            EXPECT_EQ (e.nameEntryMode, 1);

            // Typed through the peer, not set on the editor, so the keys go through the window as
            // a user's would.
            typeThroughPeer (e, c.typed);
            pressKeyThroughPeer (e, c.closingKey);
            ASSERT_TRUE (pumpUntil ([&e] { return e.nameEntryMode == 0 && !e.presetNameEntryClosing; }));
            if (c.expectedMessage != nullptr)
            {
                EXPECT_EQ (alertText(), c.expectedMessage);
                EXPECT_TRUE (clickAlertButton ("OK"));
            }
            else
            {
                // Lets posted messages run three times over before checking, so a box posted by
                // the entry's closing would be there.
                ASSERT_TRUE (message_loop::letPostedMessagesRun (3));
                EXPECT_EQ (currentAlertWindow(), nullptr) << "no message";
            }
        }

        // Every case ends as it started: eleven presets, "Default" selected, and a list that can
        // no longer be edited.
        EXPECT_EQ (e.settingsPresets.size(), 11u);
        EXPECT_EQ (e.selectedPresetIndex, 0);
        EXPECT_EQ (e.settingsPresetCombo.getText(), "Default");
        EXPECT_EQ (e.mainPresetCombo.getText(), "Default");
        EXPECT_FALSE (e.settingsPresetCombo.isTextEditable());
        dismissAlerts();
        fixture.reset();
        home = useFreshHome();
    }
}

// After a look-and-feel change the combo has a new text label, and the rename entry must work on
// that new label.
TEST_F (PresetList, TheNameEntryWorksWithTheLabelALookAndFeelChangeMakes)
{
    auto& e = openWithClubAndOther();
    // JUCE makes the combo a new text label whenever its look-and-feel changes.
    juce::Component::SafePointer<juce::Label> old (e.settingsPresetCombo.textLabel());
    juce::LookAndFeel_V4 other;
    // Setting another look-and-feel and then the original one again makes JUCE replace the label
    // twice.
    e.settingsPresetCombo.setLookAndFeel (&other);
    e.settingsPresetCombo.setLookAndFeel (&e.mainPresetComboLookAndFeel);
    EXPECT_EQ (old.getComponent(), nullptr) << "a new label";

    e.settingsPresetCombo.mouseDown (
        mouseEventAt (e.settingsPresetCombo, {10.0f, 5.0f}, juce::ModifierKeys::rightButtonModifier));
    typeNameAndReturn (e, "Fresh Label");
    EXPECT_EQ (e.settingsPresets[11].name, "Fresh Label");

    // A right-button press on the main page's list opens no list and starts no entry.
    e.mainPresetCombo.mouseDown (
        mouseEventAt (e.mainPresetCombo, {10.0f, 5.0f}, juce::ModifierKeys::rightButtonModifier));
    pumpUntil ([] { return false; }, 50);
    EXPECT_FALSE (e.mainPresetCombo.isPopupActive());
    EXPECT_EQ (e.nameEntryMode, 0);
}

// Delete asks with the preset's name; No keeps it, Yes removes it and shows the preset now at the
// same position, or the new last one.
TEST_F (PresetList, DeleteAsksWithTheNameAndKeepsOrRemoves)
{
    auto& e = openWithClubAndOther();
    HostListener host;
    fixture->engine->addListener (&host);

    click (e.deletePresetButton);
    EXPECT_EQ (alertText(), "Delete preset. Are you sure you want to delete this preset?\n\n\"Club\"");
    EXPECT_TRUE (clickAlertButton ("No"));
    EXPECT_EQ (namesOf (e.settingsPresets)[11], "Club");

    click (e.deletePresetButton);
    EXPECT_TRUE (clickAlertButton ("Yes"));
    // After Club at 11 is removed, Other moves to index 11 and shows.
    ASSERT_EQ (e.settingsPresets.size(), 12u);
    EXPECT_EQ (e.settingsPresets[11].name, "Other");
    EXPECT_EQ (e.settingsPresetCombo.getText(), "Other") << "the preset now at the same position";
    EXPECT_FALSE (jsonFile().loadFileAsString().contains ("\"Club\""));

    // The last one: the new last one shows.
    click (e.deletePresetButton);
    EXPECT_TRUE (clickAlertButton ("Yes"));
    EXPECT_EQ (e.settingsPresets.size(), 11u);
    // Removing Other, the last preset, shows "WohNzNzNz", now the last at index 10.
    EXPECT_EQ (e.settingsPresetCombo.getText(), "WohNzNzNz");
    EXPECT_TRUE (host.begins.empty()) << "nothing is applied";

    // A factory preset is never deleted; no box asks.
    click (e.deletePresetButton);
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (currentAlertWindow(), nullptr);
    EXPECT_EQ (e.settingsPresets.size(), 11u);
    fixture->engine->removeListener (&host);
}

// The name is taken when the box opens; when the record at that index carries another name by the
// time Yes is clicked, nothing is removed.
TEST_F (PresetList, ADeleteWhosePresetChangedMeanwhileDoesNothing)
{
    auto& e = openWithClubAndOther();
    click (e.deletePresetButton);
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
    e.settingsPresets[11].name = "Renamed elsewhere";
    EXPECT_TRUE (clickAlertButton ("Yes"));
    EXPECT_EQ (e.settingsPresets.size(), 13u);
}

//==============================================================================
// What the editor tells about its files

TEST_F (PresetList, AnUnreadableSettingsFileIsKeptAndReported)
{
    // Each case leaves one file the editor cannot read: a half-written list, a list with a missing
    // comma, and an XML file with a document type declaration.
    struct Case
    {
        const char* fileName;
        const char* bytes;
    };
    const Case cases[] = {
        {"settings-presets.json", "{\"presets\": ["},                                      // half written
        {"settings-presets.json", "{\"presets\": [{\"name\": \"Typo\" \"lowGain\": 1}]}"}, // a hand edit
        {"program_ui_defaults.xml",
         "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><ProgramUiDefaults editorUiScalePercent=\"200\"/>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileName) + " " + c.bytes);
        // A fresh home per case, so only this case's file is in the folder.
        home = useFreshHome();
        ASSERT_TRUE (folder().createDirectory());
        const auto file = folder().getChildFile (c.fileName);
        ASSERT_TRUE (file.replaceWithText (c.bytes));
        // The bytes as written, so the check after closing can find them again.
        const auto before = bytesOf (file);

        auto& e = open();
        ASSERT_TRUE (pumpUntil ([&e] { return !e.settingsFileMessagesShown.isEmpty(); }));
        const auto told = e.settingsFileMessagesShown.joinIntoString ("|");
        EXPECT_TRUE (told.contains ("could not be read")) << told;
        EXPECT_TRUE (told.contains (c.fileName)) << told;
        EXPECT_TRUE (alertText().startsWith ("Settings files. "));
        // The unreadable file leaves the factory presets and the default scale of 100 percent.
        EXPECT_EQ (e.settingsPresets.size(), 11u);
        EXPECT_EQ (e.editorUiScalePercent, 100);
        dismissAlerts();
        fixture.reset();

        // The bytes are still there: in place, or as the backup beside the new file.
        bool kept = false;
        for (const auto& entry : juce::RangedDirectoryIterator (folder(), false, "*", juce::File::findFiles))
            kept = kept || bytesOf (entry.getFile()) == before;
        EXPECT_TRUE (kept);
    }
}

// A write that fails leaves the old file byte for byte, keeps the new preset in memory and is
// reported once.
TEST_F (PresetList, AFailedWriteLeavesTheFileWholeAndIsReported)
{
    auto& e = open();
    const auto before = bytesOf (jsonFile());
    // The file is above 300 bytes, so a 200-byte limit makes every rewrite of it fail.
    ASSERT_GT (before.getSize(), 300u);

    // No file may grow beyond 200 bytes: every write of the list fails.
    {
        ScopedFileSizeLimit limit (200);
        ASSERT_TRUE (limit.isActive());
        e.settingsPresetCombo.setText ("Kept in memory", juce::dontSendNotification);
        click (e.savePresetButton);
    }

    EXPECT_EQ (bytesOf (jsonFile()), before);
    EXPECT_EQ (e.settingsPresets.back().name, "Kept in memory");
    ASSERT_TRUE (pumpUntil ([&e] { return !e.settingsFileMessagesShown.isEmpty(); }));
    const auto told = e.settingsFileMessagesShown.joinIntoString ("|");
    EXPECT_TRUE (told.contains ("settings-presets.json")) << told;
    EXPECT_TRUE (told.contains ("left as it was")) << told;
    EXPECT_TRUE (alertText().contains ("left as it was"));
    EXPECT_TRUE (clickAlertButton ("OK"));
    const int toldCount = e.settingsFileMessagesShown.size();

    // Once a write succeeds, the list is on disk and nothing more is told.
    EXPECT_EQ (e.keepUnsavedPresetEdits (true).message, juce::String());
    EXPECT_TRUE (e.presetLibrary.unsavedEdits().empty());
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (e.settingsFileMessagesShown.size(), toldCount);
    EXPECT_TRUE (jsonFile().loadFileAsString().contains ("Kept in memory"));
}

// With HOME empty there is no folder for settings files; the presets stay in memory and the user
// is told once.
TEST_F (PresetList, WithoutAnApplicationDataFolderThePresetsStayInMemoryAndTheUserIsTold)
{
    setenv ("HOME", "", 1);
    auto& e = open();
    ASSERT_TRUE (pumpUntil ([&e] { return !e.settingsFileMessagesShown.isEmpty(); }));
    EXPECT_EQ (e.settingsFileMessagesShown.size(), 1) << "told once, not at every save";
    EXPECT_TRUE (e.settingsFileMessagesShown[0].contains ("only in this session"));
    EXPECT_EQ (e.settingsPresets.size(), 11u);
    EXPECT_TRUE (clickAlertButton ("OK"));

    e.settingsPresetCombo.setText ("Memory", juce::dontSendNotification);
    // Save still adds the preset to the list and the editor state, and shows no box, since the
    // user was told before.
    click (e.savePresetButton);
    EXPECT_EQ (e.settingsPresets.back().name, "Memory");
    EditorStateChild child;
    ASSERT_TRUE (EditorStateTree::read (*fixture->engine, child));
    EXPECT_EQ (child.presets.back().name, "Memory");
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (currentAlertWindow(), nullptr);
    // No folder is made under the working directory in place of the missing home.
    EXPECT_FALSE (
        juce::File::getCurrentWorkingDirectory().getChildFile (".config").getChildFile ("Velmont Sound").exists());
}

// The per-user file adds presets saved in another project to the list restored from a project's
// state.
TEST_F (PresetList, APresetSavedInOneProjectSurvivesRestoringAnotherProjectsState)
{
    // Project B is saved while the list holds the factory presets only.
    juce::MemoryBlock projectB;
    {
        EditorFixture b (EditorFixture::KeepHome{});
        // The editor is closed before the engine's state is taken, so the state holds what the
        // editor stored at closing.
        b.closeEditor();
        b.engine->getStateInformation (projectB);
    }

    // In project A the user saves Club.
    {
        EditorFixture a (EditorFixture::KeepHome{});
        a.editor->settingsPresetCombo.setText ("Club", juce::dontSendNotification);
        click (a.editor->savePresetButton);
        ASSERT_EQ (a.editor->settingsPresets.back().name, "Club");
    }

    // Project B is opened again: its state has no Club, the per-user file has.
    EditorFixture again (EditorFixture::KeepHome{});
    again.closeEditor();
    // Project B's state holds no Club; after opening, the list holds Club from the per-user file
    // anyway.
    again.engine->setStateInformation (projectB.getData(), (int)projectB.getSize());
    again.openEditor();
    EXPECT_TRUE (namesOf (again.editor->settingsPresets).contains ("Club"));
    EXPECT_TRUE (itemTexts (again.editor->mainPresetCombo).contains ("Club"));
    again.closeEditor();
    EXPECT_TRUE (jsonFile().loadFileAsString().contains ("\"Club\""));
}

//==============================================================================
// The per-user file is the user's library: only the user's own edits change it.

TEST_F (PresetList, TheLibraryChangesOnlyByWhatTheUserDoesInAWindow)
{
    // Builds a user preset with only a name and a low gain, the two values the checks read.
    auto userPreset = [] (const char* name, float lowGain)
    {
        SettingsPreset p;
        p.name = name;
        p.lowGain = lowGain;
        return p;
    };
    auto library = SettingsPresets::makeFactorySettingsPresets();
    library.push_back (userPreset ("Club", 0.9f));
    library.push_back (userPreset ("Radio", 0.2f));
    ASSERT_TRUE (folder().createDirectory());
    // The library holds the factory presets, Club at 0.9 and Radio at 0.2, with a counter of 3.
    ASSERT_TRUE (jsonFile().replaceWithText (SettingsJson::toJsonText (library, 3)));
    auto onDisk = [this]
    {
        PresetFileContents contents;
        SettingsFiles files (home.getChildFile (".config"));
        files.loadSettingsPresets (contents);
        return contents.presets;
    };
    auto lowGainOf = [] (const SettingsPresetList& list, const char* name)
    {
        const int at = SettingsPresets::indexOfSettingsPreset (list, name);
        // -99 stands for a name not in the list, a value none of the checks expect.
        return at >= 0 ? list[(size_t)at].lowGain : -99.0f;
    };

    // An old project whose state holds an older "Club" opens its window, twice.
    {
        // A project whose state holds Club at 0.1: its window shows 0.1, and the library file
        // keeps 0.9 byte for byte, at each of two openings.
        EditorFixture old (EditorFixture::KeepHome{});
        old.closeEditor();
        EditorStateChild state;
        state.presets = SettingsPresets::makeFactorySettingsPresets();
        state.presets.push_back (userPreset ("Club", 0.1f));
        EditorStateTree::write (*old.engine, state);
        const auto before = bytesOf (jsonFile());
        for (int i = 0; i < 2; ++i)
        {
            old.openEditor();
            EXPECT_EQ (lowGainOf (old.editor->settingsPresets, "Club"), 0.1f) << "the window uses its project's";
            old.closeEditor();
            EXPECT_EQ (lowGainOf (onDisk(), "Club"), 0.9f) << "the library keeps its own";
            EXPECT_EQ (bytesOf (jsonFile()), before);
        }
    }

    // Window A deletes "Club" and renames "Radio"; window B, open all along, saves "Techno".
    EditorFixture a (EditorFixture::KeepHome{}), b (EditorFixture::KeepHome{});
    // A deletes Club and renames Radio to "Radio Mix" while B is open; B then saves Techno.
    auto& ea = *a.editor;
    ea.selectSettingsPreset (SettingsPresets::indexOfSettingsPreset (ea.settingsPresets, "Club"), false);
    click (ea.deletePresetButton);
    ASSERT_TRUE (clickAlertButton ("Yes"));
    ea.selectSettingsPreset (SettingsPresets::indexOfSettingsPreset (ea.settingsPresets, "Radio"), false);
    click (ea.renamePresetButton);
    ASSERT_TRUE (pumpUntil ([&ea] { return ea.settingsPresetCombo.openTextEditor() != nullptr; }));
    ea.settingsPresetCombo.openTextEditor()->setText ("Radio Mix", false);
    click (ea.renamePresetButton);
    ASSERT_TRUE (namesOf (ea.settingsPresets).contains ("Radio Mix"));

    auto& eb = *b.editor;
    eb.settingsPresetCombo.setText ("Techno", juce::dontSendNotification);
    click (eb.savePresetButton);

    // The file holds all three of these edits: Radio Mix and Techno are in it, Club and Radio are
    // not.
    const auto names = namesOf (onDisk());
    EXPECT_TRUE (names.contains ("Radio Mix")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("Techno")) << names.joinIntoString (", ");
    EXPECT_FALSE (names.contains ("Club")) << names.joinIntoString (", ");
    EXPECT_FALSE (names.contains ("Radio")) << names.joinIntoString (", ");
    // B's own list keeps Club: another window's edit reaches the file, not B's list.
    EXPECT_TRUE (namesOf (eb.settingsPresets).contains ("Club")) << "B's project keeps what it had";
}

//==============================================================================
// Two windows share the library: each decision is taken against the file as it is then.

TEST_F (PresetList, ANameAnotherWindowSavedIsAskedAboutAndNeverReplacedUnasked)
{
    // Two windows on one library: a save under a name the other window saved asks first, and a
    // rename onto it is refused.
    EditorFixture a (EditorFixture::KeepHome{}), b (EditorFixture::KeepHome{});
    auto& ea = *a.editor;
    auto& eb = *b.editor;
    auto setLowGain = [] (EditorFixture& f, float value)
    {
        auto& p = *f.engine->parameterState.getParameter (ParamIds::lowGain);
        p.setValueNotifyingHost (p.convertTo0to1 (value));
    };
    // Low gain of the named preset as the file holds it now, or -99 when the file lacks the name.
    auto libraryLowGain = [this] (const char* name)
    {
        PresetFileContents contents;
        SettingsFiles files (home.getChildFile (".config"));
        files.loadSettingsPresets (contents);
        const int at = SettingsPresets::indexOfSettingsPreset (contents.presets, name);
        return at >= 0 ? contents.presets[(size_t)at].lowGain : -99.0f;
    };
    const juce::String asked = "Preset already exists. A preset named \"Warm\" already exists.\n\n"
                               "Choose Save As to enter a new preset name, or Overwrite to replace it.";

    // A saves "Warm"; B, still showing its older list, saves "Warm" too: B is asked.
    setLowGain (a, 0.5f);
    ea.settingsPresetCombo.setText ("Warm", juce::dontSendNotification);
    click (ea.savePresetButton);
    ASSERT_EQ (libraryLowGain ("Warm"), 0.5f);
    setLowGain (b, -0.5f);
    eb.settingsPresetCombo.setText ("Warm", juce::dontSendNotification);
    click (eb.savePresetButton);
    EXPECT_EQ (alertText(), asked);
    EXPECT_TRUE (clickAlertButton ("Cancel"));
    // Cancel leaves the file at 0.5, and B's list now shows the library's Warm with 0.5.
    EXPECT_EQ (libraryLowGain ("Warm"), 0.5f);
    const int warmInB = SettingsPresets::indexOfSettingsPreset (eb.settingsPresets, "Warm");
    ASSERT_GE (warmInB, 0);
    EXPECT_EQ (eb.settingsPresets[(size_t)warmInB].lowGain, 0.5f) << "B shows the library's record";

    // The save-as entry asks the same; Overwrite is what the user chose.
    eb.saveSettingsPresetAs ("Warm", -1);
    EXPECT_EQ (alertText(), asked);
    EXPECT_TRUE (clickAlertButton ("Overwrite"));
    EXPECT_NEAR (libraryLowGain ("Warm"), -0.5f, 1e-6f);

    // A rename onto a name another window saved is refused as one onto a name of the
    // window's own list (silently); nothing is dropped and the window shows why.
    setLowGain (a, 0.25f);
    ea.settingsPresetCombo.setText ("Club", juce::dontSendNotification);
    click (ea.savePresetButton);
    setLowGain (b, -0.75f);
    eb.saveSettingsPresetAs ("Deep", -1);
    const int club = SettingsPresets::indexOfSettingsPreset (ea.settingsPresets, "Club");
    ea.renameSettingsPreset (club, "Deep");
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (currentAlertWindow(), nullptr);
    // The rename is refused without a box; Club keeps its name and both records stay in the file.
    EXPECT_EQ (ea.settingsPresets[(size_t)club].name, "Club");
    EXPECT_EQ (libraryLowGain ("Club"), 0.25f);
    EXPECT_EQ (libraryLowGain ("Deep"), -0.75f);
    const int deepInA = SettingsPresets::indexOfSettingsPreset (ea.settingsPresets, "Deep");
    ASSERT_GE (deepInA, 0);
    // A's list now holds Deep with B's value, which shows why the rename was refused.
    EXPECT_EQ (ea.settingsPresets[(size_t)deepInA].lowGain, -0.75f);
}

// A save refused for a name only the library holds changes neither the name counter nor what the
// window shows.
TEST_F (PresetList, ASaveRefusedForANameAnotherWindowSavedLeavesTheCounterAndTheSelection)
{
    EditorFixture a (EditorFixture::KeepHome{}), b (EditorFixture::KeepHome{});
    auto& ea = *a.editor;
    auto& eb = *b.editor;
    auto& lowGain = *a.engine->parameterState.getParameter (ParamIds::lowGain);
    lowGain.setValueNotifyingHost (lowGain.convertTo0to1 (0.5f));
    ea.settingsPresetCombo.setText ("Warm", juce::dontSendNotification);
    click (ea.savePresetButton);

    // B shows "Rain" and saves "Warm", which its list lacks and the library holds: asked,
    // as for a name of its own list. Nothing was added: the counter stays, and so does
    // what B shows.
    const int rain = SettingsPresets::indexOfSettingsPreset (eb.settingsPresets, "Rain");
    // B shows Rain; its counter is kept to check that no preset was counted.
    eb.selectSettingsPreset (rain, false);
    const int counter = eb.presetNameCounter;
    eb.settingsPresetCombo.setText ("Warm", juce::dontSendNotification);
    click (eb.savePresetButton);
    EXPECT_TRUE (alertText().contains ("already exists")) << alertText();
    EXPECT_TRUE (clickAlertButton ("Cancel"));
    EXPECT_EQ (eb.presetNameCounter, counter);
    EXPECT_EQ (eb.mainPresetCombo.getText(), "Rain");
    EXPECT_EQ (eb.currentSettingsPresetIndex(), rain);
}

// A window that opens while another deletes a preset must not write that preset back into the
// file.
TEST_F (PresetList, AnOpeningWindowBringsBackNothingAnotherWindowDeletedMeanwhile)
{
    // The library holds "X". Window B of a new project starts opening: it reads the file,
    // then waits for the lock, which window A holds while it deletes "X".
    SettingsPresetList library = SettingsPresets::makeFactorySettingsPresets();
    SettingsPreset x;
    x.name = "X";
    library.push_back (x);
    ASSERT_TRUE (folder().createDirectory());
    // The library holds the factory presets and X, with a counter of 1.
    ASSERT_TRUE (jsonFile().replaceWithText (SettingsJson::toJsonText (library, 1)));

    std::atomic<bool> holding{false};
    std::thread windowA (
        [this, &holding, library]
        {
            // Thread A takes the library's lock and keeps it until B has read the file and is
            // waiting for the lock, then writes the file without X.
            const auto lockFile = folder().getChildFile ("settings-presets.lock");
            SettingsFileLock lock (lockFile);
            lock.acquire (5000);
            holding = true;
            // B reads the file and waits for the lock meanwhile.
            const auto identity = lock_table::identityOf (lockFile);
            // Waits until a lock request is waiting on the same file, which is B's, so B has read
            // the file with X in it.
            lock_table::waitUntil ([&identity] { return lock_table::aRequestWaitsOn (identity); });
            auto without = library;
            without.pop_back();
            jsonFile().replaceWithText (SettingsJson::toJsonText (without, 1));
        });
    // B opens only once A holds the lock, so B's read comes before the delete and its lock request
    // after it.
    while (!holding)
        juce::Thread::yield();
    // Construction waits for the lock inside; A releases it when its thread ends, after the
    // join-free write.
    EditorFixture b (EditorFixture::KeepHome{});
    windowA.join();

    PresetFileContents contents;
    SettingsFiles files (home.getChildFile (".config"));
    ASSERT_EQ (files.loadSettingsPresets (contents).code, SettingsFileStatus::Code::ok);
    // The file after both windows: X must not be there, and B's list must not hold it either.
    EXPECT_EQ (SettingsPresets::indexOfSettingsPreset (contents.presets, "X"), -1) << "X is back";
    EXPECT_EQ (SettingsPresets::indexOfSettingsPreset (b.editor->settingsPresets, "X"), -1);
}

TEST_F (PresetList, AChangeNotYetWrittenIsWrittenWhenTheWindowClosesOrByTheNextWindow)
{
    // Names of the file's presets as they are now, read with a separate SettingsFiles.
    auto libraryNames = [this]
    {
        PresetFileContents contents;
        SettingsFiles files (home.getChildFile (".config"));
        files.loadSettingsPresets (contents);
        return namesOf (contents.presets);
    };
    // Holds the lock with a zero timeout while saving under a 100 timeout, so the save cannot
    // reach the file and stays unsaved; the lock is released when the lambda returns.
    auto saveWhileLocked = [] (TarnwellAudioProcessorEditor& e, const juce::String& name)
    {
        SettingsFileLock held (e.presetLibrary.lockFile());
        EXPECT_TRUE (held.acquire (0));
        e.presetLibrary.setLockTimeout (100);
        e.settingsPresetCombo.setText (name, juce::dontSendNotification);
        click (e.savePresetButton);
        EXPECT_EQ (e.presetLibrary.unsavedPresetNames(), juce::StringArray (name));
        dismissAlerts();
    };

    // The lock is free again when the window closes: the change is written then.
    auto& e = open();
    // The lock is released by now, and closing the window writes the unsaved edit.
    saveWhileLocked (e, "At close");
    EXPECT_FALSE (libraryNames().contains ("At close"));
    fixture->closeEditor();
    EXPECT_TRUE (libraryNames().contains ("At close"));

    // Still held when it closes: kept beside the library, written by the next window, and
    // the user is told (a plug-in host's window has nobody else to say it).
    fixture->openEditor();
    // The lock is taken again and held while the window closes, so the edit cannot be written at
    // close.
    saveWhileLocked (*fixture->editor, "Next window");
    {
        SettingsFileLock held (fixture->editor->presetLibrary.lockFile());
        ASSERT_TRUE (held.acquire (0));
        fixture->closeEditor();
    }
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
    // The user is told which presets were not saved, since a plug-in's window may close with
    // nobody else to tell.
    EXPECT_EQ (currentAlertWindow()->getName(), "Presets not saved");
    EXPECT_TRUE (alertText().contains ("\"Next window\"")) << alertText();
    dismissAlerts();
    EXPECT_FALSE (libraryNames().contains ("Next window"));
    // The next window finds the kept edit, writes it to the file and lists it.
    EditorFixture next (EditorFixture::KeepHome{});
    EXPECT_TRUE (libraryNames().contains ("Next window"));
    EXPECT_TRUE (namesOf (next.editor->settingsPresets).contains ("Next window"));
}

//==============================================================================
// Names through every store: file, editor, state, restore, file again.

TEST_F (PresetList, EveryNameSurvivesTheFileTheEditorTheStateAndTheFileAgain)
{
    // Reads a string of UTF-8 bytes as a JUCE string.
    const auto u8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    // The replacement character, expected wherever the file holds half of a surrogate pair.
    const auto replacement = juce::String::charToString (0xfffd);
    struct Case
    {
        const char* what;
        juce::String jsonName; // as it stands in the file, quotes included
        juce::String expected;
    };
    // JUCE's writer escapes everything beyond ASCII, characters beyond U+FFFF as pairs.
    auto asJuceWritesIt = [] (const juce::String& name) { return juce::JSON::toString (name); };
    const juce::String ascii = "Night Set", accented = u8 ("Caf\xc3\xa9"), cjk = u8 ("\xe5\xa4\x9c\xe7\x9a\x84"),
                       emoji = u8 ("\xf0\x9f\x8e\xa7 Set"),
                       family = u8 ("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"),
                       flag = u8 ("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7");
    // Each case puts one name in the file, escaped or as plain UTF-8, and expects it to come back
    // as the given string.
    const Case cases[] = {
        {"ASCII", asJuceWritesIt (ascii), ascii},
        {"an accented letter", asJuceWritesIt (accented), accented},
        {"CJK", asJuceWritesIt (cjk), cjk},
        {"an emoji", asJuceWritesIt (emoji), emoji},
        {"an emoji as plain UTF-8", "\"" + emoji + "\"", emoji},
        {"a joined emoji sequence", asJuceWritesIt (family), family},
        {"a flag", asJuceWritesIt (flag), flag},
        {"a lone high surrogate", "\"\\ud83c Set\"", replacement + " Set"},
        {"a lone low surrogate", "\"Set \\udfa7\"", "Set " + replacement},
    };
    ASSERT_TRUE (asJuceWritesIt (emoji).contains ("\\ud83c\\udfa7")) << asJuceWritesIt (emoji);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        home = useFreshHome();
        ASSERT_TRUE (folder().createDirectory());
        // The file holds one user preset with low gain 0.5 and a counter of 4.
        ASSERT_TRUE (jsonFile().replaceWithText ("{\"presetNameCounter\": 4, \"presets\": [{\"name\": " + c.jsonName +
                                                 ", \"lowGain\": 0.5}]}"));
        const auto saved = c.expected + " saved";

        // The editor shows the name and saves one more under it, typed.
        juce::MemoryBlock blob;
        {
            EditorFixture first (EditorFixture::KeepHome{});
            auto& e = *first.editor;
            EXPECT_TRUE (namesOf (e.settingsPresets).contains (c.expected));
            EXPECT_TRUE (itemTexts (e.mainPresetCombo).contains (c.expected));
            // Twelve names: the eleven factory presets and this one, so a pair was not read as two
            // separate names.
            EXPECT_EQ (namesOf (e.settingsPresets).size(), 12) << "one preset, not two halves";
            e.settingsPresetCombo.setText (saved, juce::dontSendNotification);
            click (e.savePresetButton);
            ASSERT_EQ (e.settingsPresets.back().name, saved);
            first.closeEditor();
            first.engine->getStateInformation (blob);
        }

        // The state holds both and restores to the same bytes.
        EditorFixture second (EditorFixture::KeepHome{});
        second.closeEditor();
        // The state is restored in a new instance and taken again; equal bytes mean it was neither
        // refused nor changed.
        second.engine->setStateInformation (blob.getData(), (int)blob.getSize());
        juce::MemoryBlock again;
        second.engine->getStateInformation (again);
        EXPECT_EQ (again, blob) << "the engine refused or changed its own state";
        EditorStateChild child;
        ASSERT_TRUE (EditorStateTree::read (*second.engine, child));
        EXPECT_TRUE (namesOf (child.presets).contains (c.expected));
        EXPECT_TRUE (namesOf (child.presets).contains (saved));

        // Without the file, the restored project's window writes it again from the state.
        ASSERT_TRUE (jsonFile().deleteFile());
        second.openEditor();
        PresetFileContents onDisk;
        SettingsFiles files (home.getChildFile (".config"));
        ASSERT_EQ (files.loadSettingsPresets (onDisk).code, SettingsFileStatus::Code::ok);
        EXPECT_TRUE (namesOf (onDisk.presets).contains (c.expected));
        EXPECT_TRUE (namesOf (onDisk.presets).contains (saved));
        const int at = SettingsPresets::indexOfSettingsPreset (onDisk.presets, c.expected);
        ASSERT_GE (at, 0);
        EXPECT_EQ (onDisk.presets[(size_t)at].lowGain, 0.5f);
    }
}

//==============================================================================
// The Program Settings page

TEST_F (PresetList, EveryPreferenceChangeIsStoredAtOnce)
{
    // Each preference the page changes is written to the editor state at once and to the defaults
    // file for new instances.
    auto& e = open();
    auto stored = [this]
    {
        EditorStateChild child;
        EditorStateTree::read (*fixture->engine, child);
        return child;
    };

    // The toggle's state is set without a notification and its handler called directly, as a click
    // would do.
    e.mainGainToggle.setToggleState (true, juce::dontSendNotification);
    e.mainGainToggle.onClick();
    EXPECT_TRUE (stored().preferences.showMainFilterGainUi);
    e.mainResoToggle.setToggleState (true, juce::dontSendNotification);
    e.mainResoToggle.onClick();
    EXPECT_TRUE (stored().preferences.showMainResonanceUi);
    e.tooltipsToggle.setToggleState (true, juce::dontSendNotification);
    e.tooltipsToggle.onClick();
    EXPECT_TRUE (stored().preferences.globalTooltipsEnabled);
    // ID 2 stands for 200 percent.
    e.windowSizeCombo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (stored().preferences.editorUiScalePercent, 200);
    click (e.midiLearnButton);
    EXPECT_TRUE (stored().midiLearnActive);

    // The defaults file holds the scale and the gain toggle as attributes.
    const auto xml = folder().getChildFile ("program_ui_defaults.xml").loadFileAsString();
    EXPECT_TRUE (xml.contains ("editorUiScalePercent=\"200\"")) << xml;
    EXPECT_TRUE (xml.contains ("showMainFilterGainUi=\"1\""));

    // A new instance without a saved state starts with them.
    fixture.reset();
    auto& next = open();
    EXPECT_TRUE (next.showMainFilterGainUi);
    EXPECT_TRUE (next.mainGainToggle.getToggleState());
    EXPECT_EQ (next.editorUiScalePercent, 200);
    EXPECT_EQ (next.windowSizeCombo.getSelectedId(), 2);
    EXPECT_EQ (next.getWidth(), 800);

    // A saved state's preferences win over the defaults file.
    EditorStateChild child;
    ASSERT_TRUE (EditorStateTree::read (*fixture->engine, child));
    child.preferences.editorUiScalePercent = 100;
    child.preferences.showMainFilterGainUi = false;
    fixture->closeEditor();
    EditorStateTree::write (*fixture->engine, child);
    fixture->openEditor();
    EXPECT_EQ (fixture->editor->editorUiScalePercent, 100);
    EXPECT_FALSE (fixture->editor->showMainFilterGainUi);
    EXPECT_EQ (fixture->editor->windowSizeCombo.getSelectedId(), 1);
}

// The refresh button reads the file into the lists; the selection follows its preset by name even
// when its index moves.
TEST_F (PresetList, RefreshFromDiskReadsTheFileIntoTheLists)
{
    auto& e = openWithClubAndOther();
    // Index 12 is Other.
    e.selectSettingsPreset (12, false); // Other

    // Another program edits the file: Club gets new values and HandMade appears.
    SettingsPresetList onDisk = e.settingsPresets;
    onDisk[11].lowGain = 0.75f;
    SettingsPreset handMade;
    handMade.name = "HandMade";
    // HandMade goes in at index 11, so Club moves to 12 and Other to 13 after the refresh.
    onDisk.insert (onDisk.begin() + 11, handMade);
    // Counter 9, which the editor takes over.
    ASSERT_TRUE (jsonFile().replaceWithText (SettingsJson::toJsonText (onDisk, 9)));

    click (e.refreshPresetsButton);
    EXPECT_TRUE (namesOf (e.settingsPresets).contains ("HandMade"));
    EXPECT_TRUE (itemTexts (e.settingsPresetCombo).contains ("HandMade"));
    const int club = SettingsPresets::indexOfSettingsPreset (e.settingsPresets, "Club");
    ASSERT_GE (club, 0);
    EXPECT_EQ (e.settingsPresets[(size_t)club].lowGain, 0.75f);
    EXPECT_EQ (e.presetNameCounter, 9);
    EXPECT_EQ (e.settingsPresetCombo.getText(), "Other") << "the selection follows its preset";
    EXPECT_TRUE (jsonFile().loadFileAsString().contains ("HandMade"));
}

// The show buttons hand the launcher a program name and one folder path; the chooser stores the
// folder for presets or motion recordings, and a failed launch shows a box.
TEST_F (PresetList, FolderRowsStoreTheChoiceAndShowWithoutAShell)
{
    auto& e = open();
    juce::Array<juce::StringArray> launched;
    e.folderLauncher = [&launched] (const juce::StringArray& args)
    {
        launched.add (args);
        return true;
    };

    // A setting handed over in a state: only ever a path, never a command.
    e.presetFilesFolder = "\"; touch pwned; \"";
    click (e.presetFolderShowButton);
    ASSERT_EQ (launched.size(), 1);
    EXPECT_EQ (launched[0].size(), 2);
    EXPECT_EQ (launched[0][0], "xdg-open");
    EXPECT_EQ (juce::File (launched[0][1]), FolderSettings::documentsFolder());
    // No file named in that text appears in the working directory.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());

    const auto chosen = home.getChildFile ("My Presets");
    ASSERT_TRUE (chosen.createDirectory());
    // True chooses the preset folder, false the motion recording folder.
    e.onFolderChosen (true, chosen);
    EXPECT_EQ (e.presetFilesFolder, chosen.getFullPathName());
    // An empty or missing folder leaves the motion recording folder unset; an existing one is
    // stored.
    e.onFolderChosen (false, {}); // a cancelled chooser
    EXPECT_EQ (e.motionRecFilesFolder, "");
    e.onFolderChosen (false, home.getChildFile ("missing"));
    EXPECT_EQ (e.motionRecFilesFolder, "");
    e.onFolderChosen (false, chosen);
    EXPECT_EQ (e.motionRecFolder(), chosen);

    EditorStateChild child;
    ASSERT_TRUE (EditorStateTree::read (*fixture->engine, child));
    EXPECT_EQ (child.preferences.presetFilesFolder, chosen.getFullPathName());
    EXPECT_EQ (child.preferences.motionRecFilesFolder, chosen.getFullPathName());

    click (e.motionRecFolderShowButton);
    ASSERT_EQ (launched.size(), 2);
    EXPECT_EQ (juce::File (launched[1][1]), chosen);

    // A launcher that fails is told, not swallowed.
    e.folderLauncher = [] (const juce::StringArray&) { return false; };
    click (e.presetFolderShowButton);
    EXPECT_TRUE (alertText().startsWith ("Show folder. The folder could not be opened."));
}

//==============================================================================
TEST_F (PresetList, PresetListLookAndFeels)
{
    // Font sizes, label positions, popup options and drawing of the editor's list look-and-feels.
    auto& e = open();
    auto& lf = e.mainPresetComboLookAndFeel;
    struct Case
    {
        int height;
        const char* text;
        float expected;
    };
    // A name gets 16 at height 20 and 8.5 at height 10; the entry's text gets 0.7 of that, 11.2
    // and 5.95.
    const Case cases[] = {{20, "Club", 16.0f},
                          {10, "Club", 8.5f},
                          {20, "= Program Settings =", 11.2f},
                          {10, "= Program Settings =", 5.95f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.height) + " " + c.text);
        e.mainPresetCombo.setSize (100, c.height);
        e.mainPresetCombo.setText (c.text, juce::dontSendNotification);
        EXPECT_NEAR (lf.getComboBoxFont (e.mainPresetCombo).getHeight(), c.expected, 1e-4f);
    }

    e.settingsPresetCombo.setBounds (0, 0, 120, 20);
    e.mainPresetCombo.setBounds (0, 0, 120, 20);
    juce::Label label;
    // The settings list's label is inset 1 pixel on each side, 118 by 18; the main list's label
    // fills the list.
    lf.positionComboBoxText (e.settingsPresetCombo, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 118, 18));
    lf.positionComboBoxText (e.mainPresetCombo, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (0, 0, 120, 20));
    EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);

    auto& loop = e.loopComboLookAndFeel;
    const float base = juce::LookAndFeel_V4().getPopupMenuFont().getHeight();
    for (float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        loop.popupScale = scale;
        // The popup font is 1.8 times the base font limited to 14..42, divided by the scale and at
        // least 12.
        const float expected = juce::jmax (juce::jlimit (14.0f, 42.0f, 1.8f * base) / scale, 12.0f);
        EXPECT_NEAR (loop.getPopupMenuFont().getHeight(), expected, 1e-4f);
        e.loopLengthCombo.setSize (60, 16);
        juce::Label l;
        const auto options = loop.getOptionsForComboBoxPopupMenu (e.loopLengthCombo, l);
        // The minimum width is 160 divided by the scale, at least the list's 60: 160 at scale 1,
        // 80 at scale 2.
        EXPECT_EQ (options.getMinimumWidth(), juce::jmax (60, juce::roundToInt (160.0f / scale)));
        // Items are the font height plus 4, rounded, and at least 18 pixels tall.
        EXPECT_EQ (options.getStandardItemHeight(), juce::jmax (juce::roundToInt (expected + 4.0f), 18));
        EXPECT_EQ (options.getMaximumNumColumns(), 1);
    }
    EXPECT_EQ (loop.getComboBoxFont (e.loopLengthCombo).getHeight(), 10.0f);

    // The boxed list draws its rounded box in its own colours; the main list draws nothing.
    juce::Image image (juce::Image::ARGB, 120, 20, true);
    {
        juce::Graphics g (image);
        lf.drawComboBox (g, 120, 20, false, 0, 0, 0, 0, e.settingsPresetCombo);
    }
    // The boxed list fills black in the middle and draws its edge with a red of 0x55.
    EXPECT_EQ (image.getPixelAt (60, 10), juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (60, 0).getRed(), 0x55);
    juce::Image empty (juce::Image::ARGB, 120, 20, true);
    {
        juce::Graphics g (empty);
        lf.drawComboBox (g, 120, 20, false, 0, 0, 0, 0, e.mainPresetCombo);
    }
    // The main list leaves the image fully transparent.
    EXPECT_EQ (empty.getPixelAt (60, 10).getAlpha(), 0);
}

// A host that draws the editor at twice the size draws its boxes so too, on a screen half
// as large in their units. A box with many messages then keeps the first and the last in
// view ("…" for those between), and the box and its button lie inside the screen.
TEST_F (PresetList, ABoxOfManyMessagesNearAnEditorDrawnTwiceAsLargeFitsWithItsButton)
{
    // At scale 2 the screen is half as large in the box's units; fourteen messages must still fit
    // with the first and last in view.
    message_box_fit::ScopedRecordingLookAndFeel recording;
    auto& e = open();
    e.setScaleFactor (2.0f);
    for (int i = 1; i <= 14; ++i)
    {
        SettingsFileStatus status;
        status.code = SettingsFileStatus::Code::writeFailed;
        status.file = home.getChildFile ("settings file " + juce::String (i) + ".json");
        // Each message holds its own number and a path, so the pieces checked below identify the
        // first and the fourteenth.
        status.message = "Message " + juce::String (i) + ": could not save \"" + status.file.getFullPathName()
                         + "\" (it could not be written). Nothing else has changed.";
        e.reportSettingsFileStatus (status);
    }
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr && currentAlertWindow()->isShowing(); }));
    auto& box = *currentAlertWindow();
    EXPECT_EQ (box.getName(), "Settings files");
    EXPECT_TRUE (message_box_fit::fitsItsScreen (box));
    const auto shown = message_box_fit::textInView (box, recording.lookAndFeel);
    snapshot (box, "message-box-many-messages-twice-as-large.png");
    for (const juce::String piece : {"Message 1: could not save",
                                     "settings file 1.json\" (it could not be written). Nothing else has changed.",
                                     "Message 14: could not save",
                                     "settings file 14.json\" (it could not be written). Nothing else has changed."})
        EXPECT_TRUE (shown.contains (piece)) << "\"" << piece << "\" is not in view: " << shown;
    EXPECT_TRUE (shown.contains (message_box_fit::ellipsis())) << shown;
    EXPECT_TRUE (clickInAlert ("OK"));
}

// A box taller than the screen it is drawn on is made smaller to fit (here near a component
// drawn four times as large, whose boxes are drawn so too, on a screen a quarter as large in
// their units); JUCE placed its button for the taller box, and the button is put back
// inside it.
TEST (MessageBoxes, ABoxMadeSmallerForItsScreenKeepsItsButtonInside)
{
    // A window of 400 by 300 holds a child drawn four times as large, so boxes for that child see
    // a screen a quarter as large.
    juce::Component window, drawnLarger;
    window.setBounds (100, 100, 400, 300);
    drawnLarger.setBounds (0, 0, 200, 150);
    drawnLarger.setTransform (juce::AffineTransform::scale (4.0f));
    window.addAndMakeVisible (drawnLarger);
    window.addToDesktop (0);
    window.setVisible (true);

    juce::StringArray lines;
    for (int i = 1; i <= 80; ++i)
        lines.add ("Line " + juce::String (i));
    std::unique_ptr<juce::AlertWindow> box (drawnLarger.getLookAndFeel().createAlertWindow (
        "Tall", lines.joinIntoString ("\n"), "OK", {}, {}, juce::MessageBoxIconType::WarningIcon, 1,
        &drawnLarger));
    const auto screen = MessageBoxes::screenAreaFor (&drawnLarger);
    ASSERT_GT (box->getHeight(), screen.getHeight()) << "the case needs a box taller than its screen";
    // Shrinks the box to its screen; JUCE placed the button for the taller box, so the check below
    // sees whether it was moved inside.
    MessageBoxes::keepOnScreen (*box, &drawnLarger);
    EXPECT_LE (box->getHeight(), screen.getHeight());
    ASSERT_EQ (box->getNumButtons(), 1);
    juce::Button* ok = nullptr;
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            ok = button;
    ASSERT_NE (ok, nullptr);
    EXPECT_TRUE (box->getLocalBounds().contains (ok->getBounds()))
        << "OK at " << ok->getBounds().toString() << " in a box " << box->getLocalBounds().toString();
    window.removeFromDesktop();
}

// Through the peer, a click opens only the list and a double-click opens only the save-as entry,
// though all events of the gesture arrive before their posted messages run.
TEST_F (PresetList, AClickOnTheSettingsPageNameOpensTheListAndADoubleClickTheNameEntryOnly)
{
    // Through the window's peer, as the windowing system hands the events over: all the
    // events of the gesture arrive before any message they post runs.
    struct Case
    {
        const char* gesture;
        bool doubleClick;
        bool listOpen, entryOpen;
    };
    const Case cases[] = {
        {"click", false, true, false},
        {"double-click", true, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.gesture);
        auto& e = openWithClubAndOther();
        e.toggleSettingsPage();
        auto& combo = e.settingsPresetCombo;
        auto mouse = std::make_unique<PeerMouse> (e);
        // Sends the gesture through the peer; a double-click's entry opens through posted
        // messages, so it is waited for.
        ASSERT_TRUE (clickComboThroughPeer (*mouse, combo, c.doubleClick));
        if (c.entryOpen)
        {
            ASSERT_TRUE (pumpUntil ([&combo] { return combo.openTextEditor() != nullptr; }));
        }
        EXPECT_EQ (combo.isPopupActive(), c.listOpen);
        EXPECT_EQ (combo.openTextEditor() != nullptr, c.entryOpen);
        EXPECT_EQ (e.nameEntryMode, c.entryOpen ? 1 : 0); // the save-as entry
        // Also closes the list, so no menu stays on the screen into the next case.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), c.listOpen) << "a list on the screen";
        // The window leaves the desktop only once nothing modal is attached to it: the
        // open entry (a modal label) ends as Escape ends it, which re-selects the name.
        if (auto* entry = combo.openTextEditor())
            entry->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        // Escape may leave a box, so the loop waits until nothing is modal or a box shows, then
        // dismisses boxes and waits for nothing modal.
        pumpUntil (
            [] { return juce::Component::getCurrentlyModalComponent() == nullptr || currentAlertWindow() != nullptr; });
        dismissAlerts();
        EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        // The peer mouse goes before the editor it sends events to, then a fresh home starts the
        // next case.
        mouse.reset();
        fixture.reset();
        home = useFreshHome();
    }
}
