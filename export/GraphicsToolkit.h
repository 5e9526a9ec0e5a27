// Pixel work the exporter needs before a frame can become a still.
#pragma once

#include "platform/support/SupportDefs.h"

class BBitmap;

class GraphicsToolkit {
public:
    GraphicsToolkit() = delete;

    // Converts a B_RGB16 bitmap into a B_RGB32 bitmap of the same width and height, row by
    // row, so padded 16-bit rows (odd widths) come out right. Each 5- or 6-bit channel is
    // shifted up, its low bits left 0, and the top byte is 0 (B_RGB32 has no alpha).
    // 0 on success; -1 for a null bitmap, another colour space or other dimensions.
    static int32 Convert16To32(BBitmap* source, BBitmap* destination);
};
