#include "platform/app/BMessageRunner.h"

#include <chrono>

#include "platform/app/BMessage.h"

BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
                               int32 count)
    : target(target), interval(interval), remaining(count)
{
    if (message == nullptr || interval < 1 || count == 0) {
        status = B_BAD_VALUE;
        return;
    }
    this->message = std::make_unique<BMessage>(*message);
    status = B_OK;
    thread = std::thread([this] { Run(); });
}

BMessageRunner::~BMessageRunner()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    stopped.notify_all();
    if (thread.joinable())
        thread.join();
}

void BMessageRunner::Run()
{
    auto next = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> guard(lock);
    while (remaining != 0) {
        next += std::chrono::microseconds(interval);
        if (stopped.wait_until(guard, next, [this] { return stopping; }))
            return;
        // Sent without the lock, and given up after one interval when the target's queue
        // stays full: the target's own thread may be the one deleting the runner.
        guard.unlock();
        BMessage copy(*message);
        target.SendMessage(&copy, static_cast<BHandler*>(nullptr), interval);
        guard.lock();
        if (remaining > 0)
            remaining--;
    }
}
