/*
 * Connects the automation panel's buttons to the processor and handles clearing and MotionRec file
 * import and export. Every lane and global toggle ends in pushAutomationLaneState, which sends the
 * toggles' current state. A global button first sets its lane toggles silently, so one push covers
 * them all. Clearing and overwriting go through an asynchronous yes/no box whose callback checks a
 * SafePointer, because the editor may be gone before the answer comes. File choices arrive through
 * a chooser kept as a member until its callback runs, and the file-name label changes only when
 * the lanes really received or were saved from a file.
 */
#include "editor/TarnwellAudioProcessorEditor.h"

#include "editor/MessageBoxes.h"

namespace
{
// Used twice: as the chooser's "*.more" pattern, and as the extension forced onto export names.
constexpr const char* motionRecExtension = ".more";

// "Yes" is added before "No"; every caller here treats a result of 1 as the Yes answer.
juce::MessageBoxOptions yesNoOptions (juce::Component* owner, const juce::String& title, const juce::String& message)
{
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle (title)
        .withMessage (message)
        .withButton ("Yes")
        .withButton ("No")
        .withAssociatedComponent (owner);
}

/** A failed file action is said, not swallowed. */
void showFileProblem (juce::Component* owner, const juce::String& title, const juce::String& message)
{
    MessageBoxes::showAsync (juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle (title)
                                 .withMessage (message)
                                 .withButton ("OK")
                                 .withAssociatedComponent (owner));
}
} // namespace

//==============================================================================
void TarnwellAudioProcessorEditor::installAutomationPanelCallbacks()
{
    // Four lane groups; each lane toggle only re-sends the whole state, so no per-button handler
    // keeps state of its own.
    for (size_t g = 0; g < 4; ++g)
    {
        laneReadButtons[g].onClick = [this] { pushAutomationLaneState(); };
        laneWriteButtons[g].onClick = [this] { pushAutomationLaneState(); };
        lanePowerButtons[g].onClick = [this] { pushAutomationLaneState(); };
        // g is captured by value, so each clear button names its own group even after the loop
        // ends.
        laneClearButtons[g].onClick = [this, g] { confirmClearLaneAutomation ((int) g); };
    }

    globalReadButton.onClick = [this]
    {
        // The lanes are set with dontSendNotification so their own handlers stay quiet; a single
        // push follows the loop.
        for (auto& b : laneReadButtons)
            b.setToggleState (globalReadButton.getToggleState(), juce::dontSendNotification);
        pushAutomationLaneState();
    };

    globalWriteButton.onClick = [this]
    {
        for (auto& b : laneWriteButtons)
            b.setToggleState (globalWriteButton.getToggleState(), juce::dontSendNotification);
        pushAutomationLaneState();
    };

    globalPowerButton.onClick = [this]
    {
        const bool on = globalPowerButton.getToggleState();

        // Going off, the values that were playing become the parameters' values. They are
        // committed while the lanes still play, so that no block in between can put the
        // unplayed parameter values back in force.
        if (! on)
            processorRef.commitAutomatedValues();

        // The lanes follow the global power only after the commit above, never before it.
        for (auto& b : lanePowerButtons)
            b.setToggleState (on, juce::dontSendNotification);
        pushAutomationLaneState();
    };

    clearAllLanesButton.onClick = [this] { confirmClearAllAutomation(); };
    exportMotionRecButton.onClick = [this] { chooseMotionRecExportFile(); };
    importMotionRecButton.onClick = [this] { chooseMotionRecImportFile(); };
}

//==============================================================================
// Clearing, after a confirmation

void TarnwellAudioProcessorEditor::confirmClearLaneAutomation (int group)
{
    // The box answers later; the SafePointer turns the callback into a no-op if the editor has
    // been deleted meanwhile.
    juce::Component::SafePointer<TarnwellAudioProcessorEditor> safeThis (this);
    MessageBoxes::showAsync (yesNoOptions (this, "Clear lane automation", "Clear recorded automation for this lane?"),
                             [safeThis, group] (int result)
                             {
                                 if (safeThis != nullptr)
                                     safeThis->onClearLaneAutomationConfirmed (result, group);
                             });
}

void TarnwellAudioProcessorEditor::onClearLaneAutomationConfirmed (int result, int group)
{
    // Anything but Yes, or a group outside the four lanes, leaves everything as it was.
    if (result != 1 || group < 0 || group >= 4)
        return;

    const auto g = (size_t) group;
    lanePowerButtons[g].setToggleState (false, juce::dontSendNotification);
    laneReadButtons[g].setToggleState (false, juce::dontSendNotification);
    laneWriteButtons[g].setToggleState (false, juce::dontSendNotification);
    // Clearing one lane also drops the global read and write toggles, but not the global power.
    globalReadButton.setToggleState (false, juce::dontSendNotification);
    globalWriteButton.setToggleState (false, juce::dontSendNotification);
    // The lane's off state is pushed before its recorded data is cleared.
    pushAutomationLaneState();
    processorRef.clearLaneAutomation (group);
}

void TarnwellAudioProcessorEditor::confirmClearAllAutomation()
{
    juce::Component::SafePointer<TarnwellAudioProcessorEditor> safeThis (this);
    MessageBoxes::showAsync (yesNoOptions (this, "Clear all automation", "Clear recorded automation for all lanes?"),
                             [safeThis] (int result)
                             {
                                 if (safeThis != nullptr)
                                     safeThis->onClearAllAutomationConfirmed (result);
                             });
}

