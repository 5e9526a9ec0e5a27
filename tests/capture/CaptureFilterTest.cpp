#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Settings.h"
#include "capture/CaptureDefs.h"
#include "capture/CaptureFilter.h"
#include "capture/PostMediaEvent.h"
#include "capture/RingFile.h"
#include "display/BitmapBufferList.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/SystemTimeSource.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileLock.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/TestProducer.h"
#include "tests/support/Watchdog.h"

using namespace capture_test;

namespace {

// The test pattern runs fast so that a ring fills quickly; the frames are tiny, so the disk
// keeps up whatever the speed of the machine.
constexpr float kPatternRate = 200.0f;
constexpr uint32 kObserverMark = 'mark';

std::vector<int32> FramesOf(const std::vector<BMessage>& history, uint32 what)
{
    std::vector<int32> frames;
    for (const BMessage& message : history) {
        if (message.what == what)
            frames.push_back(message.FindInt32(kSlotField));  // kCaptureHeadField in 'crcp'
    }
    return frames;
}

BMessage LastOf(const std::vector<BMessage>& history, uint32 what)
{
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (it->what == what)
            return *it;
    }
    return BMessage();
}

int32 CountOf(const std::vector<BMessage>& history, uint32 what)
{
    int32 count = 0;
    for (const BMessage& message : history)
        count += message.what == what ? 1 : 0;
    return count;
}

std::vector<uint8> SlotBytes(const std::string& path, int32 slot)
{
    std::vector<uint8> bytes(kBytesPerFrame);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(slot) * kBytesPerFrame);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), kBytesPerFrame))
        bytes.clear();
    return bytes;
}

// The stamp of the frame in ring slot `slot`; -1 when there is none.
int64 SlotStamp(const std::string& path, int32 slot)
{
    std::vector<uint8> bytes = SlotBytes(path, slot);
    return bytes.empty() ? -1 : StampOf(bytes.data());
}

// The node's output and input as it hands them out; on its control thread.
media_output OutputOf(CaptureFilter* node)
{
    int32 cookie = 0;
    media_output output;
    EXPECT_EQ(node->GetNextOutput(&cookie, &output), B_OK);
    return output;
}

media_input InputOf(CaptureFilter* node)
{
    int32 cookie = 0;
    media_input input;
    EXPECT_EQ(node->GetNextInput(&cookie, &input), B_OK);
    return input;
}

class CaptureNodeTest : public testing::Test {
protected:
    struct Link {
        media_output output;
        media_input input;
    };

    void SetUp() override
    {
        roster = BMediaRoster::Roster();
        ringPath = dir.File("velmora.ring");
        settings.SetString("RingBufferFilename", ringPath.c_str());
        settings.SetInt32("RingBufferFrameCount", 900);
        settings.SetBool("CaptureOn", true);
        settings.SetFloat("RawVideoFPS", kPatternRate);
        settings.SetInt32("RawVideoWidth", kWidth);
        settings.SetInt32("RawVideoHeight", kHeight);
        settings.SetInt32("RawVideoFormat", B_RGB32);
        observer = new MessageRecorder("CaptureObserver");
        observer->Run();
    }

    void TearDown() override
    {
        if (producer != nullptr)
            roster->StopNode(producer->Node(), 0, true);
        if (capture != nullptr)
            roster->StopNode(capture->Node(), 0, true);
        // The input first: the producer then lets go of any group the sink lent it.
        for (const Link& link : links) {
            roster->Disconnect(link.output.node.node, link.output.source, link.input.node.node,
                               link.input.destination);
        }
        if (producer != nullptr)
            roster->ReleaseNode(producer->Node());
        if (capture != nullptr)
            roster->ReleaseNode(capture->Node());
        if (sink != nullptr)
            roster->ReleaseNode(sink->Node());
        if (clock != nullptr)
            roster->ReleaseNode(clock->Node());
        observer->Stop();
    }

    void MakeCapture(int32 frameCount)
    {
        settings.SetInt32("RingBufferFrameCount", frameCount);
        capture = new ProbedCaptureFilter(B_MEDIA_RAW_VIDEO, &bitmaps, &settings);
        ASSERT_EQ(roster->RegisterNode(capture), B_OK);
        ASSERT_EQ(Post(evt_add_observer, static_cast<BHandler*>(observer)), B_OK);
        ASSERT_TRUE(observer->WaitFor(msg_format_set));
    }

    // The capture node on a time source of its own that stands still, so that "now" is the
    // same at every buffer.
    void FreezeCaptureTime()
    {
        clock = new SystemTimeSource();
        ASSERT_EQ(roster->RegisterNode(clock), B_OK);
        ASSERT_EQ(roster->StopTimeSource(clock->Node(), 0, true), B_OK);
        ASSERT_EQ(roster->SetTimeSourceFor(capture->ID(), clock->ID()), B_OK);
    }

    status_t Post(uint32 type, void* pointer = nullptr, int64 bigData = 0,
                  const char* text = nullptr)
    {
        return PostMediaEvent(capture->ControlPort(), type, pointer, 0, bigData, text);
    }

    void Connect(const media_node& from, const media_node& to, media_format format)
    {
        media_output output;
        media_input input;
        int32 count = 0;
        ASSERT_EQ(roster->GetFreeOutputsFor(from, &output, 1, &count), B_OK);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(roster->GetFreeInputsFor(to, &input, 1, &count), B_OK);
        ASSERT_EQ(count, 1);
        Link link;
        ASSERT_EQ(roster->Connect(output.source, input.destination, &format, &link.output,
                                  &link.input),
                  B_OK);
        links.push_back(link);
    }

    void UsePattern()
    {
        producer = new TestPatternNode();
        ASSERT_EQ(roster->RegisterNode(producer), B_OK);
        Connect(producer->Node(), capture->Node(), RawFormat(kPatternRate));
    }

    void UseFeeder()
    {
        feeder = new TestProducer(FeederOptions(kPatternRate));
        producer = feeder;
        ASSERT_EQ(roster->RegisterNode(feeder), B_OK);
        Connect(feeder->Node(), capture->Node(), RawFormat(kPatternRate));
    }

    void UseSink(bool lend = false, bigtime_t latency = 30000)
    {
        sink = new FrameSink(lend);
        sink->latency.store(latency);
        ASSERT_EQ(roster->RegisterNode(sink), B_OK);
        media_format format;
        format.type = B_MEDIA_RAW_VIDEO;
        Connect(capture->Node(), sink->Node(), format);
    }

    bigtime_t NowFor(const media_node& node)
    {
        BTimeSource* source = roster->MakeTimeSourceFor(node);
        bigtime_t now = source->Now();
        source->Release();
        return now;
    }

    // Starts the capture node and waits until it records: started, with the writer's pool.
    void StartCapture(run_mode runMode)
    {
        ASSERT_EQ(roster->SetRunModeNode(capture->Node(), runMode), B_OK);
        ASSERT_EQ(roster->StartNode(capture->Node(), NowFor(capture->Node())), B_OK);
        Watchdog::WaitUntil([&] { return capture->Probe().hasWriterPool; });
        ASSERT_TRUE(capture->Probe().hasWriterPool);
    }

    void StartProducer()
    {
        ASSERT_EQ(roster->StartNode(producer->Node(), NowFor(producer->Node())), B_OK);
    }

    // Stops the input, then waits until every frame it sent is handled and on disk.
    void StopProducer()
    {
        ASSERT_EQ(roster->StopNode(producer->Node(), 0, true), B_OK);
        capture->Probe();
        capture->Probe();
    }

    // Returns once the observer has received every notification sent before.
    void SyncObserver()
    {
        int32 marks = CountOf(observer->History(), kObserverMark);
        ASSERT_EQ(observer->PostMessage(kObserverMark), B_OK);
        ASSERT_TRUE(observer->WaitUntil([&](const std::vector<BMessage>& history) {
            return CountOf(history, kObserverMark) > marks;
        }));
    }

    bool WaitForCaptured(size_t count)
    {
        return observer->WaitUntil([&](const std::vector<BMessage>& history) {
            return FramesOf(history, msg_frame_captured).size() >= count;
        });
    }

    // Feeds one more frame and gives the capture head it was recorded with; -1 when none.
    int32 HeadAfterOneMoreFrame()
    {
        size_t before = FramesOf(observer->History(), msg_frame_captured).size();
        if (feeder->SendFrames(1, 0) != B_OK || !WaitForCaptured(before + 1))
            return -1;
        return FramesOf(observer->History(), msg_frame_captured).back();
    }

    // Feeds frames a writer chunk at a time, each batch recorded and on disk before the next
    // goes, so that the writer is never behind and every frame reaches the ring.
    void FeedRecorded(int32 frames)
    {
        size_t captured = FramesOf(observer->History(), msg_frame_captured).size();
        for (int32 sent = 0; sent < frames;) {
            int32 batch = std::min(frames - sent, kWriterFramesPerChunk);
            ASSERT_EQ(feeder->SendFrames(batch, 0), B_OK);
            sent += batch;
            captured += static_cast<size_t>(batch);
            ASSERT_TRUE(WaitForCaptured(captured)) << "frame " << sent << " not recorded";
            capture->Probe();
        }
    }

    bool WaitForFrame(uint32 what, int32 frame)
    {
        return observer->WaitUntil([&](const std::vector<BMessage>& history) {
            for (int32 seen : FramesOf(history, what)) {
                if (seen == frame)
                    return true;
            }
            return false;
        });
    }

    bool WaitForCount(uint32 what, int32 count)
    {
        return observer->WaitUntil([&](const std::vector<BMessage>& history) {
            return CountOf(history, what) >= count;
        });
    }

    // The node is online: frames from the restarted test pattern reach the display, which
    // they do in no other mode.
    void ExpectLivePictureShown()
    {
        size_t shown = sink->Frames().size();
        StartProducer();
        ASSERT_TRUE(sink->WaitForFrames(shown + 3));
    }

    // Records at least `frames` frames from the test pattern, then stops it and pauses.
    void RecordAndPause(int32 frameCount, size_t frames)
    {
        MakeCapture(frameCount);
        UsePattern();
        UseSink();
        StartCapture(B_OFFLINE);
        StartProducer();
        ASSERT_TRUE(WaitForCaptured(frames));
        StopProducer();
        ASSERT_EQ(Post(evt_go_offline), B_OK);
        ASSERT_TRUE(WaitForCount(msg_capture_offline, 1));
        // The last live frames the node sent before it went offline may still be on their
        // way to the display; a test counting what the display received starts after them.
        ASSERT_TRUE(sink->Sync());
    }

