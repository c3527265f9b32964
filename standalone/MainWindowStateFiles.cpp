// Saving and loading ".quillet" state files from the Options menu.

#include "standalone/MainWindow.h"

#include "editor/MessageBoxes.h"
#include "engine/FileAccess.h"
#include "engine/PluginState.h"

using MainWindow = TarnwellApplication::MainWindow;

void MainWindow::createStateFileChooser (const juce::String& title)
{
    fileChooser = std::make_unique<juce::FileChooser> (title, juce::File(), stateFilePattern);
}

void MainWindow::launchSaveChooser()
{
    createStateFileChooser (TRANS ("Save current state"));
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [window = SafePointer<MainWindow> (this)] (const juce::FileChooser& chooser)
                              {
                                  if (window != nullptr)
                                      window->saveStateToChosenFile (chooser);
                              });
}

void MainWindow::launchLoadChooser()
{
    createStateFileChooser (TRANS ("Load a saved state"));
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [window = SafePointer<MainWindow> (this)] (const juce::FileChooser& chooser)
                              {
                                  if (window != nullptr)
                                      window->loadStateFromChosenFile (chooser);
                              });
}

void MainWindow::saveStateToChosenFile (const juce::FileChooser& chooser)
{
    const auto chosen = chooser.getResult();
    if (chosen == juce::File())
        return;

    // A state file always ends in ".quillet", as the load chooser lists only those (JUCE's
    // own chooser adds no extension). A name typed with another ending keeps it before this
    // one. Letter case counts, as it does in the load chooser's pattern.
    const auto target = chosen.getFileName().endsWith (stateFileExtension)
                            ? chosen
                            : chosen.getSiblingFile (chosen.getFileName() + stateFileExtension);
    if (target == chosen || ! target.exists())
    {
        saveStateToFile (target);
        return;
    }

    // The chooser asked about the name it was given; a file the added extension lands on
    // is asked about here.
    MessageBoxes::showAsync (juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle (TRANS ("Save current state"))
                                 .withMessage ("\"" + MessageBoxes::shortName (target.getFileName(), this) + "\" "
                                               + TRANS ("already exists. Replace it?"))
                                 .withButton (TRANS ("Yes"))
                                 .withButton (TRANS ("No"))
                                 .withAssociatedComponent (this),
                             [window = SafePointer<MainWindow> (this), target] (int result)
                             {
                                 if (window != nullptr && result == 1)
                                     window->saveStateToFile (target);
                             });
}

void MainWindow::loadStateFromChosenFile (const juce::FileChooser& chooser)
{
    loadStateFromFile (chooser.getResult());
}

bool MainWindow::saveStateToFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return writeStateToFile (file, state);
}

bool MainWindow::writeStateToFile (const juce::File& file, const juce::MemoryBlock& state)
{
    if (file == juce::File())
        return false;

    // A very long path is shown by its start and its file name (and a folder on the way
    // that does not exist), so that the cause after it stays in view.
    const auto path = MessageBoxes::shortPath (file, this);

    // An empty state is no state: a file written from it could never be loaded, and the
    // file already there may hold the user's last good one.
    if (state.isEmpty())
    {
        showStateFileProblem (TRANS ("Could not save the state"),
                              (TRANS ("The program gave an empty state, so nothing was written to") + "\n" + path
                               + "\n\n" + FileAccess::describeFileLeftAsItWas (file))
                                  .trimEnd());
        return false;
    }

    if (file.isDirectory())
    {
        showStateFileProblem (TRANS ("Could not save the state"),
                              path + "\n\n" + TRANS ("is a folder. Choose a file name instead."));
        return false;
    }

    if (const auto written = FileAccess::replaceWithData (file, state.getData(), state.getSize()); written.failed())
    {
        showStateFileProblem (TRANS ("Could not save the state"),
                              (TRANS ("The state could not be written to") + "\n" + path + "\n\n"
                               + written.getErrorMessage() + " " + FileAccess::describeFileLeftAsItWas (file))
                                  .trimEnd());
        return false;
    }

    return true;
}

bool MainWindow::loadStateFromFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    const auto refuse = [this, &file] (const juce::String& why)
    {
        showStateFileProblem (TRANS ("Could not load the state"),
                              MessageBoxes::shortPath (file, this) + "\n\n" + why + "\n\n"
                                  + TRANS ("Nothing has been changed."));
        return false;
    };

    // Only a regular file is read: a named pipe would keep the window waiting for a writer
    // for ever, and a device or a socket holds no state.
    juce::MemoryBlock data;
    if (const auto read = FileAccess::readRegularFile (file, maxStateFileBytes, data);
        read.outcome != FileAccess::ReadResult::Outcome::ok)
        return refuse (FileAccess::describeReadProblem (
            read, TRANS ("a state file"), TRANS ("is larger than 64 MiB, far larger than any saved state.")));

    // What the engine ignores is said instead of pretending that the state was loaded;
    // the engine's own check decides, so that every state the plug-in loads loads here too.
    if (! PluginStateBlob::engineAcceptsBlob (data.getData(), data.getSize()))
        return refuse (TRANS ("is damaged or is not a saved state."));

    processor.setStateInformation (data.getData(), (int) data.getSize());

    // The editor stays (with its page and panel as they were) and shows the loaded
    // presets, preferences and learn mode at once rather than at its next timer tick.
    if (editor != nullptr)
        editor->reloadAfterStateRestore();
    return true;
}

void MainWindow::showStateFileProblem (const juce::String& title, const juce::String& message)
{
    MessageBoxes::showAsync (juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::WarningIcon)
                                 .withTitle (title)
                                 .withMessage (message)
                                 .withButton (TRANS ("OK"))
                                 .withAssociatedComponent (this));
}
