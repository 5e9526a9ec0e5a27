// A window's pixels as the Qt display robot grabbed them.
#pragma once

#include <vector>

#include "platform/interface/InterfaceDefs.h"
#include "platform/support/SupportDefs.h"

// Row after row, each pixel 0xAARRGGBB.
struct RenderedImage {
    int32 width = 0;
    int32 height = 0;
    std::vector<uint32> pixels;

    rgb_color PixelAt(int32 x, int32 y) const
    {
        uint32 p = pixels[static_cast<size_t>(y) * width + x];
        return make_color((p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, p >> 24);
    }
};
