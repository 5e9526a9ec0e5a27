/*
 * Negotiates and runs a single video output: it agrees a format with a consumer, picks the buffer
 * group and hands out stamped frame buffers. Proposals pass through Resolve to the subclass's
 * check. PrepareToConnect reserves the output and stores the format, SetBufferGroup may lend a
 * group, and Connect turns the reservation into a connection or drops it. Disconnect frees the
 * output again. A set output.destination means the output is taken, while connected and enabled
 * together decide whether buffers are given out.
 */
#include "platform/media/nodes/VideoOutputNode.h"

#include <cstring>

#include "platform/media/BBuffer.h"
#include "platform/media/BBufferGroup.h"

namespace {

constexpr uint32 kMaxSide = 8192;

// strncpy writes no terminator when the name fills the whole count, so the last byte is set by
// hand. Longer names are cut to fit.
void CopyName(char* to, const char* from)
{
    strncpy(to, from, B_MEDIA_NAME_LENGTH - 1);
    to[B_MEDIA_NAME_LENGTH - 1] = '\0';
}

}  // namespace

VideoOutputNode::VideoOutputNode(const char* outputName, media_type type,
                                 bigtime_t processingLatency, int32 bufferCount)
    : BMediaEventLooper(), BBufferProducer(type), bufferCount(bufferCount),
      processingLatency(processingLatency)
{
    SetPriority(B_URGENT_DISPLAY_PRIORITY);
    output.source = media_source(ControlPort(), 0);
    output.destination = media_destination::null;
    output.format.type = type;
    CopyName(output.name, outputName);
}

VideoOutputNode::~VideoOutputNode()
{
    // The control thread uses output and the groups, so it ends before they go. The subclass's
    // members are already destroyed here, which is why a subclass whose state the thread uses
    // calls Quit in its own destructor first.
    Quit();
    delete ownGroup;
}

media_format VideoOutputNode::RawVideoFormat(uint32 width, uint32 height, float rate,
                                             color_space space)
{
    media_format format;
    format.type = B_MEDIA_RAW_VIDEO;
    media_raw_video_format& raw = format.u.raw_video;
    raw.field_rate = rate;
    raw.interlace = 1;
    raw.first_active = 0;
    // At 480 lines the last active line is 479. A height of 0 is kept apart because the unsigned
    // subtraction would wrap.
    raw.last_active = height > 0 ? height - 1 : 0;
    raw.orientation = B_VIDEO_TOP_LEFT_RIGHT;
    raw.pixel_width_aspect = 1;
    raw.pixel_height_aspect = 1;
    raw.display.format = space;
    raw.display.line_width = width;
    raw.display.line_count = height;
    // 640 pixels take 2560 bytes in B_RGB32 and 1280 in B_RGB16. The colour space is not checked
    // here: whatever is not B_RGB32 counts as two bytes a pixel.
    raw.display.bytes_per_row = width * (space == B_RGB32 ? 4 : 2);
    return format;
}

// A zero field is a wildcard and gets filled; a field already set is kept and has to pass the
// checks. Filling and checking alternate, so a refused format can come back partly filled.
// FormatProposal and PrepareToConnect replace it with the default in that case.
status_t VideoOutputNode::ResolveRawVideo(media_format* format, uint32 width, uint32 height)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (format->type == B_MEDIA_NO_TYPE || format->type == B_MEDIA_UNKNOWN_TYPE)
        format->type = B_MEDIA_RAW_VIDEO;
    if (format->type != B_MEDIA_RAW_VIDEO)
        return B_MEDIA_BAD_FORMAT;
    media_raw_video_format& raw = format->u.raw_video;
    media_video_display_info& display = raw.display;
    if (display.format == B_NO_COLOR_SPACE)
        display.format = B_RGB32;
    if (display.format != B_RGB32 && display.format != B_RGB16)
        return B_MEDIA_BAD_FORMAT;
    if (display.line_width == 0)
        display.line_width = width;
    if (display.line_count == 0)
        display.line_count = height;
    // Checked after the wildcards are filled, so the limit also covers the size passed in. It
    // keeps the row product below small: 8192 * 4 is 32768.
    if (display.line_width > kMaxSide || display.line_count > kMaxSide)
        return B_MEDIA_BAD_FORMAT;
    uint32 minimumRow = display.line_width * (display.format == B_RGB32 ? 4 : 2);
    if (display.bytes_per_row == 0)
        display.bytes_per_row = minimumRow;
    // Longer rows are taken as padding: for 640 pixels of B_RGB32, 2560 and 2688 pass while 2559
    // is refused.
    if (display.bytes_per_row < minimumRow)
        return B_MEDIA_BAD_FORMAT;
    if (raw.interlace == 0)
        raw.interlace = 1;
    if (raw.orientation == 0)
        raw.orientation = B_VIDEO_TOP_LEFT_RIGHT;
    if (raw.interlace != 1 || raw.orientation != B_VIDEO_TOP_LEFT_RIGHT
        || display.pixel_offset != 0 || display.line_offset != 0)
        return B_MEDIA_BAD_FORMAT;
    if (raw.last_active == 0)
        raw.last_active = display.line_count - 1;
    if (raw.first_active != 0 || raw.last_active != display.line_count - 1)
        return B_MEDIA_BAD_FORMAT;
    if (raw.pixel_width_aspect == 0)
        raw.pixel_width_aspect = 1;
    if (raw.pixel_height_aspect == 0)
        raw.pixel_height_aspect = 1;
    return B_OK;
}

