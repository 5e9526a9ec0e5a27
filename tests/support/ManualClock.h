// A clock that stands still until the test moves it.
#pragma once

#include <atomic>

#include "platform/kernel/Clock.h"

class ManualClock : public Clock {
public:
    explicit ManualClock(bigtime_t start = 1000000) : now(start) {}

    bigtime_t Now() const override { return now.load(); }
    void Advance(bigtime_t amount) { now.fetch_add(amount); }

private:
    std::atomic<bigtime_t> now;
};
