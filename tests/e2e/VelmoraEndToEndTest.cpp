// The whole application on the headless display server: the real start-up builds the graph
// from the built-in test pattern through the capture node to the display node, and the test
// drives the main window with the messages its controls and menus send, as a user would. The
// test pattern stamps its frame number into every frame, so the picture the window's video
// view last drew and each slot of the ring file tell which frame they hold.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Velmora.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/MediaToolkit.h"
#include "display/VideoView.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BMenuItem.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/support/DrivenVelmora.h"
#include "tests/support/LivePreviewWindowKit.h"
#include "tests/support/Watchdog.h"
#include "window/LivePreviewWindow.h"
#include "window/ScrubView.h"

namespace {

color_space SpaceOf(const ViewImage& image)
{
    return image.format == ViewImage::kRGB16 ? B_RGB16 : B_RGB32;
}

using VelmoraEndToEndTest = EndToEndFixture;

}  // namespace

TEST_F(VelmoraEndToEndTest, LivePictureIsTheTestPatternMovingOnThroughTheDisplayNode)
{
    ASSERT_NO_FATAL_FAILURE(Seed(B_RGB16));
    std::vector<uint32> stamps;
    BRect drawnRect;
    int32 drawnWidth = 0, drawnHeight = 0, drawnBytesPerRow = 0;
    color_space drawnSpace = B_NO_COLOR_SPACE;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        // Three pictures in a row, each a later frame than the one before.
        int64 last = -1;
        while (stamps.size() < 3) {
            ASSERT_TRUE(WaitForPicture(
                window, [&](uint32 stamp) { return stamps.empty() || stamp != stamps.back(); },
                &last))
                << "the live picture stopped at stamp " << last;
            stamps.push_back(static_cast<uint32>(last));
        }
        window->Lock();
        const DrawOp* picture = window->PictureView()->Picture();
        drawnRect = picture->rect;
        drawnWidth = picture->image->width;
        drawnHeight = picture->image->height;
        drawnBytesPerRow = picture->image->bytesPerRow;
        drawnSpace = SpaceOf(*picture->image);
        window->Unlock();
    });

    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_LT(stamps[0], stamps[1]);
    EXPECT_LT(stamps[1], stamps[2]);
    // A bitmap of the display node's, in the format the start-up asked of the input.
    EXPECT_EQ(drawnRect, BRect(0, 0, kWidth - 1, kHeight - 1));
    EXPECT_EQ(drawnWidth, kWidth);
    EXPECT_EQ(drawnHeight, kHeight);
    EXPECT_EQ(drawnSpace, B_RGB16);
    EXPECT_EQ(inputFormat.u.raw_video.display.format, B_RGB16);
    EXPECT_EQ(drawnBytesPerRow, static_cast<int32>(inputFormat.u.raw_video.display.bytes_per_row));
}

// Slider value v names window frame v, ring slot v - 1.
TEST_F(VelmoraEndToEndTest, PausedScrubShowsTheFrameRecordedInThatSlotAndLiveResumes)
{
    constexpr int32 kValue = 20;
    ASSERT_NO_FATAL_FAILURE(Seed(B_RGB32));
    int64 recorded = -1;
    int64 shown = -1;
    int64 pausedStamp = -1;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        // Slot 19 lies in the second chunk of 15 frames: on disk once the file holds 30 frames.
        int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(inputFormat);
        ASSERT_TRUE(Watchdog::WaitUntil([&] { return FileSize(ring) >= 30LL * frameBytes; }))
            << "no frames reached the ring file";
        ASSERT_TRUE(WindowHolds(window, [&] { return window->CaptureHeadView()->Value() > 40; }));

        ASSERT_EQ(window->PostMessage(msg_pause), B_OK);
        ASSERT_TRUE(WindowHolds(window, [&] {
            return std::string(window->PlayPauseButton()->Label()) == "Play";
        })) << "the capture node never confirmed the pause";
        uint32 stamp = 0;
        ASSERT_TRUE(PictureStamp(window, &stamp));
        pausedStamp = stamp;
        recorded = RingStamp(TransportTimeline::SlotForFrame(kValue));
        ASSERT_GE(recorded, 0) << "slot " << kValue - 1 << " holds no stamped frame";
        ASSERT_LT(recorded, pausedStamp) << "the scrubbed frame must differ from the paused one";

        // The slider takes the value, then posts its modification message.
        window->Lock();
        window->ScrubSlider()->SetValue(kValue);
        window->Unlock();
        ASSERT_EQ(window->PostMessage(msg_scrub), B_OK);
        EXPECT_TRUE(WaitForPicture(
            window, [&](uint32 drawn) { return drawn == recorded; }, &shown))
            << "the scrub read was never answered";

        // Live again: newer frames than any shown before.
        ASSERT_EQ(window->PostMessage(msg_go_live), B_OK);
        ASSERT_TRUE(WindowHolds(window, [&] {
            return std::string(window->PlayPauseButton()->Label()) == "Pause"
                   && !window->OnlineButton()->IsEnabled();
        }));
        int64 newest = std::max(pausedStamp, shown);
        int64 live = -1;
        EXPECT_TRUE(WaitForPicture(
            window, [&](uint32 drawn) { return drawn > newest; }, &live))
            << "the live picture did not come back; last stamp " << live;
    });

    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    EXPECT_EQ(shown, recorded) << "the picture is not the frame recorded at slot " << kValue - 1;
}

