#include "platform/media/BMediaFile.h"

#include "platform/media/BMediaTrack.h"
#include "platform/media/ffmpeg/FfmpegDv.h"
#include "platform/media/ffmpeg/FfmpegEncoder.h"
#include "platform/media/ffmpeg/FfmpegFormats.h"
#include "platform/media/ffmpeg/FfmpegMuxer.h"
#include "platform/media/ffmpeg/FfmpegTime.h"
#include "platform/support/Errors.h"

BMediaFile::BMediaFile(BDataIO* destination, const media_file_format* fileFormat, int32 flags)
    : fFlags(flags)
{
    if (destination == nullptr || fileFormat == nullptr) {
        fInitStatus = B_BAD_VALUE;
        return;
    }
    const FfmpegFamily* family = FfmpegFormats::Default().FindFamily(fileFormat->short_name);
    if (family == nullptr) {
        fInitStatus = B_MEDIA_BAD_FORMAT;
        return;
    }
    fInitStatus = FfmpegMuxer::Create(*family, destination, &fMuxer);
}

BMediaFile::~BMediaFile()
{
    // A file still building has no header to complete, so it gets no trailer. The close status is
    // lost here; a caller who must know of a failed write calls CloseFile itself.
    if (fState == State::committed)
        CloseFile();
    // The tracks' encoders go before the muxer they write into.
    fTracks.clear();
}

BMediaTrack* BMediaFile::CreateTrack(media_format* format, const media_codec_info* codec,
                                     uint32)
{
    if (fInitStatus != B_OK || fState != State::building || format == nullptr
        || format->type != B_MEDIA_RAW_VIDEO)
        return nullptr;
    const FfmpegFormats& formats = FfmpegFormats::Default();
    const FfmpegCodec* chosen
        = formats.FindCodec(fMuxer->Family(), codec != nullptr ? codec->short_name : nullptr);
    if (chosen == nullptr)
        return nullptr;

    const media_raw_video_format& raw = format->u.raw_video;
    FfmpegEncoder::Input input;
    input.width = raw.display.line_width;
    input.height = raw.display.line_count;
    input.bytesPerRow = raw.display.bytes_per_row;
    input.space = raw.display.format;
    input.fieldRate = raw.field_rate;
    std::unique_ptr<FfmpegEncoder> encoder;
    FfmpegRational timeBase
        = FfmpegTime::TrackTimeBase(raw.field_rate, fMuxer->Family().countsFrames);
    if (FfmpegEncoder::Create(*chosen, input, timeBase, fMuxer->WantsGlobalHeader(), &encoder)
        != B_OK)
        return nullptr;
    // The encoder comes before its stream because AddStream takes the encoder's context. If either
    // step fails, the unique_ptr frees the encoder and the track list stays as it was.
    int32 stream = -1;
    if (fMuxer->AddStream(encoder->Context(), &stream) != B_OK)
        return nullptr;
    fTracks.emplace_back(new BMediaTrack(this, stream, *format, std::move(encoder)));
    return fTracks.back().get();
}

BMediaTrack* BMediaFile::CreateTrack(media_format* format, uint32)
{
    if (fInitStatus != B_OK || fState != State::building || format == nullptr
        || format->type != B_MEDIA_ENCODED_VIDEO
        || !FfmpegFormats::Default().TakesDvFrames(fMuxer->Family()))
        return nullptr;
    const media_encoded_video_format& encoded = format->u.encoded_video;
    FfmpegDv::Profile profile;
    if (!FfmpegDv::Find(encoded.output.display.line_width, encoded.output.display.line_count,
                        encoded.output.field_rate, encoded.frame_size, &profile))
        return nullptr;
    int32 stream = -1;
    if (fMuxer->AddDvStream(encoded.output.display.line_width,
                            encoded.output.display.line_count, profile, &stream)
        != B_OK)
        return nullptr;
    // These frames arrive already encoded, so the track gets a null encoder.
    fTracks.emplace_back(new BMediaTrack(this, stream, *format, nullptr));
    return fTracks.back().get();
}

status_t BMediaFile::AddCopyright(const char* text)
{
    if (fInitStatus != B_OK)
        return fInitStatus;
    if (fState != State::building)
        return B_NOT_ALLOWED;
    return fMuxer->SetCopyright(text);
}

status_t BMediaFile::CommitHeader()
{
    if (fInitStatus != B_OK)
        return fInitStatus;
    if (fState != State::building)
        return B_NOT_ALLOWED;
    status_t status = fMuxer->WriteHeader();
    // A failed header leaves the state at building, so the destructor will not try to close the
    // file.
    if (status == B_OK)
        fState = State::committed;
    return status;
}

status_t BMediaFile::CloseFile()
{
    if (fInitStatus != B_OK)
        return fInitStatus;
    // Closing twice gives B_OK, while closing before the header gives B_NOT_ALLOWED.
    if (fState != State::committed)
        return fState == State::closed ? B_OK : B_NOT_ALLOWED;
    status_t status = B_OK;
    for (const std::unique_ptr<BMediaTrack>& track : fTracks) {
        // A failed flush does not end the loop: the remaining tracks are still flushed and the
        // trailer still written. If track 0 and the trailer both fail, track 0's error is
        // returned.
        status_t flushed = track->Flush();
        if (status == B_OK)
            status = flushed;
    }
    status_t trailer = fMuxer->WriteTrailer();
    if (status == B_OK)
        status = trailer;
    fState = State::closed;
    return status;
}
