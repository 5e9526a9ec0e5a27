/*
 * Encodes a 32-bit number as a row of black and white blocks at the top of a frame, and decodes it
 * again. Write and Read derive the block width from the frame width through BlockWidth, so both
 * must be given the same width and colour space. Write paints the first row through BitAt and
 * copies it down; Read samples that row through IsBright and checks the two halves against each
 * other.
 */
#include "platform/media/nodes/TestPatternStamp.h"

#include <cstring>

namespace {

bool Supported(color_space space)
{
    return space == B_RGB32 || space == B_RGB16;
}

bool BitAt(uint32 frame, int32 block)
{
    // Blocks 0..31: the number, most significant bit first; 32..63: the same bits inverted.
    int32 bit = 31 - (block % 32);
    // Frame 5 makes blocks 29 and 31 white in the first half, and 61 and 63 black in the second.
    bool value = ((frame >> bit) & 1u) != 0;
    return block < 32 ? value : !value;
}

// Whether the pixel at x of a row is nearer white than black.
bool IsBright(const uint8* row, color_space space, int32 x)
{
    if (space == B_RGB32) {
        const uint8* pixel = row + x * 4;
        return pixel[0] + pixel[1] + pixel[2] > 3 * 127;
    }
    uint16 pixel;
    memcpy(&pixel, row + x * 2, sizeof(pixel));
    int32 red = (pixel >> 11) & 0x1f;
    int32 green = (pixel >> 5) & 0x3f;
    int32 blue = pixel & 0x1f;
    // Doubling the 5-bit channels brings them level with 6-bit green: white sums to 187, and the
    // threshold is 93.
    return red * 2 + green + blue * 2 > 3 * 31;
}

}  // namespace

int32 TestPatternStamp::BlockWidth(int32 width)
{
    // A width of 320 gives 5, capped to 4; 200 gives 3; 63 gives 0, which Write and Read refuse.
    int32 block = width / kBlocks;
    return block > 4 ? 4 : block;
}

status_t TestPatternStamp::Write(void* bits, color_space space, int32 bytesPerRow, int32 width,
                                 int32 height, uint32 frame)
{
    int32 block = BlockWidth(width);
    if (bits == nullptr || !Supported(space) || block < 1 || height < 1)
        return B_BAD_VALUE;
    int32 pixelSize = space == B_RGB32 ? 4 : 2;
    if (bytesPerRow < kBlocks * block * pixelSize)
        return B_BAD_VALUE;
    uint8* row = static_cast<uint8*>(bits);
    for (int32 b = 0; b < kBlocks; b++) {
        uint8 value = BitAt(frame, b) ? 0xff : 0x00;
        memset(row + b * block * pixelSize, value, static_cast<size_t>(block * pixelSize));
    }
    int32 rows = height < kRows ? height : kRows;
    for (int32 y = 1; y < rows; y++)
        memcpy(row + y * bytesPerRow, row, static_cast<size_t>(kBlocks * block * pixelSize));
    return B_OK;
}

status_t TestPatternStamp::Read(const void* bits, color_space space, int32 bytesPerRow,
                                int32 width, uint32* outFrame)
{
    int32 block = BlockWidth(width);
    if (bits == nullptr || outFrame == nullptr || !Supported(space) || block < 1)
        return B_BAD_VALUE;
    int32 pixelSize = space == B_RGB32 ? 4 : 2;
    if (bytesPerRow < kBlocks * block * pixelSize)
        return B_BAD_VALUE;
    const uint8* row = static_cast<const uint8*>(bits);
    uint32 value = 0;
    uint32 inverted = 0;
    for (int32 b = 0; b < kBlocks; b++) {
        // The middle of a block is sampled, away from its edges.
        bool bright = IsBright(row, space, b * block + block / 2);
        if (b < 32)
            value = (value << 1) | (bright ? 1u : 0u);
        else
            inverted = (inverted << 1) | (bright ? 1u : 0u);
    }
    // An all-black row reads 0 in both halves and fails here, since the complement of 0 is not 0.
    if (value != ~inverted)
        return B_BAD_DATA;
    *outFrame = value;
    return B_OK;
}