TEST_F(VelmoraEndToEndTest, FileQuitReleasesEveryNodeAndSavesTheSettings)
{
    ASSERT_NO_FATAL_FAILURE(Seed(B_RGB32));
    int32 runningNodes = 0;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        runningNodes = BMediaRoster::Roster()->CountNodes();
        // Frames reach the file a chunk at a time; a quit before the first would leave it
        // empty however it is kept.
        ASSERT_TRUE(Watchdog::WaitUntil([&] { return FileSize(ring) > 0; }))
            << "no frames reached the ring file";
        // The user moves the window, then chooses File > Quit.
        testkit::Send(window, nullptr, InputMessages::WindowMoved(BPoint(64, 48)));
        window->Lock();
        BMenuItem* quit = window->KeyMenuBar()->FindItem(static_cast<uint32>(B_QUIT_REQUESTED));
        window->Unlock();
        ASSERT_NE(quit, nullptr);
        testkit::Choose(window, quit);
        userQuit = true;
    });

    EXPECT_TRUE(userQuit);
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    EXPECT_EQ(runningNodes, baselineNodes + 3);  // video input, capture node, display node
    EXPECT_EQ(BMediaRoster::Roster()->CountNodes(), baselineNodes) << "a node was left";
    BMessage saved = Saved();
    ASSERT_FALSE(saved.IsEmpty());
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kMainWindowLocX), 64);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kMainWindowLocY), 48);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kRingBufferFrameCount), kRing);
    EXPECT_STREQ(saved.FindString(SettingsKeys::kRingBufferFilename), ring.c_str());
    EXPECT_GT(FileSize(ring), 0) << "the ring is kept on exit unless asked otherwise";
}

// The writer's pool for large frames (166 MB here) takes longer to make than the first frames
// take to come; it is made while the graph is connected, so the ring holds every frame from
// the first on. At 30 frames a second, so that a machine slowed down by a sanitizer still
// writes them as fast as they come.
TEST_F(VelmoraEndToEndTest, TheRingHoldsEveryFrameFromTheFirstOnWithLargeFrames)
{
    ApplicationFixture::Seed([](Settings& seed) {
        seed.SetInt32(SettingsKeys::kRingBufferFrameCount, 150);
        seed.SetInt32(SettingsKeys::kRawVideoWidth, 1280);
        seed.SetInt32(SettingsKeys::kRawVideoHeight, 720);
        seed.SetInt32(SettingsKeys::kRawVideoFormat, B_RGB32);
        seed.SetFloat(SettingsKeys::kRawVideoFPS, 30.0f);
    });
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NE(window, nullptr) << "the main window was not shown";
        int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(inputFormat);
        ASSERT_GT(frameBytes, 0);
        // Two whole chunks on disk.
        ASSERT_TRUE(Watchdog::WaitUntil([&] { return FileSize(ring) >= 30 * off_t(frameBytes); }))
            << "no frames reached the ring file";
    });
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    for (int32 slot : {0, 1, 14, 29})
        EXPECT_EQ(RingStamp(slot), slot) << "slot " << slot;
}
