#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** Moves a file to a target that does not exist yet, copying and deleting when the move
    fails. Does nothing when the source is no existing file or the target exists. */
void moveFileIfTargetMissing (const juce::File& source, const juce::File& target);

/** The one-time move of the two settings files from the folder name of older versions. */
class SettingsFolderMigrator
{
public:
    /** Moves the files on the first call only; later calls do nothing. Returns whether
        this call was the one that ran. */
    bool migrateOnce (const juce::File& appDataFolder);

    /** The move itself, without the once-only guard. */
    static void migrate (const juce::File& appDataFolder);

    /** The migrator the editor uses: one per process. */
    static SettingsFolderMigrator& processWide();

private:
    std::atomic<bool> done{false};
};
