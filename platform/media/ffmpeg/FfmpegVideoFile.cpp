/*
 * Pulls packets from a demuxer, feeds those of one video stream to a decoder and gives each frame
 * a strictly growing time that starts at zero. Open makes the object and OpenStream fills it;
 * ReadFrame then goes back and forth between decoder and demuxer until a frame or an error comes
 * out, and ConvertTo works on the frame the decoder still holds. fDraining, fFirstSeen and
 * fLastTime describe one pass through the file, and Rewind resets them for the next.
 */
#include "platform/media/ffmpeg/FfmpegVideoFile.h"

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "platform/media/ffmpeg/FfmpegVideoDecoder.h"

namespace {

constexpr AVRational kMicroseconds = {1, 1000000};
constexpr AVRational kFallbackRate = {25, 1};

}  // namespace

FfmpegVideoFile::~FfmpegVideoFile()
{
    // Closes the file too: the context opened its own I/O.
    if (fContext != nullptr) {
        // The pointer's own deleter frees the context without closing its input, so the context is
        // released from it and closed here.
        AVFormatContext* context = fContext.release();
        avformat_close_input(&context);
    }
}

status_t FfmpegVideoFile::Open(const char* path, std::unique_ptr<FfmpegVideoFile>* outFile,
                               std::string* why)
{
    std::string ignored;
    // A local string stands in for a null why, so the code below can write through it without
    // checking.
    if (why == nullptr)
        why = &ignored;
    if (path == nullptr || path[0] == '\0') {
        *why = "no file named";
        return B_BAD_VALUE;
    }
    std::unique_ptr<FfmpegVideoFile> self(new FfmpegVideoFile);
    self->fPath = path;
    status_t status = self->OpenStream(why);
    if (status != B_OK)
        return status;
    *outFile = std::move(self);
    return B_OK;
}

status_t FfmpegVideoFile::OpenStream(std::string* why)
{
    quiet_ffmpeg_log();
    AVFormatContext* context = nullptr;
    int result = avformat_open_input(&context, fPath.c_str(), nullptr, nullptr);
    if (result < 0) {
        // A file that is there but no container FFmpeg knows is the file's fault, not the
        // system's.
        if (result == AVERROR_INVALIDDATA) {
            *why = "not a media file FFmpeg can read";
            return B_MEDIA_BAD_FORMAT;
        }
        status_t status = status_for_averror(result);
        *why = result == AVERROR(ENOENT) ? "no such file" : "cannot open it";
        return status;
    }
    // From here on the destructor closes the file, so the failures below can simply return. A
    // failed avformat_open_input has freed its context already.
    fContext.reset(context);
    if (avformat_find_stream_info(context, nullptr) < 0) {
        *why = "not a media file FFmpeg can read";
        return B_MEDIA_BAD_FORMAT;
    }
    fStream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (fStream < 0) {
        *why = "it holds no video";
        return B_MEDIA_BAD_FORMAT;
    }
    AVStream* stream = context->streams[fStream];
    const AVCodecParameters* parameters = stream->codecpar;
    const char* codecName = avcodec_get_name(parameters->codec_id);
    status_t status = FfmpegVideoDecoder::Create(parameters->codec_id, parameters,
                                                 FfmpegVideoDecoder::Delay::kAllowed, &fDecoder);
    if (status != B_OK) {
        *why = std::string("no decoder for its ") + codecName + " video";
        return status;
    }
    if (parameters->width <= 0 || parameters->height <= 0) {
        *why = "its video has no size";
        return B_MEDIA_BAD_FORMAT;
    }
    fPacket.reset(av_packet_alloc());
    if (fPacket == nullptr)
        return B_NO_MEMORY;
    AVRational rate = av_guess_frame_rate(context, stream, nullptr);
    // An unknown rate, or one outside 0.1 to 1000 frames a second, would give a useless frame
    // duration, so 25 is assumed.
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000.0 || av_q2d(rate) < 0.1)
        rate = kFallbackRate;
    fDescription.width = parameters->width;
    fDescription.height = parameters->height;
    fDescription.frameRate = {rate.num, rate.den};
    // One tick of the inverted rate in microseconds: 25/1 gives 40000, 30000/1001 gives 33367.
    fDescription.frameDuration = av_rescale_q(1, av_inv_q(rate), kMicroseconds);
    fDescription.codec = codecName;
    fDescription.container = context->iformat->name;
    return B_OK;
}

status_t FfmpegVideoFile::ReadFrame(bigtime_t* outTime)
{
    // The decoder is asked first and a packet is read when it blocks, so Send finds it ready for
    // input.
    while (true) {
        int64 pts = AV_NOPTS_VALUE;
        status_t status = fDecoder->Receive(&pts);
        if (status == B_OK) {
            AVStream* stream = fContext->streams[fStream];
            bigtime_t time;
            // A frame without a time stamp follows the last one by a frame's duration, or is at 0
            // when it is the first.
            if (pts == AV_NOPTS_VALUE) {
                time = fLastTime < 0 ? 0 : fLastTime + fDescription.frameDuration;
            } else {
                // Many files start above zero. With a time base of 1/90000 and a first stamp of
                // 3600, a stamp of 7200 becomes 3600 ticks, or 40000 µs.
                if (!fFirstSeen) {
                    fFirstPts = pts;
                    fFirstSeen = true;
                }
                time = av_rescale_q(pts - fFirstPts, stream->time_base, kMicroseconds);
            }
            // Times only grow, whatever the file says.
            if (fLastTime >= 0 && time <= fLastTime)
                time = fLastTime + 1;
            fLastTime = time;
            if (outTime != nullptr)
                *outTime = time;
            return B_OK;
        }
        if (status != B_WOULD_BLOCK)
            return status;
        AVPacket* packet = fPacket.get();
        int result = av_read_frame(fContext.get(), packet);
        // At the end the null packet is sent once; the loop then collects the frames still in the
        // decoder until Receive reports B_LAST_BUFFER_ERROR. Read errors after that point count as
        // the end too.
        if (result == AVERROR_EOF || (result < 0 && fDraining)) {
            if (!fDraining) {
                fDraining = true;
                fDecoder->Send(nullptr);
            }
            continue;
        }
        if (result < 0)
            return status_for_averror(result);
        if (packet->stream_index != fStream) {
            av_packet_unref(packet);
            continue;
        }
        status = fDecoder->Send(packet);
        // Released before the status is checked, so a refused packet is gone and the next call
        // reads the one after it.
        av_packet_unref(packet);
        if (status != B_OK)
            return status;
    }
}

status_t FfmpegVideoFile::ConvertTo(const FfmpegPictureConverter::Destination& to)
{
    return fDecoder->ConvertTo(to);
}

status_t FfmpegVideoFile::Rewind()
{
    // Discards frames from the old position and ends any drain, without which the decoder would
    // take no more packets.
    fDecoder->Flush();
    fDraining = false;
    fLastTime = -1;
    fFirstSeen = false;
    AVStream* stream = fContext->streams[fStream];
    int64 start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    // The backward flag lands on a key frame at or before the start, where decoding can begin.
    if (av_seek_frame(fContext.get(), fStream, start, AVSEEK_FLAG_BACKWARD) >= 0)
        return B_OK;
    // Some raw streams cannot seek: read them again from the beginning.
    AVFormatContext* context = fContext.release();
    avformat_close_input(&context);
    fDecoder.reset();
    std::string ignored;
    // Opens fPath again from nothing, so the stream index, decoder, packet and description are all
    // set anew.
    return OpenStream(&ignored);
}
