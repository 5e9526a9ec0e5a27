/*
 * Implements the lock as an owner and a depth, both guarded by the mutex state. That mutex is held
 * only inside each call, not for as long as a thread owns the BLocker.
 */
#include "platform/support/BLocker.h"

#include <chrono>

BLocker::BLocker() : name("some BLocker") {}

BLocker::BLocker(const char* lockName) : name(lockName != nullptr ? lockName : "") {}

BLocker::~BLocker() = default;

bool BLocker::Lock()
{
    return LockWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BLocker::LockWithTimeout(bigtime_t timeout)
{
    std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(state);
    // Must come before the wait: the owner would otherwise wait for its own depth to reach 0.
    if (owner == self) {
        ++depth;
        return B_OK;
    }
    auto free = [this] { return depth == 0; };
    // Kept apart because adding the huge infinite value to the current time would overflow.
    if (timeout == B_INFINITE_TIMEOUT)
        released.wait(guard, free);
    else if (!released.wait_for(guard, std::chrono::microseconds(timeout > 0 ? timeout : 0), free))
        return B_TIMED_OUT;
    owner = self;
    depth = 1;
    return B_OK;
}

void BLocker::Unlock()
{
    std::lock_guard<std::mutex> guard(state);
    if (owner != std::this_thread::get_id())
        return;  // unlocking a lock one does not hold is a no-op, never undefined behaviour
    // After two locks, the first Unlock leaves depth 1 and the owner unchanged.
    if (--depth == 0) {
        owner = std::thread::id();
        released.notify_one();
    }
}

bool BLocker::IsLocked() const
{
    std::lock_guard<std::mutex> guard(state);
    return owner == std::this_thread::get_id();
}

int32 BLocker::CountLocks() const
{
    std::lock_guard<std::mutex> guard(state);
    return owner == std::this_thread::get_id() ? depth : 0;
}
