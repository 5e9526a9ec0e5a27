// The V4L2 input node, driven by a scripted camera, recording into the real capture node:
// the frames in the ring file, their start times at the capture node's input, and what a
// fault of the device does to them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/CaptureDefs.h"
#include "capture/PostMediaEvent.h"
#include "common/Settings.h"
#include "display/BitmapBufferList.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "platform/media/nodes/V4l2Node.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/ScriptedV4l2Device.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/Watchdog.h"

using namespace capture_test;

namespace {

// Small frames at a high rate: the disk keeps up and a run takes a fraction of a second. The
// width leaves the stamp its widest blocks.
constexpr uint32 kFrameWidth = 256;
constexpr uint32 kFrameHeight = 64;
constexpr v4l2_fract kInterval = {1, 60};

// The capture node, noting the start time of every buffer that reaches its input.
class TimedCaptureFilter : public ProbedCaptureFilter {
public:
    TimedCaptureFilter(BitmapBufferList* bitmaps, Settings* settings)
        : BMediaNode("CaptureFilter"), ProbedCaptureFilter(B_MEDIA_RAW_VIDEO, bitmaps, settings)
    {
    }

    void BufferReceived(BBuffer* buffer) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            startTimes.push_back(buffer->Header()->start_time);
        }
        ProbedCaptureFilter::BufferReceived(buffer);
    }

    std::vector<bigtime_t> StartTimes()
    {
        std::lock_guard<std::mutex> guard(lock);
        return startTimes;
    }

private:
    std::mutex lock;
    std::vector<bigtime_t> startTimes;  // protected by lock
};

bool IsEndNotice(const BMessage& message)
{
    const char* text = nullptr;
    return message.what == msg_show_status
           && message.FindString(kStatusTextField, &text) == B_OK && text != nullptr
           && std::string(text).find("video input ended") != std::string::npos;
}

class V4l2InputTest : public testing::Test {
protected:
    void SetUp() override
    {
        roster = BMediaRoster::Roster();
        ring = dir.File("velmora.ring");
        std::remove(ring.c_str());  // a case of a table starts with no ring of the last one
        settings.SetString("RingBufferFilename", ring.c_str());
        settings.SetInt32("RingBufferFrameCount", 900);
        settings.SetBool("CaptureOn", true);
        observer = MessageRecorder::Start("CaptureObserver");
        device = std::make_shared<ScriptedV4l2Device>();
    }

    void TearDown() override
    {
        if (camera != nullptr)
            roster->StopNode(camera->Node(), 0, true);
        if (capture != nullptr)
            roster->StopNode(capture->Node(), 0, true);
        if (connected) {
            roster->Disconnect(output.node.node, output.source, input.node.node,
                               input.destination);
        }
        if (displayConnected) {
            roster->Disconnect(displayOutput.node.node, displayOutput.source,
                               displayInput.node.node, displayInput.destination);
        }
        if (sink != nullptr)
            roster->ReleaseNode(sink->Node());
        if (camera != nullptr)
            roster->ReleaseNode(camera->Node());
        if (capture != nullptr)
            roster->ReleaseNode(capture->Node());
        observer->Stop();
    }

    // Camera -> capture node, started, with the device in pixelFormat.
    void Record(uint32 pixelFormat, color_space space)
    {
        device->AddFormat(pixelFormat, kFrameWidth, kFrameHeight, {kInterval});
        capture = new TimedCaptureFilter(&bitmaps, &settings);
        ASSERT_EQ(roster->RegisterNode(capture), B_OK);
        ASSERT_EQ(PostMediaEvent(capture->ControlPort(), evt_add_observer,
                                 static_cast<BHandler*>(observer), 0, 0, nullptr),
                  B_OK);
        ASSERT_TRUE(observer->WaitFor(msg_format_set));

        status_t status = B_ERROR;
        std::string why;
        camera = V4l2Node::Open(device, "/dev/video-scripted", &status, &why);
        ASSERT_NE(camera, nullptr) << why;
        ASSERT_EQ(roster->RegisterNode(camera), B_OK);
        media_output freeOutput;
        media_input freeInput;
        int32 count = 0;
        ASSERT_EQ(roster->GetFreeOutputsFor(camera->Node(), &freeOutput, 1, &count), B_OK);
        ASSERT_EQ(roster->GetFreeInputsFor(capture->Node(), &freeInput, 1, &count), B_OK);
        format.type = B_MEDIA_RAW_VIDEO;
        format.u.raw_video.display.format = space;
        format.u.raw_video.display.line_width = kFrameWidth;
        format.u.raw_video.display.line_count = kFrameHeight;
        ASSERT_EQ(roster->Connect(freeOutput.source, freeInput.destination, &format, &output,
                                  &input),
                  B_OK);
        connected = true;

        // The display's place downstream, where scrubbed and grabbed frames also go.
        settings.SetFloat("RawVideoFPS", 60.0f);
        settings.SetInt32("RawVideoWidth", kFrameWidth);
        settings.SetInt32("RawVideoHeight", kFrameHeight);
        settings.SetInt32("RawVideoFormat", space);
        sink = new FrameSink();
        ASSERT_EQ(roster->RegisterNode(sink), B_OK);
        ASSERT_EQ(roster->GetFreeOutputsFor(capture->Node(), &freeOutput, 1, &count), B_OK);
        ASSERT_EQ(roster->GetFreeInputsFor(sink->Node(), &freeInput, 1, &count), B_OK);
        media_format downstream;
        downstream.type = B_MEDIA_RAW_VIDEO;
        ASSERT_EQ(roster->Connect(freeOutput.source, freeInput.destination, &downstream,
                                  &displayOutput, &displayInput),
                  B_OK);
        displayConnected = true;

        ASSERT_EQ(roster->StartNode(capture->Node(), Now()), B_OK);
        ASSERT_TRUE(Watchdog::WaitUntil([&] { return capture->Probe().hasWriterPool; }));
        ASSERT_EQ(roster->StartNode(camera->Node(), Now()), B_OK);
    }

