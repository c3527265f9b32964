#include "settings/SettingsFileLock.h"
#include "settings/SettingsMessageText.h"

#include <cerrno>
#include <cstring>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace
{
using SettingsMessageText::describe;
using SettingsMessageText::secondsText;

#if JUCE_LINUX
/** The whole lock file, exclusively. Open-file-description locks: like flock they belong
    to the open file, so two handles in one process exclude each other (a process-owned
    fcntl lock would not), and unlike flock their blocking wait can be cancelled. */
struct flock wholeFileWriteLock()
{
    struct flock whole
    {
    };
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    whole.l_start = 0;
    whole.l_len = 0;
    return whole;
}

/** A waiter thread's task: sleep in the blocking lock call until the holder lets go. The
    call is a cancellation point, which is how a wait that outlasts its time-out ends. */
struct LockWaiter
{
    int fd = -1;
    int result = -1;
    int error = 0;
};

void* waitForLock (void* argument)
{
    auto* waiter = static_cast<LockWaiter*> (argument);
    auto whole = wholeFileWriteLock();
    int result;
    do
        result = ::fcntl (waiter->fd, F_OFD_SETLKW, &whole);
    while (result != 0 && errno == EINTR);
    waiter->error = result == 0 ? 0 : errno;
    waiter->result = result;
    return nullptr;
}
#endif
} // namespace

//==============================================================================
SettingsFileLock::SettingsFileLock (juce::File lockFile) : file (std::move (lockFile)) {}

SettingsFileLock::~SettingsFileLock()
{
    release();
}

#if JUCE_WINDOWS
bool SettingsFileLock::open()
{
    handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
    {
        handle = nullptr;
        why = "its lock file " + describe (file) + " cannot be opened";
        return false;
    }
    return true;
}

bool SettingsFileLock::acquire (int timeoutMs)
{
    // Windows: the lock on the file's first byte is tried without waiting, every 5 ms, until
    // the time-out. Only the answers that another holder has it (a lock violation, or the
    // call still pending) are waited out; any other error says at once that the file
    // cannot be locked.
    constexpr int retryMs = 5;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    if (!open())
        return false;
    for (;;)
    {
        OVERLAPPED whole{};
        if (LockFileEx (handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
            return held = true;
        if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING)
            why = "its lock file " + describe (file) + " cannot be locked";
        else if (juce::Time::getMillisecondCounter() >= deadline)
            why = "another window or program kept it locked for " + secondsText (timeoutMs);
        if (why.isNotEmpty())
        {
            release();
            return false;
        }
        juce::Thread::sleep (retryMs);
    }
}

void SettingsFileLock::release()
{
    if (handle == nullptr)
        return;
    if (held)
    {
        OVERLAPPED whole{};
        UnlockFileEx (handle, 0, 1, 0, &whole);
    }
    CloseHandle (handle);
    handle = nullptr;
    held = false;
}

bool SettingsFileLock::stillAtItsPath() const
{
    return true; // a file held open here cannot be deleted
}

int SettingsFileLock::tryOpenFileDescriptionLock (int)
{
    return -1;
}

int SettingsFileLock::tryFlock (int)
{
    return -1;
}
#else
namespace
{
/** Errors that say the system or the folder offers no such lock at all (as opposed to a
    lock another holder has). */
bool refusesLocking (int error)
{
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
           || error == ENOTSUP
#endif
        ;
}

#if JUCE_LINUX
/** Waits in the blocking lock call on a thread of its own, at most `timeoutMs`; nobody
    answers a blocking lock call after a time, so the waiting thread is cancelled then.
    Returns 0, ETIMEDOUT or the call's error. */
int waitForOfdLock (int fd, int timeoutMs)
{
    LockWaiter waiter;
    waiter.fd = fd;
    pthread_t thread;
    if (pthread_create (&thread, nullptr, waitForLock, &waiter) != 0)
        return EAGAIN;

    timespec deadline{};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += (long)(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L)
    {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1000000000L;
    }

    if (pthread_clockjoin_np (thread, nullptr, CLOCK_MONOTONIC, &deadline) != 0)
    {
        pthread_cancel (thread);
        pthread_join (thread, nullptr);
        // Had the lock come just as the wait was cancelled, closing the file gives it back.
        return ETIMEDOUT;
    }
    return waiter.result == 0 ? 0 : waiter.error;
}
#endif
} // namespace

int SettingsFileLock::tryOpenFileDescriptionLock (int lockFd)
{
#if JUCE_LINUX
    auto whole = wholeFileWriteLock();
    return ::fcntl (lockFd, F_OFD_SETLK, &whole);
#else
    juce::ignoreUnused (lockFd);
    errno = ENOSYS;
    return -1;
#endif
}

int SettingsFileLock::tryFlock (int lockFd)
{
    return ::flock (lockFd, LOCK_EX | LOCK_NB);
}

bool SettingsFileLock::open()
{
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        why = "its lock file " + describe (file) + " cannot be opened: " + juce::String (std::strerror (errno));
    return fd >= 0;
}

bool SettingsFileLock::stillAtItsPath() const
{
    struct stat locked
    {
    }, atPath{};
    return ::fstat (fd, &locked) == 0 && ::stat (file.getFullPathName().toRawUTF8(), &atPath) == 0 &&
           locked.st_dev == atPath.st_dev && locked.st_ino == atPath.st_ino;
}

bool SettingsFileLock::acquire (int timeoutMs)
{
    if (held || unavailable)
        return true;
    waitedOut = false;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);
    constexpr int maxReopenings = 16;
    for (int reopenings = 0;; ++reopenings)
    {
        if (!lockOnce ((int)(deadline - juce::jmin (deadline, juce::Time::getMillisecondCounter()))))
            return false;
        // A lock file deleted or replaced while another holder wrote (the user cleared the
        // folder): a lock on the old file excludes nobody who opens the path now. Take it anew.
        if (unavailable || stillAtItsPath())
            return true;
        release();
        if (reopenings == maxReopenings)
        {
            why = "its lock file " + describe (file) + " kept being replaced";
            return false;
        }
    }
}

