#include "platform/media/nodes/DvDecoderNode.h"

#include <cstring>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"
#include "platform/media/ffmpeg/FfmpegDv.h"
#include "platform/media/ffmpeg/FfmpegVideoDecoder.h"

namespace {

constexpr int32 kBufferCount = 3;

void CopyName(char* to, const char* from)
{
    strncpy(to, from, B_MEDIA_NAME_LENGTH - 1);
    to[B_MEDIA_NAME_LENGTH - 1] = '\0';
}

}  // namespace

DvDecoderNode::DvDecoderNode(const char* name)
    : BMediaNode(name), BMediaEventLooper(), BBufferConsumer(B_MEDIA_ENCODED_VIDEO),
      BBufferProducer(B_MEDIA_RAW_VIDEO)
{
    SetPriority(B_URGENT_DISPLAY_PRIORITY);
    SetEventLatency(0);
    input.format.type = B_MEDIA_ENCODED_VIDEO;
    output.format.type = B_MEDIA_RAW_VIDEO;
    CopyName(input.name, "DV frames");
    CopyName(output.name, "Decoded video");
}

DvDecoderNode::~DvDecoderNode()
{
    Quit();
    delete ownGroup;
}

bool DvDecoderNode::TakesFormat(const media_format& format)
{
    if (format.type != B_MEDIA_ENCODED_VIDEO)
        return false;
    const media_encoded_video_format& encoded = format.u.encoded_video;
    if (encoded.frame_size == 0 && encoded.output.display.line_width == 0)
        return true;  // left open: the connection says which
    FfmpegDv::Profile profile;
    return FfmpegDv::Find(encoded.output.display.line_width, encoded.output.display.line_count,
                          encoded.output.field_rate, encoded.frame_size, &profile);
}

void DvDecoderNode::NodeRegistered()
{
    input.node = Node();
    input.destination = media_destination(ControlPort(), 0);
    input.source = media_source::null;
    output.node = Node();
    output.source = media_source(ControlPort(), 0);
    output.destination = media_destination::null;
    Run();
}

void DvDecoderNode::HandleEvent(const media_timed_event* event, bigtime_t, bool)
{
    switch (event->type) {
        case BTimedEventQueue::B_STOP:
            EventQueue()->FlushEvents(0, BTimedEventQueue::B_ALWAYS, true,
                                      BTimedEventQueue::B_HANDLE_BUFFER);
            break;
        case BTimedEventQueue::B_HANDLE_BUFFER:
            Decode(static_cast<BBuffer*>(event->pointer));
            break;
        default:
            break;
    }
}

void DvDecoderNode::Decode(BBuffer* frame)
{
    BBufferGroup* group = lentGroup != nullptr ? lentGroup : ownGroup;
    const media_video_display_info& display = output.format.u.raw_video.display;
    size_t pictureSize = static_cast<size_t>(display.bytes_per_row) * display.line_count;
    if (RunState() == B_STARTED && decoder != nullptr && outputConnected && outputEnabled
        && group != nullptr && pictureSize > 0) {
        bigtime_t frameTime = static_cast<bigtime_t>(1.0e6 / output.format.u.raw_video.field_rate);
        BBuffer* picture = group->RequestBuffer(pictureSize, frameTime / 4);
        if (picture != nullptr) {
            FfmpegPictureConverter::Destination to;
            to.bits = picture->Data();
            to.bytesPerRow = display.bytes_per_row;
            to.width = display.line_width;
            to.height = display.line_count;
            to.space = display.format;
            media_header* header = picture->Header();
            *header = *frame->Header();
            header->type = B_MEDIA_RAW_VIDEO;
            header->size_used = static_cast<uint32>(pictureSize);
            header->u.raw_video.line_count = static_cast<uint16>(display.line_count);
            if (decoder->Decode(frame->Data(), frame->SizeUsed(), to) != B_OK
                || SendBuffer(picture, output.source, output.destination) != B_OK)
                picture->Recycle();
        }
    }
    frame->Recycle();
}