    bigtime_t Now()
    {
        BTimeSource* clock = roster->MakeTimeSourceFor(capture->Node());
        bigtime_t now = clock->Now();
        clock->Release();
        return now;
    }

    // Waits for the capture node's notice that its input ended, then for the disk.
    void WaitForTheEnd()
    {
        ASSERT_TRUE(observer->WaitUntil([](const std::vector<BMessage>& history) {
            for (const BMessage& message : history) {
                if (IsEndNotice(message))
                    return true;
            }
            return false;
        })) << "the capture node never heard that its input ended";
        capture->Probe();
    }

    // Slot by slot, the frames of the ring file: each must carry its number as its stamp and
    // its grey level below.
    void ExpectFramesInTheRing(uint32 count, bool sixteenBitSource = false)
    {
        const media_video_display_info& display = format.u.raw_video.display;
        size_t frameBytes = static_cast<size_t>(display.bytes_per_row) * display.line_count;
        std::ifstream file(ring, std::ios::binary);
        std::vector<uint8> frame(frameBytes);
        int32 pixel = display.format == B_RGB32 ? 4 : 2;
        int tolerance = display.format == B_RGB32 && !sixteenBitSource ? 3 : 9;
        for (uint32 slot = 0; slot < count; slot++) {
            ASSERT_TRUE(file.read(reinterpret_cast<char*>(frame.data()), frameBytes))
                << "the ring ends before slot " << slot;
            uint32 stamp = 0;
            ASSERT_EQ(TestPatternStamp::Read(frame.data(), display.format, display.bytes_per_row,
                                             display.line_width, &stamp),
                      B_OK)
                << "slot " << slot;
            EXPECT_EQ(stamp, slot);
            const uint8* middle = frame.data() + display.bytes_per_row * (display.line_count / 2)
                                  + pixel * (display.line_width / 2);
            int level = middle[0];
            if (display.format == B_RGB16) {
                uint16 packed;
                memcpy(&packed, middle, 2);
                level = ((packed >> 5) & 0x3f) * 255 / 63;
            }
            EXPECT_NEAR(level, ScriptedV4l2Device::GreyFor(slot), tolerance) << "slot " << slot;
        }
        // Nothing after them.
        std::vector<uint8> rest(frameBytes);
        if (file.read(reinterpret_cast<char*>(rest.data()), frameBytes)) {
            uint32 stamp = 0;
            EXPECT_NE(TestPatternStamp::Read(rest.data(), display.format, display.bytes_per_row,
                                             display.line_width, &stamp),
                      B_OK);
        }
    }

    // The buffers' start times at the capture node's input: the device's capture times of
    // frames 1 to count - 1, one interval apart. Frame 0 comes while the conversion is set up;
    // on a slow machine (a sanitizer build) it may be handed over so late that it is stamped
    // as old as the capture node takes, so it is only never earlier than its capture time.
    void ExpectStartTimes(uint32 count)
    {
        std::vector<bigtime_t> times = capture->StartTimes();
        ASSERT_EQ(times.size(), count);
        ASSERT_GE(count, 2u);
        auto due = [](uint32 frame) {
            return static_cast<bigtime_t>(frame) * 1000000 * kInterval.numerator
                   / kInterval.denominator;
        };
        EXPECT_LE(times[1] - times[0], due(1) + 1) << "frame 0 stamped before its capture";
        for (uint32 i = 2; i < count; i++)
            EXPECT_NEAR(times[i] - times[1], due(i) - due(1), 1) << "frame " << i;
    }

