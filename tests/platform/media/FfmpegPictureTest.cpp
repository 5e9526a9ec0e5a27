/*
 * Checks the picture converter and the video decoder by having both write into padded bitmaps and
 * reading the pixels back. The converter tests fill source planes with one flat colour, so a
 * single expected value holds for the whole result at either size. The decoder test cuts a DV
 * stream made on the spot into frames of fixed size and hands them over one at a time. Converter
 * and decoder objects are reused across changes of destination and after refusals, so state left
 * over from an earlier call would show.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/ffmpeg/FfmpegPictureConverter.h"
#include "platform/media/ffmpeg/FfmpegVideoDecoder.h"
#include "tests/support/DvClip.h"
#include "tests/support/TempDirectory.h"

namespace {

struct Rgb {
    int r, g, b;
};

// A bitmap with padding at the end of its rows, which conversion must leave alone.
struct Bitmap {
    // Allocates rows of pixels plus padding and fills all of it with the sentinel: 64 x 48 in
    // B_RGB32 gives rows of 64 * 4 + 16 = 272 bytes, 13056 in all.
    Bitmap(color_space space, uint32 width, uint32 height)
        : pixelBytes(space == B_RGB32 ? 4 : 2),
          bits((width * pixelBytes + kPadding) * height, kSentinel)
    {
        // The destination points into this object's own vector, so a copied Bitmap would still
        // describe the buffer of the one it was copied from.
        to.bits = bits.data();
        to.bytesPerRow = width * pixelBytes + kPadding;
        to.width = width;
        to.height = height;
        to.space = space;
    }

    Rgb At(uint32 x, uint32 y) const
    {
        const uint8* pixel = bits.data() + y * to.bytesPerRow + x * pixelBytes;
        // B_RGB32 keeps blue in the lowest byte, then green, red and an unused byte, hence the
        // reversed indices.
        if (to.space == B_RGB32)
            return {pixel[2], pixel[1], pixel[0]};
        uint16 value = static_cast<uint16>(pixel[0] | pixel[1] << 8);
        // Multiplying before dividing spreads 5 and 6 bits over the full range: 31 gives 31 * 255
        // / 31 = 255, and 3 gives 24.
        return {((value >> 11) & 31) * 255 / 31, ((value >> 5) & 63) * 255 / 63,
                (value & 31) * 255 / 31};
    }

    bool PaddingUntouched() const
    {
        for (uint32 y = 0; y < to.height; y++) {
            for (uint32 at = to.width * pixelBytes; at < to.bytesPerRow; at++) {
                if (bits[y * to.bytesPerRow + at] != kSentinel)
                    return false;
            }
        }
        return true;
    }

    static constexpr uint32 kPadding = 16;
    static constexpr uint8 kSentinel = 0xa5;
    // Must stay declared ahead of bits, since members are initialised in declaration order and the
    // size of bits is worked out from it.
    uint32 pixelBytes;
    std::vector<uint8> bits;
    FfmpegPictureConverter::Destination to;
};

// Compares the whole picture but reports just the first pixel that is off, since a wrong
// conversion of a flat colour would otherwise produce thousands of failures.
void ExpectEverywhere(const Bitmap& bitmap, Rgb expected, int tolerance, const std::string& what)
{
    int wrong = 0;
    for (uint32 y = 0; y < bitmap.to.height; y++) {
        for (uint32 x = 0; x < bitmap.to.width; x++) {
            Rgb got = bitmap.At(x, y);
            if (std::abs(got.r - expected.r) > tolerance || std::abs(got.g - expected.g) > tolerance
                || std::abs(got.b - expected.b) > tolerance) {
                if (wrong++ == 0)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << got.r << ","
                                  << got.g << "," << got.b;
            }
        }
    }
    EXPECT_TRUE(bitmap.PaddingUntouched()) << what;
}

// A picture of one colour in a few of the layouts cameras and files deliver.
struct Source {
    const char* format;
    int32 width;
    int32 height;
    uint8 a, b, c;  // Y, U, V or R, G, B
    bool fullRange;
    Rgb expected;
};

// Owns the plane bytes that picture points into, so it has to outlive the conversions that read
// the picture.
struct Planes {
    std::vector<uint8> data[3];
    FfmpegPictureConverter::Picture picture;
};

void Fill(const Source& source, Planes* planes)
{
    std::string format = source.format;
    int32 w = source.width;
    int32 h = source.height;
    // Repeats the pattern from the first byte to the last, across row ends. That works because the
    // strides used are multiples of the pattern length: yuyv422 at 640 wide has 1280 bytes a row,
    // 320 times the four-byte pattern.
    auto plane = [&](int index, int32 stride, int32 rows, std::vector<uint8> pattern) {
        std::vector<uint8>& data = planes->data[index];
        data.resize(static_cast<size_t>(stride) * rows);
        for (size_t at = 0; at < data.size(); at++)
            data[at] = pattern[at % pattern.size()];
        planes->picture.planes[index] = data.data();
        planes->picture.strides[index] = stride;
    };
    if (format == "yuv420p" || format == "yuvj420p" || format == "yuv422p") {
        // 4:2:2 halves the chroma in width alone, 4:2:0 in height as well: 64 x 48 has 32 x 48 or
        // 32 x 24 samples per chroma plane.
        int32 chromaRows = format == "yuv422p" ? h : h / 2;
        plane(0, w, h, {source.a});
        plane(1, w / 2, chromaRows, {source.b});
        plane(2, w / 2, chromaRows, {source.c});
    } else if (format == "nv12") {
        plane(0, w, h, {source.a});
        plane(1, w, h / 2, {source.b, source.c});
    } else if (format == "yuyv422") {
        plane(0, w * 2, h, {source.a, source.b, source.a, source.c});
    } else if (format == "rgb24") {
        plane(0, w * 3, h, {source.a, source.b, source.c});
    }
    planes->picture.format = FfmpegPictureConverter::PixelFormatNamed(source.format);
    planes->picture.width = w;
    planes->picture.height = h;
    // Passed on as given even for yuvj420p, whose row in the table says false yet expects 200 to
    // stay 200: there the format name alone has to tell the converter.
    planes->picture.fullRange = source.fullRange;
}

TEST(FfmpegPictureConverterTest, ConvertsEveryLayoutIntoBothColourSpacesAtAnySize)
{
    // BT.601 values for SD pictures, BT.709 ones from 720 lines up; full range only when said.
    const Source sources[] = {
        {"yuv420p", 64, 48, 235, 128, 128, false, {255, 255, 255}},
        {"yuv420p", 64, 48, 16, 128, 128, false, {0, 0, 0}},
        {"yuv420p", 64, 48, 200, 128, 128, false, {214, 214, 214}},
        {"yuv420p", 64, 48, 200, 128, 128, true, {200, 200, 200}},
        {"yuvj420p", 64, 48, 200, 128, 128, false, {200, 200, 200}},
        {"yuv420p", 720, 480, 81, 90, 240, false, {255, 0, 0}},
        {"yuv420p", 1280, 720, 63, 102, 240, false, {255, 0, 0}},
        {"yuv422p", 1920, 1080, 63, 102, 240, false, {255, 0, 0}},
        {"nv12", 640, 480, 81, 90, 240, false, {255, 0, 0}},
        {"yuyv422", 640, 480, 145, 54, 34, false, {0, 255, 0}},
        {"rgb24", 64, 48, 10, 200, 30, false, {10, 200, 30}},
    };
    // One converter for all, so that each change of source or destination is seen.
    FfmpegPictureConverter converter;
    for (const Source& source : sources) {
        Planes planes;
        Fill(source, &planes);
        for (color_space space : {B_RGB32, B_RGB16}) {
            for (uint32 scale : {1u, 2u}) {
                Bitmap bitmap(space, static_cast<uint32>(source.width) / scale,
                              static_cast<uint32>(source.height) / scale);
                std::string what = std::string(source.format) + " "
                                   + std::to_string(source.width) + "x"
                                   + std::to_string(source.height) + " into "
                                   + (space == B_RGB32 ? "B_RGB32" : "B_RGB16") + " /"
                                   + std::to_string(scale);
                ASSERT_EQ(converter.Convert(planes.picture, bitmap.to), B_OK) << what;
                // B_RGB16 needs the wider tolerance because five bits step by about 8: 30 cut down
                // to 3 reads back as 24, 6 off.
                ExpectEverywhere(bitmap, source.expected, space == B_RGB32 ? 3 : 9, what);
            }
        }
    }
}

TEST(FfmpegPictureConverterTest, RefusesWhatItCannotConvert)
{
    Planes planes;
    Fill({"yuv420p", 64, 48, 16, 128, 128, false, {}}, &planes);
    FfmpegPictureConverter converter;
    Bitmap rgb15(B_RGB16, 64, 48);
    // B_RGB15 also takes two bytes a pixel, so the buffer still fits and the colour space is the
    // one thing wrong.
    rgb15.to.space = B_RGB15;
    EXPECT_EQ(converter.Convert(planes.picture, rgb15.to), B_MEDIA_BAD_FORMAT);
    Bitmap narrow(B_RGB32, 64, 48);
    narrow.to.bytesPerRow = 63 * 4;
    EXPECT_EQ(converter.Convert(planes.picture, narrow.to), B_BAD_VALUE);
    Bitmap bitmap(B_RGB32, 64, 48);
    FfmpegPictureConverter::Picture unknown = planes.picture;
    unknown.format = FfmpegPictureConverter::PixelFormatNamed("no-such-format");
    EXPECT_EQ(converter.Convert(unknown, bitmap.to), B_MEDIA_BAD_FORMAT);
    FfmpegPictureConverter::Picture empty = planes.picture;
    empty.planes[0] = nullptr;
    EXPECT_EQ(converter.Convert(empty, bitmap.to), B_BAD_VALUE);
    // A refusal leaves the converter usable.
    EXPECT_EQ(converter.Convert(planes.picture, bitmap.to), B_OK);
    // The bitmap began as sentinel bytes, so black here shows that the last call really wrote it.
    ExpectEverywhere(bitmap, {0, 0, 0}, 3, "after refusals");
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FfmpegVideoDecoderTest, DecodesEveryDvFrameAsItComesInPalAndNtsc)
{
    TempDirectory directory;
    for (const DvClip::Standard* dv : {&DvClip::kPal, &DvClip::kNtsc}) {
        const DvClip::Standard& standard = *dv;
        std::string path = directory.File(std::string("clip-") + standard.name + ".dv");
        ASSERT_TRUE(DvClip::Make(path, standard, "color=c=0x3070c0", 4));
        std::string stream = ReadAll(path);
        ASSERT_EQ(stream.size(), 4 * standard.frameBytes) << standard.size;

        std::unique_ptr<FfmpegVideoDecoder> decoder;
        ASSERT_EQ(FfmpegVideoDecoder::Create(FfmpegVideoDecoder::CodecNamed("dvvideo"), nullptr,
                                             FfmpegVideoDecoder::Delay::kNone, &decoder),
                  B_OK);
        // The same decoder goes through the clip twice, so on the second round frame 0 follows
        // frame 3 and the destination's colour space has changed.
        for (color_space space : {B_RGB32, B_RGB16}) {
            for (size_t frame = 0; frame < 4; frame++) {
                Bitmap bitmap(space, standard.width, standard.height);
                ASSERT_EQ(decoder->Decode(stream.data() + frame * standard.frameBytes,
                                          standard.frameBytes, bitmap.to),
                          B_OK)
                    << standard.size << " frame " << frame;
                // The clip is one flat colour, so the middle stands for the picture; the margin of
                // 10 leaves room for DV's lossy coding and for the coarse steps of B_RGB16.
                Rgb middle = bitmap.At(standard.width / 2, standard.height / 2);
                EXPECT_NEAR(middle.r, 0x30, 10) << standard.size;
                EXPECT_NEAR(middle.g, 0x70, 10) << standard.size;
                EXPECT_NEAR(middle.b, 0xc0, 10) << standard.size;
                EXPECT_TRUE(bitmap.PaddingUntouched());
            }
        }
        // A cut-off frame; one of the full size the decoder takes for the last frame's kind.
        std::vector<uint8> garbage(standard.frameBytes / 2, 0x5a);
        Bitmap bitmap(B_RGB32, standard.width, standard.height);
        EXPECT_EQ(decoder->Decode(garbage.data(), garbage.size(), bitmap.to), B_MEDIA_BAD_FORMAT);
        // A bad frame does not stop the ones after it.
        EXPECT_EQ(decoder->Decode(stream.data(), standard.frameBytes, bitmap.to), B_OK);
    }
}

TEST(FfmpegVideoDecoderTest, UnknownCodecIsRefused)
{
    std::unique_ptr<FfmpegVideoDecoder> decoder;
    EXPECT_EQ(FfmpegVideoDecoder::Create(FfmpegVideoDecoder::CodecNamed("no-such-codec"), nullptr,
                                         FfmpegVideoDecoder::Delay::kAllowed, &decoder),
              B_MEDIA_BAD_FORMAT);
    // A refused Create must leave the caller's pointer empty, not half set up.
    EXPECT_EQ(decoder, nullptr);
}

}  // namespace
