// Decodes the packets of one video codec (an AVCodecID: DV, Motion JPEG, whatever a file
// holds) into frames, and hands each frame to a picture converter for a bitmap. One thread at
// a time.
#pragma once

#include <memory>

#include "platform/media/ffmpeg/FfmpegPictureConverter.h"
#include "platform/media/ffmpeg/FfmpegPointers.h"

struct AVCodecParameters;

class FfmpegVideoDecoder {
public:
    enum class Delay {
        kNone,    // a frame out for every packet in (slice threads only): live encoded input
        kAllowed  // frame threads too, frames come out a few packets late: files read ahead
    };

    // parameters: a demuxer's stream parameters (extradata, size), or null for a codec whose
    // packets say it all (DV, Motion JPEG). B_MEDIA_BAD_FORMAT when FFmpeg has no decoder.
    static status_t Create(int codecId, const AVCodecParameters* parameters, Delay delay,
                           std::unique_ptr<FfmpegVideoDecoder>* outDecoder);
    // The AVCodecID of the decoder FFmpeg's tools call by this name ("dvvideo"), or 0.
    static int CodecNamed(const char* name);
    ~FfmpegVideoDecoder();
    FfmpegVideoDecoder(const FfmpegVideoDecoder&) = delete;
    FfmpegVideoDecoder& operator=(const FfmpegVideoDecoder&) = delete;

    // One packet in; its time (any unit) comes back with its frame. A null packet drains.
    // B_MEDIA_BAD_FORMAT for data the decoder refuses.
    status_t Send(const AVPacket* packet);
    status_t Send(const void* data, size_t size, int64 time);
    // The next decoded frame, held until the next call: B_OK with its time, B_WOULD_BLOCK
    // when the decoder needs another packet, B_LAST_BUFFER_ERROR when drained.
    status_t Receive(int64* outTime);
    // The frame Receive held, converted.
    status_t ConvertTo(const FfmpegPictureConverter::Destination& to);
    // Sends one packet and converts the frame it gave: B_WOULD_BLOCK when it gave none.
    status_t Decode(const void* data, size_t size, const FfmpegPictureConverter::Destination& to);
    // Forgets what is in flight, as before a seek.
    void Flush();

    const AVFrame* Frame() const { return fHasFrame ? fFrame.get() : nullptr; }
    const AVCodecContext* Context() const { return fContext.get(); }

private:
    FfmpegVideoDecoder() = default;

    CodecContextPointer fContext;
    PacketPointer fPacket;
    FramePointer fFrame;
    bool fHasFrame = false;
    FfmpegPictureConverter fConverter;
};
