#include "tests/support/TestProducer.h"

#include <gtest/gtest.h>

#include "platform/media/BMediaRoster.h"

namespace {

// A frame that cannot go out is given back and not reported as sent, so a test waiting for
// it fails instead of going on as if the consumer had it.
TEST(TestProducerTest, AFrameThatCannotGoOutIsNotCountedAsSent)
{
    BMediaRoster* roster = BMediaRoster::Roster();
    std::atomic<bool> gone{false};
    TestProducer::Options options;
    options.destroyed = &gone;
    auto* producer = new TestProducer(options);
    ASSERT_EQ(roster->RegisterNode(producer), B_OK);

    ASSERT_EQ(producer->SendFrames(2), B_OK);  // connected to nothing
    // Answered on the control thread, so after the frames were handled.
    bigtime_t latency = 0;
    ASSERT_EQ(roster->GetLatencyFor(producer->Node(), &latency), B_OK);
    EXPECT_TRUE(producer->SentFrames().empty());
    EXPECT_TRUE(producer->WaitForAllBuffersBack());

    EXPECT_EQ(roster->ReleaseNode(producer->Node()), B_OK);
    EXPECT_TRUE(gone.load());
}

}  // namespace
