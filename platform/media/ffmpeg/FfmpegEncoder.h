// One video encoder fed with raw frames in one of the platform's RGB colour spaces: it
// converts each frame to the encoder's pixel format (swscale) and hands every packet that
// comes out to its stream of a muxer. One thread at a time.
#pragma once

#include <memory>

#include "platform/interface/GraphicsDefs.h"
#include "platform/media/ffmpeg/FfmpegFormats.h"
#include "platform/media/ffmpeg/FfmpegPointers.h"
#include "platform/media/ffmpeg/FfmpegTime.h"

class FfmpegMuxer;

class FfmpegEncoder {
public:
    struct Input {
        uint32 width = 0;
        uint32 height = 0;
        uint32 bytesPerRow = 0;  // 0: packed rows
        color_space space = B_NO_COLOR_SPACE;
        float fieldRate = 0.0f;
    };

    // Motion JPEG's fixed quality, as FFmpeg's -q:v (2 is near the best it does).
    static constexpr int kJpegQuality = 2;

    // B_MEDIA_BAD_FORMAT for a colour space, size or rate the encoder cannot take.
    static status_t Create(const FfmpegCodec& codec, const Input& input,
                           FfmpegRational timeBase, bool globalHeader,
                           std::unique_ptr<FfmpegEncoder>* outEncoder);
    ~FfmpegEncoder();
    FfmpegEncoder(const FfmpegEncoder&) = delete;
    FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

    const AVCodecContext* Context() const { return fContext.get(); }
    // Bytes of one input frame.
    size_t FrameBytes() const { return static_cast<size_t>(fInput.bytesPerRow) * fInput.height; }

    // One frame at startTime (microseconds); times must grow by at least one tick. keyFrame
    // makes it one; otherwise the encoder decides.
    status_t Encode(const void* pixels, bigtime_t startTime, bool keyFrame, FfmpegMuxer& muxer,
                    int32 stream);
    // Drains the frames the encoder still holds.
    status_t Flush(FfmpegMuxer& muxer, int32 stream);

private:
    FfmpegEncoder() = default;
    status_t Drain(FfmpegMuxer& muxer, int32 stream);

    Input fInput;
    int fSourceFormat = -1;  // an AVPixelFormat
    uint32 fPackedRow = 0;   // bytes of a row's pixels, without padding
    int64 fFrameTicks = 0;
    int64 fLastPts = 0;
    bool fAnyFrame = false;
    CodecContextPointer fContext;
    ScalerPointer fScaler;  // null when the encoder takes the frames as they are
    FramePointer fSource;   // the caller's pixels while they are converted
    FramePointer fFrame;
    PacketPointer fPacket;
};
