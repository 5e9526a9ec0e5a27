/*
 * Backs Clock::System() with system_time(), through one stateless object that all callers share.
 */
#include "platform/kernel/Clock.h"

#include "platform/kernel/OS.h"

namespace {

class SystemClock : public Clock {
public:
    bigtime_t Now() const override { return system_time(); }
};

}  // namespace

const Clock* Clock::System()
{
    static const SystemClock clock;
    return &clock;
}
