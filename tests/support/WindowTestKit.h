// Helpers for tests of windows and views: waiting on a window with a time-out, a looper that
// records what reaches it, and a headless display server installed for the test.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BWindow.h"
#include "platform/interface/HeadlessDisplayServer.h"
#include "platform/interface/InputMessages.h"

namespace testkit {

constexpr bigtime_t kTimeout = 10000000;  // a lost message fails the test instead of hanging it

// Waits until the window has handled every message sent to it before.
inline status_t Settle(BWindow* window)
{
    BMessage barrier(B_SYNC_BARRIER);
    BMessage reply;
    return BMessenger(window).SendMessage(&barrier, &reply, kTimeout, kTimeout);
}

// Sends input to a view (mouse) or to the window's focus (keys, with a null view).
inline void Send(BWindow* window, BHandler* view, const BMessage& message)
{
    BMessage copy(message);
    BMessenger target(view, window);
    ASSERT_EQ(target.SendMessage(&copy), B_OK);
}

// A looper that keeps a copy of every message it gets.
class Recorder : public BLooper {
public:
    Recorder() : BLooper("recorder") { Run(); }

    void MessageReceived(BMessage* message) override
    {
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(*message);
        threads.push_back(find_thread(nullptr));
        arrived.notify_all();
    }

    // The first count messages, waiting for them at most kTimeout.
    std::vector<BMessage> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        arrived.wait_for(guard, std::chrono::microseconds(kTimeout),
                         [&] { return received.size() >= count; });
        return received;
    }

    std::vector<BMessage> Received()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }

    std::vector<thread_id> Threads()
    {
        std::lock_guard<std::mutex> guard(lock);
        return threads;
    }

    void Stop()
    {
        Lock();
        Quit();
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<BMessage> received;  // protected by lock
    std::vector<thread_id> threads;  // protected by lock
};

// Installs a headless display server for the test and closes the windows it made.
class HeadlessTest : public testing::Test {
protected:
    void SetUp() override { DisplayServer::Install(&display); }

    void TearDown() override
    {
        for (BWindow* window : windows) {
            window->Lock();
            window->Quit();
        }
        DisplayServer::Install(nullptr);
    }

    BWindow* Open(BRect frame = BRect(10, 10, 409, 309))
    {
        auto* window = new BWindow(frame, "test", B_TITLED_WINDOW, 0);
        windows.push_back(window);
        return window;
    }

    HeadlessDisplayServer display;
    std::vector<BWindow*> windows;
};

}  // namespace testkit
