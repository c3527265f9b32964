/*
 * Moves a settings file left in an older place into the current settings folder, at most once per
 * run. Nothing happens when the target file already exists. Otherwise each older place is tried in
 * order until one yields the target.
 */
#include "standalone/TarnwellApplication.h"

void TarnwellApplication::moveLegacySettingsFile (const juce::File& applicationDataFolder)
{
    const auto target = applicationDataFolder.getChildFile ("Velmont Sound")
                            .getChildFile ("Quillet")
                            .getChildFile ("Quillet.settings");
    if (target.existsAsFile())
        return;

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory())
        folder.createDirectory();

    // The subfolder of the older versions comes first: it is the newer of the two.
    const juce::File olderLocations[] = { applicationDataFolder.getChildFile ("Quillet").getChildFile ("Quillet.settings"),
                                          applicationDataFolder.getChildFile ("Quillet.settings") };

    for (const auto& source : olderLocations)
    {
        if (target.existsAsFile())
            break;
        if (! source.existsAsFile())
            continue;

        // When moving fails, the file is copied instead, and the source is deleted only after a
        // successful copy; a failed copy keeps the source.
        if (! source.moveFileTo (target) && source.copyFileTo (target))
            source.deleteFile();
    }
}

void TarnwellApplication::migrateLegacySettingsFile()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    moveLegacySettingsFile (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}
