/*
 * Writes a bitmap stream as an image file, with one FFmpeg encoder per translator object. Create
 * makes an object only when the encoder and the scaler can both handle the format's pixel layout.
 * Identify and Translate both start with ReadHeader, which decodes and checks the 32 header bytes
 * at the source's current position. Translate then loads all the pixels, and Encode converts them,
 * encodes them as a single frame and writes the result to the destination in one call.
 */
#include "platform/translation/ImageEncoderTranslator.h"

#include <iterator>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/support/BDataIO.h"
#include "platform/translation/FFmpegHandles.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// JPEG at quantiser 2 keeps a still close to the frame; its chroma is not subsampled (4:4:4),
// so coloured edges of a frame stay sharp. Lossless formats are fed 24-bit RGB, never alpha.
const ImageEncoderTranslator::Format kFormats[] = {
    {"mjpeg", "yuv444p", 2, B_JPEG_FORMAT, "image/jpeg", "JPEG image", 0.6f},
    {"png", "rgb24", 0, B_PNG_FORMAT, "image/png", "PNG image", 0.8f},
    {"bmp", "bgr24", 0, B_BMP_FORMAT, "image/x-bmp", "BMP image", 0.8f},
    {"targa", "bgr24", 0, B_TGA_FORMAT, "image/x-targa", "Targa image", 0.8f},
    {"ppm", "rgb24", 0, B_PPM_FORMAT, "image/x-portable-pixmap", "PPM image", 0.8f},
    {"tiff", "rgb24", 0, B_TIFF_FORMAT, "image/tiff", "TIFF image", 0.8f},
};

// Memory order of the platform's colour spaces: B_RGB32 is B, G, R, unused on this
// little-endian machine, the _BIG spaces the other way round.
AVPixelFormat SourcePixelFormat(color_space space)
{
    // Colour spaces not listed give AV_PIX_FMT_NONE, which ReadHeader turns into B_NO_TRANSLATOR
    // before any pixel is read.
    switch (space) {
        case B_RGB32: return AV_PIX_FMT_BGR0;
        case B_RGB32_BIG: return AV_PIX_FMT_0RGB;
        case B_RGB24: return AV_PIX_FMT_BGR24;
        case B_RGB24_BIG: return AV_PIX_FMT_RGB24;
        case B_RGB16: return AV_PIX_FMT_RGB565LE;
        case B_RGB16_BIG: return AV_PIX_FMT_RGB565BE;
        case B_RGB15: return AV_PIX_FMT_RGB555LE;
        case B_RGB15_BIG: return AV_PIX_FMT_RGB555BE;
        case B_GRAY8: return AV_PIX_FMT_GRAY8;
        default: return AV_PIX_FMT_NONE;
    }
}

// The parameter is a reference to an array, so sizeof gives its full length; snprintf cuts longer
// text and still ends it with a zero.
void CopyText(char (&to)[B_TRANSLATION_TEXT_LENGTH], const char* from)
{
    snprintf(to, sizeof(to), "%s", from);
}

// The encoder's list ends with AV_PIX_FMT_NONE. An encoder that publishes no list is refused, as
// nothing confirms that it takes the format.
bool EncoderTakes(const AVCodec* codec, AVPixelFormat wanted)
{
    if (codec->pix_fmts == nullptr)
        return false;
    for (const AVPixelFormat* at = codec->pix_fmts; *at != AV_PIX_FMT_NONE; at++) {
        if (*at == wanted)
            return true;
    }
    return false;
}

bool IsYUV(AVPixelFormat format)
{
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // Lacking the RGB flag is not enough, since grey formats lack it too; three components are
    // needed as well. So yuv444p passes, while rgb24 and gray8 do not.
    return descriptor != nullptr && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) == 0
           && descriptor->nb_components >= 3;
}

// Reads exactly size bytes at position; B_ILLEGAL_DATA when the source ends first.
status_t ReadFully(BPositionIO* source, off_t position, uint8* buffer, size_t size)
{
    while (size > 0) {
        // ReadAt may return fewer bytes than asked for, so the loop goes on from where the last
        // read ended.
        ssize_t read = source->ReadAt(position, buffer, size);
        if (read < 0)
            return static_cast<status_t>(read);
        if (read == 0)
            return B_ILLEGAL_DATA;
        position += read;
        buffer += read;
        size -= static_cast<size_t>(read);
    }
    return B_OK;
}

}  // namespace

const ImageEncoderTranslator::Format* ImageEncoderTranslator::KnownFormats(int32* outCount)
{
    if (outCount != nullptr)
        *outCount = static_cast<int32>(std::size(kFormats));
    return kFormats;
}

// Each check rules out a failure that would otherwise show up only in Encode: no such encoder, not
// a video encoder, a pixel layout it does not take, or one the scaler cannot produce. Null tells
// the roster to leave the format out.
std::unique_ptr<ImageEncoderTranslator> ImageEncoderTranslator::Create(const Format& format)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(format.encoder);
    AVPixelFormat pixels = av_get_pix_fmt(format.pixelFormat);
    if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO || pixels == AV_PIX_FMT_NONE
        || !EncoderTakes(codec, pixels) || !sws_isSupportedOutput(pixels))
        return nullptr;
    return std::unique_ptr<ImageEncoderTranslator>(
        new ImageEncoderTranslator(format, codec, pixels));
}

