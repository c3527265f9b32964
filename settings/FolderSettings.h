#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** The two folder settings of the Program Settings page (preset files, MotionRec files)
    and their "Show" action. A folder setting comes from a saved state that anyone can
    hand the user, so it is only ever used as a path: never as text for a shell. */
namespace FolderSettings
{
/** The folder a setting names when it is the absolute path of an existing folder;
    otherwise the user's Documents folder, or an empty path when the system names none
    that is usable (the file-system root, a folder directly below it, or the working
    folder are not). */
juce::File folderForSetting (const juce::String& setting);

/** The user's Documents folder, or an empty path when it is not usable (see above). */
juce::File documentsFolder();

/** Starts a program with an argument list (the first item is the program, looked up on
    PATH), without a shell. Returns whether it was started. Finished programs started
    earlier are reaped on each call. */
bool launchWithoutShell (const juce::StringArray& arguments);

using Launcher = std::function<bool (const juce::StringArray& arguments)>;

/** "Show": creates the folder with its missing parents, then asks the desktop to open it
    ("xdg-open" and the full path as one argument). Returns false, launching nothing, when
    the path is empty or still no folder, and when the program could not be started. */
bool revealFolder (const juce::File& folder, const Launcher& launch = launchWithoutShell);
} // namespace FolderSettings
