// The automation panel: lane buttons against the engine's flags, clearing, global power,
// MotionRec files and their label, and lane playback shown on the editor.

#include "EditorTestSupport.h"

#include "../FileSizeLimit.h"
#include "../SpecialFiles.h"

#include <gtest/gtest.h>

using namespace editor_test;

namespace
{
// Triggers the click, then pumps the message loop with a condition that never holds, so it runs
// for its whole limit of 10 and any asynchronous update from the click is in place before the
// caller checks anything.
void click (juce::Button& button)
{
    button.triggerClick();
    pumpUntil ([] { return false; }, 10);
}


// A folder with a fresh Uuid in its name under the system temp directory. The member initialiser
// runs before the constructor body, so the path is set before createDirectory. The destructor
// removes the folder and everything in it, so each test starts with an empty folder of its own.
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tarnwell-panel-" + juce::Uuid().toString());
};
} // namespace

// Checks that the group buttons set the engine's lane flags. Global read turns on only when all
// four groups read, global read off clears every group, and flags changed in the engine reach the
// buttons on the editor's next timer tick.
TEST (AutomationPanel, GroupButtonsPushToTheEngineAndTheGlobalsFollow)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& lanes = f.engine->lanes;
    e.toggleAutomationPanel();

    // Only groups 0 to 2 are clicked, so one group is still not reading and global read must stay
    // off.
    for (int g = 0; g < 3; ++g)
        click (e.laneReadButtons[(size_t) g]);
    EXPECT_FALSE (e.globalReadButton.getToggleState()) << "three of four";
    EXPECT_FALSE (lanes.globalRead.load());
    EXPECT_TRUE (lanes.laneRead[2].load());

    click (e.laneReadButtons[3]);
    EXPECT_TRUE (e.globalReadButton.getToggleState()) << "the fourth turns global read on";
    EXPECT_TRUE (lanes.globalRead.load());
    // Once the fourth group reads, every lane from laneFilter through laneFilterOn reports read,
    // so that one button covers the whole range.
    for (int lane = laneFilter; lane <= laneFilterOn; ++lane)
        EXPECT_TRUE (f.engine->isFilterLaneRead (lane));

    click (e.globalReadButton);
    for (auto& b : e.laneReadButtons)
        EXPECT_FALSE (b.getToggleState());
    EXPECT_FALSE (lanes.laneRead[0].load());

    click (e.globalWriteButton);
    for (int g = 0; g < 4; ++g)
        EXPECT_TRUE (lanes.laneWrite[(size_t) g].load());
    EXPECT_TRUE (lanes.globalWrite.load());

    // Flags set elsewhere (a restored state, say) reach the buttons at the next tick.
    f.engine->setLaneAutomation (1, true, true, false);
    // Lane 1 is set to power and read but not write. The tick carries this to its buttons, and
    // global write drops because one lane no longer writes.
    e.timerCallback();
    EXPECT_TRUE (e.lanePowerButtons[1].getToggleState());
    EXPECT_TRUE (e.laneReadButtons[1].getToggleState());
    EXPECT_FALSE (e.laneWriteButtons[1].getToggleState());
    EXPECT_FALSE (e.globalWriteButton.getToggleState());
}

