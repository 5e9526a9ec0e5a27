// The video preferences window in the running program over the test pattern: opened by its
// shortcut, one at most, its place kept in the settings, closed first on quit, and its
// controls changing the live picture.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/VideoControlWindow.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/MediaToolkit.h"
#include "platform/interface/BRadioButton.h"
#include "platform/interface/BTabView.h"
#include "platform/interface/BSlider.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/app/GroupsNode.h"
#include "tests/support/ApplicationFixture.h"
#include "tests/support/DrivenVelmora.h"
#include "tests/support/ScopedVideoInput.h"
#include "tests/support/WindowTestKit.h"
#include "window/LivePreviewWindow.h"

using testkit::Send;
using testkit::Settle;

namespace {

// Ten seconds, as bigtime_t counts microseconds.
constexpr bigtime_t kWait = 10000000;

// The application's display, which also follows the preferences window.
class PrefsDisplay : public ApplicationDisplay {
public:
    // Other windows pass through uncounted, since the cast gives null for them. opened is never
    // lowered, so it tells how many preferences windows there have been, not how many are open.
    void WindowOpened(BWindow* window) override
    {
        ApplicationDisplay::WindowOpened(window);
        if (auto* prefs = dynamic_cast<VideoControlWindow*>(window)) {
            opened++;
            current.store(prefs);
        }
    }
    void WindowClosed(BWindow* window) override
    {
        // Cleared before the base class handles the closing, and only when it is this window that
        // closes, so that closing another window leaves the pointer alone.
        if (current.load() == window)
            current.store(nullptr);
        ApplicationDisplay::WindowClosed(window);
    }

    std::atomic<int> opened{0};
    // Not owned. It is atomic because the tests poll it from their driver thread while windows
    // open and close elsewhere.
    std::atomic<VideoControlWindow*> current{nullptr};
};

class VideoPreferencesTest : public ApplicationFixture {
protected:
    void SetUp() override
    {
        ApplicationFixture::SetUp();
        // Installed after the base SetUp, so this display is the one in place when the application
        // starts. The place seeded below, (40, 70), is where the first window is expected.
        DisplayServer::Install(&prefs);
        Seed([](Settings& s) {
            s.SetInt32(SettingsKeys::kRawVideoFormat, B_RGB32);
            s.SetInt32(SettingsKeys::kVideoPrefsWindowLocX, 40);
            s.SetInt32(SettingsKeys::kVideoPrefsWindowLocY, 70);
        });
    }

    // Asks again every 5 ms until done returns true, and gives up with false after kWait. The
    // caller is blocked meanwhile, so the tests call it from the driver thread and leave the
    // application thread free. done may run many times and must not count on being called once.
    static bool WaitFor(const std::function<bool()>& done)
    {
        for (bigtime_t start = system_time(); system_time() - start < kWait; snooze(5000)) {
            if (done())
                return true;
        }
        return false;
    }

    // Ctrl+P in the main window, as a user opens the preferences.
    void PressCtrlP()
    {
        LivePreviewWindow* main = prefs.MainWindow();
        // A failed ASSERT leaves only this helper; the caller carries on, and OpenPrefs then waits
        // out its time and returns null.
        ASSERT_NE(main, nullptr);
        Send(main, nullptr, InputMessages::KeyDown("p", B_COMMAND_KEY));
    }

    // Opens the preferences and waits for the window.
    VideoControlWindow* OpenPrefs()
    {
        // Returns null when no window came in time, so callers test the result. With a window
        // already open the wait ends at once and gives that one, which is why a test that reopens
        // it first waits for the old one to be gone.
        PressCtrlP();
        EXPECT_TRUE(WaitFor([&] { return prefs.current.load() != nullptr; }));
        return prefs.current.load();
    }

    static BPoint TopLeft(BWindow* window)
    {
        window->Lock();
        BPoint where = window->Frame().LeftTop();
        window->Unlock();
        return where;
    }

