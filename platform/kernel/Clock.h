// Where code that measures time-outs reads the time: the system clock in the program, a clock
// moved by hand in tests, so that a test of a time-out need not wait for it.
#pragma once

#include "platform/support/SupportDefs.h"

class Clock {
public:
    virtual ~Clock() = default;
    // Microseconds on a monotonic scale; any thread may ask.
    virtual bigtime_t Now() const = 0;

    // system_time(); lives as long as the process.
    static const Clock* System();
};
