/*
 * Looks up DV profiles in libavcodec, either from a picture's size and rate or from the bytes of
 * an encoded frame. Both lookups leave their outputs untouched when they fail.
 */
#include "platform/media/ffmpeg/FfmpegDv.h"

#include <initializer_list>

extern "C" {
#include <libavcodec/dv_profile.h>
}

bool FfmpegDv::Find(uint32 width, uint32 height, float fieldRate, int32 frameSize,
                    Profile* out)
{
    FfmpegRational rate = FfmpegTime::FrameRate(fieldRate);
    // The order decides between profiles that share a size. For 720x576 at 25 frames a second
    // 4:2:0 wins, but a frameSize of 288000 rules out both 25 Mbit formats and leaves 4:2:2.
    for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV422P}) {
        const AVDVProfile* profile = av_dv_codec_profile2(
            static_cast<int>(width), static_cast<int>(height), format, AVRational{rate.num, rate.den});
        if (profile == nullptr)
            continue;
        // The library falls back to a profile of another rate; only an exact one will do.
        bool rateMatches = rate.num == 0
                           || (profile->time_base.den == rate.num
                               && profile->time_base.num == rate.den);
        if (!rateMatches || (frameSize != 0 && profile->frame_size != frameSize))
            continue;
        out->pixelFormat = format;
        out->frameSize = profile->frame_size;
        // A time base is the length of one frame, so the rate is its inverse: 1001/30000 becomes
        // 30000/1001.
        out->frameRate = {profile->time_base.den, profile->time_base.num};
        return true;
    }
    return false;
}

bool FfmpegDv::FindForFrame(const void* data, size_t size, Profile* out, uint32* outWidth,
                            uint32* outHeight)
{
    if (data == nullptr || size == 0)
        return false;
    // No earlier profile is passed as a fallback, so the answer rests on these bytes alone.
    const AVDVProfile* profile =
        av_dv_frame_profile(nullptr, static_cast<const uint8_t*>(data),
                            static_cast<unsigned>(size));
    if (profile == nullptr)
        return false;
    out->pixelFormat = profile->pix_fmt;
    out->frameSize = profile->frame_size;
    out->frameRate = {profile->time_base.den, profile->time_base.num};
    *outWidth = static_cast<uint32>(profile->width);
    *outHeight = static_cast<uint32>(profile->height);
    return true;
}