    BMediaRoster* roster = nullptr;
    TempDirectory dir;
    std::string ringPath;
    Settings settings;
    BitmapBufferList bitmaps;
    MessageRecorder* observer = nullptr;
    ProbedCaptureFilter* capture = nullptr;
    BMediaNode* producer = nullptr;
    TestProducer* feeder = nullptr;  // the producer, when it is a feeder
    FrameSink* sink = nullptr;
    SystemTimeSource* clock = nullptr;
    std::vector<Link> links;
};

// #pragma mark - Ring geometry

class RingWrapTest : public CaptureNodeTest, public testing::WithParamInterface<int32> {};

TEST_P(RingWrapTest, FrameAfterAFullRingStartsItOverAtSlotZero)
{
    const int32 n = GetParam();
    MakeCapture(n);
    UsePattern();
    UseSink();
    StartCapture(B_OFFLINE);
    StartProducer();
    // 16 frames into the second pass the chunk of its slots 0 to 14 goes to the writer.
    ASSERT_TRUE(WaitForCaptured(static_cast<size_t>(n) + 16));
    StopProducer();

    std::vector<int32> heads = FramesOf(observer->History(), msg_frame_captured);
    ASSERT_GE(heads.size(), static_cast<size_t>(n) + 16);
    for (int32 i = 0; i < n + 16; i++)
        ASSERT_EQ(heads[i], i < n ? i + 1 : i - n + 1) << "notification " << i;

    // Every input frame was recorded, so slot k holds frame k and slot 0 now frame N.
    EXPECT_EQ(SlotStamp(ringPath, n - 1), n - 1);
    for (int32 k = 0; k < 15; k++)
        EXPECT_EQ(SlotStamp(ringPath, k), n + k) << "slot " << k;
    // The last chunk of the pass held only the ring's last slots, and only they were written.
    EXPECT_EQ(std::filesystem::file_size(ringPath), static_cast<uintmax_t>(n) * kBytesPerFrame);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RingWrapTest, testing::Values(150, 160));

struct ResizeCase {
    int32 to;
    bool restarts;
};

class RingResizeTest : public CaptureNodeTest, public testing::WithParamInterface<ResizeCase> {};

TEST_P(RingResizeTest, ShrinkingFlushesAndRestartsGrowingKeepsTheHead)
{
    const ResizeCase c = GetParam();
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    ASSERT_EQ(feeder->SendFrames(20, 0), B_OK);
    ASSERT_TRUE(WaitForCaptured(20));
    capture->Probe();
    EXPECT_EQ(FramesOf(observer->History(), msg_frame_captured).back(), 20);
    // The first chunk is on disk; slots 15 to 19 wait in the top chunk.
    EXPECT_EQ(std::filesystem::file_size(ringPath), static_cast<uintmax_t>(15 * kBytesPerFrame));

    ASSERT_EQ(Post(evt_set_frame_count, nullptr, c.to), B_OK);
    ASSERT_TRUE(observer->WaitUntil([&](const std::vector<BMessage>& history) {
        for (const BMessage& message : history) {
            if (message.what == msg_frame_count_set && message.FindInt32(kFrameCountField) == c.to)
                return message.FindString(kStatusTextField) == std::string("Frame Count: ")
                                                         + std::to_string(c.to);
        }
        return false;
    }));
    capture->Probe();
    // Shrinking sends the top chunk's 5 frames to the file at once; growing keeps them.
    EXPECT_EQ(std::filesystem::file_size(ringPath),
              static_cast<uintmax_t>((c.restarts ? 20 : 15) * kBytesPerFrame));

    // 16 more frames: the first of them lands in slot H, 0 after a restart, else 20.
    ASSERT_EQ(feeder->SendFrames(16, 0), B_OK);
    ASSERT_TRUE(WaitForCaptured(36));
    capture->Probe();
    std::vector<int32> heads = FramesOf(observer->History(), msg_frame_captured);
    EXPECT_EQ(heads[20], c.restarts ? 1 : 21);
    if (c.restarts) {
        // The 5-frame chunk went to the file at its place, and the writer was rewound.
        for (int32 k = 15; k < 20; k++)
            EXPECT_EQ(SlotStamp(ringPath, k), k) << "slot " << k;
        for (int32 k = 0; k < 15; k++)
            EXPECT_EQ(SlotStamp(ringPath, k), 20 + k) << "slot " << k;
    } else {
        // The top chunk went on filling where it was: slots 15 to 29 are one chunk.
        for (int32 k = 0; k < 30; k++)
            EXPECT_EQ(SlotStamp(ringPath, k), k) << "slot " << k;
    }
}

class PartFilledTopChunkTest;

// How the node hands its part-filled top chunk to the writer.
struct HandOverCase {
    const char* name;
    void (PartFilledTopChunkTest::*handOver)();
};

class PartFilledTopChunkTest : public CaptureNodeTest,
                               public testing::WithParamInterface<HandOverCase> {
public:
    void DisconnectInput()
    {
        Link input = links[0];
        links.erase(links.begin());
        ASSERT_EQ(roster->Disconnect(input.output.node.node, input.output.source,
                                     input.input.node.node, input.input.destination),
                  B_OK);
        capture->Probe();
    }
    void ReleaseCapture()
    {
        ASSERT_EQ(roster->StopNode(feeder->Node(), 0, true), B_OK);
        roster->ReleaseNode(capture->Node());
        capture = nullptr;
        links.clear();
    }
    void ShrinkRing()
    {
        ASSERT_EQ(Post(evt_set_frame_count, nullptr, 1000), B_OK);
        ASSERT_TRUE(observer->WaitUntil([](const std::vector<BMessage>& history) {
            BMessage set = LastOf(history, msg_frame_count_set);
            return set.FindInt32(kFrameCountField) == 1000;
        }));
        capture->Probe();
    }
};

// A ring of 2000 (not a whole number of chunks) recorded 20 frames into its second pass: the
// top chunk holds 5 frames when it goes to the writer. The slots after the capture head keep
// the first pass's frames, the oldest in the ring, and not stale copies of the chunk's last use.
TEST_P(PartFilledTopChunkTest, LeavesTheOldestFramesAfterTheCaptureHead)
{
    const int32 n = 2000;
    MakeCapture(n);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    FeedRecorded(n + 20);
    EXPECT_EQ(FramesOf(observer->History(), msg_frame_captured).back(), 20);
    // The pass ended in a chunk of the last 5 slots, which alone were written.
    EXPECT_EQ(std::filesystem::file_size(ringPath), static_cast<uintmax_t>(n) * kBytesPerFrame);

    (this->*GetParam().handOver)();
    EXPECT_EQ(std::filesystem::file_size(ringPath), static_cast<uintmax_t>(n) * kBytesPerFrame);
    for (int32 k = 0; k < n; k++)
        ASSERT_EQ(SlotStamp(ringPath, k), k < 20 ? n + k : k) << "slot " << k;
}

INSTANTIATE_TEST_SUITE_P(
    HandOvers, PartFilledTopChunkTest,
    testing::Values(HandOverCase{"InputDisconnected", &PartFilledTopChunkTest::DisconnectInput},
                    HandOverCase{"NodeReleased", &PartFilledTopChunkTest::ReleaseCapture},
                    HandOverCase{"RingShrunk", &PartFilledTopChunkTest::ShrinkRing}),
    [](const testing::TestParamInfo<HandOverCase>& info) { return info.param.name; });

// Recording switched off keeps the part-filled top chunk; switched on again, it goes on in
// the very next slot, and once handed over the file holds exactly the frames recorded.
// Recording into a new ring file starts over at its slot 0; the frames recorded into the old
// one's top chunk are not lost but written there first.
TEST_F(CaptureNodeTest, ANewRingFileWhileRecordingKeepsTheTopChunkInTheOldOne)
{
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    FeedRecorded(20);  // slots 15 to 19 wait in the top chunk
    std::string newPath = dir.File("second.ring");
    int32 before = CountOf(observer->History(), msg_ring_file_set);
    ASSERT_EQ(Post(evt_set_ring_file, nullptr, 0, newPath.c_str()), B_OK);
    ASSERT_TRUE(WaitForCount(msg_ring_file_set, before + 1));
    const char* text = LastOf(observer->History(), msg_ring_file_set).FindString(kStatusTextField);
    ASSERT_STREQ(LastOf(observer->History(), msg_ring_file_set).FindString(kFilenameField),
                 newPath.c_str())
        << (text != nullptr ? text : "");
    FeedRecorded(16);  // the 16th pushes the first chunk of the new file out
    for (int32 slot = 0; slot < 20; slot++)
        EXPECT_EQ(SlotStamp(ringPath, slot), slot) << "old file, slot " << slot;
    for (int32 slot = 0; slot < 15; slot++)
        EXPECT_EQ(SlotStamp(newPath, slot), 20 + slot) << "new file, slot " << slot;
}

TEST_F(CaptureNodeTest, RecordingStoppedAndResumedGoesOnInTheNextSlot)
{
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    FeedRecorded(20);
    int32 switches = CountOf(observer->History(), msg_capture_on_off);
    ASSERT_EQ(Post(evt_capture_off), B_OK);
    ASSERT_TRUE(WaitForCount(msg_capture_on_off, switches + 1));
    ASSERT_EQ(feeder->SendFrames(5, 0), B_OK);  // frames 20 to 24: not recorded
    ASSERT_TRUE(feeder->WaitForSent(25));
    ASSERT_TRUE(feeder->WaitForAllBuffersBack());
    ASSERT_EQ(Post(evt_capture_on), B_OK);
    ASSERT_TRUE(WaitForCount(msg_capture_on_off, switches + 2));
    FeedRecorded(22);
    EXPECT_EQ(FramesOf(observer->History(), msg_frame_captured).back(), 42);

    ASSERT_EQ(roster->StopNode(feeder->Node(), 0, true), B_OK);
    roster->ReleaseNode(capture->Node());
    capture = nullptr;
    links.clear();
    EXPECT_EQ(std::filesystem::file_size(ringPath), static_cast<uintmax_t>(42) * kBytesPerFrame);
    for (int32 k = 0; k < 42; k++)
        EXPECT_EQ(SlotStamp(ringPath, k), k < 20 ? k : k + 5) << "slot " << k;
}

INSTANTIATE_TEST_SUITE_P(Counts, RingResizeTest,
                         testing::Values(ResizeCase{600, true}, ResizeCase{1200, false}));

