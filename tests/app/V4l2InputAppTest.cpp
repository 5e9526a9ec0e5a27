// The whole application with a V4L2 camera: a camera unplugged while recording, and a camera
// named that cannot be had.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/MediaToolkit.h"
#include "platform/interface/BTextControl.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "platform/media/nodes/V4l2Node.h"
#include "platform/support/Errors.h"
#include "tests/support/ApplicationFixture.h"
#include "tests/support/DrivenVelmora.h"
#include "tests/support/ScopedVideoInput.h"
#include "tests/support/ScriptedV4l2Device.h"
#include "tests/support/Watchdog.h"
#include "window/LivePreviewWindow.h"

namespace {

class V4l2InputAppTest : public ApplicationFixture {};

// Returns an empty string when there is no window or its lock can't be had, so a caller that polls
// this simply finds no match and tries again.
std::string StatusLine(LivePreviewWindow* window)
{
    if (window == nullptr || !window->Lock())
        return "";
    // The text is copied into a string of its own before Unlock, so the result stays usable once
    // the window is free to change it.
    std::string text = window->StatusView()->Text();
    window->Unlock();
    return text;
}

}  // namespace

TEST_F(V4l2InputAppTest, UnpluggedWhileRecordingTheWindowSaysSoAndEveryFrameIsKept)
{
    constexpr uint32 kFrames = 40;
    Seed([](Settings& s) {
        s.SetInt32(SettingsKeys::kRawVideoWidth, 320);
        s.SetInt32(SettingsKeys::kRawVideoHeight, 240);
        s.SetInt32(SettingsKeys::kRawVideoFormat, B_RGB32);
        s.SetFloat(SettingsKeys::kRawVideoFPS, 30.0f);
    });
    auto device = std::make_shared<ScriptedV4l2Device>();
    // The seeded settings ask for 320 x 240, which this camera offers as YUYV; MJPEG comes only at
    // 1280 x 720. The check for a line width of 320 below shows which size was taken.
    device->AddFormat(V4L2_PIX_FMT_YUYV, 320, 240, {{1, 30}});
    device->AddFormat(V4L2_PIX_FMT_MJPEG, 1280, 720, {{1, 30}});
    device->FailDequeueAt(kFrames, ENODEV, true);
    // The opener holds its own reference to the device, and the test keeps another, so the device
    // can still be asked for its state after the run.
    ScopedVideoInput input([device](status_t* error) -> BMediaNode* {
        return V4l2Node::Open(device, "/dev/video0", error);
    });
    std::string said;
    bool stillRunning = false;
    media_format format;
    DrivenVelmora app;
    app.onRunning = [&](DrivenVelmora& self) {
        format = VideoInputFormat();
        // The result of the wait is not looked at here. If the text never comes, said holds the
        // last line read, the quit is still posted, and the checks after the run fail showing that
        // line.
        Watchdog::WaitUntil([&] {
            said = StatusLine(MainWindow());
            return said.find("video input ended") != std::string::npos;
        });
        // The window still answers once the input is gone.
        stillRunning = MainWindow() != nullptr && MainWindow()->Lock();
        if (stillRunning)
            MainWindow()->Unlock();
        self.PostMessage(B_QUIT_REQUESTED);
    };
    Run(app);

    // The part after << is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    EXPECT_NE(said.find("video input ended"), std::string::npos) << said;
    EXPECT_NE(said.find("frames recorded are kept"), std::string::npos) << said;
    EXPECT_TRUE(stillRunning);
    EXPECT_EQ(format.u.raw_video.display.line_width, 320u);
    // After the run none of the camera's buffers may still be mapped, although the device failed
    // in the middle of streaming.
    EXPECT_EQ(device->Now().mapped, 0);

    // Every frame the camera delivered is in the ring, in its slot.
    int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(format);
    ASSERT_GT(frameBytes, 0);
    FILE* file = fopen(ring.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::vector<uint8> frame(static_cast<size_t>(frameBytes));
    uint32 slot = 0;
    // slot goes up only after a frame has passed, so leaving at the first slot without a readable
    // stamp makes it the count of good frames: stamps 0 to 39 give 40. A row is 320 pixels of 4
    // bytes.
    for (; fread(frame.data(), 1, frame.size(), file) == frame.size(); slot++) {
        uint32 stamp = 0;
        if (TestPatternStamp::Read(frame.data(), B_RGB32, 320 * 4, 320, &stamp) != B_OK)
            break;
        EXPECT_EQ(stamp, slot);
    }
    fclose(file);
    EXPECT_EQ(slot, kFrames);
}

TEST_F(V4l2InputAppTest, ACameraNamedThatCannotBeHadGivesAnAlertSayingWhy)
{
    struct Case {
        const char* form;
        const char* says;
        status_t status;
    };
    const Case cases[] = {
        {"v4l2:/dev/null", "/dev/null is not a V4L2 device", B_ENODEV},
        {"v4l2:/dev/video-none-such", "/dev/video-none-such does not exist", B_ENTRY_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        Seed([](Settings&) {});
        setenv("MEDIA_VIDEO_INPUT", c.form, 1);
        DrivenVelmora app;
        Run(app);
        std::vector<AlertRequest> shown = Alerts();
        ASSERT_FALSE(shown.empty());
        char status[16];
        // Going through uint32 first keeps a negative status at eight digits; widened straight to
        // a 64-bit unsigned long it would print sixteen. Brackets, digits and terminator take 11
        // of the 16 bytes.
        snprintf(status, sizeof(status), "[%08lx]", static_cast<unsigned long>(static_cast<uint32>(c.status)));
        // Which camera and what is wrong with it, then the platform's text and the status.
        const std::string& text = shown.back().text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        std::string tail = std::string("\n") + strerror_status(c.status) + " " + status;
        // Compares just the end of the text. The min keeps the start position from wrapping below
        // zero when the text is shorter than the tail; the whole text is compared then.
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), tail.size())), tail) << text;
    }
}
