#pragma once

#include <time.h>

namespace testing_support
{
/** Processor time the calling thread has used, in milliseconds: the work it did, which other
    programs on a busy machine do not add to as they add to elapsed time. */
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}
} // namespace testing_support