TEST_F(CaptureNodeTest, FrameCountIsClampedToTheRingLimits)
{
    MakeCapture(900);
    struct Case {
        int64 asked;
        int32 set;
    } cases[] = {{100, 150}, {3000000, 2592000}, {150, 150}, {2592000, 2592000}};
    for (const Case& c : cases) {
        int32 before = CountOf(observer->History(), msg_frame_count_set);
        ASSERT_EQ(Post(evt_set_frame_count, nullptr, c.asked), B_OK);
        ASSERT_TRUE(WaitForCount(msg_frame_count_set, before + 1));
        BMessage set = observer->History().back();
        EXPECT_EQ(set.FindInt32(kFrameCountField), c.set) << c.asked;
        EXPECT_EQ(std::string(set.FindString(kStatusTextField)),
                  "Frame Count: " + std::to_string(c.set));
    }
}

// #pragma mark - Capture path

struct LiveCase {
    const char* name;
    uint32 command;  // sent before the frames, 0 for none
    int32 recorded;
    std::vector<int64> shown;  // the stamps that reach the display
};

class LivePathTest : public CaptureNodeTest, public testing::WithParamInterface<LiveCase> {};

TEST_P(LivePathTest, RecordsAndForwardsAsTheModeAndPatternSay)
{
    const LiveCase& c = GetParam();
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    ASSERT_EQ(Post(evt_set_drop_pattern, nullptr, 0, "-**-**-"), B_OK);
    if (c.command != 0) {
        ASSERT_EQ(Post(c.command), B_OK);
    }
    capture->Probe();

    ASSERT_EQ(feeder->SendFrames(7, 0), B_OK);
    ASSERT_TRUE(feeder->WaitForSent(7));
    ASSERT_TRUE(feeder->WaitForAllBuffersBack());
    capture->Probe();
    ASSERT_TRUE(sink->Sync());
    SyncObserver();

    EXPECT_EQ(CountOf(observer->History(), msg_frame_captured), c.recorded);
    std::vector<int64> shown;
    for (const FrameSink::Frame& frame : sink->Frames())
        shown.push_back(frame.stamp);
    EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LivePathTest,
    testing::Values(LiveCase{"DropPattern", 0, 7, {1, 2, 4, 5}},
                    LiveCase{"Offline", evt_go_offline, 7, {}},
                    LiveCase{"RecordingOff", evt_capture_off, 0, {1, 2, 4, 5}}),
    [](const testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

TEST_F(CaptureNodeTest, BuffersOutsideTheWindowAndBeforeTheStartAreRecycledUntouched)
{
    MakeCapture(900);
    FreezeCaptureTime();
    UseFeeder();
    // A downstream latency above the window lets buffers due in the future be handled at
    // once, while "now" stands still.
    UseSink(false, 100000);
    bigtime_t now = clock->Now();

    // Stopped: recycled.
    ASSERT_EQ(feeder->SendFrames(1, now), B_OK);
    ASSERT_TRUE(feeder->WaitForSent(1));
    ASSERT_TRUE(feeder->WaitForAllBuffersBack());

    StartCapture(B_RECORDING);
    for (bigtime_t offset : {-61000, -60000, 60000, 61000})
        ASSERT_EQ(feeder->SendFrames(1, now + offset), B_OK);
    ASSERT_TRUE(feeder->WaitForSent(5));
    ASSERT_TRUE(feeder->WaitForAllBuffersBack());
    ASSERT_TRUE(sink->Sync());
    SyncObserver();

    EXPECT_EQ(FramesOf(observer->History(), msg_frame_captured), (std::vector<int32>{1, 2}));
    std::vector<int64> shown;
    for (const FrameSink::Frame& frame : sink->Frames())
        shown.push_back(frame.stamp);
    EXPECT_EQ(shown, (std::vector<int64>{2, 3})) << "frames 2 and 3 lie 60 ms from now";
}

TEST_F(CaptureNodeTest, LiveBuffersComeFromTheGroupTheDisplayLends)
{
    MakeCapture(900);
    UsePattern();
    UseSink(true);
    StartCapture(B_OFFLINE);
    StartProducer();
    ASSERT_TRUE(sink->WaitForFrames(3));
    ASSERT_NE(sink->lentArea.load(), -1);
    for (const FrameSink::Frame& frame : sink->Frames()) {
        EXPECT_EQ(frame.area, sink->lentArea.load());
        EXPECT_GE(frame.stamp, 0);
    }
}

// #pragma mark - Ring file and writer

TEST_F(CaptureNodeTest, RingFileNamesAreCheckedAndReportedAsGiven)
{
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    ASSERT_EQ(feeder->SendFrames(3, 0), B_OK);
    ASSERT_TRUE(WaitForCaptured(3));

    std::string readOnly = dir.File("locked");
    ASSERT_EQ(mkdir(readOnly.c_str(), 0555), 0);
    std::string missing = dir.File("missing") + "/ring";
    std::string lockedName = readOnly + "/ring";
    std::string longName = dir.File(std::string(64, 'x').c_str());
    struct Case {
        std::string name;
        std::string text;
        bool skip;
    } cases[] = {
        {missing, "couldn't create file: " + missing, false},
        {lockedName, "not permitted to create file: " + lockedName, geteuid() == 0},
    };
    int32 head = 3;
    for (const Case& c : cases) {
        if (c.skip)
            continue;  // root may write anywhere
        int32 before = CountOf(observer->History(), msg_ring_file_set);
        ASSERT_EQ(Post(evt_set_ring_file, nullptr, 0, c.name.c_str()), B_OK);
        ASSERT_TRUE(WaitForCount(msg_ring_file_set, before + 1));
        BMessage reply = observer->History().back();
        EXPECT_EQ(std::string(reply.FindString(kStatusTextField)), c.text);
        EXPECT_FALSE(reply.HasString(kFilenameField));
        EXPECT_EQ(HeadAfterOneMoreFrame(), ++head) << "the previous file stays in use";
    }

    // Too long for an event: refused with a clear text, never cut to another name.
    int32 before = CountOf(observer->History(), msg_ring_file_set);
    ASSERT_EQ(Post(evt_set_ring_file, nullptr, 0, longName.c_str()), B_OK);
    ASSERT_TRUE(WaitForCount(msg_ring_file_set, before + 1));
    EXPECT_EQ(std::string(observer->History().back().FindString(kStatusTextField))
                  .rfind("ring buffer file name too long (at most 63 characters): ", 0),
              0u);
    EXPECT_EQ(HeadAfterOneMoreFrame(), ++head);

    // A relative name is reported as given, with its absolute path; recording starts over.
    std::string relative =
        std::filesystem::relative(dir.File("other.ring"), std::filesystem::current_path())
            .string();
    ASSERT_LE(relative.size(), 63u);
    before = CountOf(observer->History(), msg_ring_file_set);
    ASSERT_EQ(Post(evt_set_ring_file, nullptr, 0, relative.c_str()), B_OK);
    ASSERT_TRUE(WaitForCount(msg_ring_file_set, before + 1));
    // The top chunk written to the old file may be told of after the answer.
    BMessage reply = LastOf(observer->History(), msg_ring_file_set);
    EXPECT_EQ(std::string(reply.FindString(kFilenameField)), relative);
    EXPECT_EQ(std::string(reply.FindString(kStatusTextField)),
              "Ring Buffer: " + std::filesystem::weakly_canonical(dir.File("other.ring")).string());
    EXPECT_EQ(HeadAfterOneMoreFrame(), 1) << "recorded at slot 0";
    EXPECT_FALSE(std::filesystem::exists(longName));
}

TEST_F(CaptureNodeTest, WriteErrorIsReportedOnceAndRecordingGoesOn)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    ASSERT_EQ(Post(evt_set_ring_file, nullptr, 0, "/dev/full"), B_OK);
    ASSERT_TRUE(WaitForCount(msg_ring_file_set, 1));
    ASSERT_TRUE(LastOf(observer->History(), msg_ring_file_set).HasString(kFilenameField));

    // Two chunks go to the writer, and both writes fail.
    ASSERT_EQ(feeder->SendFrames(31, 0), B_OK);
    ASSERT_TRUE(WaitForCaptured(31));
    capture->Probe();
    capture->Probe();
    SyncObserver();
    std::vector<BMessage> history = observer->History();
    EXPECT_EQ(CountOf(history, msg_chunk_written), 0) << "a failed write is no written chunk";
    ASSERT_EQ(CountOf(history, msg_show_status), 1);
    for (const BMessage& message : history) {
        if (message.what == msg_show_status) {
            EXPECT_EQ(std::string(message.FindString(kStatusTextField))
                          .rfind("frames not saved, can't write the ring buffer file: ", 0),
                      0u);
        }
    }
    EXPECT_EQ(FramesOf(history, msg_frame_captured).back(), 31);
}

// #pragma mark - Scrubbing and grabbing

TEST_F(CaptureNodeTest, ScrubSendsTheSlotDownstreamAndBackToBackRequestsCollapse)
{
    RecordAndPause(900, 32);
    size_t live = sink->Frames().size();

    ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, 7), B_OK);
    ASSERT_TRUE(WaitForFrame(msg_scrub_complete, 7));
    ASSERT_TRUE(sink->WaitForFrames(live + 1));
    EXPECT_EQ(sink->Frames().back().stamp, SlotStamp(ringPath, 7));
    EXPECT_EQ(SlotStamp(ringPath, 7), 7);
    EXPECT_EQ(sink->Frames().back().type, B_MEDIA_RAW_VIDEO);

    // Both reach the node before it handles either: only the second is dispatched.
    ASSERT_TRUE(capture->CloseGate());
    ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, 3), B_OK);
    ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, 9), B_OK);
    capture->OpenGate();
    ASSERT_TRUE(WaitForFrame(msg_scrub_complete, 9));
    ASSERT_TRUE(sink->Sync());
    SyncObserver();
    EXPECT_EQ(FramesOf(observer->History(), msg_scrub_complete), (std::vector<int32>{7, 9}));
    ASSERT_EQ(sink->Frames().size(), live + 2);
    EXPECT_EQ(sink->Frames().back().stamp, 9);
    // The read done, the node is offline again and takes the next scrub.
    ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, 11), B_OK);
    ASSERT_TRUE(WaitForFrame(msg_scrub_complete, 11));
    ASSERT_TRUE(sink->WaitForFrames(live + 3));
    EXPECT_EQ(sink->Frames().back().stamp, 11);

    // Online, a scrub does nothing, and the live picture goes on.
    ASSERT_EQ(Post(evt_go_online), B_OK);
    ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, 5), B_OK);
    capture->Probe();
    ASSERT_TRUE(sink->Sync());
    SyncObserver();
    EXPECT_EQ(CountOf(observer->History(), msg_scrub_complete), 3);
    EXPECT_EQ(sink->Frames().size(), live + 3);
    ExpectLivePictureShown();
    SyncObserver();
    EXPECT_EQ(CountOf(observer->History(), msg_scrub_complete), 3);
}

