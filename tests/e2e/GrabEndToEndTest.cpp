// Stills and clips grabbed in the whole application: the real exporter, capture node and
// display node over a ring recorded from the test pattern, driven through the main window's
// messages as its controls and menus send them. What was written is read back with ffprobe
// and ffmpeg and held against the stamps, and for lossless codecs the pixels, of the frames
// the ring recorded.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CaptureDefs.h"
#include "common/Settings.h"
#include "common/SettingsKeys.h"
#include "export/ExportDefs.h"
#include "platform/app/BMessageFilter.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BMenu.h"
#include "platform/interface/BMenuItem.h"
#include "platform/interface/BSlider.h"
#include "platform/interface/BTextControl.h"
#include "platform/media/nodes/TestPatternStamp.h"
#include "tests/e2e/EndToEndFixture.h"
#include "tests/support/DrivenVelmora.h"
#include "tests/support/LivePreviewWindowKit.h"
#include "tests/support/MediaFileProbe.h"
#include "tests/support/Watchdog.h"
#include "window/LivePreviewWindow.h"
#include "window/ScrubView.h"
#include "window/TransportTimeline.h"

namespace {

typedef std::vector<uint8> Frame;

std::string FileType(const std::string& path)
{
    char buffer[256] = {};
    ssize_t length = getxattr(path.c_str(), "user.mime_type", buffer, sizeof(buffer) - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : "";
}

bool Exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Entries(const std::string& directory)
{
    std::set<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    closedir(dir);
    return names;
}

// The stamp of a B_RGB32 frame, ring or decoded; -1 when none can be read.
int64 StampOf(const Frame& frame, int32 bytesPerRow, int32 width)
{
    uint32 stamp = 0;
    if (frame.empty()
        || TestPatternStamp::Read(frame.data(), B_RGB32, bytesPerRow, width, &stamp) != B_OK)
        return -1;
    return stamp;
}

// The texts a grab shows on its way, before the one it ends with.
bool IsProgress(const std::string& text)
{
    return text.empty() || text == "Exporting still frame... " || text == "Exporting movie clip... "
           || text == "still grab started" || text == "clip export started"
           || text.rfind("grabbed frame ", 0) == 0;
}

// Acts on the window's thread as the window learns that the frame-th frame of a clip was
// written, before it asks for the next one: what the action posts to the window comes
// before the next frame can come back.
class OnFrameExported : public BMessageFilter {
public:
    OnFrameExported(int32 frame, std::function<void()> action)
        : BMessageFilter(msg_frame_exported), frame(frame), action(std::move(action))
    {
    }

    filter_result Filter(BMessage* message, BHandler** /*target*/) override
    {
        if (message->FindInt32(kClipCountField) == frame)
            action();
        return B_DISPATCH_MESSAGE;
    }

private:
    int32 frame;
    std::function<void()> action;
};

class GrabEndToEndTest : public EndToEndFixture {
protected:
    // Grabs go to the test's directory unless more says otherwise.
    void SeedGrabs(float rate, const std::function<void(Settings&)>& more = nullptr)
    {
        std::string prefix = work.File("GRAB");
        ASSERT_NO_FATAL_FAILURE(Seed(B_RGB32, rate, [&](Settings& seed) {
            seed.SetString(SettingsKeys::kGrabFilenamePrefix, prefix.c_str());
            if (more)
                more(seed);
        }));
    }

    // Live until the ring file holds frames frames and the capture head is past them, then
    // paused, the frame on display in the ring file.
    void PauseAfter(LivePreviewWindow* window, int32 frames)
    {
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        ASSERT_NO_FATAL_FAILURE(WaitForRingFrames(frames));
        ASSERT_TRUE(WindowHolds(window, [&] { return window->CaptureHeadView()->Value() > frames; }));
        ASSERT_EQ(window->PostMessage(msg_pause), B_OK);
        ASSERT_TRUE(WindowHolds(window, [&] {
            return std::string(window->PlayPauseButton()->Label()) == "Play";
        })) << "the capture node never confirmed the pause";
        // A grab reads its frames from the ring file, and the newest reach it a chunk at a
        // time while recording goes on: the user grabs a moment after pausing.
        window->Lock();
        int32 shown = window->ScrubSlider()->Value();
        window->Unlock();
        ASSERT_NO_FATAL_FAILURE(WaitForRingFrames(shown));
    }

    // The slider takes value, then posts its modification message; the picture becomes the
    // frame in that slot.
    void ScrubTo(LivePreviewWindow* window, int32 value)
    {
        int64 recorded = RingStamp(TransportTimeline::SlotForFrame(value));
        ASSERT_GE(recorded, 0);
        window->Lock();
        window->ScrubSlider()->SetValue(value);
        window->Unlock();
        ASSERT_EQ(window->PostMessage(msg_scrub), B_OK);
        int64 shown = -1;
        ASSERT_TRUE(WaitForPicture(window, [&](uint32 drawn) { return drawn == recorded; }, &shown))
            << "frame " << value << " was never shown; last stamp " << shown;
        ASSERT_TRUE(WindowHolds(window, [&] { return window->ScrubSlider()->Value() == value; }));
    }

    // The selection the scrub view keeps, from frame in to frame out (window frames); -1, -1
    // for none.
    static void Select(LivePreviewWindow* window, int32 in, int32 out)
    {
        window->Lock();
        window->ScrubSlider()->SetSelection(out, in);
        window->Unlock();
    }

    // Grab as the Grab button sends it; the text the status line ends with.
    static std::string Grab(LivePreviewWindow* window)
    {
        window->Lock();
        window->StatusView()->SetText("");
        window->Unlock();
        EXPECT_EQ(window->PostMessage(msg_grab), B_OK);
        std::string text;
        bool ended = WindowHolds(window, [&] {
            text = window->StatusView()->Text();
            return !IsProgress(text) && std::string(window->GrabCancelButton()->Label()) == "Grab";
        });
        EXPECT_TRUE(ended) << "the grab never ended; the status line says \"" << text << "\"";
        return text;
    }

    // Chooses the menu item of menu (or of its submenus) for which match holds, and waits
    // until the exporter's answer has marked it.
    static void ChooseItem(LivePreviewWindow* window, BMenu* menu,
                           const std::function<bool(BMessage*)>& match)
    {
        std::function<BMenuItem*(BMenu*)> find = [&](BMenu* in) -> BMenuItem* {
            for (int32 i = 0; i < in->CountItems(); i++) {
                BMenuItem* item = in->ItemAt(i);
                if (item->Submenu() != nullptr) {
                    if (BMenuItem* found = find(item->Submenu()))
                        return found;
                } else if (item->Message() != nullptr && match(item->Message())) {
                    return item;
                }
            }
            return nullptr;
        };
        window->Lock();
        BMenuItem* item = menu != nullptr ? find(menu) : nullptr;
        window->Unlock();
        ASSERT_NE(item, nullptr) << "no such menu item";
        testkit::Choose(window, item);
        ASSERT_TRUE(WindowHolds(window, [&] { return item->IsMarked(); }))
            << "the exporter never confirmed " << item->Label();
    }

    static void ChooseEncoder(LivePreviewWindow* window, const std::string& family,
                              const std::string& codec)
    {
        SCOPED_TRACE(family + "/" + codec);
        ChooseItem(window, window->ClipMenu(), [&](BMessage* message) {
            const char* f = message->FindString(kFamilyField);
            const char* c = message->FindString(kCodecField);
            return f != nullptr && c != nullptr && family == f && codec == c;
        });
    }

    static void ChooseStill(LivePreviewWindow* window, const std::string& mime)
    {
        SCOPED_TRACE(mime);
        ChooseItem(window, window->StillMenu(), [&](BMessage* message) {
            const char* m = message->FindString(translator_mime_name);
            return m != nullptr && mime == m;
        });
    }

    // Stills and a clip of 16-bit frames width pixels wide; see below.
    void GrabSixteenBitFrames(int32 width);

    int32 Width() const { return static_cast<int32>(inputFormat.u.raw_video.display.line_width); }
    int32 Height() const { return static_cast<int32>(inputFormat.u.raw_video.display.line_count); }

    // The frame recorded in the ring slot of window frame frame, as B, G, R, 0 bytes in rows
    // without padding: a 16-bit frame widened to the top bits of each byte, as the exporter
    // hands 16-bit frames to an encoder. Empty when the slot cannot be read.
    Frame Recorded(int32 frame)
    {
        Frame ring = RingFrame(TransportTimeline::SlotForFrame(frame));
        const media_video_display_info& display = inputFormat.u.raw_video.display;
        const int32 bytesPerRow = static_cast<int32>(display.bytes_per_row);
        if (ring.empty())
            return ring;
        Frame bgr(static_cast<size_t>(Width()) * Height() * 4);
        for (int32 y = 0; y < Height(); y++) {
            const uint8* row = &ring[static_cast<size_t>(y) * bytesPerRow];
            for (int32 x = 0; x < Width(); x++) {
                uint8* pixel = &bgr[(static_cast<size_t>(y) * Width() + x) * 4];
                if (display.format == B_RGB16) {
                    uint32 p = row[x * 2] | (row[x * 2 + 1] << 8);
                    pixel[0] = static_cast<uint8>((p & 0x1F) << 3);
                    pixel[1] = static_cast<uint8>(((p >> 5) & 0x3F) << 2);
                    pixel[2] = static_cast<uint8>((p >> 11) << 3);
                } else {
                    std::copy(row + x * 4, row + x * 4 + 3, pixel);
                }
            }
        }
        return bgr;
    }

    // The frames recorded for window frames in to out.
    std::vector<Frame> Recorded(int32 in, int32 out)
    {
        std::vector<Frame> frames;
        for (int32 frame = in; frame <= out; frame++)
            frames.push_back(Recorded(frame));
        return frames;
    }

    int64 StampOf(const Frame& bgr) const { return ::StampOf(bgr, Width() * 4, Width()); }

    // The file holds exactly the recorded frames: their stamps, and for a lossless codec
    // every pixel's colour.
    void ExpectFrames(const std::string& path, const std::vector<Frame>& recorded, bool lossless)
    {
        std::vector<Frame> decoded = MediaFileProbe::DecodeBGRA(path, Width(), Height());
        ASSERT_EQ(decoded.size(), recorded.size()) << "frames ffmpeg decodes";
        for (size_t i = 0; i < decoded.size(); i++) {
            int64 stamp = StampOf(recorded[i]);
            ASSERT_GE(stamp, 0) << "recorded frame " << i << " holds no stamp";
            EXPECT_EQ(StampOf(decoded[i]), stamp) << "frame " << i;
            if (!lossless)
                continue;
            for (size_t p = 0; p < decoded[i].size(); p += 4) {
                ASSERT_TRUE(std::equal(&decoded[i][p], &decoded[i][p] + 3, &recorded[i][p]))
                    << "frame " << i << " differs at " << (p / 4) % Width() << ","
                    << (p / 4) / Width();
            }
        }
    }
};

struct ClipCase {
    const char* family;  // null: the encoder the settings start with
    const char* codec;
    int32 in, out;  // window frames
    const char* name;  // of the file it is written to
    const char* container;  // within ffprobe's format name
    const char* writtenCodec;
    const char* mime;
    bool lossless;
    bool exactMicroseconds;  // QuickTime: a time scale that holds microseconds
};

// Every frame's time is that of its place in the clip at the capture rate: exactly in
// microseconds, or within half a tick of the container's time base.
void ExpectFrameTimes(const MediaFileProbe::Video& video, size_t count, float rate, bool exact)
{
    ASSERT_EQ(video.framePts.size(), count) << "frames ffprobe lists";
    ASSERT_GT(video.timeBaseNum, 0);
    ASSERT_GT(video.timeBaseDen, 0);
    for (size_t k = 0; k < count; k++) {
        int64 expected = static_cast<int64>(1000000.0 * static_cast<double>(k) / rate);
        int64 ticks = video.framePts[k] - video.framePts[0];
        if (exact) {
            int64 scaled = ticks * video.timeBaseNum * 1000000;
            EXPECT_EQ(scaled % video.timeBaseDen, 0) << "frame " << k << " is no whole microsecond";
            EXPECT_EQ(scaled / video.timeBaseDen, expected) << "frame " << k;
        } else {
            double microseconds =
                1e6 * static_cast<double>(ticks) * video.timeBaseNum / video.timeBaseDen;
            double halfTick = 0.5e6 * video.timeBaseNum / video.timeBaseDen;
            EXPECT_LE(std::abs(microseconds - static_cast<double>(expected)), halfTick)
                << "frame " << k;
        }
    }
}

}  // namespace

// The paused frame as JPEG, beside a GRAB0001.jpg left from before; then a scrubbed frame as
// PNG, chosen in the Still menu, bit for bit the frame the ring recorded.
TEST_F(GrabEndToEndTest, StillsOfTheFrameOnDisplayNeverReplaceAFile)
{
    ASSERT_NO_FATAL_FAILURE(SeedGrabs(30.0f));
    const std::string earlier = work.File("GRAB0001.jpg");
    { std::ofstream(earlier) << "an earlier grab"; }
    constexpr int32 kScrubbed = 20;
    int64 pausedStamp = -1;
    Frame scrubbed;
    std::string jpegText, pngText;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(PauseAfter(window, 45));
        uint32 stamp = 0;
        ASSERT_TRUE(PictureStamp(window, &stamp));
        pausedStamp = stamp;
        jpegText = Grab(window);

        ChooseStill(window, "image/png");
        ASSERT_NO_FATAL_FAILURE(ScrubTo(window, kScrubbed));
        scrubbed = Recorded(kScrubbed);
        pngText = Grab(window);
    }, kOwnThread);
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;

    const std::string jpeg = work.File("GRAB0002.jpg");
    EXPECT_EQ(jpegText, "image saved in file: " + jpeg);
    EXPECT_EQ(Contents(earlier), "an earlier grab");
    EXPECT_EQ(MediaFileProbe::Describe(jpeg).codec, "mjpeg");
    EXPECT_EQ(FileType(jpeg), "image/jpeg");
    std::vector<Frame> decoded = MediaFileProbe::DecodeBGRA(jpeg, Width(), Height());
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(StampOf(decoded[0]), pausedStamp)
        << "the JPEG still is not the frame on display";

    const std::string png = work.File("GRAB0003.png");
    EXPECT_EQ(pngText, "image saved in file: " + png);
    MediaFileProbe::Video video = MediaFileProbe::Describe(png);
    EXPECT_EQ(video.codec, "png");
    EXPECT_EQ(video.width, kWidth);
    EXPECT_EQ(video.height, kHeight);
    EXPECT_EQ(FileType(png), "image/png");
    ExpectFrames(png, {scrubbed}, true);
    for (const Frame& frame : MediaFileProbe::DecodeBGRA(png, Width(), Height()))
        EXPECT_EQ(frame[3], 255) << "a still is opaque";
    EXPECT_STREQ(Saved().FindString(SettingsKeys::kTranslatorMIME), "image/png");
}

