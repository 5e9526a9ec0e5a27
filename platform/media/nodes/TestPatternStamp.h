// The frame number the test pattern stamps machine-readably into the top rows of every
// frame: 64 blocks of black or white pixels along the first rows, the 32 bits of the number
// (most significant first) and then the same 32 bits inverted, so a frame without a stamp or
// with a damaged one is told apart from any number. Blocks are width / 64 pixels wide, at
// most 4; a frame needs at least 64 pixels across.
#pragma once

#include "platform/interface/GraphicsDefs.h"
#include "platform/support/SupportDefs.h"

class TestPatternStamp {
public:
    enum { kBlocks = 64, kRows = 2 };

    static int32 BlockWidth(int32 width);

    // Writes the stamp into the first kRows rows (fewer when the frame is lower).
    // B_BAD_VALUE for a frame too narrow or a colour space other than B_RGB16 and B_RGB32.
    static status_t Write(void* bits, color_space space, int32 bytesPerRow, int32 width,
                          int32 height, uint32 frame);
    // Reads the stamp from the first row. B_BAD_DATA when there is none.
    static status_t Read(const void* bits, color_space space, int32 bytesPerRow, int32 width,
                         uint32* outFrame);
};
