#include "engine/FileAccess.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileAccess
{
namespace
{
// POSIX's smallest allowed NAME_MAX is 14; every file system in use today allows 255 bytes.
constexpr long usualNameMax = 255;
// "." before the name, "_temp" and 8 hex digits after it.
constexpr int temporaryNameExtraBytes = 1 + 5 + 8;
// Tries at an unused temporary name before giving up (each a fresh random one).
constexpr int temporaryNameAttempts = 16;

Kind kindOfMode (mode_t mode)
{
    if (S_ISREG (mode))
        return Kind::regularFile;
    if (S_ISDIR (mode))
        return Kind::folder;
    if (S_ISFIFO (mode))
        return Kind::pipe;
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return Kind::device;
    if (S_ISSOCK (mode))
        return Kind::socket;
    return Kind::other;
}

/** Closes a file descriptor when it goes. */
struct ScopedDescriptor
{
    explicit ScopedDescriptor (int d) : fd (d) {}
    ~ScopedDescriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }
    /** Closes now; returns 0, or the errno of a failed close. */
    int close()
    {
        const int result = ::close (fd);
        fd = -1;
        return result == 0 || errno == EINTR ? 0 : errno;
    }

    int fd;

    JUCE_DECLARE_NON_COPYABLE (ScopedDescriptor)
};

/** The longest start of `name` that takes at most `maxBytes` bytes of UTF-8. */
juce::String leadingBytes (const juce::String& name, size_t maxBytes)
{
    size_t used = 0;
    int characters = 0;
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto bytes = juce::CharPointer_UTF8::getBytesRequiredFor (p.getAndAdvance());
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        ++characters;
    }
    return name.substring (0, characters);
}
} // namespace

Kind kindOf (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::other;
    return kindOfMode (info.st_mode);
}

juce::String describeError (int errorNumber)
{
    switch (errorNumber)
    {
        case ENOENT:
        case ENOTDIR: return TRANS ("The folder does not exist.");
        case EACCES:
        case EPERM: return TRANS ("The system denied access (no permission).");
        case EROFS: return TRANS ("The disk is read-only.");
        case ENOSPC: return TRANS ("The disk is full.");
        case EDQUOT: return TRANS ("The disk quota is used up.");
        case EFBIG: return TRANS ("The file would be larger than the system allows.");
        case ENAMETOOLONG: return TRANS ("The name is too long for the file system.");
        case EISDIR: return TRANS ("It is a folder.");
        case EIO: return TRANS ("The disk reported an input/output error.");
        default: break;
    }
    return juce::String (std::strerror (errorNumber)) + ".";
}

namespace
{
/** Opens a regular file for reading, refusing anything else and files over `maxBytes`.
    Returns the descriptor, or -1 with `result` saying why; `info` describes what was opened. */
int openRegular (const juce::File& file, juce::int64 maxBytes, ReadResult& result, struct stat& info)
{
    const auto fail = [&result] (ReadResult::Outcome outcome, int errorNumber = 0)
    {
        result.outcome = outcome;
        if (errorNumber != 0)
            result.reason = describeError (errorNumber);
        return -1;
    };

    const auto* path = file.getFullPathName().toRawUTF8();
    if (::stat (path, &info) != 0)
    {
        result.kind = Kind::missing;
        return errno == ENOENT || errno == ENOTDIR ? fail (ReadResult::Outcome::missing)
                                                   : fail (ReadResult::Outcome::cannotOpen, errno);
    }

    // Opening a named pipe waits until something writes into it, and a device or a socket
    // holds no saved file: none of them is opened at all.
    result.kind = kindOfMode (info.st_mode);
    if (result.kind != Kind::regularFile)
        return fail (ReadResult::Outcome::notRegular);
    if (info.st_size > maxBytes)
        return fail (ReadResult::Outcome::tooLarge);

    // Non-blocking, should a pipe have taken the file's place since: the open returns at
    // once, and the check below refuses it.
    const int fd = ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail (ReadResult::Outcome::cannotOpen, errno);
    ScopedDescriptor descriptor (fd);

    if (::fstat (descriptor.fd, &info) != 0)
        return fail (ReadResult::Outcome::cannotOpen, errno);
    result.kind = kindOfMode (info.st_mode);
    if (result.kind != Kind::regularFile)
        return fail (ReadResult::Outcome::notRegular);
    if (info.st_size > maxBytes)
        return fail (ReadResult::Outcome::tooLarge);

    descriptor.fd = -1; // handed to the caller
    return fd;
}
} // namespace

juce::String describeReadProblem (const ReadResult& result, const juce::String& expected,
                                  const juce::String& whenTooLarge)
{
    using Outcome = ReadResult::Outcome;
    const auto withReason = [&result] (const juce::String& sentence)
    { return (sentence + " " + result.reason).trimEnd(); };

    switch (result.outcome)
    {
    case Outcome::ok:
        break;
    case Outcome::missing:
        return TRANS ("does not exist.");
    case Outcome::tooLarge:
        return whenTooLarge;
    case Outcome::cannotOpen:
        return withReason (TRANS ("could not be opened for reading."));
    // A file that changed size while it was read is not taken.
    case Outcome::incomplete:
        return withReason (TRANS ("could not be read completely."));
    case Outcome::notRegular:
        switch (result.kind)
        {
        case Kind::folder:
            return TRANS ("is a folder, not") + " " + expected + ".";
        case Kind::pipe:
            return TRANS ("is a named pipe, not") + " " + expected + ".";
        case Kind::device:
            return TRANS ("is a device, not") + " " + expected + ".";
        case Kind::socket:
            return TRANS ("is a socket, not") + " " + expected + ".";
        case Kind::missing:
        case Kind::regularFile:
        case Kind::other:
            break;
        }
        return TRANS ("is not a regular file, so it cannot be") + " " + expected + ".";
    }
    return {};
}