// Clips of selections in each family, chosen in the Clip menu as a user would, the first in
// the encoder the program starts with; the last is one frame. None replaces a file.
TEST_F(GrabEndToEndTest, ClipsOfSelectionsHoldTheRecordedFramesAtTheirTimes)
{
    // GRAB0003.mkv is taken: the Matroska clip goes to the next free name.
    const ClipCase cases[] = {
        {nullptr, nullptr, 10, 20, "GRAB0001.mov", "mov", "mjpeg", "video/quicktime", false, true},
        {"avi", "mjpeg", 21, 35, "GRAB0002.avi", "avi", "mjpeg", "video/x-msvideo", false, false},
        {"matroska", "ffv1", 5, 15, "GRAB0004.mkv", "matroska", "ffv1", "video/x-matroska", true,
         false},
        {"quicktime", "png", 30, 40, "GRAB0005.mov", "mov", "png", "video/quicktime", true, true},
        {"quicktime", "pjpeg", 25, 25, "GRAB0006.mov", "mov", "mjpeg", "video/quicktime", false,
         true},
    };
    const std::string taken = work.File("GRAB0003.mkv");
    { std::ofstream(taken) << "an earlier clip"; }
    constexpr float kRate = 29.97f;
    ASSERT_NO_FATAL_FAILURE(SeedGrabs(kRate));
    std::vector<std::string> texts;
    std::vector<std::vector<Frame>> recorded;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(PauseAfter(window, 60));
        for (const ClipCase& c : cases) {
            if (c.family != nullptr) {
                ASSERT_NO_FATAL_FAILURE(ChooseEncoder(window, c.family, c.codec));
            }
            recorded.push_back(Recorded(c.in, c.out));
            Select(window, c.in, c.out);
            texts.push_back(Grab(window));
        }
    }, kOwnThread);
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    ASSERT_EQ(texts.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const ClipCase& c = cases[i];
        const std::string path = work.File(c.name);
        SCOPED_TRACE(path);
        EXPECT_EQ(texts[i], "grabbed clip: " + path);
        MediaFileProbe::Video video = MediaFileProbe::Describe(path);
        EXPECT_NE(video.container.find(c.container), std::string::npos) << video.container;
        EXPECT_EQ(video.codec, c.writtenCodec);
        EXPECT_EQ(video.width, kWidth);
        EXPECT_EQ(video.height, kHeight);
        EXPECT_EQ(FileType(path), c.mime);
        const size_t count = static_cast<size_t>(c.out - c.in + 1);
        ExpectFrameTimes(video, count, kRate, c.exactMicroseconds);
        ASSERT_EQ(recorded[i].size(), count);
        ExpectFrames(path, recorded[i], c.lossless);
    }
    EXPECT_EQ(Contents(taken), "an earlier clip");
    // The last choice, "pjpeg" again, is the one remembered.
    BMessage saved = Saved();
    EXPECT_STREQ(saved.FindString(SettingsKeys::kEncoderFamily), "quicktime");
    EXPECT_STREQ(saved.FindString(SettingsKeys::kEncoderCodec), "pjpeg");
}

