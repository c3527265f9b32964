#pragma once

// The permission bits of files, and the process's umask, for tests of code that writes the
// user's files.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <vector>

namespace testing_support
{
/** The permission bits (rwx for owner, group and others) of what `file` names; 07777 when it
    cannot be examined, which no test expects. */
inline mode_t permissionsOf (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 07777;
    return info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO);
}

/** Gives `file` the permission bits `mode`; true when it took them. */
inline bool setPermissions (const juce::File& file, mode_t mode)
{
    return ::chmod (file.getFullPathName().toRawUTF8(), mode) == 0 && permissionsOf (file) == mode;
}

/** The process's umask is `mask` while this lives, and what it was afterwards. */
class ScopedUmask
{
public:
    explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
    ~ScopedUmask() { ::umask (previous); }

    ScopedUmask (const ScopedUmask&) = delete;
    ScopedUmask& operator= (const ScopedUmask&) = delete;

private:
    mode_t previous;
};

/** A file written over (or written anew) under a umask, and the permission bits it must
    have afterwards. */
struct PermissionCase
{
    const char* what;
    bool existing; ///< a file is there before, with the bits `before`
    mode_t before;
    mode_t umask;
    mode_t after;
};

/** What every writer of the user's files must do: a file written over keeps its permission
    bits (one made readable to its owner alone stays so, whatever the umask); a new one gets
    what the umask leaves. */
inline std::vector<PermissionCase> keptPermissionCases()
{
    return {
        {"private file", true, 0600, 022, 0600},
        {"file the group may read", true, 0640, 022, 0640},
        {"file open to all, umask 077", true, 0666, 077, 0666},
        {"new file, umask 022", false, 0, 022, 0644},
        {"new file, umask 077", false, 0, 077, 0600},
    };
}

/** Runs each case on the file that `freshFile()` names (it must not exist yet): for a case
    with a file there, `writeOlder (file)` writes one, which then gets the case's bits;
    `writeOver (file, theCase)` writes it under the case's umask; then the file must have the case's
    bits, and `checkWritten (file)` checks what else was written. The write functions return
    true when they wrote. */
template <typename FreshFile, typename WriteOlder, typename WriteOver, typename CheckWritten>
void checkPermissionCases (const std::vector<PermissionCase>& cases, FreshFile freshFile, WriteOlder writeOlder,
                           WriteOver writeOver, CheckWritten checkWritten)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::File file = freshFile();
        ASSERT_FALSE (file.exists());
        if (c.existing)
        {
            ASSERT_TRUE (writeOlder (file));
            ASSERT_TRUE (setPermissions (file, c.before));
        }
        {
            ScopedUmask mask (c.umask);
            ASSERT_TRUE (writeOver (file, c));
        }
        EXPECT_EQ (permissionsOf (file), c.after) << std::oct << permissionsOf (file);
        checkWritten (file);
    }
}
} // namespace testing_support