ReadResult readRegularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data)
{
    ReadResult result;
    const auto fail = [&result] (ReadResult::Outcome outcome, int errorNumber = 0)
    {
        result.outcome = outcome;
        if (errorNumber != 0)
            result.reason = describeError (errorNumber);
        return result;
    };

    struct stat info
    {
    };
    ScopedDescriptor descriptor (openRegular (file, maxBytes, result, info));
    if (descriptor.fd < 0)
        return result;

    const auto size = (size_t) info.st_size;
    data.setSize (size, false);
    auto* bytes = static_cast<char*> (data.getData());
    for (size_t done = 0; done < size;)
    {
        const auto got = ::read (descriptor.fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail (ReadResult::Outcome::incomplete, errno);
        if (got == 0)
            return fail (ReadResult::Outcome::incomplete); // it got shorter while it was read
        done += (size_t) got;
    }

    // A file that grew while it was read is not taken either.
    char extra = 0;
    ssize_t more = 0;
    do
        more = ::read (descriptor.fd, &extra, 1);
    while (more < 0 && errno == EINTR);
    if (more != 0)
        return fail (ReadResult::Outcome::incomplete, more < 0 ? errno : 0);

    return result;
}

std::unique_ptr<RegularFileInput> RegularFileInput::open (const juce::File& file, ReadResult& result)
{
    struct stat info
    {
    };
    const int fd = openRegular (file, std::numeric_limits<juce::int64>::max(), result, info);
    if (fd < 0)
        return nullptr;
    return std::unique_ptr<RegularFileInput> (new RegularFileInput (fd, (juce::int64)info.st_size));
}

RegularFileInput::~RegularFileInput()
{
    ::close (fd);
}

int RegularFileInput::read (void* destination, int maxBytesToRead)
{
    auto* bytes = static_cast<char*> (destination);
    int done = 0;
    while (done < maxBytesToRead)
    {
        const auto got = ::read (fd, bytes + done, (size_t)(maxBytesToRead - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            if (error == 0)
                error = errno;
            break;
        }
        if (got == 0)
            break; // the end of the file
        done += (int)got;
    }
    position += done;
    return done;
}

bool RegularFileInput::setPosition (juce::int64 newPosition)
{
    if (::lseek (fd, (off_t)newPosition, SEEK_SET) < 0)
    {
        if (error == 0)
            error = errno;
        return false;
    }
    position = newPosition;
    return true;
}

juce::File temporaryFileBeside (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    long nameMax = ::pathconf (folder.getFullPathName().toRawUTF8(), _PC_NAME_MAX);
    if (nameMax <= temporaryNameExtraBytes)
        nameMax = usualNameMax;

    const auto stem = "." + leadingBytes (target.getFileName(), (size_t) (nameMax - temporaryNameExtraBytes)) + "_temp";
    juce::Random random;
    juce::File candidate;
    for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt)
    {
        candidate = folder.getChildFile (stem + juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8));
        if (! candidate.exists())
            break;
    }
    return candidate;
}

juce::String describeFileLeftAsItWas (const juce::File& target)
{
    return kindOf (target) == Kind::regularFile ? TRANS ("A file that was already there has been left as it was.")
                                                : juce::String();
}

juce::Result replaceWithData (const juce::File& target, const void* data, size_t size, const juce::File& permissionsFrom)
{
    const auto failWith = [] (int errorNumber) { return juce::Result::fail (describeError (errorNumber)); };

    // A file that is replaced keeps its permission bits: the user may have made it readable
    // to its owner alone. Its replacement is created readable to its owner alone and gets
    // the old bits before it holds anything; a new file gets what the umask leaves of 0666.
    struct stat existing
    {
    };
    const auto& modeSource = permissionsFrom == juce::File() ? target : permissionsFrom;
    const bool replacing = ::stat (modeSource.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode);
    const mode_t creationMode = replacing ? (S_IRUSR | S_IWUSR) : 0666;

    // Created here and nowhere else: a name that came into use since it was chosen is
    // passed over for another.
    juce::File temporary;
    int fd = -1;
    for (int attempt = 0; attempt < temporaryNameAttempts && fd < 0; ++attempt)
    {
        temporary = temporaryFileBeside (target);
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, creationMode);
        if (fd < 0 && errno != EEXIST)
            return failWith (errno);
    }
    if (fd < 0)
        return failWith (EEXIST);

    ScopedDescriptor descriptor (fd);
    const auto removeTemporary = [&temporary] { ::unlink (temporary.getFullPathName().toRawUTF8()); };

    // A file system without permission bits (FAT) may refuse this; the file then stays as
    // private as it was created, and the content is saved all the same.
    if (replacing)
        ::fchmod (descriptor.fd, existing.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO));

    const auto* bytes = static_cast<const char*> (data);
    for (size_t done = 0; done < size;)
    {
        const auto written = ::write (descriptor.fd, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            const int error = written < 0 ? errno : EIO;
            removeTemporary();
            return failWith (error);
        }
        done += (size_t) written;
    }

    // On the disk before it replaces anything: a crash right after the rename must not
    // leave an empty file in the target's place. A file system that cannot sync says EINVAL.
    if (::fsync (descriptor.fd) != 0 && errno != EINVAL)
    {
        const int error = errno;
        removeTemporary();
        return failWith (error);
    }
    if (const int error = descriptor.close(); error != 0)
    {
        removeTemporary();
        return failWith (error);
    }

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        const int error = errno;
        removeTemporary();
        return failWith (error);
    }
    return juce::Result::ok();
}
} // namespace FileAccess
