// How long a test waits for what it expects: a lost message or a stuck thread fails the test
// when the watchdog runs out, instead of hanging it. A watchdog's time starts when it is made,
// so waits in a row can share one deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/kernel/OS.h"

class Watchdog {
public:
    // Generous: only a fault, never a slow machine, should reach it.
    static constexpr bigtime_t kTimeout = 10000000;

    explicit Watchdog(bigtime_t timeout = kTimeout);

    bool Expired() const;
    // What is left of the time, 0 once it ran out.
    bigtime_t Remaining() const;

    // Polls done every millisecond until it holds; false when the time ran out first.
    bool Until(const std::function<bool()>& done) const;

    // Waits on changed until done holds, guard holding the mutex that done reads under; false
    // when the time ran out first.
    template <typename Predicate>
    bool Until(std::unique_lock<std::mutex>& guard, std::condition_variable& changed,
               Predicate done) const
    {
        return changed.wait_for(guard, std::chrono::microseconds(Remaining()), done);
    }

    // The same waits, each with a watchdog of its own.
    static bool WaitUntil(const std::function<bool()>& done, bigtime_t timeout = kTimeout);

    template <typename Predicate>
    static bool WaitOn(std::mutex& lock, std::condition_variable& changed, Predicate done,
                       bigtime_t timeout = kTimeout)
    {
        std::unique_lock<std::mutex> guard(lock);
        return Watchdog(timeout).Until(guard, changed, done);
    }

private:
    bigtime_t deadline;
};