FfmpegPictureConverter::Destination VideoOutputNode::PictureDestination(
    void* bits, const media_format& format)
{
    const media_video_display_info& display = format.u.raw_video.display;
    FfmpegPictureConverter::Destination to;
    to.bits = bits;
    to.bytesPerRow = display.bytes_per_row;
    to.width = display.line_width;
    to.height = display.line_count;
    to.space = display.format;
    return to;
}

// A raw size counts the row padding, since it starts from bytes_per_row: 2560 * 480 is 1228800
// bytes. The own group's buffers, the requests and size_used all rely on this one figure.
size_t VideoOutputNode::BufferBytes(const media_format& format)
{
    if (format.type == B_MEDIA_ENCODED_VIDEO)
        return static_cast<size_t>(format.u.encoded_video.frame_size);
    const media_video_display_info& display = format.u.raw_video.display;
    return static_cast<size_t>(display.bytes_per_row) * display.line_count;
}

BBufferGroup* VideoOutputNode::CurrentGroup() const
{
    return lentGroup != nullptr ? lentGroup : ownGroup;
}

BBuffer* VideoOutputNode::RequestFrameBuffer(bigtime_t wait)
{
    BBufferGroup* group = CurrentGroup();
    size_t frameSize = BufferBytes(output.format);
    if (!Sending() || group == nullptr || frameSize == 0)
        return nullptr;
    BBuffer* buffer = group->RequestBuffer(frameSize, wait);
    if (buffer != nullptr)
        StampFrame(buffer->Header());
    return buffer;
}

void VideoOutputNode::StampFrame(media_header* header) const
{
    header->type = output.format.type;
    header->size_used = static_cast<uint32>(BufferBytes(output.format));
    if (output.format.type == B_MEDIA_RAW_VIDEO) {
        // The header's count is cast to 16 bits; ResolveRawVideo admits at most 8192 lines, which
        // fit.
        header->u.raw_video.line_count =
            static_cast<uint16>(output.format.u.raw_video.display.line_count);
    }
}

void VideoOutputNode::NodeRegistered()
{
    // Run comes last, so the control thread starts with output.node set. A subclass that has more
    // to prepare, as VideoProducerNode does with the format, does it before calling this.
    output.node = Node();
    Run();
}

status_t VideoOutputNode::Resolve(media_format* format) const
{
    if (format->type == B_MEDIA_NO_TYPE || format->type == B_MEDIA_UNKNOWN_TYPE)
        format->type = ProducerType();
    if (format->type != ProducerType())
        return B_MEDIA_BAD_FORMAT;
    return ResolveOutputFormat(format);
}

status_t VideoOutputNode::PrepareOutputFormat(media_format* format)
{
    return Resolve(format);
}

status_t VideoOutputNode::FormatSuggestionRequested(media_type type, int32,
                                                    media_format* format)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (type != ProducerType() && type != B_MEDIA_UNKNOWN_TYPE && type != B_MEDIA_NO_TYPE)
        return B_MEDIA_BAD_FORMAT;
    *format = DefaultOutputFormat();
    return B_OK;
}

status_t VideoOutputNode::FormatProposal(const media_source& source, media_format* format)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (source != output.source)
        return B_MEDIA_BAD_SOURCE;
    status_t status = Resolve(format);
    if (status != B_OK)
        *format = DefaultOutputFormat();
    return status;
}