// Cancel after five frames keeps those five as a playable file; a cancel before any frame
// leaves no file.
TEST_F(GrabEndToEndTest, CancelKeepsTheFramesWrittenAndAClipWithoutFramesLeavesNoFile)
{
    constexpr int32 kKept = 5;
    constexpr int32 kIn = 10;
    ASSERT_NO_FATAL_FAILURE(SeedGrabs(30.0f));
    std::string canceledText, emptyText, nextText;
    std::vector<Frame> recorded;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(PauseAfter(window, 60));
        recorded = Recorded(kIn, kIn + kKept - 1);
        Select(window, kIn, 40);
        // The user presses Cancel on seeing the fifth frame written.
        auto* cancel = new OnFrameExported(kKept, [window] { window->PostMessage(msg_cancel_grab); });
        window->Lock();
        window->AddCommonFilter(cancel);
        window->Unlock();
        canceledText = Grab(window);
        window->Lock();
        window->RemoveCommonFilter(cancel);
        window->Unlock();
        delete cancel;

        // Cancel comes before the first frame: the window asks for none.
        window->Lock();
        window->StatusView()->SetText("");
        window->Unlock();
        ASSERT_EQ(window->PostMessage(msg_grab), B_OK);
        ASSERT_EQ(window->PostMessage(msg_cancel_grab), B_OK);
        EXPECT_TRUE(WindowHolds(window, [&] {
            emptyText = window->StatusView()->Text();
            return !IsProgress(emptyText);
        }));

        // And the next grab goes on as ever.
        Select(window, 30, 32);
        nextText = Grab(window);
    }, kOwnThread);
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;

    EXPECT_EQ(canceledText, "grab canceled");
    const std::string kept = work.File("GRAB0001.mov");
    MediaFileProbe::Video video = MediaFileProbe::Describe(kept);
    EXPECT_NE(video.container.find("mov"), std::string::npos) << video.container;
    EXPECT_EQ(video.codec, "mjpeg");
    EXPECT_EQ(FileType(kept), "video/quicktime");
    ExpectFrameTimes(video, kKept, 30.0f, true);
    ExpectFrames(kept, recorded, false);

    EXPECT_EQ(emptyText, "grab canceled");
    EXPECT_FALSE(Exists(work.File("GRAB0002.mov"))) << "a clip without frames left a file";
    EXPECT_EQ(nextText, "grabbed clip: " + work.File("GRAB0003.mov"));
    EXPECT_EQ(MediaFileProbe::DecodeBGRA(work.File("GRAB0003.mov"), Width(), Height()).size(), 3u);
}

