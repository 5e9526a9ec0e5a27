// The inputs a user names, in the whole application: a video file and a DV stream recorded
// into the ring, the DV decoder found for the display, the input named on the status line and
// remembered for the next start.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/MediaToolkit.h"
#include "display/VideoView.h"
#include "platform/interface/BTextControl.h"
#include "platform/interface/DrawOp.h"
#include "platform/media/BMediaRoster.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/ApplicationFixture.h"
#include "tests/support/DrivenVelmora.h"
#include "tests/support/DvClip.h"
#include "tests/support/MediaFileProbe.h"
#include "tests/support/StampedClip.h"
#include "tests/support/Watchdog.h"
#include "window/LivePreviewWindow.h"

namespace {

constexpr int32 kClipFrames = 12;

class VideoInputTest : public ApplicationFixture {
protected:
    void TearDown() override
    {
        setenv("MEDIA_VIDEO_INPUT", "test-pattern", 1);
        ApplicationFixture::TearDown();
    }

    // Runs the application until the ring file holds frames frames (or only starts it, for
    // 0), noting the capture format, the status line's text and the roster's nodes.
    void RunUntilRecorded(int32 frames)
    {
        DrivenVelmora app;
        app.onRunning = [&](DrivenVelmora& self) {
            format = VideoInputFormat();
            runningNodes = BMediaRoster::Roster()->CountNodes();
            LivePreviewWindow* window = MainWindow();
            if (window != nullptr) {
                EXPECT_TRUE(Watchdog::WaitUntil([&] {
                    window->Lock();
                    status = window->StatusView()->Text();
                    window->Unlock();
                    return status.find("Video input: ") != std::string::npos;
                })) << status;
            }
            int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(format);
            if (frames > 0 && frameBytes > 0) {
                EXPECT_TRUE(Watchdog::WaitUntil(
                    [&] { return FileSize(ring) >= static_cast<off_t>(frames) * frameBytes; }))
                    << "fewer than " << frames << " frames reached the ring";
                if (window != nullptr)
                    picture = DrawnPicture(window);
            }
            self.PostMessage(B_QUIT_REQUESTED);
        };
        Run(app);
    }

    static off_t FileSize(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
    }

    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The picture the video view shows once the display node has drawn one.
    static std::shared_ptr<const ViewImage> DrawnPicture(LivePreviewWindow* window)
    {
        std::shared_ptr<const ViewImage> image;
        Watchdog::WaitUntil([&] {
            window->Lock();
            VideoView* view = window->PictureView();
            const DrawOp* drawn = view != nullptr ? view->Picture() : nullptr;
            if (drawn != nullptr)
                image = drawn->image;
            window->Unlock();
            return image != nullptr;
        });
        return image;
    }

    static std::string Absolute(const std::string& path)
    {
        char resolved[PATH_MAX];
        return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
    }