    // A member of the fixture, so it outlives the application, which is a local of each test body.
    PrefsDisplay prefs;
    // Each test starts it in onRunning and joins it after Run. Results the thread writes may be
    // read only after that join, and a thread destroyed unjoined would end the process.
    std::thread driver;
};

off_t FileSize(const std::string& path)
{
    // A file that doesn't exist yet counts as empty, so a wait for it to grow can start before the
    // first frame is written.
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

}  // namespace

TEST_F(VideoPreferencesTest, TwoRequestsLeaveOneWindowWhichReopensWhereItWasClosed)
{
    BPoint first, reopened;
    DrivenVelmora app;
    app.onRunning = [&](DrivenVelmora& self) {
        // The steps run on a thread of their own so that onRunning can return and the application
        // can handle the requests they cause.
        driver = std::thread([&] {
            PressCtrlP();
            PressCtrlP();
            // The second request brings the open window to the front.
            EXPECT_TRUE(WaitFor([&] {
                VideoControlWindow* window = prefs.current.load();
                // A lock that fails counts as not ready yet, and the next poll looks the window up
                // afresh.
                if (window == nullptr || !window->Lock())
                    return false;
                bool activated = window->ActivationCount() >= 1;
                window->Unlock();
                return activated;
            }));
            VideoControlWindow* window = prefs.current.load();
            if (window != nullptr) {
                first = TopLeft(window);
                window->Lock();
                // The fractions check the storing: 100.7 and 250.2 must bring the next window up
                // at (100, 250).
                window->MoveTo(100.7f, 250.2f);
                window->Unlock();
                window->PostMessage(B_QUIT_REQUESTED);
                // Without this wait OpenPrefs could return the closing window, and the position
                // read would not be that of a new one.
                EXPECT_TRUE(WaitFor([&] { return prefs.current.load() == nullptr; }));
                if (VideoControlWindow* again = OpenPrefs())
                    reopened = TopLeft(again);
            }
            // Posted whether or not the steps above worked; otherwise a failed step would leave
            // the run without an end.
            self.PostMessage(B_QUIT_REQUESTED);
        });
    };
    EXPECT_TRUE(Run(app));
    driver.join();
    EXPECT_TRUE(prefs.Alerts().empty());
    // Both presses together account for one window and the reopening for the second. A window for
    // each press would make three.
    EXPECT_EQ(prefs.opened.load(), 2);
    EXPECT_EQ(first, BPoint(40, 70));
    // Stored on close, truncated; the next window opens there.
    EXPECT_EQ(reopened, BPoint(100, 250));
}

TEST_F(VideoPreferencesTest, QuitClosesTheWindowFirstAndStoresItsPlace)
{
    bool closedBeforeQuit = false;
    DrivenVelmora app;
    app.onRunning = [&](DrivenVelmora& self) {
        driver = std::thread([&] {
            if (VideoControlWindow* window = OpenPrefs()) {
                window->Lock();
                window->MoveTo(321.9f, 45.5f);
                window->Unlock();
            }
            // The quit is asked for with the window still open and nothing else closing it, so its
            // disappearance below is the application's doing.
            self.PostMessage(B_QUIT_REQUESTED);
            closedBeforeQuit = WaitFor([&] { return prefs.current.load() == nullptr; });
        });
    };
    EXPECT_TRUE(Run(app));
    driver.join();
    EXPECT_TRUE(closedBeforeQuit);
    EXPECT_EQ(app.QuitRequests(), 2);
    BMessage saved = Saved();
    // 321.9 and 45.5 lose their fractions, giving 321 and 45.
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kVideoPrefsWindowLocX), 321);
    EXPECT_EQ(saved.FindInt32(SettingsKeys::kVideoPrefsWindowLocY), 45);
}

