// What FFmpeg's own tools read from a file the program wrote: ffprobe's description of the
// container and its video stream, every frame's time, and the pixels ffmpeg decodes. Tests
// check the program's files (clips and stills) with these rather than with our own reader.
#pragma once

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

class MediaFileProbe {
public:
    struct Video {
        std::string container;  // ffprobe's format_name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
        std::string codec;      // empty when there is no video stream
        std::string codecTag;   // the container's tag for the codec, e.g. "jpeg"
        std::string pixelFormat;
        std::string copyright;  // the container's copyright tag
        int32 width = 0;
        int32 height = 0;
        int64 timeBaseNum = 0;  // the stream's time base
        int64 timeBaseDen = 1;
        int64 readFrames = -1;  // the frames ffprobe decoded; -1 when it found no video stream
        std::vector<int64> framePts;  // each frame's time as players take it, in time-base ticks
        std::vector<bool> keyFrames;  // whether each frame is a key frame
    };

    static Video Describe(const std::string& path);
    // Every frame as B, G, R, A bytes, rows without padding; empty when ffmpeg fails.
    static std::vector<std::vector<uint8>> DecodeBGRA(const std::string& path, int32 width,
                                                      int32 height);
    // Every frame ffmpeg decodes, one after another in pixelFormat (ffmpeg's -pix_fmt name,
    // e.g. "bgra", "bgr0"), rows without padding; false, and nothing, when ffmpeg fails.
    static bool DecodeRaw(const std::string& path, const std::string& pixelFormat,
                          std::string* pixels);
    // Whether the ffmpeg tool of this machine has the encoder (e.g. "libx264").
    static bool HasEncoder(const std::string& name);

    // Runs a program (no shell, standard input empty) and gives what it wrote to standard
    // output; false when it could not run or did not exit with 0.
    static bool Run(const std::vector<std::string>& arguments, std::string* output);

    MediaFileProbe() = delete;
};
