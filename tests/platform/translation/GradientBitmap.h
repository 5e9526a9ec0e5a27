// Test pictures: a gradient that reaches black and white, drawn into a bitmap of a given
// colour space (the unused bits of B_RGB32 and B_RGB15 filled with noise, so that anything
// reading them as alpha shows), and the B, G, R, A bytes a decoder should give back.
#pragma once

#include <memory>
#include <vector>

#include "platform/interface/BBitmap.h"

struct GradientBitmap {
    static std::unique_ptr<BBitmap> Make(color_space space, int32 width, int32 height);
    // Opaque; for 15- and 16-bit spaces the stored bits widened to 8 by repeating their top
    // bits, as converters widen them so that white stays white.
    static std::vector<uint8> ExpectedBGRA(color_space space, int32 width, int32 height);
};
