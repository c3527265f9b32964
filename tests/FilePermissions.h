#pragma once

// The permission bits of files, and the process's umask, for tests of code that writes the
// user's files.

#include <juce_core/juce_core.h>

#include <sys/stat.h>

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
} // namespace testing_support
