// The media writer, checked with FFmpeg's own tools: what ffprobe finds in the files (container,
// codec, frame count, every frame's time) and what ffmpeg decodes from them.
#include "platform/media/BMediaFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/BMediaTrack.h"
#include "platform/media/MediaFormats.h"
#include "platform/storage/BFile.h"
#include "platform/support/BDataIO.h"
#include "platform/support/Errors.h"
#include "tests/support/MediaFileProbe.h"
#include "tests/support/RestrictedChild.h"
#include "tests/support/TempDirectory.h"

namespace {

// A 32-bit float, so computed times differ slightly from those of an exact 30000/1001.
constexpr float kNtscRate = 29.97f;
constexpr int kFrames = 5;

// The exporter's frame times: 1,000,000 × n / rate from the 32-bit rate, truncated.
bigtime_t StartTime(int frame, float rate = kNtscRate)
{
    // Frame 1 falls at 33366.7 microseconds and becomes 33366; frame 2 falls at 66733.4 and
    // becomes 66733.
    return static_cast<bigtime_t>(1000000.0 * frame / rate);
}

// Every frame ffmpeg decodes from the file, as B_RGB32 bytes.
bool Decode(const std::string& path, std::string* pixels)
{
    // bgr0 has the byte order of B_RGB32, blue, green, red and an unused byte, so the result can
    // be compared with the written frames byte by byte.
    return MediaFileProbe::DecodeRaw(path, "bgr0", pixels);
}

// A gradient that differs from frame to frame, with the unused top byte set, as a capture
// may leave it.
std::vector<uint8> Gradient(uint32 width, uint32 height, int frame)
{
    std::vector<uint8> pixels(static_cast<size_t>(width) * height * 4);
    for (uint32 y = 0; y < height; y++) {
        for (uint32 x = 0; x < width; x++) {
            uint8* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            // Blue runs from 0 at the left edge to 255 at the right, and green likewise from top
            // to bottom. A size of 1 would divide by zero, so the divisor is then 1.
            p[0] = static_cast<uint8>(x * 255 / (width > 1 ? width - 1 : 1));
            p[1] = static_cast<uint8>(y * 255 / (height > 1 ? height - 1 : 1));
            // Red rises by 40 a frame, which tells the frames apart, and is capped at 255 because
            // the sum can pass it: frame 4 at x = 63, y = 47 makes 270.
            p[2] = static_cast<uint8>(std::min<uint32>(255, frame * 40 + x + y));
            p[3] = 0xA5;
        }
    }
    return pixels;
}

// Describes unpadded B_RGB32 frames stored from the top row down; tests for other colour spaces or
// padded rows change the fields afterwards.
media_format RawFormat(uint32 width, uint32 height, float rate)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    media_raw_video_format& raw = format.u.raw_video;
    raw.field_rate = rate;
    raw.interlace = 1;
    raw.last_active = height - 1;
    raw.orientation = B_VIDEO_TOP_LEFT_RIGHT;
    raw.pixel_width_aspect = 1;
    raw.pixel_height_aspect = 1;
    raw.display.format = B_RGB32;
    raw.display.line_width = width;
    raw.display.line_count = height;
    raw.display.bytes_per_row = width * 4;
    return format;
}

// Walks the list by cookie until the short name matches. The walk uses out as its buffer, so its
// contents mean something just when the result is true.
bool FindFileFormat(const std::string& shortName, media_file_format* out)
{
    int32 cookie = 0;
    while (get_next_file_format(&cookie, out) == B_OK) {
        if (shortName == out->short_name)
            return true;
    }
    return false;
}

// The input format takes part in the search, so a codec that exists can still be missing for a
// given size or rate.
bool FindEncoder(const media_file_format& fileFormat, const media_format& input,
                 const std::string& shortName, media_codec_info* out)
{
    int32 cookie = 0;
    media_format output;
    while (get_next_encoder(&cookie, &fileFormat, &input, &output, out) == B_OK) {
        if (shortName == out->short_name)
            return true;
    }
    return false;
}

std::vector<std::string> EncoderNames(const media_file_format& fileFormat,
                                      const media_format& input)
{
    std::vector<std::string> names;
    int32 cookie = 0;
    media_format output;
    media_codec_info codec;
    while (get_next_encoder(&cookie, &fileFormat, &input, &output, &codec) == B_OK)
        names.push_back(codec.short_name);
    return names;
}

