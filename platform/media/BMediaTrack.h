// One track of a BMediaFile being written: raw frames through its encoder, or encoded chunks
// copied as they are. Made and owned by its media file.
#pragma once

#include <memory>

#include "platform/media/MediaFormats.h"

class BMediaFile;
class FfmpegEncoder;

class BMediaTrack {
public:
    ~BMediaTrack();
    BMediaTrack(const BMediaTrack&) = delete;
    BMediaTrack& operator=(const BMediaTrack&) = delete;

    // The format the track was created for.
    status_t EncodedFormat(media_format* outFormat) const;
    int64 CountFrames() const { return fFrameCount; }

    // frameCount raw frames laid one after the other (bytes_per_row apart within a frame),
    // frame i at info->start_time + 1,000,000 × i / field rate microseconds, truncated;
    // without info, frame n of the track at 1,000,000 × n / field rate. Times must grow.
    // B_MEDIA_KEY_FRAME in info->flags makes every one of them a key frame; without it the
    // encoder decides.
    // B_NOT_ALLOWED before the header is committed, after the file is closed, or on a track
    // of encoded chunks.
    status_t WriteFrames(const void* data, int64 frameCount, media_encode_info* info = nullptr);
    // One encoded frame, a frame after the last; flags may hold B_MEDIA_KEY_FRAME.
    status_t WriteChunk(const void* data, size_t size, uint32 flags = 0);

private:
    friend class BMediaFile;
    BMediaTrack(BMediaFile* file, int32 stream, const media_format& format,
                std::unique_ptr<FfmpegEncoder> encoder);
    status_t Flush();
    status_t CheckWritable() const;

    BMediaFile* fFile;
    int32 fStream;
    media_format fFormat;
    std::unique_ptr<FfmpegEncoder> fEncoder;  // null for a track of encoded chunks
    int64 fFrameCount = 0;
};
