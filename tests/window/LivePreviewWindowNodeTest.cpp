// The main window on the headless display server with the real capture node between a feeder
// of stamped frames and a sink that stands for the display chain: the frame shown for slider
// value v is the frame recorded at v, scrubbing and playback start there, and the paused
// look comes with the node's confirmation. A recorder watches the node beside the window, so
// the test knows which notifications the window has been sent.
#include "window/LivePreviewWindow.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/BitmapBufferList.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BTextControl.h"
#include "platform/media/BMediaRoster.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/CaptureTestNodes.h"
#include "tests/support/LivePreviewWindowKit.h"
#include "tests/support/TestProducer.h"
#include "tests/support/Watchdog.h"
#include "window/ScrubView.h"

using namespace capture_test;

namespace {

constexpr float kRate = 200.0f;
constexpr int32 kRing = 150;

class LivePreviewWindowNodeTest : public testkit::HeadlessTest {
protected:
    void SetUp() override
    {
        HeadlessTest::SetUp();
        roster = BMediaRoster::Roster();
        settings.SetString(SettingsKeys::kRingBufferFilename, dir.File("velmora.ring").c_str());
        settings.SetInt32(SettingsKeys::kRingBufferFrameCount, kRing);
        settings.SetBool(SettingsKeys::kCaptureOn, true);
        capture = new ProbedCaptureFilter(B_MEDIA_RAW_VIDEO, &bitmaps, &settings);
        ASSERT_EQ(roster->RegisterNode(capture), B_OK);
        feeder = new TestProducer(FeederOptions(kRate));
        ASSERT_EQ(roster->RegisterNode(feeder), B_OK);
        Connect(feeder->Node(), capture->Node(), capture_test::RawFormat(kRate));
        sink = new FrameSink();
        ASSERT_EQ(roster->RegisterNode(sink), B_OK);
        media_format any;
        any.type = B_MEDIA_RAW_VIDEO;
        Connect(capture->Node(), sink->Node(), any);
        ASSERT_EQ(roster->SetRunModeNode(capture->Node(), B_OFFLINE), B_OK);
        ASSERT_EQ(roster->StartNode(capture->Node(), 0), B_OK);
        ASSERT_TRUE(Watchdog::WaitUntil([&] { return capture->Probe().hasWriterPool; }));
        ASSERT_EQ(roster->StartNode(feeder->Node(), 0), B_OK);

        window = new LivePreviewWindow(BRect(28, 28, 128, 128), "Velmora", B_TITLED_WINDOW,
                                       0x80010, capture->ControlPort(), 0, nullptr, &settings,
                                       nullptr);
        windows.push_back(window);
        window->Show();
        ASSERT_TRUE(Until([&] {
            return std::string(window->CaptureHeadView()->MaxLimitLabel())
                       == std::to_string(kRing)
                   && window->PictureView() != nullptr;
        }));
        // Only now (see WatchNode).
        watcher = new MessageRecorder("capture node watcher");
        watcher->Run();
        ASSERT_EQ(testkit::WatchNode(capture->ControlPort(), watcher), B_OK);
        ASSERT_TRUE(watcher->WaitFor(msg_format_set));
    }

    void TearDown() override
    {
        HeadlessTest::TearDown();  // the window goes first, so nothing notifies it any more
        roster->StopNode(feeder->Node(), 0, true);
        roster->StopNode(capture->Node(), 0, true);
        for (const auto& [output, input] : links)
            roster->Disconnect(output.node.node, output.source, input.node.node, input.destination);
        roster->ReleaseNode(feeder->Node());
        roster->ReleaseNode(capture->Node());
        roster->ReleaseNode(sink->Node());
        if (watcher != nullptr)
            watcher->Stop();
    }

    void Connect(const media_node& from, const media_node& to, media_format format)
    {
        media_output output;
        media_input input;
        int32 count = 0;
        ASSERT_EQ(roster->GetFreeOutputsFor(from, &output, 1, &count), B_OK);
        ASSERT_EQ(roster->GetFreeInputsFor(to, &input, 1, &count), B_OK);
        std::pair<media_output, media_input> link;
        ASSERT_EQ(roster->Connect(output.source, input.destination, &format, &link.first,
                                  &link.second),
                  B_OK);
        links.push_back(link);
    }

    // Waits until done holds for the window, asked with the window locked.
    template <typename F>
    bool Until(F done)
    {
        return Watchdog::WaitUntil([&] {
            window->Lock();
            bool result = done();
            window->Unlock();
            return result;
        });
    }

    // Feeds count more frames and waits until the window has handled the last of them
    // captured and the writer has written every full chunk.
    void Capture(int32 count)
    {
        // A chunk at a time: frames fed faster than the writer gives chunks back would find
        // none free and not be recorded, as a live input's would not.
        for (int32 sent = 0; sent < count;) {
            int32 batch = std::min(count - sent, kWriterFramesPerChunk);
            ASSERT_EQ(feeder->SendFrames(batch, 0), B_OK);
            ASSERT_TRUE(feeder->WaitForSent(fed += batch));
            sent += batch;
            capture->Probe();
            ASSERT_TRUE(
                testkit::WaitForCount(watcher, msg_frame_captured, static_cast<size_t>(fed)));
        }
        ASSERT_EQ(testkit::Settle(window), B_OK);
    }

    void Pause()
    {
        testkit::Click(window, Button());
        ASSERT_TRUE(Until([&] {
            return std::string(window->PlayPauseButton()->Label()) == "Play";
        }));
    }