// The newest frames may still be in the top chunk, or with a writer that has not written
// them: a scrub to one waits for its write and shows it, not the previous lap's frame there.
TEST_F(CaptureNodeTest, ScrubToAFrameJustRecordedShowsItNotThePreviousLapsFrame)
{
    constexpr int32 kRing = 150;
    RecordAndPause(kRing, kRing + 10);
    auto newestSlot = [&] {
        int32 head = FramesOf(observer->History(), msg_frame_captured).back();
        return head == 0 ? kRing - 1 : head - 1;
    };
    auto scrubbedStamp = [&](int32 slot) -> int64 {
        size_t shown = sink->Frames().size();
        EXPECT_EQ(Post(evt_scrub_to_frame, nullptr, slot), B_OK);
        if (!sink->WaitForFrames(shown + 1))
            return -1;
        return sink->Frames().back().stamp;
    };

    // In the top chunk: recorded in the second lap, so its stamp is the ring's size more.
    int32 slot = newestSlot();
    ASSERT_LT(slot, 15) << "the newest frame is in the first chunk of the second lap";
    EXPECT_EQ(scrubbedStamp(slot), kRing + slot);

    // Handed to a writer that is held up: the read waits for the write.
    BLooper* writer = BLooper::LooperForPort(find_port("CaptureFilter.WriterLooper"));
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->Lock());
    size_t captured = FramesOf(observer->History(), msg_frame_captured).size();
    StartProducer();
    bool recorded = WaitForCaptured(captured + 20);
    ASSERT_EQ(roster->StopNode(producer->Node(), 0, true), B_OK);
    capture->Call([](ProbedCaptureFilter*) {});  // every frame sent is handled
    slot = newestSlot();
    size_t shown = sink->Frames().size();
    ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, slot), B_OK);
    snooze(100000);  // time for a reader that does not wait to read the old frame
    writer->Unlock();
    ASSERT_TRUE(recorded);
    ASSERT_TRUE(sink->WaitForFrames(shown + 1));
    capture->Probe();
    int64 stamp = sink->Frames().back().stamp;
    EXPECT_EQ(stamp, SlotStamp(ringPath, slot));
    EXPECT_GE(stamp, kRing + 20) << "a frame of this lap";
}

TEST_F(CaptureNodeTest, GrabCopiesExactlyOneFrameOfTheSlot)
{
    RecordAndPause(900, 32);
    constexpr size_t kGuard = 64;
    std::vector<uint8> destination(kBytesPerFrame + kGuard, 0xab);

    // Online: ignored.
    ASSERT_EQ(Post(evt_go_online), B_OK);
    ASSERT_EQ(Post(evt_grab_frame, destination.data(), 4), B_OK);
    capture->Probe();
    SyncObserver();
    EXPECT_EQ(CountOf(observer->History(), msg_frame_grabbed), 0);
    EXPECT_EQ(destination[0], 0xab);
    ExpectLivePictureShown();
    StopProducer();

    ASSERT_EQ(Post(evt_go_offline), B_OK);
    ASSERT_EQ(Post(evt_grab_frame, destination.data(), 4), B_OK);
    ASSERT_TRUE(WaitForFrame(msg_frame_grabbed, 4));
    std::vector<uint8> slot = SlotBytes(ringPath, 4);
    ASSERT_EQ(slot.size(), static_cast<size_t>(kBytesPerFrame));
    EXPECT_TRUE(std::equal(slot.begin(), slot.end(), destination.begin()));
    EXPECT_EQ(StampOf(destination.data()), 4);
    for (size_t i = kBytesPerFrame; i < destination.size(); i++)
        ASSERT_EQ(destination[i], 0xab) << "byte " << i << " past the frame was written";

    // The grab done, the node is offline again; without a destination a grab is a scrub.
    ASSERT_EQ(Post(evt_grab_frame, nullptr, 6), B_OK);
    ASSERT_TRUE(WaitForFrame(msg_scrub_complete, 6));
    SyncObserver();
    EXPECT_EQ(CountOf(observer->History(), msg_frame_grabbed), 1);
}

// A slot that the ring file cannot give whole, or that holds no frame recorded since the file
// was opened, is never shown or grabbed as if it were the frame: the observers hear why (a
// read error in 'stst'; a slot not recorded in the answer itself, marked kNotRecordedField,
// without reading the file), nothing reaches the display, a grab's destination is left as it
// was and no 'crgd' claims a frame, a scrub still ends with its 'skbd' (the window waits for
// it before the next), and the node, offline again, takes the next request.
struct UnreadableCase {
    const char* name;
    const char* ringFile;  // set after recording; null to keep the ring
    int32 truncateTo;      // slots the file keeps; -1 to keep it whole
    bool grab;
    int32 slot;
    const char* reason;    // after "can't read the ring buffer file: "; null: not recorded
};

class UnreadableSlotTest : public CaptureNodeTest,
                           public testing::WithParamInterface<UnreadableCase> {};

bool IsNotRecorded(const BMessage& message)
{
    return message.FindBool(kNotRecordedField);
}

TEST_P(UnreadableSlotTest, IsReportedAndNeitherShownNorGrabbed)
{
    const UnreadableCase& c = GetParam();
    RecordAndPause(900, 32);
    if (c.ringFile != nullptr) {
        ASSERT_EQ(Post(evt_set_ring_file, nullptr, 0, c.ringFile), B_OK);
        ASSERT_TRUE(WaitForCount(msg_ring_file_set, 1));
        // The top chunk written to the old file may be told of after it.
        ASSERT_TRUE(LastOf(observer->History(), msg_ring_file_set).HasString(kFilenameField));
    }
    if (c.truncateTo >= 0) {
        std::filesystem::resize_file(ringPath,
                                     static_cast<uintmax_t>(c.truncateTo) * kBytesPerFrame);
    }
    size_t shown = sink->Frames().size();
    std::vector<uint8> destination(kBytesPerFrame, 0xab);
    uint32 answer = c.grab ? msg_frame_grabbed : msg_scrub_complete;
    ASSERT_EQ(Post(c.grab ? evt_grab_frame : evt_scrub_to_frame,
                   c.grab ? destination.data() : nullptr, c.slot),
              B_OK);
    if (c.reason != nullptr) {
        ASSERT_TRUE(WaitForCount(msg_show_status, 1));
        EXPECT_EQ(std::string(LastOf(observer->History(), msg_show_status)
                                  .FindString(kStatusTextField)),
                  std::string("can't read the ring buffer file: ") + c.reason);
    } else {
        ASSERT_TRUE(WaitForFrame(answer, c.slot));
        EXPECT_TRUE(IsNotRecorded(LastOf(observer->History(), answer)));
    }

    // Offline again: the next scrub is read (and fails the same way when nothing can be).
    ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, 2), B_OK);
    ASSERT_TRUE(WaitForFrame(msg_scrub_complete, 2));
    capture->Probe();
    ASSERT_TRUE(sink->Sync());
    SyncObserver();
    std::vector<BMessage> history = observer->History();
    EXPECT_EQ(CountOf(history, msg_show_status), c.reason != nullptr ? 1 : 0);
    // A new file holds nothing of this recording, slot 2 neither.
    EXPECT_EQ(IsNotRecorded(LastOf(history, msg_scrub_complete)), c.ringFile != nullptr);
    int32 framesGrabbed = 0;
    for (const BMessage& message : history)
        framesGrabbed += message.what == msg_frame_grabbed && !IsNotRecorded(message) ? 1 : 0;
    EXPECT_EQ(framesGrabbed, 0);
    std::vector<int32> scrubsEnded;
    if (!c.grab)
        scrubsEnded.push_back(c.slot);
    scrubsEnded.push_back(2);
    EXPECT_EQ(FramesOf(history, msg_scrub_complete), scrubsEnded);
    std::vector<FrameSink::Frame> frames = sink->Frames();
    ASSERT_EQ(frames.size(), shown + (c.ringFile == nullptr ? 1 : 0));
    if (c.ringFile == nullptr) {
        EXPECT_EQ(frames.back().stamp, 2);
    }
    EXPECT_TRUE(std::all_of(destination.begin(), destination.end(),
                            [](uint8 byte) { return byte == 0xab; }))
        << "nothing was grabbed";
}

INSTANTIATE_TEST_SUITE_P(
    Reads, UnreadableSlotTest,
    testing::Values(
        // Beyond what was recorded: the file is not asked.
        UnreadableCase{"ScrubNotRecorded", nullptr, -1, false, 600, nullptr},
        UnreadableCase{"GrabNotRecorded", nullptr, -1, true, 600, nullptr},
        UnreadableCase{"ScrubTruncatedAway", nullptr, 5, false, 7, "it ends before slot 7"},
        UnreadableCase{"GrabTruncatedAway", nullptr, 5, true, 7, "it ends before slot 7"},
        // A file just opened holds no frame of this recording, whatever it holds: our own
        // memory here, whose reads this far below the lowest mapping would fail (EIO).
        UnreadableCase{"GrabFromAFileJustOpened", "/proc/self/mem", -1, true, 7, nullptr}),
    [](const testing::TestParamInfo<UnreadableCase>& info) {
        return std::string(info.param.name);
    });

// #pragma mark - Playback

class PlaybackTest : public CaptureNodeTest {
protected:
    // Plays from `start` until frame `until` has been played; returns the stamps the
    // display received for the frames reported in 'cpfp'.
    void PlayUntil(int32 start, int32 until)
    {
        playedBefore = sink->Frames().size();
        cpfpBefore = CountOf(observer->History(), msg_frame_played);
        eventsBefore = capture->PlayEvents().size();
        ASSERT_EQ(Post(evt_start_playback, nullptr, start), B_OK);
        ASSERT_TRUE(observer->WaitUntil([&](const std::vector<BMessage>& history) {
            return CountOf(history, msg_frame_played) > cpfpBefore;
        }));
        // Frames that are not shown are planned and handled all the same.
        bigtime_t deadline = system_time() + kWatchdog;
        while (!PlayedThrough(until) && system_time() < deadline)
            snooze(1000);
        ASSERT_TRUE(PlayedThrough(until));
    }

    // Whether the playback started last has planned frame `frame` and handled it.
    bool PlayedThrough(int32 frame)
    {
        std::vector<ProbedCaptureFilter::PlayEvent> events = capture->PlayEvents();
        for (size_t i = eventsBefore; i < events.size(); i++) {
            if (events[i].frame >= frame)
                return true;
        }
        return false;
    }

