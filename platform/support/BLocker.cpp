#include "platform/support/BLocker.h"

#include <chrono>

BLocker::BLocker() : name("some BLocker") {}

BLocker::BLocker(const char* lockName) : name(lockName != nullptr ? lockName : "") {}

BLocker::~BLocker() = default;

bool BLocker::Lock()
{
    mutex.lock();
    owner.store(std::this_thread::get_id());
    ++depth;
    return true;
}

status_t BLocker::LockWithTimeout(bigtime_t timeout)
{
    bool locked;
    if (timeout == B_INFINITE_TIMEOUT)
        locked = (mutex.lock(), true);
    else if (timeout <= 0)
        locked = mutex.try_lock();  // try_lock_for(0) may fail on a free lock, and goes
                                    // through a call ThreadSanitizer does not see
    else
        locked = mutex.try_lock_for(std::chrono::microseconds(timeout));
    if (!locked)
        return B_TIMED_OUT;
    owner.store(std::this_thread::get_id());
    ++depth;
    return B_OK;
}

void BLocker::Unlock()
{
    if (!IsLocked())
        return;  // unlocking a lock one does not hold is a no-op, never undefined behaviour
    if (--depth == 0)
        owner.store(std::thread::id());
    mutex.unlock();
}

bool BLocker::IsLocked() const
{
    return owner.load() == std::this_thread::get_id();
}

int32 BLocker::CountLocks() const
{
    return IsLocked() ? depth : 0;
}
