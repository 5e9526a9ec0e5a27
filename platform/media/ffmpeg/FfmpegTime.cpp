/*
 * Turns field rates into exact fractions and time bases, and rescales microsecond times into ticks
 * of such a base.
 */
#include "platform/media/ffmpeg/FfmpegTime.h"

#include <cmath>
#include <initializer_list>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/rational.h>
}

FfmpegRational FfmpegTime::FrameRate(float fieldRate)
{
    if (!(fieldRate > 0.0f))
        return {0, 1};
    // 29.97 lies within 0.005 of 30000/1001 and becomes {30000, 1001}; 30.0 is 0.03 away and falls
    // through to av_d2q.
    for (int whole : {24, 30, 48, 60, 120}) {
        double ntsc = whole * 1000.0 / 1001.0;
        if (std::fabs(fieldRate - ntsc) < 0.005)
            return {whole * 1000, 1001};
    }
    AVRational rate = av_d2q(fieldRate, 100000);
    return {rate.num, rate.den};
}

FfmpegRational FfmpegTime::TrackTimeBase(float fieldRate, bool countsFrames)
{
    FfmpegRational rate = FrameRate(fieldRate);
    if (countsFrames && rate.num > 0)
        return {rate.den, rate.num};
    return {1, 1000000};
}

int64 FfmpegTime::Ticks(bigtime_t time, FfmpegRational timeBase)
{
    // PASS_MINMAX lets the extreme int64 values, AV_NOPTS_VALUE among them, through unscaled.
    return av_rescale_q_rnd(time, AVRational{1, 1000000}, AVRational{timeBase.num, timeBase.den},
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}
