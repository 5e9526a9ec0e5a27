/*
 * Stores each message twice under one lock: in a queue that the taking calls empty, and in a
 * history that only grows. The looper's thread fills both and signals arrived; a test's thread
 * waits there through Watchdog, which checks the condition until it holds or the time is up.
 */
#include "tests/support/MessageRecorder.h"

MessageRecorder::MessageRecorder(const char* name) : BLooper(name) {}

MessageRecorder* MessageRecorder::Start(const char* name)
{
    auto* recorder = new MessageRecorder(name);
    recorder->Run();
    return recorder;
}

void MessageRecorder::Stop()
{
    // BLooper wants its lock held for Quit, which also deletes the recorder. That is why no Unlock
    // follows, and why the pointer must not be used afterwards.
    Lock();
    Quit();
}

void MessageRecorder::MessageReceived(BMessage* message)
{
    std::lock_guard<std::mutex> guard(lock);
    received.push_back(*message);
    history.push_back(*message);
    threads.push_back(find_thread(nullptr));
    arrived.notify_all();
}

bool MessageRecorder::WaitFor(uint32 what, BMessage* out, bigtime_t timeout)
{
    std::unique_lock<std::mutex> guard(lock);
    // The condition itself discards: with A, B, C queued, waiting for C drops A and B. After a
    // time-out the messages that did not match are gone from the queue too, but not from the
    // history.
    bool found = Watchdog(timeout).Until(guard, arrived, [&] {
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

bool MessageRecorder::Next(BMessage* out, bigtime_t timeout)
{
    std::unique_lock<std::mutex> guard(lock);
    if (!Watchdog(timeout).Until(guard, arrived, [&] { return !received.empty(); }))
        return false;
    *out = received.front();
    received.pop_front();
    return true;
}

std::vector<uint32> MessageRecorder::Pending()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<uint32> codes;
    for (const BMessage& message : received)
        codes.push_back(message.what);
    return codes;
}

void MessageRecorder::Clear()
{
    std::lock_guard<std::mutex> guard(lock);
    received.clear();
}

std::vector<BMessage> MessageRecorder::History()
{
    std::lock_guard<std::mutex> guard(lock);
    return history;
}

std::vector<thread_id> MessageRecorder::Threads()
{
    std::lock_guard<std::mutex> guard(lock);
    return threads;
}

bool MessageRecorder::WaitUntil(const std::function<bool(const std::vector<BMessage>&)>& done,
                                bigtime_t timeout)
{
    std::unique_lock<std::mutex> guard(lock);
    return Watchdog(timeout).Until(guard, arrived, [&] { return done(history); });
}

std::vector<BMessage> MessageRecorder::WaitForCount(size_t count)
{
    std::unique_lock<std::mutex> guard(lock);
    // The result is ignored, so callers must check the size of what they get.
    Watchdog().Until(guard, arrived, [&] { return history.size() >= count; });
    return history;
}
