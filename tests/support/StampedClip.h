// Video files made by the ffmpeg tool from test-pattern frames: each frame carries its number
// in the test pattern's stamp (frame k is stamped k), so a test that plays the file back can
// tell which frame it got. The frames are handed to ffmpeg as raw B_RGB32 pixels at a known
// rate; the codec and container are the caller's.
#pragma once

#include <string>
#include <vector>

#include "platform/support/SupportDefs.h"

class StampedClip {
public:
    // Writes frames frames of width x height at rate (an ffmpeg rate: "25", "30000/1001")
    // to path, encoded with the ffmpeg arguments given (e.g. {"-c:v", "ffv1"}). False when
    // ffmpeg failed.
    static bool Make(const std::string& path, int32 width, int32 height, int32 frames,
                     const std::string& rate, const std::vector<std::string>& codec);

    StampedClip() = delete;
};
