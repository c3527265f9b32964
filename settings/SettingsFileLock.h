#pragma once

// The lock that writers of the preset library take in turn, and the scope of one user
// action within which a wait for it that timed out is not waited again.

#include <juce_core/juce_core.h>

/** An exclusive lock on a file beside the settings files, held through an open handle and
    given back when the object goes (or the process ends, however it ends). It excludes
    other processes and other handles in this process alike. The file itself stays: taking
    a lock never depends on creating or deleting a file first.

    On Linux waiting is a queue, not a poll: a waiter sleeps in the system's blocking lock
    call and is woken the moment the holder lets go, so busy writers take turns instead of
    one of them missing every chance for its whole time-out. Where the system refuses those
    locks (old kernels, network folders) flock is retried every 5 ms, as on other systems;
    where no lock can be had at all, acquire() succeeds without one and says so, so that
    the library can still be written. A lock file deleted or replaced while held is taken
    anew: the lock always stands on the file at the path. */
class SettingsFileLock
{
public:
    explicit SettingsFileLock (juce::File lockFile);
    virtual ~SettingsFileLock();

    /** Waits at most `timeoutMs` for the lock; false, with failure() saying why, otherwise. */
    bool acquire (int timeoutMs);

    bool isHeld() const noexcept { return held; }
    juce::String failure() const { return why; }
    /** The last acquire() gave up because another holder kept the lock for the time-out. */
    bool timedOut() const noexcept { return waitedOut; }
    /** The last acquire() succeeded without a lock: none can be had on this system or
        folder (failure() says why). */
    bool lockingUnavailable() const noexcept { return unavailable; }

    /** Whether the lock stands on the file now at the lock file's path: false once the file
        was deleted or replaced while held, when a new holder may already have taken a lock
        on the new one. */
    bool stillAtItsPath() const;

protected:
    /** The system's two lock calls on the open lock file, neither of them waiting: 0 when
        the lock was taken, -1 with errno set otherwise. A test's lock stands for a system
        that refuses one or both by giving other answers. */
    virtual int tryOpenFileDescriptionLock (int fd);
    virtual int tryFlock (int fd);

private:
    bool open();
    void release();
    bool lockOnce (int timeoutMs);

    juce::File file;
    juce::String why;
    bool held = false, waitedOut = false, unavailable = false;
#if JUCE_WINDOWS
    void* handle = nullptr;
#else
    int fd = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};

/** One user action (a reset that closes one window and builds another, say) waits out the
    library lock's time-out at most once: while an object of this lives on a thread, a wait
    that timed out makes every later one there try without waiting. Scopes nest: an inner
    one belongs to the outer one's action. */
class LibraryLockWaitScope
{
public:
    LibraryLockWaitScope();
    ~LibraryLockWaitScope();

    /** `timeoutMs`, or 0 once the current action has waited out a time-out. */
    static int timeoutFor (int timeoutMs) noexcept;
    /** The current action waited `waitedMs` for the lock and gave up. */
    static void noteTimedOut (int waitedMs) noexcept;
    /** How long the current action already waited for the lock in vain; 0 when it has not. */
    static int waitedOutMs() noexcept;

private:
    const bool joined;
    bool timedOut = false;
    int waited = 0;

    JUCE_DECLARE_NON_COPYABLE (LibraryLockWaitScope)
};