TEST(MediaFileTest, FileFormatsAreTheTableWithTheirNamesTypesAndExtensions)
{
    struct Expected {
        const char* shortName;
        const char* prettyName;
        const char* mimeType;
        const char* extension;
    } expected[] = {
        {"quicktime", "QuickTime Movie", "video/quicktime", "mov"},
        {"avi", "AVI", "video/x-msvideo", "avi"},
        {"matroska", "Matroska", "video/x-matroska", "mkv"},
        {"dv", "DV Video", "video/x-dv", "dv"},
    };
    int32 cookie = 0;
    media_file_format format;
    // One cookie runs through the whole loop, so the formats must come in the order of the table,
    // with none in between.
    for (const Expected& e : expected) {
        ASSERT_EQ(get_next_file_format(&cookie, &format), B_OK) << e.shortName;
        EXPECT_STREQ(format.short_name, e.shortName);
        EXPECT_STREQ(format.pretty_name, e.prettyName);
        EXPECT_STREQ(format.mime_type, e.mimeType);
        EXPECT_STREQ(format.file_extension, e.extension);
        uint32 wanted = media_file_format::B_WRITABLE | media_file_format::B_KNOWS_RAW_VIDEO
                        | media_file_format::B_KNOWS_ENCODED_VIDEO;
        // Masking and comparing with wanted asks for all three bits; a plain test for non-zero
        // would pass with one.
        EXPECT_EQ(format.capabilities & wanted, wanted) << e.shortName;
        EXPECT_EQ(format.capabilities & media_file_format::B_READABLE, 0u) << e.shortName;
    }
    int32 end = cookie;
    // The fifth call finds nothing, and the cookie must not move, so that asking again gives the
    // same answer.
    EXPECT_EQ(get_next_file_format(&cookie, &format), B_BAD_INDEX);
    EXPECT_EQ(cookie, end) << "the walk stays at its end";
}

TEST(MediaFileTest, EncodersAreThoseTheMuxerTakesAndTheLibraryHas)
{
    // These two encoders depend on how FFmpeg was built, so their names join the expected lists at
    // run time.
    bool x264 = MediaFileProbe::HasEncoder("libx264");
    bool vp9 = MediaFileProbe::HasEncoder("libvpx-vp9");
    struct Case {
        const char* family;
        // Zero leaves a value open: dv then still offers its encoder, while a stated 640 x 480, or
        // 720 x 480 at 25 frames a second, fits no DV standard here and gets none.
        uint32 width, height;
        float rate;
        std::vector<std::string> names;
    } cases[] = {
        {"quicktime", 0, 0, 0.0f, {"pjpeg", "png", "ffv1"}},
        {"avi", 0, 0, 0.0f, {"mjpeg", "png", "ffv1", "huffyuv"}},
        {"matroska", 0, 0, 0.0f, {"mjpeg", "ffv1", "png"}},
        {"dv", 0, 0, 0.0f, {"dvvideo"}},
        {"dv", 720, 480, kNtscRate, {"dvvideo"}},
        {"dv", 720, 576, 25.0f, {"dvvideo"}},
        {"dv", 640, 480, kNtscRate, {}},
        {"dv", 720, 480, 25.0f, {}},
        // 4:2:0 H.264 takes no odd sizes.
        {"quicktime", 33, 17, kNtscRate, {"pjpeg", "png", "ffv1"}},
    };
    for (Case& c : cases) {
        // 0 % 2 is 0, so an open size counts as even and keeps h264; 33 x 17 loses it.
        if (x264 && c.width % 2 == 0 && c.height % 2 == 0 && std::string(c.family) != "dv") {
            c.names.push_back("h264");
        }
        if (vp9 && std::string(c.family) == "matroska")
            c.names.push_back("vp9");
    }
    for (const Case& c : cases) {
        media_file_format fileFormat;
        ASSERT_TRUE(FindFileFormat(c.family, &fileFormat)) << c.family;
        media_format input;
        input.type = B_MEDIA_RAW_VIDEO;
        input.u.raw_video.field_rate = c.rate;
        input.u.raw_video.display.line_width = c.width;
        input.u.raw_video.display.line_count = c.height;
        EXPECT_EQ(EncoderNames(fileFormat, input), c.names)
            << c.family << " " << c.width << "x" << c.height;
    }

    media_file_format dv;
    ASSERT_TRUE(FindFileFormat("dv", &dv));
    int32 cookie = 0;
    media_format input = RawFormat(720, 480, kNtscRate), output;
    media_codec_info codec;
    ASSERT_EQ(get_next_encoder(&cookie, &dv, &input, &output, &codec), B_OK);
    EXPECT_STREQ(codec.pretty_name, "DV");
    EXPECT_EQ(output.type, B_MEDIA_ENCODED_VIDEO);
    // The size of an NTSC DV frame, the same for any picture, which is why it can be stated before
    // anything is encoded.
    EXPECT_EQ(output.u.encoded_video.frame_size, 120000);
    EXPECT_EQ(output.u.encoded_video.output.display.line_width, 720u);
    EXPECT_EQ(get_next_encoder(&cookie, &dv, &input, &output, &codec), B_BAD_INDEX);

    media_file_format quicktime;
    ASSERT_TRUE(FindFileFormat("quicktime", &quicktime));
    // The codec goes by another name in QuickTime, where the list says pjpeg and not mjpeg as in
    // AVI and Matroska.
    ASSERT_TRUE(FindEncoder(quicktime, input, "pjpeg", &codec));
    EXPECT_STREQ(codec.pretty_name, "Photo-JPEG");
}