// Runs once per answer, each on a fresh fixture: "No" must leave everything as it was, "Yes" must
// clear.
TEST (AutomationPanel, ClearingAsksFirst)
{
    struct Case
    {
        const char* answer;
        bool cleared;
    };
    for (const auto& c : { Case { "No", false }, Case { "Yes", true } })
    {
        SCOPED_TRACE (c.answer);
        EditorFixture f;
        auto& e = *f.editor;
        e.toggleAutomationPanel();

        // Power, read and write are all switched on first, so that a confirmed clear has flags to
        // turn off.
        click (e.globalPowerButton);
        click (e.globalReadButton);
        click (e.globalWriteButton);
        // A recorded value at tick 3 of the high lane; a confirmed clear must leave something
        // other than 0.75 there.
        f.engine->lanes.valueTracks[laneHigh][3] = 0.75f;

        // Clearing group 2 turns off that group's power, read and write and drops global read.
        // Global power and group 0 keep their state.
        click (e.laneClearButtons[2]);
        ASSERT_TRUE (clickAlertButton (c.answer));

        EXPECT_EQ (e.laneReadButtons[2].getToggleState(), ! c.cleared);
        EXPECT_EQ (e.laneWriteButtons[2].getToggleState(), ! c.cleared);
        EXPECT_EQ (e.lanePowerButtons[2].getToggleState(), ! c.cleared);
        EXPECT_EQ (e.globalReadButton.getToggleState(), ! c.cleared);
        EXPECT_TRUE (e.globalPowerButton.getToggleState()) << "global power keeps its state";
        EXPECT_TRUE (e.laneReadButtons[0].getToggleState());
        EXPECT_EQ (f.engine->lanes.valueTracks[laneHigh][3] != 0.75f, c.cleared);

        // Clear all empties the file label.
        e.showMotionRecFileName ("take1.more");
        // Clear all also empties the MotionRec file label and, when confirmed, turns global power
        // off.
        click (e.clearAllLanesButton);
        ASSERT_TRUE (clickAlertButton (c.answer));
        EXPECT_EQ (e.motionRecFileName.displayedFileName.isEmpty(), c.cleared);
        EXPECT_EQ (e.globalPowerButton.getToggleState(), ! c.cleared);
    }
}

// Checks that switching global power off writes the value the lane was playing into the parameter,
// and that this value still holds on the next block.
TEST (AutomationPanel, GlobalPowerOffCommitsTheValuesThatWerePlaying)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    // A prepared engine and a host play head give processBlock a position in beats to record and
    // play back at.
    engine.prepareToPlay (48000.0, 512);
    HostPlayHead host;
    engine.setPlayHead (&host);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    // A recorded low lane at -0.5, then playback while the parameter sits at 0.3.
    click (e.globalPowerButton);
    click (e.globalReadButton);
    click (e.globalWriteButton);
    auto* lowGain = engine.parameterState.getParameter (ParamIds::lowGain);
    lowGain->setValueNotifyingHost (lowGain->convertTo0to1 (-0.5f));
    // Forty blocks at ppq 0, 0.25 … 9.75 record -0.5 onto the low lane while write is on.
    for (int b = 0; b < 40; ++b)
    {
        host.ppq = b * 0.25;
        buffer.clear();
        engine.processBlock (buffer, midi);
    }
    // With write off, the parameter moves to 0.3. Playback at ppq 2.0 reads the lane, so the
    // effective value is -0.5 while the raw parameter stays at 0.3.
    click (e.globalWriteButton);
    lowGain->setValueNotifyingHost (lowGain->convertTo0to1 (0.3f));
    host.ppq = 2.0;
    buffer.clear();
    engine.processBlock (buffer, midi);
    ASSERT_NEAR (engine.lanes.effectiveValues[laneLow].load(), -0.5f, 1e-6f);
    ASSERT_NEAR (raw (engine, ParamIds::lowGain), 0.3f, 1e-6f);

    // Power off commits the playing -0.5 to the parameter and turns off every lane's power.
    click (e.globalPowerButton);
    EXPECT_NEAR (raw (engine, ParamIds::lowGain), -0.5f, 1e-6f);
    for (auto& b : e.lanePowerButtons)
        EXPECT_FALSE (b.getToggleState());
    EXPECT_FALSE (engine.lanes.globalPower.load());

    buffer.clear();
    engine.processBlock (buffer, midi);
    EXPECT_NEAR (engine.lanes.effectiveValues[laneLow].load(), -0.5f, 1e-6f) << "what was playing stays in force";
    engine.setPlayHead (nullptr);
}