ImageEncoderTranslator::ImageEncoderTranslator(const Format& wanted, const AVCodec* encoder,
                                               int pixels)
    : format(wanted), codec(encoder), pixelFormat(pixels), input(), output()
{
    // For the PNG entry this gives "PNG images" and "Writes PNG images with FFmpeg's png encoder,
    // from rgb24 pixels."
    translatorName = std::string(format.name) + "s";
    translatorInfo = std::string("Writes ") + format.name + "s with FFmpeg's " + format.encoder
                     + " encoder, from " + format.pixelFormat + " pixels.";

    input.type = B_TRANSLATOR_BITMAP;
    input.group = B_TRANSLATOR_BITMAP;
    input.quality = 1.0f;
    input.capability = 0.6f;
    CopyText(input.MIME, B_TRANSLATOR_BITMAP_MIME);
    CopyText(input.name, B_TRANSLATOR_BITMAP_NAME);

    output.type = format.type;
    output.group = B_TRANSLATOR_BITMAP;
    // The table's quality describes the output only. Identify reports the input's 1.0, so this
    // value does not affect the roster's choice.
    output.quality = format.quality;
    output.capability = 0.6f;
    CopyText(output.MIME, format.mime);
    CopyText(output.name, format.name);
}

const translation_format* ImageEncoderTranslator::InputFormats(int32* outCount) const
{
    if (outCount != nullptr)
        *outCount = 1;
    // Points at a member, so it stays valid as long as the translator does.
    return &input;
}

const translation_format* ImageEncoderTranslator::OutputFormats(int32* outCount) const
{
    if (outCount != nullptr)
        *outCount = 1;
    return &output;
}

// The status matters to the roster, which prefers any other failure to B_NO_TRANSLATOR. Data that
// is too short for a header, or in a colour space the scaler cannot read, counts as not ours; a
// header that fails Validate, or a stream shorter than it promises, is reported as such. The
// header is read at an explicit offset with no Seek, so the next translator can start from the
// same place.
status_t ImageEncoderTranslator::ReadHeader(BPositionIO* source, uint32 outType,
                                            TranslatorBitmap* header) const
{
    if (!WritesType(outType))
        return B_NO_TRANSLATOR;
    if (source == nullptr)
        return B_BAD_VALUE;
    off_t at = source->Position();
    if (at < 0)
        return static_cast<status_t>(at);
    uint8 bytes[TranslatorBitmap::kSize];
    status_t read = ReadFully(source, at, bytes, sizeof(bytes));
    if (read == B_ILLEGAL_DATA)
        return B_NO_TRANSLATOR;  // too short to be a bitmap stream at all
    if (read != B_OK)
        return read;
    *header = TranslatorBitmap::Unflatten(bytes);
    status_t valid = header->Validate();
    if (valid != B_OK)
        return valid;
    AVPixelFormat from = SourcePixelFormat(header->colors);
    if (from == AV_PIX_FMT_NONE || !sws_isSupportedInput(from))
        return B_NO_TRANSLATOR;
    // A stream that says how long it is must hold all the pixels its header promises.
    off_t size = 0;
    // With the header at 0 and 100 bytes of pixels, a size of 132 passes and 131 does not. If the
    // source cannot tell its size, the check is skipped and Translate's ReadFully finds the early
    // end.
    if (source->GetSize(&size) == B_OK
        && size - at < static_cast<off_t>(TranslatorBitmap::kSize) + header->dataSize)
        return B_ILLEGAL_DATA;
    return B_OK;
}

status_t ImageEncoderTranslator::Identify(BPositionIO* source, const translation_format*,
                                          BMessage*, translator_info* outInfo, uint32 outType)
{
    if (outInfo == nullptr)
        return B_BAD_VALUE;
    TranslatorBitmap header;
    status_t status = ReadHeader(source, outType, &header);
    if (status != B_OK)
        return status;
    outInfo->type = input.type;
    // The roster fills in the id, as a translator does not know its own.
    outInfo->translator = 0;
    outInfo->group = input.group;
    outInfo->quality = input.quality;
    outInfo->capability = input.capability;
    CopyText(outInfo->name, input.name);
    CopyText(outInfo->MIME, input.MIME);
    return B_OK;
}

