/*
 * Exercises how StreamShore keeps its observers and hands messages to them, with two recorders
 * that run on their own and so receive asynchronously. Each test adds handlers to a fresh
 * StreamShore and checks return values, the observer count or what the recorders got. Where a
 * message must not arrive, the order of arrival can show it: a fence broadcast afterwards has to
 * be the next thing that recorder sees.
 */
#include <gtest/gtest.h>

#include "capture/StreamShore.h"
#include "platform/app/BMessage.h"
#include "tests/support/MessageRecorder.h"

namespace {

class StreamShoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        first = new MessageRecorder("first");
        second = new MessageRecorder("second");
        first->Run();
        second->Run();
    }
    void TearDown() override
    {
        first->Stop();
        second->Stop();
    }

    // A message that every observer gets after what the test sent, so that "nothing else
    // arrived" can be checked without waiting on time.
    void Fence(StreamShore& shore) { shore.UpdateObservers('fnce'); }

    MessageRecorder* first = nullptr;
    MessageRecorder* second = nullptr;
};

TEST_F(StreamShoreTest, BroadcastReachesEveryObserver)
{
    StreamShore shore;
    ASSERT_NE(shore.AddObserver(first, nullptr), nullptr);
    ASSERT_NE(shore.AddObserver(second, nullptr), nullptr);
    BMessage message('crcp');
    message.AddInt32("Frame", 7);
    shore.UpdateObservers(&message);
    BMessage got;
    ASSERT_TRUE(first->WaitFor('crcp', &got));
    EXPECT_EQ(got.FindInt32("Frame"), 7);
    ASSERT_TRUE(second->WaitFor('crcp', &got));
    EXPECT_EQ(got.FindInt32("Frame"), 7);
}

TEST_F(StreamShoreTest, InitialMessageGoesToTheNewObserverAlone)
{
    StreamShore shore;
    shore.AddObserver(first, nullptr);
    BMessage initial('rbcf');
    shore.AddObserver(second, &initial);
    // Sent after the initial message, so if that had gone to first as well, first would read
    // 'rbcf' ahead of 'fnce' below.
    Fence(shore);
    BMessage got;
    ASSERT_TRUE(second->Next(&got));
    EXPECT_EQ(got.what, 'rbcf');
    ASSERT_TRUE(first->Next(&got));
    EXPECT_EQ(got.what, 'fnce');
}

TEST_F(StreamShoreTest, RemovedObserverGetsFarewellAndNothingMore)
{
    StreamShore shore;
    shore.AddObserver(first, nullptr);
    shore.AddObserver(second, nullptr);
    BMessage farewell('bye!');
    EXPECT_EQ(shore.RemoveObserver(first, &farewell), 0);
    EXPECT_EQ(shore.CountObservers(), 1);
    // The removal comes before this broadcast and the fence, so both are for second alone and
    // first's messages end with the farewell.
    shore.UpdateObservers('cpbf');
    Fence(shore);
    BMessage got;
    ASSERT_TRUE(first->Next(&got));
    EXPECT_EQ(got.what, 'bye!');
    EXPECT_TRUE(first->Pending().empty());
    ASSERT_TRUE(second->WaitFor('fnce'));
}

TEST_F(StreamShoreTest, RemovingAnUnknownOrNullHandlerFails)
{
    StreamShore shore;
    shore.AddObserver(first, nullptr);
    // second is running and could be an observer; the call fails because it was not added to this
    // shore. Neither failed removal may disturb first, hence the count of 1.
    EXPECT_EQ(shore.RemoveObserver(second, nullptr), -1);
    EXPECT_EQ(shore.RemoveObserver(nullptr, nullptr), -1);
    EXPECT_EQ(shore.CountObservers(), 1);
}

TEST_F(StreamShoreTest, HandlerWithoutLooperIsNotAdded)
{
    StreamShore shore;
    // A valid handler that belongs to no looper has nowhere to receive messages, so it is refused
    // just as null is.
    BHandler loose("loose");
    EXPECT_EQ(shore.AddObserver(&loose, nullptr), nullptr);
    EXPECT_EQ(shore.AddObserver(nullptr, nullptr), nullptr);
    EXPECT_EQ(shore.CountObservers(), 0);
}

TEST_F(StreamShoreTest, ObserverWhoseLooperIsGoneIsSkippedAndKept)
{
    StreamShore shore;
    auto* gone = new MessageRecorder("gone");
    gone->Run();
    shore.AddObserver(gone, nullptr);
    shore.AddObserver(first, nullptr);
    // Stopped while still registered, and added ahead of first: a broadcast that gave up at the
    // dead observer could leave first without its message. The count of 2 shows that the failed
    // delivery does not remove the entry.
    gone->Stop();
    shore.UpdateObservers('cpbf');
    EXPECT_TRUE(first->WaitFor('cpbf'));
    EXPECT_EQ(shore.CountObservers(), 2);
}

}  // namespace