// Checks that lanes playing back are not recorded over when nobody touches a control. This holds
// both while the lanes run and after global power goes off and on again with write still on.
TEST (AutomationPanel, GlobalPowerOffAndOnAgainRecordsOverNothingUntouched)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    constexpr int blockSize = 2048;
    engine.prepareToPlay (48000.0, blockSize);
    HostPlayHead host;
    engine.setPlayHead (&host);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    // At the 120 used here: 2048 × 120 / 2 880 000 ≈ 0.0853 beats per block.
    const double beatsPerBlock = blockSize * 120.0 / (48000.0 * 60.0);

    // Lanes that hold something else than the controls on every tick.
    const auto laneValue = [] (int tick) { return 0.01f * (float) (20 + tick % 50); };
    const auto laneSwitch = [] (int tick) { return (tick / 5) % 2 == 0 ? 1.0f : 0.0f; };
    {
        // The tracks are filled, and later compared, while holding the lanes' spin lock.
        const juce::SpinLock::ScopedLockType lock (engine.lanes.laneLock);
        for (int tick = 0; tick < laneTrackLength; ++tick)
            for (int lane : { (int) laneLow, (int) laneMid, (int) laneHigh })
            {
                engine.lanes.valueTracks[(size_t) lane][(size_t) tick] = laneValue (tick);
                engine.lanes.switchTracks[(size_t) lane][(size_t) tick] = laneSwitch (tick);
            }
    }
    // Counts the value and switch cells of the low, mid and high lanes that no longer match the
    // pattern. 0 means nothing was recorded over them.
    const auto overwritten = [&]
    {
        const juce::SpinLock::ScopedLockType lock (engine.lanes.laneLock);
        int changed = 0;
        for (int tick = 0; tick < laneTrackLength; ++tick)
            for (int lane : { (int) laneLow, (int) laneMid, (int) laneHigh })
                changed += (engine.lanes.valueTracks[(size_t) lane][(size_t) tick] != laneValue (tick))
                           + (engine.lanes.switchTracks[(size_t) lane][(size_t) tick] != laneSwitch (tick));
        return changed;
    };
    double ppq = 0.0;
    // Each block advances ppq by one block's beats and calls the editor's timer callback, as its
    // timer would between blocks.
    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b, ppq += beatsPerBlock)
        {
            host.ppq = ppq;
            buffer.clear();
            engine.processBlock (buffer, midi);
            e.timerCallback();
        }
    };

    // Every lane reads and writes, nobody touches a control: the lanes play.
    e.toggleAutomationPanel();
    click (e.globalPowerButton);
    click (e.globalReadButton);
    click (e.globalWriteButton);
    play (20);
    ASSERT_EQ (overwritten(), 0);

    // Off: the values playing become the parameters' values. On again, write still on.
    click (e.globalPowerButton);
    ASSERT_FALSE (engine.lanes.globalPower.load());
    // The low lane was playing a pattern value, never 0, so the parameter now holds that value.
    EXPECT_NE (raw (engine, ParamIds::lowGain), 0.0f);
    play (5);
    click (e.globalPowerButton);
    ASSERT_TRUE (engine.lanes.globalPower.load());
    ASSERT_TRUE (engine.lanes.laneWrite[0].load());
    // Ticks divided by 24 give beats, and dividing by beats per block and rounding up gives the
    // blocks in one loop. For 384 ticks: 16 beats / 0.0853 ≈ 187.5, so 188 blocks. Ten more make
    // sure a whole loop passes with write on.
    const int blocksPerRound = (int) std::ceil (engine.lanes.loopLengthTicks.load() / 24.0 / beatsPerBlock);
    play (blocksPerRound + 10);
    EXPECT_EQ (overwritten(), 0);
    engine.setPlayHead (nullptr);
}

