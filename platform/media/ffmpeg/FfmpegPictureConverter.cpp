/*
 * Scales a picture and converts it to an RGB colour space in the caller's memory, using
 * libswscale. Convert checks both sides, has Prepare build a new scaler when size, format, range
 * or matrix differ from fKey, and then runs it through Scale. fSource and fTarget are empty frames
 * kept between calls that borrow the caller's memory for one conversion and let go of it
 * afterwards. Calls on one converter share all of this and must not overlap.
 */
#include "platform/media/ffmpeg/FfmpegPictureConverter.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

// The JPEG formats are the plain ones at full range; libswscale wants them said that way.
AVPixelFormat PlainFormat(AVPixelFormat format, bool* fullRange)
{
    // The flag is set for the JPEG formats and otherwise left alone, so a picture already marked
    // full range stays so. AV_PIX_FMT_YUVJ422P becomes AV_PIX_FMT_YUV422P with the flag true.
    switch (format) {
        case AV_PIX_FMT_YUVJ420P:
            *fullRange = true;
            return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P:
            *fullRange = true;
            return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P:
            *fullRange = true;
            return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P:
            *fullRange = true;
            return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P:
            *fullRange = true;
            return AV_PIX_FMT_YUV411P;
        default:
            return format;
    }
}

// Lends memory FFmpeg does not own to a frame: the frame's buffer frees nothing.
AVBufferRef* Lend(const void* bits, size_t size)
{
    // libswscale works on frames with counted buffers, hence the wrapper with an empty free
    // function. The lent memory must outlive the reference; the cast is there because the API
    // takes no const pointer.
    return av_buffer_create(static_cast<uint8_t*>(const_cast<void*>(bits)), size,
                            [](void*, uint8_t*) {}, nullptr, 0);
}

}  // namespace

FfmpegPictureConverter::~FfmpegPictureConverter() = default;

// Returns an AVPixelFormat as an int. Colour spaces not listed, B_RGB15 among them, give
// AV_PIX_FMT_NONE, which Convert answers with B_MEDIA_BAD_FORMAT.
int FfmpegPictureConverter::PixelFormatFor(color_space space)
{
    switch (space) {
        case B_RGB32:
            return AV_PIX_FMT_BGR0;  // the top byte is unused, not alpha
        case B_RGB16:
            return AV_PIX_FMT_RGB565LE;
        default:
            return AV_PIX_FMT_NONE;
    }
}

// An unknown name gives AV_PIX_FMT_NONE.
int FfmpegPictureConverter::PixelFormatNamed(const char* name)
{
    return av_get_pix_fmt(name);
}

// Copies the plane pointers, not the pixels, so the frame must stay alive until this returns.
status_t FfmpegPictureConverter::Convert(const AVFrame& frame, const Destination& to)
{
    Picture picture;
    picture.format = frame.format;
    picture.width = frame.width;
    picture.height = frame.height;
    for (int plane = 0; plane < 4; plane++) {
        picture.planes[plane] = frame.data[plane];
        picture.strides[plane] = frame.linesize[plane];
    }
    picture.fullRange = frame.color_range == AVCOL_RANGE_JPEG;
    // An unspecified matrix leaves the Picture's default in place.
    if (frame.colorspace != AVCOL_SPC_UNSPECIFIED)
        picture.colourMatrix = frame.colorspace;
    return Convert(picture, to);
}

status_t FfmpegPictureConverter::Convert(const Picture& picture, const Destination& to)
{
    int target = PixelFormatFor(to.space);
    if (target == AV_PIX_FMT_NONE)
        return B_MEDIA_BAD_FORMAT;
    uint32 pixelBytes = to.space == B_RGB32 ? 4 : 2;
    // Rows may be padded but not short: 100 pixels need at least 400 bytes in B_RGB32 and 200 in
    // B_RGB16.
    if (to.bits == nullptr || to.width == 0 || to.height == 0
        || to.bytesPerRow < to.width * pixelBytes)
        return B_BAD_VALUE;
    if (picture.width <= 0 || picture.height <= 0 || picture.planes[0] == nullptr)
        return B_BAD_VALUE;
    bool fullRange = picture.fullRange;
    // Starts from the picture's own flag, which PlainFormat can raise but not lower.
    AVPixelFormat source = PlainFormat(static_cast<AVPixelFormat>(picture.format), &fullRange);
    if (av_pix_fmt_desc_get(source) == nullptr || !sws_isSupportedInput(source))
        return B_MEDIA_BAD_FORMAT;

    Key key{source, picture.width, picture.height, target, to.width, to.height, fullRange,
            picture.colourMatrix};
    // A failed Prepare leaves fScaler null, so the next call tries again even with the same key.
    if (fScaler == nullptr || !(key == fKey)) {
        status_t status = Prepare(key);
        if (status != B_OK)
            return status;
    }
    AVFrame* frame = fSource.get();
    // A stride may be negative for rows stored bottom up, but a buffer size may not: -640 and 480
    // rows give 307200 bytes.
    frame->buf[0] = Lend(picture.planes[0],
                         static_cast<size_t>(picture.strides[0] < 0 ? -picture.strides[0]
                                                                    : picture.strides[0])
                             * picture.height);
    if (frame->buf[0] == nullptr)
        return B_NO_MEMORY;
    for (int plane = 0; plane < 4; plane++) {
        frame->data[plane] = const_cast<uint8_t*>(picture.planes[plane]);
        frame->linesize[plane] = picture.strides[plane];
    }
    frame->format = source;
    frame->width = picture.width;
    frame->height = picture.height;
    status_t status = Scale(*frame, to, target);
    // Drops the lent buffer and clears the plane pointers, also when Scale failed, so nothing
    // refers to the caller's memory after the return.
    av_frame_unref(frame);
    return status;
}

