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

    // frameCount raw frames laid one after the other, the first at info->start_time
    // (microseconds; without info, right after the last frame), the others a frame apart.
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
    bigtime_t fNextStart = 0;
};
