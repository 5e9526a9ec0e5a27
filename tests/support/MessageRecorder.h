// An observer for tests: a looper that keeps a copy of every message it receives, so a test can
// wait for one with a time-out instead of hanging when it never comes.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"

class MessageRecorder : public BLooper {
public:
    // How long a test waits for a message before it fails.
    static constexpr bigtime_t kWatchdog = 10000000;

    explicit MessageRecorder(const char* name = "MessageRecorder") : BLooper(name) {}

    // Call instead of delete: stops the thread and frees the looper.
    void Stop()
    {
        Lock();
        Quit();
    }

    void MessageReceived(BMessage* message) override
    {
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(*message);
        history.push_back(*message);
        arrived.notify_all();
    }

    // Waits for the next message with that code, dropping the ones before it; false when none
    // came within the time-out.
    bool WaitFor(uint32 what, BMessage* out = nullptr, bigtime_t timeout = kWatchdog)
    {
        std::unique_lock<std::mutex> guard(lock);
        bool found = arrived.wait_for(guard, std::chrono::microseconds(timeout), [&] {
            while (!received.empty() && received.front().what != what)
                received.pop_front();
            return !received.empty();
        });
        if (!found)
            return false;
        if (out != nullptr)
            *out = received.front();
        received.pop_front();
        return true;
    }

    // Waits for the next message of any code.
    bool Next(BMessage* out, bigtime_t timeout = kWatchdog)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (!arrived.wait_for(guard, std::chrono::microseconds(timeout),
                              [&] { return !received.empty(); }))
            return false;
        *out = received.front();
        received.pop_front();
        return true;
    }

    // The codes received and not yet taken, in order.
    std::vector<uint32> Pending()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<uint32> codes;
        for (const BMessage& message : received)
            codes.push_back(message.what);
        return codes;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        received.clear();
    }

    // Waits until done holds for every message received so far, taken or not.
    bool WaitUntil(const std::function<bool(const std::vector<BMessage>&)>& done,
                   bigtime_t timeout = kWatchdog)
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, std::chrono::microseconds(timeout),
                                [&] { return done(history); });
    }

    std::vector<BMessage> History()
    {
        std::lock_guard<std::mutex> guard(lock);
        return history;
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<BMessage> received;  // protected by lock
    std::vector<BMessage> history;  // protected by lock; every message, in order
};
