// The whole application on the headless display server: the real start-up builds the graph
// from the built-in test pattern through the capture node to the display node, and the test
// drives the main window with the messages its controls and menus send, as a user would. The
// test pattern stamps its frame number into every frame, so the picture the window's video
// view last drew and each slot of the ring file tell which frame they hold.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "app/Velmora.h"
#include "display/MediaToolkit.h"
#include "display/VideoView.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenuBar.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/HeadlessDisplayServer.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/TempDirectory.h"
#include "tests/support/LivePreviewWindowKit.h"
#include "window/LivePreviewWindow.h"
#include "window/ScrubView.h"

namespace {

constexpr bigtime_t kWatchdog = 10000000;  // a lost message fails the test instead of hanging it
constexpr int32 kWidth = 160;
constexpr int32 kHeight = 120;
constexpr int32 kRing = 300;  // ten seconds at 30 frames a second: no slot is overwritten in a test

// The headless server, remembering the main window when it is first shown: the application
// keeps the window to itself.
class WatchingDisplay : public HeadlessDisplayServer {
public:
    void WindowOpened(BWindow* window) override
    {
        if (auto* main = dynamic_cast<LivePreviewWindow*>(window))
            mainWindow.store(main);
    }
    void WindowClosed(BWindow* window) override
    {
        LivePreviewWindow* main = mainWindow.load();
        if (main != nullptr && static_cast<BWindow*>(main) == window)
            mainWindow.store(nullptr);
    }

    LivePreviewWindow* MainWindow() const { return mainWindow.load(); }

private:
    std::atomic<LivePreviewWindow*> mainWindow{nullptr};
};

// The real start-up, then the test's driving on the application thread, as a user's input
// would come while the application runs.
class DrivenVelmora : public Velmora {
public:
    std::function<void(DrivenVelmora&)> onRunning;

    void ReadyToRun() override
    {
        Velmora::ReadyToRun();
        if (onRunning)
            onRunning(*this);
    }
};

bool WaitUntil(const std::function<bool()>& done)
{
    for (bigtime_t start = system_time(); !done(); snooze(1000)) {
        if (system_time() - start > kWatchdog)
            return false;
    }
    return true;
}

off_t FileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

color_space SpaceOf(const ViewImage& image)
{
    return image.format == ViewImage::kRGB16 ? B_RGB16 : B_RGB32;
}

// The stamp of the picture the window's video view drew last; false while there is none.
bool PictureStamp(LivePreviewWindow* window, uint32* stamp)
{
    window->Lock();
    VideoView* view = window->PictureView();
    const DrawOp* picture = view != nullptr ? view->Picture() : nullptr;
    bool read = picture != nullptr
                && TestPatternStamp::Read(picture->image->bits.data(), SpaceOf(*picture->image),
                                          picture->image->bytesPerRow, picture->image->width,
                                          stamp)
                       == B_OK;
    window->Unlock();
    return read;
}

// Waits until the picture carries a stamp for which accept holds; the last stamp seen goes to
// *last (-1: none).
bool WaitForPicture(LivePreviewWindow* window, const std::function<bool(uint32)>& accept,
                    int64* last)
{
    *last = -1;
    return WaitUntil([&] {
        uint32 stamp = 0;
        if (!PictureStamp(window, &stamp))
            return false;
        *last = stamp;
        return accept(stamp);
    });
}

// Asked with the window locked.
bool WindowHolds(LivePreviewWindow* window, const std::function<bool()>& done)
{
    return WaitUntil([&] {
        window->Lock();
        bool result = done();
        window->Unlock();
        return result;
    });
}

class VelmoraEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", config.Path(), 1);
        unsetenv("MEDIA_VIDEO_INPUT");
        display.SetAlertResponder([this](const AlertRequest& request) {
            std::lock_guard<std::mutex> guard(lock);
            alerts.push_back(request.text);
            return static_cast<int32>(request.buttons.size()) - 1;
        });
        DisplayServer::Install(&display);
        baselineNodes = BMediaRoster::Roster()->CountNodes();
        ring = work.File("velmora.ring");
    }

    void TearDown() override
    {
        DisplayServer::Install(nullptr);
    }

    // Small frames at 30 a second, the ring file in the test's own directory.
    void Seed(color_space space)
    {
        Settings seed;
        seed.SetString("RingBufferFilename", ring.c_str());
        seed.SetInt32("RingBufferFrameCount", kRing);
        seed.SetInt32("RawVideoWidth", kWidth);
        seed.SetInt32("RawVideoHeight", kHeight);
        seed.SetInt32("RawVideoFormat", space);
        seed.SetFloat("RawVideoFPS", 30.0f);
        ASSERT_EQ(seed.SaveToFile(config.Path(), kSettingsFileName), B_OK);
    }

    // Runs the application; drive runs on the application thread once start-up is done,
    // with the main window (null when none was shown). Unless drive quit as a user would
    // (setting userQuit), the application is asked to quit afterwards, so that a failed
    // assertion ends the run instead of leaving it going.
    void Run(const std::function<void(DrivenVelmora&, LivePreviewWindow*)>& drive)
    {
        DrivenVelmora app;
        app.onRunning = [&](DrivenVelmora& self) {
            inputFormat = self.InputFormat();
            drive(self, display.MainWindow());
            if (!userQuit)
                self.PostMessage(B_QUIT_REQUESTED);
        };
        app.Run();
    }

    // The stamp of the frame recorded in ring slot slot.
    int64 RingStamp(int32 slot)
    {
        int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(inputFormat);
        const media_video_display_info& info = inputFormat.u.raw_video.display;
        std::vector<uint8> frame(static_cast<size_t>(frameBytes));
        FILE* file = fopen(ring.c_str(), "rb");
        if (file == nullptr)
            return -1;
        bool read = fseeko(file, static_cast<off_t>(slot) * frameBytes, SEEK_SET) == 0
                    && fread(frame.data(), 1, frame.size(), file) == frame.size();
        fclose(file);
        uint32 stamp = 0;
        if (!read
            || TestPatternStamp::Read(frame.data(), info.format,
                                      static_cast<int32>(info.bytes_per_row),
                                      static_cast<int32>(info.line_width), &stamp)
                   != B_OK)
            return -1;
        return stamp;
    }

    // Waits until the window knows the ring and has drawn a live picture.
    void WaitForLive(LivePreviewWindow* window)
    {
        ASSERT_NE(window, nullptr) << "the main window was not shown";
        ASSERT_TRUE(WindowHolds(window, [&] {
            return std::string(window->CaptureHeadView()->MaxLimitLabel())
                   == std::to_string(kRing);
        }))
            << "the capture node never told the window the ring size";
        uint32 stamp = 0;
        ASSERT_TRUE(WaitUntil([&] { return PictureStamp(window, &stamp); }))
            << "no stamped picture was drawn";
    }

    std::vector<std::string> Alerts()
    {
        std::lock_guard<std::mutex> guard(lock);
        return alerts;
    }

    TempDirectory config;
    TempDirectory work;
    std::string ring;
    WatchingDisplay display;
    int32 baselineNodes = 0;
    media_format inputFormat;  // the application's, once started
    bool userQuit = false;     // written and read on the application thread
    std::mutex lock;
    std::vector<std::string> alerts;  // protected by lock
};

}  // namespace

