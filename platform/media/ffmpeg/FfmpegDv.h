// The DV profiles FFmpeg knows: which sizes, rates and frame sizes DV video has.
#pragma once

#include "platform/media/ffmpeg/FfmpegTime.h"
#include "platform/support/SupportDefs.h"

class FfmpegDv {
public:
    struct Profile {
        int pixelFormat = -1;  // an AVPixelFormat
        int32 frameSize = 0;   // bytes of one encoded frame
        FfmpegRational frameRate;
    };

    // The profile for frames of this size and rate (a rate of 0 takes any) and, when
    // frameSize is not 0, of that many bytes a frame. Consumer DV first (4:1:1 for 525 lines,
    // 4:2:0 for 625). False when DV has no such frames.
    static bool Find(uint32 width, uint32 height, float fieldRate, int32 frameSize,
                     Profile* out);

    FfmpegDv() = delete;
};
