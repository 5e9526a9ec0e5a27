#include <gtest/gtest.h>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BTimedEventQueue.h"

namespace {

using Q = BTimedEventQueue;

std::vector<bigtime_t> Times(const BTimedEventQueue& queue)
{
    std::vector<bigtime_t> times;
    // Read through DoForEach, which leaves the queue as it is.
    const_cast<BTimedEventQueue&>(queue).DoForEach(
        [](media_timed_event* e, void* context) {
            static_cast<std::vector<bigtime_t>*>(context)->push_back(e->event_time);
            return true;
        },
        &times);
    return times;
}

TEST(TimedEventQueueTest, EventIsOneHundredTwentyEightBytesWithItsText)
{
    EXPECT_EQ(sizeof(media_timed_event), 128u);
    media_timed_event event(5, 0x400e, nullptr, 0, 7, 1803, "abc");
    EXPECT_STREQ(event.user_data, "abc");
    EXPECT_EQ(event.bigdata, 1803);
    EXPECT_EQ(event.data, 7);
}

TEST(TimedEventQueueTest, KeepsTimeOrderAndArrivalOrderForEqualTimes)
{
    BTimedEventQueue queue;
    for (bigtime_t t : {30, 10, 20, 10})
        ASSERT_EQ(queue.AddEvent(media_timed_event(t, Q::B_USER_EVENT + static_cast<int32>(t))), B_OK);
    media_timed_event tagged(10, Q::B_USER_EVENT + 99);
    queue.AddEvent(tagged);
    EXPECT_EQ(Times(queue), (std::vector<bigtime_t>{10, 10, 10, 20, 30}));
    media_timed_event last;
    ASSERT_TRUE(queue.FindFirstMatch(10, Q::B_AT_TIME, true, Q::B_USER_EVENT + 99, &last));
    EXPECT_EQ(queue.FirstEventTime(), 10);
    EXPECT_EQ(queue.LastEventTime(), 30);
    EXPECT_EQ(queue.AddEvent(media_timed_event(1, Q::B_ANY_EVENT)), B_BAD_VALUE);
    EXPECT_EQ(queue.AddEvent(media_timed_event(1, Q::B_NO_EVENT)), B_BAD_VALUE);
    EXPECT_EQ(queue.EventCount(), 5);
}

TEST(TimedEventQueueTest, FlushSelectsByTimeDirectionInclusivenessAndType)
{
    struct Case {
        bigtime_t time;
        Q::time_direction direction;
        bool inclusive;
        int32 type;
        std::vector<bigtime_t> left;
    } cases[] = {
        {0, Q::B_ALWAYS, true, Q::B_ANY_EVENT, {}},
        {0, Q::B_ALWAYS, true, Q::B_USER_EVENT + 1, {20, 40}},
        {20, Q::B_BEFORE_TIME, true, Q::B_ANY_EVENT, {30, 40}},
        {20, Q::B_BEFORE_TIME, false, Q::B_ANY_EVENT, {20, 30, 40}},
        {30, Q::B_AT_TIME, true, Q::B_ANY_EVENT, {10, 20, 40}},
        {30, Q::B_AFTER_TIME, true, Q::B_ANY_EVENT, {10, 20}},
        {30, Q::B_AFTER_TIME, false, Q::B_ANY_EVENT, {10, 20, 30}},
        {30, Q::B_AFTER_TIME, false, Q::B_USER_EVENT + 2, {10, 20, 30}},
        {15, Q::B_AFTER_TIME, false, Q::B_USER_EVENT + 2, {10, 30}},
    };
    for (const Case& c : cases) {
        BTimedEventQueue queue;
        queue.AddEvent(media_timed_event(10, Q::B_USER_EVENT + 1));
        queue.AddEvent(media_timed_event(20, Q::B_USER_EVENT + 2));
        queue.AddEvent(media_timed_event(30, Q::B_USER_EVENT + 1));
        queue.AddEvent(media_timed_event(40, Q::B_USER_EVENT + 2));
        queue.FlushEvents(c.time, c.direction, c.inclusive, c.type);
        EXPECT_EQ(Times(queue), c.left) << "time " << c.time << " direction " << c.direction;
    }
}

TEST(TimedEventQueueTest, FlushedBufferEventRecyclesItsBufferAndRemovalDoesNot)
{
    BBufferGroup group(256, 2);
    BBuffer* flushed = group.RequestBuffer(256, 0);
    BBuffer* removed = group.RequestBuffer(256, 0);
    ASSERT_NE(flushed, nullptr);
    ASSERT_NE(removed, nullptr);
    BTimedEventQueue queue;
    media_timed_event first(10, Q::B_HANDLE_BUFFER, flushed, Q::B_RECYCLE_BUFFER);
    media_timed_event second(20, Q::B_HANDLE_BUFFER, removed, Q::B_RECYCLE_BUFFER);
    queue.AddEvent(first);
    queue.AddEvent(second);
    ASSERT_EQ(queue.RemoveEvent(&second), B_OK);
    EXPECT_EQ(group.CountFreeBuffers(), 0) << "removing an event does not clean it up";
    queue.FlushEvents(0, Q::B_ALWAYS, true, Q::B_HANDLE_BUFFER);
    EXPECT_EQ(group.CountFreeBuffers(), 1);
    removed->Recycle();
}

TEST(TimedEventQueueTest, UserCleanupGoesToTheHook)
{
    BTimedEventQueue queue;
    int32 cleaned = 0;
    queue.SetCleanupHook([](const media_timed_event* event, void* context) {
        *static_cast<int32*>(context) += event->data;
    }, &cleaned);
    queue.AddEvent(media_timed_event(1, Q::B_USER_EVENT, nullptr, Q::B_USER_CLEANUP, 5, 0));
    queue.AddEvent(media_timed_event(2, Q::B_USER_EVENT, nullptr, Q::B_NO_CLEANUP, 100, 0));
    queue.FlushEvents(0, Q::B_ALWAYS);
    EXPECT_EQ(cleaned, 5);
    EXPECT_FALSE(queue.HasEvents());
}

}  // namespace
