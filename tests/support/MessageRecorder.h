// An observer for tests: a looper that keeps a copy of every message it receives, with the
// thread that handled it, so a test can wait for one with a watchdog instead of hanging when
// it never comes. Run it after making it; Stop it instead of deleting it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "tests/support/Watchdog.h"

class MessageRecorder : public BLooper {
public:
    explicit MessageRecorder(const char* name = "MessageRecorder");
    // A new one, running.
    static MessageRecorder* Start(const char* name = "MessageRecorder");

    // Stops the thread and frees the looper.
    void Stop();

    void MessageReceived(BMessage* message) override;

    // Messages are taken in the order they came: the next one with that code, dropping the
    // ones before it; false when none came within the time-out.
    bool WaitFor(uint32 what, BMessage* out = nullptr, bigtime_t timeout = Watchdog::kTimeout);
    // The next one of any code.
    bool Next(BMessage* out, bigtime_t timeout = Watchdog::kTimeout);
    // The codes received and not yet taken, in order.
    std::vector<uint32> Pending();
    // Drops the messages not yet taken; the history keeps them.
    void Clear();

    // The history holds every message received, taken or not, in order.
    std::vector<BMessage> History();
    // The thread that handled each message of the history.
    std::vector<thread_id> Threads();
    // Waits until done holds for the history.
    bool WaitUntil(const std::function<bool(const std::vector<BMessage>&)>& done,
                   bigtime_t timeout = Watchdog::kTimeout);
    // The history once it holds at least count messages, or as it is when the watchdog ran out.
    std::vector<BMessage> WaitForCount(size_t count);

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<BMessage> received;   // protected by lock; not taken yet
    std::vector<BMessage> history;   // protected by lock
    std::vector<thread_id> threads;  // protected by lock; one for each of history
};