    // Every chunk is back in the capture pool and the play queue is empty: a new playback
    // from start (a multiple of 5) plans its eleventh frame, which only a third chunk read
    // ahead holds (the pool has three, and a lost one stalls playback after two), and shows
    // exactly the slots it reports, so no stale chunk was left at the head of the queue.
    void ExpectWholePoolPlaysAgain(int32 start, int32 frameCount)
    {
        int32 stops = CountOf(observer->History(), msg_playback_stopped);
        PlayUntil(start, start + 2 * kCaptureFramesPerChunk);
        ASSERT_EQ(Post(evt_stop_playback), B_OK);
        ASSERT_TRUE(WaitForCount(msg_playback_stopped, stops + 1));
        ASSERT_TRUE(sink->Sync());
        SyncObserver();
        ExpectShownSlots(frameCount);
    }

    // The play events handled are the frames from start on, each planned at its time from
    // the first and marked when it ends its chunk.
    void ExpectPlannedFrames(int32 start, int32 frameCount)
    {
        std::vector<ProbedCaptureFilter::PlayEvent> events = capture->PlayEvents();
        ASSERT_FALSE(events.empty());
        bigtime_t base = events.front().time;
        for (size_t i = 0; i < events.size(); i++) {
            int32 frame = start + static_cast<int32>(i);
            ASSERT_EQ(events[i].frame, frame) << "event " << i;
            bigtime_t planned = static_cast<bigtime_t>((frame - start) * (1000000.0 / 29.97));
            EXPECT_EQ(events[i].time - base, planned) << "frame " << frame;
            // A chunk ends at a multiple of 5 slots or at the end of the ring.
            int32 slot = frame % frameCount;
            bool last = slot % 5 == 4 || slot == frameCount - 1;
            EXPECT_EQ(events[i].last, last ? 1 : 0) << "frame " << frame;
        }
    }

    // Each frame reported in 'cpfp' reached the display showing that slot of the file.
    void ExpectShownSlots(int32 frameCount)
    {
        std::vector<int32> reported = FramesOf(observer->History(), msg_frame_played);
        reported.erase(reported.begin(), reported.begin() + cpfpBefore);
        std::vector<FrameSink::Frame> frames = sink->Frames();
        ASSERT_EQ(frames.size() - playedBefore, reported.size());
        for (size_t i = 0; i < reported.size(); i++) {
            EXPECT_LT(reported[i], frameCount);
            EXPECT_EQ(frames[playedBefore + i].stamp, SlotStamp(ringPath, reported[i]))
                << "reported slot " << reported[i];
        }
        for (size_t i = 1; i < reported.size(); i++) {
            int32 step = (reported[i] - reported[i - 1] + frameCount) % frameCount;
            EXPECT_GE(step, 1) << "frames are shown in order";
        }
    }

    size_t playedBefore = 0;
    int32 cpfpBefore = 0;
    size_t eventsBefore = 0;
};

TEST_F(PlaybackTest, PlaysFromTheStartFrameAtThePlannedTimesAndStopsCleanly)
{
    RecordAndPause(900, 50);
    ASSERT_EQ(roster->SetRunModeNode(capture->Node(), B_RECORDING), B_OK);
    PlayUntil(12, 30);
    ASSERT_EQ(Post(evt_stop_playback), B_OK);
    ASSERT_TRUE(WaitForCount(msg_playback_stopped, 1));
    ASSERT_TRUE(sink->Sync());
    SyncObserver();

    // The first chunk gives 12 to 14 only; the next ones are read from slot 15 on.
    ExpectPlannedFrames(12, 900);
    std::vector<int32> reported = FramesOf(observer->History(), msg_frame_played);
    ASSERT_FALSE(reported.empty());
    EXPECT_GE(reported.front(), 12);
    ExpectShownSlots(900);
    // Nothing is played after the stop.
    std::vector<BMessage> history = observer->History();
    auto stopped = std::find_if(history.begin(), history.end(), [](const BMessage& message) {
        return message.what == msg_playback_stopped;
    });
    EXPECT_EQ(CountOf(std::vector<BMessage>(stopped, history.end()), msg_frame_played), 0);
    // Stopped, the node is offline with its whole pool: it plays again.
    ExpectWholePoolPlaysAgain(15, 900);
}

TEST_F(PlaybackTest, ShownSlotsAreExactAcrossTheEndOfARingOfAnySize)
{
    // 153 slots: the end of the ring falls inside a chunk of 5.
    RecordAndPause(153, 154);
    ASSERT_EQ(roster->SetRunModeNode(capture->Node(), B_RECORDING), B_OK);
    PlayUntil(150, 157);
    ASSERT_EQ(Post(evt_stop_playback), B_OK);
    ASSERT_TRUE(WaitForCount(msg_playback_stopped, 1));
    ASSERT_TRUE(sink->Sync());
    SyncObserver();
    // Slots 150 to 152, then 0 to 4 for frames 153 to 157.
    std::vector<ProbedCaptureFilter::PlayEvent> events = capture->PlayEvents();
    ASSERT_GE(events.size(), 8u);
    EXPECT_EQ(events[2].frame, 152);
    EXPECT_EQ(events[2].last, 1);
    ExpectPlannedFrames(150, 153);
    ExpectShownSlots(153);
    ExpectWholePoolPlaysAgain(0, 153);
}

TEST_F(PlaybackTest, FramesTheFileDoesNotHoldAreNotShown)
{
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    // 31 frames: slots 0 to 29 are on disk, slot 30 waits in the top chunk, which goes to the
    // writer when playback asks for it.
    ASSERT_EQ(feeder->SendFrames(31, 0), B_OK);
    ASSERT_TRUE(WaitForCaptured(31));
    capture->Probe();
    capture->Probe();
    ASSERT_EQ(Post(evt_go_offline), B_OK);
    ASSERT_TRUE(WaitForCount(msg_capture_offline, 1));
    ASSERT_TRUE(sink->Sync());
    ASSERT_EQ(roster->SetRunModeNode(capture->Node(), B_RECORDING), B_OK);

    // Past slot 30 every chunk comes back empty, and playback keeps its pace.
    PlayUntil(25, 40);
    ASSERT_EQ(Post(evt_stop_playback), B_OK);
    ASSERT_TRUE(WaitForCount(msg_playback_stopped, 1));
    ASSERT_TRUE(sink->Sync());
    SyncObserver();
    EXPECT_EQ(FramesOf(observer->History(), msg_frame_played),
              (std::vector<int32>{25, 26, 27, 28, 29, 30}));
    ExpectShownSlots(900);
    std::vector<BMessage> history = observer->History();
    ASSERT_EQ(CountOf(history, msg_show_status), 1) << "once for the run of empty chunks";
    EXPECT_EQ(std::string(LastOf(history, msg_show_status).FindString(kStatusTextField)),
              "can't read the ring buffer file: it ends before slot 31");
}

TEST_F(PlaybackTest, LeavingPlaybackReleasesItAndStoppingTheNodeEndsIt)
{
    RecordAndPause(900, 50);
    ASSERT_EQ(roster->SetRunModeNode(capture->Node(), B_RECORDING), B_OK);
    PlayUntil(20, 22);
    // Going online ends playback without 'cpsp'; its chunks and events are let go.
    ASSERT_EQ(Post(evt_go_online), B_OK);
    ASSERT_TRUE(WaitForCount(msg_capture_online, 1));
    SyncObserver();
    EXPECT_EQ(CountOf(observer->History(), msg_playback_stopped), 0);

    // A later playback starts clean, at its own start frame, with the whole pool: frame 20
    // comes from its third chunk (12 to 14, 15 to 19, 20 to 24).
    ASSERT_EQ(Post(evt_go_offline), B_OK);
    ASSERT_TRUE(WaitForCount(msg_capture_offline, 2));
    // The live frames sent before going offline may still be on their way to the sink.
    ASSERT_TRUE(sink->Sync());
    PlayUntil(12, 20);
    std::vector<ProbedCaptureFilter::PlayEvent> events = capture->PlayEvents();
    ASSERT_GT(events.size(), eventsBefore);
    EXPECT_EQ(events[eventsBefore].frame, 12);

    // Stopping the node stops playback.
    ASSERT_EQ(roster->StopNode(capture->Node(), 0, true), B_OK);
    ASSERT_TRUE(WaitForCount(msg_playback_stopped, 1));
    ASSERT_TRUE(sink->Sync());
    SyncObserver();
    ExpectShownSlots(900);  // no stale chunk of the first playback was shown
    StartCapture(B_RECORDING);
    ExpectWholePoolPlaysAgain(15, 900);
}

TEST_F(PlaybackTest, PlayRightAfterAScrubRequestStillPlays)
{
    RecordAndPause(900, 50);
    ASSERT_EQ(roster->SetRunModeNode(capture->Node(), B_RECORDING), B_OK);
    // The scrub's read is usually still under way when Play arrives.
    ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, 5), B_OK);
    PlayUntil(12, 16);
    // The stop is answered with 'cpsp' only in mode_play.
    ASSERT_EQ(Post(evt_stop_playback), B_OK);
    ASSERT_TRUE(WaitForCount(msg_playback_stopped, 1));
    ExpectWholePoolPlaysAgain(15, 900);
}

// #pragma mark - Observers

TEST_F(CaptureNodeTest, NewObserverAloneHearsTheCountAndTheFormat)
{
    MakeCapture(600);
    SyncObserver();
    auto* second = new MessageRecorder("SecondObserver");
    second->Run();
    int32 before = static_cast<int32>(observer->History().size());
    ASSERT_EQ(Post(evt_add_observer, static_cast<BHandler*>(second)), B_OK);
    BMessage count;
    ASSERT_TRUE(second->Next(&count));
    EXPECT_EQ(count.what, msg_frame_count_set);
    EXPECT_EQ(count.FindInt32(kFrameCountField), 600);
    EXPECT_FALSE(count.HasString(kStatusTextField));
    BMessage format;
    ASSERT_TRUE(second->Next(&format));
    EXPECT_EQ(format.what, msg_format_set);
    media_format carried;
    ASSERT_EQ(find_media_format(&format, kFormatField, &carried), B_OK);
    EXPECT_EQ(carried.type, B_MEDIA_RAW_VIDEO) << "a copy of the connected format";
    capture->Probe();
    SyncObserver();
    EXPECT_EQ(static_cast<int32>(observer->History().size()), before + 1) << "only the mark";

    // Removed, it hears nothing more.
    ASSERT_EQ(Post(evt_remove_observer, static_cast<BHandler*>(second)), B_OK);
    ASSERT_EQ(Post(evt_capture_off), B_OK);
    ASSERT_TRUE(WaitForCount(msg_capture_on_off, 1));
    capture->Probe();
    ASSERT_EQ(second->PostMessage(kObserverMark), B_OK);
    BMessage next;
    ASSERT_TRUE(second->Next(&next));
    EXPECT_EQ(next.what, kObserverMark) << "nothing came before the mark";
    second->Stop();
}

