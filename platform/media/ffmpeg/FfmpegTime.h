// Frame rates and time bases of the media writer: microseconds where a container keeps time
// stamps, one tick a frame where it only counts frames.
#pragma once

#include "platform/support/SupportDefs.h"

struct FfmpegRational {
    int num = 0;
    int den = 1;
};

class FfmpegTime {
public:
    // A field rate as a fraction; the NTSC rates (29.97 as a float) become n × 1000/1001 so that
    // a frame is one exact tick. {0, 1} for a rate of 0 or less.
    static FfmpegRational FrameRate(float fieldRate);
    // The time base of a track: one frame when the container counts frames, else 1 µs.
    static FfmpegRational TrackTimeBase(float fieldRate, bool countsFrames);
    // A time in microseconds in ticks of timeBase, rounded to the nearest tick.
    static int64 Ticks(bigtime_t time, FfmpegRational timeBase);

    FfmpegTime() = delete;
};
