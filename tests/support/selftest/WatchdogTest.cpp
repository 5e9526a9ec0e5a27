/*
 * Runs the waits once with another thread that fulfils the condition and once with one that does
 * nothing, then tries a watchdog that has expired from the start.
 */
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(WatchdogTest, AWaitEndsWhenItsConditionHoldsOrFailsWhenTheTimeRunsOut)
{
    for (bool comes : {true, false}) {
        SCOPED_TRACE(comes ? "it comes" : "it never comes");
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;  // protected by lock
        std::atomic<bool> polled{false};
        std::thread other([&] {
            if (!comes)
                return;
            std::lock_guard<std::mutex> guard(lock);
            done = true;
            // A separate atomic, since WaitUntil polls without holding the lock that protects
            // done.
            polled.store(true);
            changed.notify_all();
        });
        // Short enough for a test, long enough for the other thread to come on a busy machine.
        const bigtime_t timeout = comes ? Watchdog::kTimeout : 50000;
        // A notification sent before this wait begins is not lost, because the predicate is
        // checked before sleeping.
        EXPECT_EQ(Watchdog::WaitOn(lock, changed, [&] { return done; }, timeout), comes);
        EXPECT_EQ(Watchdog::WaitUntil([&] { return polled.load(); }, timeout), comes);
        other.join();
    }
}

TEST(WatchdogTest, AnExpiredWatchdogFailsAWaitUnlessItsConditionAlreadyHolds)
{
    // The deadline is the current time, and Expired compares with >=, so it holds at once.
    Watchdog watchdog(0);
    EXPECT_TRUE(watchdog.Expired());
    EXPECT_EQ(watchdog.Remaining(), 0);
    EXPECT_TRUE(watchdog.Until([] { return true; })) << "a condition that holds is never late";
    EXPECT_FALSE(watchdog.Until([] { return false; }));
}

}  // namespace
