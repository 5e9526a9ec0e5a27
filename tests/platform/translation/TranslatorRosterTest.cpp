/*
 * Tests the translator roster through memory streams: which translators it lists, how it picks
 * one, and which status it gives when it refuses. Most sources are made by streaming a small
 * gradient bitmap into bytes, which a test can then damage, shorten or place behind a prefix
 * before handing them to the roster. Fake translators with fixed qualities stand in for encoders
 * where only the choice matters. The remaining tests run one roster from several threads and ask
 * for encoders that cannot be made.
 */
#include "platform/translation/BTranslatorRoster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "GradientBitmap.h"
#include "platform/support/BMallocIO.h"
#include "platform/translation/BBitmapStream.h"
#include "platform/translation/ImageEncoderTranslator.h"

namespace {

// The translator of an offered output type in the default roster; 0 when there is none.
translator_id TranslatorWriting(uint32 type)
{
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    translator_id* ids = nullptr;
    int32 count = 0;
    translator_id found = 0;
    if (roster->GetAllTranslators(&ids, &count) != B_OK)
        return 0;
    // Stops at the first translator that offers the type. Using 0 for not found works because the
    // roster gives out no such id.
    for (int32 i = 0; i < count && found == 0; i++) {
        const translation_format* formats = nullptr;
        int32 formatCount = 0;
        roster->GetOutputFormats(ids[i], &formats, &formatCount);
        for (int32 f = 0; f < formatCount; f++) {
            if (formats[f].type == type)
                found = ids[i];
        }
    }
    delete[] ids;
    return found;
}

// The bytes of a bitmap stream, to be cut up or damaged.
std::vector<uint8> StreamBytes(color_space space, int32 width, int32 height)
{
    std::unique_ptr<BBitmap> bitmap = GradientBitmap::Make(space, width, height);
    BBitmapStream stream(bitmap.get());
    // The size covers the 32-byte header and the pixels: a 5x3 B_RGB32 bitmap gives 32 + 3 * 20 =
    // 92 bytes.
    std::vector<uint8> bytes(static_cast<size_t>(stream.Size()));
    EXPECT_EQ(stream.ReadAt(0, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The unique_ptr owns the bitmap, so the stream must give it up before both go out of scope.
    BBitmap* back = nullptr;
    stream.DetachBitmap(&back);
    return bytes;
}

void Fill(BMallocIO& io, const std::vector<uint8>& bytes)
{
    io.WriteAt(0, bytes.data(), bytes.size());
    // The roster reads from the current position, so the stream has to stand at its start.
    io.Seek(0, SEEK_SET);
}

TEST(TranslatorRosterTest, IdsAndFormatsOfTheDefaultRoster)
{
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    ASSERT_NE(roster, nullptr);
    // Asking again must give the same roster, since ids are only meaningful within the roster that
    // gave them out.
    EXPECT_EQ(roster, BTranslatorRoster::Default());
    translator_id* ids = nullptr;
    int32 count = 0;
    ASSERT_EQ(roster->GetAllTranslators(&ids, &count), B_OK);
    ASSERT_GT(count, 0);
    // Copied so that the array, which belongs to the caller, can be freed before an ASSERT below
    // might leave the test.
    std::vector<translator_id> list(ids, ids + count);
    delete[] ids;
    for (size_t i = 0; i < list.size(); i++) {
        SCOPED_TRACE(list[i]);
        EXPECT_NE(list[i], 0u);  // 0 means no translator chosen
        for (size_t j = 0; j < i; j++)
            EXPECT_NE(list[i], list[j]);

        const char* name = nullptr;
        const char* info = nullptr;
        int32 version = 0;
        ASSERT_EQ(roster->GetTranslatorInfo(list[i], &name, &info, &version), B_OK);
        EXPECT_GT(strlen(name), 0u);
        EXPECT_GT(strlen(info), 0u);
        EXPECT_GT(version, 0);

        const translation_format* formats = nullptr;
        int32 formatCount = 0;
        ASSERT_EQ(roster->GetInputFormats(list[i], &formats, &formatCount), B_OK);
        // The bitmap stream is the one input each of these translators declares; the loop further
        // down checks that none offers it as output.
        ASSERT_EQ(formatCount, 1);
        EXPECT_EQ(formats[0].type, B_TRANSLATOR_BITMAP);
        EXPECT_EQ(formats[0].group, B_TRANSLATOR_BITMAP);
        EXPECT_STREQ(formats[0].MIME, B_TRANSLATOR_BITMAP_MIME);

        ASSERT_EQ(roster->GetOutputFormats(list[i], &formats, &formatCount), B_OK);
        ASSERT_GE(formatCount, 1);
        for (int32 f = 0; f < formatCount; f++) {
            EXPECT_NE(formats[f].type, B_TRANSLATOR_BITMAP);
            EXPECT_EQ(formats[f].group, B_TRANSLATOR_BITMAP);
            EXPECT_EQ(strncmp(formats[f].MIME, "image/", 6), 0) << formats[f].MIME;
            EXPECT_GT(formats[f].quality, 0.0f);
            EXPECT_LE(formats[f].quality, 1.0f);
        }
    }

    const translation_format* formats = nullptr;
    int32 formatCount = 0;
    const char* text = nullptr;
    int32 version = 0;
    // Ids are given out from 1 upwards, so with three translators the ids 0 and 4 would be tried,
    // one on each side of the valid range.
    for (translator_id unknown : {0u, static_cast<translator_id>(count + 1)}) {
        EXPECT_EQ(roster->GetInputFormats(unknown, &formats, &formatCount), B_NO_TRANSLATOR);
        EXPECT_EQ(roster->GetOutputFormats(unknown, &formats, &formatCount), B_NO_TRANSLATOR);
        EXPECT_EQ(roster->GetTranslatorInfo(unknown, &text, &text, &version), B_NO_TRANSLATOR);
    }
    // The id is valid in these calls, so the status can only come from the missing output pointer.
    EXPECT_EQ(roster->GetInputFormats(list[0], nullptr, &formatCount), B_BAD_VALUE);
    EXPECT_EQ(roster->GetOutputFormats(list[0], &formats, nullptr), B_BAD_VALUE);
    EXPECT_EQ(roster->GetAllTranslators(nullptr, &count), B_BAD_VALUE);

    BTranslatorRoster empty;
    // Starts with a pointer that is not null, so the check below proves that the call stored
    // nullptr itself. It is never read through or freed.
    ids = reinterpret_cast<translator_id*>(&count);
    EXPECT_EQ(empty.GetAllTranslators(&ids, &count), B_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids, nullptr);
}

TEST(TranslatorRosterTest, SourcesAndTypesNoTranslatorTakesAreRefused)
{
    const std::vector<uint8> good = StreamBytes(B_RGB32, 5, 3);
    // One byte short: the header still promises 60 bytes of pixels, but only 59 follow.
    std::vector<uint8> shortData(good.begin(), good.end() - 1);
    std::vector<uint8> badSize = good;
    // Header numbers are big-endian, so byte 31 is the lowest byte of the data size, and flipping
    // its last bit turns 60 into 61.
    badSize[31] ^= 1;
    std::vector<uint8> nanBounds = good;
    // The right edge of a picture 5 wide is 4.0, stored as 40 80 00 00. Changing the first two
    // bytes gives 7F C0 00 00, a quiet NaN.
    nanBounds[12] = 0x7F;
    nanBounds[13] = 0xC0;  // right edge NaN
    std::vector<uint8> palette = StreamBytes(B_RGB32, 5, 3);
    // Describes a consistent 8-bit picture, so that only the colour space is left as a reason to
    // refuse it. Setting the last byte of each number is enough because the higher bytes are
    // already zero.
    palette[27] = B_CMAP8;
    palette[23] = 8;  // rows of 8 bytes, 24 bytes of pixels
    palette[31] = 24;
    palette.resize(32 + 24);
    const char text[] = "this is not a picture, only some text long enough for a header";
    std::vector<uint8> notBits(text, text + sizeof(text));
    std::vector<uint8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Padded beyond the 32 bytes of a header, so the source is refused for its content and not for
    // its length.
    png.resize(64);

    // The calls that name this translator ask for PNG where a case wants JPEG. Otherwise the wrong
    // output type would be refused first, and the damaged data would never be judged.
    const translator_id pngTranslator = TranslatorWriting(B_PNG_FORMAT);
    ASSERT_NE(pngTranslator, 0u);
    // The statuses fall into two groups: B_NO_TRANSLATOR when the source or the wanted type is not
    // one that is handled, and B_ILLEGAL_DATA when the source is a bitmap stream whose header or
    // length does not add up.
    struct Case {
        const char* what;
        const std::vector<uint8>* source;
        uint32 wantType;
        status_t status;
    } cases[] = {
        {"a type nobody writes", &good, 'XYZW', B_NO_TRANSLATOR},
        {"the bitmap type itself", &good, B_TRANSLATOR_BITMAP, B_NO_TRANSLATOR},
        {"text", &notBits, B_PNG_FORMAT, B_NO_TRANSLATOR},
        {"another image file", &png, B_TRANSLATOR_ANY_TYPE, B_NO_TRANSLATOR},
        {"an empty source", nullptr, B_PNG_FORMAT, B_NO_TRANSLATOR},
        {"a colour space no translator takes", &palette, B_PNG_FORMAT, B_NO_TRANSLATOR},
        {"pixels missing", &shortData, B_PNG_FORMAT, B_ILLEGAL_DATA},
        {"a data size that does not fit", &badSize, B_JPEG_FORMAT, B_ILLEGAL_DATA},
        {"bounds that are not a number", &nanBounds, B_TRANSLATOR_ANY_TYPE, B_ILLEGAL_DATA},
    };
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BMallocIO source;
        // A null entry stands for a stream with no bytes in it, not for a null stream; that is
        // tested at the end.
        if (c.source != nullptr)
            Fill(source, *c.source);
        BMallocIO destination;
        EXPECT_EQ(roster->Translate(&source, nullptr, nullptr, &destination, c.wantType),
                  c.status);
        // A refusal has to come before the first byte is written, or the caller would be left with
        // the start of a broken file.
        EXPECT_EQ(destination.BufferLength(), 0u);
        translator_info info;
        // The source is not rewound between the calls, so the B_ILLEGAL_DATA cases also need a
        // refused call to leave its position where it was.
        EXPECT_EQ(roster->Identify(&source, nullptr, &info, 0, nullptr, c.wantType), c.status);
        // Named translators refuse the same way.
        EXPECT_EQ(roster->Translate(pngTranslator, &source, nullptr, &destination,
                                    c.wantType == B_JPEG_FORMAT ? B_PNG_FORMAT : c.wantType),
                  c.status);
        EXPECT_EQ(destination.BufferLength(), 0u);
    }

    // A bitmap that never got its bits streams a header that describes no picture.
    for (BBitmap* invalid : {new BBitmap(BRect(0, 0, -1, -1), B_RGB32),
                             new BBitmap(BRect(0, 0, 3, 3), B_NO_COLOR_SPACE)}) {
        // Nothing is detached here: the stream keeps the bitmap made with new and disposes of it.
        BBitmapStream stream(invalid);
        BMallocIO destination;
        EXPECT_EQ(roster->Translate(&stream, nullptr, nullptr, &destination, B_PNG_FORMAT),
                  B_ILLEGAL_DATA);
        EXPECT_EQ(destination.BufferLength(), 0u);
    }

    // Each call below has one null stream and one usable one, so both checks are tested apart.
    BMallocIO source, destination;
    Fill(source, good);
    EXPECT_EQ(roster->Translate(nullptr, nullptr, nullptr, &destination, B_PNG_FORMAT),
              B_BAD_VALUE);
    EXPECT_EQ(roster->Translate(&source, nullptr, nullptr, nullptr, B_PNG_FORMAT), B_BAD_VALUE);
}

TEST(TranslatorRosterTest, AChosenTranslatorWritesOnlyItsOwnTypes)
{
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    const translator_id png = TranslatorWriting(B_PNG_FORMAT);
    const translator_id jpeg = TranslatorWriting(B_JPEG_FORMAT);
    ASSERT_NE(png, 0u);
    ASSERT_NE(jpeg, 0u);
    const std::vector<uint8> bytes = StreamBytes(B_RGB32, 5, 3);

    BMallocIO source;
    Fill(source, bytes);
    translator_info info;
    ASSERT_EQ(roster->Identify(&source, nullptr, &info, 0, nullptr, B_JPEG_FORMAT), B_OK);
    EXPECT_EQ(info.translator, jpeg);
    EXPECT_EQ(info.type, B_TRANSLATOR_BITMAP);
    EXPECT_EQ(info.group, B_TRANSLATOR_BITMAP);
    EXPECT_STREQ(info.MIME, B_TRANSLATOR_BITMAP_MIME);
    // Identifying must put the position back, so that the same source can be translated
    // afterwards.
    EXPECT_EQ(source.Position(), 0);

    BMallocIO destination;
    // The info names the JPEG translator, which binds the roster to it: the request for PNG is
    // refused although another translator could serve it.
    EXPECT_EQ(roster->Translate(&source, &info, nullptr, &destination, B_PNG_FORMAT),
              B_NO_TRANSLATOR);
    translator_info unknown = info;
    unknown.translator = 999;
    EXPECT_EQ(roster->Translate(&source, &unknown, nullptr, &destination, B_JPEG_FORMAT),
              B_NO_TRANSLATOR);
    EXPECT_EQ(roster->Translate(png, &source, nullptr, &destination, B_JPEG_FORMAT),
              B_NO_TRANSLATOR);
    // Holds for the three refusals above, and means that the prefix written further down lands at
    // offset 0.
    EXPECT_EQ(destination.BufferLength(), 0u);

    // A stream that does not start the source is read from the source's position, and the
    // image goes after what the destination already holds.
    BMallocIO offset;
    // Ten filler bytes come before the bitmap stream. A reader that went back to offset 0 would
    // find them in place of the header.
    std::vector<uint8> prefixed(10 + bytes.size(), 0xEE);
    std::copy(bytes.begin(), bytes.end(), prefixed.begin() + 10);
    Fill(offset, prefixed);
    offset.Seek(10, SEEK_SET);
    destination.Write("xyz", 3);
    ASSERT_EQ(roster->Translate(png, &offset, nullptr, &destination, B_TRANSLATOR_ANY_TYPE),
              B_OK);
    // The whole source has been read: 10 bytes of prefix and 92 of stream put the position at 102.
    EXPECT_EQ(offset.Position(), static_cast<off_t>(prefixed.size()));
    // The 3 bytes already there and the 8 of the PNG signature make 11, so anything beyond that is
    // picture data.
    ASSERT_GT(destination.BufferLength(), 11u);
    const auto* written = static_cast<const uint8*>(destination.Buffer());
    // Compares the 3 old bytes and the first 4 of the signature, which shows that the image was
    // appended and overwrote nothing.
    EXPECT_EQ(memcmp(written, "xyz\x89PNG", 7), 0);
}

// A translator that takes every source, for the roster's choice between translators.
class FakeTranslator : public BTranslator {
public:
    FakeTranslator(uint32 outType, float quality) : quality(quality)
    {
        // This one format is returned as both the input and the output list, since these tests do
        // not look at the input side.
        output = {outType, B_TRANSLATOR_BITMAP, quality, 1.0f, "image/x-fake", "Fake"};
    }
    const char* TranslatorName() const override { return "Fake"; }
    const char* TranslatorInfo() const override { return "Takes anything"; }
    int32 TranslatorVersion() const override { return 1; }
    const translation_format* InputFormats(int32* count) const override
    {
        *count = 1;
        return &output;
    }
    const translation_format* OutputFormats(int32* count) const override
    {
        *count = 1;
        return &output;
    }
    status_t Identify(BPositionIO*, const translation_format*, BMessage*,
                      translator_info* info, uint32 outType) override
    {
        // Only the wanted type counts; the source is never read, so an empty stream will do. The
        // translator id is left at 0 in the info, and the tests expect the roster to put in the id
        // it gave out.
        if (!WritesType(outType))
            return B_NO_TRANSLATOR;
        *info = {B_TRANSLATOR_BITMAP, 0, B_TRANSLATOR_BITMAP, quality, 1.0f, "Fake", "x/fake"};
        return B_OK;
    }
    status_t Translate(BPositionIO*, const translator_info*, BMessage*, uint32,
                       BPositionIO*) override
    {
        // Writes nothing and only counts, so a test can tell which translator the roster called.
        translated++;
        return B_OK;
    }

    float quality;
    int translated = 0;
    translation_format output;
};

// The order of adding matters. The weak translator comes first, so taking the first match would
// fail, and the two equal ones follow each other, so letting a later equal one replace the earlier
// would fail too.
TEST(TranslatorRosterTest, TheBestIdentificationWinsAndTheFirstOnATie)
{
    BTranslatorRoster roster;
    auto* low = new FakeTranslator('AAAA', 0.2f);
    auto* high = new FakeTranslator('AAAA', 0.9f);
    auto* tie = new FakeTranslator('AAAA', 0.9f);
    auto* other = new FakeTranslator('BBBB', 1.0f);
    translator_id ids[4] = {};
    ASSERT_EQ(roster.AddTranslator(low, &ids[0]), B_OK);
    ASSERT_EQ(roster.AddTranslator(high, &ids[1]), B_OK);
    ASSERT_EQ(roster.AddTranslator(tie, &ids[2]), B_OK);
    ASSERT_EQ(roster.AddTranslator(other, &ids[3]), B_OK);
    EXPECT_EQ(roster.AddTranslator(nullptr), B_BAD_VALUE);
    EXPECT_EQ(ids[0], 1u);
    EXPECT_EQ(ids[3], 4u);

    BMallocIO source, destination;
    translator_info info;
    ASSERT_EQ(roster.Identify(&source, nullptr, &info, 0, nullptr, 'AAAA'), B_OK);
    EXPECT_EQ(info.translator, ids[1]);
    // Without a wanted type the translator for the other type takes part as well, and its quality
    // of 1.0 beats 0.9.
    ASSERT_EQ(roster.Identify(&source, nullptr, &info), B_OK);
    EXPECT_EQ(info.translator, ids[3]);
    ASSERT_EQ(roster.Translate(&source, nullptr, nullptr, &destination, 'AAAA'), B_OK);
    EXPECT_EQ(high->translated, 1);
    // The sum is 0 only if none of the other three was called, not even as a trial before the best
    // one.
    EXPECT_EQ(low->translated + tie->translated + other->translated, 0);
}

TEST(TranslatorRosterTest, ThreadsTranslateThroughOneRosterAtOnce)
{
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    const std::vector<uint8> bytes = StreamBytes(B_RGB32, 64, 48);
    for (uint32 type : {B_PNG_FORMAT, B_JPEG_FORMAT}) {
        SCOPED_TRACE(type);
        // Each call has its own source and destination; the threads share just the roster and the
        // constant input bytes. A failed translation leaves the output empty, which the comparison
        // with the reference then reports.
        auto translate = [&](std::vector<uint8>* out) {
            BMallocIO source, destination;
            Fill(source, bytes);
            if (roster->Translate(&source, nullptr, nullptr, &destination, type) != B_OK)
                return;
            const auto* at = static_cast<const uint8*>(destination.Buffer());
            out->assign(at, at + destination.BufferLength());
        };
        // The reference is made before any thread starts. Comparing with it demands that equal
        // input gives the same bytes each time.
        std::vector<uint8> alone;
        translate(&alone);
        ASSERT_FALSE(alone.empty());
        // Sized before the threads start and not changed afterwards, so the pointers to its
        // elements stay valid.
        std::vector<std::vector<uint8>> results(4);
        std::vector<std::thread> threads;
        for (auto& result : results)
            threads.emplace_back(translate, &result);
        // The results may be read only after the threads have finished, and a std::thread that is
        // still joinable when destroyed ends the program.
        for (auto& thread : threads)
            thread.join();
        for (const auto& result : results)
            EXPECT_EQ(result, alone);
    }
}

TEST(TranslatorRosterTest, AFormatWhoseEncoderIsMissingIsNotMade)
{
    // Each case spoils one thing: the encoder's name, its kind, or the pixel format it is asked to
    // take.
    struct Case {
        const char* what;
        ImageEncoderTranslator::Format format;
    } cases[] = {
        {"no such encoder", {"no-such-encoder", "rgb24", 0, 'NONE', "image/x-none", "None", 1}},
        {"an audio encoder", {"pcm_s16le", "rgb24", 0, 'NONE', "image/x-none", "None", 1}},
        {"a pixel format the encoder does not take",
         {"png", "yuv420p", 0, B_PNG_FORMAT, "image/png", "PNG image", 1}},
        {"no such pixel format", {"png", "no-such-format", 0, B_PNG_FORMAT, "image/png", "PNG", 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageEncoderTranslator::Create(c.format), nullptr) << c.what;

    // The counterpart to the cases above: a known format must succeed, or a Create that always
    // returned nullptr would pass this test.
    int32 count = 0;
    const ImageEncoderTranslator::Format* known = ImageEncoderTranslator::KnownFormats(&count);
    ASSERT_GT(count, 0);
    EXPECT_NE(ImageEncoderTranslator::Create(known[0]), nullptr);
}

}  // namespace