namespace {

// What a recorded frame of the test pattern shows.
struct Seen {
    uint32 stamp;
    bool grey;     // the upper part a grey ramp rather than colour bars
    int32 boxLeft; // where the moving box starts, -1 when not found
};

// Reads the stamp and samples two rows of a B_RGB32 frame, whose bytes run blue, green, red from
// p[0]. The frame must hold at least line_count rows of bytes_per_row bytes, as nothing is checked
// here.
Seen Look(const std::vector<uint8>& frame, const media_format& format)
{
    const media_video_display_info& display = format.u.raw_video.display;
    int32 width = static_cast<int32>(display.line_width);
    int32 height = static_cast<int32>(display.line_count);
    int32 bytesPerRow = static_cast<int32>(display.bytes_per_row);
    // Starts as grey with no box: a single coloured pixel in the upper row clears grey, and the
    // first box pixel sets boxLeft.
    Seen seen = {0, true, -1};
    TestPatternStamp::Read(frame.data(), B_RGB32, bytesPerRow, width, &seen.stamp);
    // One third of the way down: row 80 of a picture 240 high.
    const uint8* upper = frame.data() + bytesPerRow * (height / 3);
    for (int32 x = 0; x < width; x++) {
        const uint8* p = upper + x * 4;
        if (p[0] != p[1] || p[1] != p[2])
            seen.grey = false;
    }
    // The box (255, 200, 0) runs through the middle of the lower third.
    const uint8* lower = frame.data() + bytesPerRow * (height * 2 / 3 + height / 6);
    // Stops at the first match, so boxLeft is the leftmost box pixel in the row. The colour must
    // match exactly, which works because the recorded frames are raw RGB.
    for (int32 x = 0; x < width && seen.boxLeft < 0; x++) {
        const uint8* p = lower + x * 4;
        if (p[2] == 255 && p[1] == 200 && p[0] == 0)
            seen.boxLeft = x;
    }
    return seen;
}

}  // namespace