    // The input of a drag released at value, with the modifiers held; waits until the
    // window has handled the node's answer, which must be for value's slot.
    void ScrubTo(int32 value, uint32 held = 0)
    {
        size_t answered = testkit::CountOf(watcher->History(), msg_scrub_complete);
        window->Lock();
        ScrubView* scrub = window->ScrubSlider();
        window->Unlock();
        BPoint point = testkit::PointForValue(window, scrub, value);
        testkit::Send(window, scrub, InputMessages::MouseDown(point, held));
        testkit::Send(window, scrub, InputMessages::MouseUp(point, held));
        testkit::SettleInput(window);
        BMessage answer;
        ASSERT_TRUE(testkit::WaitForCount(watcher, msg_scrub_complete, answered + 1, &answer));
        EXPECT_EQ(answer.FindInt32(kSlotField), TransportTimeline::SlotForFrame(value));
        ASSERT_EQ(testkit::Settle(window), B_OK);
        ASSERT_TRUE(sink->Sync());
    }

    BView* Button()
    {
        window->Lock();
        BView* button = window->PlayPauseButton();
        window->Unlock();
        return button;
    }

    int64 LastShownStamp()
    {
        std::vector<FrameSink::Frame> frames = sink->Frames();
        return frames.empty() ? -2 : frames.back().stamp;
    }

    BMediaRoster* roster = nullptr;
    TempDirectory dir;
    Settings settings;
    BitmapBufferList bitmaps;
    ProbedCaptureFilter* capture = nullptr;
    TestProducer* feeder = nullptr;
    FrameSink* sink = nullptr;
    std::vector<std::pair<media_output, media_input>> links;
    LivePreviewWindow* window = nullptr;
    MessageRecorder* watcher = nullptr;
    int32 fed = 0;
};

}  // namespace

// The feeder stamps its frames 0, 1, 2 ...: the frame the node reports as captured head v
// carries the stamp v - 1.
TEST_F(LivePreviewWindowNodeTest, ScrubbedValueShowsTheFrameRecordedThereAndPlayStartsThere)
{
    Capture(46);
    Pause();
    EXPECT_TRUE(Until([&] { return window->ScrubSlider()->Value() == 46; }));
    for (int32 value : {20, 1, 45, 30}) {
        SCOPED_TRACE(value);
        ScrubTo(value);
        EXPECT_EQ(LastShownStamp(), value - 1);
    }

    size_t before = sink->Frames().size();
    testkit::Click(window, Button());
    ASSERT_TRUE(sink->WaitForFrames(before + 3));
    std::vector<FrameSink::Frame> played = sink->Frames();
    EXPECT_EQ(played[before].stamp, 29);
    EXPECT_EQ(played[before + 1].stamp, 30);
    testkit::Click(window, Button());
    ASSERT_TRUE(Until([&] { return std::string(window->PlayPauseButton()->Label()) == "Play"; }));
    // The scrub view stopped on the last frame played before the node's confirmation.
    ASSERT_TRUE(testkit::WaitForCount(watcher, msg_playback_stopped, 1));
    int32 lastPlayed = -1;
    for (const BMessage& message : watcher->History()) {
        if (message.what == msg_playback_stopped)
            break;
        if (message.what == msg_frame_played)
            lastPlayed = message.FindInt32(kSlotField);
    }
    ASSERT_GE(lastPlayed, 0);
    window->Lock();
    EXPECT_EQ(window->ScrubSlider()->Value(), TransportTimeline::FrameForSlot(lastPlayed));
    window->Unlock();
}

TEST_F(LivePreviewWindowNodeTest, ShiftDragSelectsAndRecordingOnOffShowsTheNodesAnswer)
{
    Capture(20);
    Pause();
    ScrubTo(100);
    display.SetModifiers(B_SHIFT_KEY);
    ScrubTo(120, B_SHIFT_KEY);
    display.SetModifiers(0);
    window->Lock();
    EXPECT_EQ(window->ScrubSlider()->InFrame(), 100);
    EXPECT_EQ(window->ScrubSlider()->OutFrame(), 120);
    window->Unlock();

    testkit::Notify(window, BMessage(msg_stop_capture));
    ASSERT_TRUE(Until([&] { return std::string(window->StatusView()->Text()) == "Capture off."; }));
    EXPECT_FALSE(settings.GetBool(SettingsKeys::kCaptureOn));
    testkit::Notify(window, BMessage(msg_start_capture));
    // 64 by 8 pixels of 4 bytes at 200 frames a second.
    ASSERT_TRUE(Until([&] {
        return std::string(window->StatusView()->Text())
            == "Capture on. Data rate: 0.41 megabytes/sec.";
    }));
}

TEST_F(LivePreviewWindowNodeTest, FrameOverwrittenWhilePausedIsShownAgainOnceOnDisk)
{
    Capture(40);
    Pause();
    ScrubTo(50);  // not recorded yet: whatever the file holds there
    EXPECT_NE(LastShownStamp(), 49);
    // Recording goes on while paused; slot 49 gets frame 49 and is on disk with the chunk of
    // slots 45 to 59, written when the 61st frame arrives. Then the window reads slot 49
    // again.
    Capture(21);
    BMessage reread;
    ASSERT_TRUE(testkit::WaitForCount(watcher, msg_scrub_complete, 2, &reread));
    EXPECT_EQ(reread.FindInt32(kSlotField), 49);
    ASSERT_EQ(testkit::Settle(window), B_OK);
    ASSERT_TRUE(sink->Sync());
    EXPECT_EQ(LastShownStamp(), 49);
}