// 16-bit capture: a PNG still and an FFV1 clip are the recorded frames widened, pixel for
// pixel.
void GrabEndToEndTest::GrabSixteenBitFrames(int32 width)
{
    ASSERT_NO_FATAL_FAILURE(SeedGrabs(30.0f, [width](Settings& seed) {
        seed.SetInt32(SettingsKeys::kRawVideoFormat, B_RGB16);
        seed.SetInt32(SettingsKeys::kRawVideoWidth, width);
    }));
    Frame still;
    std::vector<Frame> recorded;
    std::string stillText, clipText;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(PauseAfter(window, 45));
        ASSERT_NO_FATAL_FAILURE(ChooseStill(window, "image/png"));
        ASSERT_NO_FATAL_FAILURE(ScrubTo(window, 20));
        still = Recorded(20);
        stillText = Grab(window);
        ASSERT_NO_FATAL_FAILURE(ChooseEncoder(window, "matroska", "ffv1"));
        recorded = Recorded(10, 12);
        Select(window, 10, 12);
        clipText = Grab(window);
    }, kOwnThread);
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    ASSERT_EQ(inputFormat.u.raw_video.display.format, B_RGB16);
    ASSERT_EQ(Width(), width);

    EXPECT_EQ(stillText, "image saved in file: " + work.File("GRAB0001.png"));
    ExpectFrames(work.File("GRAB0001.png"), {still}, true);
    EXPECT_EQ(clipText, "grabbed clip: " + work.File("GRAB0002.mkv"));
    ExpectFrames(work.File("GRAB0002.mkv"), recorded, true);
}

