// Waiting on a condition variable under the kernel's time-out flags: without B_RELATIVE_TIMEOUT
// or B_ABSOLUTE_TIMEOUT (or with an infinite time-out) it waits for good; a time-out already
// past only tests the condition.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/kernel/OS.h"

// Waits on cv until ready() or the time-out; false on time-out.
template <typename Ready>
inline bool TimedWait(std::condition_variable& cv, std::unique_lock<std::mutex>& guard,
                      uint32 flags, bigtime_t timeout, Ready ready)
{
    if ((flags & (B_RELATIVE_TIMEOUT | B_ABSOLUTE_TIMEOUT)) == 0 || timeout == B_INFINITE_TIMEOUT) {
        cv.wait(guard, ready);
        return true;
    }
    bigtime_t relative = (flags & B_ABSOLUTE_TIMEOUT) != 0 ? timeout - system_time() : timeout;
    if (relative <= 0)
        return ready();
    return cv.wait_for(guard, std::chrono::microseconds(relative), ready);
}

// The status of a wait that timed out: a zero time-out was only a try.
inline status_t TimeoutStatus(bigtime_t timeout)
{
    return timeout <= 0 ? B_WOULD_BLOCK : B_TIMED_OUT;
}
