// One container being written: an FFmpeg muxer whose bytes go to a BDataIO through a custom
// I/O context (seekable when the destination is a BPositionIO, as the QuickTime and AVI
// headers need). Streams are added first, then the header, packets and the trailer, in that
// order. The destination is not owned and must outlive the muxer. One thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "platform/media/ffmpeg/FfmpegDv.h"
#include "platform/media/ffmpeg/FfmpegFormats.h"
#include "platform/media/ffmpeg/FfmpegPointers.h"
#include "platform/media/ffmpeg/FfmpegTime.h"

class BDataIO;
class BPositionIO;

class FfmpegMuxer {
public:
    static status_t Create(const FfmpegFamily& family, BDataIO* destination,
                           std::unique_ptr<FfmpegMuxer>* outMuxer);
    ~FfmpegMuxer();
    FfmpegMuxer(const FfmpegMuxer&) = delete;
    FfmpegMuxer& operator=(const FfmpegMuxer&) = delete;

    const FfmpegFamily& Family() const { return fFamily; }
    // Whether encoders must put their set-up data in the header instead of the frames.
    bool WantsGlobalHeader() const;

    // A stream fed by an opened encoder; its packets come in the encoder's time base.
    status_t AddStream(const AVCodecContext* encoder, int32* outIndex);
    // A stream of DV frames copied as they come, one tick a frame.
    status_t AddDvStream(uint32 width, uint32 height, const FfmpegDv::Profile& profile,
                         int32* outIndex);
    status_t SetCopyright(const char* text);

    status_t WriteHeader();
    // Takes the packet's contents; its times are in the time base its stream was added with.
    status_t WritePacket(int32 stream, AVPacket* packet);
    // One frame of a copied stream at tick pts; a raw DV file takes its bytes as they are.
    status_t WriteChunk(int32 stream, const void* data, size_t size, int64 pts, bool keyFrame);
    status_t WriteTrailer();

private:
    FfmpegMuxer(const FfmpegFamily& family, BDataIO* destination);

    friend struct FfmpegMuxerIo;  // the I/O context's callbacks
    int Write(const uint8* data, int size);
    int64 Seek(int64 offset, int whence);

    // The status of an FFmpeg result, the destination's own error first; flushes what the
    // I/O context still holds so that a failing write shows at the call that made it.
    status_t Flushed(int result);

    const FfmpegFamily& fFamily;
    BDataIO* fDestination;
    BPositionIO* fPositionIO;  // the destination when it can seek, else null
    status_t fIoStatus = B_OK;
    IoContextPointer fIo;
    FormatContextPointer fContext;  // after fIo: freed before it
    std::vector<FfmpegRational> fSourceTimeBases;
    bool fHeaderWritten = false;
};
