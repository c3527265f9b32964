/*
 * Moves the two settings files from the legacy folder to the current folder under the given
 * app-data folder, and leaves any file already at its target alone. migrateOnce guards migrate
 * with an atomic flag so that only the first call in the process runs it. processWide hands out
 * the one shared migrator.
 */
#include "settings/SettingsFolderMigrator.h"

void moveFileIfTargetMissing (const juce::File& source, const juce::File& target)
{
    if (source.getFullPathName().isEmpty() || !source.existsAsFile())
        return;
    // Anything at the target, a folder included, stays untouched.
    if (target.getFullPathName().isEmpty() || target.exists())
        return;
    if (!target.getParentDirectory().isDirectory())
        target.getParentDirectory().createDirectory();
    // A failed move falls back to a copy. The source is deleted only after the copy succeeds, so a
    // failed copy leaves the file where it was.
    if (!source.moveFileTo (target) && source.copyFileTo (target))
        source.deleteFile();
}

void SettingsFolderMigrator::migrate (const juce::File& appDataFolder)
{
    if (appDataFolder.getFullPathName().isEmpty())
        return;
    const auto legacy = appDataFolder.getChildFile ("VelmontSound").getChildFile ("Quillet");
    const auto current = appDataFolder.getChildFile ("Velmont Sound").getChildFile ("Quillet");
    if (!legacy.isDirectory())
        return;
    if (!current.isDirectory())
        current.createDirectory();
    for (auto* name : {"settings-presets.json", "program_ui_defaults.xml"})
        moveFileIfTargetMissing (legacy.getChildFile (name), current.getChildFile (name));
}

bool SettingsFolderMigrator::migrateOnce (const juce::File& appDataFolder)
{
    // exchange sets the flag and returns its old value in one step, so among concurrent callers
    // exactly one sees false.
    if (done.exchange (true))
        return false;
    migrate (appDataFolder);
    return true;
}

SettingsFolderMigrator& SettingsFolderMigrator::processWide()
{
    // A function-local static is built once, on first use, even when threads race to it.
    static SettingsFolderMigrator migrator;
    return migrator;
}
