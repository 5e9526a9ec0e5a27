/*
 * Runs BAlert::Go() against a HeadlessDisplayServer, where a responder plays the user and returns
 * the index of the button pressed. The display is a local object that DisplayServer::Install makes
 * current, so the alert tests install nullptr again before it goes out of scope. The last test
 * uses the event loop alone.
 */
#include "platform/interface/BAlert.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/interface/HeadlessDisplayServer.h"

TEST(BAlertTest, GoBlocksUntilTheResponderAnswers)
{
    HeadlessDisplayServer display;
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;    // protected by lock
    bool release = false;  // protected by lock
    AlertRequest seen;
    // Called while Go() waits for its answer. Waiting on changed gives lock up, which lets the
    // test see asked and set release; 1 is the index of "OK".
    display.SetAlertResponder([&](const AlertRequest& request) {
        std::unique_lock<std::mutex> guard(lock);
        seen = request;
        asked = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        return 1;
    });
    DisplayServer::Install(&display);

    auto answer = std::async(std::launch::async, [] {
        return (new BAlert("Title", "Text", "Cancel", "OK", nullptr, B_WIDTH_AS_USUAL,
                           B_WARNING_ALERT))
            ->Go();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return asked; }));
    }
    // A wait of zero only asks for the state: the responder was reached but not released, so Go()
    // must not have returned.
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
        changed.notify_all();
    }
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), 1);
    // Read without lock: the answer is in, so the responder has finished writing.
    EXPECT_EQ(seen.title, "Title");
    EXPECT_EQ(seen.buttons, (std::vector<std::string>{"Cancel", "OK"}));
    EXPECT_EQ(seen.type, B_WARNING_ALERT);
    DisplayServer::Install(nullptr);
}

TEST(BAlertTest, WithoutAResponderTheLastButtonAnswers)
{
    HeadlessDisplayServer display;
    DisplayServer::Install(&display);
    EXPECT_EQ((new BAlert("", "Can't find a video input!", "Quit"))->Go(), 0);
    // Indexes start at 0, so the last of three buttons is 2.
    EXPECT_EQ((new BAlert("", "x", "A", "B", "C"))->Go(), 2);
    DisplayServer::Install(nullptr);
}

TEST(DisplayServerTest, AStopBeforeTheLoopMakesItReturnAtOnce)
{
    HeadlessDisplayServer display;
    display.StopEventLoop();
    display.RunEventLoop();  // returns: the stop was kept
    SUCCEED();
}
