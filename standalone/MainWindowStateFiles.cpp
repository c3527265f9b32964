// Saving and loading ".quillet" state files from the Options menu.

#include "standalone/MainWindow.h"

#include "engine/PluginState.h"

using MainWindow = TarnwellApplication::MainWindow;

namespace
{
/** Writes `data` to a hidden temporary file beside `target`, flushes it to the disk and
    moves it over the target. Any failure on the way leaves the target as it was. */
bool replaceFileWithData (const juce::File& target, const juce::MemoryBlock& data)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        // The stream buffers small writes and would drop a failed flush in its
        // destructor, so the flush is explicit and its status is checked.
        if (! out.write (data.getData(), data.getSize()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) data.getSize())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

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
    saveStateToFile (chooser.getResult());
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

    // An empty state is no state: a file written from it could never be loaded, and the
    // file already there may hold the user's last good one.
    if (state.isEmpty())
    {
        showStateFileProblem (TRANS ("Could not save the state"),
                              TRANS ("The program gave an empty state, so nothing was written to") + "\n"
                                  + file.getFullPathName() + "\n\n"
                                  + TRANS ("A file that was already there has been left as it was."));
        return false;
    }

    // The name is used exactly as chosen: no extension is added.
    if (file.isDirectory())
    {
        showStateFileProblem (TRANS ("Could not save the state"),
                              file.getFullPathName() + "\n\n" + TRANS ("is a folder. Choose a file name instead."));
        return false;
    }

    if (! replaceFileWithData (file, state))
    {
        showStateFileProblem (TRANS ("Could not save the state"),
                              TRANS ("The state could not be written to") + "\n" + file.getFullPathName() + "\n\n"
                                  + TRANS ("Check that the folder exists, is writable and has space left. "
                                           "A file that was already there has been left as it was."));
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
                              file.getFullPathName() + "\n\n" + why + "\n\n" + TRANS ("Nothing has been changed."));
        return false;
    };

    if (file.isDirectory())
        return refuse (TRANS ("is a folder, not a state file."));
    if (! file.existsAsFile())
        return refuse (TRANS ("does not exist."));

    const auto size = file.getSize();
    if (size > maxStateFileBytes)
        return refuse (TRANS ("is larger than 64 MiB, far larger than any saved state."));

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return refuse (TRANS ("could not be opened for reading."));

    juce::MemoryBlock data ((size_t) size);
    const auto bytesRead = size > 0 ? in.read (data.getData(), (int) size) : 0;

    // A file that changed size while it was read is not taken.
    if (bytesRead != size || ! in.isExhausted())
        return refuse (TRANS ("could not be read completely."));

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
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton (TRANS ("OK"))
                                      .withAssociatedComponent (this),
                                  nullptr);
}
