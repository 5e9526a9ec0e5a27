/*
 * Checks the test pattern source in layers, from bare pixel buffers up to a running node. Stamps
 * are first written and read back directly, then through DrawFrame on a buffer sized by
 * ResolveFormat. The live test connects a node to a FrameCatcher through the roster and uses the
 * same stamps to prove the order of the frames, with start times checked against the frame rate.
 * The remaining tests work on the parameter web: its values, its end with the node, and the notice
 * sent when it is replaced. Nodes are registered before the roster is asked about them and
 * released through it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <vector>

#include "platform/media/BContinuousParameter.h"
#include "platform/media/BDiscreteParameter.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"
#include "platform/media/nodes/TestPatternNode.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "platform/app/BLooper.h"
#include "platform/app/BMessage.h"
#include "tests/support/FrameCatcher.h"
#include "tests/support/TestConsumer.h"
#include "tests/support/Watchdog.h"

namespace {

TEST(TestPatternStampTest, ReadsBackWhatWasWrittenInBothColourSpaces)
{
    for (color_space space : {B_RGB16, B_RGB32}) {
        // 64 is the narrowest width used, and the next test shows 63 refused. The frame numbers
        // include all bits clear, all bits set and a mixed value with the top bit set, so the full
        // 32 bits have to survive.
        for (int32 width : {64, 100, 320, 1920}) {
            for (uint32 frame : {0u, 1u, 29u, 12345u, 0xdeadbeefu, 0xffffffffu}) {
                // Rows are packed without padding: 100 pixels take 400 bytes in B_RGB32 and 200 in
                // B_RGB16.
                int32 bytesPerRow = width * (space == B_RGB32 ? 4 : 2);
                // An even fill of 0x80 is not a stamp, as the next test shows for a 320-pixel row,
                // so a number read back must come from Write.
                std::vector<uint8> bits(static_cast<size_t>(bytesPerRow) * 4, 0x80);
                ASSERT_EQ(TestPatternStamp::Write(bits.data(), space, bytesPerRow, width, 4, frame),
                          B_OK);
                uint32 read = 0;
                ASSERT_EQ(TestPatternStamp::Read(bits.data(), space, bytesPerRow, width, &read),
                          B_OK);
                EXPECT_EQ(read, frame) << "space " << space << " width " << width;
            }
        }
    }
}

TEST(TestPatternStampTest, FrameWithoutAStampOrTooNarrowIsRefused)
{
    std::vector<uint8> grey(320 * 4, 0x80);
    // Preset to a number so that the check after both failed reads can show that Read leaves its
    // output alone on B_BAD_DATA.
    uint32 frame = 7;
    EXPECT_EQ(TestPatternStamp::Read(grey.data(), B_RGB32, 320 * 4, 320, &frame), B_BAD_DATA);
    std::vector<uint8> black(320 * 4, 0);
    EXPECT_EQ(TestPatternStamp::Read(black.data(), B_RGB32, 320 * 4, 320, &frame), B_BAD_DATA);
    EXPECT_EQ(frame, 7u);
    EXPECT_EQ(TestPatternStamp::Write(grey.data(), B_RGB32, 63 * 4, 63, 1, 1), B_BAD_VALUE);
    // 640 bytes are just right for 320 pixels of two bytes, so the row size is not what gets this
    // call refused.
    EXPECT_EQ(TestPatternStamp::Write(grey.data(), B_RGB15, 640, 320, 1, 1), B_BAD_VALUE);
}

TEST(TestPatternStampTest, DrawnFrameCarriesItsNumberAndVisibleContent)
{
    for (color_space space : {B_RGB16, B_RGB32}) {
        media_format format;
        format.type = B_MEDIA_RAW_VIDEO;
        format.u.raw_video.display.format = space;
        // Only the type and colour space are set; ResolveFormat fills in the rest. It has to come
        // before the buffer is made, because the buffer's size is taken from the resolved row
        // bytes and line count.
        ASSERT_EQ(TestPatternNode::ResolveFormat(&format), B_OK);
        const auto& display = format.u.raw_video.display;
        std::vector<uint8> bits(display.bytes_per_row * display.line_count);
        TestPatternNode::DrawFrame(bits.data(), format, 4321, 17, TestPatternNode::kColourBars, true);
        uint32 frame = 0;
        ASSERT_EQ(TestPatternStamp::Read(bits.data(), space, display.bytes_per_row,
                                         display.line_width, &frame),
                  B_OK);
        EXPECT_EQ(frame, 4321u);
        // Bars: the left and right ends of a middle row differ (white against black).
        const uint8* row = bits.data() + display.bytes_per_row * 60;
        // Bytes per pixel, used to find the last pixel of the row: with 320 pixels of four bytes
        // it starts at byte 319 * 4 = 1276.
        int32 pixel = space == B_RGB32 ? 4 : 2;
        EXPECT_NE(memcmp(row, row + (display.line_width - 1) * pixel, pixel), 0);
        // Without the stamp there is nothing to read.
        TestPatternNode::DrawFrame(bits.data(), format, 4321, 17, TestPatternNode::kGreyRamp, false);
        EXPECT_EQ(TestPatternStamp::Read(bits.data(), space, display.bytes_per_row,
                                         display.line_width, &frame),
                  B_BAD_DATA);
    }
}

TEST(TestPatternNodeTest, FormatsItCanAndCannotMake)
{
    // A format left as constructed is open in each field, so these are the node's defaults. They
    // hang together: 320 pixels of four bytes make 1280 bytes a row, and 240 lines counted from 0
    // end at 239.
    media_format wildcard;
    ASSERT_EQ(TestPatternNode::ResolveFormat(&wildcard), B_OK);
    EXPECT_EQ(wildcard.u.raw_video.display.line_width, 320u);
    EXPECT_EQ(wildcard.u.raw_video.display.line_count, 240u);
    EXPECT_EQ(wildcard.u.raw_video.display.bytes_per_row, 1280u);
    EXPECT_EQ(wildcard.u.raw_video.last_active, 239u);
    EXPECT_FLOAT_EQ(wildcard.u.raw_video.field_rate, 29.97f);

    // A bytesPerRow of 0 leaves the choice to the node. A given value has to hold the row: 640
    // pixels of four bytes need 2560, so 2000 is refused.
    struct Case {
        media_type type;
        color_space space;
        uint32 width;
        uint32 bytesPerRow;
        status_t status;
    } cases[] = {
        {B_MEDIA_RAW_VIDEO, B_RGB16, 640, 0, B_OK},
        {B_MEDIA_RAW_VIDEO, B_RGB32, 640, 2560, B_OK},
        {B_MEDIA_RAW_VIDEO, B_RGB32, 640, 2000, B_MEDIA_BAD_FORMAT},
        {B_MEDIA_RAW_VIDEO, B_RGB15, 640, 0, B_MEDIA_BAD_FORMAT},
        {B_MEDIA_RAW_VIDEO, B_RGB32, 9000, 0, B_MEDIA_BAD_FORMAT},
        {B_MEDIA_ENCODED_VIDEO, B_NO_COLOR_SPACE, 0, 0, B_MEDIA_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        media_format format;
        format.type = c.type;
        format.u.raw_video.display.format = c.space;
        format.u.raw_video.display.line_width = c.width;
        format.u.raw_video.display.bytes_per_row = c.bytesPerRow;
        EXPECT_EQ(TestPatternNode::ResolveFormat(&format), c.status) << c.width;
    }
}

TEST(TestPatternNodeTest, LiveFramesCarryConsecutiveStampsAndTheirCaptureTimes)
{
    BMediaRoster* roster = BMediaRoster::Roster();
    // Taken before any node is made, so the check at the end holds whatever else is registered and
    // fails if either round leaves a node behind.
    int32 baseline = roster->CountNodes();
    for (color_space space : {B_RGB16, B_RGB32}) {
        auto* input = new TestPatternNode();
        auto* consumer = new FrameCatcher();
        ASSERT_EQ(roster->RegisterNode(input), B_OK);
        ASSERT_EQ(roster->RegisterNode(consumer), B_OK);
        media_output output;
        media_input freeInput;
        int32 count = 0;
        ASSERT_EQ(roster->GetFreeOutputsFor(input->Node(), &output, 1, &count), B_OK);
        ASSERT_EQ(roster->GetFreeInputsFor(consumer->Node(), &freeInput, 1, &count), B_OK);
        media_format format;
        // Bytes per row stays open here. Connect writes the agreed format back into this variable,
        // and the later checks on row and buffer size rely on that: 160 pixels give 640 bytes in
        // B_RGB32 and 320 in B_RGB16.
        format.type = B_MEDIA_RAW_VIDEO;
        format.u.raw_video.display.format = space;
        format.u.raw_video.display.line_width = 160;
        format.u.raw_video.display.line_count = 120;
        media_output connectedOutput;
        media_input connectedInput;
        ASSERT_EQ(roster->Connect(output.source, freeInput.destination, &format, &connectedOutput,
                                  &connectedInput),
                  B_OK);
        EXPECT_EQ(format.u.raw_video.display.bytes_per_row, 160u * (space == B_RGB32 ? 4 : 2));
        // In recording mode a buffer's start time is its capture time, which has already passed
        // when the buffer arrives. The producer's own latency is therefore set as its run mode
        // delay.
        bigtime_t latency = 0;
        roster->GetLatencyFor(input->Node(), &latency);
        ASSERT_EQ(roster->SetProducerRunModeDelay(input->Node(), latency, B_RECORDING), B_OK);
        BTimeSource* source = roster->MakeTimeSourceFor(input->Node());
        // 10000 microseconds ahead leaves 10 ms to get both start calls in before the run begins.
        // The time source is needed just for this conversion and is released at once.
        bigtime_t start = source->PerformanceTimeFor(BTimeSource::RealTime() + 10000);
        source->Release();
        // The consumer starts first, so it is ready when the first frame comes.
        ASSERT_EQ(roster->StartNode(consumer->Node(), start), B_OK);
        ASSERT_EQ(roster->StartNode(input->Node(), start), B_OK);

        EXPECT_TRUE(consumer->WaitForFrames(5));
        // The last argument asks for an immediate stop, so the time of 0 does not matter. The
        // producer stops before the consumer, and both are stopped before the connection is taken
        // down.
        ASSERT_EQ(roster->StopNode(input->Node(), 0, true), B_OK);
        ASSERT_EQ(roster->StopNode(consumer->Node(), 0, true), B_OK);
        ASSERT_EQ(roster->Disconnect(input->ID(), connectedOutput.source, consumer->ID(),
                                     connectedInput.destination),
                  B_OK);

        // Copied out before the release, after which the consumer may no longer exist.
        std::vector<FrameCatcher::Frame> frames = consumer->Frames();
        roster->ReleaseNode(input->Node());
        roster->ReleaseNode(consumer->Node());
        ASSERT_GE(frames.size(), 5u);
        // About 33366.7 microseconds a frame.
        double duration = 1000000.0 / 29.97;
        for (size_t i = 0; i < frames.size(); i++) {
            const FrameCatcher::Frame& frame = frames[i];
            ASSERT_EQ(frame.stampStatus, B_OK);
            // Numbers start at 0 and match the position in the list, so a lost, repeated or
            // swapped frame shows up here.
            EXPECT_EQ(frame.stamp, i) << "frames are numbered in the order sent";
            EXPECT_EQ(frame.sizeUsed, format.u.raw_video.display.bytes_per_row * 120);
            // Each start time is a capture slot of the run: start + k frame durations.
            double slots = static_cast<double>(frame.startTime - start) / duration;
            // A frame 66733 microseconds after the start gives 66733 / 33366.7, or 2.0 slots. The
            // tolerance of 0.01 slot, about 334 microseconds, takes up the rounding to whole
            // microseconds. Slots may be skipped, since only whole slots and rising times are
            // asked for.
            EXPECT_NEAR(slots, std::round(slots), 0.01);
            if (i > 0)
                EXPECT_GT(frame.startTime, frames[i - 1].startTime);
            else
                EXPECT_EQ(frame.startTime, start);
        }
    }
    EXPECT_EQ(roster->CountNodes(), baseline);
}

TEST(TestPatternNodeTest, PublishesItsParameterWebAndAnswersForValues)
{
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* input = new TestPatternNode();
    ASSERT_EQ(roster->RegisterNode(input), B_OK);
    BParameterWeb* web = nullptr;
    ASSERT_EQ(roster->GetParameterWebFor(input->Node(), &web), B_OK);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->Node(), input->Node());
    ASSERT_EQ(web->CountParameters(), 3);
    auto* pattern = dynamic_cast<BDiscreteParameter*>(
        web->ParameterForID(TestPatternNode::kPatternParameter));
    auto* motion = dynamic_cast<BContinuousParameter*>(
        web->ParameterForID(TestPatternNode::kMotionParameter));
    auto* stamp = dynamic_cast<BDiscreteParameter*>(
        web->ParameterForID(TestPatternNode::kStampParameter));
    ASSERT_NE(pattern, nullptr);
    ASSERT_NE(motion, nullptr);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(pattern->CountItems(), 2);
    EXPECT_STREQ(stamp->Kind(), B_ENABLE);
    EXPECT_FLOAT_EQ(motion->MaxValue(), 16.0f);

    // The new value is expected from GetValue straight after SetValue, with no wait between. The
    // change time, still 0 before the call, has to be filled in as well.
    int32 off = 0;
    ASSERT_EQ(stamp->SetValue(&off, sizeof(off), 0), B_OK);
    int32 value = -1;
    size_t size = sizeof(value);
    bigtime_t changed = 0;
    ASSERT_EQ(stamp->GetValue(&value, &size, &changed), B_OK);
    EXPECT_EQ(value, 0);
    EXPECT_GT(changed, 0);
    float fast = 40.0f;  // clamped to the maximum
    // A value out of range is not an error: 40 is accepted with B_OK and then reads back as 16.
    ASSERT_EQ(motion->SetValue(&fast, sizeof(fast), 0), B_OK);
    float speed = 0.0f;
    // The size is passed by pointer and can be changed by the call, so it is set again before each
    // GetValue.
    size = sizeof(speed);
    ASSERT_EQ(motion->GetValue(&speed, &size, nullptr), B_OK);
    EXPECT_FLOAT_EQ(speed, 16.0f);
    delete web;
    // The handle is copied first because the node may be destroyed by the release, and the last
    // check still needs something to ask with.
    media_node gone = input->Node();
    roster->ReleaseNode(gone);
    // A node gone: its web can no longer be asked for.
    EXPECT_EQ(roster->GetParameterWebFor(gone, &web), B_MEDIA_BAD_NODE);
}

// A looper that counts web-change notices.
class WebWatcher : public BLooper {
public:
    WebWatcher() : BLooper("WebWatcher") {}
    // Atomic because the looper's thread counts while the test's thread reads.
    std::atomic<int32> notices{0};
    void MessageReceived(BMessage* message) override
    {
        if (message->what == static_cast<uint32>(B_MEDIA_WEB_CHANGED))
            notices.fetch_add(1);
        else
            BLooper::MessageReceived(message);
    }
};

// A test pattern that publishes a fresh web when told to.
class RepublishingPattern : public TestPatternNode {
public:
    // BMediaNode is a virtual base, so the most derived class constructs it, and the name given
    // here is the one the node gets.
    RepublishingPattern() : BMediaNode("Republishing pattern") {}

protected:
    status_t HandleMessage(int32 code, const void*, size_t) override
    {
        // Sent by the test to the node's control port. Other codes are turned down here and not
        // passed on to TestPatternNode.
        if (code != 'REPB')
            return B_ERROR;
        // The node takes over the new web, so nothing deletes it here. Setting it is what should
        // bring the watchers their notice.
        SetParameterWeb(new BParameterWeb());
        return B_OK;
    }
};

TEST(TestPatternNodeTest, WatchersHearOfANewParameterWeb)
{
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* input = new RepublishingPattern();
    ASSERT_EQ(roster->RegisterNode(input), B_OK);
    auto* watcher = new WebWatcher();
    watcher->Run();
    // Watching has to begin before the message is written, or the notice could go out with nobody
    // listening.
    ASSERT_EQ(roster->StartWatching(BMessenger(watcher), input->Node(), B_MEDIA_WEB_CHANGED), B_OK);
    ASSERT_EQ(write_port(input->ControlPort(), 'REPB', nullptr, 0), B_OK);
    Watchdog::WaitUntil([&] { return watcher->notices.load() != 0; });
    // The wait's own result is not looked at: if it ran out, the count is still 0 and this check
    // fails. It also fails if a second notice has already come.
    EXPECT_EQ(watcher->notices.load(), 1);
    BParameterWeb* web = nullptr;
    ASSERT_EQ(roster->GetParameterWebFor(input->Node(), &web), B_OK);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->CountParameters(), 0) << "the new, empty web";
    delete web;
    roster->ReleaseNode(input->Node());
    // Quit must be called with the looper locked and deletes the looper itself, so there is no
    // delete for the watcher.
    watcher->Lock();
    watcher->Quit();
}

}  // namespace
