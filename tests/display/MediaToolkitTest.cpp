/*
 * Tests the helpers that fill in, measure, list and print media formats. FixRawVideoFormat derives
 * row size and last line from the picture size and colour space, and the byte counts for a frame
 * and a second build on those fields. The listing functions draw on a provider that is set
 * globally, for which FakeFormats stands in. The printers write to standard output, so their text
 * is captured and compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/MediaToolkit.h"
#include "platform/media/BBufferGroup.h"

namespace {

// Gives a format that is complete for raw video. FixRawVideoFormat does not touch the type, so it
// is set first.
media_format RawFormat(uint32 width, uint32 height, color_space space, float rate)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    MediaToolkit::FixRawVideoFormat(rate, static_cast<int32>(width), static_cast<int32>(height),
                                    space, &format);
    return format;
}

// The 15 and 16 bit spaces take 2 bytes and the 32 bit ones 4, in either byte order. For the rest
// the answer is 0, B_RGB24 included, so a caller has to treat 0 as a space it cannot size.
TEST(MediaToolkitTest, BytesPerPixelTable)
{
    struct Case {
        color_space space;
        int32 bytes;
    } cases[] = {
        {B_RGB16, 2},      {B_RGB15, 2},  {B_RGB16_BIG, 2}, {B_RGB15_BIG, 2},
        {B_RGBA15, 2},     {B_RGBA15_BIG, 2}, {B_RGB32, 4}, {B_RGB32_BIG, 4},
        {B_RGBA32, 4},     {B_RGBA32_BIG, 4}, {B_RGB24, 0}, {B_CMAP8, 0},
        {B_YCbCr422, 0},   {B_NO_COLOR_SPACE, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaToolkit::BytesPerPixel(c.space), c.bytes) << c.space;
}

TEST(MediaToolkitTest, FixRawVideoFormatSetsExactlyItsFields)
{
    media_format format;
    format.type = B_MEDIA_ENCODED_VIDEO;  // left alone
    // These three get unusual values beforehand, so that a call that reset them to zero would be
    // noticed.
    format.u.raw_video.display.pixel_offset = 7;
    format.u.raw_video.display.line_offset = 8;
    format.u.raw_video.display.flags = B_F2_DOMINANT;
    MediaToolkit::FixRawVideoFormat(25.0f, 640, 480, B_RGB32, &format);
    // A reference into format and not a copy, so it also shows what the second call changes.
    const media_raw_video_format& raw = format.u.raw_video;
    EXPECT_EQ(format.type, B_MEDIA_ENCODED_VIDEO);
    EXPECT_FLOAT_EQ(raw.field_rate, 25.0f);
    EXPECT_EQ(raw.interlace, 1u);
    EXPECT_EQ(raw.first_active, 0u);
    // Lines count from 0, so 480 of them end at 479.
    EXPECT_EQ(raw.last_active, 479u);
    EXPECT_EQ(raw.orientation, B_VIDEO_TOP_LEFT_RIGHT);
    EXPECT_EQ(raw.pixel_width_aspect, 1);
    EXPECT_EQ(raw.pixel_height_aspect, 1);
    EXPECT_EQ(raw.display.format, B_RGB32);
    EXPECT_EQ(raw.display.line_width, 640u);
    EXPECT_EQ(raw.display.line_count, 480u);
    // 640 pixels of 4 bytes.
    EXPECT_EQ(raw.display.bytes_per_row, 2560u);
    EXPECT_EQ(raw.display.pixel_offset, 7u);
    EXPECT_EQ(raw.display.line_offset, 8u);
    EXPECT_EQ(raw.display.flags, static_cast<uint32>(B_F2_DOMINANT));

    // The size-only variant keeps the colour space and rate.
    MediaToolkit::FixRawVideoFormat(320, 240, &format);
    EXPECT_FLOAT_EQ(raw.field_rate, 25.0f);
    // 320 pixels of 4 bytes: the row is worked out again from the colour space already in the
    // format.
    EXPECT_EQ(raw.display.bytes_per_row, 1280u);
    EXPECT_EQ(raw.last_active, 239u);
}

TEST(MediaToolkitTest, EdgeCasesOfSizes)
{
    // With no colour space a pixel counts 0 bytes, so the row and the frame come to 0 as well. The
    // size-only call has no space to work with either and leaves the row at 0.
    media_format wildcardSpace = RawFormat(640, 480, B_NO_COLOR_SPACE, 30.0f);
    EXPECT_EQ(wildcardSpace.u.raw_video.display.bytes_per_row, 0u);
    EXPECT_EQ(MediaToolkit::MediaFormatBytesPerFrame(wildcardSpace), 0);
    MediaToolkit::FixRawVideoFormat(640, 480, &wildcardSpace);
    EXPECT_EQ(wildcardSpace.u.raw_video.display.bytes_per_row, 0u);

    media_format flat = RawFormat(640, 0, B_RGB32, 30.0f);
    // The last line is the height minus one in an unsigned field, so a height of 0 wraps round to
    // the largest value.
    EXPECT_EQ(flat.u.raw_video.last_active, 0xFFFFFFFFu);

    media_format audio;
    audio.type = B_MEDIA_RAW_AUDIO;
    EXPECT_EQ(MediaToolkit::MediaFormatBytesPerFrame(audio), 0);
    EXPECT_EQ(MediaToolkit::MediaFormatBytesPerSecond(audio), 0);

    media_format encoded;
    encoded.type = B_MEDIA_ENCODED_VIDEO;
    // No frame size has been set yet, so the result is 0. Once it is set, an encoded frame counts
    // as that many bytes, whatever its width and height.
    EXPECT_EQ(MediaToolkit::MediaFormatBytesPerFrame(encoded), 0);
    encoded.u.encoded_video.frame_size = 144000;
    encoded.u.encoded_video.output.field_rate = 25.0f;
    EXPECT_EQ(MediaToolkit::MediaFormatBytesPerFrame(encoded), 144000);
    // 144000 bytes at 25 frames a second.
    EXPECT_EQ(MediaToolkit::MediaFormatBytesPerSecond(encoded), 3600000);
}

// A frame is 640 * 480 * 4 = 1228800 bytes. Times 29.97 that would be 36827136, but the nearest
// float lies slightly below 29.97, so the product is about 36827135.16 and the fraction is cut
// off. Multiplying in float would also miss the expected number, because floats of that size are 4
// apart.
TEST(MediaToolkitTest, BytesPerSecondHoldsTheRateAsAFloat)
{
    struct Case {
        float rate;
        int64 bytes;
    } cases[] = {{30.0f, 36864000}, {29.97f, 36827135}, {0.0f, 0}};
    for (const Case& c : cases) {
        media_format format = RawFormat(640, 480, B_RGB32, c.rate);
        EXPECT_EQ(MediaToolkit::MediaFormatBytesPerFrame(format), 1228800);
        EXPECT_EQ(MediaToolkit::MediaFormatBytesPerSecond(format), c.bytes) << c.rate;
    }
}

// A provider of two file formats with two encoders each.
class FakeFormats : public MediaFormatProvider {
public:
    // The cookie is the position in the list: 0 and 1 give an entry and move it on, 2 ends the
    // walk. It is kept by the caller, so the provider holds no position and a new walk starts from
    // a new cookie.
    status_t GetNextFileFormat(int32* cookie, media_file_format* out) override
    {
        if (*cookie >= 2)
            return B_BAD_INDEX;
        snprintf(out->short_name, sizeof(out->short_name), "format%d", *cookie);
        (*cookie)++;
        return B_OK;
    }
    status_t GetNextEncoder(int32* cookie, const media_file_format*, const media_format* input,
                            media_format*, media_codec_info* out) override
    {
        // Recorded before the end is checked, so the call that ends the walk stores its input too.
        lastInput = *input;
        if (*cookie >= 2)
            return B_BAD_INDEX;
        snprintf(out->short_name, sizeof(out->short_name), "codec%d", *cookie);
        (*cookie)++;
        return B_OK;
    }
    media_format lastInput;
};

// The callbacks return false throughout and both entries must still arrive. The callbacks capture
// nothing, so the vector reaches them through the first of the two untyped pointers.
TEST(MediaToolkitTest, IteratorsCallBackForEveryEntryWhateverTheCallbackSays)
{
    FakeFormats formats;
    // The provider is global and formats is local, so it has to be taken out again before this
    // test returns.
    set_media_format_provider(&formats);
    std::vector<std::string> seen;
    int32 cookie = MediaToolkit::IterateMediaFileFormats(
        [](media_file_format* format, void* a, void*) {
            static_cast<std::vector<std::string>*>(a)->push_back(format->short_name);
            return false;  // does not stop the walk
        },
        &seen, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"format0", "format1"}));
    // The walk hands back its final cookie, which here equals the number of entries.
    EXPECT_EQ(cookie, 2);

    media_file_format fileFormat;
    // The second walk uses the same vector, so the names of the first have to go.
    seen.clear();
    MediaToolkit::IterateVideoEncoders(
        [](media_codec_info* codec, media_file_format*, void* a, void*) {
            static_cast<std::vector<std::string>*>(a)->push_back(codec->short_name);
            return false;
        },
        &fileFormat, &seen, nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"codec0", "codec1"}));
    EXPECT_EQ(formats.lastInput.type, B_MEDIA_RAW_VIDEO);
    // The walk asks for encoders that take raw video without naming a colour space, so the input
    // does not narrow the choice.
    EXPECT_EQ(formats.lastInput.u.raw_video.display.format, B_NO_COLOR_SPACE);
    set_media_format_provider(nullptr);

    // With the provider removed, the walk must end at once with 0 and leave the counter alone.
    int32 calls = 0;
    EXPECT_EQ(MediaToolkit::IterateMediaFileFormats(
                  [](media_file_format*, void* a, void*) {
                      ++*static_cast<int32*>(a);
                      return true;
                  },
                  &calls, nullptr),
              0);
    EXPECT_EQ(calls, 0) << "no file format offered: nothing called";
}

TEST(MediaToolkitTest, PrintersWriteTheirLines)
{
    media_format format = RawFormat(320, 240, B_RGB16, 30.0f);
    testing::internal::CaptureStdout();
    // Without a title the output starts with the name of the struct.
    MediaToolkit::PrintMediaFormat(nullptr, format);
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text,
              "media_format\n"
              "\t type: B_MEDIA_RAW_VIDEO\n"
              "\t raw video format:\n"
              "\t\t field_rate: 30.000000\n"
              "\t\t interlace: 1\n"
              "\t\t first_active: 0\n"
              "\t\t last_active: 239\n"
              "\t\t orientation: B_VIDEO_TOP_LEFT_RIGHT\n"
              "\t\t pixel_aspect: 1:1\n"
              "\t\tB_RGB16\n"
              "\t\t display.line_width/count: 320:240\n"
              "\t\t display.bytes_per_row: 640\n"
              "\t\t display.pixel/line_offset: 0,0\n");

    testing::internal::CaptureStdout();
    // A type without a known name is printed as eight hexadecimal digits with UNKNOWN.
    MediaToolkit::PrintMediaType("x", static_cast<media_type>(1));
    // B_RGB15 is 16, hence 00000010 in hexadecimal. The printer has no name for it, although
    // BytesPerPixel knows its size.
    MediaToolkit::PrintColorSpace("> ", B_RGB15);
    buffer_clone_info info;
    info.buffer = 0;
    // Given in hexadecimal because the area is printed that way, while offset and size come out in
    // decimal. The flags are not set here, so the 0 expected for them is the struct's own starting
    // value.
    info.area = 0x2a;
    info.offset = 0;
    info.size = 640;
    MediaToolkit::PrintBufferCloneInfo("p", info);
    // A null group is allowed and prints one line with a zero address, without a buffer count.
    MediaToolkit::PrintBufferGroup("g", nullptr);
    text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text,
              "\t type: 00000001(UNKNOWN)\n"
              "> UNKNOWN color_space 00000010\n"
              "p -- buffer clone info\t buffer: 00000000\n"
              "\t area: 0000002a\n"
              "\t offset: 0\n"
              "\t size: 640\n"
              "\t flags: 0\n"
              "g -- adddress: 00000000\n");

    BBufferGroup group(64, 2);
    testing::internal::CaptureStdout();
    MediaToolkit::PrintBufferGroup("g", &group);
    text = testing::internal::GetCapturedStdout();
    // Only parts are searched for, since addresses and buffer IDs differ from run to run.
    EXPECT_NE(text.find("\t buffer count:\t 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\t\t buffer id: "), std::string::npos);
}

TEST(MediaToolkitTest, EncodedHeaderPrinterTellsKeyFrames)
{
    media_header header;
    header.type = B_MEDIA_ENCODED_VIDEO;
    header.size_used = 144000;
    // Too large for 32 bits, so a printer that narrowed the time would give other digits.
    header.start_time = 1234567890123LL;
    header.u.encoded_video.field_flags = B_MEDIA_KEY_FRAME;
    header.u.encoded_video.line_count = 480;
    testing::internal::CaptureStdout();
    MediaToolkit::PrintMediaHeader(nullptr, header);
    std::string text = testing::internal::GetCapturedStdout();
    // A search from the back that may start only at position 0 finds the text just when the output
    // begins with it.
    EXPECT_EQ(text.rfind("media_header:\n\t type: B_MEDIA_ENCODED_VIDEO\n", 0), 0u) << text;
    EXPECT_NE(text.find("\t start_time: 1234567890123\n"), std::string::npos);
    EXPECT_NE(text.find("\t encoded video header:\n\t\t key frame\n"), std::string::npos);
    EXPECT_NE(text.find("\t\t line_count: 480\n"), std::string::npos);
}

}  // namespace
