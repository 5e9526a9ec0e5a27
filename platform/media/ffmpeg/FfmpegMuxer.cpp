/*
 * Drives an FFmpeg muxer and passes the bytes it produces to fDestination. Create puts an I/O
 * context on the destination and a format context on top of that; the add methods note each
 * stream's source time base, and packets are converted from it once the header has settled the
 * muxer's own. FFmpeg calls back into Write and Seek through FfmpegMuxerIo. The first failed write
 * stays in fIoStatus, and Flushed reports it from every later call that goes through it.
 */
#include "platform/media/ffmpeg/FfmpegMuxer.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "platform/support/BDataIO.h"
#include "platform/support/Errors.h"

namespace {

// Small writes gather in a buffer of this size, 65536 bytes, before Write is called.
constexpr int kIoBufferSize = 64 * 1024;

}  // namespace

// FFmpeg takes plain function pointers, so these static functions turn the opaque pointer, the
// muxer given in Create, back into an object.
struct FfmpegMuxerIo {
#if LIBAVFORMAT_VERSION_MAJOR >= 61
    // From libavformat 61 on the callback's data is const; the signature has to match the one
    // avio_alloc_context expects.
    static int Write(void* opaque, const uint8_t* data, int size)
#else
    static int Write(void* opaque, uint8_t* data, int size)
#endif
    {
        return static_cast<FfmpegMuxer*>(opaque)->Write(data, size);
    }

    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        return static_cast<FfmpegMuxer*>(opaque)->Seek(offset, whence);
    }
};

// The cast gives null for a destination that cannot seek, and that null is what the other methods
// test.
FfmpegMuxer::FfmpegMuxer(const FfmpegFamily& family, BDataIO* destination)
    : fFamily(family),
      fDestination(destination),
      fPositionIO(dynamic_cast<BPositionIO*>(destination))
{
}

// WriteTrailer is not called from here; a caller who wants a finished file must have done so.
FfmpegMuxer::~FfmpegMuxer() = default;

// outMuxer is set on success alone; on an early return the local pointers release what was built.
status_t FfmpegMuxer::Create(const FfmpegFamily& family, BDataIO* destination,
                             std::unique_ptr<FfmpegMuxer>* outMuxer)
{
    if (destination == nullptr)
        return B_BAD_VALUE;
    const AVOutputFormat* format = av_guess_format(family.muxer, nullptr, nullptr);
    if (format == nullptr)
        return B_MEDIA_BAD_FORMAT;

    // Made before the I/O context because its address becomes the callbacks' opaque pointer; the
    // object must stay at that address.
    std::unique_ptr<FfmpegMuxer> muxer(new FfmpegMuxer(family, destination));
    // FFmpeg may free or replace this buffer itself, so it has to come from av_malloc.
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr)
        return B_NO_MEMORY;
    // The 1 opens the context for writing, so there is no read callback.
    AVIOContext* io = avio_alloc_context(buffer, kIoBufferSize, 1, muxer.get(), nullptr,
                                         &FfmpegMuxerIo::Write,
                                         muxer->fPositionIO != nullptr ? &FfmpegMuxerIo::Seek
                                                                       : nullptr);
    if (io == nullptr) {
        // Until the context exists nothing else owns the buffer.
        av_free(buffer);
        return B_NO_MEMORY;
    }
    muxer->fIo.reset(io);
    // Muxers look at this flag to decide whether they may go back and fill in sizes and indexes.
    io->seekable = muxer->fPositionIO != nullptr ? AVIO_SEEKABLE_NORMAL : 0;

    AVFormatContext* context = nullptr;
    int result = avformat_alloc_output_context2(&context, format, nullptr, nullptr);
    if (result < 0 || context == nullptr)
        return status_for_averror(result < 0 ? result : AVERROR(ENOMEM));
    muxer->fContext.reset(context);
    context->pb = io;
    // Tells FFmpeg that pb is the caller's, so it does not close it; fIo owns it.
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    *outMuxer = std::move(muxer);
    return B_OK;
}

