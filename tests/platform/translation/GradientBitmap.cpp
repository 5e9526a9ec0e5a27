/*
 * Computes a test gradient twice: as the stored bytes of a bitmap in a given colour space, and as
 * the B, G, R, A bytes a correct reader should get from it. Both paths take their colours from the
 * same per-pixel function, so they differ only by the precision of the space. A change to how 15-
 * or 16-bit colours are reduced has to be made on both sides.
 */
#include "GradientBitmap.h"

#include <cstring>

namespace {

struct Colour {
    uint8 r, g, b;
};

Colour At(int32 x, int32 y, int32 width, int32 height)
{
    // A side of one pixel divides by 1 instead of 0. Blue falls with x * y, so a 33x17 picture
    // runs from (0, 0, 255) at the top left to (255, 255, 0) at the bottom right.
    int32 w = width > 1 ? width - 1 : 1, h = height > 1 ? height - 1 : 1;
    return {static_cast<uint8>(x * 255 / w), static_cast<uint8>(y * 255 / h),
            static_cast<uint8>(255 - x * y * 255 / (w * h))};
}

uint8 Noise(int32 x, int32 y)
{
    return static_cast<uint8>(x * 37 + y * 11 + 5);
}

uint8 Widen(uint32 value, int bits)
{
    // Five bits holding 16 become 128 | 4 = 132, and 31 becomes 248 | 7 = 255.
    uint32 wide = value << (8 - bits);
    return static_cast<uint8>(wide | wide >> bits);
}

}  // namespace

std::unique_ptr<BBitmap> GradientBitmap::Make(color_space space, int32 width, int32 height)
{
    auto bitmap = std::make_unique<BBitmap>(
        BRect(0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1)), space);
    if (!bitmap->IsValid())
        return nullptr;
    auto* bits = static_cast<uint8*>(bitmap->Bits());
    // Padding bytes hold noise too: a reader must not take them for pixels.
    memset(bits, 0xA5, static_cast<size_t>(bitmap->BitsLength()));
    for (int32 y = 0; y < height; y++) {
        uint8* row = bits + static_cast<size_t>(y) * bitmap->BytesPerRow();
        for (int32 x = 0; x < width; x++) {
            Colour c = At(x, y, width, height);
            uint16 rgb16 = static_cast<uint16>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3);
            // Bit 15 carries the top noise bit: clear at (0, 0), where the noise is 5, and set at
            // (4, 0), where it is 153.
            uint16 rgb15 = static_cast<uint16>((Noise(x, y) & 0x80) << 8 | (c.r >> 3) << 10
                                               | (c.g >> 3) << 5 | c.b >> 3);
            switch (space) {
                case B_RGB32: {
                    uint8 pixel[4] = {c.b, c.g, c.r, Noise(x, y)};
                    memcpy(row + x * 4, pixel, 4);
                    break;
                }
                case B_RGB32_BIG: {
                    uint8 pixel[4] = {Noise(x, y), c.r, c.g, c.b};
                    memcpy(row + x * 4, pixel, 4);
                    break;
                }
                case B_RGB24: {
                    uint8 pixel[3] = {c.b, c.g, c.r};
                    memcpy(row + x * 3, pixel, 3);
                    break;
                }
                case B_RGB16:
                    row[x * 2] = static_cast<uint8>(rgb16);
                    row[x * 2 + 1] = static_cast<uint8>(rgb16 >> 8);
                    break;
                case B_RGB15:
                    row[x * 2] = static_cast<uint8>(rgb15);
                    row[x * 2 + 1] = static_cast<uint8>(rgb15 >> 8);
                    break;
                default:
                    return nullptr;
            }
        }
    }
    return bitmap;
}

std::vector<uint8> GradientBitmap::ExpectedBGRA(color_space space, int32 width, int32 height)
{
    std::vector<uint8> pixels;
    pixels.reserve(static_cast<size_t>(width) * height * 4);
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            Colour c = At(x, y, width, height);
            // A red of 100 is stored as 100 >> 3 = 12, which widens to 96 | 3 = 99, so 99 is
            // expected here and not 100.
            if (space == B_RGB16)
                c = {Widen(c.r >> 3, 5), Widen(c.g >> 2, 6), Widen(c.b >> 3, 5)};
            else if (space == B_RGB15)
                c = {Widen(c.r >> 3, 5), Widen(c.g >> 3, 5), Widen(c.b >> 3, 5)};
            pixels.insert(pixels.end(), {c.b, c.g, c.r, 255});
        }
    }
    return pixels;
}
