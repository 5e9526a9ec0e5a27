// Runs tests against the real Qt display server on the offscreen platform: the main thread
// runs the Qt event loop while the test's body drives windows from a thread of its own, as
// the application does. Every wait in the body has a time-out, so a lost message fails.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/interface/BWindow.h"
#include "platform/interface/qt/QtDisplay.h"
#include "platform/interface/qt/QtDisplayRobot.h"
#include "platform/interface/qt/QtDisplayServer.h"
#include "tests/support/WindowTestKit.h"

namespace testkit {

// A window that records every message it handles, with the thread that handled it.
class RecordingWindow : public BWindow {
public:
    explicit RecordingWindow(BRect frame) : BWindow(frame, "Qt test", B_TITLED_WINDOW, 0) {}

    void MessageReceived(BMessage* message) override
    {
        Record(*message);
    }

    bool QuitRequested() override
    {
        Record(BMessage('quit'));
        return false;  // the test closes it
    }

    std::vector<BMessage> WaitFor(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock);
        arrived.wait_for(guard, std::chrono::microseconds(kTimeout),
                         [&] { return received.size() >= count; });
        return received;
    }

    std::vector<thread_id> Threads()
    {
        std::lock_guard<std::mutex> guard(lock);
        return threads;
    }

private:
    void Record(const BMessage& message)
    {
        std::lock_guard<std::mutex> guard(lock);
        received.push_back(message);
        threads.push_back(find_thread(nullptr));
        arrived.notify_all();
    }

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<BMessage> received;  // protected by lock
    std::vector<thread_id> threads;  // protected by lock
};

class QtTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Off screen unless a screenshot under a real X server is wanted.
        if (getenv("VELMORA_SCREENSHOT") == nullptr)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The program's own way to make its server, which is a QtDisplayServer.
        server = static_cast<QtDisplayServer*>(CreateQtDisplayServer());
        if (server != nullptr)
            robot = std::make_unique<QtDisplayRobot>(server);
    }

    static void TearDownTestSuite()
    {
        robot.reset();
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(server, nullptr);
        DisplayServer::Install(server);
    }

    void TearDown() override { DisplayServer::Install(nullptr); }

    // Runs body on its own thread while this (the main) thread runs the Qt loop.
    void Scenario(const std::function<void()>& body)
    {
        std::thread driver([&] {
            body();
            server->StopEventLoop();
        });
        server->RunEventLoop();
        driver.join();
    }

    static void Close(BWindow* window)
    {
        window->Lock();
        window->Quit();
    }

    static inline QtDisplayServer* server = nullptr;
    static inline std::unique_ptr<QtDisplayRobot> robot;  // drives server
};

// The centre of a view, in its window's coordinates.
inline BPoint CentreOf(BWindow* window, BView* view)
{
    window->Lock();
    BRect frame = view->Frame();
    BPoint centre = view->Parent()->ConvertToWindow(
        BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2));
    window->Unlock();
    return centre;
}

}  // namespace testkit