TEST_F(VelmoraEndToEndTest, LivePictureIsTheTestPatternMovingOnThroughTheDisplayNode)
{
    ASSERT_NO_FATAL_FAILURE(Seed(B_RGB16));
    std::vector<uint32> stamps;
    BRect drawnRect;
    int32 drawnWidth = 0, drawnHeight = 0, drawnBytesPerRow = 0;
    color_space drawnSpace = B_NO_COLOR_SPACE;
    Run([&](DrivenVelmora&, LivePreviewWindow* window) {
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

    EXPECT_TRUE(Alerts().empty()) << Alerts().front();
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
    Run([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        // Slot 19 lies in the second chunk of 15 frames: on disk once the file holds 30 frames.
        int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(inputFormat);
        ASSERT_TRUE(WaitUntil([&] { return FileSize(ring) >= 30LL * frameBytes; }))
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

    EXPECT_TRUE(Alerts().empty()) << Alerts().front();
    EXPECT_EQ(shown, recorded) << "the picture is not the frame recorded at slot " << kValue - 1;
}

TEST_F(VelmoraEndToEndTest, FileQuitReleasesEveryNodeAndSavesTheSettings)
{
    ASSERT_NO_FATAL_FAILURE(Seed(B_RGB32));
    int32 runningNodes = 0;
    Run([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        runningNodes = BMediaRoster::Roster()->CountNodes();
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
    EXPECT_TRUE(Alerts().empty()) << Alerts().front();
    EXPECT_EQ(runningNodes, baselineNodes + 3);  // video input, capture node, display node
    EXPECT_EQ(BMediaRoster::Roster()->CountNodes(), baselineNodes) << "a node was left";
    Settings saved;
    ASSERT_EQ(saved.LoadFromFile(config.Path(), kSettingsFileName), B_OK);
    EXPECT_EQ(saved.GetInt32("MainWindowLocX"), 64);
    EXPECT_EQ(saved.GetInt32("MainWindowLocY"), 48);
    EXPECT_EQ(saved.GetInt32("RingBufferFrameCount"), kRing);
    EXPECT_STREQ(saved.GetString("RingBufferFilename"), ring.c_str());
    EXPECT_GT(FileSize(ring), 0) << "the ring is kept on exit unless asked otherwise";
}