TEST_F(GrabEndToEndTest, SixteenBitFramesAreWidenedForTheEncoders)
{
    GrabSixteenBitFrames(kWidth);
}

// The nodes copy a frame's bytes whole: a 161-pixel row is 322 bytes in the ring, and the
// grab memory must not pad it to 324.
TEST_F(GrabEndToEndTest, SixteenBitFramesOfAnOddWidthAreWidenedRowByRow)
{
    GrabSixteenBitFrames(kWidth + 1);
}

// Recording reaches the frames a clip has still to export: the clip stops with the frames
// saved so far, all of them the moment selected, none newer.
TEST_F(GrabEndToEndTest, AClipThatRecordingReachesStopsWithTheFramesSaved)
{
    constexpr int32 kRingSize = kMinRingFrames;
    ASSERT_NO_FATAL_FAILURE(SeedGrabs(30.0f, [](Settings& seed) {
        seed.SetInt32(SettingsKeys::kRingBufferFrameCount, kRingSize);
    }));
    std::string text;
    std::vector<Frame> recorded;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(WaitForLive(window));
        // Once round the ring, and the head early in its second round: the slots after it
        // hold the oldest frames.
        ASSERT_NO_FATAL_FAILURE(WaitForRingFrames(kRingSize));
        int32 head = 0;
        ASSERT_TRUE(WindowHolds(window, [&] {
            head = window->CaptureHeadView()->Value();
            return head >= 1 && head <= 40;
        })) << "the capture head did not come round; it is at " << head;
        ASSERT_EQ(window->PostMessage(msg_pause), B_OK);
        ASSERT_TRUE(WindowHolds(window, [&] {
            return std::string(window->PlayPauseButton()->Label()) == "Play";
        }));
        // Well ahead of the head, which records on while paused: recording must not reach
        // the selection before its first frame is written, however slow the machine.
        const int32 in = head + 75;
        recorded = Recorded(in, in + 25);
        Select(window, in, in + 25);
        // The first frame written, the window is held until recording has written over the
        // second: the capture head has passed it.
        const int64 second = StampOf(recorded[1]);
        auto* hold = new OnFrameExported(1, [&, in] {
            EXPECT_TRUE(Watchdog::WaitUntil([&] {
                return RingStamp(TransportTimeline::SlotForFrame(in + 1)) != second;
            })) << "recording never reached frame " << in + 1;
        });
        window->Lock();
        window->AddCommonFilter(hold);
        window->Unlock();
        text = Grab(window);
        window->Lock();
        window->RemoveCommonFilter(hold);
        window->Unlock();
        delete hold;
    }, kOwnThread);
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;

    EXPECT_EQ(text, "selection overwritten by recording: 1 frames saved");
    const std::string path = work.File("GRAB0001.mov");
    MediaFileProbe::Video video = MediaFileProbe::Describe(path);
    EXPECT_EQ(video.codec, "mjpeg");
    ExpectFrameTimes(video, 1, 30.0f, true);
    ASSERT_FALSE(recorded.empty());
    ExpectFrames(path, {recorded[0]}, false);
}

