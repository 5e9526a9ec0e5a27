// Sends a message to a target after a delay, count times at that interval (count < 0: until
// the runner is deleted). Deleting the runner stops it; a message already sent stays sent.
//
// Threads: one timer thread per runner; the runner may be made and deleted on any thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/app/BMessenger.h"
#include "platform/support/SupportDefs.h"

class BMessage;

class BMessageRunner {
public:
    // The message is copied.
    BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
                   int32 count = -1);
    ~BMessageRunner();

    BMessageRunner(const BMessageRunner&) = delete;
    BMessageRunner& operator=(const BMessageRunner&) = delete;

    // B_OK once running; B_BAD_VALUE for no message or an interval below 1.
    status_t InitCheck() const { return status; }

private:
    void Run();

    const BMessenger target;
    std::unique_ptr<BMessage> message;
    const bigtime_t interval;
    int32 remaining;
    status_t status = B_NO_INIT;

    std::mutex lock;
    std::condition_variable stopped;
    bool stopping = false;  // protected by lock
    std::thread thread;
};
