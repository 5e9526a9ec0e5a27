/*
 * Drives one libavcodec context through its send and receive protocol. Packets go in through Send,
 * Receive takes out one frame at a time into fFrame, and ConvertTo passes that frame to the
 * converter; Decode runs the three in a row. fHasFrame tells whether fFrame holds a picture, so a
 * Receive must have succeeded before ConvertTo or Frame has anything to give.
 */
#include "platform/media/ffmpeg/FfmpegVideoDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

FfmpegVideoDecoder::~FfmpegVideoDecoder() = default;

int FfmpegVideoDecoder::CodecNamed(const char* name)
{
    // Just the id is returned, so Create opens the decoder FFmpeg finds first for that id, not
    // necessarily the one named here.
    const AVCodec* codec = avcodec_find_decoder_by_name(name);
    return codec != nullptr ? codec->id : AV_CODEC_ID_NONE;
}

status_t FfmpegVideoDecoder::Create(int codecId, const AVCodecParameters* parameters,
                                    Delay delay, std::unique_ptr<FfmpegVideoDecoder>* outDecoder)
{
    const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO)
        return B_MEDIA_BAD_FORMAT;
    std::unique_ptr<FfmpegVideoDecoder> self(new FfmpegVideoDecoder);
    self->fContext.reset(avcodec_alloc_context3(codec));
    self->fPacket.reset(av_packet_alloc());
    self->fFrame.reset(av_frame_alloc());
    if (self->fContext == nullptr || self->fPacket == nullptr || self->fFrame == nullptr)
        return B_NO_MEMORY;
    AVCodecContext* context = self->fContext.get();
    if (parameters != nullptr && avcodec_parameters_to_context(context, parameters) < 0)
        return B_NO_MEMORY;
    context->thread_count = 0;
    // Frame threads hold frames back while several are decoded at once, so kNone limits the
    // context to slice threads, which split the work within one frame.
    if (delay == Delay::kNone) {
        context->thread_type = FF_THREAD_SLICE;
        context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    int result = avcodec_open2(context, codec, nullptr);
    if (result < 0)
        return result == AVERROR(ENOMEM) ? B_NO_MEMORY : B_MEDIA_BAD_FORMAT;
    *outDecoder = std::move(self);
    return B_OK;
}

status_t FfmpegVideoDecoder::Send(const AVPacket* packet)
{
    int result = avcodec_send_packet(fContext.get(), packet);
    if (result == AVERROR(ENOMEM))
        return B_NO_MEMORY;
    // EAGAIN cannot happen to a caller that takes every frame before the next packet.
    return result < 0 && result != AVERROR_EOF ? B_MEDIA_BAD_FORMAT : B_OK;
}

status_t FfmpegVideoDecoder::Send(const void* data, size_t size, int64 time)
{
    if (data == nullptr)
        return Send(nullptr);
    AVPacket* packet = fPacket.get();
    av_packet_unref(packet);
    // Lent, not copied: the decoder copies what it keeps past the call.
    packet->data = static_cast<uint8_t*>(const_cast<void*>(data));
    packet->size = static_cast<int>(size);
    packet->pts = time;
    packet->dts = time;
    status_t status = Send(packet);
    // The packet is reused, so it must not go on pointing at the caller's memory.
    packet->data = nullptr;
    packet->size = 0;
    return status;
}

status_t FfmpegVideoDecoder::Receive(int64* outTime)
{
    // Cleared before the attempt, so that a blocked or failed call leaves no stale frame for
    // ConvertTo.
    fHasFrame = false;
    av_frame_unref(fFrame.get());
    int result = avcodec_receive_frame(fContext.get(), fFrame.get());
    if (result == AVERROR(EAGAIN))
        return B_WOULD_BLOCK;
    if (result == AVERROR_EOF)
        return B_LAST_BUFFER_ERROR;
    if (result < 0)
        return result == AVERROR(ENOMEM) ? B_NO_MEMORY : B_MEDIA_BAD_FORMAT;
    fHasFrame = true;
    if (outTime != nullptr)
        *outTime = fFrame->best_effort_timestamp;
    return B_OK;
}

status_t FfmpegVideoDecoder::ConvertTo(const FfmpegPictureConverter::Destination& to)
{
    if (!fHasFrame)
        return B_WOULD_BLOCK;
    return fConverter.Convert(*fFrame, to);
}

status_t FfmpegVideoDecoder::Decode(const void* data, size_t size,
                                    const FfmpegPictureConverter::Destination& to)
{
    // The time is 0 because Receive(nullptr) discards it. A single Receive suits a decoder made
    // with Delay::kNone; with kAllowed the first packets may well end in B_WOULD_BLOCK.
    status_t status = Send(data, size, 0);
    if (status != B_OK)
        return status;
    status = Receive(nullptr);
    if (status != B_OK)
        return status;
    return ConvertTo(to);
}

void FfmpegVideoDecoder::Flush()
{
    fHasFrame = false;
    av_frame_unref(fFrame.get());
    // After a drain the context refuses packets until it is flushed, so this also makes it usable
    // again.
    avcodec_flush_buffers(fContext.get());
}