status_t VideoOutputNode::FormatChangeRequested(const media_source&, const media_destination&,
                                                media_format*, int32*)
{
    // The node's own group is sized once for the agreed format; refusing every change keeps its
    // buffers large enough.
    return B_MEDIA_BAD_FORMAT;
}

status_t VideoOutputNode::GetNextOutput(int32* cookie, media_output* outOutput)
{
    if (cookie == nullptr || outOutput == nullptr)
        return B_BAD_VALUE;
    // The cookie begins at 0 and the one output moves it to 1, so the second call ends the
    // listing.
    if (*cookie != 0)
        return B_BAD_INDEX;
    *outOutput = output;
    (*cookie)++;
    return B_OK;
}

status_t VideoOutputNode::DisposeOutputCookie(int32)
{
    return B_OK;
}

status_t VideoOutputNode::SetBufferGroup(const media_source& forSource, BBufferGroup* group)
{
    if (forSource != output.source)
        return B_MEDIA_BAD_SOURCE;
    if (group != nullptr) {
        lentGroup = group;
        delete ownGroup;  // waits for its buffers still out
        ownGroup = nullptr;
        return B_OK;
    }
    lentGroup = nullptr;
    // Taking the lent group back makes the node return to its own, but only while connected.
    // Before that, Connect makes the group once the format is final.
    if (connected && ownGroup == nullptr)
        ownGroup = new BBufferGroup(BufferBytes(output.format), bufferCount);
    return B_OK;
}

status_t VideoOutputNode::GetLatency(bigtime_t* outLatency)
{
    if (outLatency == nullptr)
        return B_BAD_VALUE;
    *outLatency = OutputLatency() + SchedulingLatency();
    return B_OK;
}

status_t VideoOutputNode::PrepareToConnect(const media_source& what,
                                           const media_destination& where, media_format* format,
                                           media_source* outSource, char* outName)
{
    if (format == nullptr || outSource == nullptr || outName == nullptr)
        return B_BAD_VALUE;
    if (what != output.source)
        return B_MEDIA_BAD_SOURCE;
    // A reservation counts as taken even before Connect, so a second consumer cannot change the
    // format under the first.
    if (output.destination != media_destination::null)
        return B_MEDIA_ALREADY_CONNECTED;
    status_t status = PrepareOutputFormat(format);
    if (status != B_OK) {
        *format = DefaultOutputFormat();
        return status;
    }
    output.destination = where;  // reserved until Connect
    output.format = *format;
    *outSource = output.source;
    CopyName(outName, output.name);
    return B_OK;
}

void VideoOutputNode::Connect(status_t error, const media_source& source,
                              const media_destination& destination, const media_format& format,
                              char* ioName)
{
    if (source != output.source)
        return;
    if (error != B_OK) {
        // The consumer refused: drop the reservation so a later connection can be made.
        output.destination = media_destination::null;
        // A group lent during the negotiation came with the connection that failed, and the next
        // one must not draw on it.
        lentGroup = nullptr;
        return;
    }
    output.destination = destination;
    output.format = format;
    if (lentGroup == nullptr && ownGroup == nullptr)
        ownGroup = new BBufferGroup(BufferBytes(format), bufferCount);
    media_node_id timeSource = -1;
    // Without an answer the connection still stands; OutputLatency is then the processing time
    // alone.
    if (FindLatencyFor(destination, &downstreamLatency, &timeSource) != B_OK)
        downstreamLatency = 0;
    connected = true;
    enabled = true;
    if (ioName != nullptr)
        CopyName(ioName, output.name);
}

void VideoOutputNode::Disconnect(const media_source& what, const media_destination& where)
{
    // Both ends have to match, so a call naming another destination leaves the present connection
    // alone.
    if (what != output.source || where != output.destination)
        return;
    connected = false;
    enabled = false;
    output.destination = media_destination::null;
    lentGroup = nullptr;
    delete ownGroup;
    ownGroup = nullptr;
}

void VideoOutputNode::LateNoticeReceived(const media_source&, bigtime_t, bigtime_t)
{
    // Frames are made as they come and cannot be made earlier; late ones are the consumer's
    // to drop.
}

void VideoOutputNode::EnableOutput(const media_source& what, bool isEnabled, int32*)
{
    // The connection and its buffers stay; RequestFrameBuffer just returns null until the output
    // is enabled again.
    if (what == output.source)
        enabled = isEnabled;
}
