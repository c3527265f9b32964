#pragma once

#include <csignal>
#include <sys/resource.h>

/** While it lives, the process may not grow any file beyond `maxBytes`: a write runs out
    of room as on a full disk, for every user (unlike folder permissions). The signal such
    a write raises is ignored, so the write fails instead of ending the process. The old
    limit and handler come back at the end of the scope, whatever happens in it. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t maxBytes)
    {
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        if (getrlimit (RLIMIT_FSIZE, &old) != 0)
            return;
        auto small = old;
        small.rlim_cur = maxBytes;
        active = setrlimit (RLIMIT_FSIZE, &small) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        if (active)
            setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldHandler);
    }

    /** False when the limit could not be set, so the test cannot show what it means to. */
    bool isActive() const noexcept { return active; }

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

private:
    struct rlimit old {};
    void (*oldHandler) (int) = nullptr;
    bool active = false;
};
