// Owning handles of the FFmpeg objects the translators make, so that every return path frees
// them. Only sources under platform/translation/ include this.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "platform/support/SupportDefs.h"

struct CodecContextFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleContextFree {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

using CodecContextHandle = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FrameHandle = std::unique_ptr<AVFrame, FrameFree>;
using PacketHandle = std::unique_ptr<AVPacket, PacketFree>;
using ScaleContextHandle = std::unique_ptr<SwsContext, ScaleContextFree>;

// The platform's status for an FFmpeg error: errno-based ones map as errno does, FFmpeg's own
// (bad data, missing encoder, ...) become B_ERROR.
status_t StatusForAVError(int error);
