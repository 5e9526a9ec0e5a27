#include "platform/media/ffmpeg/FfmpegPointers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "platform/support/Errors.h"

void FfmpegDeleter::operator()(AVCodecContext* context) const
{
    avcodec_free_context(&context);
}

void FfmpegDeleter::operator()(AVFormatContext* context) const
{
    avformat_free_context(context);
}

void FfmpegDeleter::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

void FfmpegDeleter::operator()(AVIOContext* io) const
{
    // The context may have replaced the buffer it was given; this one is the current.
    av_freep(&io->buffer);
    avio_context_free(&io);
}

void FfmpegDeleter::operator()(AVPacket* packet) const
{
    av_packet_free(&packet);
}

void FfmpegDeleter::operator()(SwsContext* scaler) const
{
    sws_freeContext(scaler);
}

status_t status_for_averror(int error)
{
    if (error >= 0)
        return B_OK;
    if (error == AVERROR(ENOMEM))
        return B_NO_MEMORY;
    // AVERROR(e) is -e for the errno values; FFmpeg's own codes are tags far below.
    if (error > -4096)
        return status_for_errno(-error);
    if (error == AVERROR_EOF)
        return B_IO_ERROR;
    return B_MEDIA_BAD_FORMAT;
}

void quiet_ffmpeg_log()
{
    if (av_log_get_level() == AV_LOG_INFO)
        av_log_set_level(AV_LOG_ERROR);
}
