/*
 * Drives file-backed video inputs from their text form to frames in a consumer, and checks the
 * refusals on the way. Play connects an input to a FrameCatcher through the media roster, runs
 * both from a common start time and hands back what arrived. The clips it plays carry a number
 * stamped into the pictures, so the test can tell which frame of the file came at which moment,
 * even after the file has started over. The other tests stop at make_video_input and the text
 * helpers, comparing statuses, messages and names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/media/BMediaRoster.h"
#include "platform/media/BTimeSource.h"
#include "platform/media/nodes/SystemNodes.h"
#include "tests/support/FrameCatcher.h"
#include "tests/support/MediaFileProbe.h"
#include "tests/support/StampedClip.h"
#include "tests/support/TempDirectory.h"

namespace {

constexpr int32 kWidth = 160;
constexpr int32 kHeight = 120;
constexpr int32 kClipFrames = 12;

// Plays input into a frame catcher, connected with the proposal, until count frames came.
struct Played {
    media_format format;
    bigtime_t start = 0;
    std::vector<FrameCatcher::Frame> frames;
};

// Runs a whole session and cleans it up, ending with the release of the input, so callers make a
// new node for each call and leave the old one alone. Failures are reported with EXPECT, since
// ASSERT cannot be used in a function that returns a value.
Played Play(BMediaNode* input, media_format proposal, size_t count)
{
    Played played;
    BMediaRoster* roster = BMediaRoster::Roster();
    auto* consumer = new FrameCatcher();
    EXPECT_EQ(roster->RegisterNode(input), B_OK);
    EXPECT_EQ(roster->RegisterNode(consumer), B_OK);
    media_output output;
    media_input freeInput;
    int32 found = 0;
    roster->GetFreeOutputsFor(input->Node(), &output, 1, &found);
    roster->GetFreeInputsFor(consumer->Node(), &freeInput, 1, &found);
    media_output connectedOutput;
    media_input connectedInput;
    // The proposal is passed by address and then kept as the format: the caller sets no size, so
    // the width and height it later checks have to come from here.
    status_t connected = roster->Connect(output.source, freeInput.destination, &proposal,
                                         &connectedOutput, &connectedInput);
    EXPECT_EQ(connected, B_OK);
    if (connected == B_OK) {
        played.format = proposal;
        bigtime_t latency = 0;
        roster->GetLatencyFor(input->Node(), &latency);
        roster->SetProducerRunModeDelay(input->Node(), latency, B_RECORDING);
        BTimeSource* source = roster->MakeTimeSourceFor(input->Node());
        // Ten milliseconds ahead, so that both nodes can be started before the moment arrives.
        played.start = source->PerformanceTimeFor(BTimeSource::RealTime() + 10000);
        source->Release();
        // The consumer goes first, so it is already told to run when the input's first frame
        // comes.
        roster->StartNode(consumer->Node(), played.start);
        roster->StartNode(input->Node(), played.start);
        EXPECT_TRUE(consumer->WaitForFrames(count));
        roster->StopNode(input->Node(), 0, true);
        roster->StopNode(consumer->Node(), 0, true);
        roster->Disconnect(input->ID(), connectedOutput.source, consumer->ID(),
                           connectedInput.destination);
        played.frames = consumer->Frames();
    }
    roster->ReleaseNode(input->Node());
    roster->ReleaseNode(consumer->Node());
    return played;
}

TEST(VideoFileInputTest, PlaysEveryFrameAtItsTimeInTheFileAndStartsOverAtTheEnd)
{
    struct Clip {
        const char* name;
        const char* rate;
        double fps;
        std::vector<std::string> codec;
        const char* encoder;  // the ffmpeg encoder the clip needs
        const char* codecName;
    };
    // Intra and inter codecs, one with frames stored out of order (H.264's B frames).
    const Clip clips[] = {
        {"clip.mkv", "25", 25.0, {"-c:v", "ffv1"}, "ffv1", "ffv1"},
        {"clip.avi", "30000/1001", 30000.0 / 1001.0, {"-c:v", "mpeg4", "-q:v", "1"}, "mpeg4", "mpeg4"},
        {"clip.mov", "25", 25.0, {"-c:v", "mjpeg", "-q:v", "1"}, "mjpeg", "mjpeg"},
        {"clip.mp4", "25", 25.0, {"-c:v", "libx264", "-qp", "0", "-bf", "2"}, "libx264", "h264"},
    };
    TempDirectory directory;
    for (const Clip& clip : clips) {
        if (!MediaFileProbe::HasEncoder(clip.encoder))
            continue;  // this machine's ffmpeg cannot make the clip
        std::string path = directory.File(clip.name);
        ASSERT_TRUE(StampedClip::Make(path, kWidth, kHeight, kClipFrames, clip.rate, clip.codec))
            << clip.name;
        for (color_space space : {B_RGB32, B_RGB16}) {
            status_t error = B_ERROR;
            std::string why;
            BMediaNode* input = make_video_input(("file:" + path).c_str(), &error, &why);
            ASSERT_NE(input, nullptr) << why;
            EXPECT_EQ(describe_video_input(input),
                      std::string("file ") + clip.name + " (" + clip.codecName + ")");
            media_format proposal;
            proposal.type = B_MEDIA_RAW_VIDEO;
            proposal.u.raw_video.display.format = space;
            proposal.u.raw_video.field_rate = 29.97f;  // asked, but the file has its own
            // 28 frames from a 12-frame clip take the input past the end of the file at least
            // twice.
            Played played = Play(input, proposal, 2 * kClipFrames + 4);
            SCOPED_TRACE(std::string(clip.name) + (space == B_RGB32 ? " B_RGB32" : " B_RGB16"));
            EXPECT_EQ(played.format.u.raw_video.display.line_width, static_cast<uint32>(kWidth));
            EXPECT_EQ(played.format.u.raw_video.display.line_count, static_cast<uint32>(kHeight));
            EXPECT_FLOAT_EQ(played.format.u.raw_video.field_rate, static_cast<float>(clip.fps));
            // The calls to front() below need a frame to exist, so a shortfall ends the test here.
            ASSERT_GE(played.frames.size(), static_cast<size_t>(2 * kClipFrames + 4));
            // The file's first frame comes first, at the start (later when the start came
            // late); frame n after it is frame n mod 12 of the file, captured n frame times
            // later. A frame skipped as late leaves its slot empty.
            EXPECT_EQ(played.frames.front().stamp, 0u);
            EXPECT_GE(played.frames.front().startTime, played.start);
            const bigtime_t origin = played.frames.front().startTime;
            int64 lastSlot = -1;
            for (const FrameCatcher::Frame& frame : played.frames) {
                // Turns the time since the first frame into a count of frame times: 120000
                // microseconds at 25 fps is 120000 * 25 / 1e6 = 3. The 0.001 allowed is about 33
                // microseconds at 29.97 fps, enough for times rounded to whole microseconds.
                double slots = static_cast<double>(frame.startTime - origin) * clip.fps / 1e6;
                int64 slot = std::llround(slots);
                EXPECT_NEAR(slots, static_cast<double>(slot), 0.001) << "at " << frame.startTime;
                // Gaps are fine, but two frames in one slot or a step back are not.
                EXPECT_GT(slot, lastSlot);
                lastSlot = slot;
                ASSERT_EQ(frame.stampStatus, B_OK) << "slot " << slot;
                // Slot 15 must show frame 15 mod 12 = 3, from the second pass through the file.
                EXPECT_EQ(frame.stamp, static_cast<uint32>(slot % kClipFrames)) << "slot " << slot;
                EXPECT_EQ(frame.sizeUsed, played.format.u.raw_video.display.bytes_per_row
                                              * static_cast<uint32>(kHeight));
            }
        }
    }
}

TEST(VideoFileInputTest, ABadOrMissingFileIsRefusedNamingTheFileAndWhy)
{
    TempDirectory directory;
    std::string ignored;
    // The unnamed stream is closed at the end of the statement, so the text is written out before
    // the file is opened as a video.
    std::ofstream(directory.File("notes.txt")) << "not a video\n";
    // A sound file is readable media, so it gets past the format check and fails on having no
    // video.
    ASSERT_TRUE(MediaFileProbe::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                     "sine=duration=0.2", directory.File("tone.wav")},
                                    &ignored));
    ASSERT_TRUE(StampedClip::Make(directory.File("clip.mkv"), kWidth, kHeight, 2, "25",
                                  {"-c:v", "ffv1"}));
    ASSERT_TRUE(MediaFileProbe::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                     "testsrc=size=720x480:rate=30000/1001", "-frames:v", "1",
                                     "-pix_fmt", "yuv411p", "-f", "dv", directory.File("one.dv")},
                                    &ignored));
    {
        std::ifstream in(directory.File("one.dv"), std::ios::binary);
        // Half of an NTSC DV frame, which is 120,000 bytes.
        std::string half(60000, '\0');
        in.read(half.data(), static_cast<std::streamsize>(half.size()));
        std::ofstream(directory.File("half.dv"), std::ios::binary) << half;
    }
    struct Case {
        std::string form;
        status_t status;
        const char* why;
    };
    const Case cases[] = {
        {"file:" + directory.File("missing.mp4"), B_ENTRY_NOT_FOUND, "no such file"},
        {"file:" + directory.File("notes.txt"), B_MEDIA_BAD_FORMAT, "not a media file FFmpeg can read"},
        {"file:" + directory.File("tone.wav"), B_MEDIA_BAD_FORMAT, "it holds no video"},
        {"file:", B_BAD_VALUE, "no file named"},
        {"dv:" + directory.File("missing.dv"), B_ENTRY_NOT_FOUND, "no such file"},
        {"dv:" + directory.File("clip.mkv"), B_MEDIA_BAD_FORMAT, "not a raw DV stream"},
        {"dv:" + directory.File("half.dv"), B_MEDIA_BAD_FORMAT, "not one whole DV frame in it"},
        {"webcam", B_BAD_VALUE,
         "not an input this program knows (test-pattern, v4l2:DEVICE, file:PATH or dv:PATH)"},
    };
    for (const Case& c : cases) {
        // Starts as success, so a refusal that forgot to set the status would be caught.
        status_t error = B_OK;
        std::string why;
        EXPECT_EQ(make_video_input(c.form.c_str(), &error, &why), nullptr) << c.form;
        EXPECT_EQ(error, c.status) << c.form;
        // The whole text is compared, with the form quoted as it was given, path included.
        EXPECT_EQ(why, "Can't open the video input " + c.form + ": " + c.why);
    }
    // A whole frame is enough.
    status_t error = B_ERROR;
    BMediaNode* dv = make_video_input(("dv:" + directory.File("one.dv")).c_str(), &error);
    ASSERT_NE(dv, nullptr);
    EXPECT_EQ(describe_video_input(dv), "DV one.dv (NTSC)");
    // This node never went through Play, so the test gives it back itself.
    dv->Release();
}

TEST(VideoFileInputTest, FormsAreRememberedWithAbsolutePaths)
{
    char directory[4096];
    // Relative paths are resolved against the working directory, so it is read here rather than
    // assumed.
    ASSERT_NE(getcwd(directory, sizeof(directory)), nullptr);
    std::string here = directory;
    EXPECT_EQ(absolute_video_input_form("file:clip.mp4"), "file:" + here + "/clip.mp4");
    EXPECT_EQ(absolute_video_input_form("dv:tapes/a.dv"), "dv:" + here + "/tapes/a.dv");
    // A path that is already absolute, and forms other than file: and dv:, come back unchanged.
    EXPECT_EQ(absolute_video_input_form("dv:/srv/a.dv"), "dv:/srv/a.dv");
    EXPECT_EQ(absolute_video_input_form("test-pattern"), "test-pattern");
    EXPECT_EQ(absolute_video_input_form("v4l2:/dev/video0"), "v4l2:/dev/video0");
}

}  // namespace
