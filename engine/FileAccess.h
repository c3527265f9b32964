#pragma once

#include <juce_core/juce_core.h>

#include <memory>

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

/** Why a read did not succeed (`result` not ok), as the rest of a sentence whose subject is
    the file: "is a named pipe, not a state file.", "could not be opened for reading. The
    system denied access (no permission)." `expected` names what the file was to be ("a state
    file"); `whenTooLarge` is what is said of a file over the size limit. */
juce::String describeReadProblem (const ReadResult& result, const juce::String& expected,
                                  const juce::String& whenTooLarge);

/** Reads a regular file whole into `data`. Anything else (a named pipe, whose opening
    would wait for a writer, a device, a socket) is refused before it is opened, and once
    more after, should it have been swapped in between. Files over `maxBytes` are not read. */
ReadResult readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data);

/** A regular file open for reading, for files read piece by piece. It is opened with the
    refusals of readRegularFile (no size limit): nothing but a regular file is opened, and a
    named pipe never keeps the reader waiting. */
class RegularFileInput : public juce::InputStream
{
public:
    /** Opens `file`; when it cannot, returns nothing and `result` says why. */
    static std::unique_ptr<RegularFileInput> open (const juce::File& file, ReadResult& result);

    ~RegularFileInput() override;

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    int read (void* destination, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    /** Why a read or a move failed, in words (describeError); empty while none has. A read
        that merely reached the end of the file is no failure. */
    juce::String failure() const { return error != 0 ? describeError (error) : juce::String(); }

private:
    RegularFileInput (int descriptor, juce::int64 fileSize) : fd (descriptor), size (fileSize) {}

    int fd;
    juce::int64 size;
    juce::int64 position = 0;
    int error = 0;

    JUCE_DECLARE_NON_COPYABLE (RegularFileInput)
};

/** A hidden file beside `target` that does not exist yet, for writing `target` through:
    "." + the target's name + "_temp" + 8 hex digits, the target's name shortened (never
    inside a character) so that the whole fits the folder's name length limit. So whenever
    the file system takes the target's name, it takes this one too. */
juce::File temporaryFileBeside (const juce::File& target);

/** The sentence that ends the message of a failed write of `target` (replaceWithData
    leaves the target as it was): "A file that was already there has been left as it was."
    when a file stands there, empty when none does, so that the user is not promised a file
    that never was. */
juce::String describeFileLeftAsItWas (const juce::File& target);

/** Replaces `target` with `size` bytes: written to a temporary file beside it, flushed to
    the disk, then moved over it in one rename, so that the target is the old file or the
    new one, never a part of either. On failure the target stays as it was, the temporary
    file is removed and the result says why in words (describeError). A target that exists
    keeps its permission bits; `permissionsFrom`, when given, is the file whose bits the
    new one takes instead (the old content moved aside first, say). */
juce::Result replaceWithData (const juce::File& target, const void* data, size_t size,
                              const juce::File& permissionsFrom = {});
} // namespace FileAccess