// One raw clip: family × encoder × size, and how close the decoded pixels must come.
struct ClipCase {
    const char* family;
    // The short name from the encoder list. It can differ from codecName, which is what ffprobe
    // reports: pjpeg comes back as mjpeg.
    const char* codec;
    uint32 width, height;
    const char* formatName;  // ffprobe's
    const char* codecName;
    double meanError;        // 0: bit-exact; steep gradients in tiny frames cost JPEG more
    // Null where the encoder is expected in any FFmpeg the tests run with; otherwise a missing one
    // skips the case.
    const char* needsEncoder;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a case by name; without
// it a failure would print the struct as raw bytes. It has to stay in the namespace of ClipCase.
void PrintTo(const ClipCase& c, std::ostream* out)
{
    *out << c.family << "/" << c.codec << " " << c.width << "x" << c.height;
}

class MediaFileClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(MediaFileClipTest, FramesComeOutWithTheirTimesAndPixels)
{
    const ClipCase& c = GetParam();
    if (c.needsEncoder != nullptr && !MediaFileProbe::HasEncoder(c.needsEncoder))
        GTEST_SKIP() << "this FFmpeg has no " << c.needsEncoder;
    TempDirectory dir("velmora-mediafile");
    ASSERT_TRUE(dir.Exists());
    std::string path = dir.File(std::string("clip.") + c.family);

    media_file_format fileFormat;
    ASSERT_TRUE(FindFileFormat(c.family, &fileFormat));
    media_format format = RawFormat(c.width, c.height, kNtscRate);
    media_codec_info codec;
    ASSERT_TRUE(FindEncoder(fileFormat, format, c.codec, &codec));
    std::vector<uint8> frames;
    {
        // The block ends before ffprobe runs, so the writer and then the file are destroyed first,
        // in reverse order of declaration.
        BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
        ASSERT_EQ(file.InitCheck(), B_OK);
        BMediaFile mediaFile(&file, &fileFormat, 1);
        ASSERT_EQ(mediaFile.InitCheck(), B_OK);
        BMediaTrack* track = mediaFile.CreateTrack(&format, &codec);
        ASSERT_NE(track, nullptr);
        // Has to come before CommitHeader, which fixes the header; WrongUseIsRefused shows the
        // late call failing.
        ASSERT_EQ(mediaFile.AddCopyright("Velmora test"), B_OK);
        ASSERT_EQ(mediaFile.CommitHeader(), B_OK);
        media_encode_info info;
        for (int i = 0; i < kFrames; i++) {
            std::vector<uint8> frame = Gradient(c.width, c.height, i);
            frames.insert(frames.end(), frame.begin(), frame.end());
            info.start_time = StartTime(i);
            ASSERT_EQ(track->WriteFrames(frame.data(), 1, &info), B_OK) << "frame " << i;
        }
        EXPECT_EQ(track->CountFrames(), kFrames);
        ASSERT_EQ(mediaFile.CloseFile(), B_OK);
        EXPECT_EQ(track->WriteFrames(frames.data(), 1, &info), B_NOT_ALLOWED);
    }

    MediaFileProbe::Video probe = MediaFileProbe::Describe(path);
    ASSERT_GE(probe.readFrames, 0) << "ffprobe read no video stream";
    EXPECT_EQ(probe.container, c.formatName);
    EXPECT_EQ(probe.codec, c.codecName);
    if (std::string(c.codec) == "pjpeg") {
        EXPECT_EQ(probe.codecTag, "jpeg") << "QuickTime's Photo-JPEG";
    }
    if (std::string(c.family) != "dv") {
        EXPECT_EQ(probe.copyright, "Velmora test") << "the header carries the copyright";
    }
    EXPECT_EQ(probe.readFrames, kFrames);
    ASSERT_EQ(probe.framePts.size(), static_cast<size_t>(kFrames));
    bool exact = std::string(c.family) == "quicktime";
    // The microsecond scale stores StartTime without loss, so QuickTime times can be compared
    // exactly.
    if (exact) {
        EXPECT_EQ(probe.timeBaseNum, 1);
        EXPECT_EQ(probe.timeBaseDen, 1000000) << "a track scale of microseconds";
    }
    // Length of one unit of the file's time base in microseconds. With a base of 1/1000 it is
    // 1000, and frame 1 at 33366 is stored as 33, or 33000: 366 off, within the half tick of 500
    // allowed.
    double tick = 1e6 * probe.timeBaseNum / probe.timeBaseDen;
    for (int i = 0; i < kFrames; i++) {
        double microseconds = probe.framePts[i] * tick;
        if (exact)
            EXPECT_EQ(static_cast<bigtime_t>(std::llround(microseconds)), StartTime(i)) << i;
        else
            EXPECT_LE(std::fabs(microseconds - StartTime(i)), tick / 2) << i;
    }

