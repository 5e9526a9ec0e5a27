#include <cerrno>
#include <ctime>

#include "platform/kernel/OS.h"

bigtime_t system_time()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<bigtime_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

status_t snooze(bigtime_t microseconds)
{
    return snooze_until(system_time() + (microseconds > 0 ? microseconds : 0));
}

status_t snooze_until(bigtime_t time, int /*timeBase*/)
{
    timespec until;
    until.tv_sec = static_cast<time_t>(time / 1000000);
    until.tv_nsec = static_cast<long>(time % 1000000) * 1000;
    // Sleeps to an absolute time so that signals interrupting us do not shorten the sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    return B_OK;
}
