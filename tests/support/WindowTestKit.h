// Helpers for tests of windows and views: waiting on a window with a time-out and a headless
// display server installed for the test.
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "platform/app/BMessage.h"
#include "platform/app/BMessenger.h"
#include "platform/interface/BWindow.h"
#include "platform/interface/HeadlessDisplayServer.h"
#include "platform/interface/InputMessages.h"
#include "tests/support/Watchdog.h"

namespace testkit {

constexpr bigtime_t kTimeout = Watchdog::kTimeout;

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
