#include "tests/support/Watchdog.h"

Watchdog::Watchdog(bigtime_t timeout) : deadline(system_time() + timeout) {}

bool Watchdog::Expired() const
{
    return system_time() >= deadline;
}

bigtime_t Watchdog::Remaining() const
{
    bigtime_t left = deadline - system_time();
    return left > 0 ? left : 0;
}

bool Watchdog::Until(const std::function<bool()>& done) const
{
    // Checked once more after the time ran out, so a wait that just made it counts.
    while (!done()) {
        if (Expired())
            return done();
        snooze(1000);
    }
    return true;
}

bool Watchdog::WaitUntil(const std::function<bool()>& done, bigtime_t timeout)
{
    return Watchdog(timeout).Until(done);
}