// Subscriptions posted together are each kept: one must not replace another, as a newer
// command replaces a pending one of its type.
TEST_F(CaptureNodeTest, ObserversAddedTogetherEachHearTheirAnswers)
{
    MakeCapture(600);
    SyncObserver();
    constexpr int kObservers = 8;
    std::vector<MessageRecorder*> observers;
    for (int i = 0; i < kObservers; i++) {
        observers.push_back(new MessageRecorder("Observer"));
        observers.back()->Run();
    }
    for (MessageRecorder* each : observers)
        ASSERT_EQ(Post(evt_add_observer, static_cast<BHandler*>(each)), B_OK);
    for (MessageRecorder* each : observers) {
        BMessage count;
        ASSERT_TRUE(each->Next(&count)) << "an observer was never added";
        EXPECT_EQ(count.what, msg_frame_count_set);
    }
    for (MessageRecorder* each : observers)
        ASSERT_EQ(Post(evt_remove_observer, static_cast<BHandler*>(each)), B_OK);
    ASSERT_EQ(Post(evt_capture_off), B_OK);
    ASSERT_TRUE(WaitForCount(msg_capture_on_off, 1));
    capture->Probe();
    for (MessageRecorder* each : observers) {
        ASSERT_EQ(each->PostMessage(kObserverMark), B_OK);
        BMessage next;
        ASSERT_TRUE(each->Next(&next));
        EXPECT_EQ(next.what, msg_format_set);
        ASSERT_TRUE(each->Next(&next));
        EXPECT_EQ(next.what, kObserverMark) << "an observer was never removed";
        each->Stop();
    }
}

// #pragma mark - Connections, formats and latency

TEST_F(CaptureNodeTest, InputAndOutputEnumerationAndFormatAcceptance)
{
    MakeCapture(900);
    ASSERT_TRUE(capture->Call([](ProbedCaptureFilter* node) {
        int32 cookie = 0;
        media_input input;
        EXPECT_EQ(node->GetNextInput(&cookie, &input), B_OK);
        EXPECT_EQ(cookie, 1);
        EXPECT_STREQ(input.name, "Video Consumer");
        EXPECT_EQ(node->GetNextInput(&cookie, &input), B_MEDIA_BAD_DESTINATION);
        media_output output;
        cookie = 0;
        EXPECT_EQ(node->GetNextOutput(&cookie, &output), B_OK);
        EXPECT_EQ(node->GetNextOutput(&cookie, &output), B_BAD_INDEX);

        struct Case {
            media_type type;
            bool ownDestination;
            status_t status;
        } cases[] = {
            {B_MEDIA_NO_TYPE, true, B_OK},
            {B_MEDIA_RAW_VIDEO, true, B_OK},
            {B_MEDIA_ENCODED_VIDEO, true, B_MEDIA_BAD_FORMAT},
            {B_MEDIA_RAW_VIDEO, false, B_MEDIA_BAD_DESTINATION},
        };
        for (const Case& c : cases) {
            media_format format;
            format.type = c.type;
            media_destination destination = input.destination;
            if (!c.ownDestination)
                destination.id = 7;
            EXPECT_EQ(node->AcceptFormat(destination, &format), c.status) << c.type;
            if (c.status == B_OK) {
                EXPECT_EQ(format.type, B_MEDIA_RAW_VIDEO);
            }
        }
    }));
}

// A consumer downstream of the node: its end, and what the node's PrepareToConnect and
// Connect give it.
struct Downstream {
    static media_format Raw()
    {
        media_format format;
        format.type = B_MEDIA_RAW_VIDEO;
        return format;
    }

    status_t Prepare(CaptureFilter* node, media_format* format)
    {
        return node->PrepareToConnect(OutputOf(node).source, destination, format, &source, name);
    }

    void Connect(CaptureFilter* node, status_t status, const media_format& format)
    {
        node->Connect(status, OutputOf(node).source, destination, format, name);
    }

    media_destination destination{1234, 0};
    media_source source;
    char name[B_MEDIA_NAME_LENGTH];
};

TEST_F(CaptureNodeTest, ReservationIsHeldUntilConnectAndAFailedConnectGivesItBack)
{
    MakeCapture(900);
    ASSERT_TRUE(capture->Call([](ProbedCaptureFilter* node) {
        Downstream first;
        media_format format = Downstream::Raw();
        EXPECT_EQ(first.Prepare(node, &format), B_OK);
        EXPECT_EQ(first.source, OutputOf(node).source);
        media_format again = Downstream::Raw();
        EXPECT_EQ(first.Prepare(node, &again), B_MEDIA_ALREADY_CONNECTED);
        first.Connect(node, B_ERROR, format);
        EXPECT_EQ(OutputOf(node).destination, media_destination::null);
        EXPECT_EQ(first.Prepare(node, &again), B_OK);
        media_format encoded;
        encoded.type = B_MEDIA_ENCODED_VIDEO;
        first.Connect(node, B_ERROR, format);
        EXPECT_EQ(first.Prepare(node, &encoded), B_MEDIA_BAD_FORMAT);
        EXPECT_EQ(encoded.type, B_MEDIA_RAW_VIDEO) << "the output format comes back";
        EXPECT_EQ(node->PrepareToConnect(media_source(99, 3), first.destination, &again,
                                         &first.source, first.name),
                  B_MEDIA_BAD_SOURCE);
    }));
}

// Downstream gets the settings' picture until an input is connected, then the input's own
// format, whatever the settings say: frames leave as they came (a file at its own rate).
TEST_F(CaptureNodeTest, ProposalDownstreamIsTheInputsFormatOnceOneIsConnected)
{
    constexpr float kFileRate = 25.0f;
    MakeCapture(900);
    ASSERT_TRUE(capture->Call([](ProbedCaptureFilter* node) {
        Downstream first;
        media_format format = Downstream::Raw();
        EXPECT_EQ(first.Prepare(node, &format), B_OK);
        EXPECT_EQ(format.u.raw_video.field_rate, kPatternRate);
        EXPECT_EQ(format.u.raw_video.display.line_width, static_cast<uint32>(kWidth));
        first.Connect(node, B_ERROR, format);
    }));
    feeder = new TestProducer(FeederOptions(kFileRate));
    producer = feeder;
    ASSERT_EQ(roster->RegisterNode(feeder), B_OK);
    Connect(feeder->Node(), capture->Node(), RawFormat(kFileRate));
    ASSERT_TRUE(capture->Call([&](ProbedCaptureFilter* node) {
        Downstream first;
        media_format format = Downstream::Raw();
        EXPECT_EQ(first.Prepare(node, &format), B_OK);
        EXPECT_EQ(format.u.raw_video.field_rate, kFileRate);
        media_format connected = InputOf(node).format;
        EXPECT_TRUE(format.Matches(&connected)) << "the input's format";
        first.Connect(node, B_OK, format);
        EXPECT_EQ(OutputOf(node).destination, first.destination) << "and the connection is made";
    }));
}

TEST_F(CaptureNodeTest, LatencyBuffersAndASecondProducer)
{
    MakeCapture(900);
    UseFeeder();
    UseSink(false, 30000);
    ASSERT_TRUE(capture->Call([](ProbedCaptureFilter* node) {
        bigtime_t latency = 0;
        media_node_id timeSource = -1;
        EXPECT_EQ(node->GetLatencyFor(InputOf(node).destination, &latency, &timeSource), B_OK);
        EXPECT_EQ(latency, 32000);
        EXPECT_EQ(timeSource, node->TimeSource()->ID());
        media_destination other = InputOf(node).destination;
        other.id = 1;
        EXPECT_EQ(node->GetLatencyFor(other, &latency, &timeSource), B_MEDIA_BAD_DESTINATION);
    }));
    bigtime_t producerLatency = 0;
    ASSERT_EQ(roster->GetLatencyFor(capture->Node(), &producerLatency), B_OK);
    EXPECT_GE(producerLatency, 32000);
    // Connected, the node made its buffers for the input's format and said so.
    capture->Probe();
    SyncObserver();
    ASSERT_EQ(CountOf(observer->History(), msg_format_set), 2);
    BMessage formatSet = LastOf(observer->History(), msg_format_set);
    media_format made;
    ASSERT_EQ(find_media_format(&formatSet, kFormatField, &made), B_OK);
    EXPECT_EQ(made.u.raw_video.display.line_width, static_cast<uint32>(kWidth));
    EXPECT_EQ(made.u.raw_video.display.line_count, static_cast<uint32>(kHeight));

    // A second producer cannot take the input, and the first keeps it.
    auto* second = new TestProducer(FeederOptions(kPatternRate));
    ASSERT_EQ(roster->RegisterNode(second), B_OK);
    media_output output;
    int32 count = 0;
    ASSERT_EQ(roster->GetFreeOutputsFor(second->Node(), &output, 1, &count), B_OK);
    media_format format = RawFormat(kPatternRate);
    media_output outOutput;
    media_input outInput;
    EXPECT_EQ(roster->Connect(output.source, links[0].input.destination, &format, &outOutput,
                              &outInput),
              B_MEDIA_ALREADY_CONNECTED);
    roster->ReleaseNode(second->Node());
    StartCapture(B_OFFLINE);
    ASSERT_EQ(feeder->SendFrames(2, 0), B_OK);
    ASSERT_TRUE(WaitForCaptured(2));

    // Disconnected: the buffers go, the frames of the top chunk reaching the file first; a
    // second notice changes nothing; the input then takes a producer again.
    Link input = links[0];
    links.erase(links.begin());
    ASSERT_EQ(roster->Disconnect(input.output.node.node, input.output.source,
                                 input.input.node.node, input.input.destination),
              B_OK);
    capture->Probe();
    ASSERT_TRUE(WaitForCount(msg_chunk_written, 1));
    EXPECT_EQ(SlotStamp(ringPath, 0), 0);
    EXPECT_EQ(SlotStamp(ringPath, 1), 1);
    ASSERT_TRUE(capture->Call([&](ProbedCaptureFilter* node) {
        node->Disconnected(input.output.source, input.input.destination);
    }));
    capture->Probe();
    SyncObserver();
    std::vector<BMessage> history = observer->History();
    EXPECT_EQ(CountOf(history, msg_chunk_written), 1);
    EXPECT_EQ(CountOf(history, msg_format_set), 2);
    Connect(feeder->Node(), capture->Node(), RawFormat(kPatternRate));
    EXPECT_TRUE(WaitForCount(msg_format_set, 3));
}