// Records knob drags over two bars, then replays them with write off. The knob must show each
// block's recorded value while the parameter itself stays where it was left.
TEST (AutomationPanel, AKnobFollowsPlaybackTickByTick)
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& engine = *f.engine;
    constexpr int blockSize = 2048;
    engine.prepareToPlay (48000.0, blockSize);
    HostPlayHead host;
    engine.setPlayHead (&host);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const double beatsPerBlock = blockSize * 120.0 / (48000.0 * 60.0);
    // 8 beats / 0.0853 ≈ 93.75, rounded up to 94 blocks.
    const int blocks = (int) std::ceil (8.0 / beatsPerBlock); // two bars

    e.toggleAutomationPanel();
    click (e.globalPowerButton);
    click (e.globalReadButton);
    click (e.globalWriteButton);

    // The user drags the low knob up and down while two bars play.
    auto& knob = e.lowGainKnob;
    const auto start = knob.getLocalBounds().getCentre().toFloat();
    knob.mouseDown (mouseEventAt (knob, start));
    std::vector<float> recorded;
    for (int b = 0; b < blocks; ++b)
    {
        // A vertical offset of -60·sin(0.3·b) pixels sweeps the knob up and down. After each block
        // the parameter's raw value is kept as what was recorded for that block.
        const float dy = -60.0f * std::sin ((float) b * 0.3f);
        knob.mouseDrag (dragEventAt (knob, start + juce::Point<float> (0.0f, dy), start));
        host.ppq = b * beatsPerBlock;
        buffer.clear();
        engine.processBlock (buffer, midi);
        recorded.push_back (raw (engine, ParamIds::lowGain));
        e.timerCallback();
    }
    knob.mouseUp (dragEventAt (knob, start, start, {}));
    // Write off with read still on, so the rewound pass replays the lane instead of recording.
    click (e.globalWriteButton);
    ASSERT_FALSE (engine.lanes.laneWrite[0].load());

    // Rewind: the knob shows the lane, tick by tick, while the parameter stays put.
    const float parked = raw (engine, ParamIds::lowGain);
    int moved = 0;
    for (int b = 0; b < blocks; ++b)
    {
        host.ppq = b * beatsPerBlock;
        buffer.clear();
        engine.processBlock (buffer, midi);
        e.timerCallback();
        EXPECT_NEAR (knob.getValue(), recorded[(size_t) b], 1e-6) << "block " << b;
        moved += recorded[(size_t) b] != parked ? 1 : 0;
    }
    // More than half the blocks must differ from the parked value; otherwise a knob that never
    // moved would also pass the check above.
    EXPECT_GT (moved, blocks / 2);
    EXPECT_EQ (raw (engine, ParamIds::lowGain), parked);
    engine.setPlayHead (nullptr);
}

