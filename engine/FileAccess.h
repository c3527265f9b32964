#pragma once

#include <juce_core/juce_core.h>

/** Reading and writing the user's own files (state files, MotionRec files) so that no
    name the file system takes is refused and no kind of file can hang the program. */
namespace FileAccess
{
/** What stands at a path, following symbolic links. */
enum class Kind
{
    missing,
    regularFile,
    folder,
    pipe,
    device,
    socket,
    other
};

Kind kindOf (const juce::File& file);

/** Why a read or a write failed, in words for the user, one sentence. */
juce::String describeError (int errorNumber);

struct ReadResult
{
    enum class Outcome
    {
        ok,
        notRegular, // a folder, pipe, device or socket: refused without being opened
        missing,
        cannotOpen,
        tooLarge,
        incomplete // a read failed, or the file changed size while it was read
    };

    Outcome outcome = Outcome::ok;
    Kind kind = Kind::regularFile;
    juce::String reason; // for cannotOpen and incomplete: what the system said
};

/** Reads a regular file whole into `data`. Anything else (a named pipe, whose opening
    would wait for a writer, a device, a socket) is refused before it is opened, and once
    more after, should it have been swapped in between. Files over `maxBytes` are not read. */
ReadResult readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data);

/** A hidden file beside `target` that does not exist yet, for writing `target` through:
    "." + the target's name + "_temp" + 8 hex digits, the target's name shortened (never
    inside a character) so that the whole fits the folder's name length limit. So whenever
    the file system takes the target's name, it takes this one too. */
juce::File temporaryFileBeside (const juce::File& target);

/** Replaces `target` with `size` bytes: written to a temporary file beside it, flushed to
    the disk, then moved over it in one rename, so that the target is the old file or the
    new one, never a part of either. On failure the target stays as it was, the temporary
    file is removed and the result says why in words (describeError). */
juce::Result replaceWithData (const juce::File& target, const void* data, size_t size);
} // namespace FileAccess