media_format DvDecoderNode::PictureFormat(color_space space) const
{
    const media_raw_video_format& picture = input.format.u.encoded_video.output;
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    media_raw_video_format& raw = format.u.raw_video;
    raw.field_rate = picture.field_rate;
    raw.interlace = 1;
    raw.first_active = 0;
    raw.last_active = picture.display.line_count > 0 ? picture.display.line_count - 1 : 0;
    raw.orientation = B_VIDEO_TOP_LEFT_RIGHT;
    raw.pixel_width_aspect = 1;
    raw.pixel_height_aspect = 1;
    raw.display.format = space;
    raw.display.line_width = picture.display.line_width;
    raw.display.line_count = picture.display.line_count;
    raw.display.bytes_per_row = picture.display.line_width * (space == B_RGB32 ? 4 : 2);
    return format;
}

status_t DvDecoderNode::ResolveOutput(media_format* format) const
{
    if (format->type == B_MEDIA_NO_TYPE || format->type == B_MEDIA_UNKNOWN_TYPE)
        format->type = B_MEDIA_RAW_VIDEO;
    if (format->type != B_MEDIA_RAW_VIDEO)
        return B_MEDIA_BAD_FORMAT;
    color_space space = format->u.raw_video.display.format;
    if (space == B_NO_COLOR_SPACE)
        space = B_RGB16;
    if (space != B_RGB16 && space != B_RGB32)
        return B_MEDIA_BAD_FORMAT;
    // The frames decide the size and rate; a proposal may only leave them open or agree.
    media_format made = PictureFormat(space);
    if (!format->Matches(&made))
        return B_MEDIA_BAD_FORMAT;
    *format = made;
    return B_OK;
}

// The input -------------------------------------------------------------------------------

