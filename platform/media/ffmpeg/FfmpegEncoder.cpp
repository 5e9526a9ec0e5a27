/*
 * Compresses raw RGB pictures with an FFmpeg encoder and hands the packets to a muxer. Create
 * settles the pixel formats, opens the codec and, where the formats differ, sets up a scaler; it
 * must succeed before anything else. Encode then takes one picture at a time, in rising time
 * order, converts or copies it into a reused frame and drains whatever packets are ready. Flush
 * comes last and drains what the encoder still holds.
 */
#include "platform/media/ffmpeg/FfmpegEncoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/media/ffmpeg/FfmpegDv.h"
#include "platform/media/ffmpeg/FfmpegMuxer.h"
#include "platform/support/Errors.h"

namespace {

AVPixelFormat SourceFormatFor(color_space space)
{
    switch (space) {
        case B_RGB32:
            return AV_PIX_FMT_BGR0;  // the top byte is unused, not alpha
        case B_RGB16:
            return AV_PIX_FMT_RGB565LE;
        case B_RGB15:
            return AV_PIX_FMT_RGB555LE;
        default:
            return AV_PIX_FMT_NONE;
    }
}

bool Supports(const AVCodec* codec, AVPixelFormat format)
{
    // Without a list the codec makes no statement about its formats, so the decision is left to
    // avcodec_open2.
    if (codec->pix_fmts == nullptr)
        return true;
    for (const AVPixelFormat* at = codec->pix_fmts; *at != AV_PIX_FMT_NONE; at++) {
        if (*at == format)
            return true;
    }
    return false;
}

}  // namespace

FfmpegEncoder::~FfmpegEncoder() = default;