// The faults a user can meet end to end, each with its text and nothing written.
struct ErrorCase {
    const char* name;
    const char* prefix;  // under the test's directory
    const char* translatorMIME;  // null: the default
    const char* encoderFamily;   // null: the default
    bool everyNameTaken;         // all 10,000 names of the prefix exist
    enum { kStill, kClip, kClipAcrossHead } grab;
    const char* text;
    const char* folderToMake;  // made after the fault; the next grab then succeeds
};

// Named in test output by its name, not its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

class GrabErrorTest : public GrabEndToEndTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(GrabErrorTest, IsSaidOnTheStatusLineAndWritesNothing)
{
    const ErrorCase& c = GetParam();
    const std::string prefix = work.File(c.prefix);
    if (c.everyNameTaken) {
        std::string folder = prefix.substr(0, prefix.rfind('/'));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        for (int i = 0; i < 10000; i++) {
            char digits[16];
            snprintf(digits, sizeof(digits), "%04d.jpg", i);
            ASSERT_TRUE(std::ofstream(prefix + digits).good());
        }
    }
    ASSERT_NO_FATAL_FAILURE(SeedGrabs(30.0f, [&](Settings& seed) {
        seed.SetString(SettingsKeys::kGrabFilenamePrefix, prefix.c_str());
        if (c.translatorMIME != nullptr)
            seed.SetString(SettingsKeys::kTranslatorMIME, c.translatorMIME);
        if (c.encoderFamily != nullptr)
            seed.SetString(SettingsKeys::kEncoderFamily, c.encoderFamily);
    }));
    const std::set<std::string> before = Entries(work.Path());
    std::string text, retryText;
    RunDriven([&](DrivenVelmora&, LivePreviewWindow* window) {
        ASSERT_NO_FATAL_FAILURE(PauseAfter(window, 45));
        if (c.grab == ErrorCase::kClip) {
            Select(window, 10, 20);
        } else if (c.grab == ErrorCase::kClipAcrossHead) {
            // Recording goes on while paused: the head moves on inside the selection.
            window->Lock();
            int32 head = window->CaptureHeadView()->Value();
            window->Unlock();
            Select(window, head - 5, head + 150);
        }
        text = Grab(window);
        if (c.folderToMake != nullptr) {
            ASSERT_EQ(mkdir(work.File(c.folderToMake).c_str(), 0755), 0);
            retryText = Grab(window);
        }
    }, kOwnThread);
    EXPECT_TRUE(Alerts().empty()) << Alerts().front().text;
    EXPECT_EQ(text, c.text);
    std::set<std::string> after = Entries(work.Path());
    after.erase(c.folderToMake != nullptr ? c.folderToMake : "");
    after.erase("velmora.ring");
    EXPECT_EQ(after, before) << "a file was left in the grab folder";
    if (c.everyNameTaken) {
        EXPECT_EQ(Entries(prefix.substr(0, prefix.rfind('/'))).size(), 10000u);
    }
    if (c.folderToMake == nullptr)
        return;
    // The fault said nothing about the encoder: the next grab simply tries again.
    std::set<std::string> made = Entries(work.File(c.folderToMake));
    ASSERT_EQ(made.size(), 1u);
    const std::string path = work.File(c.folderToMake) + "/" + *made.begin();
    EXPECT_EQ(retryText, (c.grab == ErrorCase::kStill ? "image saved in file: " : "grabbed clip: ")
                             + path);
    EXPECT_FALSE(MediaFileProbe::Describe(path).codec.empty()) << path << " is not playable";
}

