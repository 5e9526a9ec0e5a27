// What FFmpeg's own tools read from a file the program wrote: ffprobe's description of the
// container and its video stream, every frame's time, and the pixels ffmpeg decodes. Tests
// check the program's files with these rather than with our own reader.
#pragma once

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

class MediaFileProbe {
public:
    struct Video {
        std::string container;  // ffprobe's format_name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
        std::string codec;      // empty when there is no video stream
        std::string pixelFormat;
        int32 width = 0;
        int32 height = 0;
        int64 timeBaseNum = 0;  // the stream's time base
        int64 timeBaseDen = 1;
        std::vector<int64> framePts;  // each decoded frame's time, in time-base ticks
    };

    static Video Describe(const std::string& path);
    // Every frame as B, G, R, A bytes, rows without padding; empty when ffmpeg fails.
    static std::vector<std::vector<uint8>> DecodeBGRA(const std::string& path, int32 width,
                                                      int32 height);

    // Runs a program (no shell) and gives what it wrote to standard output; false when it
    // could not run or did not exit with 0.
    static bool Run(const std::vector<std::string>& arguments, std::string* output);

    MediaFileProbe() = delete;
};
