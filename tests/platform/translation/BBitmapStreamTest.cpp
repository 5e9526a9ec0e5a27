/*
 * Checks BBitmapStream, which presents a bitmap as a byte stream: a 32-byte big-endian header
 * followed by the raw bits. Reading walks an existing bitmap, while writing a complete header into
 * an empty stream creates one that later bytes fill. The stream owns the bitmap it holds until
 * DetachBitmap hands it back, so tests that keep their own unique_ptr detach before the stream
 * goes out of scope. The size follows from the bitmap and cannot be changed separately.
 */
#include "platform/translation/BBitmapStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "GradientBitmap.h"
#include "platform/interface/BBitmap.h"
#include "platform/translation/TranslationDefs.h"

namespace {

// Reads by explicit offset until nothing is left, so the stream's own position stays where it was.
// A negative result also ends the loop, after being reported; EXPECT is used because ASSERT cannot
// return from a function with a value.
std::vector<uint8> ReadAll(BPositionIO& stream, size_t piece)
{
    std::vector<uint8> all;
    std::vector<uint8> buffer(piece);
    off_t at = 0;
    for (;;) {
        ssize_t got = stream.ReadAt(at, buffer.data(), piece);
        EXPECT_GE(got, 0);
        if (got <= 0)
            break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        at += got;
    }
    return all;
}

// Copies the whole buffer including any padding at the row ends, as the stream carries that
// padding too.
std::vector<uint8> Bits(const BBitmap& bitmap)
{
    const auto* bits = static_cast<const uint8*>(bitmap.Bits());
    return std::vector<uint8>(bits, bits + bitmap.BitsLength());
}

TEST(BBitmapStreamTest, ReadsTheBigEndianHeaderThenTheBits)
{
    struct Case {
        color_space space;
        int32 width, height;
        // The order is magic, four floats for left, top, right and bottom, then row bytes, colour
        // space and data size, four bytes each. Edges are inclusive, so width 33 gives right edge
        // 32, or 0x42000000. Its rows are 33 x 4 = 132 bytes, and 132 x 17 = 2244 is 0x08C4. In
        // the second case 3 x 2 = 6 bytes are padded to 8.
        uint8 header[32];
    } cases[] = {
        {B_RGB32, 33, 17,
         {'b', 'i', 't', 's', 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0, 0, 0,        // 0, 0, 32,
          0x41, 0x80, 0, 0, 0, 0, 0, 132, 0, 0, 0, 0x08, 0, 0, 0x08, 0xC4}},  // 16; 132 x 17
        {B_RGB16, 3, 2,
         {'b', 'i', 't', 's', 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0,      // 0, 0, 2,
          0x3F, 0x80, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0x05, 0, 0, 0, 16}},       // 1; padded rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.space);
        std::unique_ptr<BBitmap> bitmap = GradientBitmap::Make(c.space, c.width, c.height);
        ASSERT_NE(bitmap, nullptr);
        std::vector<uint8> want(c.header, c.header + 32);
        std::vector<uint8> bits = Bits(*bitmap);
        want.insert(want.end(), bits.begin(), bits.end());

        BBitmapStream stream(bitmap.get());
        EXPECT_EQ(stream.Size(), static_cast<off_t>(want.size()));
        off_t size = 0;
        EXPECT_EQ(stream.GetSize(&size), B_OK);
        EXPECT_EQ(size, stream.Size());
        // Pieces of every size cross the end of the header anywhere.
        for (size_t piece : {1, 5, 31, 33, 4096})
            EXPECT_EQ(ReadAll(stream, piece), want) << "pieces of " << piece;

        // Read moves the position on; beyond the end there is nothing.
        uint8 head[4];
        // This starts at offset 0 even after all the reading above, because ReadAt never moved the
        // position.
        EXPECT_EQ(stream.Read(head, sizeof(head)), 4);
        EXPECT_EQ(memcmp(head, "bits", 4), 0);
        EXPECT_EQ(stream.Position(), 4);
        EXPECT_EQ(stream.ReadAt(stream.Size(), head, 4), 0);
        EXPECT_EQ(stream.ReadAt(-1, head, 4), B_BAD_VALUE);

        BBitmap* back = nullptr;
        // Until this call both the stream and the unique_ptr would delete the bitmap, so it must
        // be detached before the loop body ends.
        ASSERT_EQ(stream.DetachBitmap(&back), B_OK);
        EXPECT_EQ(back, bitmap.get());
    }
}

TEST(BBitmapStreamTest, SeeksLikeAFileAndKeepsTheBitmapsSize)
{
    std::unique_ptr<BBitmap> bitmap = GradientBitmap::Make(B_RGB32, 4, 4);
    BBitmapStream stream(bitmap.release());
    // The header takes 32 bytes and the 4 x 4 pixels of 4 bytes take 64, 96 in all. The seeks
    // below therefore land on 10, 15 and 90; the two refused ones leave 90, and the last goes past
    // the end to 196.
    const off_t size = 32 + 64;
    EXPECT_EQ(stream.Seek(10, SEEK_SET), 10);
    EXPECT_EQ(stream.Seek(5, SEEK_CUR), 15);
    EXPECT_EQ(stream.Seek(-6, SEEK_END), size - 6);
    EXPECT_EQ(stream.Seek(-1, SEEK_SET), B_BAD_VALUE);
    EXPECT_EQ(stream.Seek(0, 99), B_BAD_VALUE);
    EXPECT_EQ(stream.Position(), size - 6);
    EXPECT_EQ(stream.Seek(100, SEEK_END), size + 100);

    EXPECT_EQ(stream.SetSize(size), B_OK);
    // The length is tied to the bitmap, so only the present size is accepted. A negative size is a
    // bad value, not merely a forbidden change.
    EXPECT_EQ(stream.SetSize(size + 1), B_NOT_ALLOWED);
    EXPECT_EQ(stream.SetSize(0), B_NOT_ALLOWED);
    EXPECT_EQ(stream.SetSize(-1), B_BAD_VALUE);
    EXPECT_EQ(stream.Size(), size);
    // The stream deletes the bitmap it still holds.
}

TEST(BBitmapStreamTest, DetachingHandsTheBitmapBackAndEmptiesTheStream)
{
    std::unique_ptr<BBitmap> bitmap = GradientBitmap::Make(B_RGB32, 3, 3);
    BBitmapStream stream(bitmap.get());
    // A null destination is refused without giving up the bitmap, which is why the next detach
    // still succeeds.
    EXPECT_EQ(stream.DetachBitmap(nullptr), B_BAD_VALUE);
    BBitmap* back = nullptr;
    ASSERT_EQ(stream.DetachBitmap(&back), B_OK);
    EXPECT_EQ(back, bitmap.get());
    EXPECT_EQ(stream.DetachBitmap(&back), B_ERROR);
    EXPECT_EQ(stream.Size(), 0);
    uint8 byte;
    EXPECT_EQ(stream.ReadAt(0, &byte, 1), B_NO_INIT);

    BBitmapStream empty;
    EXPECT_EQ(empty.DetachBitmap(&back), B_ERROR);
    EXPECT_EQ(empty.ReadAt(0, &byte, 1), B_NO_INIT);
}

TEST(BBitmapStreamTest, WritingAStreamMakesItsBitmap)
{
    for (color_space space : {B_RGB32, B_RGB16, B_RGB24}) {
        SCOPED_TRACE(space);
        std::unique_ptr<BBitmap> original = GradientBitmap::Make(space, 33, 17);
        BBitmapStream source(original.get());
        std::vector<uint8> bytes = ReadAll(source, 4096);
        BBitmap* detached = nullptr;
        // The original keeps sole ownership from here on, and its bits are compared again at the
        // end.
        ASSERT_EQ(source.DetachBitmap(&detached), B_OK);

        BBitmapStream copy;
        uint8 pixel = 0;
        // Pixels need the bitmap, which needs the whole header.
        EXPECT_EQ(copy.WriteAt(40, &pixel, 1), B_NO_INIT);
        // Since 32 is not a multiple of 7, the piece at offset 28 carries the last 4 header bytes
        // and the first 3 pixel bytes, so one Write has to create the bitmap and fill it. The
        // refused WriteAt above must not have moved the position, or these writes would start in
        // the wrong place.
        for (size_t at = 0; at < bytes.size(); at += 7) {
            size_t piece = std::min<size_t>(7, bytes.size() - at);
            ASSERT_EQ(copy.Write(bytes.data() + at, piece), static_cast<ssize_t>(piece))
                << "at " << at;
        }
        EXPECT_EQ(copy.Size(), static_cast<off_t>(bytes.size()));
        // The bitmap has a fixed size, so a byte beyond its end is refused and the stream does not
        // grow.
        EXPECT_EQ(copy.WriteAt(copy.Size(), &pixel, 1), B_BAD_VALUE);
        // The same header again is fine; another bitmap's is not.
        EXPECT_EQ(copy.WriteAt(0, bytes.data(), 32), 32);
        uint8 wider[4] = {0x42, 0x10, 0, 0};  // right edge 36
        // Offset 12 is the right edge, after the magic, left and top. Changing it from 32 to 36
        // would describe a wider bitmap than the one already made.
        EXPECT_EQ(copy.WriteAt(12, wider, 4), B_MISMATCHED_VALUES);

        BBitmap* made = nullptr;
        ASSERT_EQ(copy.DetachBitmap(&made), B_OK);
        // Detaching passed the ownership to the caller, and the unique_ptr now deletes the new
        // bitmap.
        std::unique_ptr<BBitmap> owned(made);
        EXPECT_EQ(made->Bounds(), original->Bounds());
        EXPECT_EQ(made->ColorSpace(), space);
        EXPECT_EQ(Bits(*made), Bits(*original));
    }
}

TEST(BBitmapStreamTest, AHeaderThatDescribesNoBitmapIsRefused)
{
    // Builds headers whose fields can contradict one another, so that a case can break one rule
    // and keep the others.
    auto header = [](uint32 magic, BRect bounds, uint32 rowBytes, color_space space,
                     uint32 dataSize) {
        TranslatorBitmap h;
        h.magic = magic;
        h.bounds = bounds;
        h.rowBytes = rowBytes;
        h.colors = space;
        h.dataSize = dataSize;
        return h;
    };
    // Bounds of 0 to 3 mean 4 pixels, so RGB32 rows need 16 bytes and four rows need 64. The short
    // rows case has a matching data size, 15 x 4 = 60, and fails on the row length alone. The last
    // case agrees with itself, 5 x 3 = 15, but a real bitmap pads its rows, hence the different
    // status.
    struct Case {
        const char* what;
        TranslatorBitmap header;
        status_t status;
    } cases[] = {
        {"another magic", header('PNG ', BRect(0, 0, 3, 3), 16, B_RGB32, 64), B_NO_TRANSLATOR},
        {"data size", header('bits', BRect(0, 0, 3, 3), 16, B_RGB32, 63), B_ILLEGAL_DATA},
        {"short rows", header('bits', BRect(0, 0, 3, 3), 15, B_RGB32, 60), B_ILLEGAL_DATA},
        {"no pixels", header('bits', BRect(0, 0, -1, 3), 16, B_RGB32, 0), B_ILLEGAL_DATA},
        {"no space", header('bits', BRect(0, 0, 3, 3), 16, B_NO_COLOR_SPACE, 64),
         B_ILLEGAL_DATA},
        {"not a bitmap's rows", header('bits', BRect(0, 0, 4, 0), 15, B_RGB24, 15),
         B_MISMATCHED_VALUES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8 bytes[TranslatorBitmap::kSize];
        c.header.Flatten(bytes);
        BBitmapStream stream;
        EXPECT_EQ(stream.WriteAt(0, bytes, sizeof(bytes)), c.status);
        BBitmap* made = nullptr;
        // A refused header must leave the stream as empty as before: there is no bitmap to detach
        // and the size stays 0.
        EXPECT_EQ(stream.DetachBitmap(&made), B_ERROR);
        EXPECT_EQ(stream.Size(), 0);
    }
}

}  // namespace
