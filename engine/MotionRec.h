#pragma once

#include "engine/AutomationLanes.h"
#include "engine/FileAccess.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** MotionRec files (".more"): the lane length and the six value and six switch tracks
    of the automation lanes in a flat little-endian record. Both operations run on the
    message thread and hold the lanes' lock only to copy the tracks out or to commit
    what was read. */
namespace MotionRec
{
inline constexpr char magic[8] = { 'V', 'Q', 'N', 'M', 'O', 'R', 'E', '1' };
inline constexpr std::uint32_t writtenVersion = 4;
inline constexpr int headerSize = 32;
inline constexpr int bytesPerTick = 4 * 2 * numAutomationLanes;

/** The size of the file written for a lane length of `ticks`. */
constexpr std::int64_t fileSizeForTicks (int ticks) noexcept { return headerSize + (std::int64_t) bytesPerTick * ticks; }

/** Writes the lanes (version 4). The file is written beside the target and replaces it
    only once it is complete and flushed (FileAccess::replaceWithData), so a failed export
    leaves an existing file as it was, and a replaced file keeps its permission bits. On
    failure the result says why in words ("The disk is full."). */
juce::Result exportToFile (AutomationLanes& lanes, const juce::File& file);

/** What an import found beyond success or failure. */
struct ImportReport
{
    /** Whether the tracks were replaced (a file of version 1 succeeds without). */
    bool tracksReplaced = false;
    /** How reading the file went: not ok when it could not be opened or read at all (a named
        pipe, no permission, an input/output error); ok when it was read, also when what it
        holds is no sound MotionRec file. */
    FileAccess::ReadResult read;
};

/** Reads a file of version 1 to 4 and, when it is sound, replaces the tracks and the
    lane length. A file that cannot be read completely, fails a header test or carries
    a number that is not finite changes nothing and returns false. A file longer than the
    lanes (more than 24576 ticks) gives the first 24576 ticks of each of its tracks; the
    rest of every track is skipped, and must still be there. Version 1 files
    carry no tracks: they succeed and change nothing. Nothing but a regular file is opened:
    a named pipe never keeps the caller waiting. */
bool importFromFile (AutomationLanes& lanes, const juce::File& file, ImportReport& report);
} // namespace MotionRec
