// Owning pointers for what FFmpeg hands out, and FFmpeg's errors as the platform's statuses.
// Only forward declarations here, so that a header holding these needs no FFmpeg header.
#pragma once

#include <memory>

#include "platform/support/SupportDefs.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwsContext;

struct FfmpegDeleter {
    void operator()(AVCodecContext* context) const;
    void operator()(AVFormatContext* context) const;  // a caller's I/O context stays open
    void operator()(AVFrame* frame) const;
    void operator()(AVIOContext* io) const;           // with its buffer
    void operator()(AVPacket* packet) const;
    void operator()(SwsContext* scaler) const;
};

using CodecContextPointer = std::unique_ptr<AVCodecContext, FfmpegDeleter>;
using FormatContextPointer = std::unique_ptr<AVFormatContext, FfmpegDeleter>;
using FramePointer = std::unique_ptr<AVFrame, FfmpegDeleter>;
using IoContextPointer = std::unique_ptr<AVIOContext, FfmpegDeleter>;
using PacketPointer = std::unique_ptr<AVPacket, FfmpegDeleter>;
using ScalerPointer = std::unique_ptr<SwsContext, FfmpegDeleter>;

// An AVERROR as a status: errno values through the platform's mapping, the rest as a failure
// of the media writer.
status_t status_for_averror(int error);

// Keeps the libraries' notes and warnings off a desktop program's standard error; errors
// still show. A level set by someone else is left alone.
void quiet_ffmpeg_log();
