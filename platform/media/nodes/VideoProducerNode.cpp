#include "platform/media/nodes/VideoProducerNode.h"

#include <cstring>

#include "platform/media/BBufferGroup.h"

namespace {

constexpr int32 kBufferCount = 4;

void CopyName(char* to, const char* from)
{
    strncpy(to, from, B_MEDIA_NAME_LENGTH - 1);
    to[B_MEDIA_NAME_LENGTH - 1] = '\0';
}

}  // namespace

VideoProducerNode::VideoProducerNode(const char* outputName, media_type type)
    : BMediaEventLooper(), BBufferProducer(type), BControllable()
{
    AddNodeKind(B_PHYSICAL_INPUT);
    SetPriority(B_URGENT_DISPLAY_PRIORITY);
    BMediaNode::SetRunMode(B_RECORDING);
    output.source = media_source(ControlPort(), 0);
    output.destination = media_destination::null;
    output.format.type = type;
    CopyName(output.name, outputName);
    UpdateEventLatency();
}

VideoProducerNode::~VideoProducerNode()
{
    Quit();
    delete ownGroup;
}

size_t VideoProducerNode::BufferBytes(const media_format& format)
{
    if (format.type == B_MEDIA_ENCODED_VIDEO)
        return static_cast<size_t>(format.u.encoded_video.frame_size);
    const media_video_display_info& display = format.u.raw_video.display;
    return static_cast<size_t>(display.bytes_per_row) * display.line_count;
}

BBufferGroup* VideoProducerNode::CurrentGroup() const
{
    return lentGroup != nullptr ? lentGroup : ownGroup;
}

void VideoProducerNode::NodeRegistered()
{
    output.node = Node();
    output.format = DefaultOutputFormat();
    Run();
}

void VideoProducerNode::SetRunMode(run_mode mode)
{
    BMediaEventLooper::SetRunMode(mode);
    UpdateEventLatency();
}

void VideoProducerNode::UpdateEventLatency()
{
    // Recording: a frame is captured when it falls due and reaches the consumer late by the
    // latency. Otherwise it is made early enough to arrive on time.
    SetEventLatency(RunMode() == B_RECORDING ? 0 : processingLatency + downstreamLatency);
}

status_t VideoProducerNode::FormatSuggestionRequested(media_type type, int32,
                                                      media_format* format)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (type != output.format.type && type != B_MEDIA_UNKNOWN_TYPE && type != B_MEDIA_NO_TYPE)
        return B_MEDIA_BAD_FORMAT;
    *format = DefaultOutputFormat();
    return B_OK;
}

status_t VideoProducerNode::FormatProposal(const media_source& source, media_format* format)
{
    if (format == nullptr)
        return B_BAD_VALUE;
    if (source != output.source)
        return B_MEDIA_BAD_SOURCE;
    status_t status = ResolveOutputFormat(format);
    if (status != B_OK)
        *format = DefaultOutputFormat();
    return status;
}

status_t VideoProducerNode::FormatChangeRequested(const media_source&, const media_destination&,
                                                  media_format*, int32*)
{
    return B_MEDIA_BAD_FORMAT;
}

status_t VideoProducerNode::GetNextOutput(int32* cookie, media_output* outOutput)
{
    if (cookie == nullptr || outOutput == nullptr)
        return B_BAD_VALUE;
    if (*cookie != 0)
        return B_BAD_INDEX;
    *outOutput = output;
    (*cookie)++;
    return B_OK;
}

status_t VideoProducerNode::DisposeOutputCookie(int32)
{
    return B_OK;
}

status_t VideoProducerNode::SetBufferGroup(const media_source& forSource, BBufferGroup* group)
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
    if (connected && ownGroup == nullptr)
        ownGroup = new BBufferGroup(BufferBytes(output.format), kBufferCount);
    return B_OK;
}

status_t VideoProducerNode::GetLatency(bigtime_t* outLatency)
{
    if (outLatency == nullptr)
        return B_BAD_VALUE;
    *outLatency = processingLatency + downstreamLatency + SchedulingLatency();
    return B_OK;
}

status_t VideoProducerNode::PrepareToConnect(const media_source& what,
                                             const media_destination& where,
                                             media_format* format, media_source* outSource,
                                             char* outName)
{
    if (format == nullptr || outSource == nullptr || outName == nullptr)
        return B_BAD_VALUE;
    if (what != output.source)
        return B_MEDIA_BAD_SOURCE;
    if (output.destination != media_destination::null)
        return B_MEDIA_ALREADY_CONNECTED;
    status_t status = ResolveOutputFormat(format);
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

void VideoProducerNode::Connect(status_t error, const media_source& source,
                                const media_destination& destination, const media_format& format,
                                char* ioName)
{
    if (source != output.source)
        return;
    if (error != B_OK) {
        // The consumer refused: drop the reservation so a later connection can be made.
        output.destination = media_destination::null;
        lentGroup = nullptr;
        return;
    }
    output.destination = destination;
    output.format = format;
    if (lentGroup == nullptr && ownGroup == nullptr)
        ownGroup = new BBufferGroup(BufferBytes(format), kBufferCount);
    media_node_id timeSource = -1;
    if (FindLatencyFor(destination, &downstreamLatency, &timeSource) != B_OK)
        downstreamLatency = 0;
    UpdateEventLatency();
    connected = true;
    enabled = true;
    if (ioName != nullptr)
        CopyName(ioName, output.name);
}

void VideoProducerNode::Disconnect(const media_source& what, const media_destination& where)
{
    if (what != output.source || where != output.destination)
        return;
    connected = false;
    enabled = false;
    output.destination = media_destination::null;
    lentGroup = nullptr;
    delete ownGroup;
    ownGroup = nullptr;
}

void VideoProducerNode::LateNoticeReceived(const media_source&, bigtime_t, bigtime_t)
{
    // A capture source cannot make frames earlier; late frames are the consumer's to drop.
}

void VideoProducerNode::EnableOutput(const media_source& what, bool isEnabled, int32*)
{
    if (what == output.source)
        enabled = isEnabled;
}
