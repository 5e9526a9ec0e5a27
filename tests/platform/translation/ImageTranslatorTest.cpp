/*
 * Checks the image formats of the default translator roster from end to end. A gradient bitmap is
 * streamed through the roster into a file, FFmpeg's tools describe and decode that file, and the
 * result is compared with the pixels the gradient should give. The table of expectations drives
 * the checks, so a newly offered format needs a row there before the tests pass. A last test
 * limits the file size to see that a write error comes back as the status of the translation.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "GradientBitmap.h"
#include "platform/storage/BFile.h"
#include "platform/translation/BBitmapStream.h"
#include "platform/translation/BTranslatorRoster.h"
#include "tests/support/MediaFileProbe.h"
#include "tests/support/RestrictedChild.h"
#include "tests/support/TempDirectory.h"

namespace {

// What each offered format must be, as FFmpeg's tools see its files.
struct Expected {
    const char* mime;
    uint32 type;
    const char* name;
    const char* extension;
    const char* codecName;
    const char* pixelFormat;  // none with alpha: a still is opaque
    // Decides whether the decoded pixels must match to the byte or only stay within the JPEG
    // limits of the source.
    bool lossless;
};

const Expected kExpected[] = {
    {"image/jpeg", B_JPEG_FORMAT, "JPEG image", ".jpg", "mjpeg", "yuvj444p", false},
    {"image/png", B_PNG_FORMAT, "PNG image", ".png", "png", "rgb24", true},
    {"image/x-bmp", B_BMP_FORMAT, "BMP image", ".bmp", "bmp", "bgr24", true},
    {"image/x-targa", B_TGA_FORMAT, "Targa image", ".tga", "targa", "bgr24", true},
    {"image/x-portable-pixmap", B_PPM_FORMAT, "PPM image", ".ppm", "ppm", "rgb24", true},
    {"image/tiff", B_TIFF_FORMAT, "TIFF image", ".tif", "tiff", "rgb24", true},
};

const Expected* ExpectedFor(const char* mime)
{
    for (const Expected& e : kExpected) {
        if (strcmp(e.mime, mime) == 0)
            return &e;
    }
    // The caller turns this into a failure, so a format offered without a row in the table is
    // noticed and not skipped.
    return nullptr;
}

struct Offered {
    translator_id id;
    translation_format format;
};

std::vector<Offered> OfferedFormats()
{
    std::vector<Offered> offered;
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    translator_id* ids = nullptr;
    int32 count = 0;
    EXPECT_EQ(roster->GetAllTranslators(&ids, &count), B_OK);
    for (int32 i = 0; i < count; i++) {
        const translation_format* formats = nullptr;
        int32 formatCount = 0;
        EXPECT_EQ(roster->GetOutputFormats(ids[i], &formats, &formatCount), B_OK);
        for (int32 f = 0; f < formatCount; f++)
            offered.push_back({ids[i], formats[f]});
    }
    // The array of ids belongs to the caller and is freed here. The format lists are not freed,
    // and their entries were copied into the result.
    delete[] ids;
    return offered;
}

// Differences between two B, G, R, A pictures of the same size.
struct Difference {
    int maximum = 0;
    double mean = 0;
};

Difference Compare(const std::vector<uint8>& got, const std::vector<uint8>& want)
{
    // The caller must have checked that both pictures have the same size, since the loop indexes
    // one by the length of the other. Alpha bytes count too: with equal alpha, a mean error of 4
    // over the colour bytes comes out as 3.
    Difference d;
    long total = 0;
    for (size_t i = 0; i < want.size(); i++) {
        int delta = std::abs(static_cast<int>(got[i]) - static_cast<int>(want[i]));
        d.maximum = std::max(d.maximum, delta);
        total += delta;
    }
    d.mean = want.empty() ? 0 : static_cast<double>(total) / static_cast<double>(want.size());
    return d;
}

TEST(ImageTranslatorTest, TheImageFormatsUsersKnowAreEachOfferedOnce)
{
    std::vector<Offered> offered = OfferedFormats();
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.mime);
        int found = 0;
        for (const Offered& o : offered) {
            if (strcmp(o.format.MIME, e.mime) != 0)
                continue;
            found++;
            EXPECT_EQ(o.format.type, e.type);
            EXPECT_STREQ(o.format.name, e.name);
        }
        // A count of 0 means the format is missing, and 2 or more that several translators or
        // entries offer it.
        EXPECT_EQ(found, 1);
    }
}

TEST(ImageTranslatorTest, EveryFormatWritesAnOpaqueFileFFmpegDecodesToTheBitmap)
{
    // The two JPEG limits bound the worst byte and the average byte; the lossless formats ignore
    // them. They are wider for 15- and 16-bit sources.
    struct Source {
        color_space space;
        int32 width, height;
        int jpegMaximum;
        double jpegMean;
    } sources[] = {
        {B_RGB32, 33, 17, 8, 1.0},  // odd width
        {B_RGB32, 1, 1, 8, 1.0},    // the smallest picture
        {B_RGB32_BIG, 33, 17, 8, 1.0},
        {B_RGB24, 33, 17, 8, 1.0},   // rows padded from 99 to 100 bytes
        {B_RGB16, 33, 17, 20, 4.0},  // rows padded from 66 to 68 bytes
        {B_RGB15, 33, 17, 20, 4.0},
    };
    TempDirectory dir("translator");
    ASSERT_TRUE(dir.Exists());
    std::vector<Offered> offered = OfferedFormats();
    ASSERT_FALSE(offered.empty());
    int file = 0;
    for (const Offered& o : offered) {
        const Expected* expected = ExpectedFor(o.format.MIME);
        ASSERT_NE(expected, nullptr) << "no expectations for " << o.format.MIME;
        for (const Source& s : sources) {
            SCOPED_TRACE(std::string(o.format.name) + " from space " + std::to_string(s.space)
                         + ", " + std::to_string(s.width) + "x" + std::to_string(s.height));
            std::unique_ptr<BBitmap> bitmap = GradientBitmap::Make(s.space, s.width, s.height);
            ASSERT_NE(bitmap, nullptr);
            // The running number gives each combination a file of its own, so no check can read
            // what an earlier one wrote.
            std::string path = dir.File("still" + std::to_string(file++) + expected->extension);
            {
                // The inner block closes the file before FFmpeg's tools open it by path.
                BFile out(path.c_str(), B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE);
                ASSERT_EQ(out.InitCheck(), B_OK);
                BBitmapStream stream(bitmap.get());
                status_t status = BTranslatorRoster::Default()->Translate(
                    &stream, nullptr, nullptr, &out, o.format.type);
                // The bitmap still belongs to the unique_ptr, so the stream has to let go of it
                // before it is destroyed. That is why the status is asserted only after detaching:
                // a failed ASSERT leaves the test at once.
                BBitmap* back = nullptr;
                EXPECT_EQ(stream.DetachBitmap(&back), B_OK);
                EXPECT_EQ(back, bitmap.get());
                ASSERT_EQ(status, B_OK);
            }

            MediaFileProbe::Video probe = MediaFileProbe::Describe(path);
            EXPECT_EQ(probe.codec, expected->codecName);
            EXPECT_EQ(probe.pixelFormat, expected->pixelFormat);
            EXPECT_EQ(probe.width, s.width);
            EXPECT_EQ(probe.height, s.height);

            std::vector<uint8> want = GradientBitmap::ExpectedBGRA(s.space, s.width, s.height);
            std::string decoded;
            MediaFileProbe::DecodeRaw(path, "bgra", &decoded);
            std::vector<uint8> got(decoded.begin(), decoded.end());
            // Guards the indexing below; a failed decode ends here as well, because the expected
            // picture is never empty.
            ASSERT_EQ(got.size(), want.size());
            // Alpha is every fourth byte, starting at 3. Noise from the unused bits of the source
            // that had been taken for alpha would show here.
            for (size_t i = 3; i < got.size(); i += 4)
                ASSERT_EQ(got[i], 255) << "pixel " << i / 4 << " is not opaque";
            Difference d = Compare(got, want);
            if (expected->lossless) {
                EXPECT_EQ(d.maximum, 0) << "mean difference " << d.mean;
            } else {
                // Quantiser 2 at full range keeps a smooth picture within a few levels; the
                // steps of a 15- or 16-bit picture ring a little more.
                EXPECT_LE(d.maximum, s.jpegMaximum);
                EXPECT_LE(d.mean, s.jpegMean);
            }
        }
    }
}

TEST(ImageTranslatorTest, AFullDiskFailsTheTranslationWithItsStatus)
{
    TempDirectory dir("translator");
    ASSERT_TRUE(dir.Exists());
    std::unique_ptr<BBitmap> bitmap = GradientBitmap::Make(B_RGB32, 33, 17);
    ASSERT_NE(bitmap, nullptr);
    for (const Offered& o : OfferedFormats()) {
        SCOPED_TRACE(o.format.name);
        std::string path = dir.File(std::string("full") + std::to_string(o.format.type));
        // The first function sets the limit and the second does the work, whose status becomes the
        // result. The picture has 33 * 17 = 561 pixels, so its file cannot fit into 64 bytes.
        int32 result = RestrictedChild::Run(
            [] { return RestrictedChild::FileSizeLimit(64); },
            [&] {
                BFile out(path.c_str(), B_READ_WRITE | B_CREATE_FILE);
                if (out.InitCheck() != B_OK)
                    return out.InitCheck();
                BBitmapStream stream(bitmap.get());
                status_t status = BTranslatorRoster::Default()->Translate(
                    &stream, nullptr, nullptr, &out, o.format.type);
                BBitmap* back = nullptr;
                // The bitmap is owned outside this function and serves the next format too, so the
                // stream must not keep it.
                stream.DetachBitmap(&back);
                return status;
            });
        EXPECT_EQ(result, B_EFBIG);
    }
}

}  // namespace
