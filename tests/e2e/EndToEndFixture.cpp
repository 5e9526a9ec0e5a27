/*
 * Runs the whole application on seeded settings and lets tests wait for its two results: the
 * picture in the main window and the frames in the ring file. The settings are seeded first; once
 * the application is running, its input format is recorded, and the ring helpers compute frame
 * sizes and offsets from it, so they are of use only from then on. Frames are told apart by the
 * stamp in the test pattern.
 */
#include "tests/e2e/EndToEndFixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "display/MediaToolkit.h"
#include "display/VideoView.h"
#include "platform/interface/BSlider.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/support/DrivenVelmora.h"
#include "tests/support/Watchdog.h"
#include "window/LivePreviewWindow.h"

namespace {

color_space SpaceOf(const ViewImage& image)
{
    return image.format == ViewImage::kRGB16 ? B_RGB16 : B_RGB32;
}

}  // namespace

void EndToEndFixture::Seed(color_space space, float rate,
                           const std::function<void(Settings&)>& more)
{
    ApplicationFixture::Seed([&](Settings& seed) {
        seed.SetInt32(SettingsKeys::kRingBufferFrameCount, kRing);
        seed.SetInt32(SettingsKeys::kRawVideoWidth, kWidth);
        seed.SetInt32(SettingsKeys::kRawVideoHeight, kHeight);
        seed.SetInt32(SettingsKeys::kRawVideoFormat, space);
        seed.SetFloat(SettingsKeys::kRawVideoFPS, rate);
        // Runs after the values above, so a test can override them.
        if (more)
            more(seed);
        // Read back from the settings instead of taken from kRing, so it follows an override made
        // by more.
        ringFrames = seed.GetInt32(SettingsKeys::kRingBufferFrameCount);
    });
}

void EndToEndFixture::RunDriven(
    const std::function<void(DrivenVelmora&, LivePreviewWindow*)>& drive, DriveThread thread)
{
    DrivenVelmora app;
    std::thread driver;
    app.onRunning = [&](DrivenVelmora& self) {
        inputFormat = VideoInputFormat();
        LivePreviewWindow* window = MainWindow();
        // The window pointer is captured by value because the closure may run on the driver thread
        // after this callback has returned. The application and drive are captured by reference
        // and outlive the thread, which is joined before RunDriven returns.
        auto run = [&self, &drive, window, this] {
            drive(self, window);
            // When the test itself made the user quit, no second quit request is posted.
            if (!userQuit)
                self.PostMessage(B_QUIT_REQUESTED);
        };
        if (thread == kOwnThread)
            driver = std::thread(run);
        else
            run();
    };
    Run(app);
    // Not joinable when drive ran inside the callback, or when the callback was never called.
    if (driver.joinable())
        driver.join();
}

// Returns an empty vector for an unusable format, a missing file or a slot that is not completely
// in the file.
std::vector<uint8> EndToEndFixture::RingFrame(int32 slot)
{
    int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(inputFormat);
    if (frameBytes <= 0)
        return {};
    std::vector<uint8> frame(static_cast<size_t>(frameBytes));
    FILE* file = fopen(ring.c_str(), "rb");
    if (file == nullptr)
        return {};
    // The slot is widened to off_t before the multiplication, so a large ring does not overflow 32
    // bits. With frames of 153600 bytes, slot 3 starts at 460800.
    bool read = fseeko(file, static_cast<off_t>(slot) * frameBytes, SEEK_SET) == 0
                && fread(frame.data(), 1, frame.size(), file) == frame.size();
    fclose(file);
    return read ? frame : std::vector<uint8>();
}

// A stamp is an unsigned 32-bit number, so -1 in the 64-bit result cannot be mistaken for one.
int64 EndToEndFixture::RingStamp(int32 slot)
{
    std::vector<uint8> frame = RingFrame(slot);
    const media_video_display_info& info = inputFormat.u.raw_video.display;
    uint32 stamp = 0;
    if (frame.empty()
        || TestPatternStamp::Read(frame.data(), info.format,
                                  static_cast<int32>(info.bytes_per_row),
                                  static_cast<int32>(info.line_width), &stamp)
               != B_OK)
        return -1;
    return stamp;
}

void EndToEndFixture::WaitForLive(LivePreviewWindow* window)
{
    ASSERT_NE(window, nullptr) << "the main window was not shown";
    std::string label;
    ASSERT_TRUE(WindowHolds(window, [&] {
        // Kept outside the closure so that the failure message can show the last text seen.
        label = window->CaptureHeadView()->MaxLimitLabel();
        return label == std::to_string(ringFrames);
    })) << "the capture node never told the window the ring size " << ringFrames
        << "; the capture head ends at \"" << label << "\"";
    uint32 stamp = 0;
    ASSERT_TRUE(Watchdog::WaitUntil([&] { return PictureStamp(window, &stamp); }))
        << "no stamped picture was drawn";
}

void EndToEndFixture::WaitForRingFrames(int32 frames)
{
    int32 frameBytes = MediaToolkit::MediaFormatBytesPerFrame(inputFormat);
    ASSERT_GT(frameBytes, 0);
    ASSERT_TRUE(Watchdog::WaitUntil(
        [&] { return FileSize(ring) >= static_cast<off_t>(frames) * frameBytes; }))
        << "fewer than " << frames << " frames reached the ring file";
}

off_t EndToEndFixture::FileSize(const std::string& path)
{
    struct stat info;
    // A missing file counts as empty, so a wait for ring frames may begin before the file is
    // created.
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

bool EndToEndFixture::PictureStamp(LivePreviewWindow* window, uint32* stamp)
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

bool EndToEndFixture::WaitForPicture(LivePreviewWindow* window,
                                     const std::function<bool(uint32)>& accept, int64* last)
{
    *last = -1;
    // The last stamp read remains in last even after a timeout, and -1 means that none was read.
    // accept is called with the window unlocked, because PictureStamp has already released it.
    return Watchdog::WaitUntil([&] {
        uint32 stamp = 0;
        if (!PictureStamp(window, &stamp))
            return false;
        *last = stamp;
        return accept(stamp);
    });
}

// done runs with the window locked, so it must not wait for the window's thread. The lock is
// dropped between polls to let that thread go on.
bool EndToEndFixture::WindowHolds(LivePreviewWindow* window, const std::function<bool()>& done)
{
    return Watchdog::WaitUntil([&] {
        window->Lock();
        bool result = done();
        window->Unlock();
        return result;
    });
}
