#pragma once

// Files that are not regular files, for tests of code that must refuse them: a named pipe
// and a bound Unix socket.

#include <juce_core/juce_core.h>

#include "ThreadCpuTime.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace testing_support
{
/** A named pipe at `file`. Should code under test open it and wait for a writer (as a plain
    open does), a writer comes after `rescueSeconds` and goes at once, so that such a test
    does not hang; readersRescued() then says that the code waited. */
class NamedPipe
{
public:
    NamedPipe (const juce::File& f, double rescueSeconds) : file (f)
    {
        made = ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
        const auto rescueAt = std::chrono::steady_clock::now()
                              + std::chrono::milliseconds ((int) (rescueSeconds * 1000.0));
        rescuer = std::thread (
            [this, rescueAt]
            {
                while (! stop.load())
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    if (std::chrono::steady_clock::now() < rescueAt)
                        continue;
                    // Succeeds only while a reader waits in its open.
                    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    if (fd >= 0)
                    {
                        ++rescued;
                        ::close (fd);
                    }
                }
            });
    }

    ~NamedPipe()
    {
        stop.store (true);
        rescuer.join();
        file.deleteFile();
    }

    bool wasMade() const noexcept { return made; }
    /** How many times a reader still waited in its open when the writer came. */
    int readersRescued() const noexcept { return rescued.load(); }

    const juce::File file;

private:
    bool made = false;
    std::atomic<bool> stop { false };
    std::atomic<int> rescued{0};
    std::thread rescuer;
};

/** A Unix stream socket bound at `file` while the object lives. */
class BoundSocket
{
public:
    explicit BoundSocket (const juce::File& f) : file (f)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = file.getFullPathName().toStdString();
        if (fd >= 0 && path.size() < sizeof (address.sun_path))
        {
            path.copy (address.sun_path, path.size());
            bound = ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        }
    }

    ~BoundSocket()
    {
        if (fd >= 0)
            ::close (fd);
        file.deleteFile();
    }

    bool wasBound() const noexcept { return bound; }

    const juce::File file;

private:
    int fd = -1;
    bool bound = false;
};
} // namespace testing_support
