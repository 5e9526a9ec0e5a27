// The header of a bitmap interchange stream ('bits'): 32 bytes, every field big-endian, then
// dataSize bytes of pixels, rows top to bottom, rowBytes apart.
//   0 magic 'bits' | 4 bounds left, top, right, bottom (floats) | 20 rowBytes
//   24 colour space | 28 dataSize
#pragma once

#include "platform/interface/BRect.h"
#include "platform/interface/GraphicsDefs.h"
#include "platform/support/SupportDefs.h"

struct TranslatorBitmap {
    static constexpr size_t kSize = 32;

    uint32 magic = 0;
    BRect bounds;
    uint32 rowBytes = 0;
    color_space colors = B_NO_COLOR_SPACE;
    uint32 dataSize = 0;

    // The stored form of this header.
    void Flatten(uint8 (&bytes)[kSize]) const;
    // Reads a stored header, whatever it holds; Validate says whether it makes sense.
    static TranslatorBitmap Unflatten(const uint8 (&bytes)[kSize]);

    // B_OK when the magic is 'bits', the bounds hold at least one pixel, rows are long enough
    // for the width in this colour space and dataSize is rowBytes times the height;
    // B_NO_TRANSLATOR for another magic (not a bitmap stream at all), else B_ILLEGAL_DATA.
    status_t Validate() const;

    int32 Width() const;
    int32 Height() const;
};