// After a Yes, every lane toggle and every global toggle goes off, that state is pushed, the data
// is cleared, and the file-name label is emptied.
void TarnwellAudioProcessorEditor::onClearAllAutomationConfirmed (int result)
{
    if (result != 1)
        return;

    for (size_t g = 0; g < 4; ++g)
        for (auto* b : { &lanePowerButtons[g], &laneReadButtons[g], &laneWriteButtons[g] })
            b->setToggleState (false, juce::dontSendNotification);
    for (auto* b : { &globalPowerButton, &globalReadButton, &globalWriteButton })
        b->setToggleState (false, juce::dontSendNotification);
    pushAutomationLaneState();
    processorRef.clearAllAutomation();
    showMotionRecFileName ({});
}

//==============================================================================
// MotionRec files

juce::File TarnwellAudioProcessorEditor::motionRecFolder() const
{
    return FolderSettings::folderForSetting (motionRecFilesFolder);
}

void TarnwellAudioProcessorEditor::showMotionRecFileName (const juce::String& fileName)
{
    // The name is kept as well as shown on the label.
    lastMotionRecFileName = fileName;
    motionRecFileName.setMotionRecFileName (fileName);
}

void TarnwellAudioProcessorEditor::chooseMotionRecImportFile()
{
    // The chooser is a member because launchAsync returns at once and the chooser must live until
    // its callback; assigning a new one destroys any earlier chooser.
    motionRecChooser = std::make_unique<juce::FileChooser> ("Import MotionRec (.more)", motionRecFolder(),
                                                            juce::String ("*") + motionRecExtension, true);
    juce::Component::SafePointer<TarnwellAudioProcessorEditor> safeThis (this);
    motionRecChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                   [safeThis] (const juce::FileChooser& chooser)
                                   {
                                       // getResult is an empty File when the dialog is cancelled;
                                       // onMotionRecImportChosen returns on that.
                                       if (safeThis != nullptr)
                                           safeThis->onMotionRecImportChosen (chooser.getResult());
                                   });
}

void TarnwellAudioProcessorEditor::chooseMotionRecExportFile()
{
    motionRecChooser = std::make_unique<juce::FileChooser> ("Export MotionRec (.more)", motionRecFolder(),
                                                            juce::String ("*") + motionRecExtension, true);
    juce::Component::SafePointer<TarnwellAudioProcessorEditor> safeThis (this);
    motionRecChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                       | juce::FileBrowserComponent::warnAboutOverwriting,
                                   [safeThis] (const juce::FileChooser& chooser)
                                   {
                                       if (safeThis == nullptr)
                                           return;
                                       // The export takes the URL result, and only a non-empty
                                       // local file is passed on; anything else writes nothing.
                                       const auto url = chooser.getURLResult();
                                       if (url.isEmpty() || ! url.isLocalFile())
                                           return;
                                       safeThis->onMotionRecExportChosen (url.getLocalFile());
                                   });
}

void TarnwellAudioProcessorEditor::onMotionRecImportChosen (const juce::File& file)
{
    // An empty File means nothing was chosen.
    if (file == juce::File())
        return;

    // importMotionRec fills the report: how the read went, and whether the tracks were replaced.
    MotionRec::ImportReport report;
    if (!processorRef.importMotionRec (file, report))
    {
        // A file that could not be read at all (a named pipe, no permission) is said as a
        // state file's is; one that was read but holds no sound recording is damaged.
        const auto why = report.read.outcome != FileAccess::ReadResult::Outcome::ok
                             ? FileAccess::describeReadProblem (report.read, "a MotionRec file", {})
                             : juce::String ("could not be read as a MotionRec file.");
        // The message reads as the quoted file name, the reason, then a note that the lanes are
        // unchanged.
        showFileProblem (this, "Import MotionRec",
                         "\"" + file.getFileName() + "\" " + why + " The automation lanes are unchanged.");
        return;
    }

    // A file of the oldest version carries no tracks: nothing was loaded, so the label
    // keeps naming what the lanes hold.
    if (report.tracksReplaced)
        showMotionRecFileName (file.getFileName());
}

void TarnwellAudioProcessorEditor::onMotionRecExportChosen (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    // A name without the extension gets it: "mix" becomes "mix.more".
    const auto target = chosen.hasFileExtension (motionRecExtension) ? chosen : chosen.withFileExtension (motionRecExtension);

    juce::Component::SafePointer<TarnwellAudioProcessorEditor> safeThis (this);
    // The write is a lambda so it can run now or from the replace question's answer; it holds a
    // SafePointer and a copy of target because it may run after this method has returned.
    auto write = [safeThis, target]
    {
        if (safeThis == nullptr)
            return;
        // The label names the file only after a successful write; a failure shows the short path,
        // the error and what became of the file, and trimEnd drops the trailing space left when
        // the last part is empty.
        if (const auto written = safeThis->processorRef.exportMotionRec (target); written.wasOk())
            safeThis->showMotionRecFileName (target.getFileName());
        else
            showFileProblem (safeThis.getComponent(), "Export MotionRec",
                             ("\"" + MessageBoxes::shortPath (target, safeThis.getComponent())
                              + "\" could not be written. " + written.getErrorMessage() + " "
                              + FileAccess::describeFileLeftAsItWas (target))
                                 .trimEnd());
    };

    // The chooser warned about the name it was given; a file the forced extension lands
    // on is asked about here.
    if (target != chosen && target.exists())
    {
        // write is copied into the callback, so it stays valid after this method returns.
        MessageBoxes::showAsync (
            yesNoOptions (this, "Export MotionRec", "\"" + target.getFileName() + "\" already exists. Replace it?"),
            [write] (int result)
            {
                if (result == 1)
                    write();
            });
        return;
    }

    // No second question is needed: either the name was not changed, or the changed name is not
    // taken yet.
    write();
}
