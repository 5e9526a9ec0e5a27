/*
 * Checks the clock behind media nodes in two ways: the roster's shared system time source, which
 * must follow system_time() exactly, and a separately registered one that is stopped, started and
 * seeked through roster calls. Each conversion is tested in both directions, with latency
 * subtracted when going back to real time. The second test needs its order: start and seek share
 * one real time, so later results are plain offsets from it.
 */
#include <gtest/gtest.h>

#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/nodes/SystemTimeSource.h"

namespace {

TEST(TimeSourceTest, SystemTimeSourceRunsAtRealTime)
{
    BMediaRoster* roster = BMediaRoster::Roster();
    media_node node;
    ASSERT_EQ(roster->GetTimeSource(&node), B_OK);
    EXPECT_NE(node.kind & B_TIME_SOURCE, 0u);
    BTimeSource* source = BMediaRoster::SystemTimeSource();
    EXPECT_EQ(source->ID(), node.node);
    EXPECT_TRUE(source->IsRunning());
    // Two direct clock readings bracket Now(), so the check needs no tolerance for the time
    // between calls.
    bigtime_t before = system_time();
    bigtime_t now = source->Now();
    bigtime_t after = system_time();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_EQ(source->PerformanceTimeFor(123456), 123456);
    // The second argument is a latency: 123456 - 1000 = 122456, the moment work must begin to be
    // on time.
    EXPECT_EQ(source->RealTimeFor(123456, 1000), 122456);
    // Releasing the system time source does nothing: it is the framework's.
    EXPECT_EQ(roster->ReleaseNode(node), B_OK);
    EXPECT_TRUE(source->IsRunning());
}

TEST(TimeSourceTest, StartSeekAndStopThroughTheRoster)
{
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* clock = new SystemTimeSource();
    ASSERT_EQ(roster->RegisterNode(clock), B_OK);
    media_node node = clock->Node();

    ASSERT_EQ(roster->StopTimeSource(node, 0, true), B_OK);
    EXPECT_FALSE(clock->IsRunning());
    bigtime_t frozen = clock->Now();
    snooze(2000);
    EXPECT_EQ(clock->Now(), frozen) << "a stopped time source stands still";

    bigtime_t real = BTimeSource::RealTime();
    ASSERT_EQ(roster->StartTimeSource(node, real), B_OK);
    // Pins performance time 0 to real, so real + 40000 reads as 40000.
    ASSERT_EQ(roster->SeekTimeSource(node, 0, real), B_OK);
    EXPECT_TRUE(clock->IsRunning());
    EXPECT_EQ(clock->PerformanceTimeFor(real), 0);
    EXPECT_EQ(clock->PerformanceTimeFor(real + 40000), 40000);
    EXPECT_EQ(clock->RealTimeFor(40000, 0), real + 40000);
    EXPECT_EQ(clock->RealTimeFor(40000, 5000), real + 35000);

    // Only time sources take time source operations.
    media_node notATimeSource = node;
    // Only kind differs from the valid node, so the refusal must come from that field.
    notATimeSource.kind = 0;
    EXPECT_EQ(roster->StartTimeSource(notATimeSource, real), B_MEDIA_BAD_NODE);

    // MakeTimeSourceFor gives a node's time source with a reference to drop.
    BTimeSource* made = roster->MakeTimeSourceFor(node);
    EXPECT_EQ(made, BMediaRoster::SystemTimeSource()) << "a time source is not its own master";
    made->Release();
    EXPECT_EQ(roster->ReleaseNode(node), B_OK);
}

}  // namespace
