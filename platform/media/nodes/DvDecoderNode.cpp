/*
 * Takes encoded frames at one input and sends the decoded pictures out through the output it
 * inherits from VideoOutputNode. BufferReceived queues a buffer as an event at its start time,
 * HandleEvent passes it to Decode, and Decode fills a picture buffer and sends it on. Connected
 * creates the decoder and derives the output format from the input's, and Disconnected drops the
 * decoder again. An incoming buffer belongs to the node until it is recycled, whether it was
 * decoded, turned away or flushed.
 */
#include "platform/media/nodes/DvDecoderNode.h"

#include <cstring>

#include "platform/media/BBuffer.h"
#include "platform/media/ffmpeg/FfmpegDv.h"
#include "platform/media/ffmpeg/FfmpegVideoDecoder.h"

namespace {

constexpr bigtime_t kProcessingLatency = 10000;
constexpr int32 kBufferCount = 3;

void CopyName(char* to, const char* from)
{
    // strncpy adds no terminator when the source fills the space, so the last byte is kept for
    // one.
    strncpy(to, from, B_MEDIA_NAME_LENGTH - 1);
    to[B_MEDIA_NAME_LENGTH - 1] = '\0';
}

}  // namespace

DvDecoderNode::DvDecoderNode(const char* name)
    : BMediaNode(name),
      VideoOutputNode("Decoded video", B_MEDIA_RAW_VIDEO, kProcessingLatency, kBufferCount),
      BBufferConsumer(B_MEDIA_ENCODED_VIDEO)
{
    SetEventLatency(0);
    input.format.type = B_MEDIA_ENCODED_VIDEO;
    CopyName(input.name, "DV frames");
}

DvDecoderNode::~DvDecoderNode()
{
    // Quit comes first, while input and decoder still exist, because the control thread uses both.
    Quit();
}

bool DvDecoderNode::TakesFormat(const media_format& format)
{
    if (format.type != B_MEDIA_ENCODED_VIDEO)
        return false;
    const media_encoded_video_format& encoded = format.u.encoded_video;
    // Both fields must be zero to count as open; a format that sets just one of them still has to
    // match a profile.
    if (encoded.frame_size == 0 && encoded.output.display.line_width == 0)
        return true;  // left open: the connection says which
    FfmpegDv::Profile profile;
    return FfmpegDv::Find(encoded.output.display.line_width, encoded.output.display.line_count,
                          encoded.output.field_rate, encoded.frame_size, &profile);
}

void DvDecoderNode::NodeRegistered()
{
    // The input's address needs the node's id and control port, so it is completed here and not in
    // the constructor.
    input.node = Node();
    input.destination = media_destination(ControlPort(), 0);
    input.source = media_source::null;
    VideoOutputNode::NodeRegistered();
}

void DvDecoderNode::HandleEvent(const media_timed_event* event, bigtime_t, bool)
{
    switch (event->type) {
        // Flushes the queued frames whatever their times. They were queued with B_RECYCLE_BUFFER,
        // so the flush also gives their buffers back.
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

// Owns the incoming frame and recycles it on each path, including when the node is not started,
// has no decoder or gets no picture buffer.
void DvDecoderNode::Decode(BBuffer* frame)
{
    if (RunState() == B_STARTED && decoder != nullptr) {
        float rate = output.format.u.raw_video.field_rate;
        // At 25 frames a second this is 40000 µs, and RequestFrameBuffer is given a quarter of it,
        // 10000. A rate of 0 gives 0 instead of a division by zero.
        bigtime_t frameTime = rate > 0 ? static_cast<bigtime_t>(1.0e6 / rate) : 0;
        if (BBuffer* picture = RequestFrameBuffer(frameTime / 4)) {
            media_header* header = picture->Header();
            *header = *frame->Header();  // the frame's times and number
            // Has to follow the header copy, which would otherwise overwrite the picture's type
            // and size with those of the encoded frame.
            StampFrame(header);          // the picture's type and size
            auto to = PictureDestination(picture->Data(), output.format);
            // A frame that fails to decode is not sent, because the || stops there. Once
            // SendBuffer succeeds the picture is no longer this node's, so it is recycled just on
            // failure.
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
    return RawVideoFormat(picture.display.line_width, picture.display.line_count,
                          picture.field_rate, space);
}

// The input -------------------------------------------------------------------------------

status_t DvDecoderNode::AcceptFormat(const media_destination& destination, media_format* format)
{
    if (destination != input.destination)
        return B_MEDIA_BAD_DESTINATION;
    if (format == nullptr)
        return B_BAD_VALUE;
    // An open type is filled in before the check, since TakesFormat turns down any type but
    // B_MEDIA_ENCODED_VIDEO.
    if (format->type == B_MEDIA_NO_TYPE)
        format->type = B_MEDIA_ENCODED_VIDEO;
    return TakesFormat(*format) ? B_OK : B_MEDIA_BAD_FORMAT;
}

status_t DvDecoderNode::GetNextInput(int32* cookie, media_input* outInput)
{
    if (cookie == nullptr || outInput == nullptr)
        return B_BAD_VALUE;
    // There is one input: cookie 0 returns it and becomes 1, and the next call ends the iteration.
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
    // The start time orders the queue, and the cleanup flag lets a flush recycle the buffer. If
    // the event cannot be added, the buffer is still the node's to recycle.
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
    *outLatency = OutputLatency();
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
    // Created before input is touched, so a failure leaves the input unconnected. Decode expects a
    // picture from the very packet it sends, hence Delay::kNone; DV packets describe themselves,
    // hence no parameters.
    status_t status = FfmpegVideoDecoder::Create(FfmpegVideoDecoder::CodecNamed("dvvideo"),
                                                 nullptr, FfmpegVideoDecoder::Delay::kNone,
                                                 &decoder);
    if (status != B_OK)
        return status;
    input.source = producer;
    input.format = format;
    // PictureFormat reads input.format, so this must come after the assignment above it.
    output.format = PictureFormat(B_RGB16);
    if (outInput != nullptr)
        *outInput = input;
    return B_OK;
}

void DvDecoderNode::Disconnected(const media_source& producer, const media_destination& where)
{
    // A notice about some other connection is ignored. For the right one, losing the decoder makes
    // Decode drop frames that are still queued.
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

media_format DvDecoderNode::DefaultOutputFormat() const
{
    return PictureFormat(B_RGB16);
}

status_t DvDecoderNode::ResolveOutputFormat(media_format* format) const
{
    // The colour space is settled first because the format the proposal is compared with is built
    // from it; one left open becomes B_RGB16.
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