status_t FfmpegEncoder::Create(const FfmpegCodec& codec, const Input& input,
                               FfmpegRational timeBase, bool globalHeader,
                               std::unique_ptr<FfmpegEncoder>* outEncoder)
{
    AVPixelFormat source = SourceFormatFor(input.space);
    FfmpegRational rate = FfmpegTime::FrameRate(input.fieldRate);
    // The size limit also keeps the later arithmetic in range: 16384 pixels of 4 bytes make a row
    // of 65536 bytes.
    if (source == AV_PIX_FMT_NONE || input.width == 0 || input.height == 0 || rate.num <= 0
        || input.width > 16384 || input.height > 16384)
        return B_MEDIA_BAD_FORMAT;
    media_raw_video_format raw;
    raw.field_rate = input.fieldRate;
    raw.display.line_width = input.width;
    raw.display.line_count = input.height;
    if (!FfmpegFormats::Accepts(codec, raw))
        return B_MEDIA_BAD_FORMAT;
    const AVCodec* encoder = avcodec_find_encoder_by_name(codec.encoder);
    if (encoder == nullptr)
        return B_MEDIA_BAD_FORMAT;

    // A format named by the codec entry wins; for DV the picture size and rate decide. An unknown
    // name, a size DV lacks or an entry with neither leaves AV_PIX_FMT_NONE, which is refused
    // below.
    AVPixelFormat target = AV_PIX_FMT_NONE;
    if (codec.pixelFormat != nullptr) {
        target = av_get_pix_fmt(codec.pixelFormat);
    } else if (codec.dvSizes) {
        FfmpegDv::Profile profile;
        if (FfmpegDv::Find(input.width, input.height, input.fieldRate, 0, &profile))
            target = static_cast<AVPixelFormat>(profile.pixelFormat);
    }
    if (target == AV_PIX_FMT_NONE || !Supports(encoder, target))
        return B_MEDIA_BAD_FORMAT;

    std::unique_ptr<FfmpegEncoder> self(new FfmpegEncoder());
    self->fInput = input;
    // Padding has to count: BGR0 has 24 used bits and RGB555 has 15, yet they take 4 and 2 bytes a
    // pixel. A 640 pixel row of B_RGB32 is thus 2560 bytes.
    int bytesPerPixel = av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(source)) / 8;
    uint32 packedRow = input.width * static_cast<uint32>(bytesPerPixel);
    // Zero stands for rows without padding. A stride shorter than the pixels of a row is refused,
    // as rows would overlap.
    if (self->fInput.bytesPerRow == 0)
        self->fInput.bytesPerRow = packedRow;
    if (self->fInput.bytesPerRow < packedRow)
        return B_MEDIA_BAD_FORMAT;
    self->fSourceFormat = source;
    self->fPackedRow = packedRow;

    self->fContext.reset(avcodec_alloc_context3(encoder));
    self->fFrame.reset(av_frame_alloc());
    self->fPacket.reset(av_packet_alloc());
    if (!self->fContext || !self->fFrame || !self->fPacket)
        return B_NO_MEMORY;
    AVCodecContext* context = self->fContext.get();
    context->width = static_cast<int>(input.width);
    context->height = static_cast<int>(input.height);
    context->pix_fmt = target;
    context->time_base = AVRational{timeBase.num, timeBase.den};
    context->framerate = AVRational{rate.num, rate.den};
    context->sample_aspect_ratio = AVRational{1, 1};
    context->thread_count = 0;  // as many as the machine has, as FFmpeg's own tools do
    // Frames leave in the order they came, so every container can keep their times.
    context->max_b_frames = 0;
    // Puts the codec's headers into the context's extradata instead of the packets, for containers
    // that store them once.
    if (globalHeader)
        context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const AVPixFmtDescriptor* targetDescription = av_pix_fmt_desc_get(target);
    // These tags describe YUV, so an RGB target goes without them. JPEG uses the full range of
    // sample values, the others the limited video range.
    if ((targetDescription->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        context->colorspace = AVCOL_SPC_SMPTE170M;
        context->color_primaries = AVCOL_PRI_SMPTE170M;
        context->color_trc = AVCOL_TRC_SMPTE170M;
        context->color_range = strcmp(codec.encoder, "mjpeg") == 0 ? AVCOL_RANGE_JPEG
                                                                    : AVCOL_RANGE_MPEG;
    }
    if (strcmp(codec.encoder, "mjpeg") == 0) {
        // Fixed quality instead of a bit rate. The flag makes the encoder heed global_quality,
        // which counts in lambda units, hence the factor.
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * kJpegQuality;
    }
    int result = avcodec_open2(context, encoder, nullptr);
    if (result < 0)
        return result == AVERROR(ENOMEM) ? B_NO_MEMORY : B_MEDIA_BAD_FORMAT;
    // The encoder may have refined its time base; frame times follow it.
    self->fFrameTicks = av_rescale_q(1, AVRational{rate.den, rate.num}, context->time_base);
    // At 30000/1001 frames a second and a time base of 1/90000 a frame lasts 3003 ticks. A time
    // base much coarser than the frame rate would round to 0, and a packet would get no length.
    if (self->fFrameTicks < 1)
        self->fFrameTicks = 1;

    AVFrame* frame = self->fFrame.get();
    frame->format = target;
    frame->width = context->width;
    frame->height = context->height;
    // Format and size must be set first, as the buffer's layout is worked out from them.
    if (av_frame_get_buffer(frame, 0) < 0)
        return B_NO_MEMORY;
    // With equal formats fScaler stays null, which is how Encode knows to copy the rows instead.
    if (target != source) {
        // Converted in slices on every core, as FFmpeg's own tools do; a 1080p frame takes
        // longer to convert on one core than to encode as JPEG on all of them.
        self->fScaler.reset(sws_alloc_context());
        self->fSource.reset(av_frame_alloc());
        if (self->fScaler == nullptr || self->fSource == nullptr)
            return B_NO_MEMORY;
        SwsContext* scaler = self->fScaler.get();
        av_opt_set_int(scaler, "srcw", context->width, 0);
        av_opt_set_int(scaler, "srch", context->height, 0);
        av_opt_set_int(scaler, "src_format", source, 0);
        av_opt_set_int(scaler, "dstw", context->width, 0);
        av_opt_set_int(scaler, "dsth", context->height, 0);
        av_opt_set_int(scaler, "dst_format", target, 0);
        av_opt_set_int(scaler, "sws_flags", SWS_BICUBIC, 0);
        // Zero lets the library choose the thread count. The options have to be in place before
        // sws_init_context, which reads them.
        av_opt_set_int(scaler, "threads", 0, 0);
        if (sws_init_context(scaler, nullptr, nullptr) < 0)
            return B_MEDIA_BAD_FORMAT;
    }
    *outEncoder = std::move(self);
    return B_OK;
}

