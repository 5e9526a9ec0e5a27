// A recursive lock: the thread that holds it may lock it again and must unlock as often.
#pragma once

#include <atomic>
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
    status_t LockWithTimeout(bigtime_t timeout);
    void Unlock();
    bool IsLocked() const;  // held by the calling thread
    int32 CountLocks() const;
    const char* Name() const { return name.c_str(); }

private:
    std::recursive_timed_mutex mutex;
    std::string name;
    // Owner and depth are written only by the holder; they answer IsLocked for the caller.
    std::atomic<std::thread::id> owner{};
    int32 depth = 0;
};