TEST_F(CaptureNodeTest, NodeReleasedWhileConnectedKeepsItsFramesAndLeaksNothing)
{
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    ASSERT_EQ(feeder->SendFrames(20, 0), B_OK);
    ASSERT_TRUE(WaitForCaptured(20));
    capture->Probe();
    ASSERT_EQ(roster->StopNode(feeder->Node(), 0, true), B_OK);
    roster->ReleaseNode(capture->Node());
    capture = nullptr;
    links.clear();
    // The five frames of the top chunk reached the file too.
    for (int32 k = 0; k < 20; k++)
        EXPECT_EQ(SlotStamp(ringPath, k), k) << "slot " << k;
}

TEST_F(PlaybackTest, NodeReleasedDuringPlaybackGivesEveryChunkBack)
{
    // Chunks in the play queue, in a reply on its way and in the reader all go back before
    // the pool is deleted; the sanitizers see to it that none is lost.
    RecordAndPause(900, 50);
    ASSERT_EQ(roster->SetRunModeNode(capture->Node(), B_RECORDING), B_OK);
    PlayUntil(0, 3);
    ASSERT_EQ(roster->StopNode(producer->Node(), 0, true), B_OK);
    roster->ReleaseNode(capture->Node());
    capture = nullptr;
    links.clear();
    EXPECT_TRUE(WaitForCount(msg_playback_stopped, 1));
}

TEST_F(CaptureNodeTest, DropPatternTooLongIsRefusedAndTheOldOneStays)
{
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    ASSERT_EQ(Post(evt_set_drop_pattern, nullptr, 0, "-*"), B_OK);
    capture->Probe();  // handled before the next one of its type could replace it
    std::string tooLong(70, '-');
    ASSERT_EQ(Post(evt_set_drop_pattern, nullptr, 0, tooLong.c_str()), B_OK);
    ASSERT_TRUE(WaitForCount(msg_show_status, 1));
    BMessage status = observer->History().back();
    EXPECT_EQ(std::string(status.FindString(kStatusTextField)),
              "drop pattern too long (at most 63 characters), not changed");

    ASSERT_EQ(feeder->SendFrames(4, 0), B_OK);
    ASSERT_TRUE(feeder->WaitForSent(4));
    ASSERT_TRUE(feeder->WaitForAllBuffersBack());
    capture->Probe();
    ASSERT_TRUE(sink->Sync());
    std::vector<int64> shown;
    for (const FrameSink::Frame& frame : sink->Frames())
        shown.push_back(frame.stamp);
    EXPECT_EQ(shown, (std::vector<int64>{1, 3}));
}

}  // namespace

// #pragma mark - Ring file faults

namespace {

// The frame stamped number, as the test pattern and the feeder stamp theirs.
std::vector<uint8> StampedFrame(uint32 number)
{
    std::vector<uint8> frame(kBytesPerFrame, 0x33);
    EXPECT_EQ(TestPatternStamp::Write(frame.data(), B_RGB32, kWidth * 4, kWidth, kHeight, number),
              B_OK);
    return frame;
}

bool Recording(const BMessage& message)
{
    return message.FindBool(kRecordingField);
}

std::string TextOf(const BMessage& message)
{
    const char* text = message.FindString(kStatusTextField);
    return text != nullptr ? text : "";
}

}  // namespace

class RingFileFaultTest : public CaptureNodeTest {
protected:
    // Waits for a notification of code what whose text is text (begins with it, with start).
    bool WaitForText(uint32 what, const std::string& text, bool start = false)
    {
        return observer->WaitUntil([&](const std::vector<BMessage>& history) {
            for (const BMessage& message : history) {
                std::string shown = TextOf(message);
                if (message.what == what && (start ? shown.rfind(text, 0) == 0 : shown == text))
                    return true;
            }
            return false;
        });
    }

    // Feeds frames and waits until the node has handled them (each passes on to the display
    // after it would be recorded); gives how many it recorded.
    int32 FeedAndCount(int32 frames)
    {
        int32 before = CountOf(observer->History(), msg_frame_captured);
        size_t shown = sink->Frames().size();
        EXPECT_EQ(feeder->SendFrames(frames, 0), B_OK);
        EXPECT_TRUE(sink->WaitForFrames(shown + static_cast<size_t>(frames)));
        SyncObserver();
        return CountOf(observer->History(), msg_frame_captured) - before;
    }
};

// A ring file named at set-up that cannot be opened: the window, subscribing after it, still
// hears why with the name; nothing is recorded and the capture head stands; once the cause
// goes away (seen by the node's retry, every kRingRetryInterval) or another name is given,
// recording starts at slot 0 of the file.
struct UnusableRingCase {
    const char* name;
    std::string (*make)(const TempDirectory& dir);  // the ring's name, made unusable
    std::string (*text)(const std::string& ring);   // what the observers hear
    void (*mend)(const std::string& ring);          // takes the cause away
    bool renamed;  // mended by naming a usable file instead
};

class UnusableRingTest : public RingFileFaultTest,
                         public testing::WithParamInterface<UnusableRingCase> {};

TEST_P(UnusableRingTest, IsToldAtOnceAndRecordingStartsWhenTheCauseGoes)
{
    const UnusableRingCase& c = GetParam();
    std::string ring = c.make(dir);
    settings.SetString("RingBufferFilename", ring.c_str());
    MakeCapture(900);
    ASSERT_TRUE(observer->WaitFor(msg_ring_file_set));
    BMessage told = LastOf(observer->History(), msg_ring_file_set);
    EXPECT_EQ(TextOf(told), c.text(ring));
    EXPECT_FALSE(Recording(told));
    EXPECT_FALSE(told.HasString(kFilenameField));

    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    EXPECT_EQ(FeedAndCount(20), 0) << "nothing is recorded, the capture head stands";

    std::string usable = ring;
    if (c.renamed) {
        usable = dir.File("usable.ring");
        ASSERT_EQ(Post(evt_set_ring_file, nullptr, 0, usable.c_str()), B_OK);
    } else {
        c.mend(ring);
    }
    ASSERT_TRUE(WaitForText(msg_ring_file_set, "Ring Buffer: " + usable));
    BMessage set = LastOf(observer->History(), msg_ring_file_set);
    EXPECT_TRUE(Recording(set));
    EXPECT_EQ(std::string(set.FindString(kFilenameField)), c.renamed ? usable : ring);
    // The 16th hands the first chunk to the writer.
    FeedRecorded(16);
    std::vector<int32> heads = FramesOf(observer->History(), msg_frame_captured);
    ASSERT_EQ(heads.size(), 16u);
    EXPECT_EQ(heads.front(), 1) << "recorded from slot 0";
    int64 first = SlotStamp(usable, 0);
    ASSERT_GE(first, 20) << "none of the frames fed while nothing could be recorded";
    for (int32 k = 1; k < 15; k++)
        EXPECT_EQ(SlotStamp(usable, k), first + k) << "slot " << k;
}

INSTANTIATE_TEST_SUITE_P(
    AtSetUp, UnusableRingTest,
    testing::Values(
        UnusableRingCase{
            "MissingDirectory",
            [](const TempDirectory& d) { return d.File("missing") + "/velmora.ring"; },
            [](const std::string& r) { return "couldn't create file: " + r; },
            [](const std::string& r) {
                std::filesystem::create_directory(std::filesystem::path(r).parent_path());
            },
            false},
        UnusableRingCase{
            "ADirectory",
            [](const TempDirectory& d) {
                std::string r = d.File("velmora.ring");
                std::filesystem::create_directory(r);
                return r;
            },
            [](const std::string& r) {
                return "problem creating file: " + r + ": "
                    + strerror_status(B_IS_A_DIRECTORY);
            },
            [](const std::string& r) { std::filesystem::remove(r); }, false},
        UnusableRingCase{
            "EmptyName", [](const TempDirectory&) { return std::string(); },
            [](const std::string&) { return std::string("bad file name: (no name given)"); },
            nullptr, true}),
    [](const testing::TestParamInfo<UnusableRingCase>& info) { return info.param.name; });

// Another process holds the ring file's lock (as another Velmora would): at set-up the node
// records into a file of its own beside it and says so, the settings keep their name, and the
// other's file is never written; naming the held file while running is refused and the file
// in use stays; once the other lets go, the file can be named again.
TEST_F(RingFileFaultTest, ALockHeldByAnotherProcessIsNeverWrittenThrough)
{
    ASSERT_EQ(std::system(("touch '" + ringPath + "'").c_str()), 0);
    // Without a fork of its own, so that its process is the one that holds the lock.
    ChildProcess holder({"flock", "--exclusive", "--no-fork", ringPath, "sleep", "60"});
    ASSERT_EQ(holder.Start(), B_OK);
    ASSERT_TRUE(Watchdog::WaitUntil([&] { return FileLock::Held(ringPath); }));

    MakeCapture(900);
    ASSERT_TRUE(observer->WaitFor(msg_ring_file_set));
    std::string own = dir.File("velmora-2.ring");
    BMessage told = LastOf(observer->History(), msg_ring_file_set);
    EXPECT_EQ(TextOf(told),
              "ring buffer file in use by another Velmora: " + ringPath + "; recording into "
                  + own);
    EXPECT_TRUE(Recording(told));
    EXPECT_FALSE(told.HasString(kFilenameField)) << "the settings keep the name they had";
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    FeedRecorded(16);
    EXPECT_EQ(SlotStamp(own, 14), 14);

    int32 answers = CountOf(observer->History(), msg_ring_file_set);
    ASSERT_EQ(Post(evt_set_ring_file, nullptr, 0, ringPath.c_str()), B_OK);
    ASSERT_TRUE(WaitForCount(msg_ring_file_set, answers + 1));
    BMessage refused = LastOf(observer->History(), msg_ring_file_set);
    EXPECT_EQ(TextOf(refused), "ring buffer file in use by another Velmora: " + ringPath);
    EXPECT_TRUE(Recording(refused)) << "the file in use stays";
    EXPECT_EQ(HeadAfterOneMoreFrame(), 17);
    EXPECT_EQ(std::filesystem::file_size(ringPath), 0u) << "the other's file is untouched";

    ASSERT_EQ(holder.Signal(SIGKILL), B_OK);
    ASSERT_EQ(holder.Wait(), 128 + SIGKILL);
    ASSERT_EQ(Post(evt_set_ring_file, nullptr, 0, ringPath.c_str()), B_OK);
    ASSERT_TRUE(WaitForText(msg_ring_file_set, "Ring Buffer: " + ringPath));
    EXPECT_EQ(HeadAfterOneMoreFrame(), 1);
}

