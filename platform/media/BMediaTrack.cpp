/*
 * Sends the frames of one track to the muxer of its media file, either through an encoder or as
 * chunks that are already encoded. Whether fEncoder is set decides which of the two write calls
 * works; the other returns B_NOT_ALLOWED. Both ask the file's state first, and both advance
 * fFrameCount, which supplies the time or position of what is written next.
 */
#include "platform/media/BMediaTrack.h"

#include "platform/media/BMediaFile.h"
#include "platform/media/ffmpeg/FfmpegEncoder.h"
#include "platform/media/ffmpeg/FfmpegMuxer.h"
#include "platform/support/Errors.h"

BMediaTrack::BMediaTrack(BMediaFile* file, int32 stream, const media_format& format,
                         std::unique_ptr<FfmpegEncoder> encoder)
    : fFile(file), fStream(stream), fFormat(format), fEncoder(std::move(encoder))
{
}

BMediaTrack::~BMediaTrack() = default;

status_t BMediaTrack::EncodedFormat(media_format* outFormat) const
{
    if (outFormat == nullptr)
        return B_BAD_VALUE;
    *outFormat = fFormat;
    return B_OK;
}

status_t BMediaTrack::CheckWritable() const
{
    // The state is read from the file at each call, so a track stops accepting data as soon as the
    // file leaves the committed state.
    return fFile->fState == BMediaFile::State::committed ? B_OK : B_NOT_ALLOWED;
}

status_t BMediaTrack::WriteFrames(const void* data, int64 frameCount, media_encode_info* info)
{
    if (status_t status = CheckWritable(); status != B_OK)
        return status;
    if (fEncoder == nullptr)
        return B_NOT_ALLOWED;
    if (data == nullptr || frameCount <= 0)
        return B_BAD_VALUE;
    const auto* frame = static_cast<const uint8*>(data);
    float rate = fFormat.u.raw_video.field_rate;
    bool keyFrame = info != nullptr && (info->flags & B_MEDIA_KEY_FRAME) != 0;
    // At a rate of 30, i = 1 gives 33,333 and i = 2 gives 66,666. Each time is worked out from the
    // index, not by adding a rounded step, so truncation errors do not pile up.
    for (int64 i = 0; i < frameCount; i++) {
        // The exporter's own rule for frame n: 1,000,000 × n / rate, truncated.
        bigtime_t start = info != nullptr
                              ? info->start_time + static_cast<bigtime_t>(1000000.0 * i / rate)
                              : static_cast<bigtime_t>(1000000.0 * fFrameCount / rate);
        // A failure ends the call midway: the frames before it are already encoded and stay
        // counted in fFrameCount.
        status_t status = fEncoder->Encode(frame, start, keyFrame, *fFile->fMuxer, fStream);
        if (status != B_OK)
            return status;
        frame += fEncoder->FrameBytes();
        fFrameCount++;
    }
    return B_OK;
}

status_t BMediaTrack::WriteChunk(const void* data, size_t size, uint32 flags)
{
    if (status_t status = CheckWritable(); status != B_OK)
        return status;
    if (fEncoder != nullptr)
        return B_NOT_ALLOWED;
    // The count before this chunk serves as its position, and a failed chunk does not use one up.
    status_t status = fFile->fMuxer->WriteChunk(fStream, data, size, fFrameCount,
                                                (flags & B_MEDIA_KEY_FRAME) != 0);
    if (status == B_OK)
        fFrameCount++;
    return status;
}

status_t BMediaTrack::Flush()
{
    if (fEncoder == nullptr)
        return B_OK;
    return fEncoder->Flush(*fFile->fMuxer, fStream);
}
