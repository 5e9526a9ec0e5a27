/*
 * Exercises the time-ordered queue of media events: insertion, lookup, removal, flushing and the
 * cleanup an event asks for when it is flushed. Small tests pin down each rule with a handful of
 * events, and a long random run then compares the queue with a sorted vector after every step.
 * Expected contents are read back with Times(), which visits events in queue order. Removing an
 * event hands its cleanup to the caller, whereas flushing performs it.
 */
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/BTimedEventQueue.h"

namespace {

using Q = BTimedEventQueue;

// The callback captures nothing and so converts to a plain function pointer; the vector reaches it
// through the context argument. It returns true for each event so that the walk reaches the end.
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
    // The values differ so that swapped arguments would show: 7 lands in data, 1803 in bigdata and
    // the text in user_data.
    media_timed_event event(5, 0x400e, nullptr, 0, 7, 1803, "abc");
    EXPECT_STREQ(event.user_data, "abc");
    EXPECT_EQ(event.bigdata, 1803);
    EXPECT_EQ(event.data, 7);
}

TEST(TimedEventQueueTest, KeepsTimeOrderAndArrivalOrderForEqualTimes)
{
    BTimedEventQueue queue;
    // Each type is offset by its time, so the event tagged 99 below can be told from the two
    // others at time 10.
    for (bigtime_t t : {30, 10, 20, 10})
        ASSERT_EQ(queue.AddEvent(media_timed_event(t, Q::B_USER_EVENT + static_cast<int32>(t))), B_OK);
    media_timed_event tagged(10, Q::B_USER_EVENT + 99);
    queue.AddEvent(tagged);
    EXPECT_EQ(Times(queue), (std::vector<bigtime_t>{10, 10, 10, 20, 30}));
    media_timed_event last;
    ASSERT_TRUE(queue.FindFirstMatch(10, Q::B_AT_TIME, true, Q::B_USER_EVENT + 99, &last));
    EXPECT_EQ(queue.FirstEventTime(), 10);
    EXPECT_EQ(queue.LastEventTime(), 30);
    // The wildcard and the empty type are no types for a stored event. Both are refused and the
    // count stays at 5.
    EXPECT_EQ(queue.AddEvent(media_timed_event(1, Q::B_ANY_EVENT)), B_BAD_VALUE);
    EXPECT_EQ(queue.AddEvent(media_timed_event(1, Q::B_NO_EVENT)), B_BAD_VALUE);
    EXPECT_EQ(queue.EventCount(), 5);
}