    media_format format;
    int32 runningNodes = 0;
    std::string status;
    std::shared_ptr<const ViewImage> picture;
};

TEST_F(VideoInputTest, FileInputRecordsTheClipsFramesInOrderAtItsOwnRate)
{
    std::string clip = work.File("clip.mkv");
    ASSERT_TRUE(StampedClip::Make(clip, 160, 120, kClipFrames, "25", {"-c:v", "ffv1"}));
    Seed([](Settings& s) {
        s.SetInt32(SettingsKeys::kRingBufferFrameCount, 300);
        s.SetInt32(SettingsKeys::kRawVideoWidth, 160);
        s.SetInt32(SettingsKeys::kRawVideoHeight, 120);
        s.SetInt32(SettingsKeys::kRawVideoFormat, B_RGB32);
    });
    setenv("MEDIA_VIDEO_INPUT", ("file:" + clip).c_str(), 1);
    RunUntilRecorded(2 * kClipFrames + 6);

    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    ASSERT_EQ(format.type, B_MEDIA_RAW_VIDEO);
    // The settings ask 29.97 frames a second; the file's frames come at its own 25.
    EXPECT_EQ(format.u.raw_video.field_rate, 25.0f);
    EXPECT_EQ(status, "Video input: file clip.mkv (ffv1), 32-bit RGB 160 x 120 at 25 frames/s");
    // The display shows the file's frames.
    ASSERT_NE(picture, nullptr) << "nothing was drawn";
    uint32 shown = 0;
    EXPECT_EQ(TestPatternStamp::Read(picture->bits.data(), B_RGB32, picture->bytesPerRow, 160,
                                     &shown),
              B_OK);
    // The ring holds the file's frames as they came, over and over.
    std::string frames = Contents(ring);
    size_t frameBytes = static_cast<size_t>(MediaToolkit::MediaFormatBytesPerFrame(format));
    std::vector<uint32> stamps;
    for (size_t at = 0; at + frameBytes <= frames.size(); at += frameBytes) {
        uint32 stamp;
        if (TestPatternStamp::Read(frames.data() + at, B_RGB32,
                                   static_cast<int32>(format.u.raw_video.display.bytes_per_row),
                                   160, &stamp)
            != B_OK)
            break;  // the rest of the ring was never written
        stamps.push_back(stamp);
    }
    ASSERT_GE(stamps.size(), static_cast<size_t>(2 * kClipFrames));
    // Each slot holds the next frame of the file, round again after its last: never the same
    // one twice. A machine slowed down (a sanitizer) loses some as a camera would, late, so
    // only most steps are checked to be one frame.
    size_t nextFrames = 0;
    for (size_t i = 0; i < stamps.size(); i++) {
        EXPECT_LT(stamps[i], static_cast<uint32>(kClipFrames));
        if (i == 0)
            continue;
        uint32 step = (stamps[i] + kClipFrames - stamps[i - 1]) % kClipFrames;
        EXPECT_NE(step, 0u) << "slot " << i << " repeats frame " << stamps[i];
        nextFrames += step == 1 ? 1 : 0;
    }
    EXPECT_GT(2 * nextFrames, stamps.size()) << "most slots follow the one before";
    // Remembered for a start that names no input, wherever it is started from.
    EXPECT_STREQ(Saved().FindString(SettingsKeys::kVideoInput), ("file:" + Absolute(clip)).c_str());
}

TEST_F(VideoInputTest, DvInputRecordsItsFramesUnchangedAndTheDecoderShowsThem)
{
    struct Case {
        const char* name;
        const DvClip::Standard* dv;
        float rate;
        const char* status;
    };
    const Case cases[] = {
        {"ntsc.dv", &DvClip::kNtsc, 29.97003f,
         "Video input: DV ntsc.dv (NTSC), DV 720 x 480 at 29.97 frames/s"},
        {"pal.dv", &DvClip::kPal, 25.0f,
         "Video input: DV pal.dv (PAL), DV 720 x 576 at 25 frames/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DvClip::Standard& standard = *c.dv;
        std::string source = work.File(c.name);
        ASSERT_TRUE(DvClip::Make(source, standard, "testsrc2", 20));
        std::remove(ring.c_str());
        Seed([](Settings& s) { s.SetInt32(SettingsKeys::kRingBufferFrameCount, 300); });
        setenv("MEDIA_VIDEO_INPUT", ("dv:" + source).c_str(), 1);
        RunUntilRecorded(30);

        EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
        ASSERT_EQ(format.type, B_MEDIA_ENCODED_VIDEO);
        EXPECT_EQ(format.u.encoded_video.frame_size, static_cast<int32>(standard.frameBytes));
        EXPECT_EQ(format.u.encoded_video.output.display.line_width, standard.width);
        EXPECT_EQ(format.u.encoded_video.output.display.line_count, standard.height);
        EXPECT_FLOAT_EQ(format.u.encoded_video.output.field_rate, c.rate);
        EXPECT_EQ(status, c.status);
        // Input, capture node, the DV decoder found among the dormant nodes, display node.
        EXPECT_EQ(runningNodes, baselineNodes + 4);

        // Every recorded slot is one of the stream's frames, byte for byte.
        std::vector<size_t> held = DvClip::FramesRecorded(source, ring, standard.frameBytes, 30);
        for (size_t slot = 0; slot < held.size(); slot++) {
            ASSERT_NE(held[slot], DvClip::kNoFrame) << "slot " << slot << " is no frame of the file";
            if (slot > 0) {
                EXPECT_NE(held[slot], held[slot - 1]) << "slot " << slot;
            }
        }
        EXPECT_EQ(held.size(), 30u);

        // The display shows the decoded picture: 16-bit RGB close to what ffmpeg decodes.
        ASSERT_NE(picture, nullptr) << "nothing was drawn";
        ASSERT_EQ(picture->format, ViewImage::kRGB16);
        ASSERT_EQ(picture->width, static_cast<int32>(standard.width));
        ASSERT_EQ(picture->height, static_cast<int32>(standard.height));
        std::string decoded;
        ASSERT_TRUE(MediaFileProbe::DecodeRaw(source, "rgb565le", &decoded));
        size_t pictureBytes = standard.width * standard.height * 2;
        double best = 1e9;
        for (size_t at = 0; at + pictureBytes <= decoded.size(); at += pictureBytes) {
            double difference = 0;
            for (uint32 y = 0; y < standard.height; y += 7) {
                for (uint32 x = 0; x < standard.width; x += 5) {
                    uint16 ours, theirs;
                    memcpy(&ours, picture->bits.data() + y * picture->bytesPerRow + x * 2, 2);
                    memcpy(&theirs, decoded.data() + at + (y * standard.width + x) * 2, 2);
                    difference += std::abs(((ours >> 5) & 63) - ((theirs >> 5) & 63));
                }
            }
            best = std::min(best, difference / ((standard.height / 7 + 1) * (standard.width / 5 + 1)));
        }
        EXPECT_LT(best, 2.0) << "mean green difference to the nearest decoded frame";
        EXPECT_STREQ(Saved().FindString(SettingsKeys::kVideoInput),
                     ("dv:" + Absolute(source)).c_str());
    }
}

TEST_F(VideoInputTest, RememberedInputStartsWhenNoneIsNamedAndOneThatIsGoneGivesWay)
{
    std::string clip = work.File("clip.mkv");
    ASSERT_TRUE(StampedClip::Make(clip, 160, 120, 4, "25", {"-c:v", "ffv1"}));
    unsetenv("MEDIA_VIDEO_INPUT");
    Seed([&](Settings& s) { s.SetString(SettingsKeys::kVideoInput, ("file:" + clip).c_str()); });
    RunUntilRecorded(0);
    EXPECT_TRUE(Alerts().empty());
    EXPECT_EQ(format.u.raw_video.field_rate, 25.0f);
    EXPECT_EQ(status.rfind("Video input: file clip.mkv (ffv1), ", 0), 0u) << status;

    // The file is gone: the built-in choice plays, the user is told, the choice is kept.
    std::string gone = work.File("gone.mkv");
    Seed([&](Settings& s) { s.SetString(SettingsKeys::kVideoInput, ("file:" + gone).c_str()); });
    RunUntilRecorded(0);
    EXPECT_TRUE(Alerts().empty());
    EXPECT_EQ(status.rfind("Can't open the video input file:" + gone
                               + ": no such file. Video input: test pattern, ",
                           0),
              0u)
        << status;
    EXPECT_STREQ(Saved().FindString(SettingsKeys::kVideoInput), ("file:" + gone).c_str());
}

TEST_F(VideoInputTest, ANamedInputThatCannotBeOpenedStopsStartUpWithItsNameAndWhy)
{
    std::string gone = work.File("gone.dv");
    Seed([](Settings&) {});
    setenv("MEDIA_VIDEO_INPUT", ("dv:" + gone).c_str(), 1);
    DrivenVelmora app;
    Run(app);
    ASSERT_EQ(Alerts().size(), 1u);
    EXPECT_EQ(Alerts().front().text.rfind("Can't open the video input dv:" + gone
                                              + ": no such file\n",
                                          0),
              0u)
        << Alerts().front().text;
    EXPECT_EQ(MainWindow(), nullptr);
}

}  // namespace