// The translator_info is ignored: the header is read and checked again here, so the result depends
// on the source alone.
status_t ImageEncoderTranslator::Translate(BPositionIO* source, const translator_info*,
                                           BMessage*, uint32 outType, BPositionIO* destination)
{
    if (destination == nullptr)
        return B_BAD_VALUE;
    TranslatorBitmap header;
    status_t status = ReadHeader(source, outType, &header);
    if (status != B_OK)
        return status;
    // ReadHeader has not moved the source, so this is still the start of the header and the pixels
    // begin 32 bytes later.
    off_t at = source->Position();
    // Not zero-filled first: every byte is read over.
    std::unique_ptr<uint8[]> pixels(new (std::nothrow) uint8[header.dataSize]);
    if (!pixels)
        return B_NO_MEMORY;
    status = ReadFully(source, at + static_cast<off_t>(TranslatorBitmap::kSize), pixels.get(),
                       header.dataSize);
    if (status != B_OK)
        return status;
    // Moves the source just past this bitmap: from 0 with 100 bytes of pixels, to 132. This
    // happens before encoding, so the source has advanced even if Encode fails.
    source->Seek(at + static_cast<off_t>(TranslatorBitmap::kSize + header.dataSize), SEEK_SET);
    return Encode(header, pixels.get(), destination);
}

status_t ImageEncoderTranslator::Encode(const TranslatorBitmap& header, const uint8* pixels,
                                        BPositionIO* destination) const
{
    const int width = header.Width();
    const int height = header.Height();
    const AVPixelFormat to = static_cast<AVPixelFormat>(pixelFormat);
    const bool yuv = IsYUV(to);

    // The handles free their objects on every return below, early ones included.
    CodecContextHandle context(avcodec_alloc_context3(codec));
    FrameHandle frame(av_frame_alloc());
    PacketHandle packet(av_packet_alloc());
    if (!context || !frame || !packet)
        return B_NO_MEMORY;

    // The encoder reads these settings when it is opened, so they must all be in place before
    // avcodec_open2.
    context->width = width;
    context->height = height;
    context->pix_fmt = to;
    context->time_base = AVRational{1, 25};
    // Stills are full range, as JPEG files are read.
    context->color_range = yuv ? AVCOL_RANGE_JPEG : AVCOL_RANGE_UNSPECIFIED;
    // One picture on one thread: frame threads would only wait, and slice threads cost the
    // JPEG encoder its optimal Huffman tables (files half as large again for the same pixels).
    context->thread_count = 1;
    // The quality is given in FFmpeg's lambda units: quantiser 2 times FF_QP2LAMBDA (118) is 236.
    // Formats with qscale 0 keep the encoder's defaults.
    if (format.qscale > 0) {
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * format.qscale;
    }
    int result = avcodec_open2(context.get(), codec, nullptr);
    if (result < 0)
        return StatusForAVError(result);

    // av_frame_get_buffer sizes the planes from the format, width and height, so these come first.
    // It may pad the rows, which is why the scaler is given frame->linesize.
    frame->format = to;
    frame->width = width;
    frame->height = height;
    frame->color_range = context->color_range;
    frame->quality = context->global_quality;
    result = av_frame_get_buffer(frame.get(), 0);
    if (result < 0)
        return StatusForAVError(result);

    const AVPixelFormat from = SourcePixelFormat(header.colors);
    // Both sides have the same size, so only the pixel layout changes and point sampling needs no
    // filter between pixels.
    ScaleContextHandle scaler(sws_getContext(width, height, from, width, height, to,
                                             SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT,
                                             nullptr, nullptr, nullptr));
    if (!scaler)
        return B_NO_MEMORY;
    if (yuv) {
        // JPEG's matrix (BT.601) at full range on both sides.
        const int* matrix = sws_getCoefficients(SWS_CS_ITU601);
        // The two 1s select full range for source and target; brightness 0 and the 16.16 value 1
        // << 16, which is 1.0, leave brightness, contrast and saturation unchanged.
        sws_setColorspaceDetails(scaler.get(), matrix, 1, matrix, 1, 0, 1 << 16, 1 << 16);
    }
    // The source formats are packed, so only the first plane is used. The stride is the header's
    // rowBytes because rows may carry padding beyond their pixels.
    const uint8_t* sourcePlanes[4] = {pixels, nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {static_cast<int>(header.rowBytes), 0, 0, 0};
    // sws_scale returns the number of rows it produced; anything other than the full height means
    // the picture is incomplete.
    if (sws_scale(scaler.get(), sourcePlanes, sourceStrides, 0, height, frame->data,
                  frame->linesize) != height)
        return B_ERROR;

    // Everything is encoded first, so a failure leaves the destination as it was.
    std::vector<uint8> encoded;
    // The null frame sent afterwards marks the end of input. Without it the encoder could keep
    // waiting for more frames, and the loop below would not reach AVERROR_EOF.
    result = avcodec_send_frame(context.get(), frame.get());
    if (result >= 0)
        result = avcodec_send_frame(context.get(), nullptr);
    if (result < 0)
        return StatusForAVError(result);
    for (;;) {
        result = avcodec_receive_packet(context.get(), packet.get());
        if (result == AVERROR_EOF)
            break;
        if (result < 0)
            return StatusForAVError(result);
        // The bytes belong to the packet, so they are copied before av_packet_unref releases them
        // for the next round.
        encoded.insert(encoded.end(), packet->data, packet->data + packet->size);
        av_packet_unref(packet.get());
    }
    // An encoder that ends without giving any bytes counts as a failure, so no empty image is
    // reported as written.
    if (encoded.empty())
        return B_ERROR;
    return destination->WriteExactly(encoded.data(), encoded.size());
}