// Covers the export extension rule, overwrite confirmation, import naming the label, and failures
// that leave the label alone.
TEST (AutomationPanel, MotionRecFilesAndTheirLabel)
{
    TempFolder temp;
    EditorFixture f;
    auto& e = *f.editor;
    e.toggleAutomationPanel();

    struct Case
    {
        const char* chosen;
        const char* written;
    };
    // The export forces the .more extension. A name without an extension gets one, ".txt" is
    // replaced, and an upper-case ".MORE" is kept as it is.
    const Case exports[] = { { "take1", "take1.more" }, { "take2.txt", "take2.more" }, { "TAKE3.MORE", "TAKE3.MORE" } };
    for (const auto& c : exports)
    {
        SCOPED_TRACE (c.chosen);
        e.onMotionRecExportChosen (temp.folder.getChildFile (c.chosen));
        EXPECT_TRUE (temp.folder.getChildFile (c.written).existsAsFile());
        EXPECT_EQ (e.lastMotionRecFileName, c.written);
    }
    // Only the names with the forced extension are written, never the names as chosen.
    EXPECT_FALSE (temp.folder.getChildFile ("take1").exists());
    EXPECT_FALSE (temp.folder.getChildFile ("take2.txt").exists());

    // The forced extension lands on an existing file: asked first; "No" keeps its bytes.
    const auto existing = temp.folder.getChildFile ("take1.more");
    existing.replaceWithText ("keep me");
    // The label is set to another name first, so the declined overwrite shows that "No" leaves the
    // label unchanged.
    e.showMotionRecFileName ("other.more");
    e.onMotionRecExportChosen (temp.folder.getChildFile ("take1"));
    ASSERT_TRUE (clickAlertButton ("No"));
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (e.lastMotionRecFileName, "other.more");
    e.onMotionRecExportChosen (temp.folder.getChildFile ("take1"));
    ASSERT_TRUE (clickAlertButton ("Yes"));
    EXPECT_NE (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (e.lastMotionRecFileName, "take1.more");

    // An import replaces the tracks and names the file.
    ASSERT_TRUE (e.processorRef.exportMotionRec (temp.folder.getChildFile ("loop.more")));
    e.onMotionRecImportChosen (temp.folder.getChildFile ("loop.more"));
    EXPECT_EQ (e.lastMotionRecFileName, "loop.more");
    EXPECT_EQ (e.motionRecFileName.displayedFileName, "loop.more");

    // A file of the oldest version imports but loads nothing: the label keeps its name.
    juce::MemoryOutputStream v1;
    // An eight-byte tag followed by version 1 and nothing else.
    v1.write ("VQNMORE1", 8);
    v1.writeInt (1);
    const auto old = temp.folder.getChildFile ("old.more");
    old.replaceWithData (v1.getData(), v1.getDataSize());
    e.onMotionRecImportChosen (old);
    EXPECT_EQ (e.lastMotionRecFileName, "loop.more");

    // A failed import and a failed export say so and leave the label.
    const auto damaged = temp.folder.getChildFile ("damaged.more");
    damaged.replaceWithText ("not a MotionRec file");
    e.onMotionRecImportChosen (damaged);
    EXPECT_NE (currentAlertWindow(), nullptr) << "the failure is shown";
    ASSERT_TRUE (clickAlertButton ("OK"));
    EXPECT_EQ (e.lastMotionRecFileName, "loop.more");

    // A path inside a folder that does not exist, so the write fails and an alert needs "OK".
    e.onMotionRecExportChosen (temp.folder.getChildFile ("missing-folder").getChildFile ("x.more"));
    ASSERT_TRUE (clickAlertButton ("OK"));
    EXPECT_EQ (e.lastMotionRecFileName, "loop.more");
}

// A failed export or import says why, as a state file's save or load does: a full disk (here
// a file size limit, which runs out of room the same way), a named pipe.
TEST (AutomationPanel, FailedMotionRecFilesSayWhy)
{
    TempFolder temp;
    EditorFixture f;
    auto& e = *f.editor;
    e.toggleAutomationPanel();
    e.showMotionRecFileName ("loop.more");
    // The title, ". ", the message.
    const auto alertText = []
    { return currentAlertWindow() != nullptr ? currentAlertWindow()->getDescription() : juce::String(); };

    // A file that was there is said to be left as it was; none is promised where none was.
    struct Export
    {
        const char* olderTake; // nullptr: no file there
        const char* lastWords;
    };
    // The expected message ends differently depending on whether a file was at the target before
    // the export.
    const Export exports[] = {
        {nullptr, "The file would be larger than the system allows."},
        {"an older take", "The file would be larger than the system allows. "
                          "A file that was already there has been left as it was."},
    };
    const auto take = temp.folder.getChildFile ("take.more");
    // The export then needs far more than the 8192-byte limit below, so it runs out of room.
    f.engine->lanes.loopLengthTicks.store (2000); // 96032 bytes
    for (const auto& x : exports)
    {
        SCOPED_TRACE (x.olderTake != nullptr ? x.olderTake : "no file there");
        if (x.olderTake != nullptr)
        {
            ASSERT_TRUE (take.replaceWithText (x.olderTake));
        }
        {
            // The limit is scoped to the export call alone, so showing the alert and checking the
            // files afterwards run without it.
            ScopedFileSizeLimit limit (8192);
            ASSERT_TRUE (limit.isActive());
            e.onMotionRecExportChosen (take);
        }
        // The alert may come after the call returns, so the test waits for it before reading its
        // text.
        ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
        EXPECT_EQ (alertText(), "Export MotionRec. \"" + take.getFullPathName() + "\" could not be written. " +
                                    x.lastWords);
        ASSERT_TRUE (clickAlertButton ("OK"));
        if (x.olderTake != nullptr)
            EXPECT_EQ (take.loadFileAsString(), x.olderTake);
        else
            EXPECT_FALSE (take.exists());
        // A failed export leaves no file matching "*_temp*" beside the target.
        EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*_temp*"), 0);
    }
    // Removes the older take, so the pipe part of the test starts with no take.
    ASSERT_TRUE (take.deleteFile());

    constexpr double rescueSeconds = 5.0;
    testing_support::NamedPipe pipe (temp.folder.getChildFile ("pipe.more"), rescueSeconds);
    ASSERT_TRUE (pipe.wasMade());
    // Importing a named pipe must be refused with its own message, naming the file only by its
    // short name.
    e.onMotionRecImportChosen (pipe.file);
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
    EXPECT_EQ (
        alertText(),
        "Import MotionRec. \"pipe.more\" is a named pipe, not a MotionRec file. The automation lanes are unchanged.");
    ASSERT_TRUE (clickAlertButton ("OK"));

    // A file that is read but holds no recording is said to be none, as before.
    const auto damaged = temp.folder.getChildFile ("damaged.more");
    ASSERT_TRUE (damaged.replaceWithText ("not a MotionRec file"));
    e.onMotionRecImportChosen (damaged);
    ASSERT_TRUE (pumpUntil ([] { return currentAlertWindow() != nullptr; }));
    EXPECT_EQ (alertText(), "Import MotionRec. \"damaged.more\" could not be read as a MotionRec file. The automation "
                            "lanes are unchanged.");
    ASSERT_TRUE (clickAlertButton ("OK"));
    EXPECT_EQ (e.lastMotionRecFileName, "loop.more");
}

// Checks that a name too long for the label scrolls from 0 at the left edge to its full overflow
// at the right edge, and returns to 0 when the pointer leaves.
TEST (AutomationPanel, FileLabelScrollsALongNameWithThePointer)
{
    MotionRecFileLabel label;
    label.setBounds (0, 0, 47, 22);

    label.setMotionRecFileName ("a.more");
    // Even with the pointer at the far right, a short name stays unscrolled. stripMoreExtension
    // removes ".more" in any case and leaves an empty string for a bare ".more".
    label.mouseMove (mouseEventAt (label, { 46.0f, 10.0f }));
    EXPECT_EQ (label.scrollOffset, 0.0f) << "a name that fits never scrolls";
    EXPECT_EQ (MotionRecFileLabel::stripMoreExtension ("a.MORE"), "a");
    EXPECT_EQ (MotionRecFileLabel::stripMoreExtension (".more"), "");

    label.setMotionRecFileName ("a-very-long-performance-name-from-last-night.more");
    const auto area = label.textArea();
    const auto text = MotionRecFileLabel::stripMoreExtension (label.displayedFileName);
    // The fitted font height must fall between 6 and just under 15.95.
    const float height = MotionRecFileLabel::fitMotionRecLabelFontHeight (area, text);
    EXPECT_GE (height, 6.0f);
    EXPECT_LE (height, 15.950001f);
    const float width = MotionRecFileLabel::textWidth (text, height);
    // The text must be wider than the area, or there would be no scroll to check.
    ASSERT_GT (width, (float) area.getWidth());

    label.mouseMove (mouseEventAt (label, { 0.0f, 10.0f }));
    EXPECT_EQ (label.scrollOffset, 0.0f);
    label.mouseMove (mouseEventAt (label, { 47.0f, 10.0f }));
    // At the right edge the offset equals the text's overflow past the area plus 4.
    EXPECT_NEAR (label.scrollOffset, width - (float) area.getWidth() + 4.0f, 1e-3f);
    label.mouseExit (mouseEventAt (label, { 60.0f, 10.0f }));
    EXPECT_EQ (label.scrollOffset, 0.0f);
}
