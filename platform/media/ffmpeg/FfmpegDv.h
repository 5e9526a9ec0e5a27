// The DV profiles FFmpeg knows: which sizes, rates and frame sizes DV video has.
#pragma once

#include <cstddef>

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

    // The profile of the DV frame that begins at data (at least a frame's header), with its
    // picture size. False when the bytes are no DV frame FFmpeg knows.
    static bool FindForFrame(const void* data, size_t size, Profile* out, uint32* outWidth,
                             uint32* outHeight);

    FfmpegDv() = delete;
};
