// One drawing call of a view, kept so that the display server can paint it later on its own
// thread, and the pixels a drawn bitmap left in the view.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/interface/BRect.h"
#include "platform/interface/InterfaceDefs.h"

// Pixels copied out of a bitmap: immutable once made, shared by the view and the display server.
struct ViewImage {
    enum Format { kRGB32, kRGB16 };

    Format format = kRGB32;
    int32 width = 0;
    int32 height = 0;
    int32 bytesPerRow = 0;
    std::vector<uint8> bits;
};

struct DrawOp {
    enum Kind { kFillRect, kStrokeRect, kLine, kTriangle, kString, kImage };

    Kind kind = kFillRect;
    rgb_color color;
    BRect rect;              // fills, strokes, the box of aligned text, an image's destination
    BPoint a, b, c;          // line ends, triangle corners, the baseline start of text
    std::string text;
    float fontSize = 12.0f;
    alignment align = B_ALIGN_LEFT;
    bool boxed = false;      // text aligned inside rect instead of drawn from a
    std::shared_ptr<const ViewImage> image;
};

typedef std::vector<DrawOp> DrawOpList;