    // With the input gone the recorded frames can still be grabbed: paused, the node copies
    // the slot's frame into the grab memory.
    void ExpectGrabbable(int32 slot)
    {
        const media_video_display_info& display = format.u.raw_video.display;
        std::vector<uint8> grabbed(static_cast<size_t>(display.bytes_per_row) * display.line_count);
        ASSERT_EQ(PostMediaEvent(capture->ControlPort(), evt_go_offline, nullptr, 0, 0, nullptr),
                  B_OK);
        ASSERT_EQ(PostMediaEvent(capture->ControlPort(), evt_grab_frame, grabbed.data(), 0, slot,
                                 nullptr),
                  B_OK);
        ASSERT_TRUE(observer->WaitUntil([slot](const std::vector<BMessage>& history) {
            for (const BMessage& message : history) {
                if (message.what == msg_frame_grabbed && message.FindInt32(kSlotField) == slot)
                    return true;
            }
            return false;
        }));
        uint32 stamp = 0;
        ASSERT_EQ(TestPatternStamp::Read(grabbed.data(), display.format, display.bytes_per_row,
                                         display.line_width, &stamp),
                  B_OK);
        EXPECT_EQ(stamp, static_cast<uint32>(slot));
    }

    BMediaRoster* roster = nullptr;
    TempDirectory dir;
    std::string ring;
    Settings settings;
    BitmapBufferList bitmaps;
    MessageRecorder* observer = nullptr;
    std::shared_ptr<ScriptedV4l2Device> device;
    TimedCaptureFilter* capture = nullptr;
    V4l2Node* camera = nullptr;
    media_format format;
    media_output output;
    media_input input;
    bool connected = false;
    FrameSink* sink = nullptr;
    media_output displayOutput;
    media_input displayInput;
    bool displayConnected = false;
};

struct FormatCase {
    uint32 pixelFormat;
    color_space space;
};

class V4l2FormatTest : public V4l2InputTest, public testing::WithParamInterface<FormatCase> {};

}  // namespace

// Every format a camera may deliver reaches the ring converted, frame for frame, stamped with
// its capture time; an unplug after the last one ends the input with every frame kept.
TEST_P(V4l2FormatTest, FramesReachTheRingConvertedWithTheirCaptureTimes)
{
    constexpr uint32 kFrames = 20;
    device->FailDequeueAt(kFrames, ENODEV, true);
    Record(GetParam().pixelFormat, GetParam().space);
    WaitForTheEnd();
    ExpectFramesInTheRing(kFrames, GetParam().pixelFormat == V4L2_PIX_FMT_RGB565);
    ExpectStartTimes(kFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, V4l2FormatTest,
    testing::Values(FormatCase{V4L2_PIX_FMT_YUYV, B_RGB32}, FormatCase{V4L2_PIX_FMT_YUYV, B_RGB16},
                    FormatCase{V4L2_PIX_FMT_UYVY, B_RGB32}, FormatCase{V4L2_PIX_FMT_NV12, B_RGB32},
                    FormatCase{V4L2_PIX_FMT_YUV420, B_RGB16},
                    FormatCase{V4L2_PIX_FMT_RGB24, B_RGB32}, FormatCase{V4L2_PIX_FMT_BGR24, B_RGB32},
                    FormatCase{V4L2_PIX_FMT_XBGR32, B_RGB32},
                    FormatCase{V4L2_PIX_FMT_XRGB32, B_RGB16},
                    FormatCase{V4L2_PIX_FMT_RGB565, B_RGB32},
                    FormatCase{V4L2_PIX_FMT_RGB565, B_RGB16}));

TEST_F(V4l2InputTest, DeviceFaultsAreRetriedOrEndTheInputWithEveryFrameKept)
{
    constexpr uint32 kFrames = 24;
    struct Case {
        const char* what;
        int error;
        bool persistent;
        uint32 at;
        uint32 recorded;  // frames in the ring at the end
    };
    const Case cases[] = {
        {"no frame after all (EAGAIN)", EAGAIN, false, 5, kFrames},
        {"one lost read (EIO)", EIO, false, 5, kFrames},
        {"a device that keeps failing (EIO)", EIO, true, 8, 8},
        {"unplugged (ENODEV)", ENODEV, true, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        capture = nullptr;
        camera = nullptr;
        sink = nullptr;
        connected = false;
        displayConnected = false;
        device->FailDequeueAt(c.at, c.error, c.persistent);
        if (!c.persistent)
            device->FailDequeueAt(kFrames, ENODEV, true);  // the end of the run
        Record(V4L2_PIX_FMT_YUYV, B_RGB32);
        WaitForTheEnd();
        ExpectFramesInTheRing(c.recorded);
        ExpectStartTimes(c.recorded);
        // The input let the device go: buffers unmapped, the descriptor closed.
        ScriptedV4l2Device::Record record = device->Now();
        EXPECT_EQ(record.delivered, c.recorded);
        EXPECT_EQ(record.mapped, 0);
        EXPECT_EQ(record.closes, 1);
        EXPECT_TRUE(camera->HasEnded());
        // Said once; and the web of a device that is gone is empty.
        int32 notices = 0;
        for (const BMessage& message : observer->History())
            notices += IsEndNotice(message) ? 1 : 0;
        EXPECT_EQ(notices, 1);
        BParameterWeb* web = nullptr;
        roster->GetParameterWebFor(camera->Node(), &web);
        EXPECT_EQ(web, nullptr);
        delete web;
        ExpectGrabbable(c.recorded - 1);
    }
}
