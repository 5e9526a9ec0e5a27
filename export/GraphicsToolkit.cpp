/*
 * Widens 16-bit 5-6-5 bitmaps to 32 bits per pixel in one pass, after checks that leave the
 * destination untouched when they fail.
 */
#include "export/GraphicsToolkit.h"

#include "platform/interface/BBitmap.h"

int32 GraphicsToolkit::Convert16To32(BBitmap* source, BBitmap* destination)
{
    if (source == nullptr || destination == nullptr || !source->IsValid()
        || !destination->IsValid() || source->ColorSpace() != B_RGB16
        || destination->ColorSpace() != B_RGB32)
        return -1;
    BRect from = source->Bounds(), to = destination->Bounds();
    if (from.IntegerWidth() != to.IntegerWidth() || from.IntegerHeight() != to.IntegerHeight())
        return -1;

    // Bounds are inclusive: a bitmap 320 pixels wide has an integer width of 319, hence the 1
    // added.
    const int32 width = from.IntegerWidth() + 1, height = from.IntegerHeight() + 1;
    const auto* sourceRow = static_cast<const uint8*>(source->Bits());
    auto* destinationRow = static_cast<uint8*>(destination->Bits());
    for (int32 y = 0; y < height; y++) {
        const auto* in = reinterpret_cast<const uint16*>(sourceRow);
        auto* out = reinterpret_cast<uint32*>(destinationRow);
        for (int32 x = 0; x < width; x++) {
            uint32 p = in[x];
            uint32 r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
            // White, 0xFFFF, splits into 31, 63 and 31 and comes out as 0x00F8FCF8, slightly below
            // full white.
            out[x] = ((r * 8) << 16) | ((g * 4) << 8) | (b * 8);
        }
        sourceRow += source->BytesPerRow();
        destinationRow += destination->BytesPerRow();
    }
    return 0;
}
