/*
 * Converts the bitmap stream header to and from its 32 stored bytes and checks whether a header
 * read back makes sense. Flatten and Unflatten share the same offsets, so a change to one must be
 * matched in the other. Unflatten accepts whatever bytes it gets, so a reader calls Validate
 * before it relies on the sizes. Validate in turn uses Width and Height to compare the pixel data
 * with the bounds.
 */
#include "platform/translation/TranslatorBitmap.h"

#include <cmath>
#include <cstring>

#include "platform/interface/BBitmap.h"
#include "platform/translation/TranslationDefs.h"

namespace {

void PutBig(uint8* at, uint32 value)
{
    at[0] = static_cast<uint8>(value >> 24);
    at[1] = static_cast<uint8>(value >> 16);
    at[2] = static_cast<uint8>(value >> 8);
    at[3] = static_cast<uint8>(value);
}

uint32 GetBig(const uint8* at)
{
    return static_cast<uint32>(at[0]) << 24 | static_cast<uint32>(at[1]) << 16
           | static_cast<uint32>(at[2]) << 8 | at[3];
}

// Copies the float's bits with memcpy, because reading them through a cast pointer would break the
// aliasing rules. The bits then go through the same big-endian path as the integers.
void PutFloat(uint8* at, float value)
{
    uint32 bits;
    memcpy(&bits, &value, sizeof(bits));
    PutBig(at, bits);
}

float GetFloat(const uint8* at)
{
    uint32 bits = GetBig(at);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

}  // namespace

void TranslatorBitmap::Flatten(uint8 (&bytes)[kSize]) const
{
    PutBig(bytes, magic);
    PutFloat(bytes + 4, bounds.left);
    PutFloat(bytes + 8, bounds.top);
    PutFloat(bytes + 12, bounds.right);
    PutFloat(bytes + 16, bounds.bottom);
    PutBig(bytes + 20, rowBytes);
    PutBig(bytes + 24, colors);
    PutBig(bytes + 28, dataSize);
}

TranslatorBitmap TranslatorBitmap::Unflatten(const uint8 (&bytes)[kSize])
{
    TranslatorBitmap header;
    header.magic = GetBig(bytes);
    header.bounds = BRect(GetFloat(bytes + 4), GetFloat(bytes + 8), GetFloat(bytes + 12),
                          GetFloat(bytes + 16));
    header.rowBytes = GetBig(bytes + 20);
    header.colors = static_cast<color_space>(GetBig(bytes + 24));
    header.dataSize = GetBig(bytes + 28);
    return header;
}

int32 TranslatorBitmap::Width() const
{
    // Bounds name the first and last pixel, hence the added 1: left 0 and right 639 give 640.
    // Invalid bounds give 0.
    return bounds.IsValid() ? static_cast<int32>(std::floor(bounds.Width())) + 1 : 0;
}

int32 TranslatorBitmap::Height() const
{
    return bounds.IsValid() ? static_cast<int32>(std::floor(bounds.Height())) + 1 : 0;
}

status_t TranslatorBitmap::Validate() const
{
    if (magic != B_TRANSLATOR_BITMAP)
        return B_NO_TRANSLATOR;
    // Bounds beyond what a bitmap can have (NaN included) cannot describe real pixels.
    bool sane = std::isfinite(bounds.left) && std::isfinite(bounds.top)
                && std::isfinite(bounds.right) && std::isfinite(bounds.bottom)
                && bounds.IsValid() && bounds.Width() < 65536 && bounds.Height() < 65536;
    // Must come before Width() and Height() are used below, since casting a float too large for
    // int32 is undefined.
    if (!sane)
        return B_ILLEGAL_DATA;
    // A row of 32 pixels takes 4 bytes per bit of a pixel.
    int64 bitsPerPixel = BBitmap::BytesPerRowFor(colors, 32) / 4;
    // A colour space with no known row size ends here. B_RGB32 takes 128 bytes for 32 pixels, so
    // it gives 32 bits.
    if (bitsPerPixel == 0)
        return B_ILLEGAL_DATA;
    // Rows need not be padded as a bitmap's are, as long as every pixel fits.
    if (static_cast<int64>(rowBytes) * 8 < Width() * bitsPerPixel)
        return B_ILLEGAL_DATA;
    // The product needs 64 bits: 65536 bytes by 65536 rows would wrap to 0 in 32 bits and match a
    // dataSize of 0.
    if (static_cast<int64>(dataSize) != static_cast<int64>(rowBytes) * Height())
        return B_ILLEGAL_DATA;
    return B_OK;
}