// Slots this recording has not reached hold frames of an earlier one: they are never read
// back as frames of this one. A scrub or a grab of one is answered as not recorded with
// nothing downstream and nothing copied; playback goes over them showing nothing; the file
// keeps them untouched.
TEST_F(RingFileFaultTest, SlotsNotRecordedSinceTheFileWasOpenedAreNeverPassedOff)
{
    {
        std::ofstream earlier(ringPath, std::ios::binary);
        for (int32 k = 0; k < 900; k++) {
            std::vector<uint8> frame = StampedFrame(static_cast<uint32>(5000 + k));
            earlier.write(reinterpret_cast<const char*>(frame.data()), kBytesPerFrame);
        }
    }
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    FeedRecorded(20);
    ASSERT_EQ(Post(evt_go_offline), B_OK);
    ASSERT_TRUE(WaitForCount(msg_capture_offline, 1));
    ASSERT_TRUE(sink->Sync());
    size_t shown = sink->Frames().size();

    ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, 10), B_OK);
    ASSERT_TRUE(WaitForFrame(msg_scrub_complete, 10));
    ASSERT_TRUE(sink->WaitForFrames(shown + 1));
    EXPECT_EQ(sink->Frames().back().stamp, 10) << "a slot of this recording is shown";
    EXPECT_FALSE(LastOf(observer->History(), msg_scrub_complete).HasBool(kNotRecordedField));

    ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, 500), B_OK);
    ASSERT_TRUE(WaitForFrame(msg_scrub_complete, 500));
    EXPECT_TRUE(IsNotRecorded(LastOf(observer->History(), msg_scrub_complete)));
    std::vector<uint8> destination(kBytesPerFrame, 0xab);
    ASSERT_EQ(Post(evt_grab_frame, destination.data(), 600), B_OK);
    ASSERT_TRUE(WaitForFrame(msg_frame_grabbed, 600));
    EXPECT_TRUE(IsNotRecorded(LastOf(observer->History(), msg_frame_grabbed)));

    ASSERT_EQ(roster->SetRunModeNode(capture->Node(), B_RECORDING), B_OK);
    ASSERT_EQ(Post(evt_start_playback, nullptr, 15), B_OK);
    ASSERT_TRUE(WaitForFrame(msg_frame_played, 25));
    ASSERT_EQ(Post(evt_stop_playback), B_OK);
    ASSERT_TRUE(WaitForCount(msg_playback_stopped, 1));
    ASSERT_TRUE(sink->Sync());
    SyncObserver();
    std::vector<FrameSink::Frame> frames = sink->Frames();
    for (size_t i = shown; i < frames.size(); i++)
        EXPECT_LT(frames[i].stamp, 20) << "only frames of this recording reach the display";
    for (const BMessage& message : observer->History()) {
        if (message.what == msg_frame_played)
            EXPECT_EQ(IsNotRecorded(message), message.FindInt32(kSlotField) >= 20);
    }
    EXPECT_TRUE(std::all_of(destination.begin(), destination.end(),
                            [](uint8 byte) { return byte == 0xab; }));
    EXPECT_EQ(SlotStamp(ringPath, 500), 5500) << "the earlier recording stays in the file";
    EXPECT_EQ(SlotStamp(ringPath, 19), 19);
}

// Writes that fail (a file-size limit stands for a disk that fills; the signal it raises is
// ignored as the program does) are told once, with the file, and their slots are not
// recorded; once writes go through again that is told too, and every frame written before
// is still in the file.
TEST_F(RingFileFaultTest, FailedWritesAreToldTheirSlotsNotRecordedAndRecordingResumes)
{
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    FeedRecorded(31);  // slots 0 to 29 in the file
    {
        FileSizeLimit limit(30 * kBytesPerFrame);
        ASSERT_TRUE(limit.Set());
        FeedRecorded(15);  // the chunk of slots 30 to 44, past the limit, goes to the writer
        ASSERT_TRUE(WaitForText(msg_show_status,
                                "frames not saved, can't write the ring buffer file: "
                                    + std::string(strerror_status(B_EFBIG)) + ": " + ringPath));
        EXPECT_FALSE(Recording(LastOf(observer->History(), msg_show_status)));
        limit.Lift();
        FeedRecorded(15);
    }
    ASSERT_TRUE(WaitForText(msg_show_status,
                            "recording again, the ring buffer file is written: " + ringPath));
    EXPECT_TRUE(Recording(LastOf(observer->History(), msg_show_status)));
    for (int32 k = 0; k < 30; k++)
        ASSERT_EQ(SlotStamp(ringPath, k), k) << "slot " << k;
    for (int32 k = 45; k < 60; k++)
        ASSERT_EQ(SlotStamp(ringPath, k), k) << "slot " << k;

    ASSERT_EQ(Post(evt_go_offline), B_OK);
    ASSERT_TRUE(WaitForCount(msg_capture_offline, 1));
    for (int32 slot : {35, 50}) {
        ASSERT_EQ(Post(evt_scrub_to_frame, nullptr, slot), B_OK);
        ASSERT_TRUE(WaitForFrame(msg_scrub_complete, slot));
        EXPECT_EQ(IsNotRecorded(LastOf(observer->History(), msg_scrub_complete)), slot == 35);
    }
}

// A file system that fills and frees (a small tmpfs, VELMORA_TMPFS, of 4 MB): a ring that
// does not fit is told with both sizes and nothing is recorded; once room is made the node's
// retry reserves the ring and recording starts. With the ring's blocks reserved, filling the
// disk to the last byte takes nothing from the ring: recording goes on and every frame
// written before stays readable.
class TmpfsRingTest : public RingFileFaultTest {
protected:
    void SetUp() override
    {
        RingFileFaultTest::SetUp();
        const char* mount = getenv("VELMORA_TMPFS");
        ASSERT_NE(mount, nullptr) << "run by CTest in a tmpfs of its own";
        tmpfs = mount;
        ringPath = tmpfs + "/velmora.ring";
        settings.SetString("RingBufferFilename", ringPath.c_str());
    }

    void TearDown() override
    {
        RingFileFaultTest::TearDown();
        std::filesystem::remove(filler);
        std::filesystem::remove(ringPath);
    }

    // Fills the file system but for leave bytes.
    void Fill(off_t leave)
    {
        struct statvfs disk;
        ASSERT_EQ(statvfs(tmpfs.c_str(), &disk), 0);
        off_t free = static_cast<off_t>(disk.f_bavail) * static_cast<off_t>(disk.f_frsize);
        int fd = open(filler.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        off_t size = 0;
        struct stat held;
        ASSERT_EQ(fstat(fd, &held), 0);
        size = held.st_size;
        if (free > leave)
            ASSERT_EQ(fallocate(fd, 0, size, free - leave), 0) << strerror(errno);
        close(fd);
    }

    std::string tmpfs;
    std::string filler = "";
};

TEST_F(TmpfsRingTest, DISABLED_RingFillsThenFrees)
{
    filler = tmpfs + "/filler";
    ASSERT_NO_FATAL_FAILURE(Fill(200 * kBytesPerFrame));
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    ASSERT_TRUE(WaitForText(msg_ring_file_set,
                            "not enough disk space for a ring buffer of 900 frames: it needs "
                                + std::string(RingFile::SizeText(900 * kBytesPerFrame).String())
                                + ", ",
                            true));
    BMessage told = LastOf(observer->History(), msg_ring_file_set);
    EXPECT_FALSE(Recording(told));
    EXPECT_NE(TextOf(told).find(" free for " + ringPath), std::string::npos) << TextOf(told);
    EXPECT_EQ(FeedAndCount(20), 0);

    std::filesystem::remove(filler);
    ASSERT_TRUE(WaitForText(msg_ring_file_set, "Ring Buffer: " + ringPath));
    FeedRecorded(45);
    // The disk full to the last byte: the ring's blocks are its own already.
    ASSERT_NO_FATAL_FAILURE(Fill(0));
    FeedRecorded(60);
    SyncObserver();
    EXPECT_EQ(CountOf(observer->History(), msg_show_status), 0) << "no write failed";
    // 105 frames: six chunks are in the file, the seventh waits in the top chunk.
    int64 first = SlotStamp(ringPath, 0);
    for (int32 k = 1; k < 90; k++)
        ASSERT_EQ(SlotStamp(ringPath, k), first + k) << "slot " << k;
}

TEST_F(TmpfsRingTest, DISABLED_GrowingPastTheFreeSpaceIsRefused)
{
    MakeCapture(900);
    UseFeeder();
    UseSink();
    StartCapture(B_OFFLINE);
    FeedRecorded(20);
    filler = tmpfs + "/filler";
    ASSERT_NO_FATAL_FAILURE(Fill(100 * kBytesPerFrame));

    // 2000 frames do not fit; 950 do.
    ASSERT_EQ(Post(evt_set_frame_count, nullptr, 2000), B_OK);
    ASSERT_TRUE(WaitForText(msg_frame_count_set,
                            "not enough disk space for a ring buffer of 2000 frames: it needs "
                                + std::string(RingFile::SizeText(2000 * kBytesPerFrame).String())
                                + ", ",
                            true));
    BMessage refused = LastOf(observer->History(), msg_frame_count_set);
    EXPECT_EQ(refused.FindInt32(kFrameCountField), 900);
    std::string text = TextOf(refused);
    EXPECT_EQ(text.substr(text.size() - std::string(": frame count not changed").size()),
              ": frame count not changed");
    EXPECT_EQ(HeadAfterOneMoreFrame(), 21) << "the ring records on as it was";

    ASSERT_EQ(Post(evt_set_frame_count, nullptr, 950), B_OK);
    ASSERT_TRUE(WaitForText(msg_frame_count_set, "Frame Count: 950"));
    std::filesystem::remove(filler);
    ASSERT_EQ(Post(evt_set_frame_count, nullptr, 2000), B_OK);
    ASSERT_TRUE(WaitForText(msg_frame_count_set, "Frame Count: 2000"));
    // The first chunk is in the file; the rest waits in the top chunk.
    for (int32 k = 0; k < 15; k++)
        ASSERT_EQ(SlotStamp(ringPath, k), k) << "slot " << k;
}