const ErrorCase kErrorCases[] = {
    {"StillIntoAMissingFolder", "missing/GRAB", nullptr, nullptr, false, ErrorCase::kStill,
     "could not init output file", "missing"},
    {"ClipIntoAMissingFolder", "missing/GRAB", nullptr, nullptr, false, ErrorCase::kClip,
     "problem creating output file", "missing"},
    {"StillWithAnUnknownTranslator", "GRAB", "image/x-nonesuch", nullptr, false,
     ErrorCase::kStill, "translator not set", nullptr},
    {"StillWithAnUnknownEncoderFamily", "GRAB", nullptr, "nonesuch", false, ErrorCase::kStill,
     "exporter not initialized", nullptr},
    {"ClipWithAnUnknownEncoderFamily", "GRAB", nullptr, "nonesuch", false, ErrorCase::kClip,
     "exporter not initialized", nullptr},
    {"StillWithEveryNameTaken", "full/GRAB", nullptr, nullptr, true, ErrorCase::kStill,
     "no free grab file name", nullptr},
    {"ClipAcrossTheCaptureHead", "GRAB", nullptr, nullptr, false, ErrorCase::kClipAcrossHead,
     "selection spans the capture head", nullptr},
};

INSTANTIATE_TEST_SUITE_P(EndToEnd, GrabErrorTest, testing::ValuesIn(kErrorCases),
                         [](const testing::TestParamInfo<ErrorCase>& info) {
                             return std::string(info.param.name);
                         });
