// DV streams made by the ffmpeg tool from one of its lavfi sources, in NTSC or PAL, and which
// of a stream's frames a recording holds: DV is recorded as it comes, frame for frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

class DvClip {
public:
    struct Standard {
        const char* name;         // "NTSC", "PAL"
        const char* size;         // ffmpeg's picture size, "720x480"
        const char* rate;         // ffmpeg's frame rate, "30000/1001"
        const char* pixelFormat;  // the one the DV encoder takes for the standard
        size_t frameBytes;
        uint32 width;
        uint32 height;
    };
    static constexpr Standard kNtsc = {"NTSC", "720x480", "30000/1001", "yuv411p", 120000, 720,
                                       480};
    static constexpr Standard kPal = {"PAL", "720x576", "25", "yuv420p", 144000, 720, 576};

    // For a slot that holds none of the clip's frames.
    static constexpr size_t kNoFrame = SIZE_MAX;

    // Writes frames frames of the lavfi source ("testsrc2", "color=c=0x3070c0") at the
    // standard's size and rate to path. False when ffmpeg failed.
    static bool Make(const std::string& path, const Standard& standard, const std::string& source,
                     int32 frames);
    // For each whole slot of the recording, up to slots of them from the first, the clip frame
    // it holds, byte for byte; kNoFrame where it holds none.
    static std::vector<size_t> FramesRecorded(const std::string& clip,
                                              const std::string& recording, size_t frameBytes,
                                              size_t slots);

    DvClip() = delete;
};