    std::string decoded;
    ASSERT_TRUE(Decode(path, &decoded));
    ASSERT_EQ(decoded.size(), frames.size());
    double errorSum = 0;
    size_t samples = 0;
    for (size_t at = 0; at < frames.size(); at++) {
        if (at % 4 == 3)
            continue;  // the unused byte
        // A char may be signed, and 200 would then read as -56, so the cast must come before the
        // subtraction.
        int difference = std::abs(static_cast<uint8>(decoded[at]) - frames[at]);
        // For lossless codecs one wrong byte settles it; stopping there keeps the log to a single
        // line.
        if (c.meanError == 0 && difference != 0) {
            ADD_FAILURE() << "byte " << at << " of the frames: " << difference << " off";
            break;
        }
        errorSum += difference;
        samples++;
    }
    // Averaged over the colour bytes, so a few large errors at steep edges do not fail a lossy
    // codec by themselves.
    EXPECT_LE(errorSum / samples, c.meanError);
}

// A codec must be one its family lists, or FindEncoder fails the case. Sizes of 33 x 17 test odd
// dimensions, h264 keeps to an even size, and dv to one it accepts at this rate.
const ClipCase kClipCases[] = {
    {"quicktime", "pjpeg", 64, 48, "mov,mp4,m4a,3gp,3g2,mj2", "mjpeg", 3.0, nullptr},
    {"quicktime", "pjpeg", 33, 17, "mov,mp4,m4a,3gp,3g2,mj2", "mjpeg", 5.0, nullptr},
    {"quicktime", "png", 64, 48, "mov,mp4,m4a,3gp,3g2,mj2", "png", 0, nullptr},
    {"quicktime", "ffv1", 33, 17, "mov,mp4,m4a,3gp,3g2,mj2", "ffv1", 0, nullptr},
    {"quicktime", "h264", 64, 48, "mov,mp4,m4a,3gp,3g2,mj2", "h264", 6.0, "libx264"},
    {"avi", "mjpeg", 64, 48, "avi", "mjpeg", 3.0, nullptr},
    {"avi", "png", 33, 17, "avi", "png", 0, nullptr},
    {"avi", "ffv1", 64, 48, "avi", "ffv1", 0, nullptr},
    {"avi", "huffyuv", 33, 17, "avi", "huffyuv", 0, nullptr},
    {"avi", "h264", 64, 48, "avi", "h264", 6.0, "libx264"},
    {"matroska", "mjpeg", 33, 17, "matroska,webm", "mjpeg", 5.0, nullptr},
    {"matroska", "ffv1", 64, 48, "matroska,webm", "ffv1", 0, nullptr},
    {"matroska", "png", 64, 48, "matroska,webm", "png", 0, nullptr},
    {"matroska", "h264", 64, 48, "matroska,webm", "h264", 6.0, "libx264"},
    {"matroska", "vp9", 33, 17, "matroska,webm", "vp9", 6.0, "libvpx-vp9"},
    {"dv", "dvvideo", 720, 480, "dv", "dvvideo", 8.0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Clips, MediaFileClipTest, ::testing::ValuesIn(kClipCases),
                         [](const ::testing::TestParamInfo<ClipCase>& info) {
                             // GoogleTest needs unique names of letters, digits and underscores.
                             // The size is part of them because quicktime with pjpeg appears
                             // twice, giving quicktime_pjpeg_64x48 and quicktime_pjpeg_33x17.
                             return std::string(info.param.family) + "_" + info.param.codec
                                    + "_" + std::to_string(info.param.width) + "x"
                                    + std::to_string(info.param.height);
                         });

// DV frames made by ffmpeg itself, one NTSC frame every 120,000 bytes.
class MediaFileDvTest : public ::testing::TestWithParam<const char*> {
protected:
    static constexpr size_t kDvFrameSize = 120000;
    // Must agree with the -frames:v argument in SetUp; the check on chunks there catches a
    // mismatch.
    static constexpr int kDvFrames = 3;

    // Makes the source clip with ffmpeg and cuts it into frames. An ASSERT that fails here keeps
    // the test body from running, so the body can rely on chunks being complete.
    void SetUp() override
    {
        ASSERT_TRUE(dir.Exists());
        source = dir.File("source.dv");
        std::string ignored;
        ASSERT_TRUE(MediaFileProbe::Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                         "testsrc=size=720x480:rate=30000/1001", "-pix_fmt",
                                         "yuv411p", "-frames:v", "3", "-f", "dv", "-y", source},
                                        &ignored));
        FILE* in = fopen(source.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::vector<uint8> buffer(kDvFrameSize);
        while (fread(buffer.data(), 1, buffer.size(), in) == buffer.size())
            chunks.push_back(buffer);
        fclose(in);
        ASSERT_EQ(chunks.size(), static_cast<size_t>(kDvFrames));
    }

    TempDirectory dir{"velmora-mediafile-dv"};
    std::string source;
    std::vector<std::vector<uint8>> chunks;
};

// The frames are already compressed, so the writer has just to wrap them. The proof is that the
// copy decodes to exactly the pixels of the source.
TEST_P(MediaFileDvTest, ChunksPassThroughUnchanged)
{
    const char* family = GetParam();
    std::string path = dir.File(std::string("copy.") + family);
    media_file_format fileFormat;
    ASSERT_TRUE(FindFileFormat(family, &fileFormat));
    media_format format;
    format.type = B_MEDIA_ENCODED_VIDEO;
    // The chunks are written without times, so this rate is what spaces them: frame n is later
    // expected at StartTime(n).
    format.u.encoded_video.output.field_rate = kNtscRate;
    format.u.encoded_video.output.display.line_width = 720;
    format.u.encoded_video.output.display.line_count = 480;
    format.u.encoded_video.frame_size = kDvFrameSize;
    {
        BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
        ASSERT_EQ(file.InitCheck(), B_OK);
        BMediaFile mediaFile(&file, &fileFormat, 1);
        ASSERT_EQ(mediaFile.InitCheck(), B_OK);
        // An encoded format and no codec make a track that takes finished chunks and encodes
        // nothing.
        BMediaTrack* track = mediaFile.CreateTrack(&format);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(mediaFile.CommitHeader(), B_OK);
        EXPECT_EQ(track->WriteFrames(chunks[0].data(), 1), B_NOT_ALLOWED)
            << "a track of chunks takes no raw frames";
        // DV compresses each frame by itself, so each chunk is a key frame.
        for (const std::vector<uint8>& chunk : chunks)
            ASSERT_EQ(track->WriteChunk(chunk.data(), chunk.size(), B_MEDIA_KEY_FRAME), B_OK);
        ASSERT_EQ(mediaFile.CloseFile(), B_OK);
    }
    MediaFileProbe::Video probe = MediaFileProbe::Describe(path);
    ASSERT_GE(probe.readFrames, 0) << "ffprobe read no video stream";
    EXPECT_EQ(probe.codec, "dvvideo");
    EXPECT_EQ(probe.readFrames, kDvFrames);
    ASSERT_EQ(probe.framePts.size(), static_cast<size_t>(kDvFrames));
    double tick = 1e6 * probe.timeBaseNum / probe.timeBaseDen;
    for (int i = 0; i < kDvFrames; i++)
        EXPECT_LE(std::fabs(probe.framePts[i] * tick - StartTime(i)), tick / 2) << i;

    std::string original, copied;
    ASSERT_TRUE(Decode(source, &original));
    ASSERT_TRUE(Decode(path, &copied));
    EXPECT_EQ(copied.size(), original.size());
    // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would try to print strings of 720 * 480
    // * 4 * 3 = 4147200 bytes on failure.
    EXPECT_TRUE(copied == original) << "the copied frames decode to the same pixels";
}

INSTANTIATE_TEST_SUITE_P(Families, MediaFileDvTest,
                         ::testing::Values("dv", "quicktime", "avi", "matroska"));

// Walks one file through its states: no track, track but no header, header written, closed. The
// order matters, since a call refused in one state is allowed in another.
TEST(MediaFileTest, WrongUseIsRefused)
{
    TempDirectory dir("velmora-mediafile");
    ASSERT_TRUE(dir.Exists());
    std::string path = dir.File("clip.mov");
    BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
    ASSERT_EQ(file.InitCheck(), B_OK);

    media_file_format unknown;
    snprintf(unknown.short_name, sizeof(unknown.short_name), "betamax");
    EXPECT_EQ(BMediaFile(&file, &unknown).InitCheck(), B_MEDIA_BAD_FORMAT);
    media_file_format quicktime;
    ASSERT_TRUE(FindFileFormat("quicktime", &quicktime));
    EXPECT_EQ(BMediaFile(nullptr, &quicktime).InitCheck(), B_BAD_VALUE);

    BMediaFile mediaFile(&file, &quicktime);
    ASSERT_EQ(mediaFile.InitCheck(), B_OK);
    // The refusal must not spoil the object, which goes on to take a track and write its header.
    EXPECT_EQ(mediaFile.CommitHeader(), B_NO_INIT) << "a file needs a track";
    media_format format = RawFormat(64, 48, kNtscRate);
    media_codec_info noSuchCodec;
    snprintf(noSuchCodec.short_name, sizeof(noSuchCodec.short_name), "cinepak");
    EXPECT_EQ(mediaFile.CreateTrack(&format, &noSuchCodec), nullptr);
    media_format yuv = format;
    yuv.u.raw_video.display.format = B_YCbCr422;
    EXPECT_EQ(mediaFile.CreateTrack(&yuv, nullptr), nullptr);
    media_format noRate = RawFormat(64, 48, 0.0f);
    EXPECT_EQ(mediaFile.CreateTrack(&noRate, nullptr), nullptr);

    // "pjpeg" is Motion JPEG in every family; no codec is the family's first.
    BMediaTrack* track = mediaFile.CreateTrack(&format, nullptr);
    ASSERT_NE(track, nullptr);
    std::vector<uint8> frame = Gradient(64, 48, 0);
    EXPECT_EQ(track->WriteFrames(frame.data(), 1), B_NOT_ALLOWED) << "before the header";
    ASSERT_EQ(mediaFile.CommitHeader(), B_OK);
    EXPECT_EQ(mediaFile.CreateTrack(&format, nullptr), nullptr) << "after the header";
    EXPECT_EQ(mediaFile.AddCopyright("late"), B_NOT_ALLOWED);
    EXPECT_EQ(track->WriteChunk(frame.data(), frame.size(), B_MEDIA_KEY_FRAME), B_NOT_ALLOWED)
        << "an encoding track takes no chunks";
    media_encode_info info;
    info.start_time = 100000;
    ASSERT_EQ(track->WriteFrames(frame.data(), 1, &info), B_OK);
    // Times must rise strictly. The same info is passed again, so the second frame would start at
    // 100000 like the first.
    EXPECT_EQ(track->WriteFrames(frame.data(), 1, &info), B_BAD_VALUE)
        << "a frame at the time of the last";
    EXPECT_EQ(mediaFile.CloseFile(), B_OK);
    EXPECT_EQ(mediaFile.CloseFile(), B_OK) << "closing twice is harmless";
}

TEST(MediaFileTest, PjpegMeansMotionJpegInEveryFamily)
{
    TempDirectory dir("velmora-mediafile");
    ASSERT_TRUE(dir.Exists());
    for (const char* family : {"avi", "matroska"}) {
        std::string path = dir.File(std::string("clip.") + family);
        media_file_format fileFormat;
        ASSERT_TRUE(FindFileFormat(family, &fileFormat));
        media_codec_info pjpeg;
        // Filled in by hand because these families list the codec as mjpeg, so FindEncoder would
        // not find pjpeg.
        snprintf(pjpeg.short_name, sizeof(pjpeg.short_name), "pjpeg");
        media_format format = RawFormat(64, 48, 30.0f);
        std::vector<uint8> frame = Gradient(64, 48, 0);
        {
            BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
            BMediaFile mediaFile(&file, &fileFormat);
            BMediaTrack* track = mediaFile.CreateTrack(&format, &pjpeg);
            ASSERT_NE(track, nullptr) << family;
            ASSERT_EQ(mediaFile.CommitHeader(), B_OK);
            // Without encode information each frame follows the last.
            ASSERT_EQ(track->WriteFrames(frame.data(), 1), B_OK);
            ASSERT_EQ(track->WriteFrames(frame.data(), 1), B_OK);
            ASSERT_EQ(mediaFile.CloseFile(), B_OK);
        }
        MediaFileProbe::Video probe = MediaFileProbe::Describe(path);
        ASSERT_GE(probe.readFrames, 0) << "ffprobe read no video stream";
        EXPECT_EQ(probe.codec, "mjpeg") << family;
        EXPECT_EQ(probe.readFrames, 2) << family;
    }
}

// 16-bit frames with padded rows, handed over in one call.
TEST(MediaFileTest, SixteenBitFramesWithPaddedRowsComeOutAsTheyWent)
{
    TempDirectory dir("velmora-mediafile");
    ASSERT_TRUE(dir.Exists());
    std::string path = dir.File("clip.mov");
    // 33 pixels of two bytes make 66, so 6 bytes of padding end each row.
    constexpr uint32 width = 33, height = 17, bytesPerRow = 72;
    media_format format = RawFormat(width, height, kNtscRate);
    format.u.raw_video.display.format = B_RGB16;
    format.u.raw_video.display.bytes_per_row = bytesPerRow;
    // The padding keeps this value; if the writer took it for pixels, the following rows would be
    // displaced and the comparison would fail.
    std::vector<uint8> frames(static_cast<size_t>(bytesPerRow) * height * kFrames, 0xEE);
    for (int i = 0; i < kFrames; i++) {
        for (uint32 y = 0; y < height; y++) {
            for (uint32 x = 0; x < width; x++) {
                // Packs 5 bits of red, 6 of green and 5 of blue. In frame 0, x = 1 and y = 2 give
                // red 1, green 6 and blue 3, or 0x08C3, stored as C3 08.
                uint16 pixel = static_cast<uint16>(((x + i) % 32) << 11 | (y * 3 % 64) << 5
                                                   | ((x + y) % 32));
                size_t at = (static_cast<size_t>(i) * height + y) * bytesPerRow + x * 2;
                frames[at] = static_cast<uint8>(pixel & 0xFF);
                frames[at + 1] = static_cast<uint8>(pixel >> 8);
            }
        }
    }
    media_file_format quicktime;
    ASSERT_TRUE(FindFileFormat("quicktime", &quicktime));
    media_codec_info ffv1;
    // ffv1 is lossless, so a difference found later comes from the conversion of the colours.
    ASSERT_TRUE(FindEncoder(quicktime, format, "ffv1", &ffv1));
    {
        BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
        BMediaFile mediaFile(&file, &quicktime);
        BMediaTrack* track = mediaFile.CreateTrack(&format, &ffv1);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(mediaFile.CommitHeader(), B_OK);
        media_encode_info info;
        // One info covers the call, so the writer has to space the frames itself by the format's
        // rate.
        ASSERT_EQ(track->WriteFrames(frames.data(), kFrames, &info), B_OK);
        ASSERT_EQ(mediaFile.CloseFile(), B_OK);
    }
    MediaFileProbe::Video probe = MediaFileProbe::Describe(path);
    ASSERT_GE(probe.readFrames, 0) << "ffprobe read no video stream";
    EXPECT_EQ(probe.readFrames, kFrames);
    ASSERT_EQ(probe.framePts.size(), static_cast<size_t>(kFrames));
    // Compares raw timestamps with microseconds, which relies on QuickTime's time base of
    // 1/1000000 checked in the clip test.
    for (int i = 0; i < kFrames; i++)
        EXPECT_EQ(probe.framePts[i], StartTime(i)) << "frame " << i << " of one call";

    std::string decoded;
    ASSERT_TRUE(Decode(path, &decoded));
    ASSERT_EQ(decoded.size(), static_cast<size_t>(width) * height * 4 * kFrames);
    int worst = 0;
    for (int i = 0; i < kFrames; i++) {
        for (uint32 y = 0; y < height; y++) {
            for (uint32 x = 0; x < width; x++) {
                size_t at = (static_cast<size_t>(i) * height + y) * bytesPerRow + x * 2;
                uint16 pixel = static_cast<uint16>(frames[at] | frames[at + 1] << 8);
                // Puts the bits at the top of the byte, so 31 becomes 248. A decoder that repeats
                // the high bits below gives 255, which is 7 away and the most allowed; for green,
                // 63 becomes 252, 3 away.
                int expected[3] = {(pixel & 0x1F) << 3, (pixel >> 5 & 0x3F) << 2,
                                   (pixel >> 11) << 3};
                const char* got = &decoded[((static_cast<size_t>(i) * height + y) * width + x) * 4];
                for (int channel = 0; channel < 3; channel++)
                    worst = std::max(worst, std::abs(static_cast<uint8>(got[channel])
                                                     - expected[channel]));
            }
        }
    }
    EXPECT_LE(worst, 7) << "only the low bits that 5-6-5 leaves out may differ";
}

TEST(MediaFileTest, AKeyFrameAskedForIsOne)
{
    if (!MediaFileProbe::HasEncoder("libx264"))
        GTEST_SKIP() << "this FFmpeg has no libx264";
    TempDirectory dir("velmora-mediafile");
    ASSERT_TRUE(dir.Exists());
    std::string path = dir.File("clip.mkv");
    media_file_format matroska;
    ASSERT_TRUE(FindFileFormat("matroska", &matroska));
    media_format format = RawFormat(64, 48, kNtscRate);
    media_codec_info h264;
    ASSERT_TRUE(FindEncoder(matroska, format, "h264", &h264));
    {
        BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
        BMediaFile mediaFile(&file, &matroska);
        BMediaTrack* track = mediaFile.CreateTrack(&format, &h264);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(mediaFile.CommitHeader(), B_OK);
        std::vector<uint8> frame = Gradient(64, 48, 0);  // the same picture: nothing new
        for (int i = 0; i < kFrames; i++) {
            media_encode_info info;
            info.start_time = StartTime(i);
            // Frame 3 lies in the middle of an unchanging clip, where the encoder has no cause of
            // its own to start anew.
            info.flags = i == 3 ? static_cast<uint32>(B_MEDIA_KEY_FRAME) : 0u;
            ASSERT_EQ(track->WriteFrames(frame.data(), 1, &info), B_OK);
        }
        ASSERT_EQ(mediaFile.CloseFile(), B_OK);
    }
    MediaFileProbe::Video probe = MediaFileProbe::Describe(path);
    ASSERT_GE(probe.readFrames, 0) << "ffprobe read no video stream";
    // Frame 0 is a key frame because a stream has to begin with one; frames 1, 2 and 4 show that
    // the request does not spread.
    EXPECT_EQ(probe.keyFrames, (std::vector<bool>{true, false, false, true, false}));
}

// A stream that cannot seek: what was written, in order.
class GrowingStream : public BDataIO {
public:
    ssize_t Read(void*, size_t) override { return B_NOT_ALLOWED; }
    // Appends and reports the full size, so the writer sees a destination that never runs out.
    ssize_t Write(const void* buffer, size_t size) override
    {
        bytes.append(static_cast<const char*>(buffer), size);
        return static_cast<ssize_t>(size);
    }
    std::string bytes;
};

// Container writers usually go back to fill in sizes and indexes at the end, which this stream
// makes impossible; ffprobe has to find all five frames anyway.
TEST(MediaFileTest, AStreamThatCannotSeekStillGetsAPlayableFile)
{
    TempDirectory dir("velmora-mediafile");
    ASSERT_TRUE(dir.Exists());
    for (const char* family : {"quicktime", "matroska"}) {
        media_file_format fileFormat;
        ASSERT_TRUE(FindFileFormat(family, &fileFormat));
        media_format format = RawFormat(64, 48, kNtscRate);
        GrowingStream stream;
        {
            BMediaFile mediaFile(&stream, &fileFormat);
            BMediaTrack* track = mediaFile.CreateTrack(&format, nullptr);
            ASSERT_NE(track, nullptr) << family;
            ASSERT_EQ(mediaFile.CommitHeader(), B_OK);
            media_encode_info info;
            for (int i = 0; i < kFrames; i++) {
                std::vector<uint8> frame = Gradient(64, 48, i);
                info.start_time = StartTime(i);
                ASSERT_EQ(track->WriteFrames(frame.data(), 1, &info), B_OK);
            }
            ASSERT_EQ(mediaFile.CloseFile(), B_OK) << family;
        }
        std::string path = dir.File(std::string("stream.") + family);
        FILE* out = fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        fwrite(stream.bytes.data(), 1, stream.bytes.size(), out);
        fclose(out);
        MediaFileProbe::Video probe = MediaFileProbe::Describe(path);
        ASSERT_GE(probe.readFrames, 0) << family << ": ffprobe read no video stream";
        EXPECT_EQ(probe.codec, "mjpeg") << family;
        EXPECT_EQ(probe.readFrames, kFrames) << family;
    }
}

TEST(MediaFileTest, AFileLeftOpenIsClosedWithWhatWasWritten)
{
    TempDirectory dir("velmora-mediafile");
    ASSERT_TRUE(dir.Exists());
    std::string path = dir.File("clip.avi");
    media_file_format avi;
    ASSERT_TRUE(FindFileFormat("avi", &avi));
    media_format format = RawFormat(64, 48, kNtscRate);
    {
        BFile file(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
        // Held by pointer so that it can be destroyed by hand while file is still open.
        auto mediaFile = std::make_unique<BMediaFile>(&file, &avi);
        BMediaTrack* track = mediaFile->CreateTrack(&format, nullptr);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(mediaFile->CommitHeader(), B_OK);
        std::vector<uint8> frame = Gradient(64, 48, 0);
        ASSERT_EQ(track->WriteFrames(frame.data(), 2), B_OK);
        // The destructor is left to finish the file.
        mediaFile.reset();  // no CloseFile
    }
    MediaFileProbe::Video probe = MediaFileProbe::Describe(path);
    ASSERT_GE(probe.readFrames, 0) << "ffprobe read no video stream";
    EXPECT_EQ(probe.codec, "mjpeg");
    EXPECT_EQ(probe.readFrames, 2);
}

// A frame that compresses badly, so that a few of them outgrow a small file-size limit.
std::vector<uint8> Noise(uint32 width, uint32 height)
{
    std::vector<uint8> pixels(static_cast<size_t>(width) * height * 4);
    uint32 state = 12345;
    for (uint8& byte : pixels) {
        // A linear congruential generator with a fixed seed, so the bytes are the same in each
        // run; unsigned arithmetic simply wraps at 32 bits.
        state = state * 1103515245 + 12345;
        // Takes bits 16 to 23, since the low bits of such a generator repeat after short periods
        // and would compress.
        byte = static_cast<uint8>(state >> 16);
    }
    return pixels;
}

// The first failing status of writing a clip of frames into file, B_OK when all succeeded.
status_t WriteClip(BFile* file, int frames)
{
    media_file_format quicktime;
    if (!FindFileFormat("quicktime", &quicktime))
        return B_NAME_NOT_FOUND;
    media_format format = RawFormat(160, 120, kNtscRate);
    media_codec_info png;
    snprintf(png.short_name, sizeof(png.short_name), "png");
    BMediaFile mediaFile(file, &quicktime);
    BMediaTrack* track = mediaFile.CreateTrack(&format, &png);
    if (track == nullptr)
        return B_BAD_TYPE;
    // Holds the first error; the loop condition stops the writing as soon as one is set.
    status_t first = mediaFile.CommitHeader();
    std::vector<uint8> frame = Noise(160, 120);
    media_encode_info info;
    for (int i = 0; i < frames && first == B_OK; i++) {
        info.start_time = StartTime(i);
        first = track->WriteFrames(frame.data(), 1, &info);
    }
    // Called even after a failure. Its status counts when all writes went well, because an error
    // may surface as late as the closing.
    status_t closed = mediaFile.CloseFile();
    return first != B_OK ? first : closed;
}

TEST(MediaFileTest, ADestinationThatFailsReportsItsError)
{
    TempDirectory dir("velmora-mediafile");
    ASSERT_TRUE(dir.Exists());
    std::string path = dir.File("clip.mov");
    {
        // Creates an empty file so that the read-only open below has something to open.
        BFile create(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
        ASSERT_EQ(create.InitCheck(), B_OK);
    }
    BFile readOnly(path.c_str(), B_READ_ONLY);
    ASSERT_EQ(readOnly.InitCheck(), B_OK);
    // The expected value comes from a direct write to the same file, so the writer must pass the
    // destination's error on and not replace it with its own.
    EXPECT_EQ(WriteClip(&readOnly, 3), readOnly.Write("x", 1)) << "the file's own error";

    // 160 × 120 noise is about 57 kB a frame as PNG: the third frame crosses the limit.
    int32 status = RestrictedChild::Run([] { return RestrictedChild::FileSizeLimit(100000); },
                                        [&] {
                                            // Opened inside the child, where the limit holds, and
                                            // erased so that the size counts from zero.
                                            BFile file(path.c_str(), B_READ_WRITE | B_ERASE_FILE);
                                            return WriteClip(&file, 5);
                                        });
    // EFBIG is the system's error for a file grown past its limit; it must reach the caller
    // unchanged through the track and the writer.
    EXPECT_EQ(status, status_for_errno(EFBIG));
}

}  // namespace