// Needs no header yet, so it can be asked before the encoder is created, which is when the encoder
// must know.
bool FfmpegMuxer::WantsGlobalHeader() const
{
    return (fContext->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

status_t FfmpegMuxer::AddStream(const AVCodecContext* encoder, int32* outIndex)
{
    if (fHeaderWritten)
        return B_NOT_ALLOWED;
    AVStream* stream = avformat_new_stream(fContext.get(), nullptr);
    if (stream == nullptr)
        return B_NO_MEMORY;
    int result = avcodec_parameters_from_context(stream->codecpar, encoder);
    if (result < 0)
        return status_for_averror(result);
    // A wish: a muxer that keeps time stamps takes it (QuickTime then has a microsecond track
    // scale), the others put their own in at the header.
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = encoder->framerate;
    // Kept apart because WriteHeader may change stream->time_base; WritePacket converts from this
    // one to that one.
    fSourceTimeBases.push_back({encoder->time_base.num, encoder->time_base.den});
    *outIndex = stream->index;
    return B_OK;
}

// There is no encoder context to copy from, so the stream's parameters are filled in by hand from
// the profile.
status_t FfmpegMuxer::AddDvStream(uint32 width, uint32 height, const FfmpegDv::Profile& profile,
                                  int32* outIndex)
{
    if (fHeaderWritten)
        return B_NOT_ALLOWED;
    AVStream* stream = avformat_new_stream(fContext.get(), nullptr);
    if (stream == nullptr)
        return B_NO_MEMORY;
    AVCodecParameters* parameters = stream->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_DVVIDEO;
    parameters->width = static_cast<int>(width);
    parameters->height = static_cast<int>(height);
    parameters->format = profile.pixelFormat;
    // Widened first, as the product outgrows 32 bits: 120000 bytes at 30000/1001 frames a second
    // make 28800000000 / 1001, or 28771228 bits a second.
    parameters->bit_rate = static_cast<int64_t>(profile.frameSize) * 8 * profile.frameRate.num
                           / profile.frameRate.den;
    // The frame rate turned over: at 30000/1001 a tick lasts 1001/30000 s, so a pts is simply the
    // frame's number.
    AVRational tick{profile.frameRate.den, profile.frameRate.num};
    stream->time_base = tick;
    stream->avg_frame_rate = AVRational{profile.frameRate.num, profile.frameRate.den};
    fSourceTimeBases.push_back({tick.num, tick.den});
    *outIndex = stream->index;
    return B_OK;
}

// The text goes into the container's metadata, which is written with the header, so it must be set
// before. The dictionary keeps its own copy.
status_t FfmpegMuxer::SetCopyright(const char* text)
{
    if (fHeaderWritten)
        return B_NOT_ALLOWED;
    if (text == nullptr)
        return B_BAD_VALUE;
    return status_for_averror(av_dict_set(&fContext->metadata, "copyright", text, 0));
}

status_t FfmpegMuxer::WriteHeader()
{
    if (fHeaderWritten)
        return B_NOT_ALLOWED;
    if (fContext->nb_streams == 0)
        return B_NO_INIT;
    AVDictionary* options = nullptr;
    // Without seeking back QuickTime can only be written as fragments.
    if (fPositionIO == nullptr && strcmp(fFamily.muxer, "mov") == 0)
        av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    // FFmpeg takes out the options it knows and leaves the rest in the dictionary, which is
    // therefore freed whatever the result.
    int result = avformat_write_header(fContext.get(), &options);
    av_dict_free(&options);
    status_t status = Flushed(result);
    if (status == B_OK)
        fHeaderWritten = true;
    return status;
}

status_t FfmpegMuxer::WritePacket(int32 stream, AVPacket* packet)
{
    if (!fHeaderWritten)
        return B_NOT_ALLOWED;
    if (stream < 0 || static_cast<size_t>(stream) >= fSourceTimeBases.size())
        return B_BAD_INDEX;
    const FfmpegRational& from = fSourceTimeBases[stream];
    // The target base is final only after the header. Tick 3 of 1001/30000 s becomes 100100 in a
    // microsecond base. The caller's packet is changed in place.
    av_packet_rescale_ts(packet, AVRational{from.num, from.den},
                         fContext->streams[stream]->time_base);
    packet->stream_index = stream;
    // FFmpeg may hold the packet back to order the streams by time, so its bytes can come out at a
    // later call or at the trailer.
    return Flushed(av_interleaved_write_frame(fContext.get(), packet));
}

status_t FfmpegMuxer::WriteChunk(int32 stream, const void* data, size_t size, int64 pts,
                                 bool keyFrame)
{
    // FFmpeg takes sizes as int, so larger ones are refused before the casts below.
    if (data == nullptr || size == 0 || size > INT32_MAX)
        return B_BAD_VALUE;
    if (strcmp(fFamily.muxer, "dv") == 0) {
        // A raw DV file is its frames one after another. FFmpeg's dv muxer would stamp its
        // own time code and date into each; captured frames are kept as they came.
        if (!fHeaderWritten)
            return B_NOT_ALLOWED;
        if (stream < 0 || static_cast<size_t>(stream) >= fSourceTimeBases.size())
            return B_BAD_INDEX;
        avio_write(fIo.get(), static_cast<const unsigned char*>(data), static_cast<int>(size));
        // avio_write returns nothing; passing 0 makes Flushed read the error from the I/O context.
        return Flushed(0);
    }
    PacketPointer packet(av_packet_alloc());
    if (packet == nullptr || av_new_packet(packet.get(), static_cast<int>(size)) < 0)
        return B_NO_MEMORY;
    // The packet has its own copy, so the caller may reuse data as soon as this returns.
    memcpy(packet->data, data, size);
    packet->pts = pts;
    // Frames are stored in the order they are shown, so both times are the same.
    packet->dts = pts;
    packet->duration = 1;
    if (keyFrame)
        packet->flags |= AV_PKT_FLAG_KEY;
    return WritePacket(stream, packet.get());
}

status_t FfmpegMuxer::WriteTrailer()
{
    if (!fHeaderWritten)
        return B_NOT_ALLOWED;
    // Cleared before the result is known: after a failure a second call gives B_NOT_ALLOWED
    // instead of writing another trailer.
    fHeaderWritten = false;
    return Flushed(av_write_trailer(fContext.get()));
}

// A result that is already negative is not followed by a flush. fIoStatus wins over it because it
// holds the destination's own status, where FFmpeg was told just EIO.
status_t FfmpegMuxer::Flushed(int result)
{
    if (result >= 0) {
        avio_flush(fIo.get());
        result = fIo->error;
    }
    if (fIoStatus != B_OK)
        return fIoStatus;
    return status_for_averror(result);
}

int FfmpegMuxer::Write(const uint8* data, int size)
{
    // After one failure nothing more is sent, so no later bytes land behind a gap.
    if (fIoStatus != B_OK)
        return AVERROR(EIO);
    status_t status = fDestination->WriteExactly(data, static_cast<size_t>(size));
    if (status != B_OK) {
        fIoStatus = status;
        return AVERROR(EIO);
    }
    return size;
}

int64 FfmpegMuxer::Seek(int64 offset, int whence)
{
    if (fPositionIO == nullptr)
        return AVERROR(ESPIPE);
    // AVSEEK_FORCE is a flag bit added to whence; left in, it would spoil the comparisons below.
    whence &= ~AVSEEK_FORCE;
    // FFmpeg asks for the size through the seek callback; the position is not to move.
    if (whence == AVSEEK_SIZE) {
        off_t size = 0;
        status_t status = fPositionIO->GetSize(&size);
        return status == B_OK ? size : AVERROR(EIO);
    }
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return AVERROR(EINVAL);
    off_t position = fPositionIO->Seek(offset, static_cast<uint32>(whence));
    return position >= 0 ? position : AVERROR(EIO);
}
