/*
 * Checks how media_format values are compared, completed and carried in a message. A small helper
 * builds raw video formats, and the tests pair or alter them and then read single union fields
 * back. A field left at zero is a wildcard both when matching and when specializing, so a zero in
 * these tests means "not stated" and not a real width or rate.
 */
#include <gtest/gtest.h>

#include "platform/app/BMessage.h"
#include "platform/media/MediaDefs.h"

namespace {

// Sets the type and three fields and leaves the others as the media_format constructor made them.
// The specialize test relies on this, because its line_count must still be a wildcard.
media_format Raw(color_space space, uint32 width, float rate)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    format.u.raw_video.display.format = space;
    format.u.raw_video.display.line_width = width;
    format.u.raw_video.field_rate = rate;
    return format;
}

TEST(MediaFormatTest, CompatibilityTreatsZeroFieldsAsWildcards)
{
    media_format anyType;
    media_format encoded;
    encoded.type = B_MEDIA_ENCODED_VIDEO;
    media_format noType;
    noType.type = B_MEDIA_NO_TYPE;
    struct Case {
        media_format a;
        media_format b;
        bool compatible;
    } cases[] = {
        {Raw(B_RGB32, 640, 30.0f), Raw(B_RGB32, 640, 30.0f), true},
        {Raw(B_RGB32, 640, 30.0f), Raw(B_NO_COLOR_SPACE, 0, 0.0f), true},
        {Raw(B_RGB32, 640, 30.0f), Raw(B_RGB16, 640, 30.0f), false},
        {Raw(B_RGB32, 640, 30.0f), Raw(B_RGB32, 320, 30.0f), false},
        {Raw(B_RGB32, 640, 29.97f), Raw(B_RGB32, 640, 30.0f), false},
        {Raw(B_RGB32, 640, 30.0f), anyType, true},
        {Raw(B_RGB32, 640, 30.0f), noType, true},
        {Raw(B_RGB32, 640, 30.0f), encoded, false},
    };
    // Matches is called from both sides, so a wildcard has to work wherever it stands. Rates are
    // compared without rounding: 29.97 does not match 30.
    for (const Case& c : cases) {
        EXPECT_EQ(format_is_compatible(c.a, c.b), c.compatible);
        EXPECT_EQ(c.a.Matches(&c.b), c.compatible);
        EXPECT_EQ(c.b.Matches(&c.a), c.compatible) << "matching goes both ways";
    }
}

TEST(MediaFormatTest, SpecializeFillsOnlyWildcards)
{
    media_format format = Raw(B_NO_COLOR_SPACE, 640, 0.0f);
    media_format full = Raw(B_RGB16, 320, 25.0f);
    full.u.raw_video.display.line_count = 240;
    // Width 640 is set and survives the 320 in full, while the unset line count becomes 240 and
    // the unset rate 25.
    format.SpecializeTo(&full);
    EXPECT_EQ(format.u.raw_video.display.format, B_RGB16);
    EXPECT_EQ(format.u.raw_video.display.line_width, 640u) << "a set field stays";
    EXPECT_EQ(format.u.raw_video.display.line_count, 240u);
    EXPECT_FLOAT_EQ(format.u.raw_video.field_rate, 25.0f);
}

TEST(MediaFormatTest, EncodedFieldRateLiesWhereTheRawOneDoes)
{
    media_format format;
    format.type = B_MEDIA_ENCODED_VIDEO;
    // Written through one union member and read through the other, so this fails if either
    // struct's layout moves its field_rate.
    format.u.encoded_video.output.field_rate = 29.97f;
    EXPECT_FLOAT_EQ(format.u.raw_video.field_rate, 29.97f);
}

TEST(MediaFormatTest, AMessageCarriesACopyOfTheFormat)
{
    media_format format = Raw(B_RGB32, 1920, 59.94f);
    BMessage message('rstg');
    ASSERT_EQ(add_media_format(&message, "Format", format), B_OK);
    format.u.raw_video.display.line_width = 1;  // the sender's format changes afterwards

    media_format read;
    ASSERT_EQ(find_media_format(&message, "Format", &read), B_OK);
    EXPECT_EQ(read.u.raw_video.display.line_width, 1920u);
    EXPECT_FLOAT_EQ(read.u.raw_video.field_rate, 59.94f);

    // A field of another type or size is not a format, and the target stays as it was.
    message.AddPointer("Pointer", &format);
    // The type code is right here and only the four-byte size is wrong, whereas "Pointer" fails on
    // its type.
    message.AddData("Short", B_MEDIA_FORMAT_TYPE, &format, 4);
    EXPECT_EQ(find_media_format(&message, "Pointer", &read), B_NAME_NOT_FOUND);
    EXPECT_EQ(find_media_format(&message, "Short", &read), B_NAME_NOT_FOUND);
    EXPECT_EQ(find_media_format(&message, "Missing", &read), B_NAME_NOT_FOUND);
    EXPECT_EQ(read.u.raw_video.display.line_width, 1920u);
}

}  // namespace
