// What FFmpeg's own tools read from an image file: ffprobe's description of its picture and
// the pixels ffmpeg decodes, as B, G, R, A bytes. Checks what the translators wrote without
// our own reader.
#pragma once

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

struct ImageFileProbe {
    std::string codecName;  // empty when ffprobe found no picture
    std::string pixelFormat;
    int32 width = 0;
    int32 height = 0;

    static ImageFileProbe Of(const std::string& path);
    // Every pixel, rows top to bottom without padding; empty when ffmpeg could not decode it.
    static std::vector<uint8> DecodeBGRA(const std::string& path);
};