status_t DvDecoderNode::AcceptFormat(const media_destination& destination, media_format* format)
{
    if (destination != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (format == nullptr)
        return B_BAD_VALUE;
    if (format->type == B_MEDIA_NO_TYPE)
        format->type = B_MEDIA_ENCODED_VIDEO;
    return TakesFormat(*format) ? B_OK : B_MEDIA_BAD_FORMAT;
}

status_t DvDecoderNode::GetNextInput(int32* cookie, media_input* outInput)
{
    if (cookie == nullptr || outInput == nullptr)
        return B_BAD_VALUE;
    if (*cookie != 0)
        return B_MEDIA_BAD_DESTINATION;
    *outInput = input;
    (*cookie)++;
    return B_OK;
}

void DvDecoderNode::DisposeInputCookie(int32) {}

void DvDecoderNode::BufferReceived(BBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    if (RunState() == B_STOPPED) {
        buffer->Recycle();
        return;
    }
    media_timed_event event(buffer->Header()->start_time, BTimedEventQueue::B_HANDLE_BUFFER,
                            buffer, BTimedEventQueue::B_RECYCLE_BUFFER);
    if (EventQueue()->AddEvent(event) != B_OK)
        buffer->Recycle();
}

void DvDecoderNode::ProducerDataStatus(const media_destination&, int32, bigtime_t) {}

status_t DvDecoderNode::GetLatencyFor(const media_destination& forWhom, bigtime_t* outLatency,
                                      media_node_id* outTimeSource)
{
    if (forWhom != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (outLatency == nullptr || outTimeSource == nullptr)
        return B_BAD_VALUE;
    *outLatency = processingLatency + downstreamLatency;
    *outTimeSource = TimeSource()->ID();
    return B_OK;
}

status_t DvDecoderNode::Connected(const media_source& producer, const media_destination& where,
                                  const media_format& format, media_input* outInput)
{
    if (where != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (!TakesFormat(format))
        return B_MEDIA_BAD_FORMAT;
    status_t status = FfmpegVideoDecoder::Create(FfmpegVideoDecoder::CodecNamed("dvvideo"),
                                                 nullptr, FfmpegVideoDecoder::Delay::kNone,
                                                 &decoder);
    if (status != B_OK)
        return status;
    input.source = producer;
    input.format = format;
    output.format = PictureFormat(B_RGB16);
    if (outInput != nullptr)
        *outInput = input;
    return B_OK;
}

void DvDecoderNode::Disconnected(const media_source& producer, const media_destination& where)
{
    if (producer != input.source || where != input.destination)
        return;
    input.source = media_source::null;
    decoder.reset();
}

status_t DvDecoderNode::FormatChanged(const media_source& producer,
                                      const media_destination& consumer, int32,
                                      const media_format&)
{
    if (consumer != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (producer != input.source)
        return B_MEDIA_BAD_SOURCE;
    // The picture it makes is fixed by the output's connection.
    return B_MEDIA_BAD_FORMAT;
}

// The output ------------------------------------------------------------------------------

status_t DvDecoderNode::FormatSuggestionRequested(media_type type, int32, media_format* format)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (type != B_MEDIA_RAW_VIDEO && type != B_MEDIA_UNKNOWN_TYPE && type != B_MEDIA_NO_TYPE)
        return B_MEDIA_BAD_FORMAT;
    *format = PictureFormat(B_RGB16);
    return B_OK;
}

status_t DvDecoderNode::FormatProposal(const media_source& source, media_format* format)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (source != output.source)
        return B_MEDIA_BAD_SOURCE;
    status_t status = ResolveOutput(format);
    if (status != B_OK)
        *format = PictureFormat(B_RGB16);
    return status;
}

status_t DvDecoderNode::FormatChangeRequested(const media_source&, const media_destination&,
                                              media_format*, int32*)
{
    return B_MEDIA_BAD_FORMAT;
}

status_t DvDecoderNode::GetNextOutput(int32* cookie, media_output* outOutput)
{
    if (cookie == nullptr || outOutput == nullptr)
        return B_BAD_VALUE;
    if (*cookie != 0)
        return B_BAD_INDEX;
    *outOutput = output;
    (*cookie)++;
    return B_OK;
}

status_t DvDecoderNode::DisposeOutputCookie(int32)
{
    return B_OK;
}

status_t DvDecoderNode::SetBufferGroup(const media_source& forSource, BBufferGroup* group)
{
    if (forSource != output.source)
        return B_MEDIA_BAD_SOURCE;
    if (group != nullptr) {
        lentGroup = group;
        delete ownGroup;
        ownGroup = nullptr;
        return B_OK;
    }
    lentGroup = nullptr;
    const media_video_display_info& display = output.format.u.raw_video.display;
    if (outputConnected && ownGroup == nullptr)
        ownGroup = new BBufferGroup(static_cast<size_t>(display.bytes_per_row) * display.line_count,
                                    kBufferCount);
    return B_OK;
}

status_t DvDecoderNode::GetLatency(bigtime_t* outLatency)
{
    if (outLatency == nullptr)
        return B_BAD_VALUE;
    *outLatency = processingLatency + downstreamLatency + SchedulingLatency();
    return B_OK;
}

status_t DvDecoderNode::PrepareToConnect(const media_source& what, const media_destination& where,
                                         media_format* format, media_source* outSource,
                                         char* outName)
{
    if (format == nullptr || outSource == nullptr || outName == nullptr)
        return B_BAD_VALUE;
    if (what != output.source)
        return B_MEDIA_BAD_SOURCE;
    if (output.destination != media_destination::null)
        return B_MEDIA_ALREADY_CONNECTED;
    status_t status = ResolveOutput(format);
    if (status != B_OK) {
        *format = PictureFormat(B_RGB16);
        return status;
    }
    output.destination = where;  // reserved until Connect
    output.format = *format;
    *outSource = output.source;
    CopyName(outName, output.name);
    return B_OK;
}

void DvDecoderNode::Connect(status_t error, const media_source& source,
                            const media_destination& destination, const media_format& format,
                            char* ioName)
{
    if (source != output.source)
        return;
    if (error != B_OK) {
        output.destination = media_destination::null;
        lentGroup = nullptr;
        return;
    }
    output.destination = destination;
    output.format = format;
    const media_video_display_info& display = format.u.raw_video.display;
    if (lentGroup == nullptr && ownGroup == nullptr)
        ownGroup = new BBufferGroup(static_cast<size_t>(display.bytes_per_row) * display.line_count,
                                    kBufferCount);
    media_node_id timeSource = -1;
    if (FindLatencyFor(destination, &downstreamLatency, &timeSource) != B_OK)
        downstreamLatency = 0;
    outputConnected = true;
    outputEnabled = true;
    if (ioName != nullptr)
        CopyName(ioName, output.name);
}

void DvDecoderNode::Disconnect(const media_source& what, const media_destination& where)
{
    if (what != output.source || where != output.destination)
        return;
    outputConnected = false;
    outputEnabled = false;
    output.destination = media_destination::null;
    lentGroup = nullptr;
    delete ownGroup;
    ownGroup = nullptr;
}

void DvDecoderNode::LateNoticeReceived(const media_source&, bigtime_t, bigtime_t) {}

void DvDecoderNode::EnableOutput(const media_source& what, bool enabled, int32*)
{
    if (what == output.source)
        outputEnabled = enabled;
}