TEST_F(VideoPreferencesTest, PatternAndMotionChangedInTheWindowShowInTheNextFrames)
{
    media_format format;
    int32 frameBytes = 0;
    bool worked = false;
    DrivenVelmora app;
    app.onRunning = [&](DrivenVelmora& self) {
        format = VideoInputFormat();
        frameBytes = MediaToolkit::MediaFormatBytesPerFrame(format);
        driver = std::thread([&] {
            VideoControlWindow* window = OpenPrefs();
            // Some frames of the pattern as it starts, then the user's changes.
            if (window != nullptr && WaitFor([&] { return FileSize(ring) >= 30LL * frameBytes; })) {
                // The controls are looked up and the bar is measured under the lock, which is
                // released before any input is sent. Either control may be missing, and then
                // nothing is clicked and worked stays false.
                window->Lock();
                auto* ramp = dynamic_cast<BRadioButton*>(window->FindView("Grey ramp"));
                auto* motion = dynamic_cast<BSlider*>(window->FindView("Motion"));
                // A point at the left end of the slider's bar, two pixels down. The checks on the
                // last frames expect a click there to stop the box.
                BPoint still = motion != nullptr ? motion->BarFrame().LeftTop() + BPoint(0, 2)
                                                 : BPoint();
                window->Unlock();
                if (ramp != nullptr && motion != nullptr) {
                    Send(window, ramp, InputMessages::MouseDown(BPoint(4, 4)));
                    Send(window, ramp, InputMessages::MouseUp(BPoint(4, 4)));
                    Send(window, motion, InputMessages::MouseDown(still));
                    Send(window, motion, InputMessages::MouseUp(still));
                    worked = Settle(window) == B_OK;
                    // Measured after the changes, so the 45 frames waited for come on top of all
                    // recorded so far. The last 30 are checked for a still box, which leaves 15
                    // for frames already under way when the click came. The LL makes the product
                    // 64 bits wide.
                    off_t now = FileSize(ring);
                    EXPECT_TRUE(WaitFor([&] { return FileSize(ring) >= now + 45LL * frameBytes; }));
                }
            }
            self.PostMessage(B_QUIT_REQUESTED);
        });
    };
    EXPECT_TRUE(Run(app));
    driver.join();
    ASSERT_TRUE(worked) << "no window or no controls";
    ASSERT_EQ(format.u.raw_video.display.format, B_RGB32);

    FILE* file = fopen(ring.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8> frame(static_cast<size_t>(frameBytes));
    std::vector<Seen> frames;
    while (fread(frame.data(), 1, frame.size(), file) == frame.size()) {
        Seen seen = Look(frame, format);
        // Slots in which no box is found are left out, so an index into frames is not necessarily
        // a slot number in the ring.
        if (seen.boxLeft >= 0)
            frames.push_back(seen);
    }
    fclose(file);
    // 30 frames before the changes and 45 after them. Having this many also keeps frames[1] and
    // the size() - 30 below within range, where a smaller unsigned size would wrap.
    ASSERT_GE(frames.size(), 75u);
    // Colour bars with a moving box first, a grey ramp from one frame on and never back.
    EXPECT_FALSE(frames.front().grey);
    EXPECT_NE(frames[0].boxLeft, frames[1].boxLeft);
    size_t change = 0;
    // Finds the first grey frame, or ends at size() when there is none, which the next check then
    // reports. With 75 frames the change must come before index 45.
    while (change < frames.size() && !frames[change].grey)
        change++;
    ASSERT_LT(change, frames.size() - 30) << "the pattern never changed";
    for (size_t i = change; i < frames.size(); i++)
        EXPECT_TRUE(frames[i].grey) << "frame " << frames[i].stamp;
    // The box stands still in the last frames, every one of them a new frame.
    for (size_t i = frames.size() - 30; i + 1 < frames.size(); i++) {
        EXPECT_EQ(frames[i + 1].boxLeft, frames[i].boxLeft) << "frame " << frames[i + 1].stamp;
        // Rising stamps show that recording went on. The same frame written over and over would
        // also have a box that stands still.
        EXPECT_GT(frames[i + 1].stamp, frames[i].stamp);
    }
}

TEST_F(VideoPreferencesTest, TheOpenWindowFollowsTheInputsWebThroughTheApplicationsWatch)
{
    // Filled in by the opener below when the application asks for its input, and null until then.
    // The driver uses it only before it posts the quit.
    GroupsNode* input = nullptr;
    ScopedVideoInput scoped([&](status_t* error) {
        *error = B_OK;
        input = new GroupsNode();
        // Published before the node is handed over, so the window finds three groups when it first
        // opens.
        input->Publish(3);
        return input;
    });
    int32 tabsBefore = 0, tabsAfter = 0, selectedAfter = -1;
    bool emptied = false, filled = false;
    DrivenVelmora app;
    app.onRunning = [&](DrivenVelmora& self) {
        driver = std::thread([&] {
            VideoControlWindow* window = OpenPrefs();
            if (window != nullptr && input != nullptr) {
                window->Lock();
                auto* tabs = dynamic_cast<BTabView*>(window->ParameterView());
                tabsBefore = tabs != nullptr ? tabs->CountTabs() : 0;
                if (tabs != nullptr)
                    tabs->Select(2);
                window->Unlock();
                input->Publish(4);
                // The window has to work through the change before it is read, so each Publish in
                // this test is followed by Settle.
                Settle(window);
                window->Lock();
                // Fetched again because a rebuild replaces the view; the pointer taken before
                // Publish must not be used any more.
                tabs = dynamic_cast<BTabView*>(window->ParameterView());
                tabsAfter = tabs != nullptr ? tabs->CountTabs() : 0;
                // -1 stands for no tab view, so a missing view can't pass for the expected
                // selection of 2.
                selectedAfter = tabs != nullptr ? tabs->Selection() : -1;
                window->Unlock();
                // With no groups the window loses its view but stays open, so the next Publish can
                // fill it again.
                input->Publish(0);
                Settle(window);
                window->Lock();
                emptied = window->ParameterView() == nullptr;
                window->Unlock();
                input->Publish(1);
                Settle(window);
                window->Lock();
                filled = dynamic_cast<BTabView*>(window->ParameterView()) != nullptr;
                window->Unlock();
            }
            self.PostMessage(B_QUIT_REQUESTED);
        });
    };
    EXPECT_TRUE(Run(app));
    driver.join();
    EXPECT_TRUE(prefs.Alerts().empty());
    EXPECT_EQ(tabsBefore, 3);
    EXPECT_EQ(tabsAfter, 4);
    // The third tab was selected among three and still exists among four, so the rebuild has to
    // keep it.
    EXPECT_EQ(selectedAfter, 2);
    EXPECT_TRUE(emptied);
    EXPECT_TRUE(filled);
}
