// The whole program on the Qt display server of a real X screen (ctest runs it under
// xvfb-run): a user who only types pauses, grabs the paused frame, selects eleven frames with
// Shift and the arrow keys and grabs them as a clip. The keys come from the X server's own
// keyboard (xdotool), so they reach Qt as any typed key does: window shortcuts first, then
// the focused scrub view.
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BSlider.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/InterfaceDefs.h"
#include "platform/interface/qt/QtDisplayRobot.h"
#include "platform/interface/qt/QtDisplayServer.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/support/DrivenVelmora.h"
#include "tests/support/MediaFileProbe.h"
#include "window/LivePreviewWindow.h"
#include "window/ScrubView.h"
#include "window/TransportTimeline.h"

namespace {

// The Qt display server, remembering the main window while it is shown, since the
// application keeps that window to itself.
class MainWindowServer : public QtDisplayServer {
public:
    void WindowOpened(BWindow* window) override
    {
        QtDisplayServer::WindowOpened(window);
        if (auto* main = dynamic_cast<LivePreviewWindow*>(window))
            mainWindow.store(main);
    }

    void WindowClosed(BWindow* window) override
    {
        if (static_cast<BWindow*>(mainWindow.load()) == window)
            mainWindow.store(nullptr);
        QtDisplayServer::WindowClosed(window);
    }

    LivePreviewWindow* MainWindow() const { return mainWindow.load(); }

private:
    std::atomic<LivePreviewWindow*> mainWindow{nullptr};
};

class KeyboardJourneyTest : public EndToEndFixture {
protected:
    void SetUp() override
    {
        EndToEndFixture::SetUp();
        ASSERT_TRUE(QtDisplayServer::DisplayAvailable())
            << "no display: ctest runs this test under xvfb-run";
        DisplayServer::Install(&server);
    }

    // Waits until the status line says text; what it says at the end otherwise.
    bool StatusSays(LivePreviewWindow* window, const std::string& text, std::string* said)
    {
        return WindowHolds(window, [&] {
            *said = window->StatusView()->Text();
            return *said == text;
        });
    }