bool SettingsFileLock::lockOnce (int timeoutMs)
{
    if (!open())
        return false;

    auto fail = [this] (const juce::String& reason)
    {
        why = reason;
        release();
        return false;
    };
    auto cannotLock = [this] (int error)
    { return "its lock file " + describe (file) + " cannot be locked: " + juce::String (std::strerror (error)); };
    auto keptLocked = [this, timeoutMs]
    {
        waitedOut = true;
        return "another window or program kept it locked for " + secondsText (juce::jmax (0, timeoutMs));
    };

#if JUCE_LINUX
    if (tryOpenFileDescriptionLock (fd) == 0)
        return held = true;
    if (errno != EAGAIN && errno != EACCES && !refusesLocking (errno))
        return fail (cannotLock (errno));
    if (!refusesLocking (errno))
    {
        if (timeoutMs <= 0)
            return fail (keptLocked());
        const int error = waitForOfdLock (fd, timeoutMs);
        if (error == 0)
            return held = true;
        if (error == ETIMEDOUT)
            return fail (keptLocked());
        if (!refusesLocking (error))
            return fail (error == EAGAIN ? juce::String ("no thread could be started to wait for its lock file")
                                         : cannotLock (error));
    }
    // The system refuses open-file-description locks here: flock, retried, as elsewhere.
#endif
    for (const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, timeoutMs);;)
    {
        if (tryFlock (fd) == 0)
            return held = true;
        if (refusesLocking (errno))
        {
            // No lock can be had at all: writing without one beats a library that can
            // never be written again.
            why = "the system offers no file lock there: " + juce::String (std::strerror (errno));
            unavailable = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return fail (cannotLock (errno));
        if (juce::Time::getMillisecondCounter() >= deadline)
            return fail (keptLocked());
        juce::Thread::sleep (5);
    }
}

void SettingsFileLock::release()
{
    if (fd >= 0)
        ::close (fd); // gives the lock back
    fd = -1;
    held = false;
}
#endif

//==============================================================================
namespace
{
/** Set while a LibraryLockWaitScope's action has waited out the lock once. */
thread_local LibraryLockWaitScope* currentLockWaitScope = nullptr;
} // namespace

LibraryLockWaitScope::LibraryLockWaitScope() : joined (currentLockWaitScope != nullptr)
{
    if (!joined)
        currentLockWaitScope = this;
}

LibraryLockWaitScope::~LibraryLockWaitScope()
{
    if (!joined)
        currentLockWaitScope = nullptr;
}

int LibraryLockWaitScope::timeoutFor (int timeoutMs) noexcept
{
    return currentLockWaitScope != nullptr && currentLockWaitScope->timedOut ? 0 : timeoutMs;
}

void LibraryLockWaitScope::noteTimedOut (int waitedMs) noexcept
{
    if (currentLockWaitScope != nullptr && !currentLockWaitScope->timedOut)
    {
        currentLockWaitScope->timedOut = true;
        currentLockWaitScope->waited = waitedMs;
    }
}

int LibraryLockWaitScope::waitedOutMs() noexcept
{
    return currentLockWaitScope != nullptr && currentLockWaitScope->timedOut ? currentLockWaitScope->waited : 0;
}