status_t FfmpegPictureConverter::Prepare(const Key& key)
{
    // Dropped first, so that after a failure below no old scaler is left to be used with fKey.
    fScaler.reset();
    if (fSource == nullptr)
        fSource.reset(av_frame_alloc());
    if (fTarget == nullptr)
        fTarget.reset(av_frame_alloc());
    ScalerPointer scaler(sws_alloc_context());
    if (scaler == nullptr || fSource == nullptr || fTarget == nullptr)
        return B_NO_MEMORY;
    SwsContext* context = scaler.get();
    // Sizes, formats and flags have to be set before sws_init_context, which builds the scaler
    // from them.
    av_opt_set_int(context, "srcw", key.sourceWidth, 0);
    av_opt_set_int(context, "srch", key.sourceHeight, 0);
    av_opt_set_int(context, "src_format", key.sourceFormat, 0);
    av_opt_set_int(context, "dstw", key.targetWidth, 0);
    av_opt_set_int(context, "dsth", key.targetHeight, 0);
    av_opt_set_int(context, "dst_format", key.targetFormat, 0);
    av_opt_set_int(context, "sws_flags", SWS_BICUBIC, 0);
    // In slices on every core: a 1080p picture takes longer than a frame's time on one.
    av_opt_set_int(context, "threads", 0, 0);
    if (sws_init_context(context, nullptr, nullptr) < 0)
        return B_MEDIA_BAD_FORMAT;
    const AVPixFmtDescriptor* description =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(key.sourceFormat));
    // RGB sources have no colour matrix to undo and skip this step.
    if ((description->flags & AV_PIX_FMT_FLAG_RGB) == 0) {
        // Unsaid, SD pictures are BT.601 and HD ones BT.709, as players assume.
        int matrix = key.colourMatrix;
        // A negative matrix means none was given: 720 rows or more take BT.709, 576 take BT.601.
        if (matrix < 0)
            matrix = key.sourceHeight >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
        const int* coefficients = sws_getCoefficients(matrix);
        // The source range follows the key, while the 1 after the second coefficients asks for
        // full-range output. Brightness 0 and 1 << 16 for contrast and saturation, 1.0 in 16.16
        // fixed point, leave the picture unchanged.
        sws_setColorspaceDetails(context, coefficients, key.fullRange ? 1 : 0, coefficients, 1,
                                 0, 1 << 16, 1 << 16);
    }
    // Scaler and key are stored together and only after every step has worked, so fKey describes
    // the scaler in use.
    fScaler = std::move(scaler);
    fKey = key;
    return B_OK;
}

status_t FfmpegPictureConverter::Scale(const AVFrame& source, const Destination& to,
                                       int targetFormat)
{
    AVFrame* target = fTarget.get();
    // Given a target without a buffer, sws_scale_frame would allocate one; lending the caller's
    // memory makes it write there.
    target->buf[0] = Lend(to.bits, static_cast<size_t>(to.bytesPerRow) * to.height);
    if (target->buf[0] == nullptr)
        return B_NO_MEMORY;
    target->data[0] = static_cast<uint8_t*>(to.bits);
    target->linesize[0] = static_cast<int>(to.bytesPerRow);
    target->format = targetFormat;
    target->width = static_cast<int>(to.width);
    target->height = static_cast<int>(to.height);
    int result = sws_scale_frame(fScaler.get(), target, &source);
    // Released before the result is looked at, so success and failure both leave fTarget empty for
    // the next call.
    av_frame_unref(target);
    return result < 0 ? status_for_averror(result) : B_OK;
}
