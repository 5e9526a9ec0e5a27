/*
 * Checks how a BBitmap lays out its memory: the length of a row, the total length, and the kernel
 * area that holds the bits. Tables pair a color space and width with the expected row length, and
 * bounds or row lengths that cannot work must give an invalid bitmap.
 */
#include <gtest/gtest.h>

#include "platform/interface/BBitmap.h"

namespace {

TEST(BBitmapTest, BitsLieAtTheStartOfTheirOwnArea)
{
    // Rows are padded to multiples of four bytes: three 16-bit pixels take 6 bytes and get 8, five
    // 24-bit pixels take 15 and get 16.
    struct Case {
        color_space space;
        int32 width;
        int32 bytesPerRow;
    } cases[] = {
        {B_RGB32, 320, 1280}, {B_RGB16, 320, 640}, {B_RGB16, 3, 8},
        {B_RGB24, 5, 16},     {B_GRAY8, 3, 4},     {B_CMAP8, 8, 8},
    };
    for (const Case& c : cases) {
        // BRect edges are inclusive, so width - 1 gives width pixels and a bottom of 9 gives the
        // ten rows used below.
        BBitmap bitmap(BRect(0, 0, static_cast<float>(c.width - 1), 9), c.space);
        ASSERT_TRUE(bitmap.IsValid());
        EXPECT_EQ(bitmap.BytesPerRow(), c.bytesPerRow);
        EXPECT_EQ(bitmap.BitsLength(), c.bytesPerRow * 10);
        EXPECT_EQ(bitmap.ColorSpace(), c.space);
        EXPECT_EQ(area_for(bitmap.Bits()), bitmap.Area());
        area_info info;
        ASSERT_EQ(get_area_info(bitmap.Area(), &info), B_OK);
        EXPECT_EQ(info.address, bitmap.Bits());
        // Not equal, because areas come in whole pages.
        EXPECT_GE(info.size, static_cast<size_t>(bitmap.BitsLength()));
    }
}

TEST(BBitmapTest, EmptyBoundsOrAnUnknownSpaceGiveAnInvalidBitmap)
{
    // With inclusive edges, 0 to -1 is a width of zero.
    BBitmap empty(BRect(0, 0, -1, -1), B_RGB32);
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.Bits(), nullptr);
    BBitmap unknown(BRect(0, 0, 9, 9), B_NO_COLOR_SPACE);
    EXPECT_FALSE(unknown.IsValid());
    EXPECT_EQ(unknown.BitsLength(), 0);
}

}  // namespace

TEST(BBitmapTest, RowsTakeTheBytesAskedForButNeverFewerThanTheirPixels)
{
    // 161 pixels of two bytes need 322: asking for 322 or 400 is taken as it is, 321 is one short
    // and refused, and the default pads to 324.
    struct Case {
        color_space space;
        int32 width;
        int32 asked;
        int32 rowBytes;  // 0: refused
    } cases[] = {
        {B_RGB16, 161, B_ANY_BYTES_PER_ROW, 324},  // padded to whole words
        {B_RGB16, 161, 322, 322},                  // as a video frame lays it out
        {B_RGB16, 161, 400, 400},
        {B_RGB16, 161, 321, 0},
        {B_RGB32, 3, 12, 12},
        {B_RGB32, 3, 11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        BBitmap bitmap(BRect(0, 0, c.width - 1, 1), 0, c.space, c.asked);
        if (c.rowBytes == 0) {
            EXPECT_EQ(bitmap.InitCheck(), B_BAD_VALUE);
            continue;
        }
        ASSERT_EQ(bitmap.InitCheck(), B_OK);
        EXPECT_EQ(bitmap.BytesPerRow(), c.rowBytes);
        EXPECT_EQ(bitmap.BitsLength(), 2 * c.rowBytes);
    }
}
