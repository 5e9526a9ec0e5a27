// A recursive lock: the thread that holds it may lock it again and must unlock as often.
// Built on a plain mutex and a condition variable, so that every way of taking it, time-outs
// included, is visible to ThreadSanitizer.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/support/SupportDefs.h"

class BLocker {
public:
    BLocker();
    explicit BLocker(const char* name);
    virtual ~BLocker();

    BLocker(const BLocker&) = delete;
    BLocker& operator=(const BLocker&) = delete;

    bool Lock();
    // B_TIMED_OUT when the lock is not free within timeout microseconds (0: only a try).
    status_t LockWithTimeout(bigtime_t timeout);
    void Unlock();
    bool IsLocked() const;  // held by the calling thread
    int32 CountLocks() const;
    const char* Name() const { return name.c_str(); }

private:
    std::string name;
    mutable std::mutex state;
    std::condition_variable released;
    std::thread::id owner;  // protected by state
    int32 depth = 0;        // protected by state
};