    // Types on the X server's keyboard (XTEST) with xdotool, into the window that has the
    // focus. Unlike a robot key, a modifier can be held down across keys, as a hand does.
    static bool Keys(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = {"xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        std::string ignored;
        return MediaFileProbe::Run(command, &ignored);
    }

    MainWindowServer server;  // outlives the fixture's own teardown
};

}  // namespace

TEST_F(KeyboardJourneyTest, PauseGrabAStillThenSelectElevenFramesAndGrabAClip)
{
    ASSERT_NO_FATAL_FAILURE(Seed(B_RGB32, 30.0f, [&](Settings& seed) {
        seed.SetString(SettingsKeys::kGrabFilenamePrefix, work.File("GRAB").c_str());
    }));
    constexpr int32 kBack = 30;  // frames scrubbed back from the paused one
    int64 pausedStamp = -1;
    std::vector<int64> selected;  // the stamps recorded in the selected slots
    std::string stillText, clipText;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow*) {
        LivePreviewWindow* window = server.MainWindow();
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        ASSERT_NO_FATAL_FAILURE(WaitForRingFrames(45));
        ASSERT_TRUE(WindowHolds(window, [&] { return window->CaptureHeadView()->Value() > 45; }));
        ASSERT_TRUE(Keys({"search", "--sync", "--name", "^Velmora$", "windowfocus", "--sync"}))
            << "the main window is not on the X screen, or xdotool is missing "
               "(scripts/install-deps installs it)";

        // Transport > Pause.
        ASSERT_TRUE(Keys({"key", "ctrl+period"}));
        ASSERT_TRUE(WindowHolds(window, [&] {
            return std::string(window->PlayPauseButton()->Label()) == "Play";
        })) << "Ctrl+. did not pause";
        window->Lock();
        int32 paused = window->ScrubSlider()->Value();
        window->Unlock();
        uint32 stamp = 0;
        ASSERT_TRUE(PictureStamp(window, &stamp));
        pausedStamp = stamp;
        // A grab reads the frame from the ring file, which the newest frames reach a chunk at
        // a time: the user grabs a moment after pausing.
        ASSERT_NO_FATAL_FAILURE(WaitForRingFrames(paused));

        // Transport > Grab: the paused frame as a still.
        ASSERT_TRUE(Keys({"key", "ctrl+comma"}));
        EXPECT_TRUE(StatusSays(window, "image saved in file: " + work.File("GRAB0001.jpg"),
                               &stillText));

        // Back along the scrub view, which has the focus while paused, to frames recorded
        // long before the capture head, one key at a time.
        const int32 first = paused - kBack;
        for (int32 i = 0; i < kBack; i++) {
            ASSERT_TRUE(Keys({"key", "Left"}));
            ASSERT_TRUE(WindowHolds(window, [&] {
                return window->ScrubSlider()->Value() == paused - i - 1;
            })) << "Left arrow " << i + 1 << " did not move the scrub view";
        }
        int64 firstStamp = RingStamp(TransportTimeline::SlotForFrame(first));
        int64 shown = -1;
        ASSERT_TRUE(WaitForPicture(window, [&](uint32 drawn) { return drawn == firstStamp; },
                                   &shown))
            << "frame " << first << " was never shown; last stamp " << shown;

        // Shift held, Right ten times: frames first to first + 10. Shift is let go once the
        // window has handled the last step, as a hand lets go after seeing it.
        ASSERT_TRUE(Keys({"keydown", "shift"}));
        for (int32 i = 0; i < 10; i++) {
            ASSERT_TRUE(Keys({"key", "Right"}));
            ASSERT_TRUE(WindowHolds(window, [&] {
                return window->ScrubSlider()->Value() == first + i + 1;
            })) << "Shift+Right " << i + 1 << " did not move the scrub view";
        }
        int32 in = -1, out = -1;
        bool selectedEleven = WindowHolds(window, [&] {
            in = window->ScrubSlider()->InFrame();
            out = window->ScrubSlider()->OutFrame();
            return in == first && out == first + 10;
        });
        ASSERT_TRUE(Keys({"keyup", "shift"}));
        ASSERT_TRUE(selectedEleven) << "the selection is frames " << in << " to " << out
                                    << ", not " << first << " to " << first + 10;
        for (int32 frame = first; frame <= first + 10; frame++)
            selected.push_back(RingStamp(TransportTimeline::SlotForFrame(frame)));

        ASSERT_TRUE(Keys({"key", "ctrl+comma"}));
        EXPECT_TRUE(StatusSays(window, "grabbed clip: " + work.File("GRAB0002.mov"), &clipText))
            << "the status line says \"" << clipText << "\"";
    }, kOwnThread);
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;

    EXPECT_EQ(stillText, "image saved in file: " + work.File("GRAB0001.jpg"));
    std::vector<std::vector<uint8>> still =
        MediaFileProbe::DecodeBGRA(work.File("GRAB0001.jpg"), kWidth, kHeight);
    ASSERT_EQ(still.size(), 1u);
    uint32 stamp = 0;
    ASSERT_EQ(TestPatternStamp::Read(still[0].data(), B_RGB32, kWidth * 4, kWidth, &stamp), B_OK);
    EXPECT_EQ(stamp, pausedStamp) << "the still is not the paused frame";

    EXPECT_EQ(clipText, "grabbed clip: " + work.File("GRAB0002.mov"));
    MediaFileProbe::Video video = MediaFileProbe::Describe(work.File("GRAB0002.mov"));
    EXPECT_EQ(video.codec, "mjpeg");
    EXPECT_EQ(video.framePts.size(), 11u);
    std::vector<std::vector<uint8>> clip =
        MediaFileProbe::DecodeBGRA(work.File("GRAB0002.mov"), kWidth, kHeight);
    ASSERT_EQ(clip.size(), selected.size());
    for (size_t i = 0; i < clip.size(); i++) {
        ASSERT_EQ(TestPatternStamp::Read(clip[i].data(), B_RGB32, kWidth * 4, kWidth, &stamp),
                  B_OK);
        EXPECT_EQ(stamp, selected[i]) << "frame " << i;
    }
}

// A key whose Shift is let go at once, as QtDisplayRobot types it, still selects: the scrub
// view's message carries the keys held as it moved.
TEST_F(KeyboardJourneyTest, ShiftRightTypedAtOnceSelects)
{
    ASSERT_NO_FATAL_FAILURE(Seed(B_RGB32));
    QtDisplayRobot robot(&server);
    RunDriven([&](DrivenVelmora&, LivePreviewWindow*) {
        LivePreviewWindow* window = server.MainWindow();
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        ASSERT_TRUE(WindowHolds(window, [&] { return window->CaptureHeadView()->Value() > 45; }));
        ASSERT_EQ(robot.TypeKey(window, '.', B_COMMAND_KEY), B_OK);
        ASSERT_TRUE(WindowHolds(window, [&] {
            return std::string(window->PlayPauseButton()->Label()) == "Play";
        }));
        window->Lock();
        const int32 first = window->ScrubSlider()->Value() - 1;
        window->Unlock();
        ASSERT_EQ(robot.TypeKey(window, B_LEFT_ARROW), B_OK);
        // The key reaches the window on the Qt thread's time: the selection starts once the
        // scrub view has moved.
        ASSERT_TRUE(WindowHolds(window, [&] { return window->ScrubSlider()->Value() == first; }));
        for (int32 i = 0; i < 3; i++)
            ASSERT_EQ(robot.TypeKey(window, B_RIGHT_ARROW, B_SHIFT_KEY), B_OK);
        int32 in = -1, out = -1;
        EXPECT_TRUE(WindowHolds(window, [&] {
            in = window->ScrubSlider()->InFrame();
            out = window->ScrubSlider()->OutFrame();
            return in == first && out == first + 3;
        })) << "the selection is frames " << in << " to " << out << ", not " << first << " to "
            << first + 3;
    }, kOwnThread);
}
