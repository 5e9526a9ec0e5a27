// Pixel formats of bitmaps and video frames, with the platform's values.
#pragma once

#include "platform/support/SupportDefs.h"

enum color_space : uint32 {
    B_NO_COLOR_SPACE = 0x0000,  // also the wildcard of a video format

    B_RGB32 = 0x0008,  // B, G, R, unused byte in memory order (a little-endian 0xXXRRGGBB)
    B_RGBA32 = 0x2008,
    B_RGB24 = 0x0003,
    B_RGB16 = 0x0005,  // 5-6-5 bits, little-endian 16-bit words
    B_RGB15 = 0x0010,
    B_RGBA15 = 0x2010,
    B_CMAP8 = 0x0004,
    B_GRAY8 = 0x0002,
    B_GRAY1 = 0x0001,

    B_RGB32_BIG = 0x1008,
    B_RGBA32_BIG = 0x3008,
    B_RGB24_BIG = 0x1003,
    B_RGB16_BIG = 0x1005,
    B_RGB15_BIG = 0x1010,
    B_RGBA15_BIG = 0x3010,

    B_YCbCr422 = 0x4000,
    B_YCbCr411 = 0x4001,
    B_YCbCr444 = 0x4003,
    B_YCbCr420 = 0x4004,
};