TEST(TimedEventQueueTest, FlushSelectsByTimeDirectionInclusivenessAndType)
{
    struct Case {
        bigtime_t time;
        Q::time_direction direction;
        // Decides whether an event at exactly the given time goes too: flushing before 20 leaves
        // 30 and 40 when true, but 20, 30 and 40 when false.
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
        // A new queue for each row, since a flush is destructive. Types alternate over the times
        // 10, 20, 30 and 40, so a flush after 15 for type +2 takes 20 and 40 and leaves 10 and 30.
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
    // Both buffers of the group are taken, so the free count starts at 0 and each recycled buffer
    // adds one. The group is declared before the queue and therefore outlives it.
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
    // The event is matched from the caller's own copy, not from a pointer into the queue.
    ASSERT_EQ(queue.RemoveEvent(&second), B_OK);
    EXPECT_EQ(group.CountFreeBuffers(), 0) << "removing an event does not clean it up";
    queue.FlushEvents(0, Q::B_ALWAYS, true, Q::B_HANDLE_BUFFER);
    EXPECT_EQ(group.CountFreeBuffers(), 1);
    // With its event removed, nothing in the queue will recycle this buffer any more, so the test
    // does it.
    removed->Recycle();
}

TEST(TimedEventQueueTest, UserCleanupGoesToTheHook)
{
    BTimedEventQueue queue;
    int32 cleaned = 0;
    // The hook adds up the data of the events it is given. Only the first event asks for user
    // cleanup, so the sum is 5; it would be 105 if the second reached the hook as well.
    queue.SetCleanupHook([](const media_timed_event* event, void* context) {
        *static_cast<int32*>(context) += event->data;
    }, &cleaned);
    queue.AddEvent(media_timed_event(1, Q::B_USER_EVENT, nullptr, Q::B_USER_CLEANUP, 5, 0));
    queue.AddEvent(media_timed_event(2, Q::B_USER_EVENT, nullptr, Q::B_NO_CLEANUP, 100, 0));
    queue.FlushEvents(0, Q::B_ALWAYS);
    EXPECT_EQ(cleaned, 5);
    EXPECT_FALSE(queue.HasEvents());
}

// Long runs of adds and removals from the front, the middle and by flushing, against a plain
// sorted list: the queue reuses the slots its first events leave, which must never show.
TEST(TimedEventQueueTest, MatchesASortedListOverLongMixedRuns)
{
    // A fixed seed repeats the same sequence on every run, so a reported step number can be
    // reached again.
    std::mt19937 random(12);
    BTimedEventQueue queue;
    std::vector<media_timed_event> model;
    int32 serial = 0;
    for (int step = 0; step < 20000; step++) {
        int op = static_cast<int>(random() % 10);
        // Mostly streams (adds at the end, removals at the front), as a control loop does,
        // with bursts that build a backlog and drain it.
        bool backlog = (step / 2000) % 2 == 0;
        // In a backlog phase six of ten operations add and two take the first event, so the queue
        // grows; in the other phase it is four against four. The phases swap every 2000 steps.
        if (op < (backlog ? 6 : 4)) {
            // Times drift upward with a jitter of 0 to 3, which gives many equal times and some
            // late arrivals. At step 6000 the time is 2000 to 2003. The serial number in data
            // identifies each event among equals.
            media_timed_event event(static_cast<bigtime_t>(step / 3 + random() % 4),
                                    Q::B_USER_EVENT, nullptr, Q::B_NO_CLEANUP, serial++, 0);
            ASSERT_EQ(queue.AddEvent(event), B_OK);
            // upper_bound finds the place after all equal times, which keeps arrival order in the
            // model.
            auto at = std::upper_bound(model.begin(), model.end(), event.event_time,
                                       [](bigtime_t t, const media_timed_event& e) {
                                           return t < e.event_time;
                                       });
            model.insert(at, event);
        } else if (op < 8) {
            media_timed_event taken;
            // Taking the first event must succeed exactly when the model has one.
            ASSERT_EQ(queue.RemoveFirstEvent(&taken) == B_OK, !model.empty());
            if (!model.empty()) {
                EXPECT_EQ(taken.data, model.front().data);
                model.erase(model.begin());
            }
        } else if (op == 8 && !model.empty()) {
            size_t index = random() % model.size();
            // Other events may share this time, so the queue has to remove the very one with this
            // serial; otherwise the two orders drift apart.
            ASSERT_EQ(queue.RemoveEvent(&model[index]), B_OK);
            model.erase(model.begin() + static_cast<ptrdiff_t>(index));
        } else if (random() % 50 == 0) {
            // The flush is exclusive, so events at exactly this time stay, and the model's test is
            // a strict less-than to match.
            bigtime_t before = static_cast<bigtime_t>(step / 3);
            queue.FlushEvents(before, Q::B_BEFORE_TIME, false);
            model.erase(std::remove_if(model.begin(), model.end(),
                                       [&](const media_timed_event& e) {
                                           return e.event_time < before;
                                       }),
                        model.end());
        }
        ASSERT_EQ(queue.EventCount(), static_cast<int32>(model.size())) << "step " << step;
        media_timed_event first, last;
        ASSERT_EQ(queue.FirstEvent(&first), !model.empty());
        ASSERT_EQ(queue.LastEvent(&last), !model.empty());
        if (!model.empty()) {
            ASSERT_EQ(first.data, model.front().data) << "step " << step;
            ASSERT_EQ(last.data, model.back().data) << "step " << step;
        }
    }
    // The steps compare only the count and both ends; this last walk compares the whole order.
    std::vector<int32> seen;
    queue.DoForEach(
        [](media_timed_event* e, void* context) {
            static_cast<std::vector<int32>*>(context)->push_back(e->data);
            return true;
        },
        &seen);
    std::vector<int32> expected;
    for (const media_timed_event& e : model)
        expected.push_back(e.data);
    EXPECT_EQ(seen, expected);
}

}  // namespace
