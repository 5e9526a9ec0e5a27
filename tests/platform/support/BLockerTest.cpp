#include <thread>

#include <gtest/gtest.h>

#include "platform/support/BLocker.h"

TEST(BLocker, RecursiveTimedAndExclusive)
{
    BLocker lock("test");
    ASSERT_TRUE(lock.Lock());
    ASSERT_EQ(lock.LockWithTimeout(0), B_OK);  // the holder may take it again
    EXPECT_EQ(lock.CountLocks(), 2);

    status_t other = B_OK;
    std::thread([&] { other = lock.LockWithTimeout(1000); }).join();
    EXPECT_EQ(other, B_TIMED_OUT);

    lock.Unlock();
    EXPECT_TRUE(lock.IsLocked());
    lock.Unlock();
    EXPECT_FALSE(lock.IsLocked());
    lock.Unlock();  // not held: nothing happens

    // Timed and plain locking hand the protected data over between threads (checked by
    // ThreadSanitizer in the sanitizer builds).
    int shared = 0;
    std::thread writer([&] {
        for (int i = 0; i < 1000; i++) {
            while (lock.LockWithTimeout(100) != B_OK) {
            }
            shared++;
            lock.Unlock();
        }
    });
    for (int i = 0; i < 1000; i++) {
        lock.Lock();
        shared++;
        lock.Unlock();
    }
    writer.join();
    EXPECT_EQ(shared, 2000);
}