status_t FfmpegEncoder::Encode(const void* pixels, bigtime_t startTime, bool keyFrame,
                               FfmpegMuxer& muxer, int32 stream)
{
    if (pixels == nullptr)
        return B_BAD_VALUE;
    int64 pts = FfmpegTime::Ticks(startTime, {fContext->time_base.num, fContext->time_base.den});
    // Times must strictly rise in ticks, not just in microseconds: two start times that convert to
    // the same tick are refused.
    if (fAnyFrame && pts <= fLastPts)
        return B_BAD_VALUE;
    AVFrame* frame = fFrame.get();
    // A threaded encoder may still hold the last frame's buffer: take a fresh one rather than
    // copying pixels about to be overwritten.
    if (!av_frame_is_writable(frame)) {
        // Unreferencing also clears the format and size, so they are set again before a new buffer
        // is asked for.
        av_frame_unref(frame);
        frame->format = fContext->pix_fmt;
        frame->width = fContext->width;
        frame->height = fContext->height;
        if (av_frame_get_buffer(frame, 0) < 0)
            return B_NO_MEMORY;
    }
    const uint8_t* sourcePlanes[4] = {static_cast<const uint8_t*>(pixels)};
    int sourceStrides[4] = {static_cast<int>(fInput.bytesPerRow)};
    if (fScaler != nullptr) {
        // The caller's frame, lent without a copy: the scaler lets go of it before it returns.
        AVFrame* source = fSource.get();
        // The buffer has a free function that does nothing, so dropping the last reference leaves
        // the caller's memory alone. The read-only flag backs the const_cast.
        source->buf[0] = av_buffer_create(const_cast<uint8_t*>(sourcePlanes[0]),
                                          FrameBytes(), [](void*, uint8_t*) {}, nullptr,
                                          AV_BUFFER_FLAG_READONLY);
        if (source->buf[0] == nullptr)
            return B_NO_MEMORY;
        source->data[0] = source->buf[0]->data;
        source->linesize[0] = sourceStrides[0];
        source->format = fSourceFormat;
        source->width = frame->width;
        source->height = frame->height;
        int scaled = sws_scale_frame(fScaler.get(), frame, source);
        // Before the check, so that a failed conversion doesn't keep a reference to the caller's
        // pixels either.
        av_frame_unref(source);
        if (scaled < 0)
            return status_for_averror(scaled);
    } else {
        // The two strides may differ through padding, so only the fPackedRow bytes that hold
        // pixels are copied from each row. One plane is enough because the source formats are all
        // packed.
        av_image_copy_plane(frame->data[0], frame->linesize[0], sourcePlanes[0],
                            sourceStrides[0], static_cast<int>(fPackedRow), frame->height);
    }
    frame->pts = pts;
    // Set on every call because the frame is reused: a key frame's type would otherwise stick to
    // the next one. NONE leaves the choice to the encoder.
    frame->pict_type = keyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    int result = avcodec_send_frame(fContext.get(), frame);
    if (result < 0)
        return status_for_averror(result);
    // Recorded only once the encoder has taken the frame, so a picture refused earlier can be sent
    // again with the same time.
    fLastPts = pts;
    fAnyFrame = true;
    return Drain(muxer, stream);
}

status_t FfmpegEncoder::Flush(FfmpegMuxer& muxer, int32 stream)
{
    // A null frame tells the encoder that no more input comes. AVERROR_EOF means it was told
    // before, so a repeated Flush is no error; after it, Encode fails.
    int result = avcodec_send_frame(fContext.get(), nullptr);
    if (result < 0 && result != AVERROR_EOF)
        return status_for_averror(result);
    return Drain(muxer, stream);
}

status_t FfmpegEncoder::Drain(FfmpegMuxer& muxer, int32 stream)
{
    AVPacket* packet = fPacket.get();
    while (true) {
        int result = avcodec_receive_packet(fContext.get(), packet);
        // Neither is a failure: EAGAIN means the encoder wants another frame before it gives more,
        // EOF that a flushed encoder is empty.
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return B_OK;
        if (result < 0)
            return status_for_averror(result);
        if (packet->duration == 0)
            packet->duration = fFrameTicks;
        status_t status = muxer.WritePacket(stream, packet);
        // Released whether or not the write succeeded, so that the packet is empty for the next
        // round or the next call.
        av_packet_unref(packet);
        if (status != B_OK)
            return status;
    }
}
