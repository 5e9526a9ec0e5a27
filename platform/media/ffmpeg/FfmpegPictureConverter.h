// Turns a picture in any pixel format FFmpeg knows into one of the platform's bitmaps (B_RGB16
// or B_RGB32, rows of a given length), scaling it when the sizes differ. The libswscale
// context is kept while the source and destination stay the same, so a stream of pictures
// pays for it once. One thread at a time.
#pragma once

#include "platform/interface/GraphicsDefs.h"
#include "platform/media/ffmpeg/FfmpegPointers.h"

class FfmpegPictureConverter {
public:
    // A picture as planes and their strides, not owned.
    struct Picture {
        int format = -1;  // an AVPixelFormat; the JPEG (yuvj) formats are full range
        int32 width = 0;
        int32 height = 0;
        const uint8* planes[4] = {};
        int strides[4] = {};
        bool fullRange = false;  // YUV values over 0..255 instead of 16..235
        int colourMatrix = -1;   // an AVColorSpace; -1: by size (BT.709 from 720 lines up)
    };

    // Where the picture goes: a bitmap's bits.
    struct Destination {
        void* bits = nullptr;
        uint32 bytesPerRow = 0;
        uint32 width = 0;
        uint32 height = 0;
        color_space space = B_NO_COLOR_SPACE;  // B_RGB16 or B_RGB32
    };

    FfmpegPictureConverter() = default;
    ~FfmpegPictureConverter();
    FfmpegPictureConverter(const FfmpegPictureConverter&) = delete;
    FfmpegPictureConverter& operator=(const FfmpegPictureConverter&) = delete;

    // B_BAD_VALUE for a missing or too small destination, B_MEDIA_BAD_FORMAT for a pixel
    // format libswscale cannot read or a colour space other than B_RGB16 and B_RGB32.
    status_t Convert(const Picture& picture, const Destination& to);
    // A decoded frame, with its own range and matrix.
    status_t Convert(const AVFrame& frame, const Destination& to);

    // The AVPixelFormat of a platform colour space, or -1 (AV_PIX_FMT_NONE).
    static int PixelFormatFor(color_space space);
    // The AVPixelFormat FFmpeg's tools call by this name ("yuv420p"), or -1.
    static int PixelFormatNamed(const char* name);

private:
    struct Key {
        int sourceFormat = -1;
        int32 sourceWidth = 0;
        int32 sourceHeight = 0;
        int targetFormat = -1;
        uint32 targetWidth = 0;
        uint32 targetHeight = 0;
        bool fullRange = false;
        int colourMatrix = -1;
        bool operator==(const Key&) const = default;
    };

    status_t Prepare(const Key& key);
    status_t Scale(const AVFrame& source, const Destination& to, int targetFormat);

    Key fKey;
    ScalerPointer fScaler;
    FramePointer fSource;  // a Picture's planes while they are converted
    FramePointer fTarget;  // the destination's bits while they are written
};
