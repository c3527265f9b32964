#pragma once

// The kernel's table of file locks (/proc/locks), for tests that must act the moment another
// thread or process waits for a lock rather than after a time that a busy machine may overrun.

#include <juce_core/juce_core.h>

#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace lock_table
{
/** A file as the lock table names it: device and inode. A file deleted or replaced keeps
    its identity for the locks that stand on it. */
inline juce::String identityOf (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return juce::String::formatted ("%02x:%02x:%llu", major (info.st_dev), minor (info.st_dev),
                                    (unsigned long long)info.st_ino);
}

/** Whether some lock request waits, blocked, on the file of this identity now: the table
    lists a waiting request with "->" before it. */
inline bool aRequestWaitsOn (const juce::String& identity)
{
    std::ifstream table ("/proc/locks");
    for (std::string line; std::getline (table, line);)
    {
        const auto fields = juce::StringArray::fromTokens (juce::String (line), false);
        if (fields.size() > 5 && fields[1] == "->" && fields.contains (identity))
            return true;
    }
    return false;
}

/** Waits until `condition` holds, at most `limitMs` (a limit against a hang only). */
inline bool waitUntil (const std::function<bool()>& condition, juce::uint32 limitMs = 20000)
{
    for (const auto start = juce::Time::getMillisecondCounter(); !condition();)
    {
        if (juce::Time::getMillisecondCounter() - start > limitMs)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}
} // namespace lock_table
